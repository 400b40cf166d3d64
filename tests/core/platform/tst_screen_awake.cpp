// Keeping the display on while a chart is read, against a real session bus:
// a private dbus-daemon with a small screen-saver service of the test's own.
#include "app/app_services.h"
#include "core/platform/screen_awake.h"
#include "core/secure/secure_store_backend.h"
#include "core/settings/app_settings.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

// What a desktop's screen saver offers on the bus: one cookie per hold.
// With holdReplies set, Inhibit answers only when the test releases it.
class FakeScreenSaver : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    // Cookies granted and not yet handed back; its size is the number of holds in force.
    QSet<uint> held;
    QStringList applications;
    int inhibits = 0;
    int uninhibits = 0;
    bool holdReplies = false;
    // Answers Inhibit with an error, as a session without a screen saver does.
    bool refuse = false;
    // Answers made ready with their cookies but not sent, so their callers are still waiting.
    QList<QDBusMessage> heldReplies;

    // Sends the answers kept back, in the order of the calls, and leaves the list empty for the
    // next use. They go out on the named connection the service was registered on.
    void releaseReplies()
    {
        for (const QDBusMessage &reply : std::exchange(heldReplies, {}))
            QDBusConnection(u"screen-saver"_s).send(reply);
    }

public Q_SLOTS:
    // Counts the call before anything else, so refused calls count too, but only a granted one
    // leaves a cookie and an application name.
    uint Inhibit(const QString &application, const QString &reason)
    {
        Q_UNUSED(reason);
        ++inhibits;
        if (refuse) {
            // Sending an error marks the call as answered, so the 0 returned below never reaches
            // the caller as a cookie.
            sendErrorReply(QDBusError::AccessDenied, u"no holds here"_s);
            return 0;
        }
        applications << application;
        // Raised before use: the first cookie is 1, and 0 is never handed out. The hold counts
        // from here, even if its reply is kept back.
        held.insert(++m_next);
        if (holdReplies) {
            // Stops Qt from sending the return value by itself; the stored reply carries the same
            // cookie later.
            setDelayedReply(true);
            heldReplies << message().createReply(m_next);
        }
        return m_next;
    }
    // An unknown cookie is counted as well but removes nothing, so tests look at both the count
    // and the held set.
    void UnInhibit(uint cookie)
    {
        ++uninhibits;
        held.remove(cookie);
    }

private:
    uint m_next = 0;
};

// Starts a private bus once for all tests and puts the fake service and the application's backend
// on it through two connections, so calls and replies cross the bus as between two programs. Each
// test creates ScreenAwakeRequest objects, as a reader would, and watches the effect in the fake.
// As nothing arrives at once, expected changes are waited for.
class TestScreenAwake : public QObject {
    Q_OBJECT

    // Not a test of the keyring: the settings it writes stay in memory.
    AppServices services{AppServices::Options{.secureStore = std::make_shared<MemorySecureStoreBackend>()}};
    QProcess daemon;
    QString address;
    std::unique_ptr<FakeScreenSaver> saver;

private Q_SLOTS:
    void initTestCase()
    {
        // Without forking the daemon stays this process's child, so terminate() can end it. It
        // prints its address on standard output, where it is read below.
        daemon.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
        QVERIFY2(daemon.waitForStarted(), "dbus-daemon is missing (Debian package dbus)");
        // A started process may not have printed yet; this waits until a whole line can be read.
        QTRY_VERIFY(daemon.canReadLine());
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        QVERIFY(!address.isEmpty());

        QDBusConnection service = QDBusConnection::connectToBus(address, u"screen-saver"_s);
        QVERIFY(service.isConnected());
        saver = std::make_unique<FakeScreenSaver>();
        QVERIFY(service.registerObject(u"/org/freedesktop/ScreenSaver"_s, saver.get(), QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService(u"org.freedesktop.ScreenSaver"_s));

        QDBusConnection client = QDBusConnection::connectToBus(address, u"application"_s);
        QVERIFY(client.isConnected());
        services.screenAwake()->setBackend(makeDBusScreenSaverBackend(client));
    }

    void cleanupTestCase()
    {
        // The backend goes first, as it works on the client connection closed next.
        services.screenAwake()->setBackend(nullptr);
        QDBusConnection::disconnectFromBus(u"application"_s);
        QDBusConnection::disconnectFromBus(u"screen-saver"_s);
        daemon.terminate();
        daemon.waitForFinished();
    }

    void init()
    {
        // A test may have left the setting off. The held set is not reset here because cleanup()
        // has already waited for it to empty.
        services.settings()->assignKeepScreenAwake(true);
        saver->inhibits = saver->uninhibits = 0;
        saver->applications.clear();
    }

    // Releases travel over the bus after a test's last line; without this wait, a late one would
    // be counted in the next test.
    void cleanup() { QTRY_VERIFY(saver->held.isEmpty()); }

    void aShownReaderHoldsTheScreenSaverOff()
    {
        auto reader = std::make_unique<ScreenAwakeRequest>(services.screenAwake());
        QTRY_COMPARE(saver->held.size(), 1);
        QCOMPARE(saver->applications, QStringList{u"Tambrel"_s});
        QVERIFY(services.screenAwake()->isHeld());

        reader.reset();
        QTRY_VERIFY(saver->held.isEmpty());
        QVERIFY(!services.screenAwake()->isHeld());
    }

    void theSettingTurnsTheHoldOffAndOn()
    {
        auto reader = std::make_unique<ScreenAwakeRequest>(services.screenAwake());
        QTRY_COMPARE(saver->held.size(), 1);

        services.settings()->assignKeepScreenAwake(false);
        QTRY_VERIFY(saver->held.isEmpty());
        services.settings()->assignKeepScreenAwake(true);
        QTRY_COMPARE(saver->held.size(), 1);
        reader.reset();
    }

    void noHoldWhileTheSettingIsOff()
    {
        services.settings()->assignKeepScreenAwake(false);
        auto reader = std::make_unique<ScreenAwakeRequest>(services.screenAwake());
        // There is no change to wait for when nothing should happen, so the event loop gets
        // several turns in which a wrong hold could show itself.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        QVERIFY(!services.screenAwake()->isHeld());
        reader.reset();
        QCOMPARE(saver->inhibits, 0);
    }

    void aReaderGoneBeforeTheReplyStillReleases()
    {
        // The cookie arrives after the reader went: it is handed back at once.
        saver->holdReplies = true;
        auto reader = std::make_unique<ScreenAwakeRequest>(services.screenAwake());
        // The call has reached the service, but its cookie is still kept back, so the reader goes
        // while the request is open.
        QTRY_COMPARE(saver->inhibits, 1);
        reader.reset();
        saver->releaseReplies();
        saver->holdReplies = false;
        QTRY_COMPARE(saver->uninhibits, 1);
        QVERIFY(saver->held.isEmpty());
    }

    // A refused hold is reported until a later one is granted.
    void aRefusedHoldIsReported()
    {
        QVERIFY(!services.screenAwake()->isRefused());
        saver->refuse = true;
        QSignalSpy changed(services.screenAwake(), &ScreenAwake::refusedChanged);
        // Has to be set before the request, as the warning comes while the refusal is handled. The
        // test also fails if the warning never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"screen awake: Inhibit failed"_s));
        auto reader = std::make_unique<ScreenAwakeRequest>(services.screenAwake());
        QTRY_VERIFY(services.screenAwake()->isRefused());
        QCOMPARE(changed.count(), 1);
        reader.reset();
        // Dropping the reader does not clear the report, since that grants nothing.
        QVERIFY(services.screenAwake()->isRefused());

        saver->refuse = false;
        reader = std::make_unique<ScreenAwakeRequest>(services.screenAwake());
        QTRY_COMPARE(saver->held.size(), 1);
        // Waited for separately: the service records the hold before its reply gets back to the
        // application.
        QTRY_VERIFY(!services.screenAwake()->isRefused());
        reader.reset();
    }

    void twoReadersShareOneHold()
    {
        auto first = std::make_unique<ScreenAwakeRequest>(services.screenAwake());
        auto second = std::make_unique<ScreenAwakeRequest>(services.screenAwake());
        QTRY_COMPARE(saver->held.size(), 1);
        first.reset();
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(saver->held.size(), 1);
        // Ends the request while the object lives on, which must release the hold just as
        // destroying it does.
        second->setActive(false);
        QTRY_VERIFY(saver->held.isEmpty());
        // Still one call in all: the second reader joined the existing hold, and the first one's
        // leaving did not cause a new one.
        QCOMPARE(saver->inhibits, 1);
    }
};

QTEST_GUILESS_MAIN(TestScreenAwake)
#include "tst_screen_awake.moc"
