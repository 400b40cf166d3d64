// The real application for end-to-end tests: started in this process exactly
// as main starts it (the same start-up, singletons, dialog hosts and QML
// module) over a temporary home, and driven through its window with real key
// and mouse events. A warning of its QML engine fails the running test. The home can be handed to a child process, which starts
// the application again over the same data: a restart.
#pragma once

#include "app/app_services.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

class QQmlApplicationEngine;

namespace e2e {

// A home of one's own: the data, configuration, cache and runtime folders of
// the application inside a temporary folder, and the protected store: the
// session's Secret Service (the test command starts one) under a service name
// of its own, so that tests running side by side and a developer's own
// keyring never meet; without a Secret Service, the in-memory store, which
// does not outlive the process.
class Home {
public:
    Home();
    // The home of an earlier run handed down by environment() (a restart);
    // none when this process was not started that way.
    static std::optional<Home> inherited();

    const QString &path() const { return m_path; }
    bool realKeyring() const { return !m_service.isEmpty(); }
    // For a child process that starts the application over this home.
    QProcessEnvironment environment() const;
    // Points this process at the home. Call before the application starts.
    void install() const;
    // A protected store over the home's: the session's keyring under the
    // home's service name, or a new in-memory store.
    std::shared_ptr<SecureStoreBackend> secureStore() const;

private:
    Home(QString path, QString service);

    std::shared_ptr<QTemporaryDir> m_dir; // none for an inherited home
    QString m_path;
    QString m_service;
};

// Whether a Secret Service answers on the session bus.
bool secretServiceAvailable();

// A restart: this test program started again over `home`, running only
// `testFunctions` in their order (each finds the home through
// Home::inherited()). The event loop of this process keeps running while it
// waits, so servers of this process answer the restarted application.
class Restart {
public:
    Restart(const Home &home, const QStringList &testFunctions, const QProcessEnvironment &extra = {});
    Restart(const Home &home, const QString &testFunction, const QProcessEnvironment &extra = {})
        : Restart(home, QStringList{testFunction}, extra)
    {
    }
    ~Restart();
    // Until a line of the child's output contains `text`; false when it ends first or after the time.
    bool waitForOutput(const QString &text, int timeoutMs = 300000);
    // Until it has ended; true when it passed every one of `testFunctions`.
    bool passed(int timeoutMs = 300000);
    QString output() const { return m_output; }

private:
    std::unique_ptr<QProcess> m_process;
    QStringList m_functions;
    QString m_output;
};

class App {
public:
    // Starts the application over `home` (installed first) and waits until its
    // window is shown and the account scope is open. `prepare` sees the
    // composition root before anything starts (to put a service on a test's
    // bus, say). On failure window() is null and error() says why.
    explicit App(const Home &home, const std::function<void(AppServices &)> &prepare = {});
    // The same with the root built from `options` (the account's server, say).
    App(const Home &home, AppServices::Options options, const std::function<void(AppServices &)> &prepare = {});
    ~App();

    QQuickWindow *window() const { return m_window; }
    // The application's composition root.
    AppServices &services() const { return *m_services; }
    // The window's colour in each frame it drew until the start-up finished,
    // from its very first.
    QList<QColor> startFrameColours() const { return *m_startFrames; }
    QString error() const { return m_error; }
    QString location() const;

    // The first shown item with that objectName, popups included; null when none.
    QQuickItem *find(const QString &name) const;
    // The same, at or below `under` (a page, say) only.
    QQuickItem *find(const QString &name, QQuickItem *under) const;
    // Waits for it to be shown (and fully opaque, so a click would reach it).
    QQuickItem *waitFor(const QString &name, int timeoutMs = 10000) const;
    // The first shown item whose "text" is `text` (a button's or a label's), popups included.
    QQuickItem *findText(const QString &text, const char *className = "QQuickItem") const;
    // Until the item stands still in the window (a sheet or a menu has
    // finished sliding in); false when it is still moving after the time.
    bool waitStill(const QQuickItem *item, int timeoutMs = 10000) const;
    // Every shown item of a class (by class name), in the order of the scene.
    QList<QQuickItem *> shownOfClass(const char *className, QQuickItem *under = nullptr) const;
    // The shown tool tip's text; empty when none is shown.
    QString shownToolTip() const;
    // Open popups (dialogs, sheets, menus) of the window, tool tips left out.
    int openPopups() const;

    void click(const QQuickItem *item) const;
    void clickAt(QPointF windowPos) const;
    void hover(const QQuickItem *item) const;
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const;
    void type(const QString &text) const;
    // Clicks into the text field of a form field (its "<name>Input"), waits
    // for the focus and types; false when the field or the focus does not come.
    bool typeInto(const QString &field, const QString &text) const;
    // A finger-like drag over the window: press, moves every 16 ms, release.
    void drag(QPointF from, QPointF to, int steps = 6) const;
    // A turn of the mouse wheel over a point, in eighths of a degree (120: one
    // notch), with the keys held (Ctrl, say) as the window reports them.
    void wheel(QPointF windowPos, int angleDeltaY, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const;
    // The same with one finger of a touch screen.
    void touchDrag(QPointF from, QPointF to, int steps = 6) const;
    // A point at fractions of the window's size.
    QPointF at(qreal fx, qreal fy) const;

    // Until the pages have finished sliding: a page still moving takes no
    // click where it will stand.
    void settle() const;
    // Until the start page shows the welcome page or, when the library holds
    // charts, the reader; false when neither comes.
    bool waitForHome(int timeoutMs = 60000) const;
    // Shows the reader's bars (the personal or the ensemble's) by a tap, so that they stay until the next
    // turn; false when no reader is shown or the bars do not come.
    bool showReaderBars() const;
    // Opens the navigation drawer from the page's bar (or the reader's, shown
    // first when hidden) and chooses the destination of that title; false
    // when either is not there.
    bool goThroughDrawer(const QString &title) const;

    // Turns the wheel over the middle of the window until the item is
    // inside it; false when it does not come into sight.
    bool wheelIntoView(const QQuickItem *item) const;
    // The same with the wheel turned over a point (a drawer, say).
    bool wheelIntoView(const QQuickItem *item, QPointF over) const;

    // What the window shows.
    QImage grab() const;
    // Keeps a picture of the window as <name>.png in the folder that
    // TAMBREL_E2E_SCREENSHOTS names, for a person to look at; nothing when unset.
    void screenshot(const QString &name) const;

private:
    std::unique_ptr<AppServices> m_services;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::shared_ptr<QList<QColor>> m_startFrames = std::make_shared<QList<QColor>>();
    QPointer<QQuickWindow> m_window;
    QString m_error;
};

} // namespace e2e
