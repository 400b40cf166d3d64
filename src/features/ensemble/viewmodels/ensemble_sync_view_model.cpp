/*
 * Feeds a sync page: init() obtains the account and the last sync time, then runs check(), which
 * fills the preview and the count of missing files. syncNow() has the account do the sync, reads
 * the time again and ends with another check. The status texts are computed from these fields on
 * each read, so the coroutines emit changed() after altering them. The ensemble id has to be set
 * before start(), and init() has to store the account before a check can run. Each coroutine keeps
 * a QPointer to the view model and leaves its members alone once an await has outlived it.
 */
#include "features/ensemble/viewmodels/ensemble_sync_view_model.h"

#include "core/exceptions/app_exception.h"
#include "core/util/async.h"
#include "core/util/format_date.h"
#include "core/util/user_error_text.h"
#include "data/api/api_exception.h"
#include "features/account/viewmodels/account_view_model.h"

namespace {

QString shownTime(const std::optional<QString> &iso)
{
    return iso ? formatDateTimeString(*iso) : QString();
}

// The server refused the call for want of a valid session.
bool isSessionFailure(std::exception_ptr error)
{
    // An exception_ptr does not reveal its type, so it is thrown again here and caught by type.
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return e.statusCode() == 401;
    } catch (...) { // a type test: any other failure is not the session's
    }
    return false;
}

} // namespace

EnsembleSyncViewModel::EnsembleSyncViewModel(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("ensembleSyncViewModel"));
}

// Defined here because the header only forward-declares AccountViewModel, and the unique_ptr needs
// the complete type to delete it.
EnsembleSyncViewModel::~EnsembleSyncViewModel() = default;

void EnsembleSyncViewModel::setEnsembleId(const QString &id)
{
    // An equal id emits nothing. A new one only announces itself: the preview, time and count of
    // the former ensemble stay until a check or init() replaces them.
    if (id == m_ensembleId)
        return;
    m_ensembleId = id;
    Q_EMIT ensembleIdChanged();
}

bool EnsembleSyncViewModel::sessionExpired() const
{
    // Before init() has stored the account there is no session to ask about, which reads as not
    // expired.
    return m_account && m_account->sessionExpired();
}

std::optional<SyncProgress> EnsembleSyncViewModel::progress() const
{
    if (!m_account)
        return std::nullopt;
    const QVariant entry = m_account->syncProgress().value(m_ensembleId);
    // An ensemble without an entry gives an invalid QVariant, which converts to nothing, so no
    // entry means no sync of it is under way.
    if (!entry.canConvert<SyncProgress>())
        return std::nullopt;
    return entry.value<SyncProgress>();
}

QString EnsembleSyncViewModel::statusKind() const
{
    if (!m_preview)
        return QStringLiteral("lastSynced");
    // Pending changes outrank missing files: with a total of 3 and 2 files missing the kind is
    // "pending", and "missing" shows only once the total is 0. statusTitle() and statusSubtitle()
    // test in the same order, so the three agree.
    if (m_preview->total != 0)
        return QStringLiteral("pending");
    return m_missing > 0 ? QStringLiteral("missing") : QStringLiteral("upToDate");
}

QString EnsembleSyncViewModel::statusTitle() const
{
    if (!m_preview)
        return QStringLiteral("Last synced");
    if (m_preview->total != 0)
        return sentence(*m_preview);
    if (m_missing == 1)
        return QStringLiteral("1 chart is not downloaded yet.");
    if (m_missing > 1)
        return QStringLiteral("%1 charts are not downloaded yet.").arg(m_missing);
    return QStringLiteral("Everything's up to date.");
}

QString EnsembleSyncViewModel::statusSubtitle() const
{
    if (!m_preview)
        return m_lastSyncedAt ? shownTime(m_lastSyncedAt) : QStringLiteral("Never");
    if (m_preview->total == 0 && m_missing > 0) {
        QStringList pieces{m_missing == 1 ? QStringLiteral("\"Sync now\" tries it again")
                                          : QStringLiteral("\"Sync now\" tries them again")};
        if (m_lastSyncedAt)
            pieces << QStringLiteral("last synced ") + shownTime(m_lastSyncedAt);
        return pieces.join(QStringLiteral(" · "));
    }
    if (m_preview->total == 0)
        return m_lastSyncedAt ? QStringLiteral("Last synced ") + shownTime(m_lastSyncedAt)
                              : QStringLiteral("Never synced on this device");
    QStringList pieces;
    // Either piece may be absent, and with neither the subtitle is empty. With 1572864 bytes and a
    // known time it reads "1.5 MB to download · last synced ...".
    if (m_preview->blobBytes > 0)
        pieces << fmtBytes(m_preview->blobBytes) + QStringLiteral(" to download");
    if (m_lastSyncedAt)
        pieces << QStringLiteral("last synced ") + shownTime(m_lastSyncedAt);
    return pieces.join(QStringLiteral(" · "));
}

QString EnsembleSyncViewModel::buttonLabel() const
{
    const auto entry = progress();
    return entry ? entry->label() : QStringLiteral("Sync now");
}

double EnsembleSyncViewModel::progressValue() const
{
    const auto entry = progress();
    // The zero test also keeps the division below from dividing by 0. With 3 of 12 done the value
    // is 0.25.
    if (!entry || entry->total() == 0)
        return -1;
    return double(entry->done()) / double(entry->total());
}

QString EnsembleSyncViewModel::sentence(const SyncPreview &preview)
{
    QStringList pieces;
    if (preview.titles > 0)
        pieces << QString::number(preview.titles) + QStringLiteral(" new ") +
                      (preview.titles == 1 ? QStringLiteral("chart") : QStringLiteral("charts"));
    if (preview.setlists > 0)
        pieces << QString::number(preview.setlists) + QStringLiteral(" updated ") +
                      (preview.setlists == 1 ? QStringLiteral("setlist") : QStringLiteral("setlists"));
    // Reached when the total is not 0 but counts neither new titles nor setlists. With 1 title and
    // 2 setlists the pieces give "1 new chart and 2 updated setlists."
    if (pieces.isEmpty())
        return QStringLiteral("Updates to existing charts.");
    return pieces.join(QStringLiteral(" and ")) + QLatin1Char('.');
}

QString EnsembleSyncViewModel::fmtBytes(qint64 bytes)
{
    if (bytes < 1)
        return QStringLiteral("0 MB");
    // The units are binary: 1572864 bytes give "1.5 MB", while 300000 bytes stay below the limit
    // and give "293 KB", rounded to a whole number.
    if (bytes >= 1048576)
        return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
    return QString::number(double(bytes) / 1024.0, 'f', 0) + QStringLiteral(" KB");
}

void EnsembleSyncViewModel::setBusy(bool busy)
{
    // Signals even when the value is the same: check() and syncNow() rely on this one signal to
    // publish the other fields they have just changed.
    m_busy = busy;
    Q_EMIT changed();
}

QCoro::Task<> EnsembleSyncViewModel::init()
{
    QPointer self(this);
    std::unique_ptr<AccountViewModel> account = co_await AccountViewModel::create(this);
    if (!self)
        co_return;
    // From here on ready() is true, and check() and recountMissing() may use the account, which
    // they do without testing it.
    m_account = std::move(account);
    connect(m_account.get(), &AccountViewModel::syncProgressChanged, this, &EnsembleSyncViewModel::changed);
    connect(m_account.get(), &AccountViewModel::sessionExpiredChanged, this, &EnsembleSyncViewModel::changed);
    // Signed in again after the check failed for want of a session: the
    // failure and the offline state it left are checked again.
    connect(m_account.get(), &AccountViewModel::signedIn, this, [this] {
        // The running() test keeps a sign-in from starting a second check beside a check or sync
        // that is still under way.
        if (m_failedForSession && !running())
            runDetached(check(true), lcSync, QStringLiteral("the check after signing in failed"));
    });
    // A sync that ends while the page is open (started here or elsewhere)
    // changes what is still missing.
    connect(m_account.get(), &AccountViewModel::synced, this, [this] {
        runDetached(recountMissing(), lcSync, QStringLiteral("counting the files still to download"));
    });
    Q_EMIT changed();

    // Held in a local until the view model is known to have survived the await. A failed read
    // leaves it empty.
    std::optional<QString> last;
    try {
        last = co_await m_account->lastSyncedAt(m_ensembleId);
    } catch (...) {
        // Shown as never synced; the check below says what is wrong.
        AppLog::warn(lcSync, QStringLiteral("could not read the last sync time of ") + m_ensembleId,
                     std::current_exception());
    }
    if (!self)
        co_return;
    m_lastSyncedAt = last;
    Q_EMIT changed();
    co_await check(true);
}

QCoro::Task<> EnsembleSyncViewModel::recountMissing()
{
    QPointer self(this);
    const int missing = co_await m_account->missingFiles(m_ensembleId);
    // An unchanged count emits nothing. A failed read is not caught here: it leaves the old count
    // and goes to the caller.
    if (!self || missing == m_missing)
        co_return;
    m_missing = missing;
    Q_EMIT changed();
}

QCoro::Task<> EnsembleSyncViewModel::check(bool clearMessage)
{
    QPointer self(this);
    // Set directly rather than through setBusy(), so that the busy state and the cleared message
    // go out in one signal.
    m_busy = true;
    if (clearMessage)
        m_message.clear();
    Q_EMIT changed();
    try {
        const SyncPreview preview = co_await m_account->previewSync(m_ensembleId);
        if (!self)
            co_return;
        // Stored only after the server has answered, so a failed check keeps the former preview
        // and reports the failure in the message.
        m_preview = preview;
        // What the last sync left without bytes; a failed read shows none
        // missing rather than failing the check.
        int missing = 0;
        try {
            missing = co_await m_account->missingFiles(m_ensembleId);
        } catch (...) {
            AppLog::warn(lcSync, QStringLiteral("could not count the files still to download of ") + m_ensembleId,
                         std::current_exception());
        }
        if (!self)
            co_return;
        m_missing = missing;
        // Cleared only by a check that succeeded, so later sign-ins do not check again for a
        // failure already overcome.
        m_failedForSession = false;
    } catch (...) {
        if (!self)
            co_return;
        m_message = QStringLiteral("Could not check for updates: ") + userErrorText(std::current_exception());
        m_failedForSession = isSessionFailure(std::current_exception());
    }
    setBusy(false);
}

QCoro::Task<> EnsembleSyncViewModel::syncNow()
{
    QPointer self(this);
    m_busy = true;
    m_message.clear();
    Q_EMIT changed();
    try {
        // Thrown inside the try so that a sync started before init() has finished ends as a "Sync
        // failed" message like other failures.
        if (!m_account)
            throw StateError(QStringLiteral("The account is not ready"));
        const QVariantMap result = co_await m_account->syncEnsemble(m_ensembleId);
        // The sync goes on in the account when the page is left; its outcome
        // is then nobody's to show.
        if (!self)
            co_return;
        const std::optional<QString> last = co_await m_account->lastSyncedAt(m_ensembleId);
        if (!self)
            co_return;
        m_lastSyncedAt = last;
        // A count the result lacks reads as 0. With 12 files, 3 downloaded and 9 cached it says
        // "Synced 12 charts - 3 downloaded, 9 already on this device."
        m_message = QStringLiteral("Synced %1 charts - %2 downloaded, %3 already on this device.")
                        .arg(result.value(QStringLiteral("files")).toLongLong())
                        .arg(result.value(QStringLiteral("downloaded")).toLongLong())
                        .arg(result.value(QStringLiteral("cached")).toLongLong());
        Q_EMIT changed();
        // The sync's message stays unless this check fails.
        co_await check(false);
    } catch (...) {
        if (!self)
            co_return;
        m_message = QStringLiteral("Sync failed: ") + userErrorText(std::current_exception());
        // A later sign-in then repeats the check, not the sync, which the user has to start again.
        m_failedForSession = isSessionFailure(std::current_exception());
        // The check before the sync no longer vouches for the copy: the page
        // says when it was last synced, not that it is up to date.
        m_preview.reset();
        m_missing = 0;
    }
    // check() catches its own failures and has already cleared the busy flag by then. This call is
    // what clears it after a failed sync.
    if (self)
        setBusy(false);
}

void EnsembleSyncViewModel::start()
{
    runDetached(init(), lcSync, QStringLiteral("the sync page could not start"));
}

void EnsembleSyncViewModel::startSync()
{
    // syncNow() has no such guard itself. running() also covers a sync of this ensemble that the
    // account runs for another page.
    if (running())
        return;
    runDetached(syncNow(), lcSync, QStringLiteral("the sync page's sync failed"));
}
