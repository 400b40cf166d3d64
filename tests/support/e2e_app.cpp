#include "support/e2e_app.h"

#include "app/app_services.h"
#include "app/router.h"
#include "app/startup.h"
#include "core/secure/secure_storage.h"
#include "core/updates/desktop_updater.h"
#include "core/secure/secure_store_backend.h"
#include "app/account_scope.h"
#include "core/widgets/popup_layer.h"
#include "support/quick_items.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QPointingDevice>
#include <QQmlApplicationEngine>
#include <QRegularExpression>
#include <QStyleHints>
#include <QUuid>
#include <QWheelEvent>
#include <QtTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
const char *const kHomeVariable = "TAMBREL_E2E_HOME";
const char *const kServiceVariable = "TAMBREL_E2E_KEYRING_SERVICE";

bool shown(const QQuickItem *item)
{
    for (const QQuickItem *i = item; i; i = i->parentItem()) {
        if (!i->isVisible() || i->opacity() <= 0)
            return false;
    }
    return item->window() != nullptr;
}

void collect(QQuickItem *from, const std::function<bool(QQuickItem *)> &take, QList<QQuickItem *> &out)
{
    if (!from || !from->isVisible())
        return;
    if (take(from))
        out.append(from);
    for (QQuickItem *child : from->childItems())
        collect(child, take, out);
}
} // namespace

namespace e2e {

bool secretServiceAvailable()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface()
           && bus.interface()->isServiceRegistered(u"org.freedesktop.secrets"_s).value();
}

Home::Home() : m_dir(std::make_shared<QTemporaryDir>()), m_path(m_dir->path())
{
    if (secretServiceAvailable())
        m_service = u"TambrelE2E-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

Home::Home(QString path, QString service) : m_path(std::move(path)), m_service(std::move(service)) {}

std::optional<Home> Home::inherited()
{
    const QString path = qEnvironmentVariable(kHomeVariable);
    if (path.isEmpty())
        return std::nullopt;
    return Home(path, qEnvironmentVariable(kServiceVariable));
}

QProcessEnvironment Home::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kHomeVariable), m_path);
    env.insert(QString::fromLatin1(kServiceVariable), m_service);
    return env;
}

void Home::install() const
{
    const QDir home(m_path);
    const QString runtime = home.filePath(u"run"_s);
    for (const QString &dir : {u"data"_s, u"config"_s, u"cache"_s, u"run"_s})
        home.mkpath(dir);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_DATA_HOME", home.filePath(u"data"_s).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(u"config"_s).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(u"cache"_s).toUtf8());
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    // The file dialogs start in the documents and the pictures: those of the
    // home, never the developer's own.
    for (const QString &dir : {u"Documents"_s, u"Pictures"_s})
        home.mkpath(dir);
    QFile dirs(home.filePath(u"config/user-dirs.dirs"_s));
    if (dirs.open(QIODevice::WriteOnly | QIODevice::Truncate))
        dirs.write(u"XDG_DOCUMENTS_DIR=\"%1\"\nXDG_PICTURES_DIR=\"%2\"\n"_s
                       .arg(home.filePath(u"Documents"_s), home.filePath(u"Pictures"_s))
                       .toUtf8());
}

std::shared_ptr<SecureStoreBackend> Home::secureStore() const
{
    if (realKeyring())
        return std::make_shared<KeychainSecureStoreBackend>(m_service);
    return std::make_shared<MemorySecureStoreBackend>();
}

App::App(const Home &home, const std::function<void(AppServices &)> &prepare) : App(home, AppServices::Options{}, prepare) {}

App::App(const Home &home, AppServices::Options options, const std::function<void(AppServices &)> &prepare)
{
    home.install();
    // The sanitizer build derives the database's page keys several times more
    // slowly than a release build; the start-up's own limits would send a
    // loaded test machine to the recovery page.
    const RepositoryOpenLimits roomy{std::chrono::seconds(120), std::chrono::seconds(120)};
    // The tests drive Qt's widget file dialog, whatever the desktop offers.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // What main does, around the test's own application object.
    prepareApplication();
    if (options.openLimits == RepositoryOpenLimits{})
        options.openLimits = roomy;
    // The same for the keyring's answers to the start-up's reads: under the
    // sanitizer and a loaded machine its first answers (its session set up,
    // four reads one after another) can take longer than the two seconds the
    // application gives them, and the stored settings would then not count.
    if (options.storedReadLimit == AppServices::Options{}.storedReadLimit)
        options.storedReadLimit = std::chrono::seconds(60);
    if (!options.secureStore)
        options.secureStore = home.secureStore();
    m_services = std::make_unique<AppServices>(std::move(options));
    // The start-up's update check goes to a closed port on this machine, never
    // the real web host (a test that checks updates names its own feed).
    m_services->desktopUpdater()->useFeed(QUrl(u"https://127.0.0.1:1/updates/appcast-windows.xml"_s));
    if (prepare)
        prepare(*m_services);
    m_engine = std::make_unique<QQmlApplicationEngine>();
    // Every warning of the QML engine (a failed binding, a TypeError, an
    // element refusing a value) fails the test that is running; the log
    // keeps it too.
    QObject::connect(m_engine.get(), &QQmlEngine::warnings, m_engine.get(), [](const QList<QQmlError> &warnings) {
        for (const QQmlError &warning : warnings)
            QTest::qFail(qPrintable(u"QML warning: "_s + warning.toString()), __FILE__, __LINE__);
    });
    // The window is made inside the start-up, hidden; every frame it draws
    // before the start-up is over is noted from the first one on. The colour
    // is read on this thread just before the frame takes the scene's state.
    QObject::connect(m_engine.get(), &QQmlApplicationEngine::objectCreated, m_engine.get(),
                     [frames = m_startFrames](QObject *object) {
                         auto *window = qobject_cast<QQuickWindow *>(object);
                         if (!window)
                             return;
                         // Ten frames past the start-up's end: a colour still
                         // fading shows in them.
                         auto after = std::make_shared<int>(0);
                         auto conn = std::make_shared<QMetaObject::Connection>();
                         *conn = QObject::connect(window, &QQuickWindow::afterAnimating, window,
                                                  [frames, window, after, conn] {
                                                      if (window->isExposed())
                                                          frames->append(window->color());
                                                      if (window->property("started").toBool() && ++*after >= 10)
                                                          QObject::disconnect(*conn);
                                                  });
                     });
    startApplication(m_engine.get(), m_services.get());

    QElapsedTimer clock;
    clock.start();
    auto waitUntil = [&](const std::function<bool()> &done, int limitMs) {
        return QTest::qWaitFor(done, int(std::max<qint64>(0, limitMs - clock.elapsed())));
    };
    if (!waitUntil([this] { return !m_engine->rootObjects().isEmpty(); }, 60000)) {
        m_error = u"the main window was not loaded"_s;
        return;
    }
    auto *window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
    if (!window || !QTest::qWaitForWindowExposed(window, 30000)) {
        m_error = u"the main window was not shown"_s;
        return;
    }
    if (!waitUntil([window] { return window->property("started").toBool(); }, 60000)) {
        m_error = u"the start-up did not finish"_s;
        return;
    }
    if (!waitUntil(
            [this] {
                AccountScopeState *scope = m_services->accountScope()->current();
                return scope && scope->status() != AccountScopeState::Opening;
            },
            150000)) {
        m_error = u"the account scope did not open"_s;
        return;
    }
    // Key events go to the focus window, as they do for a user.
    window->requestActivate();
    if (!QTest::qWaitForWindowActive(window, 10000)) {
        m_error = u"the window did not get the keyboard focus"_s;
        return;
    }
    m_window = window;
}

App::~App()
{
    if (m_window)
        m_window->close();
    m_engine.reset();
    m_services.reset();
}

QString App::location() const
{
    return m_services->router()->location();
}

QQuickItem *App::find(const QString &name) const
{
    return m_window ? find(name, m_window->contentItem()) : nullptr;
}

QQuickItem *App::find(const QString &name, QQuickItem *under) const
{
    if (!m_window || !under)
        return nullptr;
    QList<QQuickItem *> found;
    collect(under, [&](QQuickItem *i) { return i->objectName() == name && shown(i); }, found);
    return found.isEmpty() ? nullptr : found.constFirst();
}

QQuickItem *App::waitFor(const QString &name, int timeoutMs) const
{
    QQuickItem *item = nullptr;
    QTest::qWaitFor(
        [&] {
            item = find(name);
            return item && testsupport::effectiveOpacity(item) >= 1.0;
        },
        timeoutMs);
    return item && testsupport::effectiveOpacity(item) >= 1.0 ? item : nullptr;
}

QQuickItem *App::findText(const QString &text, const char *className) const
{
    QList<QQuickItem *> found;
    if (m_window)
        collect(m_window->contentItem(),
                [&](QQuickItem *i) {
                    return i->inherits(className) && shown(i) && i->property("text").toString() == text;
                },
                found);
    return found.isEmpty() ? nullptr : found.constFirst();
}

bool App::waitStill(const QQuickItem *item, int timeoutMs) const
{
    return testsupport::waitStill(m_window, item, timeoutMs);
}

QList<QQuickItem *> App::shownOfClass(const char *className, QQuickItem *under) const
{
    QList<QQuickItem *> found;
    if (m_window)
        collect(under ? under : m_window->contentItem(),
                [&](QQuickItem *i) { return i->inherits(className) && shown(i); }, found);
    return found;
}

QString App::shownToolTip() const
{
    for (QObject *popup : PopupLayer::openPopups(m_window)) {
        if (popup->inherits("QQuickToolTip"))
            return popup->property("text").toString();
    }
    return {};
}

int App::openPopups() const
{
    int n = 0;
    for (QObject *popup : PopupLayer::openPopups(m_window))
        n += popup->inherits("QQuickToolTip") ? 0 : 1;
    return n;
}

void App::click(const QQuickItem *item) const
{
    testsupport::clickItem(m_window, item);
}

void App::clickAt(QPointF windowPos) const
{
    QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, windowPos.toPoint());
}

void App::hover(const QQuickItem *item) const
{
    QTest::mouseMove(m_window, testsupport::settledCentreOf(item));
}

void App::key(Qt::Key key, Qt::KeyboardModifiers modifiers) const
{
    QTest::keyClick(m_window, key, modifiers);
}

void App::type(const QString &text) const
{
    for (const QChar c : text)
        QTest::keyClick(m_window, c.toLatin1());
}

bool App::typeInto(const QString &field, const QString &text) const
{
    QQuickItem *input = waitFor(field + u"Input"_s);
    if (!input)
        return false;
    click(input);
    if (!QTest::qWaitFor([input] { return input->hasActiveFocus(); }, 5000))
        return false;
    type(text);
    return true;
}

void App::drag(QPointF from, QPointF to, int steps) const
{
    QTest::mousePress(m_window, Qt::LeftButton, Qt::NoModifier, from.toPoint());
    for (int i = 1; i <= steps; ++i)
        QTest::mouseMove(m_window, (from + (to - from) * (qreal(i) / steps)).toPoint(), 16);
    QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, to.toPoint(), 16);
}

void App::wheel(QPointF windowPos, int angleDeltaY, Qt::KeyboardModifiers modifiers) const
{
    QWheelEvent event(windowPos, m_window->mapToGlobal(windowPos), QPoint(), QPoint(0, angleDeltaY), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    // A Flickable does not move for a turn that seems to come no later than
    // the pointer's last event. The test's mouse events count from zero and
    // its touches from the start of the application: the time since the
    // system started is later than either.
    QElapsedTimer now;
    now.start();
    event.setTimestamp(ulong(now.msecsSinceReference()));
    QCoreApplication::sendEvent(m_window, &event);
}

void App::touchDrag(QPointF from, QPointF to, int steps) const
{
    static QPointingDevice *const screen = QTest::createTouchDevice();
    // Touches are timed by the clock of their delivery, so each is delivered
    // at once and the window is left to draw between the moves only: a frame
    // drawn slowly between the last move and the release would read as a
    // finger that came to rest before it let go.
    QTest::QTouchEventSequence touch = QTest::touchEvent(m_window, screen, false);
    touch.press(0, from.toPoint(), m_window);
    touch.commit(false);
    for (int i = 1; i <= steps; ++i) {
        // The finger's pace is part of the gesture (a fling is read from the
        // time between moves): one frame between moves, as a real finger.
        QTest::qWait(16);
        touch.move(0, (from + (to - from) * (qreal(i) / steps)).toPoint(), m_window);
        touch.commit(false);
    }
    touch.release(0, to.toPoint(), m_window);
    touch.commit();
}

QPointF App::at(qreal fx, qreal fy) const
{
    return QPointF(m_window->width() * fx, m_window->height() * fy);
}

void App::settle() const
{
    QTest::qWaitFor(
        [this] {
            QQuickItem *view = find(u"routerView"_s);
            return view && !view->property("busy").toBool();
        },
        20000);
    // Pop-ups move in and out by the style's own transitions (a drawer
    // slides, a sheet rises): each one shown has finished coming in, and
    // each one closing has gone.
    QTest::qWaitFor(
        [this] {
            const QList<QObject *> popups = PopupLayer::openPopups(m_window);
            return std::all_of(popups.begin(), popups.end(),
                               [](QObject *popup) { return popup->property("opened").toBool(); });
        },
        10000);
    QQuickTest::qWaitForPolish(m_window);
}

bool App::waitForHome(int timeoutMs) const
{
    QTest::qWaitFor([this] { return find(u"emptyHome"_s) || find(u"homeReaderShell"_s); }, timeoutMs);
    settle();
    return find(u"emptyHome"_s) || find(u"homeReaderShell"_s);
}

bool App::showReaderBars() const
{
    QQuickItem *shell = find(u"homeReaderShell"_s);
    if (!shell)
        shell = find(u"ensembleReaderShell"_s);
    if (!shell)
        return false;
    // A tap in the middle toggles the bars, and bars shown by a toggle stay
    // (those shown otherwise may be about to hide by themselves): a second
    // tap when the first one hid them.
    auto tap = [this] {
        // Measures the double-click interval: a tap sooner after the last
        // would be read as a double tap.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 20);
        clickAt(at(0.5, 0.5));
    };
    tap();
    if (!shell->property("barsVisible").toBool())
        tap();
    // Past the slide-in, so that clicks land on the buttons.
    auto standing = [this] {
        QQuickItem *bar = find(u"readerTopBar"_s);
        return bar && bar->y() == 0.0;
    };
    QTest::qWaitFor(standing, 5000);
    return shell->property("barsVisible").toBool() && standing();
}

bool App::goThroughDrawer(const QString &title) const
{
    QQuickItem *menu = find(u"appBarMenu"_s);
    if (!menu) {
        // Either reader: its menu button is on the bars. Bars shown by a key
        // or a turn hide by themselves, maybe while the button is aimed at;
        // bars shown by a tap stay.
        QQuickItem *shell = find(u"homeReaderShell"_s);
        if (!shell)
            shell = find(u"ensembleReaderShell"_s);
        if (shell && !showReaderBars()) {
            qWarning("goThroughDrawer: the reader's bars did not show");
            return false;
        }
        menu = find(u"readerMenuButton"_s);
    }
    if (!menu) {
        qWarning("goThroughDrawer: no menu button");
        return false;
    }
    click(menu);
    QQuickItem *tile = waitFor(u"drawerTile:"_s + title);
    if (!tile) {
        qWarning("goThroughDrawer: no drawer tile %s", qPrintable(title));
        return false;
    }
    // The drawer slides in: the tile is aimed at once it stands.
    auto drawerOut = [this] {
        for (QObject *popup : PopupLayer::openPopups(m_window)) {
            if (popup->inherits("QQuickDrawer"))
                return popup->property("position").toReal() >= 1.0;
        }
        return false;
    };
    QTest::qWaitFor(drawerOut, 20000);
    click(tile);
    QTest::qWaitFor([&] { return openPopups() == 0; }, 20000);
    settle();
    if (openPopups() != 0)
        qWarning("goThroughDrawer: the drawer stayed open after %s", qPrintable(title));
    return openPopups() == 0;
}

bool App::wheelIntoView(const QQuickItem *item) const
{
    return wheelIntoView(item, at(0.5, 0.5));
}

bool App::wheelIntoView(const QQuickItem *item, QPointF over) const
{
    auto inside = [this, item] {
        const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return r.top() >= 0 && r.bottom() <= m_window->height();
    };
    // The view the wheel turns, and the wait until it has come to rest where
    // the wheel left it.
    QQuickItem *view = item->parentItem();
    while (view && !view->inherits("QQuickFlickable"))
        view = view->parentItem();
    auto rest = [view] {
        if (view)
            QTest::qWaitFor([view] { return !view->property("moving").toBool(); }, 5000);
    };
    for (int turns = 0; !inside() && turns < 50; ++turns) {
        const bool below = item->mapToScene(QPointF()).y() > m_window->height() / 2.0;
        wheel(over, below ? -120 : 120);
        rest();
    }
    settle();
    return inside();
}

QImage App::grab() const
{
    return m_window ? m_window->grabWindow() : QImage();
}

void App::screenshot(const QString &name) const
{
    const QString folder = qEnvironmentVariable("TAMBREL_E2E_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    grab().save(QDir(folder).filePath(name + u".png"_s));
}

Restart::Restart(const Home &home, const QStringList &testFunctions, const QProcessEnvironment &extra)
    : m_process(std::make_unique<QProcess>()), m_functions(testFunctions)
{
    QProcessEnvironment env = home.environment();
    for (const QString &key : extra.keys())
        env.insert(key, extra.value(key));
    m_process->setProcessEnvironment(env);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(m_process.get(), &QProcess::readyRead, m_process.get(),
                     [this] { m_output += QString::fromUtf8(m_process->readAll()); });
    m_process->start(QCoreApplication::applicationFilePath(), testFunctions);
}

Restart::~Restart()
{
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(10000);
    }
}

bool Restart::waitForOutput(const QString &text, int timeoutMs)
{
    QTest::qWaitFor([&] { return m_output.contains(text) || m_process->state() == QProcess::NotRunning; }, timeoutMs);
    m_output += QString::fromUtf8(m_process->readAll());
    return m_output.contains(text);
}

bool Restart::passed(int timeoutMs)
{
    QTest::qWaitFor([&] { return m_process->state() == QProcess::NotRunning; }, timeoutMs);
    m_output += QString::fromUtf8(m_process->readAll());
    if (m_process->state() != QProcess::NotRunning) {
        // Still running: where it hangs, for the report.
        QProcess gdb;
        gdb.setProcessChannelMode(QProcess::MergedChannels);
        gdb.start(u"gdb"_s, {u"-p"_s, QString::number(m_process->processId()), u"-batch"_s, u"-ex"_s,
                             u"thread apply all bt 25"_s});
        gdb.waitForFinished(60000);
        m_output += u"\n--- the restarted run still runs; its threads:\n"_s + QString::fromUtf8(gdb.readAll());
    }
    const bool passed = m_process->state() == QProcess::NotRunning
                        && m_process->exitStatus() == QProcess::NormalExit && m_process->exitCode() == 0
                        && std::all_of(m_functions.cbegin(), m_functions.cend(), [this](const QString &function) {
                               return m_output.contains(QRegularExpression(
                                   u"PASS   : \\w+::"_s + QRegularExpression::escape(function) + u"\\(\\)"_s));
                           });
    if (!passed && m_process->state() == QProcess::NotRunning) {
        // How it ended, for the report: a run killed by a signal leaves no
        // output of its own.
        m_output += m_process->exitStatus() == QProcess::CrashExit
                        ? u"\n--- the restarted run crashed: "_s + m_process->errorString()
                        : u"\n--- the restarted run ended with exit code "_s + QString::number(m_process->exitCode());
    }
    if (!passed) {
        // Whole, here: a failure's message keeps only its first kilobyte.
        qInfo().noquote() << u"--- the restarted run's output:\n"_s + m_output;
    }
    return passed;
}

} // namespace e2e
