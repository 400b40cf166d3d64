// The settings pages in the real application, reached through the drawer: the
// dark theme seen in what the window draws (from its first frame after a
// restart, and under the wipe's dialog), the keep-awake tile saying when the
// system refuses to keep the screen on, the screen kept awake or not and
// the bars' auto-hide time taking effect in the reader, the choices shown
// again when the page is entered anew, the licences page, and all of it kept
// when the application starts again over the same home; there, the wipe
// behind the typed word starts the application afresh with nothing kept.
#include "core/platform/screen_awake.h"
#include "core/settings/app_settings.h"
#include "core/theme/theme.h"
#include "support/e2e_app.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QtTest>

using namespace Qt::StringLiterals;

class TestE2eSettings : public QObject {
    Q_OBJECT

    // A restart starts this program again over the home of the first run.
    std::optional<e2e::Home> m_inherited = e2e::Home::inherited();
    e2e::Home m_fresh;
    std::unique_ptr<e2e::App> m_app;

    const e2e::Home &home() const { return m_inherited ? *m_inherited : m_fresh; }

    QQuickItem *shell() const { return m_app->find(u"homeReaderShell"_s); }
    bool barsShown() const { return shell() && shell()->property("barsVisible").toBool(); }

    // The colour the window shows at a point of the page's background, beside
    // the settings' column.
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
    QString shownText(const QString &name) const
    {
        QQuickItem *item = m_app->find(name);
        return item ? item->property("currentText").toString() : u"<not shown>"_s;
    }
    bool awakeSwitchOn() const
    {
        QQuickItem *toggle = m_app->find(u"keepAwakeSwitch"_s);
        return toggle && toggle->property("checked").toBool();
    }

    // Opens a drop-down of the page and chooses its entry.
    void choose(const QString &boxName, const QString &entryName)
    {
        QQuickItem *box = m_app->waitFor(boxName);
        QVERIFY(box);
        m_app->click(box);
        QQuickItem *entry = m_app->waitFor(entryName, 5000);
        QVERIFY2(entry, qPrintable(entryName));
        m_app->settle();
        m_app->click(entry);
        QTRY_COMPARE(m_app->openPopups(), 0);
    }
    void toSettings()
    {
        QVERIFY(m_app->goThroughDrawer(u"Settings"_s));
        QTRY_COMPARE(m_app->location(), u"/settings"_s);
        QVERIFY(m_app->waitFor(u"settingsScroller"_s, 10000));
        m_app->settle();
    }
    void toAdvanced()
    {
        QQuickItem *advanced = m_app->waitFor(u"advancedTile"_s);
        QVERIFY(advanced);
        // The tile is at the end of the page.
        QVERIFY(m_app->wheelIntoView(advanced));
        m_app->click(advanced);
        QTRY_COMPARE(m_app->location(), u"/settings/advanced"_s);
        QVERIFY(m_app->waitFor(u"advancedScroller"_s, 10000));
        m_app->settle();
    }
    void back(const QString &to)
    {
        QQuickItem *button = m_app->waitFor(u"appBarBack"_s);
        QVERIFY(button);
        m_app->click(button);
        QTRY_COMPARE(m_app->location(), to);
        m_app->settle();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_app = std::make_unique<e2e::App>(home());
        QVERIFY2(m_app->window(), qPrintable(m_app->error()));
        m_app->window()->resize(1280, 800);
    }
    void cleanupTestCase() { m_app.reset(); }

    void theDarkThemeRepaintsTheWindow()
    {
        if (m_inherited)
            QSKIP("the first run's part");
        QVERIFY(m_app->waitForHome());
        toSettings();
        QVERIFY(!m_app->services().theme()->dark());
        const QColor light = m_app->services().theme()->surface();
        QTRY_VERIFY2(near(background(), light), qPrintable(background().name()));
        m_app->screenshot(u"settings-light"_s);

        choose(u"themeCombo"_s, u"themeChoice2"_s); // "Dark"
        QTRY_COMPARE(m_app->services().settings()->themeMode(), AppSettings::ThemeMode::Dark);
        QTRY_VERIFY(m_app->services().theme()->dark());
        const QColor dark = m_app->services().theme()->surface();
        QVERIFY(dark.lightness() < light.lightness());
        // What the window draws, past the colour animation.
        QTRY_VERIFY2(near(background(), dark), qPrintable(background().name()));
        QCOMPARE(shownText(u"themeCombo"_s), u"Dark"_s);
        m_app->screenshot(u"settings-dark"_s);
    }

    // With nothing on the session bus to hold the screen saver off, a reader
    // asks in vain; the tile, still on as the user set it, says so.
    void theKeepAwakeTileSaysWhenTheSystemRefuses()
    {
        if (m_inherited)
            QSKIP("the first run's part");
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected() && bus.interface()
            && bus.interface()->isServiceRegistered(u"org.freedesktop.ScreenSaver"_s).value())
            QSKIP("this session has a screen saver that grants the hold");
        QVERIFY(awakeSwitchOn());

        QVERIFY(m_app->goThroughDrawer(u"Home"_s));
        QQuickItem *example = m_app->waitFor(u"welcomeExample"_s, 30000);
        QVERIFY(example);
        m_app->click(example);
        QTRY_VERIFY_WITH_TIMEOUT(shell(), 60000);
        QTRY_VERIFY(m_app->services().screenAwake()->isHeld());
        QTRY_VERIFY_WITH_TIMEOUT(m_app->services().screenAwake()->isRefused(), 10000);

        toSettings();
        QVERIFY(awakeSwitchOn());
        QQuickItem *note = m_app->find(u"tileNote"_s, m_app->find(u"keepAwakeTile"_s));
        QVERIFY(note);
        QCOMPARE(note->property("text").toString(),
                 u"This system refused to keep the screen on, so it may still dim while you read."_s);
        m_app->screenshot(u"settings-awake-refused"_s);
    }

    void theReaderSettingsTakeEffectInTheReader()
    {
        if (m_inherited)
            QSKIP("the first run's part");
        // The screen is kept awake and the bars hide after three seconds,
        // until the user chooses otherwise.
        QVERIFY(awakeSwitchOn());
        QCOMPARE(m_app->services().settings()->controlsAutoHideSeconds(), 3);
        m_app->click(m_app->find(u"keepAwakeSwitch"_s));
        QTRY_VERIFY(!m_app->services().settings()->keepScreenAwake());
        QVERIFY(!awakeSwitchOn());
        // Turned off, the screen is not meant to stay on: nothing to say.
        QVERIFY(!m_app->find(u"tileNote"_s, m_app->find(u"keepAwakeTile"_s)));
        choose(u"autoHideCombo"_s, u"autoHideChoice0"_s); // "1 seconds"
        QTRY_COMPARE(m_app->services().settings()->controlsAutoHideSeconds(), 1);
        QCOMPARE(shownText(u"autoHideCombo"_s), u"1 seconds"_s);

        QVERIFY(m_app->goThroughDrawer(u"Home"_s));
        QQuickItem *example = m_app->waitFor(u"welcomeExample"_s, 30000);
        QVERIFY(example);
        // The bars' time starts when the reader opens, which is after this tap
        // and may be well before the test sees the reader on a busy machine.
        QElapsedTimer sinceOpened;
        sinceOpened.start();
        m_app->click(example);
        QTRY_VERIFY_WITH_TIMEOUT(shell(), 60000);
        QVERIFY(barsShown());
        // Gone after one second, well before the three they took before.
        QTRY_VERIFY_WITH_TIMEOUT(!barsShown(), 2700);
        QVERIFY(sinceOpened.elapsed() >= 900);
        // A reader is shown, and the screen saver is left alone.
        QTRY_VERIFY(m_app->services().screenAwake()->readers() > 0);
        QVERIFY(!m_app->services().screenAwake()->isHeld());
        m_app->screenshot(u"reader-dark"_s);

        // Entered anew from the reader's drawer, the page shows the choices.
        toSettings();
        QCOMPARE(shownText(u"themeCombo"_s), u"Dark"_s);
        QCOMPARE(shownText(u"autoHideCombo"_s), u"1 seconds"_s);
        QVERIFY(!awakeSwitchOn());
        QTRY_COMPARE(m_app->services().screenAwake()->readers(), 0);
    }

    void theLicencesPageOpensAndIsLeft()
    {
        if (m_inherited)
            QSKIP("the first run's part");
        toAdvanced();
        QQuickItem *tile = m_app->waitFor(u"licencesTile"_s);
        QVERIFY(tile);
        QVERIFY(m_app->wheelIntoView(tile));
        m_app->click(tile);
        QTRY_COMPARE(m_app->location(), u"/settings/licences"_s);
        QVERIFY(m_app->waitFor(u"licencesList"_s, 10000));
        m_app->settle();

        // A component's entry shows its licence text.
        QQuickItem *sqlite = m_app->waitFor(u"licence_sqlite3mc"_s);
        QVERIFY(sqlite);
        QVERIFY(m_app->wheelIntoView(sqlite));
        m_app->click(sqlite);
        QQuickItem *text = nullptr;
        QTRY_VERIFY((text = m_app->find(u"licenceText"_s)));
        QVERIFY(text->property("text").toString().contains(u"Permission is hereby granted"_s));
        m_app->screenshot(u"licences"_s);

        back(u"/settings/advanced"_s);
        back(u"/settings"_s);
        QVERIFY(m_app->waitFor(u"settingsScroller"_s));
    }

    void theChoicesAreKeptAfterARestart()
    {
        if (m_inherited)
            QSKIP("the first run's part");
        if (!home().realKeyring())
            QSKIP("no Secret Service on the session bus: the store of this run ends with it (scripts/test starts one)");
        // The first run's window goes first: one application at a time over a home.
        m_app.reset();
        e2e::Restart again(home(), {u"keptAfterRestart"_s, u"wipedAfterRestart"_s});
        QVERIFY2(again.passed(), qPrintable(again.output()));
    }

    // The second run, over the first run's home.
    void keptAfterRestart()
    {
        if (!m_inherited)
            QSKIP("runs in the restarted application");
        // Dark from the window's very first frame: no light window first,
        // and no fade from light.
        const QList<QColor> frames = m_app->startFrameColours();
        QVERIFY(!frames.isEmpty());
        for (const QColor &c : frames)
            QVERIFY2(near(c, m_app->services().theme()->surface()), qPrintable(c.name()));
        QVERIFY(m_app->waitForHome());
        QTRY_VERIFY(m_app->services().theme()->dark());
        m_app->settle();
        toSettings();
        QTRY_VERIFY2(near(background(), m_app->services().theme()->surface()), qPrintable(background().name()));
        QCOMPARE(shownText(u"themeCombo"_s), u"Dark"_s);
        QCOMPARE(shownText(u"autoHideCombo"_s), u"1 seconds"_s);
        QVERIFY(!awakeSwitchOn());
    }

    // After the wipe, the application comes back as on its first start.
    void wipedAfterRestart()
    {
        if (!m_inherited)
            QSKIP("runs in the restarted application");
        toAdvanced();
        // The button waits for the check box, the dialog for the word.
        QQuickItem *wipe = m_app->waitFor(u"wipeAllButton"_s);
        QVERIFY(wipe && !wipe->isEnabled());
        m_app->click(m_app->waitFor(u"understoodCheck"_s));
        QTRY_VERIFY(wipe->isEnabled());
        m_app->click(wipe);
        QQuickItem *field = m_app->waitFor(u"typedConfirmField"_s);
        QVERIFY(field);
        QTRY_VERIFY(field->hasActiveFocus());
        QQuickItem *confirm = m_app->find(u"typedConfirmButton"_s);
        QVERIFY(confirm && !confirm->isEnabled());
        // The dark page behind the dialog is dimmed darker, as behind every
        // other dialog, not lightened.
        QVERIFY(m_app->services().theme()->dark());
        const QColor page = m_app->services().theme()->surface();
        QTRY_VERIFY2(background().lightness() < page.lightness() - 4, qPrintable(background().name()));
        m_app->type(u"WIPE"_s);
        QTRY_VERIFY(confirm->isEnabled());
        m_app->screenshot(u"wipe-dialog"_s);
        m_app->click(confirm);

        // The welcome page, in the light theme the application starts with,
        // the reader settings as they start, and an empty library.
        QTRY_COMPARE_WITH_TIMEOUT(m_app->location(), u"/"_s, 60000);
        QVERIFY(m_app->waitFor(u"emptyHome"_s, 120000));
        QTRY_VERIFY(!m_app->services().theme()->dark());
        QCOMPARE(m_app->services().settings()->controlsAutoHideSeconds(), 3);
        QVERIFY(m_app->services().settings()->keepScreenAwake());
        m_app->settle();
        m_app->screenshot(u"welcome-after-wipe"_s);
        QVERIFY(m_app->goThroughDrawer(u"Library"_s));
        QTRY_COMPARE(m_app->location(), u"/library"_s);
        QVERIFY(m_app->waitFor(u"libraryEmpty"_s, 30000));
    }
};

QTEST_MAIN(TestE2eSettings)
#include "tst_e2e_settings.moc"
