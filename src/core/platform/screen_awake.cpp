#include "core/platform/screen_awake.h"

#include "core/diagnostics/app_log.h"
#include "core/settings/app_settings.h"

#include <QJSEngine>
#include <QPointer>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <optional>
#endif

using namespace Qt::StringLiterals;

namespace {

#ifdef Q_OS_WIN
class ExecutionStateBackend : public ScreenSaverBackend {
public:
    void setHeld(bool held) override
    {
        const EXECUTION_STATE state = held ? (ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED) : ES_CONTINUOUS;
        const bool ok = SetThreadExecutionState(state) != 0;
        if (!ok)
            AppLog::warn(lcScreenAwake, u"SetThreadExecutionState failed"_s);
        if (held && holdAnswered)
            holdAnswered(ok);
    }
};
#else
const QString service = u"org.freedesktop.ScreenSaver"_s;
const QString path = u"/org/freedesktop/ScreenSaver"_s;
const QString interface = u"org.freedesktop.ScreenSaver"_s;

class DBusBackend : public ScreenSaverBackend {
public:
    explicit DBusBackend(const QDBusConnection &bus) : m_bus(bus) {}

    void setHeld(bool held) override
    {
        m_wanted = held;
        m_failed = false; // a new wish tries again
        apply();
    }

private:
    void apply()
    {
        if (m_inFlight || m_failed)
            return;
        if (m_wanted && !m_cookie) {
            QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, u"Inhibit"_s);
            call << u"Tambrel"_s << u"Reading a chart"_s;
            send(call, [this](const QDBusMessage &reply) {
                const bool granted = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
                if (granted) {
                    m_cookie = reply.arguments().constFirst().toUInt();
                } else {
                    AppLog::warn(lcScreenAwake, u"Inhibit failed: "_s + reply.errorMessage());
                    m_failed = true;
                }
                if (holdAnswered)
                    holdAnswered(granted);
            });
        } else if (!m_wanted && m_cookie) {
            QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, u"UnInhibit"_s);
            call << *m_cookie;
            m_cookie.reset();
            send(call, [](const QDBusMessage &reply) {
                if (reply.type() != QDBusMessage::ReplyMessage)
                    AppLog::warn(lcScreenAwake, u"UnInhibit failed: "_s + reply.errorMessage());
            });
        }
    }

    template <typename Done>
    void send(const QDBusMessage &call, Done done)
    {
        m_inFlight = true;
        auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 5000));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [this, done, alive = m_alive](QDBusPendingCallWatcher *w) {
                             w->deleteLater();
                             if (!*alive)
                                 return;
                             m_inFlight = false;
                             done(QDBusPendingReply<>(*w).reply());
                             apply();
                         });
    }

public:
    ~DBusBackend() override
    {
        *m_alive = false;
        // The bus lets go of a cookie whose owner left, but say so anyway.
        if (m_cookie) {
            QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, u"UnInhibit"_s);
            call << *m_cookie;
            m_bus.asyncCall(call);
        }
    }

private:
    QDBusConnection m_bus;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_wanted = false;
    bool m_inFlight = false;
    bool m_failed = false;
    std::optional<uint> m_cookie;
};
#endif

} // namespace

#ifndef Q_OS_WIN
std::unique_ptr<ScreenSaverBackend> makeDBusScreenSaverBackend(const QDBusConnection &bus)
{
    return std::make_unique<DBusBackend>(bus);
}
#endif

ScreenAwake::ScreenAwake()
{
    connect(AppSettings::instance(), &AppSettings::keepScreenAwakeChanged, this, &ScreenAwake::update);
}

ScreenAwake *ScreenAwake::instance()
{
    static ScreenAwake *awake = new ScreenAwake();
    return awake;
}

ScreenAwake *ScreenAwake::create(QQmlEngine *, QJSEngine *)
{
    QJSEngine::setObjectOwnership(instance(), QJSEngine::CppOwnership);
    return instance();
}

ScreenSaverBackend *ScreenAwake::backend()
{
    if (!m_backend) {
#ifdef Q_OS_WIN
        adopt(std::make_unique<ExecutionStateBackend>());
#else
        adopt(makeDBusScreenSaverBackend(QDBusConnection::sessionBus()));
#endif
    }
    return m_backend.get();
}

void ScreenAwake::adopt(std::unique_ptr<ScreenSaverBackend> backend)
{
    m_backend = std::move(backend);
    if (!m_backend)
        return;
    // Answers come on this thread (the bus's replies are queued to it); one
    // for a hold that was let go meanwhile still says what the system does.
    QPointer self(this);
    m_backend->holdAnswered = [self](bool granted) {
        if (self)
            self->setRefused(!granted);
    };
}

void ScreenAwake::setRefused(bool refused)
{
    if (refused == m_refused)
        return;
    m_refused = refused;
    Q_EMIT refusedChanged();
}

void ScreenAwake::setBackend(std::unique_ptr<ScreenSaverBackend> backend)
{
    if (m_held && m_backend)
        m_backend->setHeld(false);
    setRefused(false);
    adopt(std::move(backend));
    if (m_held)
        this->backend()->setHeld(true);
}

void ScreenAwake::readerShown()
{
    ++m_readers;
    Q_EMIT readersChanged();
    update();
}

void ScreenAwake::readerGone()
{
    if (m_readers == 0)
        return;
    --m_readers;
    Q_EMIT readersChanged();
    update();
}

void ScreenAwake::update()
{
    const bool held = m_readers > 0 && AppSettings::instance()->keepScreenAwake();
    if (held == m_held)
        return;
    m_held = held;
    backend()->setHeld(held);
    Q_EMIT heldChanged();
}

ScreenAwakeRequest::ScreenAwakeRequest(QObject *parent) : QObject(parent)
{
    ScreenAwake::instance()->readerShown();
}

ScreenAwakeRequest::~ScreenAwakeRequest()
{
    if (m_active)
        ScreenAwake::instance()->readerGone();
}

void ScreenAwakeRequest::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    if (active)
        ScreenAwake::instance()->readerShown();
    else
        ScreenAwake::instance()->readerGone();
    Q_EMIT activeChanged();
}
