// The updater's feed parsing, version order and signature check, and its
// checks, notices, downloads and installer starts against a local feed over
// real HTTP. Starting the installer is the one fake: a recorder of the file.
#include "build_config.h"
#include "core/diagnostics/app_log.h"
#include "core/updates/appcast.h"
#include "core/updates/desktop_updater.h"
#include "core/updates/update_signature.h"
#include "core/widgets/notice_center.h"
#include "support/local_http_server.h"
#include "support/run_task.h"
#include "support/update_feed.h"

#include <QtTest>

namespace {
using testsupport::appcast;
using testsupport::item;
using testsupport::KeyPair;
using testsupport::LaunchRecorder;

// Collects the breadcrumbs logged during its own lifetime. The sink holds a pointer to this
// object, so it must stay where it was created, and the destructor removes the sink before the
// list is gone.
struct Breadcrumbs {
    QStringList lines;
    Breadcrumbs()
    {
        // The callback for warnings and errors is left empty, as these tests look at breadcrumbs
        // alone.
        AppLog::setSink({[this](const QString &c, const QString &m) { lines << c + QStringLiteral(": ") + m; }, {}});
    }
    ~Breadcrumbs() { AppLog::clearSink(); }
};

} // namespace

// The tests share one server, one key pair and one notice centre. The server keeps its request log
// for the whole run, while the notices are cleared around each test.
class TestDesktopUpdater : public QObject {
    Q_OBJECT
    LocalHttpServer server;
    // A fresh pair for each run: the feeds are signed with the private half, and makeUpdater()
    // hands out the public half.
    KeyPair keys = KeyPair::generate();
    // 300 * 1024 filler bytes and the 9 of the word make 307209 bytes. The word at the end gives
    // the tampered copy something to change without changing the size.
    const QByteArray setup = QByteArray(300 * 1024, 'x') + "installer";
    // Where the updaters tell what they find.
    NoticeCenter notices{nullptr};

    // Builds an updater that believes it is version 1.2.0 on Windows, so the results do not depend
    // on the machine running the tests. Without a recorder it gets an empty launcher, which stands
    // for a place where updates are not installed. Callers declare the recorder before the
    // updater, so the recorder is destroyed after it.
    std::unique_ptr<DesktopUpdater> makeUpdater(const QString &path, LaunchRecorder *installer = nullptr)
    {
        auto updater = std::make_unique<DesktopUpdater>(&notices, nullptr);
        updater->setCurrentVersion(QStringLiteral("1.2.0"));
        updater->setPublicKey(keys.publicKey);
        updater->setPlatform(QStringLiteral("windows"));
        updater->setInstallerLauncher(installer ? installer->launcher() : DesktopUpdater::InstallerLauncher());
        updater->setFeedURL(server.url(path));
        return updater;
    }

    // Counts the installer requests since the start of the run, the ones that failed included.
    // Tests compare it with an earlier count; those that expect 0 rely on running before the first
    // test that downloads.
    qsizetype downloads() const
    {
        qsizetype n = 0;
        for (const auto &request : server.requests())
            n += request.path.endsWith(".exe");
        return n;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(server.start());
        server.route("/setup.exe", {200, setup});
        // The right answer is 1.3.0. The entry 1.10.0 is higher but meant for Linux, and 1.1.0 is
        // older than the installed 1.2.0.
        server.route("/updates/appcast-windows.xml",
                     {200, appcast({item("1.3.0", server.url(u"/setup.exe"_qs), setup.size(), keys.sign(setup)),
                                    item("1.10.0", server.url(u"/setup.exe"_qs), setup.size(), keys.sign(setup), "linux"),
                                    item("1.1.0", server.url(u"/old.exe"_qs), 10, QString())}),
                      "application/xml"});
        // Offers the very version that is installed, so there is nothing to update.
        server.route("/current.xml",
                     {200, appcast({item("1.2.0", server.url(u"/setup.exe"_qs), setup.size(), keys.sign(setup))})});
        // Delivered with status 200, so the failure comes from parsing and not from the request.
        server.route("/broken.xml", {200, "<rss><channel><item>"});
        // Same length as the real installer with one letter changed, so the size check passes and
        // the signature has to catch it.
        server.route("/tampered.exe", {200, QByteArray(setup).replace("installer", "installeR")});
        server.route("/tampered.xml",
                     {200, appcast({item("1.3.0", server.url(u"/tampered.exe"_qs), setup.size(), keys.sign(setup))})});
        // Offers a newer release with the right size but an empty signature.
        server.route("/unsigned.xml",
                     {200, appcast({item("1.3.0", server.url(u"/setup.exe"_qs), setup.size(), QString())})});
    }
    // Cleared before and after each test, so a notice left by one cannot satisfy a check in the
    // next.
    void init() { notices.clear(); }
    void cleanup() { notices.clear(); }

    void parsesTheFeed()
    {
        // Three entries go in and two come out: the second has no enclosure, so there is nothing
        // to download and it is dropped. The third carries its version as attributes of the
        // enclosure instead of as elements.
        const auto items = parseAppcast(appcast(
            {item("2.0.1", QUrl(u"https://tambrel.app/d/2.0.1.exe"_qs), 1234, u"c2ln"_qs),
             "<item><title>No download</title><sparkle:version>9.9</sparkle:version></item>",
             "<item><title>Element form</title><enclosure url=\"https://tambrel.app/d/3.exe\" length=\"5\" "
             "sparkle:version=\"3.0\" sparkle:shortVersionString=\"3.0 (beta)\"/></item>"}));
        QVERIFY(items);
        QCOMPARE(items->size(), 2);
        const AppcastItem &first = items->at(0);
        QCOMPARE(first.title, u"Tambrel 2.0.1"_qs);
        QCOMPARE(first.version, u"2.0.1"_qs);
        QCOMPARE(first.url, QUrl(u"https://tambrel.app/d/2.0.1.exe"_qs));
        QCOMPARE(first.length, 1234);
        QCOMPARE(first.edSignature, u"c2ln"_qs);
        QCOMPARE(first.os, u"windows"_qs);
        QCOMPARE(items->at(1).version, u"3.0"_qs);
        // The text shown to the user comes from the short version string, while the version field
        // keeps the plain number.
        QCOMPARE(items->at(1).displayVersion(), u"3.0 (beta)"_qs);
        // XML that breaks off gives no result at all, which callers can tell from a feed without
        // entries.
        QVERIFY(!parseAppcast("<rss><channel><item>"));
    }

    // The expected value is the sign of a against b: 1 when a is newer, -1 when it is older, 0
    // when they are equal.
    void versionOrder_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");
        QTest::newRow("equal") << u"1.2.3"_qs << u"1.2.3"_qs << 0;
        // Compared as text, "1.10" would come before "1.9" because the character 1 is below 9.
        // Compared as numbers, 10 is above 9.
        QTest::newRow("numbers, not text") << u"1.10"_qs << u"1.9"_qs << 1;
        QTest::newRow("missing parts are zero") << u"1.2"_qs << u"1.2.0"_qs << 0;
        QTest::newRow("longer and higher") << u"1.2.0.1"_qs << u"1.2"_qs << 1;
        // The build number after the plus counts too, again as a number: 7 is below 12.
        QTest::newRow("build number") << u"1.2.0+7"_qs << u"1.2.0+12"_qs << -1;
        // The first two parts are equal, so the third decides: the label "beta" against the number
        // 1.
        QTest::newRow("label below number") << u"2.0-beta"_qs << u"2.0.1"_qs << -1;
        QTest::newRow("major wins") << u"2.0"_qs << u"1.99.99"_qs << 1;
    }
    void versionOrder()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        QCOMPARE(compareVersions(a, b), expected);
        // Swapping the sides must turn the sign around. An order without this property could offer
        // an update in both directions.
        QCOMPARE(compareVersions(b, a), -expected);
    }

    void signatureCheck_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("signature");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("valid");
        const QByteArray data = "the installer bytes";
        // A second valid pair, for a signature that is well formed but made with the wrong key.
        const KeyPair other = KeyPair::generate();
        QTest::newRow("good") << data << keys.sign(data) << keys.publicKey << true;
        QTest::newRow("one byte changed") << QByteArray("the installer byteZ") << keys.sign(data) << keys.publicKey
                                          << false;
        QTest::newRow("signed by another key") << data << other.sign(data) << keys.publicKey << false;
        QTest::newRow("no signature") << data << QString() << keys.publicKey << false;
        QTest::newRow("not base64") << data << u"!!!"_qs << keys.publicKey << false;
        // Valid base64, but 32 bytes where an Ed25519 signature has 64. The check must answer
        // false for a wrong length as well.
        QTest::newRow("short signature") << data << QString::fromLatin1(QByteArray(32, 'a').toBase64())
                                         << keys.publicKey << false;
        // The mirror case: a good signature with a key of 16 bytes instead of 32.
        QTest::newRow("short key") << data << keys.sign(data) << QString::fromLatin1(QByteArray(16, 'k').toBase64())
                                   << false;
    }
    void signatureCheck()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, signature);
        QFETCH(QString, key);
        QFETCH(bool, valid);
        QCOMPARE(verifyUpdateSignature(data, signature, key), valid);
    }

    void theBuiltInKeyIsARawEd25519Key()
    {
        const QString builtIn = QStringLiteral(TAMBREL_UPDATE_PUBLIC_KEY);
        // An Ed25519 public key is 32 raw bytes. A key pasted with a header or in another encoding
        // would decode to a different size and fail here.
        QCOMPARE(QByteArray::fromBase64(builtIn.toLatin1()).size(), 32);
        // A signature made with another key fails against it.
        QVERIFY(!verifyUpdateSignature("x", keys.sign("x"), builtIn));
    }

    void checksFindTheNewestUpdateForThisPlatform()
    {
        // Where nothing is installed, a check the user asked for reports and downloads nothing.
        auto updater = makeUpdater(u"/updates/appcast-windows.xml"_qs);
        // The argument says whether the check runs in the background; false stands for a check the
        // user asked for.
        const UpdateCheckResult result = runTask(updater->checkForUpdates(false));
        QVERIFY(result.update);
        QCOMPARE(result.update->version, u"1.3.0"_qs);
        QCOMPARE(updater->availableVersion(), u"1.3.0"_qs);
        QCOMPARE(updater->status(), u"Tambrel 1.3.0 is available."_qs);
        QCOMPARE(notices.current(), u"Tambrel 1.3.0 is available."_qs);
        // With no launcher there is nothing the notice could start, so it has no action.
        QCOMPARE(notices.actionText(), QString());
        QCOMPARE(downloads(), 0);
        notices.clear();

        // An updater on a feed that offers its own version. The user asked, so being up to date is
        // worth a notice; a background check stays quiet about it.
        auto current = makeUpdater(u"/current.xml"_qs);
        QVERIFY(!runTask(current->checkForUpdates(false)).update);
        QCOMPARE(current->status(), u"Tambrel is up to date."_qs);
        QCOMPARE(notices.current(), u"Tambrel is up to date."_qs);
    }

    void backgroundChecksOnlyTellOnce_data()
    {
        QTest::addColumn<bool>("installs");
        QTest::newRow("where updates are installed") << true;
        QTest::newRow("where nothing is installed") << false;
    }
    void backgroundChecksOnlyTellOnce()
    {
        QFETCH(bool, installs);
        LaunchRecorder installer;
        // A null recorder gives the updater an empty launcher, the case where nothing is
        // installed.
        auto updater = makeUpdater(u"/updates/appcast-windows.xml"_qs, installs ? &installer : nullptr);
        const qsizetype before = downloads();

        QVERIFY(runTask(updater->checkForUpdates(true)).update);
        QCOMPARE(notices.current(), u"Tambrel 1.3.0 is available."_qs);
        QCOMPARE(notices.actionText(), installs ? u"Update"_qs : QString());
        // Moves past the notice on show, so a second one from the next check would become visible
        // as the current one.
        notices.next();
        // The daily check finds the same release: no second word.
        QVERIFY(runTask(updater->checkForUpdates(true)).update);
        QCOMPARE(notices.current(), QString());
        // A background check offers the release but does not fetch it, even where it could be
        // installed.
        QCOMPARE(downloads(), before);
        QVERIFY(installer.started.isEmpty());
    }

    void theNoticesUpdateInstallsTheVerifiedRelease()
    {
        LaunchRecorder installer;
        auto updater = makeUpdater(u"/updates/appcast-windows.xml"_qs, &installer);
        runTask(updater->checkForUpdates(true));
        // The check alone downloads nothing; the download belongs to the action below.
        QCOMPARE(downloads(), 0);
        // Starts the download, the signature check and the installer, which finish later on the
        // event loop, hence the wait that follows.
        notices.triggerAction();
        QTRY_COMPARE(installer.started.size(), 1);
        // The recorder keeps the contents of the started file, so this proves that the bytes
        // handed to the installer are the verified ones.
        QCOMPARE(installer.started.first(), setup);
        QCOMPARE(notices.current(), QString());
    }

    void aTamperedDownloadIsNeverStarted()
    {
        // The feed's signature is of other bytes than the server sends.
        LaunchRecorder installer;
        auto updater = makeUpdater(u"/tampered.xml"_qs, &installer);
        // The check reads the feed alone, and the feed looks in order. The mismatch can appear
        // only once the file is there.
        runTask(updater->checkForUpdates(true));
        const qsizetype before = downloads();
        notices.triggerAction();
        // Waiting for the request first shows that the refusal comes after a real download and not
        // from a failed start.
        QTRY_COMPARE(downloads(), before + 1);
        QTRY_VERIFY(notices.current().startsWith(u"The update could not be installed: "_qs));
        QVERIFY2(notices.current().endsWith(u"The update could not be verified, so it was not installed."_qs),
                 qPrintable(notices.current()));
        // The user's own check fails the same way, to its caller.
        QVERIFY_THROWS_EXCEPTION(UpdateException, runTask(updater->checkForUpdates(false)));
        QVERIFY(installer.started.isEmpty());
    }

    void anUnsignedReleaseIsNotOffered()
    {
        LaunchRecorder installer;
        auto updater = makeUpdater(u"/unsigned.xml"_qs, &installer);
        // The release is still returned to the caller, but no notice offers it, since installing
        // it could only fail.
        QVERIFY(runTask(updater->checkForUpdates(true)).update);
        QCOMPARE(notices.current(), QString());
        // The user's own check would go on to install, so here the missing signature becomes an
        // exception.
        QVERIFY_THROWS_EXCEPTION(UpdateException, runTask(updater->checkForUpdates(false)));
        QVERIFY(installer.started.isEmpty());
    }

    void theUsersCheckInstallsWhatItFinds()
    {
        LaunchRecorder installer;
        auto updater = makeUpdater(u"/updates/appcast-windows.xml"_qs, &installer);
        const qsizetype before = downloads();
        // With a launcher present, a check the user asked for goes straight on to download and
        // install, without a notice in between.
        QCOMPARE(runTask(updater->checkForUpdates(false)).update->version, u"1.3.0"_qs);
        QCOMPARE(downloads(), before + 1);
        QCOMPARE(installer.started, QList<QByteArray>{setup});

        // An installer that does not start is a failure, and its file is gone.
        installer.succeeds = false;
        QVERIFY_THROWS_EXCEPTION(UpdateException, runTask(updater->checkForUpdates(false)));
    }

    // Both rows fail, one at the request and one at the parsing, and must look the same to the
    // caller.
    void foregroundChecksThrowBackgroundChecksLog_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing feed") << u"/nothing.xml"_qs;
        QTest::newRow("broken feed") << u"/broken.xml"_qs;
    }
    void foregroundChecksThrowBackgroundChecksLog()
    {
        QFETCH(QString, path);
        auto updater = makeUpdater(path);
        QVERIFY_THROWS_EXCEPTION(UpdateException, runTask(updater->checkForUpdates(false)));
        // Created after the user's check, so the single line counted below belongs to the
        // background check.
        Breadcrumbs log;
        QVERIFY(!runTask(updater->checkForUpdates(true)).update);
        QCOMPARE(log.lines.size(), 1);
        QVERIFY2(log.lines.first().startsWith(u"updates: check failed: UpdateException: "_qs), qPrintable(log.lines.first()));
        // A failed check must clear the busy state too, or it would seem to be running for good.
        QVERIFY(!updater->isChecking());
    }

    void downloadsAreAcceptedOnlyWhenSigned_data()
    {
        QTest::addColumn<QString>("signature");
        QTest::addColumn<qint64>("length");
        // Holds a part of the expected error text.
        QTest::addColumn<QString>("failure"); // empty: accepted
        QTest::newRow("signed") << keys.sign(setup) << qint64(setup.size()) << QString();
        QTest::newRow("unsigned") << QString() << qint64(setup.size()) << u"is not signed"_qs;
        // Has the proper form and comes from the right key, but covers other bytes.
        QTest::newRow("signature of other bytes") << keys.sign("other") << qint64(setup.size())
                                                  << u"failed its signature check"_qs;
        // The signature is good here and the announced length is one byte too high, so the size is
        // checked on its own as well.
        QTest::newRow("wrong length") << keys.sign(setup) << qint64(setup.size() + 1) << u"wrong size"_qs;
    }
    void downloadsAreAcceptedOnlyWhenSigned()
    {
        QFETCH(QString, signature);
        QFETCH(qint64, length);
        QFETCH(QString, failure);
        // The feed plays no part in this test: downloadVerified() is called directly with an entry
        // built by hand.
        auto updater = makeUpdater(u"/updates/appcast-windows.xml"_qs);
        AppcastItem item;
        item.version = QStringLiteral("1.3.0");
        item.url = server.url(u"/setup.exe"_qs);
        item.length = length;
        item.edSignature = signature;
        try {
            const QByteArray bytes = runTask(updater->downloadVerified(item));
            QVERIFY(failure.isEmpty());
            QCOMPARE(bytes, setup);
        } catch (const UpdateException &e) {
            // Reached when the download is refused. That is right if the row expects a failure and
            // the message names the expected reason; in the accepted row an exception fails the
            // test.
            QVERIFY2(!failure.isEmpty() && e.message().contains(failure), qPrintable(e.toString()));
        }
    }

    void signedLinksStayOutOfErrorTexts_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("release not found") << u"/gone.exe"_qs;
        // The route delivers 307209 bytes while the entry announces 10, so the transfer exceeds
        // its size.
        QTest::newRow("release too large") << u"/setup.exe"_qs;
    }
    void signedLinksStayOutOfErrorTexts()
    {
        // A release's address may be a signed link whose query is a secret;
        // a failure names the path alone.
        QFETCH(QString, path);
        auto updater = makeUpdater(u"/updates/appcast-windows.xml"_qs);
        AppcastItem release;
        release.version = QStringLiteral("1.3.0");
        // Adds a query and a fragment that can be recognised, so a leak of either one is easy to
        // find in a text.
        release.url = server.url(path + u"?sig=s3cr3t#frag"_qs);
        release.length = path == u"/setup.exe"_qs ? 10 : setup.size();
        release.edSignature = keys.sign(setup);
        try {
            runTask(updater->downloadVerified(release));
            // Without this line a download that was wrongly accepted would pass the test
            // unnoticed.
            QFAIL("the download was accepted");
        } catch (const UpdateException &e) {
            // The path has to stay in the text, so the failure can still be traced to a file.
            QVERIFY2(e.toString().contains(path), qPrintable(e.toString()));
            QVERIFY2(!e.toString().contains(u"s3cr3t"_qs) && !e.toString().contains(u"frag"_qs), qPrintable(e.toString()));
        }

        // The same failure of the notice's update: neither its breadcrumb nor the notice holds the query.
        server.route("/signed.xml", {200, appcast({item("1.3.0", release.url, release.length, keys.sign(setup))})});
        LaunchRecorder installer;
        auto shown = makeUpdater(u"/signed.xml"_qs, &installer);
        runTask(shown->checkForUpdates(true));
        // Set up after the check, so the first line collected belongs to the update that the
        // action starts.
        Breadcrumbs log;
        notices.triggerAction();
        QTRY_VERIFY(notices.current().startsWith(u"The update could not be installed: "_qs));
        // Waited for separately from the notice, so the test does not depend on which of the two
        // comes first.
        QTRY_VERIFY(!log.lines.isEmpty());
        QVERIFY2(log.lines.first().startsWith(u"updates: update failed: "_qs), qPrintable(log.lines.first()));
        for (const QString &text : log.lines + QStringList{notices.current()})
            QVERIFY2(!text.contains(u"s3cr3t"_qs) && !text.contains(u"frag"_qs), qPrintable(text));
        QVERIFY(installer.started.isEmpty());
    }

    void onlySafeAddressesAreUsed()
    {
        DesktopUpdater updater(&notices, nullptr);
        // Plain HTTP to another host and local files are refused with an exception, while the test
        // server is accepted in the other tests.
        QVERIFY_THROWS_EXCEPTION(UpdateException, updater.setFeedURL(QUrl(u"http://tambrel.app/updates/x.xml"_qs)));
        QVERIFY_THROWS_EXCEPTION(UpdateException, updater.setFeedURL(QUrl(u"file:///tmp/x.xml"_qs)));
        // A refused address does not count as handed over.
        QCOMPARE(updater.feedHandovers(), 0);
        QCOMPARE(desktopFeedUrl().path(), u"/updates/appcast-windows.xml"_qs);
        QCOMPARE(desktopFeedUrl().scheme(), u"https"_qs);
    }

    void startUpAndUserChecks()
    {
        Breadcrumbs log;
        DesktopUpdater app(&notices, nullptr);
        DesktopUpdater *updater = &app;
        // An address the updater refuses: start-up goes on with a breadcrumb.
        updater->useFeed(QUrl(u"ftp://tambrel.app/feed.xml"_qs));
        // useFeed() has accepted the address without complaint; the refusal appears here, and
        // start-up turns it into a breadcrumb instead of an exception.
        runTask(initDesktopUpdater(updater));
        QVERIFY(!updater->feedHandedOver());
        QCOMPARE(log.lines.size(), 1);
        QVERIFY2(log.lines.first().startsWith(u"updates: init failed: UpdateException: "_qs), qPrintable(log.lines.first()));

        updater->setCurrentVersion(QStringLiteral("1.2.0"));
        updater->setPublicKey(keys.publicKey);
        updater->setPlatform(QStringLiteral("windows"));
        updater->useFeed(server.url(u"/current.xml"_qs));
        // Taken before start-up runs again, so the later comparisons count what start-up and the
        // two user checks add.
        const int handovers = updater->feedHandovers();
        const qsizetype requests = server.requests().size();
        runTask(initDesktopUpdater(updater));
        QVERIFY(updater->feedHandedOver());
        // 86400 seconds are one day.
        QCOMPARE(updater->scheduledCheckInterval(), 86400);
        // The background check of start-up runs by itself.
        QTRY_COMPARE(server.requests().size(), requests + 1);
        QTRY_COMPARE(updater->status(), u"Tambrel is up to date."_qs);
        // A background check that finds nothing new sets the status but shows no notice.
        QCOMPARE(notices.current(), QString());

        runTask(checkForDesktopUpdates(updater));
        runTask(checkForDesktopUpdates(updater));
        // Start-up handed the feed over once, and the two user checks reuse it.
        QCOMPARE(updater->feedHandovers(), handovers + 1);
        // One request from the background check of start-up and one from each user check make
        // three.
        QCOMPARE(server.requests().size(), requests + 3);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestDesktopUpdater)
#include "tst_desktop_updater.moc"
