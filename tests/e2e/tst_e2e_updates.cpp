// The settings page in the real application: "Check for updates…" reads the
// update feed (a local one, signed with the test's own key), says what it
// found in a notice, and where updates are installed downloads, verifies and
// starts the installer; a feed or installer that fails says so. Starting the
// installer is the one fake: a recorder of the file it would start.
#include "app/router.h"
#include "core/updates/desktop_updater.h"
#include "core/widgets/notice_center.h"
#include "support/e2e_app.h"
#include "support/local_http_server.h"
#include "support/update_feed.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using testsupport::appcast;
using testsupport::item;

// Clicks the settings page's update tile once for each feed row and checks the outcome, either a
// started installer or a notice. initTestCase registers the feeds and files on the local server,
// then opens the settings page; checkForUpdates points the updater at a row's feed, picks platform
// and launcher, clicks and waits. The rows share one app, server and recorder, so each row clears
// the notice and the recorder before it clicks, and judges downloads by the difference from a
// count taken beforehand.
class TestE2eUpdates : public QObject {
    Q_OBJECT

    e2e::Home m_home;
    std::unique_ptr<e2e::App> m_app;
    LocalHttpServer m_server;
    testsupport::KeyPair m_keys = testsupport::KeyPair::generate();
    testsupport::LaunchRecorder m_installer;
    // 65536 filler bytes plus the nine of "installer", 65545 in all; the word at the end gives the
    // tampered copy something to alter.
    const QByteArray m_setup = QByteArray(64 * 1024, 'x') + "installer";

    // Counts over the server's whole request log, earlier rows included, so one result means
    // something only when compared with another.
    qsizetype downloads() const
    {
        qsizetype n = 0;
        for (const auto &request : m_server.requests())
            n += request.path.endsWith(".exe");
        return n;
    }
    // An empty string stands for no notice: the host's text counts only while the bar can be found
    // too.
    QString shownNotice() const
    {
        QQuickItem *host = m_app->find(u"noticeHost"_s);
        return host && m_app->find(u"noticeBar"_s) ? host->property("text").toString() : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        const QUrl setup = m_server.url(u"/setup.exe"_s);
        const QUrl tampered = m_server.url(u"/tampered.exe"_s);
        m_server.route("/setup.exe", {200, m_setup});
        // One letter changes case, so the length still matches the size in the feed and only the
        // signature can tell the files apart.
        m_server.route("/tampered.exe", {200, QByteArray(m_setup).replace("installer", "installeR")});
        // The same release is listed a second time for linux, so the row that sets that platform
        // finds 1.3.0 as well.
        m_server.route("/newer.xml",
                       {200,
                        appcast({item("1.3.0", setup, m_setup.size(), m_keys.sign(m_setup)),
                                  item("1.3.0", setup, m_setup.size(), m_keys.sign(m_setup), "linux")}),
                        "application/xml"});
        m_server.route("/current.xml",
                       {200, appcast({item("1.2.0", setup, m_setup.size(), m_keys.sign(m_setup))}), "application/xml"});
        // The signature is made over the untouched installer, while the address serves the altered
        // one.
        m_server.route("/tampered.xml",
                       {200, appcast({item("1.3.0", tampered, m_setup.size(), m_keys.sign(m_setup))}),
                        "application/xml"});
        m_server.route("/broken.xml", {500, "down for maintenance"});

        m_app = std::make_unique<e2e::App>(m_home);
        QVERIFY2(m_app->window(), qPrintable(m_app->error()));
        // Tall enough for the page's last section without scrolling.
        m_app->window()->resize(1280, 1040);
        DesktopUpdater *updater = m_app->services().desktopUpdater();
        // Fixes the comparison for all rows: 1.2.0 in the feed is no update, 1.3.0 is one.
        updater->setCurrentVersion(u"1.2.0"_s);
        updater->setPublicKey(m_keys.publicKey);
        m_app->services().router()->go(u"/settings"_s);
    }
    void cleanupTestCase()
    {
        // Has to precede the reset, since the updater is reached through the app.
        m_app->services().desktopUpdater()->setInstallerLauncher({});
        m_app.reset();
    }

    void checkForUpdates_data()
    {
        QTest::addColumn<QString>("feed");
        QTest::addColumn<bool>("installs"); // updates are installed on this system
        QTest::addColumn<QString>("notice");
        QTest::addColumn<int>("started");

        QTest::newRow("up to date") << u"/current.xml"_s << true << u"Tambrel is up to date."_s << 0;
        // The empty notice is not compared: with started at 1 the test waits for the recorder
        // instead.
        QTest::newRow("a newer release, installed")
            << u"/newer.xml"_s << true << QString() << 1;
        QTest::newRow("a newer release where nothing is installed")
            << u"/newer.xml"_s << false << u"Tambrel 1.3.0 is available."_s << 0;
        QTest::newRow("an installer that fails its signature")
            << u"/tampered.xml"_s << true
            << u"Couldn't check for updates: The update could not be verified, so it was not installed."_s << 0;
        QTest::newRow("a feed that cannot be read")
            << u"/broken.xml"_s << true
            << u"Couldn't check for updates: The update server could not be reached or sent something unusable."_s << 0;
    }
    void checkForUpdates()
    {
        QFETCH(QString, feed);
        QFETCH(bool, installs);
        QFETCH(QString, notice);
        QFETCH(int, started);
        const QUrl feedUrl = m_server.url(feed);
        if (notice.contains(u"%1"_s))
            notice = notice.arg(feedUrl.toString());

        m_app->services().noticeCenter()->clear();
        // A notice left from the row before could otherwise satisfy the wait further down.
        QTRY_COMPARE(shownNotice(), QString());
        m_installer.started.clear();
        const qsizetype downloadsBefore = downloads();
        DesktopUpdater *updater = m_app->services().desktopUpdater();
        // The feed as the build would name it, handed over by the check itself.
        updater->useFeed(feedUrl);
        updater->setPlatform(installs ? u"windows"_s : u"linux"_s);
        // An empty launcher is how the updater is told that nothing can be installed here.
        updater->setInstallerLauncher(installs ? m_installer.launcher() : DesktopUpdater::InstallerLauncher());

        QQuickItem *tile = m_app->waitFor(u"updatesTile"_s, 30000);
        QVERIFY(tile);
        // The tile's lower edge must lie inside the window, or the click would miss it.
        QVERIFY(tile->mapToScene(QPointF(0, tile->height())).y() <= m_app->window()->height());
        m_app->click(tile);
        if (started) {
            QTRY_COMPARE_WITH_TIMEOUT(m_installer.started.size(), started, 30000);
            // The recorder holds the file's bytes, so this proves the whole download arrived
            // unchanged.
            QCOMPARE(m_installer.started.constFirst(), m_setup);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(shownNotice(), notice, 30000);
            QCOMPARE(m_installer.started.size(), 0);
        }
        QCOMPARE(updater->feedUrl(), feedUrl);
        // The installer or notice may show up before the check has wound down, so its end is
        // awaited before looking for the spinner.
        QTRY_VERIFY(!updater->isChecking());
        QVERIFY(!m_app->find(u"updatesSpinner"_s));
        // Where nothing is installed, nothing is downloaded.
        if (!installs)
            QCOMPARE(downloads(), downloadsBefore);
    }
};

QTEST_MAIN(TestE2eUpdates)
#include "tst_e2e_updates.moc"
