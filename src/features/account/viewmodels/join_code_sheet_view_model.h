// The join code sheet's state: the code as typed and grouped, whether it is
// complete, the request under way, its failure, and the request the server
// made of it. Sending creates a join request; membership starts only when an
// admin admits it.
#pragma once

#include "features/account/viewmodels/account_view_model.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class JoinCodeSheetViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AccountViewModel *account READ account WRITE setAccount NOTIFY accountChanged FINAL)
    // The field's text, grouped as "ABCD · EFGH".
    Q_PROPERTY(QString text READ text NOTIFY textChanged FINAL)
    Q_PROPERTY(QString normalised READ normalised NOTIFY textChanged FINAL)
    Q_PROPERTY(bool codeComplete READ codeComplete NOTIFY textChanged FINAL)
    // "<n> of 8", empty for no character and for a complete code.
    Q_PROPERTY(QString counterText READ counterText NOTIFY textChanged FINAL)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool sent READ sent NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString sentEnsembleName READ sentEnsembleName NOTIFY stateChanged FINAL)
public:
    explicit JoinCodeSheetViewModel(QObject *parent = nullptr);

    AccountViewModel *account() const { return m_account; }
    void setAccount(AccountViewModel *account);
    QString text() const { return m_text; }
    QString normalised() const;
    bool codeComplete() const { return normalised().size() == 8; }
    QString counterText() const;
    bool busy() const { return m_busy; }
    QString error() const { return m_error; }
    bool sent() const { return m_sent; }
    QString sentEnsembleName() const { return m_sentEnsembleName; }

    // The field's edit: returns the text to show (the caret goes to its end).
    Q_INVOKABLE QString edit(const QString &newText);
    // Sends the code; false (and nothing sent) unless it is complete and no
    // request is under way.
    Q_INVOKABLE bool submit();

Q_SIGNALS:
    void accountChanged();
    void textChanged();
    void stateChanged();

private:
    QCoro::Task<> _submit(QString code);

    QPointer<AccountViewModel> m_account;
    QString m_text;
    bool m_busy = false;
    QString m_error;
    bool m_sent = false;
    QString m_sentEnsembleName;
};
