/*
 * Drives the account hub: it lists the user's invitations and open join requests and runs the
 * account and ensemble actions started there. classBegin() picks up the shared AccountFlags,
 * start() fetches the account, and onRegisteredChanged() then loads or clears both lists. Actions
 * pass through runAction(), which admits one at a time by the key kept in the flags, and
 * runGuarded(), which tells uncaught failures, frees the key and emits actionFinished. Key and
 * flags live outside this object, so a flow can finish after its page was rebuilt.
 */
#include "features/account/viewmodels/account_center_view_model.h"

#include "core/diagnostics/app_log.h"
#include "core/exceptions/app_exception.h"
#include "core/settings/app_preferences.h"
#include "core/util/async.h"
#include "core/util/display_text.h"
#include "core/util/service_registry.h"
#include "core/util/user_error_text.h"
#include "core/widgets/notice_center.h"
#include "data/api/api_exception.h"
#include "features/account/models/account_flags.h"
#include "features/account/viewmodels/ensemble_create_view_model.h"
#include "data/account/repositories/account_holder.h"

#include <QSet>

#include <algorithm>

namespace {

// Where a flow tells its outcome: the notice queue of the page that started
// it, and the shared state that says whether a hub page is still shown (that
// page may have been rebuilt meanwhile).
struct HubNotices {
    // Both pointers turn null when their object is destroyed, so a flow may hold them across any
    // wait.
    QPointer<AccountFlags> flags;
    QPointer<NoticeCenter> center;
};

void notice(const HubNotices &to, const QString &text)
{
    // Asked when the outcome is known, not when the flow starts: if the user has left the hub by
    // then, the text is dropped.
    if (to.flags && to.flags->hubShown() && to.center)
        to.center->show(text);
}

QString failureText(std::exception_ptr error)
{
    return userErrorText(error);
}

bool isApiCode(std::exception_ptr error, const QString &code)
{
    try {
        // The type behind an exception_ptr can only be learned by throwing it again. The pointer
        // must not be null.
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        // A type test: it reads what failed; the caller handles the failure.
        return e.code() == code;
    } catch (...) {
        // Not a server answer, so it has no code.
        return false;
    }
}

// An ensemble's name inside a notice, in its display form.
QString quoted(const QString &text)
{
    return QLatin1Char('"') + displayText(text) + QLatin1Char('"');
}

// The repository behind a flow; it goes away only with a data wipe.
AccountRepository &need(const QPointer<AccountRepository> &repo)
{
    // Checked at each use, because the repository can go away while a flow waits. The throw ends
    // in the flow's own handler, or else in runGuarded(), and becomes a notice.
    if (!repo)
        throw StateError(QStringLiteral("The account is not available."));
    return *repo;
}

} // namespace

AccountCenterViewModel::AccountCenterViewModel(QObject *parent) : QObject(parent) {}

AccountCenterViewModel::~AccountCenterViewModel() = default;

// QML calls this before it sets the object's properties. Without flags the page still lists its
// data, but runAction() refuses every action.
void AccountCenterViewModel::classBegin()
{
    m_flags = serviceFor<AccountFlags>(this);
    if (!m_flags)
        return;
    m_flags->setHubShown(true);
    // The running key is shared, so a page built in the middle of a change sees it through
    // runningAction() and follows it to its end.
    connect(m_flags.get(), &AccountFlags::hubActionChanged, this, &AccountCenterViewModel::runningActionChanged);
}

// The id goes out unchanged because acceptInvite() looks the invitation up by it; only the texts
// are put into display form.
QVariantList AccountCenterViewModel::invites() const
{
    QVariantList out;
    for (const MyInvite &i : m_invites)
        out.append(QVariantMap{{QStringLiteral("id"), i.id},
                               {QStringLiteral("ensembleName"), displayText(i.ensembleName)},
                               {QStringLiteral("role"), displayText(i.role)}});
    return out;
}

QVariantList AccountCenterViewModel::joinRequests() const
{
    QVariantList out;
    // The index is the position in the current list and means nothing after the next
    // joinRequestsChanged.
    for (int i = 0; i < m_joinRequests.size(); ++i)
        out.append(QVariantMap{{QStringLiteral("index"), i},
                               {QStringLiteral("ensembleName"), displayText(m_joinRequests.at(i).ensembleName)}});
    return out;
}

QString AccountCenterViewModel::runningAction() const
{
    return m_flags ? m_flags->hubAction() : QString();
}

void AccountCenterViewModel::start()
{
    // m_starting covers the wait before m_account is set, so a second call in that time does not
    // start a second lookup.
    if (m_account || m_starting)
        return;
    m_starting = true;
    runDetached(_start(), lcAccountHub, QStringLiteral("start"));
}

QCoro::Task<> AccountCenterViewModel::_start()
{
    // The page may be destroyed during the wait. The guard turns null then, and no member may be
    // touched before it has been tested.
    QPointer self(this);
    AccountRepository *repository = co_await AccountHolder::repositoryOf(this);
    if (!self)
        co_return;
    m_account = AccountViewModel::of(repository);
    connect(m_account.get(), &AccountViewModel::isRegisteredChanged, this,
            &AccountCenterViewModel::onRegisteredChanged);
    Q_EMIT readyChanged();
    // The account may already be registered, in which case no change signal would come; this call
    // handles the state as it is now.
    onRegisteredChanged();
}

void AccountCenterViewModel::onRegisteredChanged()
{
    if (m_account && m_account->isRegistered()) {
        loadInvites();
        reloadJoinRequests();
        return;
    }
    // Signed out: both sections end, and a load under way is dropped.
    ++m_invitesGeneration;
    ++m_requestsGeneration;
    m_invites.clear();
    m_joinRequests.clear();
    // These ids belong to the account that has signed out. If they stayed, the first load after
    // the next sign-in would miss them and take them for answered requests.
    if (m_flags)
        m_flags->setListedJoinRequests({});
    Q_EMIT invitesChanged();
    Q_EMIT joinRequestsChanged();
}

void AccountCenterViewModel::loadInvites()
{
    if (m_account && m_account->isRegistered())
        runDetached(_loadInvites(), lcAccountHub, QStringLiteral("load invitations"));
}

// Only the shown list is emptied. The ids kept in the flags stay, because _loadJoinRequests()
// compares the new answer with them.
void AccountCenterViewModel::reloadJoinRequests()
{
    if (!m_account || !m_account->isRegistered())
        return;
    // A new section: nothing shows until its own load has answered.
    m_joinRequests.clear();
    Q_EMIT joinRequestsChanged();
    runDetached(_loadJoinRequests(), lcAccountHub, QStringLiteral("load join requests"));
}

QCoro::Task<> AccountCenterViewModel::_loadInvites()
{
    QPointer self(this);
    // Each load takes a new number, and only the latest may publish. If load 1 answers after load
    // 2 has started, 1 no longer equals 2 and its result is dropped. Signing out raises the number
    // as well.
    const quint64 generation = ++m_invitesGeneration;
    try {
        QList<MyInvite> invites = co_await m_account->myInvites();
        // The guard has to be tested first, since reading the generation needs a living object.
        if (!self || generation != m_invitesGeneration)
            co_return;
        m_invites = std::move(invites);
        Q_EMIT invitesChanged();
    } catch (...) {
        // Silent: the section keeps what it had.
        AppLog::warn(lcAccountHub, QStringLiteral("loading the invitations failed"), std::current_exception());
    }
}

// Besides filling the section, this finds out whether a request was answered since the last load,
// by comparing the ids listed then with those listed now. Failures are logged and go no further.
QCoro::Task<> AccountCenterViewModel::_loadJoinRequests()
{
    QPointer self(this);
    const quint64 generation = ++m_requestsGeneration;
    try {
        QList<MyJoinRequest> requests = co_await m_account->myJoinRequests();
        if (!self || generation != m_requestsGeneration)
            co_return;
        QSet<QString> listed;
        for (const MyJoinRequest &r : std::as_const(requests))
            listed.insert(r.id);
        // An admitted member's ensemble is on the server's list now.
        bool answered = false;
        if (m_flags) {
            // This is a reference into the flags, so the comparison has to come before
            // setListedJoinRequests() replaces the set it points at.
            const QSet<QString> &before = m_flags->listedJoinRequests();
            // With a and b listed before and only b now, a has been answered. On a first load the
            // earlier set is empty and nothing counts as answered.
            answered = std::any_of(before.cbegin(), before.cend(), [&](const QString &id) { return !listed.contains(id); });
            m_flags->setListedJoinRequests(listed);
        }
        m_joinRequests = std::move(requests);
        Q_EMIT joinRequestsChanged();
        // Nothing polls; this one load brings the ensemble (and its first sync).
        if (answered && m_account->repository())
            runDetached(m_account->repository()->ensembleList().loadEnsemblesFromServer(),
                        lcAccountHub, QStringLiteral("ensembles after an answered join request"));
    } catch (...) {
        AppLog::warn(lcAccountHub, QStringLiteral("loading the join requests failed"), std::current_exception());
    }
}

// Returns true when the action was started, not when it succeeded; the result comes later with
// actionFinished. It returns false, and emits nothing, when another action is running or the
// flags, the account or its repository are absent.
bool AccountCenterViewModel::runAction(const QString &key, Action action)
{
    if (!m_flags || actionRunning() || !m_account || !m_account->repository())
        return false;
    // The key is set before the flow starts, because a coroutine can run to its end without
    // waiting once. Set afterwards, the key would stay behind and block all later actions.
    m_flags->setHubAction(key);
    runDetached(runGuarded(QPointer(this), m_flags, serviceFor<NoticeCenter>(this), key, std::move(action)),
                lcAccountHub, key);
    return true;
}

// Works on its parameters alone, which live in the coroutine frame, so it reaches its end even
// when the page is gone. An action that returns false has told its failure itself; one that throws
// is logged and told here.
QCoro::Task<> AccountCenterViewModel::runGuarded(QPointer<AccountCenterViewModel> self, QPointer<AccountFlags> flags,
                                                 QPointer<NoticeCenter> notices, QString key, Action action)
{
    bool ok = false;
    try {
        ok = co_await action();
    } catch (...) {
        AppLog::warn(lcAccountHub, QStringLiteral("") + key + QStringLiteral(" failed"), std::current_exception());
        notice({flags, notices}, failureText(std::current_exception()));
    }
    // Cleared through the flags and not through the page, or a page destroyed meanwhile would
    // leave its successor locked. It happens before actionFinished, so a listener can start the
    // next action at once.
    if (flags)
        flags->setHubAction({});
    if (self)
        Q_EMIT self->actionFinished(key, ok);
}

// Returns a copy, or none for an unknown id or before the account is there.
std::optional<Ensemble> AccountCenterViewModel::ensembleOf(const QString &ensembleId) const
{
    if (!m_account)
        return std::nullopt;
    for (const Ensemble &e : m_account->ensembles()) {
        if (e.id() == ensembleId)
            return e;
    }
    return std::nullopt;
}

void AccountCenterViewModel::routeShown(const QString &routeName)
{
    // Any route other than "account" counts as leaving the hub and silences the notices of flows
    // still running.
    if (m_flags)
        m_flags->setHubShown(routeName == QLatin1String("account"));
}

QString AccountCenterViewModel::personalTitle() const
{
    // A name of spaces alone counts as no name.
    const QString name = m_account ? m_account->displayName().trimmed() : QString();
    return name.isEmpty() ? QStringLiteral("Personal (local)") : displayText(name);
}

// --- invitations -------------------------------------------------------------

bool AccountCenterViewModel::acceptInvite(const QString &inviteId)
{
    const auto it = std::find_if(m_invites.cbegin(), m_invites.cend(), [&](const MyInvite &i) { return i.id == inviteId; });
    if (it == m_invites.cend())
        return false;
    // The repository, the notice targets and the invitation are collected now, while the page
    // surely exists; the flow itself reaches the page only through the guard.
    QPointer<AccountRepository> repo = m_account ? m_account->repository() : nullptr;
    QPointer self(this);
    // Copied, because a reload during the flow replaces m_invites and would leave the iterator
    // dangling.
    const MyInvite invite = *it;
    const HubNotices notices{m_flags, serviceFor<NoticeCenter>(this)};
    // The actions share this shape: the outer lambda is no coroutine and only passes its captures
    // on as parameters. Parameters are copied into the coroutine frame, while the captures of a
    // coroutine lambda stay in the closure and are lost with it. The key names the action and its
    // target, such as "accept:" followed by the invitation id.
    return runAction(QStringLiteral("accept:") + inviteId, [repo, self, notices, invite]() -> QCoro::Task<bool> {
        return [](QPointer<AccountRepository> repo, QPointer<AccountCenterViewModel> self, HubNotices notices,
                  MyInvite invite) -> QCoro::Task<bool> {
            co_await need(repo).admin().acceptInvite(invite.id);
            notice(notices, QStringLiteral("Joined ") + displayText(invite.ensembleName));
            // The action still holds its key during this reload, so it ends only after the list
            // was asked for again. A failed reload is caught in _loadInvites() and does not turn
            // the accepted invitation into a failure.
            if (self)
                co_await self->_loadInvites();
            co_return true;
        }(repo, self, notices, invite);
    });
}

bool AccountCenterViewModel::declineInvite(const QString &inviteId)
{
    // No lookup and no success notice here: the refreshed list is what shows the result.
    QPointer<AccountRepository> repo = m_account ? m_account->repository() : nullptr;
    QPointer self(this);
    return runAction(QStringLiteral("decline:") + inviteId, [repo, self, inviteId]() -> QCoro::Task<bool> {
        return [](QPointer<AccountRepository> repo, QPointer<AccountCenterViewModel> self,
                  QString inviteId) -> QCoro::Task<bool> {
            co_await need(repo).admin().declineInvite(inviteId);
            if (self)
                co_await self->_loadInvites();
            co_return true;
        }(repo, self, inviteId);
    });
}

// --- account -------------------------------------------------------------------

bool AccountCenterViewModel::signOut()
{
    // The lists are not touched here; onRegisteredChanged() clears them once the account reports
    // that it is signed out.
    QPointer<AccountRepository> repo = m_account ? m_account->repository() : nullptr;
    const HubNotices notices{m_flags, serviceFor<NoticeCenter>(this)};
    return runAction(QStringLiteral("signOut"), [repo, notices]() -> QCoro::Task<bool> {
        return [](QPointer<AccountRepository> repo, HubNotices notices) -> QCoro::Task<bool> {
            co_await need(repo).session().signOut();
            notice(notices, QStringLiteral("Signed out"));
            co_return true;
        }(repo, notices);
    });
}

// Saves the name first and the picture second; a blank name or an empty path skips its step. If
// saving the name throws, the picture is not tried. If only the picture fails, the action ends as
// failed but the new name stays saved.
bool AccountCenterViewModel::saveProfile(const QString &name, const QString &pickedPath)
{
    QPointer<AccountRepository> repo = m_account ? m_account->repository() : nullptr;
    const bool registered = m_account && m_account->isRegistered();
    const HubNotices notices{m_flags, serviceFor<NoticeCenter>(this)};
    // The store the repository reads the name back from.
    std::optional<SecureStorage> store;
    // Picked before the flow starts and copied into it, so that saving a local name depends
    // neither on this object nor on the repository.
    if (repo)
        store = repo->secureStorage();
    else if (const SecureStorage *served = serviceFor<SecureStorage>(this))
        store = *served;
    return runAction(QStringLiteral("profile"), [repo, notices, store, registered, name, pickedPath]() -> QCoro::Task<bool> {
        return [](QPointer<AccountRepository> repo, HubNotices notices, std::optional<SecureStorage> store,
                  bool registered, QString name, QString pickedPath) -> QCoro::Task<bool> {
            const QString trimmed = name.trimmed();
            if (!trimmed.isEmpty()) {
                // A registered user's name goes through the session; otherwise it is written to
                // the local store, and only that case shows a notice.
                if (registered) {
                    co_await need(repo).session().updateDisplayName(trimmed);
                } else {
                    // Read back by the repository at its next start.
                    if (!store)
                        throw StateError(QStringLiteral("No protected store serves the profile."));
                    co_await AppPreferences::setAccountName(*store, trimmed);
                    notice(notices, QStringLiteral("Name updated locally"));
                }
            }
            if (!pickedPath.isEmpty()) {
                try {
                    co_await need(repo).session().updateAvatar(pickedPath);
                } catch (...) {
                    AppLog::warn(lcAccountHub, QStringLiteral("setting the picture failed"), std::current_exception());
                    notice(notices, QStringLiteral("Could not set picture: ") + failureText(std::current_exception()));
                    co_return false;
                }
                notice(notices, QStringLiteral("Avatar updated"));
            }
            co_return true;
        }(repo, notices, store, registered, name, pickedPath);
    });
}

// --- ensembles -------------------------------------------------------------------

bool AccountCenterViewModel::saveEnsemble(const QString &ensembleId, const QString &name, const QString &email,
                                          const QString &pickedPath)
{
    // A false result means that nothing was started: the ensemble is unknown, the name is blank,
    // or runAction() refused.
    const auto ensemble = ensembleOf(ensembleId);
    if (!ensemble)
        return false;
    const QString newName = name.trimmed();
    if (newName.isEmpty()) {
        showNotice(this, QStringLiteral("An ensemble needs a name."));
        return false;
    }
    const QString newEmail = email.trimmed();
    // Only what changed goes out; a cleared e-mail is sent as "" and removes it.
    std::optional<QString> sendName;
    // An unset optional means "leave as it is". If only the e-mail was emptied, sendName stays
    // unset and sendEmail holds "".
    if (!isUnchangedText(newName, ensemble->name()))
        sendName = newName;
    std::optional<QString> sendEmail;
    if (!isUnchangedText(newEmail, ensemble->emailText()))
        sendEmail = newEmail;
    std::optional<QString> sendPicture;
    // An empty path means that no picture was picked, so the present one stays.
    if (!pickedPath.isEmpty())
        sendPicture = pickedPath;
    QPointer<AccountRepository> repo = m_account ? m_account->repository() : nullptr;
    const HubNotices notices{m_flags, serviceFor<NoticeCenter>(this)};
    return runAction(QStringLiteral("editEnsemble:") + ensembleId,
                     [repo, notices, ensembleId, sendName, sendEmail, sendPicture]() -> QCoro::Task<bool> {
                         return [](QPointer<AccountRepository> repo, HubNotices notices, QString ensembleId,
                                   std::optional<QString> sendName,
                                   std::optional<QString> sendEmail,
                                   std::optional<QString> sendPicture) -> QCoro::Task<bool> {
                             try {
                                 // The order here is picture, e-mail, name, unlike the parameters
                                 // of saveEnsemble(). All three have the same type, so the
                                 // compiler would not notice a swap.
                                 co_await need(repo).ensembleList().updateEnsembleProfile(ensembleId, sendPicture, sendEmail, sendName);
                             } catch (...) {
                                 AppLog::warn(lcAccountHub, QStringLiteral("saving the ensemble failed"),
                                              std::current_exception());
                                 notice(notices, QStringLiteral("Could not save: ") + failureText(std::current_exception()));
                                 // Returning false instead of letting the exception out keeps
                                 // runGuarded() from showing a second notice.
                                 co_return false;
                             }
                             notice(notices, QStringLiteral("Ensemble updated"));
                             co_return true;
                         }(repo, notices, ensembleId, sendName, sendEmail, sendPicture);
                     });
}

bool AccountCenterViewModel::leaveEnsemble(const QString &ensembleId)
{
    const auto ensemble = ensembleOf(ensembleId);
    if (!ensemble)
        return false;
    QPointer<AccountRepository> repo = m_account ? m_account->repository() : nullptr;
    // Taken before the flow starts, so the closing notice does not depend on the ensemble still
    // being in the list.
    const QString name = ensemble->name();
    const HubNotices notices{m_flags, serviceFor<NoticeCenter>(this)};
    return runAction(QStringLiteral("leave:") + ensembleId, [repo, notices, ensembleId, name]() -> QCoro::Task<bool> {
        return [](QPointer<AccountRepository> repo, HubNotices notices, QString ensembleId,
                  QString name) -> QCoro::Task<bool> {
            try {
                co_await need(repo).ensembleList().leaveEnsembleOnServer(ensembleId);
            } catch (...) {
                const auto error = std::current_exception();
                AppLog::warn(lcAccountHub, QStringLiteral("leaving the ensemble failed"), error);
                // The server code last_admin gets advice on what to do; every other failure gets
                // the general text with its cause.
                notice(notices, isApiCode(error, QStringLiteral("last_admin"))
                           ? QStringLiteral("You're the only admin. Make someone else an admin first, or delete "
                                            "the ensemble.")
                           : QStringLiteral("Could not leave: ") + failureText(error));
                co_return false;
            }
            notice(notices, QStringLiteral("You left ") + quoted(name));
            co_return true;
        }(repo, notices, ensembleId, name);
    });
}

bool AccountCenterViewModel::deleteEnsemble(const QString &ensembleId)
{
    // The lookup only refuses unknown ids; nothing of the ensemble is needed later, as success
    // shows no notice and is told by actionFinished alone.
    if (!ensembleOf(ensembleId))
        return false;
    QPointer<AccountRepository> repo = m_account ? m_account->repository() : nullptr;
    return runAction(QStringLiteral("delete:") + ensembleId, [repo, ensembleId]() -> QCoro::Task<bool> {
        return [](QPointer<AccountRepository> repo, QString ensembleId) -> QCoro::Task<bool> {
            // A failure is told with its own text alone (runGuarded).
            co_await need(repo).ensembleList().deleteEnsembleOnServer(ensembleId);
            co_return true;
        }(repo, ensembleId);
    });
}

bool AccountCenterViewModel::createEnsemble(const QVariant &draft)
{
    // The draft arrives from QML as a QVariant; a value of another type is refused before anything
    // starts.
    if (!draft.canConvert<EnsembleDraft>())
        return false;
    const Ensemble e = draft.value<EnsembleDraft>().ensemble;
    QPointer<AccountRepository> repo = m_account ? m_account->repository() : nullptr;
    const HubNotices notices{m_flags, serviceFor<NoticeCenter>(this)};
    return runAction(QStringLiteral("create"), [repo, notices, e]() -> QCoro::Task<bool> {
        return [](QPointer<AccountRepository> repo, HubNotices notices, Ensemble e) -> QCoro::Task<bool> {
            try {
                // Just the name, e-mail, picture and parts of the draft are passed on; its id is
                // not.
                co_await need(repo).ensembleList().createEnsembleOnServer(e.name(), e.email(), e.avatarUrl(), e.parts());
            } catch (...) {
                AppLog::warn(lcAccountHub, QStringLiteral("creating the ensemble failed"), std::current_exception());
                notice(notices, QStringLiteral("Could not create ensemble: ") + failureText(std::current_exception()));
                co_return false;
            }
            notice(notices, QStringLiteral("Ensemble ") + quoted(e.name()) + QStringLiteral(" created"));
            co_return true;
        }(repo, notices, e);
    });
}
