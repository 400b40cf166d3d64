// Keeps the display from dimming or locking while a chart is read: every
// reader on screen holds a ScreenAwakeRequest, and while at least one is held
// and the user's "keep the screen awake" setting is on, the system's screen
// saver is held off (on Linux the session bus's org.freedesktop.ScreenSaver
// Inhibit; on Windows the thread's execution state). The hold ends when the
// last reader goes or the setting is turned off.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class AppSettings;
class QJSEngine;
class QQmlEngine;
#ifndef Q_OS_WIN
class QDBusConnection;
#endif

// The system side: asked to hold the screen saver off or to let it go. It
// says through `holdAnswered` whether the system granted a hold it was asked
// for (a release has no answer that matters).
class ScreenSaverBackend {
public:
    virtual ~ScreenSaverBackend() = default;
    virtual void setHeld(bool held) = 0;
    std::function<void(bool granted)> holdAnswered;
};

#ifndef Q_OS_WIN
// org.freedesktop.ScreenSaver on a session bus. Calls are asynchronous: the
// UI thread never waits for the bus, and a release asked for while the
// Inhibit reply is still under way is sent once the cookie arrives.
std::unique_ptr<ScreenSaverBackend> makeDBusScreenSaverBackend(const QDBusConnection &bus);
#endif

class ScreenAwake : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The hold asked of the system now.
    Q_PROPERTY(bool held READ isHeld NOTIFY heldChanged FINAL)
    Q_PROPERTY(int readers READ readers NOTIFY readersChanged FINAL)
    // The system refused the last hold it was asked for (no screen-saver
    // service, say): the display may dim although the setting is on.
    Q_PROPERTY(bool refused READ isRefused NOTIFY refusedChanged FINAL)
public:
    // Built by the composition root; QML gets the root's through create().
    ScreenAwake(AppSettings *settings, QObject *parent);
    static ScreenAwake *create(QQmlEngine *engine, QJSEngine *);

    bool isHeld() const { return m_held; }
    int readers() const { return m_readers; }
    bool isRefused() const { return m_refused; }

    void readerShown();
    void readerGone();
    // Tests put a backend on a private bus; null returns to the default.
    void setBackend(std::unique_ptr<ScreenSaverBackend> backend);

Q_SIGNALS:
    void heldChanged();
    void readersChanged();
    void refusedChanged();

private:
    void update();
    ScreenSaverBackend *backend();
    void adopt(std::unique_ptr<ScreenSaverBackend> backend);
    void setRefused(bool refused);

    AppSettings *m_settings;
    std::unique_ptr<ScreenSaverBackend> m_backend;
    int m_readers = 0;
    bool m_held = false;
    bool m_refused = false;
};

// Held by a reader for as long as it exists (and is active), from the moment
// QML has made it: it tells the ScreenAwake of its engine's root.
class ScreenAwakeRequest : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged FINAL)
public:
    // QML's: it holds from classBegin(), through its engine's root.
    explicit ScreenAwakeRequest(QObject *parent = nullptr);
    // C++'s: it holds at once, through `awake`.
    explicit ScreenAwakeRequest(ScreenAwake *awake, QObject *parent = nullptr);
    ~ScreenAwakeRequest() override;

    bool isActive() const { return m_active; }
    void setActive(bool active);

    void classBegin() override;
    void componentComplete() override {}

Q_SIGNALS:
    void activeChanged();

private:
    QPointer<ScreenAwake> m_awake;
    bool m_active = true;
};
