/*
 * Loads an ensemble's setlists, and the running order of one of them, from the account's cached
 * data into row models, and stores where the reader opens next. Both view models obtain an
 * AccountViewModel in init() and keep it with a sync subscription, so a completed sync runs the
 * load again. A load takes a number from m_generation and publishes its rows or its failure only
 * while that number is the newest. Set the ids before start(), since the setters only notify.
 * Opening an entry waits for the position write and then emits readyToRead.
 */
#include "features/ensemble/views/ensemble_setlist_playback.h"

#include "core/diagnostics/app_log.h"
#include "core/util/async.h"
#include "core/util/format_date.h"
#include "features/account/viewmodels/account_view_model.h"
#include "features/account/viewmodels/screen_failure.h"
#include "features/ensemble/models/ensemble_reader_state.h"

namespace {

// Takes the account's view model once and subscribes `onSynced` to its
// completed syncs once; false when the screen went while it waited.
QCoro::Task<bool> holdAccount(QObject *screen, std::unique_ptr<AccountViewModel> &account, Subscription &synced,
                              std::function<void()> onSynced)
{
    // The account and synced references are members of the screen, so after the wait they may be
    // touched only once self shows that the screen still lives.
    QPointer self(screen);
    if (!account) {
        auto made = co_await AccountViewModel::create(screen);
        if (!self)
            co_return false;
        account = std::move(made);
    }
    if (!synced)
        synced = account->onSynced(std::move(onSynced));
    co_return true;
}

const QString kSetlistPosition = QStringLiteral("setlist");

// Stores where the ensemble's reader opens next. A failure is only logged:
// the reader then opens at the position it had.
QCoro::Task<> storeReaderPosition(AccountViewModel *account, QString ensembleId, EnsembleLastOpened position)
{
    try {
        // A tap can come before init() has obtained the account; the throw sends that case down
        // the same logged path as a failed write.
        if (!account)
            throw StateError(QStringLiteral("The account is not ready"));
        co_await account->setLastOpenedReader(ensembleId, position.encode());
    } catch (...) {
        AppLog::warn(lcSetlists, QStringLiteral("could not store the reader position"), std::current_exception());
    }
}

} // namespace

// --- the setlists ----------------------------------------------------------

EnsembleSetlistsBodyViewModel::EnsembleSetlistsBodyViewModel(QObject *parent)
    : QObject(parent), m_model(new ContentRowsModel({"setlistId", "name", "subtitle", "createdAt"}, this)),
      m_filtered(new NameFilterProxyModel(this))
{
    setObjectName(QStringLiteral("ensembleSetlistsBodyViewModel"));
    // The proxy sits between the full model and the page. hasSetlists counts m_model, so a search
    // that hides every row does not make the ensemble look empty.
    m_filtered->setSourceModel(m_model);
    m_filtered->setRoles("name", "createdAt");
    m_filtered->setSort(ItemSort::addedNewest);
}

// Defined here because the unique_ptr needs the complete AccountViewModel to delete it, and the
// header only declares that class.
EnsembleSetlistsBodyViewModel::~EnsembleSetlistsBodyViewModel() = default;

void EnsembleSetlistsBodyViewModel::setEnsembleId(const QString &id)
{
    if (id == m_ensembleId)
        return;
    m_ensembleId = id;
    Q_EMIT ensembleIdChanged();
}

QString EnsembleSetlistsBodyViewModel::subtitleFor(const RemoteSetlist &setlist)
{
    // An empty event date counts as none: with eventDate "" and a creation time the row shows
    // "Created: ...", and with neither the subtitle is empty.
    if (setlist.eventDate && !setlist.eventDate->isEmpty())
        return *setlist.eventDate;
    if (setlist.createdAt)
        return QStringLiteral("Created: ") + formatDateTime(*setlist.createdAt);
    return {};
}

QCoro::Task<> EnsembleSetlistsBodyViewModel::init()
{
    QPointer self(this);
    // Before the first read: a sync that completes while it runs reloads.
    if (!co_await holdAccount(this, m_account, m_synced, [self] {
            if (self)
                self->startReload();
        }))
        co_return;
    co_await reload();
}

QCoro::Task<> EnsembleSetlistsBodyViewModel::reload()
{
    QPointer self(this);
    // Raised before the read: if reload 1 is still waiting when a sync starts reload 2, reload 1
    // finds 1 != 2 when it resumes and leaves the model and the screen to the newer one.
    const quint64 generation = ++m_generation;
    m_screen.set(ScreenKind::Loading);
    Q_EMIT changed();
    try {
        if (!m_account)
            throw StateError(QStringLiteral("The account is not ready"));
        const QList<RemoteSetlist> setlists = co_await m_account->cachedSetlists(m_ensembleId);
        if (!self || generation != m_generation)
            co_return;
        QList<QVariantMap> rows;
        rows.reserve(setlists.size());
        for (const RemoteSetlist &s : setlists)
            rows.append({{QStringLiteral("setlistId"), s.id},
                         {QStringLiteral("name"), s.name},
                         {QStringLiteral("subtitle"), subtitleFor(s)},
                         {QStringLiteral("createdAt"), s.createdAt ? QVariant(*s.createdAt) : QVariant()}});
        m_model->setRows(std::move(rows));
        m_screen.set(ScreenKind::Content);
        Q_EMIT changed();
    } catch (...) {
        if (!self || generation != m_generation)
            co_return;
        m_screen.fail(std::current_exception());
        Q_EMIT changed();
    }
}

QCoro::Task<> EnsembleSetlistsBodyViewModel::openInHome(QString setlistId)
{
    QPointer self(this);
    // The list knows no entry, so position 0 and an empty title are stored. The wait ensures that
    // the write has ended before the page is told to go on.
    co_await storeReaderPosition(m_account.get(), m_ensembleId, EnsembleLastOpened(kSetlistPosition, setlistId, 0, {}));
    if (self)
        Q_EMIT readyToRead();
}

void EnsembleSetlistsBodyViewModel::start()
{
    runDetached(init(), lcSetlists, QStringLiteral("loading the ensemble's setlists failed"));
}

void EnsembleSetlistsBodyViewModel::startReload()
{
    runDetached(reload(), lcSetlists, QStringLiteral("reloading the ensemble's setlists failed"));
}

void EnsembleSetlistsBodyViewModel::open(const QString &setlistId)
{
    runDetached(openInHome(setlistId), lcSetlists, QStringLiteral("opening a setlist failed"));
}

// --- the running order -----------------------------------------------------

EnsembleSetlistViewModel::EnsembleSetlistViewModel(QObject *parent)
    : QObject(parent), m_entries(new ContentRowsModel({"titleId", "name", "pill", "position"}, this))
{
    setObjectName(QStringLiteral("ensembleSetlistViewModel"));
}

EnsembleSetlistViewModel::~EnsembleSetlistViewModel() = default;

void EnsembleSetlistViewModel::setEnsembleId(const QString &id)
{
    if (id == m_ensembleId)
        return;
    m_ensembleId = id;
    Q_EMIT inputsChanged();
}

void EnsembleSetlistViewModel::setSetlistId(const QString &id)
{
    if (id == m_setlistId)
        return;
    m_setlistId = id;
    Q_EMIT inputsChanged();
}

QString EnsembleSetlistViewModel::pillFor(const QString &titleId, const QSet<QString> &removed,
                                          const QSet<QString> &noPart, const QSet<QString> &tacet)
{
    // Checked first, so a title that is both removed and without a part says "Removed". Tacet
    // counts only within noPart: a title in tacet but not in noPart gets no pill.
    if (removed.contains(titleId))
        return QStringLiteral("Removed");
    if (noPart.contains(titleId))
        return tacet.contains(titleId) ? QStringLiteral("Tacet") : QStringLiteral("No part");
    return {};
}

QCoro::Task<> EnsembleSetlistViewModel::init()
{
    QPointer self(this);
    // Taken before the wait for the account, so a retry that starts meanwhile already outdates
    // this run.
    const quint64 generation = ++m_generation;
    try {
        if (!co_await holdAccount(this, m_account, m_synced, [self] {
                if (self)
                    self->startRetry();
            }))
            co_return;
        // The reference points into m_account, which dies with this object, hence the self check
        // after every wait before the next read through it. The generation is compared only after
        // the last read, so an outdated run may finish its reads but shows nothing.
        AccountViewModel &content = *m_account;
        const SetlistWithItems setlist = co_await content.cachedSetlist(m_ensembleId, m_setlistId);
        if (!self)
            co_return;
        const QHash<QString, QString> names = co_await content.cachedTitleNames(m_ensembleId);
        if (!self)
            co_return;
        const QSet<QString> removed = co_await content.cachedRemovedTitleIds(m_ensembleId);
        if (!self)
            co_return;
        const QSet<QString> noPart = co_await content.cachedNoPartTitleIds(m_ensembleId);
        if (!self)
            co_return;
        const QSet<QString> tacet = co_await content.cachedTacetTitleIds(m_ensembleId);
        if (!self || generation != m_generation)
            co_return;
        // Only titles the names know: the reader keeps the same ones, so the
        // positions agree. Removed titles stay, repeated ones stay repeated.
        QList<QVariantMap> rows;
        for (const QString &titleId : setlist.items) {
            const auto name = names.constFind(titleId);
            if (name == names.cend())
                continue;
            // The position is the row count before the append plus one: items A, X, B with X
            // unknown to the names give A 1 and B 2, without a gap.
            rows.append({{QStringLiteral("titleId"), titleId},
                         {QStringLiteral("name"), name->isEmpty() ? QStringLiteral("Chart") : *name},
                         {QStringLiteral("pill"), pillFor(titleId, removed, noPart, tacet)},
                         {QStringLiteral("position"), int(rows.size()) + 1}});
        }
        m_entries->setRows(std::move(rows));
        m_screen.set(ScreenKind::Content);
        Q_EMIT changed();
    } catch (...) {
        if (!self || generation != m_generation)
            co_return;
        m_screen.fail(std::current_exception());
        Q_EMIT changed();
    }
}

QCoro::Task<> EnsembleSetlistViewModel::retry()
{
    // init() does not set Loading itself; without this step the old content or error would stay up
    // until the new read ends.
    m_screen.set(ScreenKind::Loading);
    Q_EMIT changed();
    co_await init();
}

QCoro::Task<> EnsembleSetlistViewModel::openInHome(int position, QString titleId)
{
    QPointer self(this);
    co_await storeReaderPosition(m_account.get(), m_ensembleId, EnsembleLastOpened(kSetlistPosition, m_setlistId, position, titleId));
    if (self)
        Q_EMIT readyToRead();
}

void EnsembleSetlistViewModel::start()
{
    runDetached(init(), lcSetlists, QStringLiteral("loading a running order failed"));
}

void EnsembleSetlistViewModel::startRetry()
{
    runDetached(retry(), lcSetlists, QStringLiteral("reloading a running order failed"));
}

void EnsembleSetlistViewModel::open(int position, const QString &titleId)
{
    runDetached(openInHome(position, titleId), lcSetlists, QStringLiteral("opening a running order entry failed"));
}
