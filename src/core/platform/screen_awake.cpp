/*
 * Keeps the display on while at least one reader is shown and the setting allows it.
 * ScreenAwakeRequest objects raise and lower a count in ScreenAwake, and update() turns count and
 * setting into one held flag, passing only its changes to a platform backend. The backend reports
 * through holdAnswered whether the system granted the hold, which sets the refused flag. On
 * Windows the answer comes within the call; elsewhere it arrives later over D-Bus.
 */
#include "core/platform/screen_awake.h"

#include "core/diagnostics/app_log.h"
#include "core/settings/app_settings.h"
#include "core/util/service_registry.h"

#include <QJSEngine>
#include <QQmlEngine>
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
        // ES_CONTINUOUS makes the state last until the next call, and on its own it clears the
        // hold. The state belongs to the calling thread, so hold and release must come from the
        // same one.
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

// Works towards the latest wish with one call on the bus at a time. m_wanted is that wish, and a
// set m_cookie means the service has granted a hold that is not yet given back.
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
    // If a hold is let go while Inhibit is still waiting, setHeld(false) only records the wish.
    // The reply then brings the cookie, apply() runs again, finds a cookie nobody wants and sends
    // UnInhibit.
    void apply()
    {
        // Without the m_failed test, the apply() that follows a refused Inhibit would send it
        // again at once, and so on without end.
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
            // The cookie is dropped when the call is sent, not when it is answered, so a failed
            // UnInhibit is logged and not repeated.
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
        // The call belongs to this backend: one still waiting for its reply
        // when the backend goes is dropped with it, never answered into a
        // backend that is gone (nor left behind, holding the bus connection).
        auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 5000), &m_calls);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [this, done](QDBusPendingCallWatcher *w) {
                             w->deleteLater();
                             // The flag must be cleared and done() run before apply(), which
                             // otherwise would return early or decide without the new cookie or
                             // failure.
                             m_inFlight = false;
                             done(QDBusPendingReply<>(*w).reply());
                             apply();
                         });
    }

public:
    ~DBusBackend() override
    {
        // The bus lets go of a cookie whose owner left, but say so anyway.
        if (m_cookie) {
            QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, u"UnInhibit"_s);
            call << *m_cookie;
            m_bus.asyncCall(call);
        }
    }

private:
    QDBusConnection m_bus;
    QObject m_calls; // parent of the calls in flight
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

ScreenAwake::ScreenAwake(AppSettings *settings, QObject *parent) : QObject(parent), m_settings(settings)
{
    connect(m_settings, &AppSettings::keepScreenAwakeChanged, this, &ScreenAwake::update);
}

ScreenAwake *ScreenAwake::create(QQmlEngine *engine, QJSEngine *)
{
    return serviceForQml<ScreenAwake>(engine);
}

ScreenSaverBackend *ScreenAwake::backend()
{
    // Made on first need, so a backend set beforehand is used instead of the platform's.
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
    // The old backend lets go before it is replaced, and its refusal is cleared because it says
    // nothing about the new one. A hold in force is then asked for again; after a null backend,
    // backend() makes the platform's own.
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
    // An unmatched call must not take the count below zero, or the next reader shown would not
    // bring it above zero and the screen could sleep.
    if (m_readers == 0)
        return;
    --m_readers;
    Q_EMIT readersChanged();
    update();
}

void ScreenAwake::update()
{
    // A second reader raises the count from 1 to 2 but leaves held true, so the backend hears
    // nothing until the last one goes or the setting changes.
    const bool held = m_readers > 0 && m_settings->keepScreenAwake();
    if (held == m_held)
        return;
    m_held = held;
    backend()->setHeld(held);
    Q_EMIT heldChanged();
}

ScreenAwakeRequest::ScreenAwakeRequest(QObject *parent) : QObject(parent) {}

ScreenAwakeRequest::ScreenAwakeRequest(ScreenAwake *awake, QObject *parent) : QObject(parent), m_awake(awake)
{
    if (m_awake)
        m_awake->readerShown();
}

void ScreenAwakeRequest::classBegin()
{
    // QML calls this before it sets properties, so a request declared inactive is corrected
    // afterwards through setActive().
    m_awake = serviceFor<ScreenAwake>(this);
    if (m_awake && m_active)
        m_awake->readerShown();
}

ScreenAwakeRequest::~ScreenAwakeRequest()
{
    if (m_active && m_awake)
        m_awake->readerGone();
}

void ScreenAwakeRequest::setActive(bool active)
{
    // Repeated values must stop here, since each real change moves the shared count by one and a
    // repeat would unbalance it.
    if (active == m_active)
        return;
    m_active = active;
    if (m_awake) {
        if (active)
            m_awake->readerShown();
        else
            m_awake->readerGone();
    }
    Q_EMIT activeChanged();
}
