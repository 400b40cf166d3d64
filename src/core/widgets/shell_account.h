// The account as the page frame shows it, in plain values: who is signed in,
// the context the device works in, the counts behind the drawer's tiles and the
// sync state of the current ensemble; and the frame's requests to switch. The
// frame's QML (the scaffold, its drawer and sync action, the context banner,
// the error view) reads only this. The account lives above core: the root
// serves a ShellAccountSource, which fills each ShellAccount that QML makes.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>

class ShellAccount;

class ShellAccountSource {
public:
    virtual ~ShellAccountSource() = default;
    // Fills `shell` at once, keeps it filled for as long as it lives and
    // answers its requests.
    virtual void attach(ShellAccount &shell) = 0;
};

class ShellAccount : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    // An account serves the frame; until then it shows no account state.
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged FINAL)
    Q_PROPERTY(bool registered READ registered NOTIFY registeredChanged FINAL)
    // In their display form (core/util/display_text.h).
    Q_PROPERTY(QString displayName READ displayName NOTIFY displayNameChanged FINAL)
    Q_PROPERTY(QString email READ email NOTIFY emailChanged FINAL)
    // The user's picture; empty without one.
    Q_PROPERTY(QByteArray avatarBytes READ avatarBytes NOTIFY avatarBytesChanged FINAL)
    Q_PROPERTY(int pendingInviteCount READ pendingInviteCount NOTIFY pendingInviteCountChanged FINAL)
    Q_PROPERTY(int pendingJoinRequestCount READ pendingJoinRequestCount NOTIFY pendingJoinRequestCountChanged FINAL)
    // The device works in an ensemble the account knows.
    Q_PROPERTY(bool inEnsemble READ inEnsemble NOTIFY inEnsembleChanged FINAL)
    // The context's ensemble id; "" in the personal context.
    Q_PROPERTY(QString currentEnsembleId READ currentEnsembleId NOTIFY currentEnsembleIdChanged FINAL)
    // The context's ensemble (id, name, email, role, avatarId, avatarUrl);
    // empty in the personal context.
    Q_PROPERTY(QVariantMap currentEnsemble READ currentEnsemble NOTIFY currentEnsembleChanged FINAL)
    // Every ensemble of the account, in the account's order, each as
    // currentEnsemble is.
    Q_PROPERTY(QVariantList ensembles READ ensembles NOTIFY ensemblesChanged FINAL)
    Q_PROPERTY(bool sessionExpired READ sessionExpired NOTIFY sessionExpiredChanged FINAL)
    // The syncs that are running: ensemble id -> {done, total}.
    Q_PROPERTY(QVariantMap syncProgress READ syncProgress NOTIFY syncProgressChanged FINAL)
    // The current ensemble's sync status (neverSynced, serverReachable,
    // pendingChanges, missingFiles, lastSyncedAt); undefined until it is known.
    Q_PROPERTY(QVariant syncStatus READ syncStatus NOTIFY syncStatusChanged FINAL)

public:
    explicit ShellAccount(QObject *parent = nullptr) : QObject(parent) {}

    // Made by QML: the source its root serves fills it from here on.
    void classBegin() override;
    void componentComplete() override {}

    bool ready() const { return m_ready; }
    bool registered() const { return m_registered; }
    QString displayName() const { return m_displayName; }
    QString email() const { return m_email; }
    QByteArray avatarBytes() const { return m_avatarBytes; }
    int pendingInviteCount() const { return m_invites; }
    int pendingJoinRequestCount() const { return m_joinRequests; }
    bool inEnsemble() const { return m_inEnsemble; }
    QString currentEnsembleId() const { return m_currentEnsembleId; }
    QVariantMap currentEnsemble() const { return m_currentEnsemble; }
    QVariantList ensembles() const { return m_ensembles; }
    bool sessionExpired() const { return m_sessionExpired; }
    QVariantMap syncProgress() const { return m_syncProgress; }
    QVariant syncStatus() const { return m_syncStatus; }

    // What the source writes; each tells QML only of a change.
    void setReady(bool v) { set(m_ready, v, &ShellAccount::readyChanged); }
    void setRegistered(bool v) { set(m_registered, v, &ShellAccount::registeredChanged); }
    void setDisplayName(const QString &v) { set(m_displayName, v, &ShellAccount::displayNameChanged); }
    void setEmail(const QString &v) { set(m_email, v, &ShellAccount::emailChanged); }
    void setAvatarBytes(const QByteArray &v) { set(m_avatarBytes, v, &ShellAccount::avatarBytesChanged); }
    void setPendingInviteCount(int v) { set(m_invites, v, &ShellAccount::pendingInviteCountChanged); }
    void setPendingJoinRequestCount(int v) { set(m_joinRequests, v, &ShellAccount::pendingJoinRequestCountChanged); }
    void setInEnsemble(bool v) { set(m_inEnsemble, v, &ShellAccount::inEnsembleChanged); }
    void setCurrentEnsembleId(const QString &v) { set(m_currentEnsembleId, v, &ShellAccount::currentEnsembleIdChanged); }
    void setCurrentEnsemble(const QVariantMap &v) { set(m_currentEnsemble, v, &ShellAccount::currentEnsembleChanged); }
    void setEnsembles(const QVariantList &v) { set(m_ensembles, v, &ShellAccount::ensemblesChanged); }
    void setSessionExpired(bool v) { set(m_sessionExpired, v, &ShellAccount::sessionExpiredChanged); }
    void setSyncProgress(const QVariantMap &v) { set(m_syncProgress, v, &ShellAccount::syncProgressChanged); }
    void setSyncStatus(const QVariant &v) { set(m_syncStatus, v, &ShellAccount::syncStatusChanged); }

    // What the source answers the frame's requests with.
    struct Requests {
        std::function<void()> switchToPersonal;
        // "" once switched, else the sentence for the user.
        std::function<QString(const QString &ensembleId)> switchToEnsemble;
        // The account hub opens the join-code sheet when it is next shown.
        std::function<void()> joinAfterSignIn;
    };
    void setRequests(Requests requests) { m_requests = std::move(requests); }

    Q_INVOKABLE void switchToPersonal();
    Q_INVOKABLE QString switchToEnsemble(const QString &ensembleId);
    Q_INVOKABLE void joinAfterSignIn();

Q_SIGNALS:
    void readyChanged();
    void registeredChanged();
    void displayNameChanged();
    void emailChanged();
    void avatarBytesChanged();
    void pendingInviteCountChanged();
    void pendingJoinRequestCountChanged();
    void inEnsembleChanged();
    void currentEnsembleIdChanged();
    void currentEnsembleChanged();
    void ensemblesChanged();
    void sessionExpiredChanged();
    void syncProgressChanged();
    void syncStatusChanged();
    // A login was adopted.
    void signedIn();

private:
    template <typename T>
    void set(T &field, const T &value, void (ShellAccount::*changed)())
    {
        if (field == value)
            return;
        field = value;
        Q_EMIT(this->*changed)();
    }

    bool m_ready = false;
    bool m_registered = false;
    QString m_displayName;
    QString m_email;
    QByteArray m_avatarBytes;
    int m_invites = 0;
    int m_joinRequests = 0;
    bool m_inEnsemble = false;
    QString m_currentEnsembleId;
    QVariantMap m_currentEnsemble;
    QVariantList m_ensembles;
    bool m_sessionExpired = false;
    QVariantMap m_syncProgress;
    QVariant m_syncStatus;
    Requests m_requests;
};
