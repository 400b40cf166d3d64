/*
 * Loads the five lists behind the members page and runs the changes made there as coroutines.
 * runAction() takes the single action slot, m_running, and runGuarded() runs the flow, shows its
 * failure and frees the slot. A flow that needs input suspends in ask() under a token until
 * answer() stores the result and wakes it. This object can be destroyed during a co_await, so the
 * flows hold a QPointer to it and test that before they touch members again.
 */
#include "features/account/viewmodels/members_view_model.h"

#include "core/diagnostics/app_log.h"
#include "core/util/async.h"
#include "core/util/display_text.h"
#include "core/util/service_registry.h"
#include "core/widgets/error_notice.h"
#include "features/account/viewmodels/account_view_model.h"
#include "features/account/viewmodels/screen_failure.h"

#include <algorithm>
#include <QCoreApplication>
#include <QJSValue>
#include <QTimer>
#include <QVariantList>

MembersViewModel::MembersViewModel(QObject *parent) : MembersViewModel(nullptr, parent) {}

void MembersViewModel::classBegin()
{
    // Qt calls this before it sets the QML properties. An account given to the constructor is
    // kept; only an object that has none looks one up.
    if (!m_account)
        m_account = AccountViewModel::forScreen(this);
}

MembersViewModel::MembersViewModel(std::shared_ptr<AccountViewModel> account, QObject *parent)
    : QObject(parent), m_account(std::move(account)), m_rows(new PeopleRowsModel(this))
{
}

MembersViewModel::~MembersViewModel()
{
    // Flows still waiting on a dialog wake up once this object is gone (so
    // that their guards see it gone) and stop; their frames do not linger.
    const auto asked = m_asked.values();
    // The completions are shared and copied into the lambda, because m_asked is destroyed with
    // this object. The context is the application, as a timer bound to this object would be
    // dropped with it.
    if (!asked.isEmpty())
        QTimer::singleShot(0, QCoreApplication::instance(), [asked] {
            for (const auto &c : asked)
                c->finish();
        });
}

void MembersViewModel::setEnsembleId(const QString &id)
{
    if (id == m_ensembleId)
        return;
    // Only the id changes here; the lists stay those of the previous ensemble until a reload
    // succeeds.
    m_ensembleId = id;
    Q_EMIT ensembleIdChanged();
}

void MembersViewModel::start()
{
    QString name;
    if (m_account) {
        for (const Ensemble &e : m_account->ensembles()) {
            if (e.id() == m_ensembleId) {
                name = e.shownName();
                break;
            }
        }
    }
    if (name != m_ensembleName) {
        m_ensembleName = name;
        Q_EMIT ensembleNameChanged();
    }
    runDetached(reload(), lcAccountHub, QStringLiteral("reloading the members"));
}

void MembersViewModel::retry()
{
    runDetached(reload(), lcAccountHub, QStringLiteral("reloading the members"));
}

QCoro::Task<> MembersViewModel::reload()
{
    QPointer self(this);
    // Each call takes a new number, and a call that finds a newer one after its last wait leaves
    // everything alone. If call 1 is still waiting when call 2 starts, m_generation is 2, so call
    // 1 neither overwrites the lists nor changes the screen state, whether it succeeds or fails.
    const int generation = ++m_generation;
    m_screen.set(ScreenKind::Loading);
    Q_EMIT stateChanged();
    if (!m_account) {
        // The failure is put on the screen, not thrown, so an awaiting caller simply continues.
        m_screen.fail(std::make_exception_ptr(AppException(QStringLiteral("No server connection"))));
        Q_EMIT stateChanged();
        co_return;
    }
    // Kept by the flow: the page may go while it waits.
    const std::shared_ptr<AccountViewModel> account = m_account;
    // Copied so that all five requests ask about the same ensemble, even if the id is changed
    // while they wait.
    const QString id = m_ensembleId;
    try {
        // One after the other, in this order.
        QList<RemoteMember> members = co_await account->listMembers(id);
        if (!self)
            co_return;
        QList<RemoteInvite> invites = co_await account->listInvites(id);
        if (!self)
            co_return;
        QList<JoinRequest> requests = co_await account->listJoinRequests(id);
        if (!self)
            co_return;
        QList<EnsemblePart> parts = co_await account->listParts(id);
        if (!self)
            co_return;
        QList<RemoteSetlist> setlists = co_await account->listSetlists(id);
        if (!self || generation != m_generation)
            co_return;
        invites.removeIf([](const RemoteInvite &i) { return i.status != QLatin1String("pending"); });
        // The lists are replaced together, after the last request. A failure halfway therefore
        // leaves the old set whole, and members, parts and setlists come from the same load.
        m_members = std::move(members);
        m_invites = std::move(invites);
        m_requests = std::move(requests);
        m_parts = std::move(parts);
        m_setlists = std::move(setlists);
        publishRows();
        m_screen.set(ScreenKind::Content);
        Q_EMIT stateChanged();
    } catch (...) {
        // A failed load ends here and does not reach the flow that awaits reload(). That flow goes
        // on with the old lists, so it must not take the return as proof of fresh data.
        if (!self || generation != m_generation)
            co_return;
        // The last lists stay for the next successful reload.
        m_screen.fail(std::current_exception());
        Q_EMIT stateChanged();
    }
}

void MembersViewModel::publishRows()
{
    m_rows->setRows(people::buildRows(m_requests, m_invites, m_members));
}

void MembersViewModel::setRunning(const QString &key)
{
    if (key == m_running)
        return;
    m_running = key;
    Q_EMIT runningActionChanged();
}

bool MembersViewModel::runAction(const QString &key, Action action)
{
    // The slot stays taken while a flow waits for its dialog, so an open dialog also blocks the
    // other actions. False means that nothing was started.
    if (actionRunning() || !m_account)
        return false;
    // Set before the flow starts: a QCoro task runs at once up to its first real wait and may even
    // finish there. Setting the key afterwards would then leave the slot taken with nobody to free
    // it.
    setRunning(key);
    runDetached(runGuarded(key, std::move(action)), lcAccountHub, QStringLiteral("member action ") + key);
    return true;
}

QCoro::Task<> MembersViewModel::runGuarded(QString key, Action action)
{
    QPointer self(this);
    try {
        // The action is a by-value parameter and so lives in this coroutine's frame, which keeps
        // the lambda and its captures alive while the flow runs.
        co_await action();
    } catch (...) {
        if (self)
            showErrorNotice(this, std::current_exception());
    }
    // Reached after success, a cancelled dialog and a failure alike, so the slot is freed each
    // time.
    if (self)
        setRunning({});
}

QCoro::Task<std::optional<QVariant>> MembersViewModel::ask(QString kind, QVariantMap args)
{
    QPointer self(this);
    const int token = m_nextToken++;
    auto completion = std::make_shared<Completion>();
    // Registered before the signal goes out, so a handler that answers straight away finds its
    // token.
    m_asked.insert(token, completion);
    Q_EMIT dialogRequested(token, kind, args);
    co_await awaitCompletion(completion);
    if (!self)
        co_return std::nullopt;
    // take() also removes the stored answer. An empty list or false is still a valid value and
    // counts as an answer, so deselecting everything differs from cancelling.
    const QVariant result = m_answers.take(token);
    if (!result.isValid() || result.isNull())
        co_return std::nullopt;
    co_return result;
}

void MembersViewModel::answer(int token, const QVariant &result)
{
    auto it = m_asked.find(token);
    // An unknown token is ignored, and so is a second answer to the same dialog, since the first
    // one removes the entry.
    if (it == m_asked.end())
        return;
    // QML hands JavaScript values over wrapped; keep the plain value.
    QVariant value = result;
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        value = value.value<QJSValue>().toVariant();
    // The order matters. The value is stored first because the woken flow takes it from m_answers.
    // The completion is copied out and its entry erased before finish(), since the flow may go on
    // to open another dialog, and that insertion into m_asked could invalidate the iterator.
    m_answers.insert(token, value);
    auto completion = it.value();
    m_asked.erase(it);
    completion->finish();
}

// Returns a copy, which stays usable when a reload replaces the list.
std::optional<RemoteMember> MembersViewModel::findMember(const QString &id) const
{
    for (const RemoteMember &m : m_members) {
        if (m.id == id)
            return m;
    }
    return std::nullopt;
}

QString MembersViewModel::memberName(const QString &memberId) const
{
    const auto m = findMember(memberId);
    return m ? people::shownName(m->displayName, m->email) : QString();
}

QStringList MembersViewModel::partIdsToSend(const RemoteMember &member, const QStringList &allPartIds,
                                            const QStringList &selected)
{
    // With parts a, b and c, an admin who selects all three sends an empty list and one who
    // selects a and b sends those two. Other roles send their selection as it is, even when it
    // holds every part.
    if (member.role == QLatin1String("admin")) {
        const bool everyPart = std::all_of(allPartIds.cbegin(), allPartIds.cend(),
                                           [&](const QString &id) { return selected.contains(id); });
        if (everyPart)
            return {};
    }
    return selected;
}

// ---- Actions

bool MembersViewModel::admit(const QString &requestId, const QString &role)
{
    return runAction(QStringLiteral("admit:") + requestId, [this, requestId, role] { return _admit(requestId, role); });
}

bool MembersViewModel::rejectRequest(const QString &requestId)
{
    // The request has to be in the list, because the dialog shows its name. The flow gets a copy,
    // as a reload may replace m_requests while the dialog is open.
    for (const JoinRequest &r : std::as_const(m_requests)) {
        if (r.id == requestId)
            return runAction(QStringLiteral("reject:") + requestId, [this, r] { return _reject(r); });
    }
    return false;
}

bool MembersViewModel::revokeInvite(const QString &inviteId)
{
    // Starts without a lookup and without a confirmation dialog.
    return runAction(QStringLiteral("revoke:") + inviteId, [this, inviteId] { return _revoke(inviteId); });
}

bool MembersViewModel::invite()
{
    return runAction(QStringLiteral("invite"), [this] { return _invite(); });
}

bool MembersViewModel::assignParts(const QString &memberId)
{
    // An unknown id gives false before the slot is taken. The flow works on a copy of the member
    // as it was at this moment; the member actions below follow the same pattern.
    const auto m = findMember(memberId);
    return m && runAction(QStringLiteral("parts:") + memberId, [this, m = *m] { return _assignParts(m); });
}

bool MembersViewModel::assignSetlists(const QString &memberId)
{
    const auto m = findMember(memberId);
    return m && runAction(QStringLiteral("setlists:") + memberId, [this, m = *m] { return _assignSetlists(m); });
}

bool MembersViewModel::editDisplayName(const QString &memberId)
{
    const auto m = findMember(memberId);
    return m && runAction(QStringLiteral("name:") + memberId, [this, m = *m] { return _editDisplayName(m); });
}

bool MembersViewModel::changeRole(const QString &memberId)
{
    const auto m = findMember(memberId);
    return m && runAction(QStringLiteral("role:") + memberId, [this, m = *m] { return _changeRole(m); });
}

bool MembersViewModel::removeMember(const QString &memberId)
{
    const auto m = findMember(memberId);
    return m && runAction(QStringLiteral("remove:") + memberId, [this, m = *m] { return _remove(m); });
}

// ---- Flows (a failure reaches runGuarded, which shows it)

QCoro::Task<> MembersViewModel::_admit(QString requestId, QString role)
{
    // Accepts the request, reloads, then offers the new member's parts and, for a guest, the
    // setlists. The steps call the flows directly because the "admit:" action still holds the slot
    // and runAction() would refuse them.
    QPointer self(this);
    const QString memberId = co_await m_account->acceptJoinRequest(m_ensembleId, requestId, role);
    if (!self)
        co_return;
    co_await reload();
    if (!self)
        co_return;
    const auto admitted = findMember(memberId);
    // The member can be absent here if the reload failed, as it does not throw. The admission
    // stands, and only the follow-up dialogs are left out.
    if (memberId.isEmpty() || !admitted)
        co_return;
    // Cancelling this dialog just returns, so a guest still gets the setlist dialog. A failed save
    // throws and skips it.
    co_await _assignParts(*admitted);
    if (!self || role != QLatin1String("guest"))
        co_return;
    // A save above reloaded the members; take the newest record.
    co_await _assignSetlists(findMember(memberId).value_or(*admitted));
}

QCoro::Task<> MembersViewModel::_assignParts(RemoteMember member)
{
    QPointer self(this);
    QStringList allIds;
    QVariantList choices;
    for (const EnsemblePart &p : std::as_const(m_parts)) {
        allIds << p.id();
        choices << QVariantMap{{QStringLiteral("id"), p.id()}, {QStringLiteral("name"), p.shownName()}};
    }
    const bool admin = member.role == QLatin1String("admin");
    // The counterpart of partIdsToSend(): an admin's empty list means every part, so the dialog
    // opens with all of them selected. For other roles an empty list opens with none.
    const QStringList start = admin && member.partIds.isEmpty() ? allIds : member.partIds;
    const auto chosen = co_await ask(QStringLiteral("multiSelect"),
                                     {{QStringLiteral("title"), admin ? QStringLiteral("Reading parts")
                                                                      : QStringLiteral("Granted parts")},
                                      {QStringLiteral("choices"), choices},
                                      {QStringLiteral("selected"), start}});
    if (!self || !chosen)
        co_return;
    const QStringList send = partIdsToSend(member, allIds, chosen->toStringList());
    // A failure is thrown past the reload to runGuarded(), so the lists on the page stay as they
    // were.
    co_await m_account->setMemberParts(m_ensembleId, member.id, send);
    if (!self)
        co_return;
    co_await reload();
}

QCoro::Task<> MembersViewModel::_assignSetlists(RemoteMember member)
{
    QPointer self(this);
    QVariantList choices;
    for (const RemoteSetlist &s : std::as_const(m_setlists))
        choices << QVariantMap{{QStringLiteral("id"), s.id}, {QStringLiteral("name"), displayText(s.name)}};
    const auto chosen = co_await ask(QStringLiteral("multiSelect"),
                                     {{QStringLiteral("title"), QStringLiteral("Permitted setlists")},
                                      {QStringLiteral("choices"), choices},
                                      {QStringLiteral("selected"), member.setlistIds}});
    if (!self || !chosen)
        co_return;
    // The selection is sent as it is, for any role; there is no short form for "all" as there is
    // with parts.
    co_await m_account->setMemberSetlists(m_ensembleId, member.id, chosen->toStringList());
    if (!self)
        co_return;
    co_await reload();
}

QCoro::Task<> MembersViewModel::_editDisplayName(RemoteMember member)
{
    QPointer self(this);
    const auto typed =
        co_await ask(QStringLiteral("displayName"), {{QStringLiteral("current"), displayText(member.displayName)}});
    if (!self || !typed)
        co_return;
    const QString name = typed->toString().trimmed();
    // Nothing is sent for a blank or an unchanged name.
    if (name.isEmpty() || isUnchangedText(name, member.displayName))
        co_return;
    // Only the name is passed and the role argument stays empty; _changeRole() does the reverse.
    co_await m_account->updateMember(m_ensembleId, member.id, name, std::nullopt);
    if (!self)
        co_return;
    co_await reload();
}

QCoro::Task<> MembersViewModel::_changeRole(RemoteMember member)
{
    QPointer self(this);
    const auto chosen = co_await ask(QStringLiteral("role"), {{QStringLiteral("current"), member.role}});
    // Picking the role the member already has ends the flow without a request.
    if (!self || !chosen || chosen->toString() == member.role)
        co_return;
    co_await m_account->updateMember(m_ensembleId, member.id, std::nullopt, chosen->toString());
    if (!self)
        co_return;
    co_await reload();
}

QCoro::Task<> MembersViewModel::_remove(RemoteMember member)
{
    QPointer self(this);
    const auto confirmed = co_await ask(
        QStringLiteral("confirmRemove"),
        {{QStringLiteral("title"), QStringLiteral("Remove from ensemble")},
         {QStringLiteral("message"), QStringLiteral("Remove %1?").arg(people::shownName(member.displayName, member.email))},
         {QStringLiteral("confirmLabel"), QStringLiteral("Remove")}});
    // A dismissed dialog and an explicit false both stop the removal; only a value that converts
    // to true goes on.
    if (!self || !confirmed || !confirmed->toBool())
        co_return;
    co_await m_account->removeMember(m_ensembleId, member.id);
    if (!self)
        co_return;
    co_await reload();
}

QCoro::Task<> MembersViewModel::_reject(JoinRequest request)
{
    // The name comes from the flow's own copy of the request, which stays valid if m_requests is
    // replaced.
    QPointer self(this);
    const auto confirmed = co_await ask(QStringLiteral("reject"),
                                        {{QStringLiteral("name"), people::shownName(request.displayName, request.email)}});
    if (!self || !confirmed || !confirmed->toBool())
        co_return;
    co_await m_account->rejectJoinRequest(m_ensembleId, request.id);
    if (!self)
        co_return;
    co_await reload();
}

QCoro::Task<> MembersViewModel::_revoke(QString inviteId)
{
    QPointer self(this);
    co_await m_account->revokeInvite(m_ensembleId, inviteId);
    if (!self)
        co_return;
    // The revoked invitation leaves the page through this reload, which keeps only invitations
    // still pending.
    co_await reload();
}

QCoro::Task<> MembersViewModel::_invite()
{
    QPointer self(this);
    const auto answer = co_await ask(QStringLiteral("invite"), {});
    if (!self || !answer)
        co_return;
    const QVariantMap form = answer->toMap();
    const QString email = form.value(QStringLiteral("email")).toString().trimmed();
    QString role = form.value(QStringLiteral("role")).toString();
    // Any other value, including a missing one, becomes "user", so "admin" from the form is sent
    // as "user".
    if (role != QLatin1String("guest"))
        role = QStringLiteral("user"); // admins cannot be invited
    if (email.isEmpty())
        co_return;
    // Someone already in the list is told so; nothing is sent for them.
    for (const RemoteMember &m : std::as_const(m_members)) {
        // Letter case is ignored, so the same email typed in capitals still matches. The first
        // match ends the flow, and the member's status picks the message.
        if (m.email.compare(email, Qt::CaseInsensitive) != 0)
            continue;
        showErrorNotice(this, m.status == QLatin1String("pending")
                            ? QStringLiteral("%1 is already invited.").arg(email)
                            : QStringLiteral("%1 is already a member of this ensemble.").arg(email));
        co_return;
    }
    co_await m_account->createInvite(m_ensembleId, email, role);
    if (!self)
        co_return;
    co_await reload();
    // The notice follows the reload. A failed createInvite() throws and never gets here, while a
    // failed reload does not throw, so the notice still appears for an invitation that was made.
    if (!self)
        co_return;
    showErrorNotice(this, QStringLiteral("Invite sent to %1. Assign parts once they accept (or now).").arg(email));
}
