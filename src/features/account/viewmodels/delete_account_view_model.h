// The account deletion dialog's state: the request with the password as
// typed, its refusals ("wrong_password", "sole_admin" with the ensembles the
// user alone administers) and the step the dialog shows.
#pragma once

#include "features/account/viewmodels/account_form_view_model.h"

#include <QVariantList>

class DeleteAccountViewModel : public AccountFormViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged FINAL)
    // Set by a "sole_admin" refusal: [{id, name}], in the server's order; the
    // dialog then shows its second step for good.
    Q_PROPERTY(bool soleAdmin READ soleAdmin NOTIFY soleAdminChanged FINAL)
    Q_PROPERTY(QVariantList soleAdminEnsembles READ soleAdminEnsembles NOTIFY soleAdminChanged FINAL)
    Q_PROPERTY(QString soleAdminText READ soleAdminText NOTIFY soleAdminChanged FINAL)

public:
    explicit DeleteAccountViewModel(QObject *parent = nullptr) : AccountFormViewModel(parent) {}

    bool busy() const { return m_busy; }
    bool soleAdmin() const { return m_soleAdmin; }
    QVariantList soleAdminEnsembles() const { return m_soleAdminEnsembles; }
    QString soleAdminText() const;

    // The (id, name) pairs of a "sole_admin" refusal's details: every entry
    // of "ensembles" that is an object, its values as text; none when the
    // list is missing or not a list.
    static QVariantList ensemblesOf(const QJsonObject &details);

    // Deletes the account with the password exactly as typed.
    Q_INVOKABLE void deleteAccount(const QString &password);

Q_SIGNALS:
    void busyChanged();
    void soleAdminChanged();
    void deleted();

private:
    bool m_busy = false;
    bool m_soleAdmin = false;
    QVariantList m_soleAdminEnsembles;
};
