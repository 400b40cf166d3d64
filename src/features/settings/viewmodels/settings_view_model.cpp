/*
 * Measures local storage, turns the figures into rows for QML and runs the removals, the wipe and
 * the update and server checks as coroutines. The start methods launch detached tasks; removal and
 * clearing look up their row in the last measurement, do the work and measure again through
 * refreshStorage(), which feeds measureOnce() and then rebuildRows(). The page may be destroyed
 * during any co_await, so a QPointer taken beforehand is tested before members are touched again.
 * Errors stay in m_error until the next removal, clearing or wipe resets them, or a newer failure
 * replaces them.
 */
#include "features/settings/viewmodels/settings_view_model.h"

#include "build_config.h"
#include "core/config/package_info.h"
#include "core/diagnostics/app_log.h"
#include "core/exceptions/app_exception.h"
#include "core/settings/app_settings.h"
#include "core/storage/app_reset_service.h"
#include "core/updates/desktop_updater.h"
#include "core/util/async.h"
#include "core/util/service_registry.h"
#include "core/util/user_error_text.h"
#include "core/widgets/notice_center.h"
#include "data/account/models/ensemble.h"
#include "data/account/repositories/account_repository.h"
#include "features/home/enhance/enhanced_open.h"
#include "data/account/repositories/account_holder.h"

#include <QDesktopServices>
#include <QPointer>
#include <QUrl>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {
// Clean-up builds and analyses write only into open databases that were not
// deleted; waiting for them keeps their last write before the wipe.
QCoro::Task<> waitForCleanUps(QPointer<EnhanceStatus> enhance)
{
    if (!enhance)
        co_return;
    // The keys are awaited one after another, and the pointer is tested again before each because
    // the status object may be gone after the previous wait.
    for (const QString &key : enhance->inFlightKeys()) {
        if (!enhance)
            co_return;
        co_await enhance->waitFor(key);
    }
}
} // namespace

SettingsViewModel::SettingsViewModel(QObject *parent) : QObject(parent) {}

QString SettingsViewModel::versionText() const
{
    const PackageInfo info = PackageInfo::current();
    return info.version + u" (build "_s + info.buildNumber + u')';
}

QString SettingsViewModel::privacyUrl()
{
    QString host = QStringLiteral(TAMBREL_WEB_HOST);
    // Strips every trailing slash, so a configured host ending in "//" still gives exactly one
    // slash before "privacy".
    while (host.endsWith(u'/'))
        host.chop(1);
    return host + u"/privacy"_s;
}

QString SettingsViewModel::feedbackUrl()
{
    return u"mailto:"_s + QStringLiteral(TAMBREL_SUPPORT_EMAIL) + u"?subject=Tambrel%20feedback"_s;
}

void SettingsViewModel::setSaving(bool v)
{
    if (v == m_saving)
        return;
    m_saving = v;
    Q_EMIT savingChanged();
}

void SettingsViewModel::setMeasuring(bool v)
{
    if (v == m_measuring)
        return;
    m_measuring = v;
    Q_EMIT measuringChanged();
}

void SettingsViewModel::setError(std::optional<QString> e)
{
    // Comparing optionals keeps "no error" apart from an error with empty text; hasError() makes
    // the same distinction.
    if (e == m_error)
        return;
    m_error = std::move(e);
    Q_EMIT errorChanged();
}

// The log gets the exception itself, the page only the sentence made from it. Callers pass
// std::current_exception(), so this belongs inside a catch block.
void SettingsViewModel::fail(const QString &what, std::exception_ptr error)
{
    AppLog::warn(lcSettings, u""_s + what + u" failed"_s, error);
    setError(userErrorText(error));
}

QCoro::Task<> SettingsViewModel::load()
{
    QPointer self(this);
    if (QPointer<AppSettings> settings = serviceFor<AppSettings>(this))
        co_await settings->load();
    if (!self)
        co_return;
    co_await refreshStorage();
}

QCoro::Task<> SettingsViewModel::refreshStorage()
{
    // Only one measuring loop runs at a time. A caller arriving meanwhile returns at once, without
    // waiting for the new figures, and however many such requests come during one pass, they add a
    // single further pass.
    if (m_measuring) {
        m_rerun = true;
        co_return;
    }
    QPointer self(this);
    setMeasuring(true);
    do {
        // Cleared before the pass, not after it: a request that arrives while measureOnce() is
        // suspended sets it again, and clearing it afterwards would lose that request.
        m_rerun = false;
        co_await measureOnce();
        if (!self)
            co_return;
    } while (m_rerun);
    // Nothing suspends between the loop test and this line, so no request can slip in between.
    // measureOnce() handles its own exceptions, so a failed pass gets here too.
    setMeasuring(false);
}

QCoro::Task<> SettingsViewModel::measureOnce()
{
    QPointer self(this);
    QHash<QString, QString> names;
    try {
        AccountRepository *repo = co_await AccountHolder::repositoryOf(this);
        if (!self)
            co_return;
        // The rows' labels: the server's names in their display form.
        for (const Ensemble &e : repo->ensembles())
            names.insert(e.id(), e.shownName());
    } catch (...) {
        // Missing names don't stop the measurement; it goes on with whatever labels were
        // collected, possibly none.
        AppLog::warn(lcSettings, u"ensemble names unavailable"_s, std::current_exception());
    }
    try {
        const Databases databases = databasesFor(this);
        QList<StorageEntry> storage = co_await StorageUsage::measure(databases, names);
        if (!self)
            co_return;
        // The database sizes are published before the copies are measured, so the page needn't
        // wait for both. Until the second rebuildRows() the rows pair new sizes with the previous
        // pass's copies, and they stay that way if measuring the copies throws.
        m_storage = std::move(storage);
        Q_EMIT storageChanged();
        rebuildRows();
        QList<OptimisedCopiesEntry> copies = co_await OptimisedCopiesUsage::measure(databases, names);
        if (!self)
            co_return;
        m_optimisedCopies = std::move(copies);
        rebuildRows();
    } catch (...) {
        if (self)
            fail(u"measuring storage"_s, std::current_exception());
    }
}

// The entry is taken by value because the coroutine outlives its caller's statement, and a refresh
// meanwhile may replace m_storage.
QCoro::Task<bool> SettingsViewModel::removeStorage(StorageEntry entry)
{
    QPointer self(this);
    setError(std::nullopt);
    bool removed = false;
    try {
        const Databases databases = databasesFor(this);
        if (entry.kind == StorageKind::ensemble && entry.ensembleId) {
            AccountRepository *repo = co_await AccountHolder::repositoryOf(this);
            const AccountContext &context = repo->currentContext();
            // The working ensemble's scope closes its database before the file goes.
            if (context.isEnsemble() && context.ensembleId() == *entry.ensembleId)
                repo->switchToLocal();
        }
        co_await StorageUsage::remove(databases, entry);
        // Reached only when remove() didn't throw, so the result stays false on every failure.
        removed = true;
    } catch (...) {
        if (self)
            fail(u"removing "_s + entry.label, std::current_exception());
    }
    if (!self)
        co_return removed;
    // Measures again after a failure too. Measuring never clears m_error, so the reason for a
    // failed removal is still there for the page afterwards.
    co_await refreshStorage();
    co_return removed;
}

QCoro::Task<bool> SettingsViewModel::clearOptimisedCopies(OptimisedCopiesEntry entry)
{
    QPointer self(this);
    setError(std::nullopt);
    bool cleared = false;
    try {
        co_await OptimisedCopiesUsage::clear(databasesFor(this), entry);
        cleared = true;
    } catch (...) {
        if (self)
            fail(u"clearing the cleaned-up copies of "_s + entry.label, std::current_exception());
    }
    if (!self)
        co_return cleared;
    co_await refreshStorage();
    co_return cleared;
}

QCoro::Task<bool> SettingsViewModel::wipeAllData()
{
    QPointer self(this);
    // The settings in memory are the root's, which outlives this page.
    QPointer<AppSettings> settings = serviceFor<AppSettings>(this);
    // Services are looked up through this, so they are fetched before the first co_await, while
    // the page surely exists.
    QPointer<EnhanceStatus> enhance = serviceFor<EnhanceStatus>(this);
    // A copy: the wipe runs on when the page goes while it waits.
    std::optional<AppResetService> reset;
    if (const AppResetService *served = serviceFor<AppResetService>(this))
        reset = *served;
    setSaving(true);
    setError(std::nullopt);
    bool wiped = false;
    try {
        // Thrown inside the try so that a missing service takes the same path as a failed wipe:
        // logged, shown as an error, and saving switched off again.
        if (!reset)
            throw StateError(u"Nothing serves the data wipe."_s);
        // The order matters: running builds finish first, then the stored data goes, and the
        // settings in memory return to their defaults only once resetAll() has succeeded.
        co_await waitForCleanUps(enhance);
        co_await reset->resetAll();
        if (settings)
            settings->resetToDefaults();
        wiped = true;
    } catch (...) {
        // Logged before self is tested, so a failure is recorded even when the page has gone.
        AppLog::error(lcSettings, u"wiping all data failed"_s, std::current_exception());
        if (self)
            setError(userErrorText(std::current_exception()));
    }
    if (self)
        setSaving(false);
    co_return wiped;
}

// Returns a copy, so the result stays valid when a later measurement replaces m_optimisedCopies.
std::optional<OptimisedCopiesEntry> SettingsViewModel::copiesFor(const StorageEntry &entry) const
{
    for (const OptimisedCopiesEntry &c : m_optimisedCopies) {
        if (c.ensembleId == entry.ensembleId)
            return c;
    }
    return std::nullopt;
}

// A share of 0.25 gives {750, 250}. Rounding alone would hide slivers: 0.0001 rounds to 0 but is
// raised to 1, giving {999, 1}, and 0.9999 rounds to 1000, so the database part is held at 1,
// giving {1, 1000}. The weights are proportions and needn't add up to 1000. Exactly 0 and 1 give
// {1000, 0} and {0, 1000}.
std::pair<int, int> SettingsViewModel::barWeights(double copiesFraction)
{
    const double c = std::clamp(copiesFraction, 0.0, 1.0);
    const int a = c == 0 ? 0 : std::clamp(int(std::round(c * 1000)), 1, 1000);
    const int b = c >= 1 ? 0 : std::max(1000 - a, 1);
    return {b, a};
}

QString SettingsViewModel::copiesSubtitle(const OptimisedCopiesEntry &copies)
{
    return StorageUsage::format(copies.bytes) + u" of the above · "_s + QString::number(copies.charts)
        + (copies.charts == 1 ? u" chart"_s : u" charts"_s) + u" · deleting never touches your music"_s;
}

// Only the typed text is changed, so word must be passed in upper case and without outer spaces: "
// delete " matches "DELETE", but no input matches "delete".
bool SettingsViewModel::matchesTypedWord(const QString &text, const QString &word)
{
    return text.trimmed().toUpper() == word;
}

void SettingsViewModel::rebuildRows()
{
    QVariantList rows;
    const QList<StorageEntry> storage = m_storage.value_or(QList<StorageEntry>());
    qint64 largest = 0;
    // Bars are scaled to the largest database, not to the total: sizes of 400 and 100 bytes give
    // fractions 1.0 and 0.25. When all are empty, largest stays 0 and the division is skipped.
    for (const StorageEntry &e : storage)
        largest = std::max(largest, e.bytes);
    // Rows keep the order of m_storage, because startRemoval() and startClearing() use the row
    // number as an index into it.
    for (const StorageEntry &e : storage) {
        const std::optional<OptimisedCopiesEntry> copies = copiesFor(e);
        const double fraction = largest > 0 ? double(e.bytes) / double(largest) : 0.0;
        // The copies' share is of this database's own size, so 50 bytes of copies in 200 give
        // 0.25. An empty database gets 0 instead of a division by zero.
        const double copiesFraction = copies && e.bytes >= 1 ? double(copies->bytes) / double(e.bytes) : 0.0;
        const auto [dbWeight, copiesWeight] = barWeights(copiesFraction);
        rows.append(QVariantMap{
            {u"label"_s, e.label},
            {u"bytes"_s, e.bytes},
            {u"sizeText"_s, StorageUsage::format(e.bytes)},
            {u"isLocalLibrary"_s, e.isLocalLibrary()},
            {u"fraction"_s, std::clamp(fraction, 0.0, 1.0)},
            {u"copiesFraction"_s, copiesFraction},
            {u"dbWeight"_s, dbWeight},
            {u"copiesWeight"_s, copiesWeight},
            {u"hasCopies"_s, copies.has_value()},
            {u"copiesSubtitle"_s, copies ? copiesSubtitle(*copies) : QString()},
        });
    }
    m_rows = rows;
    Q_EMIT storageRowsChanged();
}

void SettingsViewModel::startLoad()
{
    runDetached(load(), lcSettings, u"load"_s);
}

void SettingsViewModel::startRefresh()
{
    runDetached(refreshStorage(), lcSettings, u"refresh storage"_s);
}

void SettingsViewModel::startRemoval(int row)
{
    if (!m_storage || row < 0 || row >= m_storage->size())
        return;
    const StorageEntry entry = m_storage->at(row);
    // The lambda captures nothing and takes parameters instead: parameters are copied into the
    // coroutine's frame, while captures would die with the temporary lambda at the first
    // suspension.
    runDetached(
        [](QPointer<SettingsViewModel> self, StorageEntry entry) -> QCoro::Task<> {
            // self needs no test here, since a QCoro task starts running at once, while this still
            // exists; after the co_await it does.
            const bool removed = co_await self->removeStorage(entry);
            if (self)
                Q_EMIT self->removalFinished(removed, entry.isLocalLibrary(), entry.label);
        }(this, entry),
        lcSettings, u"remove storage"_s);
}

void SettingsViewModel::startClearing(int row)
{
    if (!m_storage || row < 0 || row >= m_storage->size())
        return;
    const std::optional<OptimisedCopiesEntry> copies = copiesFor(m_storage->at(row));
    // A row without copies ends here, as an invalid row does above, and no clearingFinished
    // follows.
    if (!copies)
        return;
    runDetached(
        [](QPointer<SettingsViewModel> self, OptimisedCopiesEntry entry) -> QCoro::Task<> {
            // The size is taken before clearing: afterwards there is nothing left to count.
            const QString size = StorageUsage::format(entry.bytes);
            const bool cleared = co_await self->clearOptimisedCopies(entry);
            if (!self)
                co_return;
            // On failure the reason is read from m_error, which clearOptimisedCopies() filled
            // before returning.
            Q_EMIT self->clearingFinished(
                cleared, cleared ? u"Freed "_s + size + u" from "_s + entry.label + u". Your music is untouched."_s
                                 : u"Couldn't delete the cleaned-up copies: "_s + self->errorText());
        }(this, *copies),
        lcSettings, u"clear cleaned-up copies"_s);
}

void SettingsViewModel::startWipe()
{
    // wipeAllData() sets saving before its first co_await and the task starts at once, so a second
    // tap already finds the flag set.
    if (m_saving)
        return;
    runDetached(
        [](QPointer<SettingsViewModel> self, QPointer<AccountHolder> accounts) -> QCoro::Task<> {
            AppLog::info(lcWipe, u"confirmed, wiping local data"_s);
            const bool wiped = co_await self->wipeAllData();
            // "null" stands both for no error and for a page that has gone, whose error can no
            // longer be read.
            AppLog::info(lcWipe, u"reset done (error: %1)"_s.arg(self && self->hasError() ? self->errorText() : u"null"_s));
            if (!self) {
                AppLog::info(lcWipe, u"page unmounted after reset"_s);
                co_return;
            }
            // The account holder is reset only after a successful wipe, and before the signal, so
            // the page's handler runs after the reset.
            if (wiped && accounts)
                accounts->reset();
            Q_EMIT self->wipeFinished(wiped);
        }(this, AccountHolder::of(this)),
        lcSettings, u"wipe"_s);
}

void SettingsViewModel::checkForUpdates()
{
    // A missing updater passes the test below on purpose: the coroutine then throws, and the user
    // gets a notice instead of silence. The task holds no pointer to this page, so it can finish
    // without it.
    QPointer<DesktopUpdater> updater = serviceFor<DesktopUpdater>(this);
    // A second tap while the feed is read adds nothing.
    if (updater && updater->isChecking())
        return;
    runDetached(
        [](QPointer<DesktopUpdater> updater, QPointer<NoticeCenter> notices) -> QCoro::Task<> {
            try {
                if (!updater)
                    throwNoService("DesktopUpdater");
                // The updater tells its result ("… is up to date.", "… is available.") itself.
                co_await checkForDesktopUpdates(updater);
            } catch (...) {
                // The user asked, so the user hears of it; the log keeps the reason too.
                const QString reason = userErrorText(std::current_exception());
                AppLog::warn(lcUpdates, u"the check asked for failed"_s, std::current_exception());
                if (notices)
                    notices->show(u"Couldn't check for updates: "_s + reason);
            }
        }(updater, serviceFor<NoticeCenter>(this)),
        lcSettings, u"update check"_s);
}

bool SettingsViewModel::openLink(const QString &url)
{
    return QDesktopServices::openUrl(QUrl(url));
}

void SettingsViewModel::startServerCheck()
{
    if (m_checking)
        return;
    m_checking = true;
    // The old result is cleared along with the flag change, so it isn't shown while the new check
    // runs.
    m_serverMessage.clear();
    Q_EMIT checkingChanged();
    runDetached(
        [](QPointer<SettingsViewModel> self, QPointer<AccountHolder> accounts) -> QCoro::Task<> {
            // Stays false for a missing service, an exception or a negative answer, so all three
            // lead to the same message; exceptions are logged as well.
            bool reachable = false;
            try {
                if (!accounts)
                    throwNoService("AccountHolder");
                AccountRepository *repo = co_await accounts->repository();
                reachable = co_await repo->checkServerReachable();
            } catch (...) {
                AppLog::warn(lcSettings, u"server check failed"_s, std::current_exception());
            }
            if (!self)
                co_return;
            // The flag and the message share one notify signal, so both are set before it is
            // emitted.
            self->m_checking = false;
            self->m_serverMessage = reachable ? u"Server reachable."_s
                                              : u"Couldn't reach the server. Check your internet connection; synced "
                                                u"music keeps working offline."_s;
            Q_EMIT self->checkingChanged();
        }(this, AccountHolder::of(this)),
        lcSettings, u"server check"_s);
}
