// The account scope on screen: the spinner while opening, the routed
// application once open, the recovery view when the file cannot be opened.
#include "app/qml_engine_setup.h"
#include "core/widgets/account_scope.h"
#include "support/db_test_env.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

namespace {
// The root is a Window, so the created object can be held as a QQuickWindow. initialContext is a
// required property: creation fails unless it is handed in as an initial property. The white
// rectangle takes the place of the application, and the tests look for it by its object name.
const QByteArray windowQml = R"(
import QtQuick
import Tambrel
Window {
    id: window
    width: 640; height: 480; visible: true
    required property var initialContext
    AccountScopeView {
        objectName: "scopeView"
        anchors.fill: parent
        context: window.initialContext
        content: Component { Rectangle { objectName: "routedApp"; color: "white" } }
    }
}
)";

// The search goes through the whole object tree and yields null when nothing has that name. It
// tests existence, not visibility, so the tests use it for both presence and absence.
QQuickItem *item(QObject *root, const char *name)
{
    return root->findChild<QQuickItem *>(QString::fromLatin1(name));
}
} // namespace

class TestAccountScopeView : public QObject {
    Q_OBJECT

    std::unique_ptr<QQuickWindow> makeWindow(QQmlEngine &engine)
    {
        QQmlComponent component(&engine);
        component.setData(windowQml, QUrl(QStringLiteral("qrc:/test/ScopeWindow.qml")));
        if (component.isError()) {
            qWarning() << component.errorString();
            return nullptr;
        }
        QObject *root = component.createWithInitialProperties(
            {{QStringLiteral("initialContext"), QVariant::fromValue(AccountContext::personal())}});
        if (!root)
            qWarning() << component.errorString();
        // The cast gives null for a failed creation, so the callers need only one check. The
        // caller owns the window and has to destroy it before the engine, which the tests do by
        // declaring the engine first.
        return std::unique_ptr<QQuickWindow>(qobject_cast<QQuickWindow *>(root));
    }

private Q_SLOTS:
    // Both limits are twice the 60 seconds the tests below wait for a page, so the tests' own wait
    // runs out first.
    void initTestCase() { AccountScope::setOpenLimits({std::chrono::seconds(120), std::chrono::seconds(120)}); }

    void showsTheSpinnerThenTheRoutedApplication()
    {
        testsupport::DbTestEnv env;
        QQmlEngine engine;
        prepareQmlEngine(&engine);
        auto window = makeWindow(engine);
        QVERIFY(window);
        // Checked straight after creation, before the test lets the event loop run, so the spinner
        // is seen before the open can be reported.
        QVERIFY(item(window.get(), "accountScopeSpinner"));
        QVERIFY(!item(window.get(), "routedApp"));

        QTRY_VERIFY_WITH_TIMEOUT(item(window.get(), "routedApp"), 60000);
        QVERIFY(!item(window.get(), "accountScopeSpinner"));
        QCOMPARE(AccountScope::of()->musicRepository()->dbName(), QStringLiteral("app.db"));

        // The view going away gives its scope up.
        QPointer<AccountScopeState> state = AccountScope::of();
        // The scope has to be given up at once, but its state object may be destroyed a little
        // later. The QPointer turns null when that happens, so it is polled.
        window.reset();
        QVERIFY(!AccountScope::instance()->current());
        QTRY_VERIFY(!state);
    }

    // A file that cannot be opened shows the recovery page with the error
    // (never the passphrase); "Try again" shows the spinner and then the
    // application once the cause is gone.
    void failureShowsRecoveryAndTryAgainOpensAgain_data()
    {
        QTest::addColumn<bool>("wrongKey");
        QTest::newRow("not a database") << false;
        QTest::newRow("another passphrase") << true;
    }
    void failureShowsRecoveryAndTryAgainOpensAgain()
    {
        QFETCH(bool, wrongKey);
        testsupport::DbTestEnv env;
        const QString otherPass = QStringLiteral("Other-Pass_phrase(7)+Key=no!");
        if (wrongKey) {
            env.setPassphrase(otherPass);
            // The insert creates the file under the other passphrase. It is closed before the
            // usual passphrase is put back, so that the view has to open the file anew with a key
            // that does not fit.
            testsupport::await(SqliteEncryptedDb::instance()->insertSetlist(QStringLiteral("Gig")));
            testsupport::await(SqliteEncryptedDb::instance()->closeDatabase());
            env.setPassphrase(QString::fromLatin1(testsupport::DbTestEnv::passphrase));
        } else {
            env.writeFile(QStringLiteral("app.db"), QByteArray(8192, 'x'));
        }
        QQmlEngine engine;
        prepareQmlEngine(&engine);
        auto window = makeWindow(engine);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        QTRY_VERIFY_WITH_TIMEOUT(item(window.get(), "startupRecoveryPage"), 60000);
        QVERIFY(!item(window.get(), "routedApp"));
        const QString shown = item(window.get(), "recoveryError")->property("text").toString();
        QVERIFY2(shown.contains(QStringLiteral("not a database")), qPrintable(shown));
        QVERIFY(!shown.contains(otherPass));
        QVERIFY(!shown.contains(QString::fromLatin1(testsupport::DbTestEnv::passphrase)));

        // The cause is removed while the recovery page is showing: the fitting passphrase is set,
        // or the junk file is deleted so that a new database can take its place.
        if (wrongKey)
            env.setPassphrase(otherPass);
        else
            QVERIFY(QFile::remove(env.path(QStringLiteral("app.db"))));
        QQuickItem *retry = item(window.get(), "retryButton");
        QVERIFY(retry);
        // Until the layout has given the button a size, its computed centre would be its corner.
        QTRY_VERIFY(retry->width() > 0);
        const QPointF centre = retry->mapToScene(QPointF(retry->width() / 2, retry->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
        // Either item will do, since a quick open may finish between two polls and the spinner
        // would never be seen.
        QTRY_VERIFY(item(window.get(), "accountScopeSpinner") || item(window.get(), "routedApp"));
        QTRY_VERIFY_WITH_TIMEOUT(item(window.get(), "routedApp"), 60000);
        QVERIFY(!item(window.get(), "startupRecoveryPage"));
        if (wrongKey) // what was written under that passphrase is still there
            QCOMPARE(testsupport::await(SqliteEncryptedDb::instance()->listSetlists()).size(), 1);
    }
};

// Quick windows need a GUI application object, which the guiless main does not create.
QTEST_MAIN(TestAccountScopeView)
#include "tst_account_scope_view.moc"
