// The desktop updater: reads the appcast feed on a daily schedule and on
// request, and accepts an update only when its Ed25519 signature verifies
// against the key the application was built with. On Linux it reports what it
// found and installs nothing.
#pragma once

#include "core/exceptions/app_exception.h"
#include "core/updates/appcast.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QJSEngine;
class QNetworkAccessManager;
class QQmlEngine;

class UpdateException : public AppException {
public:
    using AppException::AppException;
    QString typeName() const override { return QStringLiteral("UpdateException"); }
};

struct UpdateCheckResult {
    std::optional<AppcastItem> update; // none when the running version is the newest
};

class DesktopUpdater : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool checking READ isChecking NOTIFY checkingChanged FINAL)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged FINAL)
    Q_PROPERTY(QString availableVersion READ availableVersion NOTIFY statusChanged FINAL)

public:
    // No default constructor: QML would build a second updater with it.
    explicit DesktopUpdater(QObject *parent);

    static DesktopUpdater *instance();
    static DesktopUpdater *create(QQmlEngine *, QJSEngine *);

    // Feed address; https only (plain http only to this machine).
    void setFeedURL(const QUrl &url);
    QUrl feedUrl() const { return m_feedUrl; }
    int feedHandovers() const { return m_feedHandovers; }

    void setScheduledCheckInterval(int seconds);
    int scheduledCheckInterval() const { return m_intervalSeconds; }

    // A background check logs its failures and reports only a found update;
    // a foreground check throws its failures to the caller.
    QCoro::Task<UpdateCheckResult> checkForUpdates(bool inBackground);
    // Downloads the item's file and returns its bytes only when the length and
    // the signature match.
    QCoro::Task<QByteArray> downloadVerified(AppcastItem item);

    // Build-time values, replaceable in tests.
    void setCurrentVersion(const QString &version) { m_currentVersion = version; }
    void setPublicKey(const QString &base64) { m_publicKey = base64; }
    void setPlatform(const QString &os) { m_platform = os; }
    QString platform() const { return m_platform; }

    bool isChecking() const { return m_checking; }
    QString status() const { return m_status; }
    QString availableVersion() const { return m_availableVersion; }

Q_SIGNALS:
    void checkingChanged();
    void statusChanged();
    void updateFound(const QString &version);

private:
    QCoro::Task<UpdateCheckResult> _check();
    QCoro::Task<QByteArray> _get(QUrl url, qint64 maxBytes);
    QCoro::Task<> _install(AppcastItem item);
    void setStatus(const QString &status, const QString &version);
    void setChecking(bool checking);

    QNetworkAccessManager *m_network = nullptr;
    QTimer m_schedule;
    QUrl m_feedUrl;
    int m_feedHandovers = 0;
    int m_intervalSeconds = 0;
    QString m_currentVersion;
    QString m_publicKey;
    QString m_platform;
    bool m_checking = false;
    QString m_status;
    QString m_availableVersion;
};

// "<web host>/updates/appcast-windows.xml".
QUrl desktopFeedUrl();

namespace desktop_updater {
// Set once the feed address has been handed to the updater.
bool feedFlag();
// Hands the feed address over unless that has been done.
void _ensureFeed();
// Tests point the updater at a local feed and start with a fresh flag.
void resetForTesting(const QUrl &feedUrl);
} // namespace desktop_updater

// The feed, a check every 86400 seconds and one background check now; never fails.
QCoro::Task<> initDesktopUpdater();
// The check the user asked for; failures reach the caller.
QCoro::Task<> checkForDesktopUpdates();
