// The real application window and root, driven through the router and by
// real key events.
#include "app/app_services.h"
#include "app/qml_engine_setup.h"
#include "app/router.h"
#include "core/platform/window_manager.h"
#include "core/secure/secure_storage.h"
#include "core/secure/secure_store_backend.h"
#include "core/settings/app_settings.h"
#include "core/theme/theme.h"
#include "core/widgets/focus_fallback.h"
#include "core/widgets/restart_widget.h"
#include "app/account_scope.h"
#include "data/account/repositories/account_holder.h"
#include "data/account/repositories/account_repository.h"
#include "support/animations_on.h"
#include "core/diagnostics/app_log.h"
#include "support/db_test_env.h"
#include "support/held_store.h"
#include "support/no_ensemble_server.h"
#include "support/run_queued.h"
#include "support/run_task.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {
// Searches the item and then its visual children, depth first, for a visible item whose text is
// exactly this one. An item without a text property reads as an empty string, so an empty search
// text would match almost anything: pass a real sentence.
bool showsText(QQuickItem *item, const QString &text)
{
    if (item->property("text").toString() == text && item->isVisible())
        return true;
    const auto children = item->childItems();
    return std::any_of(children.begin(), children.end(), [&](QQuickItem *c) { return showsText(c, text); });
}
} // namespace

// The tests share one set of services, one engine and one window, built in initTestCase(); init()
// brings them back to the home page and the personal account. A test that changes anything else,
// such as the ensembles, the theme or the window's size, has to put it back itself. Pages are
// looked up from the window downwards at the moment they are needed, because restarts and context
// changes replace them.
class TestAppRoot : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void startsOnTheWelcomePage();
    void navigatesThroughTheRouter();
    void fullScreenKeysToggleAndRestore_data();
    void fullScreenKeysToggleAndRestore();
    void restartRebuildsAtTheSameLocation();
    void restartOutsideAWrapperIsDropped();
    void onlyARealContextChangeRebuildsTheScope();
    void themeModeChangesWithoutRebuildingTheScope();
    void focusFallsBackAfterItWasLost();
    void aWindowLargerThanTheScreenOpensInsideIt();
    void aSilentStoreIsWaitedForAsLongAsTheApplicationWaits();

private:
    QQuickItem *rootItem() const;
    QQuickItem *scopeItem() const;
    QQuickItem *routerView() const;
    QQuickItem *currentPage() const;

    // The scope opens real database files, in a temporary folder.
    testsupport::DbTestEnv m_files;
    // Opening derives the keys of six connections, slow in a sanitizer build.
    AppServices m_services{AppServices::Options{.secureStore = std::make_shared<MemorySecureStoreBackend>(),
                                                .databases = m_files.databases(),
                                                .accountOptions = testsupport::noEnsembleServer(),
                                                .openLimits = {std::chrono::seconds(120), std::chrono::seconds(120)}}};
    // Declared after the services and so destroyed before them: the QML objects go while the
    // services they use still exist.
    QQmlApplicationEngine m_engine;
    // Owned by the engine as its root object; do not delete it here.
    QQuickWindow *m_window = nullptr;
    // Stays for the whole run, while the item it holds is replaced by a restart.
    RestartWidget *m_restart = nullptr;
};

// The order matters: the engine is prepared before Main.qml loads, and the window is on screen
// before "started" is set. The check in between would be worthless after that, since setting
// "started" is what makes the restart widget build its item.
void TestAppRoot::initTestCase()
{
    prepareQmlEngine(&m_engine, m_services);
    m_engine.load(QUrl(u"qrc:/qt/qml/Tambrel/app/Main.qml"_s));
    QCOMPARE(m_engine.rootObjects().size(), 1);
    m_window = qobject_cast<QQuickWindow *>(m_engine.rootObjects().constFirst());
    QVERIFY(m_window);
    m_restart = m_window->findChild<RestartWidget *>(u"restartWidget"_s);
    QVERIFY(m_restart);
    QVERIFY2(!m_restart->item(), "nothing is built before start-up turns the root on");

    m_services.windowManager()->ensureInitialized(m_window);
    m_services.windowManager()->show();
    m_services.windowManager()->focus();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    m_window->setProperty("started", true);
    QTRY_VERIFY(scopeItem());
}

// Runs before each test function and each data row. Switching back to the personal account may
// rebuild the scope, and currentPage() is null meanwhile, so the wait tests the pointer before it
// reads the name.
void TestAppRoot::init()
{
    m_services.router()->go(u"/"_s);
    m_services.account()->switchToLocal();
    // Opening derives the keys of six connections, slow in a sanitizer build.
    QTRY_VERIFY_WITH_TIMEOUT(currentPage() && currentPage()->objectName() == u"page-home"_s, 120000);
}

// Read afresh on each call: after a restart an item remembered from before is the old root.
QQuickItem *TestAppRoot::rootItem() const
{
    return m_restart->item();
}

// The loader's item is null until the scope has been built, and so is the result when the root or
// the loader is not there. Callers wait for a value rather than expect one at once.
QQuickItem *TestAppRoot::scopeItem() const
{
    if (!rootItem())
        return nullptr;
    auto *loader = rootItem()->findChild<QQuickItem *>(u"accountScopeLoader"_s);
    return loader ? loader->property("item").value<QQuickItem *>() : nullptr;
}

QQuickItem *TestAppRoot::routerView() const
{
    QQuickItem *scope = scopeItem();
    return scope ? scope->findChild<QQuickItem *>(u"routerView"_s) : nullptr;
}

// The last link of the chain from rootItem() through scopeItem() and routerView(). A null anywhere
// along it comes out as null here, so code that runs during a rebuild must check before it
// dereferences.
QQuickItem *TestAppRoot::currentPage() const
{
    QQuickItem *view = routerView();
    return view ? view->property("currentItem").value<QQuickItem *>() : nullptr;
}

void TestAppRoot::startsOnTheWelcomePage()
{
    // No charts yet: the home page welcomes the user under the application's name.
    QQuickItem *page = currentPage();
    // The page is already current when init() returns, but its empty state may appear later, hence
    // the wait.
    QTRY_VERIFY_WITH_TIMEOUT(page->findChild<QQuickItem *>(u"emptyHome"_s), 120000);
    QCOMPARE(page->property("title").toString(), u"Tambrel"_s);
    auto *spinner = rootItem()->findChild<QQuickItem *>(u"startupSpinner"_s);
    QVERIFY(spinner);
    // The spinner is still in the tree after start-up; only its visibility tells that start-up is
    // over.
    QVERIFY(!spinner->isVisible());
}

void TestAppRoot::navigatesThroughTheRouter()
{
    Router *router = m_services.router();

    // The query value reaches the page as a number: "12" in the location becomes 12 in its setlist
    // property.
    router->go(u"/?setlist=12"_s);
    QTRY_COMPARE(currentPage()->property("setlist").toInt(), 12);

    router->go(u"/setlists/abc/edit"_s);
    QTRY_VERIFY(currentPage()->objectName() == u"page-setlist-edit"_s);
    // "abc" is no number, so the page gets no id at all and has to say so, instead of opening some
    // default setlist.
    QVERIFY(currentPage()->property("setlistId").isNull() || !currentPage()->property("setlistId").isValid());
    QVERIFY(showsText(currentPage(), u"Invalid setlist id"_s));

    router->go(u"/ensembles/e1/titles/t2"_s);
    QTRY_COMPARE(currentPage()->objectName(), u"page-ensemble-title-detail"_s);
    // Ensemble and title ids are strings and arrive unchanged, unlike the numeric setlist id
    // above.
    QCOMPARE(currentPage()->property("ensembleId").toString(), u"e1"_s);
    QCOMPARE(currentPage()->property("titleId").toString(), u"t2"_s);

    // push() puts a page on top of the current one, so the depth goes from 1 to 2 and pop()
    // uncovers the page beneath; go() in the steps above replaces the location.
    router->push(u"/settings"_s);
    QTRY_COMPARE(currentPage()->objectName(), u"page-settings"_s);
    QCOMPARE(routerView()->property("depth").toInt(), 2);
    router->pop();
    QTRY_COMPARE(currentPage()->objectName(), u"page-ensemble-title-detail"_s);
    QCOMPARE(routerView()->property("depth").toInt(), 1);

    router->go(u"/no/such/place"_s);
    QTRY_COMPARE(currentPage()->objectName(), u"page-not-found"_s);
    // The click below aims at a point computed once. While the view is busy changing pages the
    // button may still move away from that point, and before layout its width is 0.
    QTRY_VERIFY(!routerView()->property("busy").toBool());
    auto *home = currentPage()->findChild<QQuickItem *>(u"notFoundHome"_s);
    QVERIFY(home);
    QTRY_VERIFY(home->isVisible() && home->width() > 0);
    QTest::mouseClick(m_window, Qt::LeftButton, {}, home->mapToScene(QPointF(home->width() / 2, home->height() / 2)).toPoint());
    QTRY_COMPARE(router->currentName(), u"home"_s);
}

void TestAppRoot::fullScreenKeysToggleAndRestore_data()
{
    QTest::addColumn<bool>("maximisedBefore");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");

    QTest::newRow("F11 from normal") << false << Qt::Key_F11 << Qt::KeyboardModifiers();
    QTest::newRow("F11 from maximised") << true << Qt::Key_F11 << Qt::KeyboardModifiers();
    QTest::newRow("Ctrl+Meta+F") << false << Qt::Key_F << (Qt::ControlModifier | Qt::MetaModifier);
}

// The same key press is sent twice, to enter full screen and to leave it, and the window must end
// in the state it started from.
void TestAppRoot::fullScreenKeysToggleAndRestore()
{
    QFETCH(bool, maximisedBefore);
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    WindowManager *wm = m_services.windowManager();
    if (maximisedBefore)
        m_window->showMaximized();
    else
        m_window->showNormal();
    // Let the platform's echo of that state arrive before the keys.
    QTRY_COMPARE(bool(m_window->windowStates() & Qt::WindowMaximized), maximisedBefore);
    testsupport::runQueued();
    QVERIFY(!wm->isFullScreen());
    // Created only after the starting state has settled, so that it records nothing but what the
    // keys cause.
    QSignalSpy changes(wm, &WindowManager::fullScreenChanged);

    QTest::keyClick(m_window, key, modifiers);
    QTRY_VERIFY(wm->isFullScreen());
    QTest::keyClick(m_window, key, modifiers);
    QTRY_VERIFY(!wm->isFullScreen());

    QVERIFY(!changes.isEmpty());
    // Only the first and the last report are compared, true and then false; how many come in
    // between is left open.
    QCOMPARE(changes.constFirst().constFirst().toBool(), true);
    QCOMPARE(changes.constLast().constFirst().toBool(), false);
    // For the row "F11 from maximised" this expects a maximised window again, not a normal one.
    QCOMPARE(bool(m_window->windowStates() & Qt::WindowMaximized), maximisedBefore);
    // The window is shared, so the next row or test must not inherit a maximised one.
    m_window->showNormal();
}

void TestAppRoot::restartRebuildsAtTheSameLocation()
{
    m_services.router()->go(u"/setlists"_s);
    m_services.router()->push(u"/settings/advanced"_s);
    QTRY_COMPARE(currentPage()->objectName(), u"page-settings-advanced"_s);
    // Guarded pointers turn null when their objects are destroyed, which is how the test sees that
    // the old tree is really gone and not just hidden.
    QPointer<QQuickItem> oldRoot = rootItem();
    QPointer<QQuickItem> oldPage = currentPage();

    // Has to be registered before the call that logs it; the test also fails if the message does
    // not come.
    QTest::ignoreMessage(QtInfoMsg, "restart: rebuilding the app from the root");
    RestartWidget::restart(oldPage.data());

    // Checked without waiting: the old root is out of its place by the time restart() returns,
    // while its deletion may come later and is waited for.
    QVERIFY(rootItem() != oldRoot);
    QTRY_VERIFY(!oldRoot && !oldPage);
    QTRY_VERIFY(currentPage() && currentPage()->objectName() == u"page-settings-advanced"_s);
    // Both entries come back, not just the visible page: the depth is 2 and pop() leads to the
    // setlists page beneath.
    QCOMPARE(routerView()->property("depth").toInt(), 2);
    m_services.router()->pop();
    QTRY_COMPARE(currentPage()->objectName(), u"page-setlists"_s);
}

void TestAppRoot::restartOutsideAWrapperIsDropped()
{
    // An object with no parent, so there is no RestartWidget above it to find.
    QObject stray;
    QPointer<QQuickItem> root = rootItem();
    QTest::ignoreMessage(QtInfoMsg, "restart: no RestartWidget ancestor - request dropped");
    RestartWidget::restart(&stray);
    QCOMPARE(rootItem(), root.data());
}

void TestAppRoot::onlyARealContextChangeRebuildsTheScope()
{
    AccountRepository *repo = m_services.account();
    repo->setEnsembles({Ensemble(u"e1"_s, u"Brass Band"_s), Ensemble(u"e2"_s, u"Choir"_s)});
    // A location other than home, so that a router falling back to its start would be noticed
    // after a rebuild.
    m_services.router()->go(u"/library"_s);

    struct Step {
        const char *what;
        std::function<void()> act;
        bool rebuilds;
    };
    // The steps build on one another: each starts from the context the one before left, the first
    // from the personal account set by init(). "Back to personal", for example, counts as a change
    // only because the step before it ended in e2. Moving or removing a step can change what the
    // next ones should expect.
    const QList<Step> steps = {
        {"personal to ensemble", [&] { repo->switchToEnsemble(u"e1"_s); }, true},
        {"same ensemble again", [&] { repo->switchToEnsemble(u"e1"_s); }, false},
        {"same id, fresher name",
         [&] {
             repo->setEnsembles({Ensemble(u"e1"_s, u"Brass Band (new)"_s), Ensemble(u"e2"_s, u"Choir"_s)});
             repo->switchToEnsemble(u"e1"_s);
         },
         false},
        {"another ensemble", [&] { repo->switchToEnsemble(u"e2"_s); }, true},
        {"back to personal", [&] { repo->switchToLocal(); }, true},
        {"personal again", [&] { repo->switchToLocal(); }, false},
    };
    for (const Step &step : steps) {
        // There is no page while the previous step's rebuild is still opening its files.
        QTRY_VERIFY_WITH_TIMEOUT(currentPage(), 120000);
        QPointer<QQuickItem> scope = scopeItem();
        QPointer<QQuickItem> page = currentPage();
        step.act();
        testsupport::runQueued(); // a rebuild is queued by now
        if (step.rebuilds) {
            QTRY_VERIFY2(!page, step.what);
            // A null scope item alone would already differ from the old one, so the new item must
            // exist as well.
            QTRY_VERIFY2(scopeItem() && scopeItem() != scope.data(), step.what);
        } else {
            // No waiting here: a rebuild would have been under way after the queue ran, and the
            // page would be gone or the scope item another one.
            QVERIFY2(page && scopeItem() == scope.data(), step.what);
        }
        // The router keeps its location across every rebuild.
        QTRY_VERIFY2_WITH_TIMEOUT(currentPage() && currentPage()->objectName() == u"page-library"_s, step.what, 120000);
    }
    // The repository is shared with the tests that follow.
    repo->setEnsembles({});
}

void TestAppRoot::themeModeChangesWithoutRebuildingTheScope()
{
    testsupport::AnimationsOn animations(m_services.theme()); // the colours' move is part of the check
    // Remembered to show at the end that the colours changed within the same scope item.
    QPointer<QQuickItem> scope = scopeItem();
    Theme *theme = m_services.theme();
    const QColor light = theme->surface();
    // The theme's own surface colour switches at once, while the window's background follows it
    // gradually. Reading the background straight after the switch therefore catches it still on
    // its way; the later comparison waits for it to arrive.
    m_services.settings()->assignThemeMode(AppSettings::ThemeMode::Dark);
    QTRY_VERIFY(theme->dark());
    const QColor dark = theme->surface();
    QVERIFY(dark != light);
    // The colours move over 200 ms rather than jumping.
    QVERIFY(m_window->property("backgroundColour").value<QColor>() != dark);
    QTRY_COMPARE(m_window->property("backgroundColour").value<QColor>(), dark);
    QCOMPARE(scopeItem(), scope.data());
    // Puts the shared setting back; the test expects the system mode to resolve to light here.
    m_services.settings()->assignThemeMode(AppSettings::ThemeMode::System);
    QTRY_VERIFY(!theme->dark());
    QTRY_COMPARE(m_window->property("backgroundColour").value<QColor>(), light);
}

void TestAppRoot::focusFallsBackAfterItWasLost()
{
    auto *fallback = rootItem()->findChild<FocusFallback *>(u"focusFallback"_s);
    QVERIFY(fallback);
    // An item can have active focus only in an active window, so the checks below depend on this.
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    QTRY_VERIFY(fallback->hasActiveFocus());

    // Focus left on the bare root scope, as after a click into an empty area.
    m_window->contentItem()->forceActiveFocus();
    QTRY_COMPARE(m_window->activeFocusItem(), fallback);

    // A combo box is a focus scope of its own with nothing focused inside; the
    // focus it takes is not lost, or its list would close as it opens.
    QQmlComponent comboComponent(&m_engine);
    comboComponent.setData("import QtQuick.Controls\nComboBox { model: [\"a\", \"b\"] }", QUrl());
    std::unique_ptr<QQuickItem> combo(qobject_cast<QQuickItem *>(comboComponent.create()));
    QVERIFY2(combo, qPrintable(comboComponent.errorString()));
    // This sets the visual parent only; the unique_ptr still owns the combo box and destroys it
    // below.
    combo->setParentItem(rootItem());
    combo->forceActiveFocus(Qt::MouseFocusReason);
    QCOMPARE(m_window->activeFocusItem(), combo.get());
    // Gives a queued reaction of the fallback its chance to run, so that the second comparison
    // proves the focus was left alone.
    QCoreApplication::processEvents();
    QCOMPARE(m_window->activeFocusItem(), combo.get());
    // Destroying the focused item loses the focus for real, and this time the fallback has to take
    // it.
    combo.reset();
    QTRY_COMPARE(m_window->activeFocusItem(), fallback);

    // With the focus on the fallback, key presses still reach the full screen shortcut.
    QTest::keyClick(m_window, Qt::Key_F11);
    QTRY_VERIFY(m_services.windowManager()->isFullScreen());
    QTest::keyClick(m_window, Qt::Key_F11);
    QTRY_VERIFY(!m_services.windowManager()->isFullScreen());
}

void TestAppRoot::aWindowLargerThanTheScreenOpensInsideIt()
{
    const QSize before = m_window->size();
    const QRect area = m_window->screen()->availableGeometry();
    // 400 wider and 300 taller than the usable area: on an area of 1920 by 1040 the window asks
    // for 2320 by 1340, and show() has to bring it inside.
    m_window->resize(area.width() + 400, area.height() + 300);
    m_services.windowManager()->show();
    // The frame is measured too, so a title bar or border beyond the edge counts as outside.
    QVERIFY2(area.contains(m_window->frameGeometry()), "the window's foot or side is out of sight");
    // A window that fits keeps its size.
    const QSize fits = m_window->minimumSize();
    m_window->resize(fits);
    QTRY_COMPARE(m_window->size(), fits);
    m_services.windowManager()->show();
    QCOMPARE(m_window->size(), fits);
    m_window->resize(before);
}

void TestAppRoot::aSilentStoreIsWaitedForAsLongAsTheApplicationWaits()
{
    // Services built as the application builds its own, with their own
    // limits: only the store (a keyring that never answers) and the files are
    // the test's. Both start-up reads give up after two seconds and say so.
    QStringList warnings;
    // The sink writes to the local list, so it has to be cleared before that list goes out of
    // scope. It keeps lines of any level.
    AppLog::setSink({{}, [&warnings](AppLog::Level, const QString &message, const QString &, const QString &) {
                         warnings << message;
                     }, {}});
    testsupport::DbTestEnv files;
    auto held = std::make_shared<testsupport::HeldStore>();
    // The store does hold "dark". Finding the light theme after loading therefore shows that the
    // default was used and the value was not read.
    held->values = {{SecureKeys::themeMode, u"dark"_s}};
    {
        // Unlike the shared services, these set no limits of their own, so the built-in ones are
        // what is tested.
        AppServices services{AppServices::Options{.secureStore = held,
                                                  .databases = files.databases(),
                                                  .accountOptions = testsupport::noEnsembleServer()}};
        // Every read answered while the services stand, so that none is left waiting.
        const auto wake = qScopeGuard([&held] {
            // The guard is declared after the services and so runs before their destructor: the
            // held reads are let go, then waited for until as many are answered as were held.
            held->release();
            QTest::qWaitFor([&held] { return held->answered == held->held; });
        });
        // Comes back although the store is silent, because the read gives up by itself.
        runTask(services.settings()->load());
        QCOMPARE(services.settings()->themeMode(), AppSettings::ThemeMode::Light);
        // The account's start goes on past its profile (its session waits for the store).
        runDetached(services.accountHolder()->repository(), lcAccount, QStringLiteral("account start"));
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(warnings.cbegin(), warnings.cend(),
                                             [](const QString &w) { return w.contains(u"stored profile"_s); }),
                                 30000);
        QVERIFY(!services.account()->isRegistered());
    }
    AppLog::clearSink();
    // Found by its beginning and end, as the part between them varies; the time limit is then
    // checked separately, so a wrong limit fails with the line itself as the message.
    const auto settingsLine = std::find_if(warnings.cbegin(), warnings.cend(), [](const QString &w) {
        return w.startsWith(u"settings: the store did not answer within "_s) && w.endsWith(u"; the defaults stand"_s);
    });
    QVERIFY2(settingsLine != warnings.cend(), qPrintable(warnings.join(u'\n')));
    QVERIFY2(settingsLine->startsWith(u"settings: the store did not answer within 2000 ms for "_s), qPrintable(*settingsLine));
    QVERIFY2(warnings.contains(u"account: the store did not answer within 2000 ms; the stored profile is left out of this run"_s),
             qPrintable(warnings.join(u'\n')));
}

QTEST_MAIN(TestAppRoot)
#include "tst_app_root.moc"
