// The desktop updater: reads the appcast feed on a daily schedule and on
// request, and accepts an update only when its Ed25519 signature verifies
// against the key the application was built with.
//
// A background check (start-up, the daily schedule) only looks: it downloads
// nothing and starts nothing, and tells the user of a new signed release once,
// with a notice whose "Update" action is what downloads, verifies and starts
// the installer. A check the user asked for goes on to that step itself.
// Where there is no installer to start (Linux), nothing is ever downloaded.
#pragma once

#include "core/exceptions/app_exception.h"
#include "core/updates/appcast.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class NoticeCenter;
class QJSEngine;
class QNetworkAccessManager;
class QQmlEngine;

class UpdateException : public AppException {
public:
    // `unverified`: the download is not the signed update the feed names.
    explicit UpdateException(QString message, bool unverified = false)
        : AppException(std::move(message)), m_unverified(unverified)
    {
    }
    QString typeName() const override { return QStringLiteral("UpdateException"); }
    QString userMessage() const override
    {
        return m_unverified ? QStringLiteral("The update could not be verified, so it was not installed.")
                            : QStringLiteral("The update server could not be reached or sent something unusable.");
    }

private:
    bool m_unverified = false;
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
    // No default constructor: QML would build a second updater with it. The
    // composition root builds the application's; QML gets it through create().
    // What it finds and what fails is told on `notices`.
    DesktopUpdater(NoticeCenter *notices, QObject *parent);

    static DesktopUpdater *create(QQmlEngine *engine, QJSEngine *);

    // The feed handed over at the next start-up or user check: the build's
    // address (desktopFeedUrl()) unless another is named here (a test's feed).
    void useFeed(const QUrl &url);
    // Whether that feed has been handed over (setFeedURL) since.
    bool feedHandedOver() const { return m_feedHandedOver; }
    // Hands the feed over unless that has been done.
    void ensureFeed();

    // Feed address; https only (plain http only to this machine).
    void setFeedURL(const QUrl &url);
    QUrl feedUrl() const { return m_feedUrl; }
    int feedHandovers() const { return m_feedHandovers; }

    void setScheduledCheckInterval(int seconds);
    int scheduledCheckInterval() const { return m_intervalSeconds; }

    // A background check logs its failures, downloads nothing and announces a
    // found release once; a foreground check throws its failures to the caller
    // and installs what it found.
    QCoro::Task<UpdateCheckResult> checkForUpdates(bool inBackground);
    // Downloads the item's file and returns its bytes only when the length and
    // the signature match.
    QCoro::Task<QByteArray> downloadVerified(AppcastItem item);
    // Downloads and verifies the item, saves it as a new file and starts it;
    // throws when any step fails (nothing unverified is ever started).
    QCoro::Task<> install(AppcastItem item);
    // The notice's "Update": installs the release the last check found.
    // Failures are shown as a notice.
    Q_INVOKABLE void installAvailableUpdate();

    // Starts a saved, verified installer; true when it started. There is one
    // only where updates are installed (Windows); without it the updater
    // downloads nothing. Tests put a recorder here.
    using InstallerLauncher = std::function<bool(const QString &path)>;
    void setInstallerLauncher(InstallerLauncher launcher) { m_launcher = std::move(launcher); }
    bool installsUpdates() const { return bool(m_launcher); }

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
    void announce(const AppcastItem &item);
    void setStatus(const QString &status, const QString &version);
    void setChecking(bool checking);

    NoticeCenter *m_notices;
    QNetworkAccessManager *m_network = nullptr;
    QTimer m_schedule;
    QUrl m_feedUrl;
    int m_feedHandovers = 0;
    QUrl m_pendingFeed;
    bool m_feedHandedOver = false;
    int m_intervalSeconds = 0;
    QString m_currentVersion;
    QString m_publicKey;
    QString m_platform;
    bool m_checking = false;
    QString m_status;
    QString m_availableVersion;
    std::optional<AppcastItem> m_available;
    QString m_announcedVersion; // the release the user has been told of
    InstallerLauncher m_launcher;
};

// "<web host>/updates/appcast-windows.xml".
QUrl desktopFeedUrl();

// The feed, a check every 86400 seconds and one background check now; never fails.
QCoro::Task<> initDesktopUpdater(DesktopUpdater *updater);
// The check the user asked for; failures reach the caller.
QCoro::Task<> checkForDesktopUpdates(DesktopUpdater *updater);
