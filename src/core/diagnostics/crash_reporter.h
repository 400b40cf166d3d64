// Our own small crash reporter: a ring of breadcrumbs, tags and a user that
// ride along with every event; events are JSON POSTed to the report endpoint.
// A fatal signal leaves a report file that the next start sends.
#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

#include <deque>
#include <functional>
#include <optional>

class QNetworkAccessManager;

struct CrashReporterOptions {
    QUrl endpoint;
    QString environment = QStringLiteral("prod");
    QString release;
    // No performance tracing: only error events are ever sent.
    double tracesSampleRate = 0.0;
    // Where a fatal crash leaves its report (the application-support directory).
    QString reportDir;
    int maxBreadcrumbs = 100;
    bool installFatalHandlers = true;
};

class CrashReporter : public QObject {
    Q_OBJECT
public:
    struct Breadcrumb {
        QDateTime timestamp;
        QString category;
        QString message;
        QString level;
    };

    explicit CrashReporter(CrashReporterOptions options, QObject *parent = nullptr);
    ~CrashReporter() override;

    const CrashReporterOptions &options() const { return m_options; }

    // addBreadcrumb, setTag, setUser and capture may be called from any
    // thread: from another thread than the reporter's they are queued to it.
    void addBreadcrumb(const QString &category, const QString &message, const QString &level = QStringLiteral("info"),
                       const QDateTime &timestamp = QDateTime::currentDateTimeUtc());
    const std::deque<Breadcrumb> &breadcrumbs() const { return m_breadcrumbs; }
    void setTag(const QString &key, const QString &value);
    void setUser(const std::optional<QString> &email);

    // The event as it is sent; `scopeTags` apply to this event only.
    QJsonObject buildEvent(const QString &level, const QString &errorText, const QString &stackTrace,
                           const QMap<QString, QString> &scopeTags) const;
    // Builds and sends an event in the background; never fails the caller.
    void capture(const QString &level, const QString &errorText, const QString &stackTrace,
                 const QMap<QString, QString> &scopeTags);
    // POSTs one event; true when the endpoint took it.
    QCoro::Task<bool> send(QJsonObject event);
    // Sends the report a fatal crash left behind, then removes it.
    QCoro::Task<> sendPendingReport();

    QString pendingReportPath() const;
    // What the fatal handler writes, here callable without crashing.
    void writeFatalReportNow(int signalNumber);

private:
    // Queues `work` to the reporter's thread and returns true when called from another.
    bool handedToOwnThread(std::function<void(CrashReporter &)> work);
    void refreshFatalTemplate();
    void installFatalHandlers();

    CrashReporterOptions m_options;
    std::deque<Breadcrumb> m_breadcrumbs;
    QMap<QString, QString> m_tags;
    std::optional<QString> m_userEmail;
    QNetworkAccessManager *m_network = nullptr;
};
