// A desktop's settings portal of the tests' own: a private dbus-daemon with
// org.freedesktop.portal.Desktop on it, answering ReadAll from `values` and
// sending SettingChanged when a test changes one. The application reads it
// through SystemAppearance::useBus.
#pragma once

#include <QDBusConnection>
#include <QMap>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantMap>

using PortalSettings = QMap<QString, QVariantMap>;

class FakeDesktopPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    FakeDesktopPortal();
    ~FakeDesktopPortal() override;

    // Starts the daemon and offers the portal on it; false when either fails
    // (dbus-daemon comes with the Debian package dbus).
    bool start();
    // The daemon's address, for a client connection (another process, say).
    QString address() const { return m_address; }
    // A client connection of this process to the daemon, under `name`.
    QDBusConnection clientBus(const QString &name) const;
    // Withdraws or offers the portal's name (a desktop without a portal).
    bool setOffered(bool offered);

    PortalSettings values;
    int reads = 0;
    // Stores the value and announces it as the desktop does.
    void change(const QString &nameSpace, const QString &key, const QVariant &value);

public Q_SLOTS:
    PortalSettings ReadAll(const QStringList &namespaces);

private:
    QProcess m_daemon;
    QString m_address;
    QString m_connection;
};
