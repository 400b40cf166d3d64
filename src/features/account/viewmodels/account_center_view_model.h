// State and server flows of the account hub: the invitations and the join
// requests it lists, and every change it sends (accept, decline, sign-out,
// profile, ensemble profile, leave, delete, create). One change runs at a time,
// across every hub page of the application (they share the root's
// AccountFlags): while it runs the hub refuses the others and
// shows its buttons disabled, so a second press never sends a request again.
//
// A context change rebuilds everything below the account scope, the hub page
// included, and the new page comes only once the new context's database is
// open; a flow that started on the old page still reports its outcome then,
// because "the hub is still shown" means that the router has not left the
// hub's route since (the pages tell it through routeShown()).
#pragma once

#include "data/api/invites_api.h"
#include "features/account/viewmodels/account_view_model.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class AccountFlags;
class NoticeCenter;

class AccountCenterViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // None until start() has got the repository.
    Q_PROPERTY(AccountViewModel *account READ account NOTIFY readyChanged FINAL)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged FINAL)
    // [{id, ensembleName, role}]; empty while loading, after a failure of the first load, or when none.
    // The server's texts here are in their display form (core/util/display_text.h): the role as
    // received, but on one line and without bidirectional controls.
    Q_PROPERTY(QVariantList invites READ invites NOTIFY invitesChanged FINAL)
    // [{id, ensembleName}]
    Q_PROPERTY(QVariantList joinRequests READ joinRequests NOTIFY joinRequestsChanged FINAL)
    // The running change's key ("accept:<id>", "leave:<id>", "profile", "create", ...), "" when none.
    Q_PROPERTY(QString runningAction READ runningAction NOTIFY runningActionChanged FINAL)
    Q_PROPERTY(bool actionRunning READ actionRunning NOTIFY runningActionChanged FINAL)

public:
    explicit AccountCenterViewModel(QObject *parent = nullptr);
    ~AccountCenterViewModel() override;

    // Takes the shared hub state of its engine's root as it is made.
    void classBegin() override;
    void componentComplete() override {}

    AccountViewModel *account() const { return m_account.get(); }
    bool ready() const { return m_account != nullptr; }
    QVariantList invites() const;
    QVariantList joinRequests() const;
    QString runningAction() const;
    bool actionRunning() const { return !runningAction().isEmpty(); }

    // Waits for the repository, then loads the lists of a registered user
    // (and loads or forgets them whenever registration changes).
    Q_INVOKABLE void start();
    Q_INVOKABLE void loadInvites();
    // The "Waiting to join" section starts afresh (a join request was sent).
    Q_INVOKABLE void reloadJoinRequests();

    // Each is refused (false) while another change runs; the outcome is told
    // in a notice and, for those that a sheet or dialog waits on, by
    // actionFinished(key, ok).
    Q_INVOKABLE bool acceptInvite(const QString &inviteId);
    Q_INVOKABLE bool declineInvite(const QString &inviteId);
    Q_INVOKABLE bool signOut();
    // The profile sheet's "Save": the name (trimmed; empty skips it) and a
    // picked picture ("" for none).
    Q_INVOKABLE bool saveProfile(const QString &name, const QString &pickedPath);
    // The edit sheet's "Save"; an empty name is refused with a notice.
    Q_INVOKABLE bool saveEnsemble(const QString &ensembleId, const QString &name, const QString &email,
                                  const QString &pickedPath);
    Q_INVOKABLE bool leaveEnsemble(const QString &ensembleId);
    Q_INVOKABLE bool deleteEnsemble(const QString &ensembleId);
    // The creation wizard's result (an EnsembleDraft); anything else creates nothing.
    Q_INVOKABLE bool createEnsemble(const QVariant &draft);

    // The page's router shows this route now ("account" for the hub).
    Q_INVOKABLE void routeShown(const QString &routeName);

    // The personal tile's title: the trimmed display name, else "Personal (local)".
    Q_INVOKABLE QString personalTitle() const;

Q_SIGNALS:
    void readyChanged();
    void invitesChanged();
    void joinRequestsChanged();
    void runningActionChanged();
    void actionFinished(const QString &key, bool ok);

private:
    using Action = std::function<QCoro::Task<bool>()>;
    bool runAction(const QString &key, Action action);
    static QCoro::Task<> runGuarded(QPointer<AccountCenterViewModel> self, QPointer<AccountFlags> flags,
                                    QPointer<NoticeCenter> notices, QString key, Action action);

    QCoro::Task<> _start();
    QCoro::Task<> _loadInvites();
    QCoro::Task<> _loadJoinRequests();
    void onRegisteredChanged();
    std::optional<Ensemble> ensembleOf(const QString &ensembleId) const;

    // The state every hub page shares; null when no root serves the page.
    QPointer<AccountFlags> m_flags;
    std::unique_ptr<AccountViewModel> m_account;
    QList<MyInvite> m_invites;
    QList<MyJoinRequest> m_joinRequests;
    quint64 m_invitesGeneration = 0;
    quint64 m_requestsGeneration = 0;
    bool m_starting = false;
};
