// The first click on a button of the reader's bars does what the button does,
// in the real application with real mouse events and the bars' seconds on a
// hand-driven clock: the wand, after the reader was opened by the keyboard
// and the pointer rested on it while the bars' time ran out, and "Menu" right
// after the clean-up dialog was closed with "Done", its user having taken
// longer than the bars' time in it.
#include "support/e2e_app.h"
#include "support/fake_timer_source.h"

#include <QtTest>

using namespace Qt::StringLiterals;

class TestE2eBarClicks : public QObject {
    Q_OBJECT

    e2e::Home m_home;
    FakeTimerSource m_clock;
    std::unique_ptr<e2e::App> m_app;

    bool opened(const QString &popup) const
    {
        for (QObject *p : m_app->window()->findChildren<QObject *>(popup)) {
            if (p->property("opened").toBool())
                return true;
        }
        return false;
    }
    // A real mouse comes to the item before it presses.
    void pointAndClick(const QString &name)
    {
        QQuickItem *item = m_app->waitFor(name);
        QVERIFY2(item, qPrintable(name));
        QVERIFY(m_app->waitStill(item));
        m_app->hover(item);
        m_app->click(item);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_app = std::make_unique<e2e::App>(
            m_home, [this](AppServices &services) { services.registry().provide<TimerSource>(&m_clock); });
        QVERIFY2(m_app->window(), qPrintable(m_app->error()));
    }
    void cleanupTestCase() { m_app.reset(); }

    void theFirstClickOnABarButtonActs()
    {
        // Tab to "Try the example chart", Enter.
        QVERIFY(m_app->waitFor(u"welcomeExample"_s, 60000));
        m_app->settle();
        const auto onExample = [this] {
            const QQuickItem *f = m_app->window()->activeFocusItem();
            return f && f->objectName() == u"welcomeExample"_s;
        };
        for (int i = 0; i < 10 && !onExample(); ++i)
            m_app->key(Qt::Key_Tab);
        QVERIFY(onExample());
        m_app->key(Qt::Key_Return);
        QQuickItem *shell = m_app->waitFor(u"homeReaderShell"_s, 60000);
        QVERIFY(shell);
        QVERIFY(shell->property("barsVisible").toBool());

        // The pointer reaches the wand and rests there while the bars' time
        // runs out; the click opens the clean-up dialog.
        QQuickItem *wand = m_app->waitFor(u"enhanceWand"_s);
        QVERIFY(wand);
        // The wand acts once the chart's clean-up state is known; a loaded
        // machine may show it a moment before.
        QTRY_VERIFY2_WITH_TIMEOUT(wand->isEnabled(), "the wand never came to act", 30000);
        QVERIFY(m_app->waitStill(wand));
        m_app->hover(wand);
        QTRY_VERIFY(wand->property("hovered").toBool());
        m_clock.advance(3000);
        m_app->screenshot(u"bar-click-wand"_s);
        QVERIFY2(shell->property("barsVisible").toBool(), "the bars hid under the pointer");
        pointAndClick(u"enhanceWand"_s);
        QTRY_VERIFY2(opened(u"optimiseDialog"_s),
                     qPrintable(u"the first click on the wand opened nothing (enabled %1, hovered %2, bars %3)"_s.arg(
                         wand->isEnabled() ? u"yes"_s : u"no"_s, wand->property("hovered").toBool() ? u"yes"_s : u"no"_s,
                         shell->property("barsVisible").toBool() ? u"shown"_s : u"hidden"_s)));

        // The user reads the dialog longer than the bars' time and closes it
        // with "Done"; the next click, on "Menu", opens the drawer.
        m_clock.advance(10000);
        pointAndClick(u"optimiseDone"_s);
        QTRY_COMPARE(m_app->openPopups(), 0);
        m_app->screenshot(u"bar-click-after-done"_s);
        QVERIFY2(shell->property("barsVisible").toBool(), "the bars hid under the dialog");
        pointAndClick(u"readerMenuButton"_s);
        QTRY_VERIFY2(opened(u"appDrawer"_s), "the first click on Menu after Done opened nothing");
        m_app->screenshot(u"bar-click-drawer"_s);
        m_app->key(Qt::Key_Escape);
        QTRY_COMPARE(m_app->openPopups(), 0);
    }
};

QTEST_MAIN(TestE2eBarClicks)
#include "tst_e2e_bar_clicks.moc"
