/*
 * Fetches the release feed, picks the newest release for this platform and carries it through to a
 * started installer. Both entry functions at the end hand the feed over first, because _check()
 * throws while the feed address is empty. _check() leaves what it found in m_available and
 * m_status, which the notice texts and installAvailableUpdate() rely on later. Feed and installer
 * go through the same _get(), and an installer's bytes reach install() only by way of
 * downloadVerified(). The updater can be destroyed during a network wait, so the coroutines test a
 * QPointer to it before they touch members again.
 */
#include "core/updates/desktop_updater.h"

#include "build_config.h"
#include "core/config/local_http.h"
#include "core/diagnostics/app_log.h"
#include "core/updates/update_signature.h"
#include "core/util/async.h"
#include "core/util/service_registry.h"
#include "core/util/user_error_text.h"
#include "core/widgets/notice_center.h"

#include <QCoro/QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QJSEngine>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace {
constexpr qint64 kMaxFeedBytes = 1024 * 1024;
constexpr qint64 kMaxDownloadBytes = 1024LL * 1024 * 1024;

// Applied both to the feed address and, in _get(), to the download address a feed item names, so
// the feed cannot point the updater at plain http on another machine. The host test also turns
// away addresses that parse but name no server.
bool isAllowedUrl(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty() && isHttpsOrLocalHttp(url);
}

QString currentPlatform()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#else
    return QStringLiteral("linux");
#endif
}

// An empty launcher is what makes installsUpdates() false. That covers macOS as well as Linux:
// both get the notice without an "Update" action.
DesktopUpdater::InstallerLauncher platformLauncher()
{
#if defined(Q_OS_WIN)
    return [](const QString &path) { return QProcess::startDetached(path, {}); };
#else
    // No installer format here: the updater only reports.
    return {};
#endif
}
} // namespace

DesktopUpdater::DesktopUpdater(NoticeCenter *notices, QObject *parent)
    : QObject(parent), m_notices(notices), m_network(new QNetworkAccessManager(this)), m_currentVersion(QStringLiteral(TAMBREL_VERSION)),
      m_publicKey(QStringLiteral(TAMBREL_UPDATE_PUBLIC_KEY)), m_platform(currentPlatform()),
      m_pendingFeed(desktopFeedUrl()), m_launcher(platformLauncher())
{
    setObjectName(QStringLiteral("DesktopUpdater"));
    // Redirects are followed, but not from https down to http, which would get round the check
    // _get() makes on the first address only.
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    m_schedule.setSingleShot(false);
    // The timer stays idle until setScheduledCheckInterval() starts it. The check's result is
    // dropped here, since announce() has already told the user what matters.
    connect(&m_schedule, &QTimer::timeout, this, [this] {
        runDetached(checkForUpdates(true), lcUpdates, QStringLiteral("scheduled check failed"));
    });
}

DesktopUpdater *DesktopUpdater::create(QQmlEngine *engine, QJSEngine *)
{
    return serviceForQml<DesktopUpdater>(engine);
}

void DesktopUpdater::useFeed(const QUrl &url)
{
    m_pendingFeed = url;
    m_feedHandedOver = false;
}

// The flag is set only after setFeedURL() returns. If the address is refused, the exception leaves
// it false and the next user check tries the handover again.
void DesktopUpdater::ensureFeed()
{
    if (m_feedHandedOver)
        return;
    setFeedURL(m_pendingFeed);
    m_feedHandedOver = true;
}

void DesktopUpdater::setFeedURL(const QUrl &url)
{
    if (!isAllowedUrl(url))
        throw UpdateException(QStringLiteral("the update feed must be an https address: ") + url.toString());
    m_feedUrl = url;
    ++m_feedHandovers;
}

// Starting a running timer restarts it, so a new interval counts from now and the first check
// comes only after a full interval. Zero or a negative number stops the schedule.
void DesktopUpdater::setScheduledCheckInterval(int seconds)
{
    m_intervalSeconds = seconds;
    if (seconds <= 0) {
        m_schedule.stop();
        return;
    }
    m_schedule.start(std::chrono::seconds(seconds));
}

void DesktopUpdater::setChecking(bool checking)
{
    if (m_checking == checking)
        return;
    m_checking = checking;
    Q_EMIT checkingChanged();
}

void DesktopUpdater::setStatus(const QString &status, const QString &version)
{
    // Both fields are set before the signal because the status and availableVersion properties
    // share it; a reader woken by it must not see a new text with an old version.
    m_status = status;
    m_availableVersion = version;
    Q_EMIT statusChanged();
}

QCoro::Task<UpdateCheckResult> DesktopUpdater::checkForUpdates(bool inBackground)
{
    QPointer self(this);
    if (inBackground) {
        UpdateCheckResult result;
        try {
            result = co_await _check();
        } catch (const std::exception &e) {
            AppLog::breadcrumb(lcUpdates, QStringLiteral("check failed: ") + errorText(e));
            // A failed background check looks to its caller just like one that found nothing; only
            // the log tells them apart.
            co_return UpdateCheckResult{};
        }
        // Only looked: the user decides whether it is downloaded.
        if (self && result.update)
            announce(*result.update);
        co_return result;
    }
    UpdateCheckResult result = co_await _check();
    if (!self)
        co_return result;
    // An installing check shows no notice of its own. Otherwise the status _check() has just set
    // is shown, which is either that the application is up to date or, where nothing is installed,
    // that a release is available.
    if (result.update && installsUpdates())
        co_await install(*result.update);
    else
        m_notices->show(m_status);
    co_return result;
}

QCoro::Task<UpdateCheckResult> DesktopUpdater::_check()
{
    QPointer self(this);
    // Tested before the checking flag goes up, so this failure has no flag to take down.
    if (m_feedUrl.isEmpty())
        throw UpdateException(QStringLiteral("no update feed"));
    setChecking(true);
    QByteArray xml;
    try {
        xml = co_await _get(m_feedUrl, kMaxFeedBytes);
    } catch (...) {
        // Without this reset a failed download would leave the checking property true.
        if (self)
            setChecking(false);
        throw;
    }
    if (!self)
        co_return UpdateCheckResult{};
    // Cleared before parsing, so an unreadable feed cannot leave the flag set either.
    setChecking(false);
    const auto items = parseAppcast(xml);
    if (!items)
        throw UpdateException(QStringLiteral("the update feed could not be read"));
    UpdateCheckResult result;
    result.update = newestUpdate(*items, m_currentVersion, m_platform);
    // Replaced on every readable feed, also with nothing. An "Update" notice still on screen then
    // acts on the latest finding, not on the release it was shown for, and does nothing if there
    // is none.
    m_available = result.update;
    if (!result.update) {
        setStatus(QStringLiteral("Tambrel is up to date."), {});
        co_return result;
    }
    const QString version = result.update->displayVersion();
    AppLog::breadcrumb(lcUpdates, QStringLiteral("found %1").arg(version));
    setStatus(QStringLiteral("Tambrel %1 is available.").arg(version), version);
    Q_EMIT updateFound(version);
    co_return result;
}

void DesktopUpdater::announce(const AppcastItem &item)
{
    // A release without a usable signature could never be installed: not worth a word.
    if (!isWellFormedUpdateSignature(item.edSignature)) {
        // Returns without recording the version, so a release whose signature is added to the feed
        // later is still announced by the next check.
        AppLog::breadcrumb(lcUpdates, QStringLiteral("%1 is not signed; not offered").arg(item.displayVersion()));
        return;
    }
    if (item.version == m_announcedVersion)
        return;
    // Kept in memory only: daily checks that find the same release stay quiet, while a restart
    // announces it again.
    m_announcedVersion = item.version;
    const QString message = QStringLiteral("Tambrel %1 is available.").arg(item.displayVersion());
    if (!installsUpdates()) {
        m_notices->show(message);
        return;
    }
    // The notice may outlive the updater, so its action holds a guarded pointer.
    QPointer self(this);
    m_notices->showWithAction(message, QStringLiteral("Update"), [self] {
        if (self)
            self->installAvailableUpdate();
    });
}

void DesktopUpdater::installAvailableUpdate()
{
    if (!m_available || !installsUpdates())
        return;
    // The coroutine captures nothing and takes its state as parameters. Parameters are copied into
    // the coroutine's frame, whereas captures would die with this lambda when the function
    // returns, long before the download ends. The item is a copy too, so a check that replaces
    // m_available meanwhile does not change what is being installed.
    auto run = [](QPointer<DesktopUpdater> self, QPointer<NoticeCenter> notices, AppcastItem item) -> QCoro::Task<> {
        try {
            co_await self->install(item);
        } catch (const std::exception &e) {
            AppLog::breadcrumb(lcUpdates, QStringLiteral("update failed: ") + errorText(e));
            if (notices)
                notices->show(QStringLiteral("The update could not be installed: ") + userErrorText(e));
        }
    };
    runDetached(run(QPointer(this), QPointer(m_notices), *m_available), lcUpdates, QStringLiteral("update failed"));
}

QCoro::Task<QByteArray> DesktopUpdater::_get(QUrl url, qint64 maxBytes)
{
    QPointer self(this);
    // A release's address may be a signed link: its query and fragment stay
    // out of every failure's text.
    const QString shown = url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    if (!isAllowedUrl(url))
        throw UpdateException(QStringLiteral("refusing a download that is not https: ") + shown);
    QNetworkRequest request(url);
    // In milliseconds: a transfer that moves no bytes for 60 seconds is aborted.
    request.setTransferTimeout(60000);
    QNetworkReply *reply = m_network->get(request);
    // Stop early instead of buffering an oversized answer.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes](qint64 received, qint64) {
        if (received > maxBytes)
            reply->abort();
    });
    co_await reply;
    reply->deleteLater();
    if (!self)
        throw UpdateException(QStringLiteral("the updater went away"));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The status is 0 when no HTTP answer came, as with a refused connection; the text then comes
    // from Qt, which may quote the full address, hence the replacement by the shortened one. A 404
    // reads "failed: 404".
    if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300)
        throw UpdateException(QStringLiteral("GET %1 failed: %2")
                                  .arg(shown, status ? QString::number(status)
                                                     : reply->errorString().replace(url.toString(), shown)));
    const QByteArray body = reply->readAll();
    // Catches an oversized body that arrived without the progress handler stopping it. A body of
    // exactly maxBytes passes.
    if (body.size() > maxBytes)
        throw UpdateException(QStringLiteral("GET %1 failed: too large").arg(shown));
    co_return body;
}

QCoro::Task<QByteArray> DesktopUpdater::downloadVerified(AppcastItem item)
{
    QPointer self(this);
    if (item.edSignature.isEmpty())
        throw UpdateException(QStringLiteral("update %1 is not signed").arg(item.displayVersion()), true);
    // A stated length lowers the limit but never raises it: 5,000,000 stops the download beyond
    // 5,000,000 bytes, while 2 GiB is still held to 1 GiB.
    const qint64 cap = item.length > 0 ? std::min(item.length, kMaxDownloadBytes) : kMaxDownloadBytes;
    QByteArray bytes = co_await _get(item.url, cap);
    if (!self)
        throw UpdateException(QStringLiteral("the updater went away"));
    // A negative length skips this comparison, leaving the signature to decide alone. A short file
    // fails here, before the costlier signature check over all its bytes.
    if (item.length >= 0 && bytes.size() != item.length)
        throw UpdateException(QStringLiteral("update %1 has the wrong size").arg(item.displayVersion()), true);
    if (!verifyUpdateSignature(bytes, item.edSignature, m_publicKey))
        throw UpdateException(QStringLiteral("update %1 failed its signature check").arg(item.displayVersion()), true);
    co_return bytes;
}

QCoro::Task<> DesktopUpdater::install(AppcastItem item)
{
    QPointer self(this);
    if (!installsUpdates())
        throw UpdateException(QStringLiteral("updates are not installed on this system"));
    const QByteArray bytes = co_await downloadVerified(item);
    if (!self)
        co_return;
    // A new file of our own: the feed's text never becomes part of a path.
    QTemporaryFile file(QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                            .filePath(QStringLiteral("tambrel-setup-XXXXXX.exe")));
    // The installer has to remain on disk after this object is gone, so each failure path below
    // removes the file itself.
    file.setAutoRemove(false);
    // A short write counts as failure, and the flush brings out errors that buffering would hide
    // until later.
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush()) {
        if (file.isOpen())
            file.remove();
        throw UpdateException(QStringLiteral("update %1 could not be saved").arg(item.displayVersion()));
    }
    const QString path = file.fileName();
    file.close();
    AppLog::breadcrumb(lcUpdates, QStringLiteral("installing %1").arg(item.displayVersion()));
    if (!m_launcher(path)) {
        QFile::remove(path);
        throw UpdateException(QStringLiteral("update %1 could not be started").arg(item.displayVersion()));
    }
}

QUrl desktopFeedUrl()
{
    QString host = QStringLiteral(TAMBREL_WEB_HOST);
    // A host ending in "//" loses both slashes, so the path is not joined with a doubled one. The
    // build value must carry its scheme: without one the result has no host and setFeedURL()
    // refuses it.
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return QUrl(host + QStringLiteral("/updates/appcast-windows.xml"));
}

QCoro::Task<> initDesktopUpdater(DesktopUpdater *updater)
{
    try {
        // Must come first: if the address is refused, the exception skips both the schedule and
        // the first check.
        updater->ensureFeed();
        updater->setScheduledCheckInterval(86400);
        // Needed because the schedule first fires a day from now. Detached, so start-up does not
        // wait for the network.
        runDetached(updater->checkForUpdates(true), lcUpdates, QStringLiteral("check failed"));
    } catch (const std::exception &e) {
        AppLog::breadcrumb(lcUpdates, QStringLiteral("init failed: ") + errorText(e));
    } catch (...) {
        AppLog::breadcrumb(lcUpdates, QStringLiteral("init failed: unknown error"));
    }
    co_return;
}

QCoro::Task<> checkForDesktopUpdates(DesktopUpdater *updater)
{
    updater->ensureFeed();
    co_await updater->checkForUpdates(false);
}
