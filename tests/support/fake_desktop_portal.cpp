/*
 * Runs a private dbus-daemon and serves a settings interface on it through this object's slots.
 * start() has to succeed first: it reads the daemon's address, which clientBus() connects to, and
 * opens the connection that setOffered() and change() look up by name. change() writes the same
 * map that ReadAll() answers from.
 */
#include "support/fake_desktop_portal.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDeadlineTimer>

using namespace Qt::StringLiterals;

namespace {
const QString service = u"org.freedesktop.portal.Desktop"_s;
const QString path = u"/org/freedesktop/portal/desktop"_s;
} // namespace

// The object's address in hex keeps the connection names apart when several portals live in one
// process.
FakeDesktopPortal::FakeDesktopPortal()
    : m_connection(u"fake-portal-%1"_s.arg(quintptr(this), 0, 16))
{
    qDBusRegisterMetaType<PortalSettings>();
}

FakeDesktopPortal::~FakeDesktopPortal()
{
    QDBusConnection::disconnectFromBus(m_connection);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        m_daemon.waitForFinished();
    }
}

bool FakeDesktopPortal::start()
{
    m_daemon.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
    if (!m_daemon.waitForStarted())
        return false;
    const QDeadlineTimer deadline(10000);
    // Waits in steps of 100 ms for about 10 seconds at most; with no line by then the address
    // stays empty and start() fails.
    while (!m_daemon.canReadLine() && !deadline.hasExpired())
        m_daemon.waitForReadyRead(100);
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    if (m_address.isEmpty())
        return false;
    QDBusConnection bus = QDBusConnection::connectToBus(m_address, m_connection);
    return bus.isConnected() && bus.registerObject(path, this, QDBusConnection::ExportAllSlots)
           && bus.registerService(service);
}

QDBusConnection FakeDesktopPortal::clientBus(const QString &name) const
{
    return QDBusConnection::connectToBus(m_address, name);
}

bool FakeDesktopPortal::setOffered(bool offered)
{
    QDBusConnection bus(m_connection);
    return offered ? bus.registerService(service) : bus.unregisterService(service);
}

void FakeDesktopPortal::change(const QString &nameSpace, const QString &key, const QVariant &value)
{
    values[nameSpace][key] = value;
    QDBusMessage signal = QDBusMessage::createSignal(path, u"org.freedesktop.portal.Settings"_s, u"SettingChanged"_s);
    signal << nameSpace << key << QVariant::fromValue(QDBusVariant(value));
    QDBusConnection(m_connection).send(signal);
}

PortalSettings FakeDesktopPortal::ReadAll(const QStringList &namespaces)
{
    ++reads;
    PortalSettings asked;
    for (const QString &space : namespaces) {
        // A namespace without stored values is left out of the reply, not sent as an empty map.
        if (values.contains(space))
            asked.insert(space, values.value(space));
    }
    return asked;
}
