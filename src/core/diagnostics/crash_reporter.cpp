/*
 * Turns breadcrumbs, tags, a user and error texts into JSON events along two paths. While the
 * process runs, capture builds an event and send posts it in the background. For a crash,
 * refreshFatalTemplate renders such an event in advance into global buffers, which the signal and
 * terminate handlers merely write to a file; sendPendingReport posts that file on a later start.
 * The recording methods requeue themselves on the reporter's own thread through handedToOwnThread,
 * then refresh the template so that it follows each change.
 */
#include "core/diagnostics/crash_reporter.h"

#include "core/config/local_http.h"
#include "core/diagnostics/app_log.h"
#include "core/diagnostics/crash_reporting.h"
#include "core/files/private_files.h"

#include <QCoro/QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSysInfo>
#include <QThread>
#include <QUuid>

#include <atomic>
#include <csignal>
#include <cstring>
#include <exception>

#ifdef Q_OS_WIN
#include <io.h>
#include <fcntl.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {
// What the fatal handler writes. It may not allocate, so the report is
// prepared here whenever its contents change, in two buffers that swap.
constexpr std::size_t kTemplateSize = 64 * 1024;
// One prepared report, cut where the signal number goes: head, digits and tail written in that
// order form one JSON object. The lengths count bytes; no terminating zero is stored.
struct FatalTemplate {
    char head[kTemplateSize];
    std::size_t headLength = 0;
    char tail[256];
    std::size_t tailLength = 0;
};
FatalTemplate g_templates[2];
// Index of the template the handlers read, -1 until one has been prepared.
std::atomic<int> g_activeTemplate{-1};
char g_reportPath[4096];
std::atomic<bool> g_fatalWritten{false};
std::terminate_handler g_previousTerminate = nullptr;

// Goes on after a partial write. An error or a zero result ends it early, and the torn file this
// leaves fails to parse in sendPendingReport, which drops it.
void writeAll(int fd, const char *data, std::size_t length)
{
    while (length > 0) {
#ifdef Q_OS_WIN
        const int n = _write(fd, data, unsigned(length));
#else
        const ssize_t n = ::write(fd, data, length);
#endif
        if (n <= 0)
            return;
        data += n;
        length -= std::size_t(n);
    }
}

// Async-signal-safe: only open, write and close on prepared buffers.
void writeFatalReport(int signalNumber)
{
    const int index = g_activeTemplate.load();
    if (index < 0 || g_reportPath[0] == 0)
        return;
    const FatalTemplate &t = g_templates[index];
#ifdef Q_OS_WIN
    const int fd = _open(g_reportPath, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0600);
#else
    // Truncating lets a new crash replace an older report that was not sent yet; mode 0600 limits
    // the file to its owner.
    const int fd = ::open(g_reportPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
#endif
    if (fd < 0)
        return;
    writeAll(fd, t.head, t.headLength);
    // Formatted by hand, since the printf family is not async-signal-safe. Digits come out last
    // first: 10 gives '0', then '1', and is reversed below. The do loop runs once even for 0, so
    // the JSON value is never left empty.
    char digits[16];
    int n = 0;
    unsigned v = signalNumber < 0 ? 0u : unsigned(signalNumber);
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v && n < 15);
    char out[16];
    for (int i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    writeAll(fd, out, std::size_t(n));
    writeAll(fd, t.tail, t.tailLength);
#ifdef Q_OS_WIN
    _close(fd);
#else
    ::close(fd);
#endif
}

void onFatalSignal(int signalNumber)
{
    // The first handler to get here writes the report. After onTerminate, the SIGABRT that follows
    // finds the flag set and leaves the file as it is.
    if (!g_fatalWritten.exchange(true))
        writeFatalReport(signalNumber);
    // With the default action back in place, the raised signal ends the process as it would have
    // without this handler, instead of entering it again.
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

void onTerminate()
{
    if (!g_fatalWritten.exchange(true))
        writeFatalReport(0);
    // The previous handler normally does not return; the abort below covers the case where it
    // does, because a terminate handler must not return.
    if (g_previousTerminate)
        g_previousTerminate();
    std::abort();
}

// An empty URL, as in default-constructed options, is not valid and so is refused too.
bool isAllowedEndpoint(const QUrl &url)
{
    return url.isValid() && isHttpsOrLocalHttp(url);
}

// Texts are scrubbed when rendered, not when recorded, so a secret registered after the breadcrumb
// is still replaced in events built later.
QJsonObject breadcrumbJson(const CrashReporter::Breadcrumb &b)
{
    return {{QStringLiteral("timestamp"), b.timestamp.toUTC().toString(Qt::ISODateWithMs)},
            {QStringLiteral("category"), crash_reporting::scrub(b.category)},
            {QStringLiteral("message"), crash_reporting::scrub(b.message)},
            {QStringLiteral("level"), b.level}};
}
} // namespace

CrashReporter::CrashReporter(CrashReporterOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_network(new QNetworkAccessManager(this))
{
    if (m_options.installFatalHandlers)
        installFatalHandlers();
}

CrashReporter::~CrashReporter() = default;

bool CrashReporter::handedToOwnThread(std::function<void(CrashReporter &)> work)
{
    // Log entries come from any thread (database and PDF workers, clean-up
    // jobs); the reporter's state and its network manager belong to its own
    // thread, so whatever arrives elsewhere is queued there.
    if (QThread::currentThread() == thread())
        return false;
    // The queued work calls the same public method again, now on the reporter's thread, where
    // handedToOwnThread returns false and the body runs. The callers' lambdas capture by value
    // because their arguments may be gone by then.
    QMetaObject::invokeMethod(
        this, [self = QPointer<CrashReporter>(this), work = std::move(work)] {
            if (self)
                work(*self);
        },
        Qt::QueuedConnection);
    return true;
}

void CrashReporter::addBreadcrumb(const QString &category, const QString &message, const QString &level,
                                  const QDateTime &timestamp)
{
    if (handedToOwnThread([=](CrashReporter &r) { r.addBreadcrumb(category, message, level, timestamp); }))
        return;
    m_breadcrumbs.push_back({timestamp.toUTC(), category, message, level});
    // The oldest go first. A limit of zero or below keeps none.
    while (int(m_breadcrumbs.size()) > std::max(0, m_options.maxBreadcrumbs))
        m_breadcrumbs.pop_front();
    refreshFatalTemplate();
}

void CrashReporter::setTag(const QString &key, const QString &value)
{
    if (handedToOwnThread([=](CrashReporter &r) { r.setTag(key, value); }))
        return;
    m_tags.insert(key, value);
    refreshFatalTemplate();
}

void CrashReporter::setUser(const std::optional<QString> &email)
{
    if (handedToOwnThread([=](CrashReporter &r) { r.setUser(email); }))
        return;
    m_userEmail = email;
    refreshFatalTemplate();
}

QJsonObject CrashReporter::buildEvent(const QString &level, const QString &errorText, const QString &stackTrace,
                                      const QMap<QString, QString> &scopeTags) const
{
    using crash_reporting::scrub;
    QJsonObject tags;
    for (auto it = m_tags.cbegin(); it != m_tags.cend(); ++it)
        tags.insert(it.key(), scrub(it.value()));
    // Inserted after the reporter's own tags, so a scope tag with the same key wins for this
    // event.
    for (auto it = scopeTags.cbegin(); it != scopeTags.cend(); ++it)
        tags.insert(it.key(), scrub(it.value()));
    QJsonArray crumbs;
    for (const auto &b : m_breadcrumbs)
        crumbs.append(breadcrumbJson(b));
    QJsonObject exception{{QStringLiteral("value"), scrub(errorText)}};
    if (!stackTrace.isEmpty())
        exception.insert(QStringLiteral("stacktrace"), scrub(stackTrace));
    QJsonObject event{
        {QStringLiteral("event_id"), QUuid::createUuid().toString(QUuid::Id128)},
        {QStringLiteral("timestamp"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
        {QStringLiteral("level"), level},
        {QStringLiteral("logger"), QStringLiteral("tambrel")},
        {QStringLiteral("platform"), QStringLiteral("native")},
        {QStringLiteral("environment"), m_options.environment},
        {QStringLiteral("release"), m_options.release},
        {QStringLiteral("tags"), tags},
        {QStringLiteral("breadcrumbs"), crumbs},
        {QStringLiteral("exception"), exception},
        {QStringLiteral("contexts"),
         QJsonObject{{QStringLiteral("os"), QJsonObject{{QStringLiteral("name"), QSysInfo::productType()},
                                                        {QStringLiteral("version"), QSysInfo::productVersion()}}}}},
    };
    if (m_userEmail)
        event.insert(QStringLiteral("user"), QJsonObject{{QStringLiteral("email"), *m_userEmail}});
    return event;
}

void CrashReporter::capture(const QString &level, const QString &errorText, const QString &stackTrace,
                            const QMap<QString, QString> &scopeTags)
{
    if (handedToOwnThread([=](CrashReporter &r) { r.capture(level, errorText, stackTrace, scopeTags); }))
        return;
    // The outcome is the reporter's business: a report that cannot be sent is dropped.
    [](QPointer<CrashReporter> self, QJsonObject event) -> QCoro::Task<> {
        // Pointer and event are parameters, not captures: parameters live in the coroutine frame,
        // while captures would die with the temporary lambda at the first suspension.
        if (self)
            co_await self->send(std::move(event));
    }(QPointer<CrashReporter>(this), buildEvent(level, errorText, stackTrace, scopeTags));
}

QCoro::Task<bool> CrashReporter::send(QJsonObject event)
{
    // The reporter may be destroyed during the wait below, so self is checked before going on.
    QPointer self(this);
    if (!isAllowedEndpoint(m_options.endpoint)) {
        // Straight to the console: through AppLog it would come back here as an event.
        qCWarning(lcCrashReporter, "crash reporter: refusing a report endpoint that is not https");
        co_return false;
    }
    QNetworkRequest request(m_options.endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // A redirect is not followed, which keeps the event from going to an address that
    // isAllowedEndpoint has not seen; its 3xx status counts as not sent.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(15000);
    QNetworkReply *reply = m_network->post(request, QJsonDocument(event).toJson(QJsonDocument::Compact));
    co_await reply;
    reply->deleteLater();
    if (!self)
        co_return false;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    co_return reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
}

QString CrashReporter::pendingReportPath() const
{
    if (m_options.reportDir.isEmpty())
        return {};
    return QDir(m_options.reportDir).filePath(QStringLiteral("pending_crash_report.json"));
}

QCoro::Task<> CrashReporter::sendPendingReport()
{
    QPointer self(this);
    const QString path = pendingReportPath();
    if (path.isEmpty() || !QFile::exists(path))
        co_return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        co_return;
    // A report written here stays far below this limit: 64 KiB of head, 256 bytes of tail and a
    // few digits.
    const QByteArray bytes = file.read(4 * 1024 * 1024);
    // Closed before any removal, since Windows does not delete an open file.
    file.close();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        // A torn report (the process died while writing it) cannot be sent.
        QFile::remove(path);
        co_return;
    }
    const bool sent = co_await send(doc.object());
    if (!self)
        co_return;
    // An unsent report stays on disk for another try.
    if (sent)
        QFile::remove(path);
}

// Leaves g_fatalWritten alone, so it can be called repeatedly and a real crash afterwards still
// writes its report.
void CrashReporter::writeFatalReportNow(int signalNumber)
{
    writeFatalReport(signalNumber);
}

// Must run on the reporter's thread, as nothing here locks out a second refresh. Whenever it
// returns early, the template prepared before stays active.
void CrashReporter::refreshFatalTemplate()
{
    const QString path = pendingReportPath();
    if (path.isEmpty())
        return;
    QJsonObject event = buildEvent(QStringLiteral("fatal"), QStringLiteral("the process crashed"), {}, {});
    // The signal number is filled in by the handler: split the text at a marker.
    event.insert(QStringLiteral("signal"), QStringLiteral("@@SIGNAL@@"));
    const QByteArray json = QJsonDocument(event).toJson(QJsonDocument::Compact);
    // The marker includes its quotes, so the handler's digits become a bare number: head ends in
    // "signal": and signal 11 reads "signal":11. QJsonObject sorts its keys, which puts
    // breadcrumbs in the head and tags, timestamp and user in the tail.
    const QByteArray marker = QByteArrayLiteral("\"@@SIGNAL@@\"");
    const qsizetype at = json.indexOf(marker);
    if (at < 0)
        return;
    QByteArray head = json.left(at);
    QByteArray tail = json.mid(at + marker.size());
    if (std::size_t(head.size()) > kTemplateSize || std::size_t(tail.size()) > sizeof(FatalTemplate::tail)) {
        // Too many breadcrumbs for the buffer: report without them.
        event.insert(QStringLiteral("breadcrumbs"), QJsonArray());
        const QByteArray small = QJsonDocument(event).toJson(QJsonDocument::Compact);
        const qsizetype at2 = small.indexOf(marker);
        head = small.left(at2);
        tail = small.mid(at2 + marker.size());
        if (std::size_t(head.size()) > kTemplateSize || std::size_t(tail.size()) > sizeof(FatalTemplate::tail))
            return;
    }
    // Fills the buffer not in use: -1 and 1 lead to 0, and 0 leads to 1.
    const int next = g_activeTemplate.load() == 0 ? 1 : 0;
    FatalTemplate &t = g_templates[next];
    std::memcpy(t.head, head.constData(), std::size_t(head.size()));
    t.headLength = std::size_t(head.size());
    std::memcpy(t.tail, tail.constData(), std::size_t(tail.size()));
    t.tailLength = std::size_t(tail.size());
    const QByteArray nativePath = QFile::encodeName(path);
    // Strictly less leaves room for the terminating zero, so 4095 bytes is the longest path taken.
    if (std::size_t(nativePath.size()) < sizeof(g_reportPath)) {
        std::memcpy(g_reportPath, nativePath.constData(), std::size_t(nativePath.size()));
        g_reportPath[nativePath.size()] = 0;
    }
    // Stored last, so a handler that loads the index earlier gets the other, complete buffer.
    g_activeTemplate.store(next);
}

void CrashReporter::installFatalHandlers()
{
    if (!m_options.reportDir.isEmpty())
        PrivateFiles::makePrivateDirectory(m_options.reportDir);
    // Directory and template come before the handlers, so even a crash right after start-up has a
    // report to write and a place for it.
    refreshFatalTemplate();
    for (int sig : {SIGSEGV, SIGABRT, SIGFPE, SIGILL
#ifdef SIGBUS
                    , SIGBUS
#endif
         })
        std::signal(sig, onFatalSignal);
    g_previousTerminate = std::set_terminate(onTerminate);
}
