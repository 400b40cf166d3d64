// The account scope on screen: the spinner while opening, the routed
// application once open, the recovery view when the file cannot be opened,
// with the cause it names and the wipe only for a damaged file.
#include "app/app_services.h"
#include "app/qml_engine_setup.h"
#include "core/secure/secure_storage.h"
#include "app/account_scope.h"
#include "data/music/services/setlist_db_service.h"
#include "support/db_test_env.h"

#include <csignal>
#include <sys/resource.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

namespace {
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

QQuickItem *item(QObject *root, const char *name)
{
    return root->findChild<QQuickItem *>(QString::fromLatin1(name));
}

void clickCentre(QQuickWindow *window, QQuickItem *target)
{
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
}

// While it lives, no file of this process may grow beyond `bytes`: the
// engine's next write past that fails as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        m_ok = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    bool ok() const { return m_ok; }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_ok = false;
};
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
        return std::unique_ptr<QQuickWindow>(qobject_cast<QQuickWindow *>(root));
    }

    std::unique_ptr<QQuickWindow> makeWindow(QQmlEngine &engine, const AccountContext &context)
    {
        QQmlComponent component(&engine);
        component.setData(windowQml, QUrl(QStringLiteral("qrc:/test/ScopeWindow.qml")));
        QObject *root = component.createWithInitialProperties(
            {{QStringLiteral("initialContext"), QVariant::fromValue(context)}});
        if (!root)
            qWarning() << component.errorString();
        return std::unique_ptr<QQuickWindow>(qobject_cast<QQuickWindow *>(root));
    }

private Q_SLOTS:
    // Opening runs the key derivation of six connections; a loaded sanitizer
    // build can take longer than the production limits. The files are those
    // of the test's registry; the keys are kept in a new in-memory store.
    static AppServices::Options roomyOpenings(const testsupport::DbTestEnv &env)
    {
        return AppServices::Options{.secureStore = std::make_shared<MemorySecureStoreBackend>(),
                                    .databases = env.databases(),
                                    .openLimits = {std::chrono::seconds(120), std::chrono::seconds(120)}};
    }
    // The same for a root whose own registry keeps its files in `folder` and
    // opens them with the passphrase of its protected store, `store`.
    static AppServices::Options roomyOpenings(std::shared_ptr<SecureStoreBackend> store, const QString &folder)
    {
        return AppServices::Options{.secureStore = std::move(store),
                                    .databaseDirectory = folder,
                                    .openLimits = {std::chrono::seconds(120), std::chrono::seconds(120)}};
    }

    void showsTheSpinnerThenTheRoutedApplication()
    {
        testsupport::DbTestEnv env;
        AppServices services(roomyOpenings(env));
        QQmlEngine engine;
        prepareQmlEngine(&engine, services);
        auto window = makeWindow(engine);
        QVERIFY(window);
        QVERIFY(item(window.get(), "accountScopeSpinner"));
        QVERIFY(!item(window.get(), "routedApp"));

        QTRY_VERIFY_WITH_TIMEOUT(item(window.get(), "routedApp"), 60000);
        QVERIFY(!item(window.get(), "accountScopeSpinner"));
        QCOMPARE(services.accountScope()->requireCurrent()->musicRepository()->dbName(), QStringLiteral("app.db"));

        // The view going away gives its scope up.
        QPointer<AccountScopeState> state = services.accountScope()->requireCurrent();
        window.reset();
        QVERIFY(!services.accountScope()->current());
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
            testsupport::await(SetlistDbService(env.db()).create(QStringLiteral("Gig")));
            testsupport::await(env.db()->closeDatabase());
            env.setPassphrase(QString::fromLatin1(testsupport::DbTestEnv::passphrase));
        } else {
            env.writeFile(QStringLiteral("app.db"), QByteArray(8192, 'x'));
        }
        AppServices services(roomyOpenings(env));
        QQmlEngine engine;
        prepareQmlEngine(&engine, services);
        auto window = makeWindow(engine);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        QTRY_VERIFY_WITH_TIMEOUT(item(window.get(), "startupRecoveryPage"), 60000);
        QVERIFY(!item(window.get(), "routedApp"));
        const QString shown = item(window.get(), "recoveryError")->property("text").toString();
        // A sentence for the user; the engine's words are in the log.
        QCOMPARE(shown, QStringLiteral("The data on this device could not be read or saved."));
        QVERIFY(item(window.get(), "wipeButton")->isVisible());
        QVERIFY(!shown.contains(otherPass));
        QVERIFY(!shown.contains(QString::fromLatin1(testsupport::DbTestEnv::passphrase)));

        if (wrongKey)
            env.setPassphrase(otherPass);
        else
            QVERIFY(QFile::remove(env.path(QStringLiteral("app.db"))));
        QQuickItem *retry = item(window.get(), "retryButton");
        QVERIFY(retry);
        QTRY_VERIFY(retry->width() > 0);
        const QPointF centre = retry->mapToScene(QPointF(retry->width() / 2, retry->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
        QTRY_VERIFY(item(window.get(), "accountScopeSpinner") || item(window.get(), "routedApp"));
        QTRY_VERIFY_WITH_TIMEOUT(item(window.get(), "routedApp"), 60000);
        QVERIFY(!item(window.get(), "startupRecoveryPage"));
        if (wrongKey) // what was written under that passphrase is still there
            QCOMPARE(testsupport::await(SetlistDbService(env.db()).list()).size(), 1);
    }

    // Real causes that leave the data intact: the page names each, offers
    // "Try again" and no wipe, and once the cause is gone the data opens with
    // everything it held. A damaged file (above) is the one case for the wipe.
    void intactDataIsNeverOfferedTheWipe_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("unlock prompt dismissed") << "not found" << "If an unlock prompt was cancelled";
        QTest::newRow("keyring unreadable") << "unreadable" << "couldn't read its key from the system keyring";
        QTest::newRow("disk full") << "disk full" << "The disk is full";
        QTest::newRow("ensemble id refused") << "refused id" << "ensemble id that can't be used";
    }
    void intactDataIsNeverOfferedTheWipe()
    {
        QFETCH(QString, cause);
        QFETCH(QString, sentence);
        testsupport::DbTestEnv env;
        // The real passphrase from the protected store (the in-memory one), in
        // the roots' own registries over the test's folder.
        auto store = std::make_shared<MemorySecureStoreBackend>();
        {
            const AppServices first(roomyOpenings(store, env.dir()));
            testsupport::await(SetlistDbService(first.databases().handle()).create(QStringLiteral("Gig")));
            testsupport::await(first.databases().handle()->closeDatabase());
        }
        const QString pass = store->values.value(SecureKeys::dbPass);

        // The next start: the store and the files, nothing else.
        std::unique_ptr<FileSizeLimit> full;
        if (cause == u"not found")
            store->notFoundReads = 1;
        else if (cause == u"unreadable")
            store->failReads = true;
        else if (cause == u"disk full") {
            full = std::make_unique<FileSizeLimit>(4096);
            QVERIFY(full->ok());
        }
        const AccountContext context = cause == u"refused id"
                                           ? AccountContext::forEnsemble(Ensemble(QStringLiteral("a b"), QStringLiteral("Band")))
                                           : AccountContext::personal();
        AppServices services(roomyOpenings(store, env.dir()));
        QQmlEngine engine;
        prepareQmlEngine(&engine, services);
        auto window = makeWindow(engine, context);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_VERIFY_WITH_TIMEOUT(item(window.get(), "startupRecoveryPage"), 60000);
        full.reset();
        QQuickItem *causeText = item(window.get(), "recoveryCause");
        QVERIFY(causeText);
        QVERIFY2(causeText->property("text").toString().contains(sentence),
                 qPrintable(causeText->property("text").toString() + u" / "_qs +
                            item(window.get(), "recoveryError")->property("text").toString()));
        QQuickItem *wipe = item(window.get(), "wipeButton");
        QVERIFY(wipe && !wipe->isVisible());
        QCOMPARE(store->values.value(SecureKeys::dbPass), pass);

        store->failReads = false;
        QQuickItem *retry = item(window.get(), "retryButton");
        QTRY_VERIFY(retry->width() > 0);
        clickCentre(window.get(), retry);
        if (cause == u"refused id") {
            // Refused again, and still no wipe: nothing ever opens a file for it.
            QTRY_COMPARE_WITH_TIMEOUT(services.accountScope()->current()->failedAttempts(), 2, 60000);
            QTRY_VERIFY(item(window.get(), "wipeButton"));
            QVERIFY(!item(window.get(), "wipeButton")->isVisible());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(item(window.get(), "routedApp"), 60000);
            QCOMPARE(testsupport::await(SetlistDbService(services.databases().handle()).list()).size(), 1);
        }
        QCOMPARE(store->values.value(SecureKeys::dbPass), pass);
        QCOMPARE(QDir(env.dir()).entryList({QStringLiteral("*.db")}, QDir::Files), QStringList{u"app.db"_qs});
    }
};

QTEST_MAIN(TestAccountScopeView)
#include "tst_account_scope_view.moc"
