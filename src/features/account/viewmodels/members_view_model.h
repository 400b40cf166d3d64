// State and flows of the members page: who is in the ensemble with which
// role and parts, pending invitations and join requests, and every change an
// admin makes to them. Each change ends in a full reload from the server.
//
// The page's dialogs are asked for through dialogRequested() and answered
// with answer(); the flows themselves (what is sent, in which order, and
// what follows) stay here. One server action runs at a time: while it runs
// every action of the page is refused and the page shows its controls
// disabled.
#pragma once

#include "features/account/viewmodels/screen_failure.h"
#include "data/account/models/ensemble.h"
#include "data/api/invites_api.h"
#include "data/api/members_api.h"
#include "data/api/setlists_api.h"
#include "features/account/models/people_rows_model.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class AccountViewModel;
class Completion;

class MembersViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString ensembleId READ ensembleId WRITE setEnsembleId NOTIFY ensembleIdChanged FINAL)
    // The ensemble's name in the account's ensemble list, "" when it is not there.
    Q_PROPERTY(QString ensembleName READ ensembleName NOTIFY ensembleNameChanged FINAL)
    // Loading, Content, or Error with the failure of the last load (see screen_failure.h).
    Q_PROPERTY(ScreenKind::Kind state READ state NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged FINAL)
    Q_PROPERTY(ScreenKind::Failure errorKind READ errorKind NOTIFY stateChanged FINAL)
    Q_PROPERTY(PeopleRowsModel *rows READ rows CONSTANT FINAL)
    // The running action's key ("admit:<request id>", "remove:<member id>", ...), "" when none.
    Q_PROPERTY(QString runningAction READ runningAction NOTIFY runningActionChanged FINAL)
    Q_PROPERTY(bool actionRunning READ actionRunning NOTIFY runningActionChanged FINAL)

public:
    // QML's: the account of its engine's root, from classBegin() on.
    explicit MembersViewModel(QObject *parent = nullptr);
    MembersViewModel(std::shared_ptr<AccountViewModel> account, QObject *parent);

    void classBegin() override;
    void componentComplete() override {}
    ~MembersViewModel() override;

    QString ensembleId() const { return m_ensembleId; }
    void setEnsembleId(const QString &id);
    QString ensembleName() const { return m_ensembleName; }
    ScreenKind::Kind state() const { return m_screen.kind(); }
    QString errorMessage() const { return m_screen.failure().message; }
    ScreenKind::Failure errorKind() const { return m_screen.failure().kind; }
    PeopleRowsModel *rows() const { return m_rows; }
    QString runningAction() const { return m_running; }
    bool actionRunning() const { return !m_running.isEmpty(); }

    const QList<RemoteMember> &members() const { return m_members; }
    const QList<RemoteInvite> &invites() const { return m_invites; }
    const QList<JoinRequest> &requests() const { return m_requests; }
    const QList<EnsemblePart> &parts() const { return m_parts; }
    const QList<RemoteSetlist> &setlists() const { return m_setlists; }

    // Reads the ensemble name and loads everything.
    Q_INVOKABLE void start();
    QCoro::Task<> reload();
    Q_INVOKABLE void retry();

    // The page's actions; each is refused (false) while another one runs.
    Q_INVOKABLE bool admit(const QString &requestId, const QString &role = QStringLiteral("user"));
    Q_INVOKABLE bool rejectRequest(const QString &requestId);
    Q_INVOKABLE bool revokeInvite(const QString &inviteId);
    Q_INVOKABLE bool invite();
    Q_INVOKABLE bool assignParts(const QString &memberId);
    Q_INVOKABLE bool assignSetlists(const QString &memberId);
    Q_INVOKABLE bool editDisplayName(const QString &memberId);
    Q_INVOKABLE bool changeRole(const QString &memberId);
    Q_INVOKABLE bool removeMember(const QString &memberId);

    // The page's answer to dialogRequested(token, ...): the dialog's result,
    // or undefined/null when it was cancelled or dismissed.
    Q_INVOKABLE void answer(int token, const QVariant &result);

    // The member's display texts for the dialogs.
    Q_INVOKABLE QString memberName(const QString &memberId) const;

    // The multi-select's result: the ids to send for `member` when `selected`
    // was saved (an admin who reads every part sends the empty list).
    static QStringList partIdsToSend(const RemoteMember &member, const QStringList &allPartIds,
                                     const QStringList &selected);

Q_SIGNALS:
    void ensembleIdChanged();
    void ensembleNameChanged();
    void stateChanged();
    void runningActionChanged();
    // kind: "multiSelect" (title, choices [{id, name}], selected [ids]),
    // "role" (current), "displayName" (current), "confirmRemove" (title,
    // message, confirmLabel), "reject" (name), "invite".
    void dialogRequested(int token, const QString &kind, const QVariantMap &args);

private:
    using Action = std::function<QCoro::Task<>()>;
    bool runAction(const QString &key, Action action);
    QCoro::Task<> runGuarded(QString key, Action action);
    QCoro::Task<std::optional<QVariant>> ask(QString kind, QVariantMap args);

    QCoro::Task<> _admit(QString requestId, QString role);
    QCoro::Task<> _assignParts(RemoteMember member);
    QCoro::Task<> _assignSetlists(RemoteMember member);
    QCoro::Task<> _editDisplayName(RemoteMember member);
    QCoro::Task<> _changeRole(RemoteMember member);
    QCoro::Task<> _remove(RemoteMember member);
    QCoro::Task<> _reject(JoinRequest request);
    QCoro::Task<> _revoke(QString inviteId);
    QCoro::Task<> _invite();

    std::optional<RemoteMember> findMember(const QString &id) const;
    void setRunning(const QString &key);
    void publishRows();

    std::shared_ptr<AccountViewModel> m_account;
    QString m_ensembleId;
    QString m_ensembleName;
    QList<RemoteMember> m_members;
    QList<RemoteInvite> m_invites;
    QList<JoinRequest> m_requests;
    QList<EnsemblePart> m_parts;
    QList<RemoteSetlist> m_setlists;
    ScreenStatus m_screen;
    PeopleRowsModel *m_rows;
    QString m_running;
    int m_generation = 0;
    int m_nextToken = 1;
    QHash<int, std::shared_ptr<Completion>> m_asked;
    QHash<int, QVariant> m_answers;
};
