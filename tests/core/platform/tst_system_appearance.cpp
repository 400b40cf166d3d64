// The desktop's colour scheme and motion setting, against a real bus: a
// private dbus-daemon with a small settings portal of the test's own, read at
// start and followed through its change signal, and the real window's theme
// following it under "Follow system".
#include "app/app_services.h"
#include "app/qml_engine_setup.h"
#include "core/platform/reduced_motion.h"
#include "core/platform/system_appearance.h"
#include "core/secure/secure_store_backend.h"
#include "core/settings/app_settings.h"
#include "core/theme/theme.h"
#include "support/await.h"
#include "support/fake_desktop_portal.h"

#include <QDBusConnection>
#include <QQmlApplicationEngine>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Portal, services and bus connection are shared by the test slots. A slot puts its settings into
// the portal, calls readAnew() to have them read, and then sends changes.
class TestSystemAppearance : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeDesktopPortal> portal;
    // Not a test of the keyring: the settings it writes stay in memory.
    AppServices services{AppServices::Options{.secureStore = std::make_shared<MemorySecureStoreBackend>()}};
    // Borrowed from services, so it has to be declared after it: members are initialised in the
    // order of declaration.
    SystemAppearance *appearance = services.systemAppearance();
    // What the application's screens ask about motion through their root.
    QObject screen;

    // A new reading from the portal as it stands, as at a start.
    void readAnew()
    {
        // Taken before the bus is handed over, so that the wait below sees the read caused by this
        // call and not an earlier one.
        const int before = portal->reads;
        // Looks up the connection that initTestCase() opened under this name; it doesn't open a
        // new one.
        appearance->useBus(QDBusConnection(u"application"_s));
        QTRY_COMPARE(portal->reads, before + 1);
        // The count tells that the portal was asked; this waits until the appearance has finished
        // its first reading, so callers can check values without polling.
        testsupport::await(appearance->firstReading(5s));
    }

private Q_SLOTS:
    void initTestCase()
    {
        services.serve(&screen);
        portal = std::make_unique<FakeDesktopPortal>();
        // A failed check in initTestCase() keeps Qt Test from running the test slots, so they can
        // rely on a running bus.
        QVERIFY2(portal->start(), "dbus-daemon is missing (Debian package dbus)");
        QVERIFY(portal->clientBus(u"application"_s).isConnected());
    }

    void cleanupTestCase()
    {
        // No connection has the name "none", so this one is unconnected. The appearance lets go of
        // the bus first, then the connection closes, and the portal goes last.
        appearance->useBus(QDBusConnection(u"none"_s));
        QDBusConnection::disconnectFromBus(u"application"_s);
        portal.reset();
    }

    // Each test starts with a portal that offers no settings, and adds the ones it needs before
    // readAnew().
    void init() { portal->values.clear(); }

    // First, while nothing in the process has used the bus's variant type
    // yet: the application's first reading is such a one.
    void aChangeIsFollowedFromTheFirstReadingOn()
    {
        // Qt Test runs slots in the order of their declaration, so this test has to stay ahead of
        // the others. The portal offers no scheme yet, which reads as light.
        readAnew();
        QVERIFY(!appearance->dark());
        portal->change(u"org.freedesktop.appearance"_s, u"color-scheme"_s, 1u);
        QTRY_VERIFY(appearance->dark());
        portal->change(u"org.freedesktop.appearance"_s, u"color-scheme"_s, 2u);
        QTRY_VERIFY(!appearance->dark());
    }

    void theColourSchemeIsReadAtStart_data()
    {
        QTest::addColumn<QVariant>("scheme");
        QTest::addColumn<bool>("dark");
        // Of these values 1 alone means dark; 2, 0, the unknown 7 and a missing setting all end as
        // light.
        QTest::newRow("prefers dark") << QVariant(1u) << true;
        QTest::newRow("prefers light") << QVariant(2u) << false;
        QTest::newRow("no preference") << QVariant(0u) << false;
        QTest::newRow("an unknown value") << QVariant(7u) << false;
        QTest::newRow("not offered") << QVariant() << false;
    }
    void theColourSchemeIsReadAtStart()
    {
        QFETCH(QVariant, scheme);
        QFETCH(bool, dark);
        // The invalid variant of the "not offered" row leaves the key out of the portal
        // altogether, which differs from offering 0.
        if (scheme.isValid())
            portal->values[u"org.freedesktop.appearance"_s][u"color-scheme"_s] = scheme;
        readAnew();
        QCOMPARE(appearance->dark(), dark);
    }

    void aChangedSchemeIsFollowed()
    {
        portal->values[u"org.freedesktop.appearance"_s][u"color-scheme"_s] = 2u;
        readAnew();
        QVERIFY(!appearance->dark());
        // Set up after the first reading, so that it counts the later changes alone.
        QSignalSpy changed(appearance, &SystemAppearance::darkChanged);

        portal->change(u"org.freedesktop.appearance"_s, u"color-scheme"_s, 1u);
        QTRY_VERIFY(appearance->dark());
        // Other settings change nothing.
        portal->change(u"org.freedesktop.appearance"_s, u"accent-color"_s, 3u);
        // Sent after the accent colour, so the final count also covers what that change might have
        // set off.
        portal->change(u"org.freedesktop.appearance"_s, u"color-scheme"_s, 0u);
        QTRY_VERIFY(!appearance->dark());
        // From 2 to 1 turns dark on and from 1 to 0 turns it off: two signals, with none for the
        // accent colour.
        QCOMPARE(changed.size(), 2);
    }

    void reducedMotionComesFromEitherSetting_data()
    {
        QTest::addColumn<QString>("nameSpace");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("reduce");
        QTest::addColumn<QVariant>("allow");
        // The two settings have opposite senses: reduced-motion asks for less motion with 1,
        // enable-animations with false.
        QTest::newRow("portal reduced-motion") << u"org.freedesktop.appearance"_s << u"reduced-motion"_s
                                               << QVariant(1u) << QVariant(0u);
        QTest::newRow("desktop enable-animations") << u"org.gnome.desktop.interface"_s << u"enable-animations"_s
                                                   << QVariant(false) << QVariant(true);
    }
    void reducedMotionComesFromEitherSetting()
    {
        QFETCH(QString, nameSpace);
        QFETCH(QString, key);
        QFETCH(QVariant, reduce);
        QFETCH(QVariant, allow);
        // init() emptied the portal, so this one setting must be enough without the other.
        portal->values[nameSpace][key] = reduce;
        readAnew();
        QVERIFY(appearance->reducedMotion());
        // Asks by the route the screens use, through the object served in initTestCase(), besides
        // the property itself.
        QVERIFY(prefersReducedMotion(&screen));

        portal->change(nameSpace, key, allow);
        QTRY_VERIFY(!appearance->reducedMotion());
        QVERIFY(!prefersReducedMotion(&screen));
        portal->change(nameSpace, key, reduce);
        QTRY_VERIFY(prefersReducedMotion(&screen));
    }

    void withoutAPortalTheReadingEndsLightAndMoving()
    {
        QVERIFY(portal->clientBus(u"bare"_s).isConnected());
        // With the settings portal withdrawn, the first reading must still come to an end and
        // leave the defaults, light and with motion.
        QVERIFY(portal->setOffered(false));
        appearance->useBus(QDBusConnection(u"bare"_s));
        testsupport::await(appearance->firstReading(5s));
        QVERIFY(!appearance->dark());
        QVERIFY(!appearance->reducedMotion());
        // Offers the portal again for the tests that follow; their readAnew() moves the appearance
        // back to the "application" connection.
        QVERIFY(portal->setOffered(true));
        QDBusConnection::disconnectFromBus(u"bare"_s);
    }

    void theWindowFollowsTheSystemUnderFollowSystem()
    {
        // Read before the window is loaded, so the theme has to be dark from the start and the
        // check after loading needs no wait.
        portal->values[u"org.freedesktop.appearance"_s][u"color-scheme"_s] = 1u;
        readAnew();
        services.settings()->assignThemeMode(AppSettings::ThemeMode::System);
        QQmlApplicationEngine engine;
        prepareQmlEngine(&engine, services);
        engine.load(QUrl(u"qrc:/qt/qml/Tambrel/app/Main.qml"_s));
        // A QML file that fails to load leaves no root object, so this shows that the window was
        // really created.
        QCOMPARE(engine.rootObjects().size(), 1);
        QVERIFY(services.theme()->dark());

        portal->change(u"org.freedesktop.appearance"_s, u"color-scheme"_s, 2u);
        QTRY_VERIFY(!services.theme()->dark());
        portal->change(u"org.freedesktop.appearance"_s, u"color-scheme"_s, 1u);
        QTRY_VERIFY(services.theme()->dark());
        // A chosen mode wins over the system's.
        services.settings()->assignThemeMode(AppSettings::ThemeMode::Light);
        // The portal still says dark here, so a light theme can come only from the chosen mode.
        QTRY_VERIFY(!services.theme()->dark());
        services.settings()->assignThemeMode(AppSettings::ThemeMode::Dark);
        // The reverse case: the portal goes to light while the chosen mode is dark.
        portal->change(u"org.freedesktop.appearance"_s, u"color-scheme"_s, 2u);
        QTRY_VERIFY(services.theme()->dark());
    }
};

// Loading the real window needs a GUI application object, which the guiless main doesn't create.
QTEST_MAIN(TestSystemAppearance)
#include "tst_system_appearance.moc"
