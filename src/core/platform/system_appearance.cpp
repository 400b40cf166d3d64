#include "core/platform/system_appearance.h"

#include "core/diagnostics/app_log.h"
#include "core/util/async.h"
#include "core/util/service_registry.h"

#include <QCoreApplication>
#include <QEvent>
#include <QJSEngine>
#include <QQmlEngine>

#ifdef Q_OS_WIN
#include <QSettings>
#include <windows.h>
#else
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#endif

using namespace Qt::StringLiterals;

namespace {
const QString appearance = u"org.freedesktop.appearance"_s;
const QString gnomeInterface = u"org.gnome.desktop.interface"_s;

#ifndef Q_OS_WIN
const QString portalService = u"org.freedesktop.portal.Desktop"_s;
const QString portalPath = u"/org/freedesktop/portal/desktop"_s;
const QString settingsInterface = u"org.freedesktop.portal.Settings"_s;

// Values travel wrapped in D-Bus variants, sometimes twice (older portals).
QVariant unwrap(QVariant value)
{
    for (int i = 0; i < 4; ++i) {
        if (value.userType() == qMetaTypeId<QDBusVariant>())
            value = value.value<QDBusVariant>().variant();
        else if (value.userType() == qMetaTypeId<QDBusArgument>()
                 && value.value<QDBusArgument>().currentType() == QDBusArgument::VariantType)
            value = value.value<QDBusArgument>().asVariant();
        else
            break;
    }
    return value;
}
#endif
} // namespace

SystemAppearance::SystemAppearance(QObject *parent)
    : QObject(parent), m_read(std::make_shared<Completion>())
{
#ifdef Q_OS_WIN
    readWindows();
    // Windows announces a changed app theme (and other system settings) as a
    // theme change to every window; the registry then holds the new value.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
    m_read->finish();
#else
    useBus(QDBusConnection::sessionBus());
#endif
}

SystemAppearance *SystemAppearance::create(QQmlEngine *engine, QJSEngine *)
{
    return serviceForQml<SystemAppearance>(engine);
}

QCoro::Task<> SystemAppearance::firstReading(std::chrono::milliseconds limit)
{
    try {
        co_await withTimeout(awaitCompletion(m_read), limit);
    } catch (const TimeoutException &) {
        // A portal that is slow to start: the scheme follows when it answers.
        AppLog::warn(lcAppearance, u"no reading from the desktop yet"_s);
    }
}

void SystemAppearance::apply(const QString &nameSpace, const QString &key, const QVariant &value)
{
    if (nameSpace == appearance && key == QLatin1String("color-scheme")) {
        // 1 prefers dark; 0 (no preference), 2 (light) and unknown values are light.
        m_portalDark = value.toUInt() == 1;
    } else if (nameSpace == appearance && key == QLatin1String("reduced-motion")) {
        m_portalReducedMotion = value.toUInt() == 1;
    } else if (nameSpace == gnomeInterface && key == QLatin1String("enable-animations")) {
        m_animationsOff = value.isValid() && !value.toBool();
    } else {
        return;
    }
    publish();
}

void SystemAppearance::publish()
{
    const bool dark = m_portalDark;
    const bool reduced = m_portalReducedMotion || m_animationsOff;
    if (dark != m_dark) {
        m_dark = dark;
        Q_EMIT darkChanged();
    }
    if (reduced != m_reducedMotion) {
        m_reducedMotion = reduced;
        Q_EMIT reducedMotionChanged();
    }
}

#ifdef Q_OS_WIN

void SystemAppearance::readWindows()
{
    const QSettings personalize(u"HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"_s,
                                QSettings::NativeFormat);
    // Absent before Windows 10's dark mode: light.
    m_portalDark = personalize.value(u"AppsUseLightTheme"_s, 1).toInt() == 0;
    BOOL animate = TRUE;
    m_animationsOff = SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &animate, 0) && !animate;
    publish();
}

bool SystemAppearance::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ThemeChange && watched->isWindowType())
        readWindows();
    return QObject::eventFilter(watched, event);
}

#else

void SystemAppearance::useBus(const QDBusConnection &bus)
{
    if (!m_busName.isEmpty()) {
        QDBusConnection(m_busName)
            .disconnect(portalService, portalPath, settingsInterface, u"SettingChanged"_s, this,
                        SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    }
    m_busName = bus.name();
    m_portalDark = m_portalReducedMotion = m_animationsOff = false;
    const int generation = ++m_generation;
    // Each bus is read afresh; whoever waits, waits for this reading.
    m_read->finish();
    m_read = std::make_shared<Completion>();
    if (!bus.isConnected()) {
        publish();
        m_read->finish();
        return;
    }
    // Listen first, so that no change between the reading and its reply is lost.
    // The slot takes a QDBusVariant, and QtDBus refuses to hook a slot whose
    // argument type is not registered yet (nothing else may have used it at start).
    qRegisterMetaType<QDBusVariant>();
    if (!QDBusConnection(bus).connect(portalService, portalPath, settingsInterface, u"SettingChanged"_s, this,
                                      SLOT(onSettingChanged(QString, QString, QDBusVariant)))) {
        AppLog::warn(lcAppearance, u"the desktop's setting changes cannot be followed: "_s + bus.lastError().message());
    }
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, u"ReadAll"_s);
    call << QStringList{appearance, gnomeInterface};
    // D-Bus's own time-out: a portal started on demand on a busy login may take
    // seconds to answer, and a reading given up on leaves the theme light until
    // the desktop's next change.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection(bus).asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, generation, read = m_read](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (generation != m_generation)
            return;
        const QDBusMessage reply = QDBusPendingReply<>(*w).reply();
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            QMap<QString, QVariantMap> all;
            reply.arguments().constFirst().value<QDBusArgument>() >> all;
            for (auto space = all.cbegin(); space != all.cend(); ++space) {
                for (auto setting = space->cbegin(); setting != space->cend(); ++setting)
                    apply(space.key(), setting.key(), unwrap(setting.value()));
            }
        } else {
            // No portal (a bare window manager, say): light, and things move.
            AppLog::breadcrumb(lcAppearance, u"the desktop portal gave no settings: "_s + reply.errorMessage());
        }
        publish();
        read->finish();
    });
}

void SystemAppearance::onSettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value)
{
    apply(nameSpace, key, unwrap(value.variant()));
}

#endif
