// The eviction notice dialog on a real window: shown once per notice, waits
// a few frames for the navigator, closes only on "Got it", then goes home.
#include "app/router.h"
#include "core/secure/secure_storage.h"
#include "core/secure/secure_store_backend.h"
#include "app/app_services.h"
#include "app/qml_engine_setup.h"
#include "app/eviction_dialog.h"
#include "data/account/repositories/account_holder.h"
#include "data/account/repositories/account_repository.h"
#include "support/db_test_env.h"
#include "support/no_ensemble_server.h"
#include "support/run_queued.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

namespace {
// Lines caught by captureConsole(), emptied by init() before each test row.
QStringList consoleLines;
// Lets a test act right after a line was logged; empty means nothing to do.
std::function<void()> afterConsoleLine;

// A message handler is a plain function and cannot carry state, which is why its results live in
// the globals above. Messages without the dialog's prefix are dropped while it is installed, so
// other warnings do not show up in the test's output.
void captureConsole(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (!message.startsWith(QStringLiteral("eviction dialog: ")))
        return;
    // Stored before the hook runs, so the hook counts the line that triggered it.
    consoleLines << message;
    if (afterConsoleLine)
        afterConsoleLine();
}

// A window with the listener; the navigator child is made only when asked.
const QByteArray windowQml = R"(
import QtQuick
import Tambrel
Window {
    width: 800; height: 600; visible: true
    property alias listener: listener
    property bool withNavigator: true
    EvictionDialogListener {
        id: listener
        anchors.fill: parent
        Loader {
            anchors.fill: parent
            active: withNavigator
            sourceComponent: Rectangle { objectName: "routerView"; color: "white" }
        }
    }
}
)";

// A missing object gives "<missing>" rather than an empty string, so a failed comparison tells an
// absent label from an empty one.
QString text(QObject *root, const char *name)
{
    QObject *item = root->findChild<QObject *>(QString::fromLatin1(name));
    return item ? item->property("text").toString() : QStringLiteral("<missing>");
}
} // namespace

// One account repository serves the whole run, and each test builds its own services, engine and
// window around it. The usual course is to connect the listener to the repository, let evict()
// raise a notice, and then follow the listener through its dialogShown signal and the lines it
// logs.
class TestEvictionDialog : public QObject {
    Q_OBJECT

    AccountRepository *repository = nullptr;
    // The folder of the databases. It is declared before the account that uses it, so it is also
    // destroyed after it.
    std::unique_ptr<testsupport::DbTestEnv> env;
    // The protected store of the account and of every root.
    std::shared_ptr<MemorySecureStoreBackend> store = std::make_shared<MemorySecureStoreBackend>();
    // The account every test's root is handed; it goes before the folder.
    std::unique_ptr<AccountHolder> accounts;

    // Joins the ensemble first, so that there is a current context to lose, then reports the loss
    // in one of its two forms. The repository ends up in the personal context, so the next call
    // starts from there again.
    void evict(const QString &name, bool disabled)
    {
        repository->setEnsembles({Ensemble(QStringLiteral("e1"), name)});
        repository->switchToEnsemble(QStringLiteral("e1"));
        if (disabled)
            repository->handleEnsembleDisabled();
        else
            repository->handleContextEvicted();
    }

    // The engine must outlive the returned window, so callers declare it first. The result is null
    // when the QML cannot be created, with the reason in the log.
    std::unique_ptr<QQuickWindow> makeWindow(QQmlEngine &engine, bool withNavigator)
    {
        QQmlComponent component(&engine);
        component.setData(windowQml, QUrl(QStringLiteral("qrc:/test/EvictionWindow.qml")));
        // Passed as an initial property so that the navigator's loader has the right state from
        // the start; set afterwards, a navigator could exist for a moment in the tests that need
        // it missing.
        std::unique_ptr<QObject> root(component.createWithInitialProperties({{"withNavigator", withNavigator}}));
        if (!root)
            qWarning() << component.errorString();
        auto *window = qobject_cast<QQuickWindow *>(root.release());
        return std::unique_ptr<QQuickWindow>(window);
    }

private Q_SLOTS:
    void initTestCase()
    {
        env = std::make_unique<testsupport::DbTestEnv>();
        AccountOptions options = testsupport::noEnsembleServer();
        options.databases = env->databases();
        // The same store object is handed to the services of each test, so the account and the
        // services see the same values.
        options.store = SecureStorage(store);
        accounts = std::make_unique<AccountHolder>(std::move(options));
        repository = testsupport::await(accounts->repository());
        // Installed last, so messages from the set-up above still reach the normal output.
        qInstallMessageHandler(captureConsole);
    }

    void cleanupTestCase()
    {
        qInstallMessageHandler(nullptr);
        // The account goes before the environment because its databases are in that environment's
        // folder.
        accounts.reset();
        env.reset();
    }

    void init()
    {
        consoleLines.clear();
        // The hook of an earlier test holds a plain pointer to a window that no longer exists, so
        // it must not run again.
        afterConsoleLine = {};
    }

    void noticeIsShownOnceWithItsTexts_data()
    {
        QTest::addColumn<bool>("disabled");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("firstParagraph");
        QTest::newRow("device evicted")
            << false << "Removed from this device"
            << "\"Brass Band\" has been set up on more devices than its plan allows, so it was signed out on this "
               "device - the one that had not been used for the longest time.";
        QTest::newRow("ensemble disabled")
            << true << "Ensemble no longer available"
            << "\"Brass Band\" has been deleted by its admin, or disabled by support, so it is no longer available.";
    }

    void noticeIsShownOnceWithItsTexts()
    {
        QFETCH(bool, disabled);
        QFETCH(QString, title);
        QFETCH(QString, firstParagraph);
        // Hands over the shared repository, so the notice raised through it is the one these
        // services know.
        AppServices services(AppServices::Options{.secureStore = store, .databases = env->databases(), .account = repository});
        QQmlEngine engine;
        prepareQmlEngine(&engine, services);
        auto window = makeWindow(engine, true);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto *listener = window->property("listener").value<EvictionDialogListener *>();
        // Listening starts before the repository is connected, so that no dialog can open
        // unnoticed.
        QSignalSpy shown(listener, &EvictionDialogListener::dialogShown);
        listener->setRepository(repository);

        evict(QStringLiteral("Brass Band"), disabled);
        QVERIFY(!repository->evictionNotice()); // cleared before the dialog opens

        QTRY_COMPARE(shown.count(), 1);
        QObject *dialog = shown.first().first().value<QObject *>();
        QTRY_VERIFY(dialog->property("opened").toBool());
        QCOMPARE(text(dialog, "evictionDialogTitle"), title);
        // Blank lines separate the paragraphs. Their number is checked, but only the first is
        // compared, as the part that depends on the cause.
        const QStringList paragraphs = text(dialog, "evictionDialogBody").split(QStringLiteral("\n\n"));
        QCOMPARE(paragraphs.size(), 3);
        QCOMPARE(paragraphs.first(), firstParagraph);
        // Comparing the whole list also shows that the navigator was found at the first attempt,
        // with no "not ready" line before.
        QCOMPARE(consoleLines, QStringList{QStringLiteral("eviction dialog: showing for Brass Band")});
        QCOMPARE(repository->currentContext(), AccountContext::personal());

        // A rebuilt listener does not show the same notice again.
        auto again = makeWindow(engine, true);
        auto *second = again->property("listener").value<EvictionDialogListener *>();
        QSignalSpy shownAgain(second, &EvictionDialogListener::dialogShown);
        QVERIFY(QTest::qWaitForWindowExposed(again.get()));
        // The second listener is connected to the same repository, whose notice the first one has
        // already taken.
        second->setRepository(repository);
        QVERIFY(testsupport::passFrames(again.get())); // a notice shows after the next frame
        QCOMPARE(shownAgain.count(), 0);
        QMetaObject::invokeMethod(dialog, "close");
    }

    void onlyGotItClosesAndGoesHome()
    {
        AppServices services(AppServices::Options{.secureStore = store, .databases = env->databases(), .account = repository});
        QQmlEngine engine;
        prepareQmlEngine(&engine, services);
        auto window = makeWindow(engine, true);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto *listener = window->property("listener").value<EvictionDialogListener *>();
        QSignalSpy shown(listener, &EvictionDialogListener::dialogShown);
        listener->setRepository(repository);
        // Starts away from home; otherwise the final check of the location would hold without the
        // dialog doing anything.
        services.router()->go(QStringLiteral("/library"));

        evict(QStringLiteral("Strings"), false);
        QTRY_COMPARE(shown.count(), 1);
        // Guarded, because the dialog may be destroyed once it is closed.
        QPointer<QObject> dialog = shown.first().first().value<QObject *>();
        QTRY_VERIFY(dialog->property("opened").toBool());

        QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(5, 5)); // outside the dialog
        testsupport::runQueued();
        QVERIFY(dialog && dialog->property("opened").toBool()); // a closing dialog is no longer opened

        auto *button = dialog->findChild<QQuickItem *>(QStringLiteral("evictionDialogGotIt"));
        QVERIFY(button);
        const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
        // A destroyed dialog and a hidden one both count as closed.
        QTRY_VERIFY(!dialog || !dialog->property("visible").toBool());
        QCOMPARE(services.router()->location(), QStringLiteral("/"));
    }

    void waitsForTheNavigatorAndGivesUpAfterElevenAttempts_data()
    {
        QTest::addColumn<int>("navigatorAfterAttempts"); // -1: never
        // With 3, attempts 0, 1 and 2 fail, the navigator appears, and the fourth line reports the
        // dialog.
        QTest::newRow("appears after three attempts") << 3;
        QTest::newRow("never appears") << -1;
    }

    void waitsForTheNavigatorAndGivesUpAfterElevenAttempts()
    {
        QFETCH(int, navigatorAfterAttempts);
        AppServices services(AppServices::Options{.secureStore = store, .databases = env->databases(), .account = repository});
        QQmlEngine engine;
        prepareQmlEngine(&engine, services);
        auto window = makeWindow(engine, false);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto *listener = window->property("listener").value<EvictionDialogListener *>();
        QSignalSpy shown(listener, &EvictionDialogListener::dialogShown);
        listener->setRepository(repository);
        // The navigator comes into being right after the given failed attempt.
        QQuickWindow *w = window.get();
        // Runs inside the logging of a failed attempt, so the navigator is in place before the
        // next one. With -1 the count can never match, and the loader stays empty.
        afterConsoleLine = [w, navigatorAfterAttempts] {
            if (consoleLines.size() == navigatorAfterAttempts)
                w->setProperty("withNavigator", true);
        };
        // Comes after the hook is set, so that the first failed attempt is already counted.
        evict(QStringLiteral("Choir"), false);

        if (navigatorAfterAttempts >= 0) {
            QTRY_COMPARE(shown.count(), 1);
            // The failed attempts plus the line for the dialog: 3 + 1 = 4.
            QCOMPARE(consoleLines.size(), navigatorAfterAttempts + 1);
            QCOMPARE(consoleLines.last(), QStringLiteral("eviction dialog: showing for Choir"));
            QMetaObject::invokeMethod(shown.first().first().value<QObject *>(), "close");
        } else {
            // Attempts are numbered from 0, so giving up after number 10 leaves eleven lines.
            QTRY_COMPARE(consoleLines.size(), 11);
            QVERIFY(testsupport::passFrames(window.get())); // a twelfth attempt would come with a frame
            QCOMPARE(consoleLines.size(), 11);
            QCOMPARE(consoleLines.first(), QStringLiteral("eviction dialog: navigator not ready (attempt 0)"));
            QCOMPARE(consoleLines.last(), QStringLiteral("eviction dialog: navigator not ready (attempt 10)"));
            QCOMPARE(shown.count(), 0);
        }
    }
};

QTEST_MAIN(TestEvictionDialog)
#include "tst_eviction_dialog.moc"
