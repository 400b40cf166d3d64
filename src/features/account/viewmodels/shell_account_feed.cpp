/*
 * Mirrors an account view model into the frame's ShellAccount as plain values. attach() builds the
 * view model, defines one copying lambda per group of fields, runs each once to fill the frame,
 * and then connects the same lambdas to the change signals, so the first fill and later updates
 * take one path. Ensembles, sync progress and sync status become variant maps on the way. Control
 * flows back through the requests set last, which call the view model or raise a flag.
 */
#include "features/account/viewmodels/shell_account_feed.h"

#include "core/util/service_registry.h"
#include "data/account/models/ensemble_sync_status.h"
#include "data/account/models/sync_progress.h"
#include "features/account/models/account_flags.h"
#include "features/account/viewmodels/account_view_model.h"

namespace {
QVariantMap shownEnsemble(const Ensemble &ensemble)
{
    return {{QStringLiteral("id"), ensemble.id()},
            {QStringLiteral("name"), ensemble.shownName()},
            {QStringLiteral("email"), ensemble.shownEmail()},
            {QStringLiteral("role"), ensemble.roleText()},
            {QStringLiteral("avatarId"), ensemble.avatarIdText()},
            {QStringLiteral("avatarUrl"), ensemble.avatarUrlText()}};
}

QVariantMap shownProgress(const QVariantMap &progress)
{
    QVariantMap shown;
    // The keys are carried over unchanged. value<SyncProgress>() gives a default-made SyncProgress
    // for an entry of another type, so such an entry still appears in the result.
    for (auto it = progress.cbegin(); it != progress.cend(); ++it) {
        const SyncProgress p = it.value().value<SyncProgress>();
        shown.insert(it.key(), QVariantMap{{QStringLiteral("done"), p.done()}, {QStringLiteral("total"), p.total()}});
    }
    return shown;
}

QVariant shownStatus(const QVariant &status)
{
    // The type is tested first because value() would turn an empty or foreign variant into a
    // default-made status that looks like a real one. The invalid QVariant returned instead says
    // that there is no status to show.
    if (status.metaType() != QMetaType::fromType<EnsembleSyncStatus>())
        return {};
    const EnsembleSyncStatus s = status.value<EnsembleSyncStatus>();
    return QVariantMap{{QStringLiteral("neverSynced"), s.neverSynced},
                       {QStringLiteral("pendingChanges"), s.pendingChanges},
                       {QStringLiteral("lastSyncedAt"), s.lastSyncedAtText()},
                       {QStringLiteral("serverReachable"), s.serverReachable},
                       {QStringLiteral("missingFiles"), s.missingFiles}};
}
} // namespace

void ShellAccountFeed::attach(ShellAccount &shell)
{
    // The account of the moment, taken as the frame is made; the view model
    // goes with the frame.
    auto *vm = new AccountViewModel(AccountRepository::of(&shell), &shell);
    ShellAccount *s = &shell;
    AccountRepository *repository = vm->repository();

    // A null repository does not stop the fill: the frame is marked as not ready, the view model
    // is still read, and just the two pending counts are skipped.
    s->setReady(repository != nullptr);
    const auto registered = [s, vm] { s->setRegistered(vm->isRegistered()); };
    const auto displayName = [s, vm] { s->setDisplayName(vm->shownDisplayName()); };
    const auto email = [s, vm] { s->setEmail(vm->shownEmail()); };
    const auto avatar = [s, vm] { s->setAvatarBytes(vm->avatarBytes()); };
    const auto context = [s, vm] {
        const AccountContext c = vm->currentContext();
        // Both tests must hold before ensemble() is dereferenced below. A context of an ensemble
        // that holds no data for it still publishes its id, with inEnsemble false and an empty
        // map.
        const bool inEnsemble = c.isEnsemble() && c.hasEnsemble();
        s->setInEnsemble(inEnsemble);
        s->setCurrentEnsembleId(c.ensembleId());
        s->setCurrentEnsemble(inEnsemble ? shownEnsemble(*c.ensemble()) : QVariantMap());
    };
    const auto ensembles = [s, vm] {
        QVariantList list;
        for (const Ensemble &e : vm->ensembles())
            list.append(shownEnsemble(e));
        s->setEnsembles(list);
    };
    const auto expired = [s, vm] { s->setSessionExpired(vm->sessionExpired()); };
    const auto progress = [s, vm] { s->setSyncProgress(shownProgress(vm->syncProgress())); };
    const auto status = [s, vm] { s->setSyncStatus(shownStatus(vm->syncStatus())); };
    registered();
    displayName();
    email();
    avatar();
    context();
    ensembles();
    expired();
    progress();
    status();

    // The shell is the context object, so a connection ends with whichever of the two objects is
    // destroyed first, and the raw pointers in the lambdas are not used after that.
    QObject::connect(vm, &AccountViewModel::isRegisteredChanged, s, registered);
    QObject::connect(vm, &AccountViewModel::displayNameChanged, s, displayName);
    QObject::connect(vm, &AccountViewModel::emailChanged, s, email);
    QObject::connect(vm, &AccountViewModel::avatarBytesChanged, s, avatar);
    QObject::connect(vm, &AccountViewModel::currentContextChanged, s, context);
    QObject::connect(vm, &AccountViewModel::ensemblesChanged, s, ensembles);
    QObject::connect(vm, &AccountViewModel::sessionExpiredChanged, s, expired);
    QObject::connect(vm, &AccountViewModel::syncProgressChanged, s, progress);
    QObject::connect(vm, &AccountViewModel::syncStatusChanged, s, status);
    QObject::connect(vm, &AccountViewModel::signedIn, s, &ShellAccount::signedIn);
    if (repository) {
        // One lambda serves both signals, so a change of either count rereads both.
        const auto counts = [s, repository] {
            s->setPendingInviteCount(repository->pendingInviteCount());
            s->setPendingJoinRequestCount(repository->pendingJoinRequestCount());
        };
        counts();
        QObject::connect(repository, &AccountRepository::pendingInviteCountChanged, s, counts);
        QObject::connect(repository, &AccountRepository::pendingJoinRequestCountChanged, s, counts);
    }

    // The bare view model pointer is enough here because the shell that keeps these requests is
    // also the view model's parent. The flags service is looked up when the request comes, and
    // without one the request does nothing.
    s->setRequests({
        .switchToPersonal = [vm] { vm->switchToLocal(); },
        .switchToEnsemble = [vm](const QString &ensembleId) { return vm->trySwitchToEnsemble(ensembleId); },
        .joinAfterSignIn =
            [s] {
                if (AccountFlags *flags = serviceFor<AccountFlags>(s))
                    flags->setPendingJoinAfterAuth(true);
            },
    });
}
