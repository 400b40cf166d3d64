// The join code sheet of an ensemble's admin: the current code as text and
// as a QR code, a new code on request, and the code as an 800 by 980 PNG
// card that is saved through the file picker or shared through the share
// layer. The card is drawn here too, so that what is saved and what is
// shared is one image.
#pragma once

#include "core/util/display_text.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

class AccountViewModel;

namespace join_qr {
inline constexpr int kImageWidth = 800;
inline constexpr int kImageHeight = 980;
// Where the QR code sits on the card.
inline constexpr int kQrLeft = 140;
inline constexpr int kQrTop = 220;
inline constexpr int kQrSide = 520;

// ABCD2345 -> "ABCD 2345"; a code of another length unchanged.
QString prettyCode(const QString &code);
// "join-" + the name with every run of characters other than ASCII letters,
// digits and "_" made one "-" + ".png".
QString imageFileName(const QString &ensembleName);
QString shareText(const QString &ensembleName, const QString &code);
// The PNG card of the raw code. Throws when the code cannot be encoded.
QByteArray buildJoinQrImage(const QString &code, const QString &ensembleName);
} // namespace join_qr

class JoinQrSheetModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString ensembleId READ ensembleId WRITE setEnsembleId NOTIFY ensembleChanged FINAL)
    Q_PROPERTY(QString ensembleName READ ensembleName WRITE setEnsembleName NOTIFY ensembleChanged FINAL)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged FINAL)
    // The text of the last load's failure; "" when it succeeded.
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged FINAL)
    // The raw code last loaded ("" before any); kept when a later load fails.
    Q_PROPERTY(QString code READ code NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString prettyCode READ prettyCodeText NOTIFY stateChanged FINAL)
    // "save", "share" or "new" while that action runs; "" otherwise.
    Q_PROPERTY(QString runningAction READ runningAction NOTIFY runningActionChanged FINAL)

public:
    // QML's: the account of its engine's root, from classBegin() on.
    explicit JoinQrSheetModel(QObject *parent = nullptr);
    JoinQrSheetModel(std::shared_ptr<AccountViewModel> account, QObject *parent);

    void classBegin() override;
    void componentComplete() override {}

    QString ensembleId() const { return m_ensembleId; }
    void setEnsembleId(const QString &id);
    QString ensembleName() const { return m_ensembleName; }
    void setEnsembleName(const QString &name);
    bool loading() const { return m_loading; }
    QString errorText() const { return m_error; }
    QString code() const { return m_code; }
    QString prettyCodeText() const { return displayText(join_qr::prettyCode(m_code)); }
    QString runningAction() const { return m_running; }

    // Loads the current code (or, with `regenerate`, a new one).
    QCoro::Task<> load(bool regenerate = false);
    Q_INVOKABLE void start();
    // After the "New code?" dialog said yes.
    Q_INVOKABLE bool newCode();
    Q_INVOKABLE bool save();
    Q_INVOKABLE bool share();

    QCoro::Task<> _save();
    QCoro::Task<> _share();

Q_SIGNALS:
    void ensembleChanged();
    void stateChanged();
    void runningActionChanged();

private:
    bool begin(const QString &key);
    void end();

    std::shared_ptr<AccountViewModel> m_account;
    QString m_ensembleId;
    QString m_ensembleName;
    bool m_loading = true;
    QString m_error;
    QString m_code;
    QString m_running;
    int m_generation = 0;
};
