// The desktop's appearance in the real application, against a settings portal
// of the test's own on a private bus: "Follow system" chosen on the settings
// page takes the desktop's dark scheme and follows its changes, the reader's
// clean-up button takes the desktop's reduced motion, and the next start over
// the same home is dark from its first frame.
#include "app/app_services.h"
#include "core/platform/system_appearance.h"
#include "core/settings/app_settings.h"
#include "core/theme/theme.h"
#include "support/e2e_app.h"
#include "support/fake_desktop_portal.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {
const char *const kPortalVariable = "TAMBREL_E2E_PORTAL_BUS";
const QString appearance = u"org.freedesktop.appearance"_s;
} // namespace

class TestE2eAppearance : public QObject {
    Q_OBJECT

    std::optional<e2e::Home> m_inherited = e2e::Home::inherited();
    e2e::Home m_fresh;
    std::unique_ptr<FakeDesktopPortal> m_portal;
    std::unique_ptr<e2e::App> m_app;

    const e2e::Home &home() const { return m_inherited ? *m_inherited : m_fresh; }

    // What the window draws at a point of the page's background.
    QColor background() const
    {
        const QImage shot = m_app->grab();
        return shot.pixelColor(QPoint(24, shot.height() * 2 / 3) * shot.devicePixelRatio());
    }
    static bool near(const QColor &a, const QColor &b)
    {
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2
               && std::abs(a.blue() - b.blue()) <= 2;
    }
    void startApp()
    {
        m_app = std::make_unique<e2e::App>(home(), [](AppServices &services) {
            services.systemAppearance()->useBus(QDBusConnection(u"portal-client"_s));
        });
        QVERIFY2(m_app->window(), qPrintable(m_app->error()));
        m_app->window()->resize(1280, 800);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The restarted run reads the first run's portal, over its bus.
        const QString inheritedBus = qEnvironmentVariable(kPortalVariable);
        if (m_inherited && !inheritedBus.isEmpty()) {
            QVERIFY(QDBusConnection::connectToBus(inheritedBus, u"portal-client"_s).isConnected());
        } else {
            m_portal = std::make_unique<FakeDesktopPortal>();
            QVERIFY2(m_portal->start(), "dbus-daemon is missing (Debian package dbus)");
            m_portal->values[appearance][u"color-scheme"_s] = 1u;
            QVERIFY(m_portal->clientBus(u"portal-client"_s).isConnected());
        }
        startApp();
        // The change signal's subscription made before the start does not
        // survive it in this process; listening anew once the window stands
        // is what the application itself does (it subscribes as its window loads).
        if (m_portal) {
            const int reads = m_portal->reads;
            m_app->services().systemAppearance()->useBus(QDBusConnection(u"portal-client"_s));
            QTRY_COMPARE(m_portal->reads, reads + 1);
        }
    }
    void cleanupTestCase()
    {
        m_app.reset();
        QDBusConnection::disconnectFromBus(u"portal-client"_s);
        m_portal.reset();
    }

    void followSystemTakesAndFollowsTheDesktop()
    {
        if (m_inherited)
            QSKIP("the first run's part");
        QVERIFY(m_app->waitForHome());
        // The chosen light theme wins over the dark desktop.
        QVERIFY(!m_app->services().theme()->dark());
        QVERIFY(m_app->goThroughDrawer(u"Settings"_s));
        QTRY_COMPARE(m_app->location(), u"/settings"_s);
        QQuickItem *box = m_app->waitFor(u"themeCombo"_s, 10000);
        QVERIFY(box);
        m_app->settle();
        m_app->click(box);
        QQuickItem *follow = m_app->waitFor(u"themeChoice0"_s, 5000); // "Follow system"
        QVERIFY(follow);
        m_app->settle();
        m_app->click(follow);
        QTRY_COMPARE(m_app->services().settings()->themeMode(), AppSettings::ThemeMode::System);
        QTRY_VERIFY_WITH_TIMEOUT(m_app->services().theme()->dark(), 30000);
        QTRY_VERIFY2(near(background(), m_app->services().theme()->surface()), qPrintable(background().name()));
        m_app->screenshot(u"follow-system-dark"_s);

        // The desktop turns light, and dark again.
        m_portal->change(appearance, u"color-scheme"_s, 2u);
        QTRY_VERIFY(!m_app->services().theme()->dark());
        QTRY_VERIFY2(near(background(), m_app->services().theme()->surface()), qPrintable(background().name()));
        m_portal->change(appearance, u"color-scheme"_s, 1u);
        QTRY_VERIFY(m_app->services().theme()->dark());
    }

    void theReaderTakesTheDesktopsReducedMotion()
    {
        if (m_inherited)
            QSKIP("the first run's part");
        QVERIFY(m_app->goThroughDrawer(u"Home"_s));
        QQuickItem *example = m_app->waitFor(u"welcomeExample"_s, 60000);
        QVERIFY(example);
        m_app->click(example);
        QTRY_VERIFY_WITH_TIMEOUT(m_app->find(u"homeReaderShell"_s), 60000);
        QVERIFY(m_app->showReaderBars());
        QQuickItem *menu = m_app->waitFor(u"enhanceMenu"_s, 30000);
        QVERIFY(menu);
        QVERIFY(!menu->property("reducedMotion").toBool());
        m_portal->change(appearance, u"reduced-motion"_s, 1u);
        QTRY_VERIFY(menu->property("reducedMotion").toBool());
        m_portal->change(appearance, u"reduced-motion"_s, 0u);
        QTRY_VERIFY(!menu->property("reducedMotion").toBool());
    }

    void theNextStartIsDark()
    {
        if (m_inherited)
            QSKIP("the first run's part");
        if (!home().realKeyring())
            QSKIP("the stored theme outlives the process only in a Secret Service (scripts/test starts one)");
        m_app.reset();
        QProcessEnvironment extra;
        extra.insert(QString::fromLatin1(kPortalVariable), m_portal->address());
        e2e::Restart again(home(), u"darkFromTheFirstFrame"_s, extra);
        QVERIFY2(again.passed(), qPrintable(again.output()));
    }

    // The restarted run: the start-up waited for the desktop's reading, so
    // the window stood dark before anything was asked of it.
    void darkFromTheFirstFrame()
    {
        if (!m_inherited)
            QSKIP("runs in the restarted application");
        QCOMPARE(m_app->services().settings()->themeMode(), AppSettings::ThemeMode::System);
        QVERIFY(m_app->services().theme()->dark());
        QTRY_COMPARE(m_app->window()->property("backgroundColour").value<QColor>(), m_app->services().theme()->surface());
        QVERIFY(m_app->waitForHome());
        m_app->screenshot(u"follow-system-dark-start"_s);
    }
};

QTEST_MAIN(TestE2eAppearance)
#include "tst_e2e_appearance.moc"
