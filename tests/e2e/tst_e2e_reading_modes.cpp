// "Half page" and "Scroll" in the real application, on a setlist opened from
// the setlists page: the reading-mode menu switches to each, pages turn by
// key, by a click in a turn zone and by a swipe of a finger (and the scroll
// view moves by the mouse wheel too, and zooms by it with Ctrl held), the
// bars hide after a turn, the scroll view's band below the last page opens
// the next chart of the setlist, and
// the mode chosen last is the one the reader shows after the application
// starts again over the same home.
#include "app/account_scope.h"
#include "data/music/repositories/music_repository.h"
#include "data/music/repositories/setlist_repository.h"
#include "features/home/pdf/pdf_page_item.h"
#include "features/home/views/setlist_half_page_pdf_view_state.h"
#include "features/home/views/setlist_vertical_pdf_view_state.h"
#include "support/db_test_env.h"
#include "support/e2e_app.h"
#include "support/pdf_fixtures.h"

#include <QStyleHints>
#include <QtTest>

using namespace Qt::StringLiterals;

class TestE2eReadingModes : public QObject {
    Q_OBJECT

    // A restart starts this program again over the home of the first run.
    std::optional<e2e::Home> m_inherited = e2e::Home::inherited();
    e2e::Home m_fresh;
    std::unique_ptr<e2e::App> m_app;

    const e2e::Home &home() const { return m_inherited ? *m_inherited : m_fresh; }

    QQuickItem *shell() const { return m_app->find(u"homeReaderShell"_s); }
    bool barsShown() const { return shell() && shell()->property("barsVisible").toBool(); }
    // The chart of the setlist on screen (the bars that name it may be hidden).
    int chartIndex() const
    {
        QQuickItem *reader = m_app->find(u"homeReaderView"_s);
        return reader ? reader->property("currentIndex").toInt() : -1;
    }
    QString chartField() const
    {
        QQuickItem *field = m_app->find(u"chartField"_s);
        return field ? field->property("value").toString() : u"<not shown>"_s;
    }
    // A page of the chart is drawn in the reader.
    bool pageDrawn() const
    {
        for (QQuickItem *item : m_app->shownOfClass("PdfPageItem")) {
            if (static_cast<PdfPageItem *>(item)->drawn())
                return true;
        }
        return false;
    }
    template <typename T>
    T *viewState(const QString &viewName) const
    {
        QQuickItem *view = m_app->find(viewName);
        return view ? view->property("viewState").value<T *>() : nullptr;
    }
    SetlistHalfPagePdfViewState *halfPage() const
    {
        return viewState<SetlistHalfPagePdfViewState>(u"setlistHalfPagePdfView"_s);
    }
    int halfPosition() const { return halfPage() ? halfPage()->position() : -1; }
    SetlistVerticalPdfViewState *scroll() const
    {
        return viewState<SetlistVerticalPdfViewState>(u"setlistVerticalPdfView"_s);
    }
    qreal scrollY() const
    {
        QQuickItem *view = m_app->find(u"setlistVerticalPdfView"_s);
        QQuickItem *flick = view ? view->property("flickable").value<QQuickItem *>() : nullptr;
        return flick ? flick->property("contentY").toReal() : -1;
    }
    // Where the view comes to rest: a step takes no time with animations
    // off, a swipe's fling ends when the view stops moving.
    qreal settledScrollY() const
    {
        QTest::qWaitFor(
            [this] {
                QQuickItem *view = m_app->find(u"setlistVerticalPdfView"_s);
                QQuickItem *flick = view ? view->property("flickable").value<QQuickItem *>() : nullptr;
                return flick && !flick->property("moving").toBool();
            },
            6000);
        return scrollY();
    }

    // Each tap is its own gesture, never the second half of a double click.
    void tap(qreal fx, qreal fy)
    {
        // Measures the double-click interval: a tap sooner would be a double tap.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 20);
        m_app->clickAt(m_app->at(fx, fy));
    }
    void swipeForward() { m_app->touchDrag(m_app->at(0.7, 0.5), m_app->at(0.3, 0.5)); }
    void swipeBack() { m_app->touchDrag(m_app->at(0.3, 0.5), m_app->at(0.7, 0.5)); }

    void openModeMenu()
    {
        QVERIFY(m_app->showReaderBars());
        QQuickItem *button = m_app->waitFor(u"homePdfVariantMenu"_s);
        QVERIFY(button);
        m_app->click(button);
        QVERIFY(m_app->waitFor(u"pdfVariant_halfPageTurn"_s));
    }
    void chooseMode(const QString &name)
    {
        openModeMenu();
        QQuickItem *entry = m_app->find(u"pdfVariant_"_s + name);
        QVERIFY(entry);
        m_app->click(entry);
        QTRY_COMPARE(m_app->openPopups(), 0);
    }
    // The setlist's card on the setlists page, reached through the drawer.
    void openTheSetlist()
    {
        QVERIFY(m_app->waitForHome());
        QVERIFY(m_app->goThroughDrawer(u"Setlists"_s));
        QQuickItem *card = m_app->waitFor(u"setlistCard_Rehearsal"_s, 30000);
        QVERIFY(card);
        m_app->settle();
        m_app->click(card);
        QTRY_VERIFY_WITH_TIMEOUT(m_app->location().startsWith(u"/?setlist="_s), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(shell() && pageDrawn(), 30000);
    }
    // After each kind of turn the bars, shown by a tap, hide again.
    void barsHideAfter(const QList<std::function<void()>> &turns)
    {
        for (const auto &turn : turns) {
            tap(0.5, 0.5);
            QTRY_VERIFY(barsShown());
            turn();
            QTRY_VERIFY_WITH_TIMEOUT(!barsShown(), 2000);
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_app = std::make_unique<e2e::App>(home());
        QVERIFY2(m_app->window(), qPrintable(m_app->error()));
        // A page fills the height of a window of this shape.
        m_app->window()->resize(1024, 768);
        if (m_inherited)
            return;

        // A setlist of a three-page chart and a two-page one.
        AccountScopeState *scope = m_app->services().accountScope()->current();
        const qint64 bossa = testsupport::await(scope->musicRepository()->addPdf(makeTestPdf(3), u"Blue Bossa.pdf"_s));
        const qint64 cherokee = testsupport::await(scope->musicRepository()->addPdf(makeTestPdf(2), u"Cherokee.pdf"_s));
        const qint64 setlist = testsupport::await(scope->setlistRepository()->create(u"Rehearsal"_s));
        testsupport::await(scope->setlistRepository()->addFile(setlist, bossa));
        testsupport::await(scope->setlistRepository()->addFile(setlist, cherokee));
    }
    void cleanupTestCase() { m_app.reset(); }

    void theSetlistOpensFromItsCard()
    {
        if (m_inherited)
            QSKIP("the first run's part");
        openTheSetlist();
        QCOMPARE(chartIndex(), 0);
    }

    void halfPageTurnsByKeyClickAndSwipe()
    {
        if (m_inherited)
            QSKIP("the first run's part");
        chooseMode(u"halfPageTurn"_s);
        QTRY_VERIFY_WITH_TIMEOUT(halfPage() && pageDrawn(), 30000);
        QCOMPARE(halfPosition(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!barsShown(), 5000);

        m_app->key(Qt::Key_Right);
        QTRY_COMPARE(halfPosition(), 1);
        m_app->key(Qt::Key_Left);
        QTRY_COMPARE(halfPosition(), 0);
        tap(0.9, 0.5);
        QTRY_COMPARE(halfPosition(), 1);
        tap(0.1, 0.5);
        QTRY_COMPARE(halfPosition(), 0);
        swipeForward();
        QTRY_COMPARE(halfPosition(), 1);
        QTRY_VERIFY(pageDrawn());
        m_app->screenshot(u"half-page"_s);
        swipeBack();
        QTRY_COMPARE(halfPosition(), 0);

        barsHideAfter({
            [&] { m_app->key(Qt::Key_Right); },
            [&] { tap(0.1, 0.5); },
            [&] { swipeForward(); },
        });
        QTRY_COMPARE(halfPosition(), 1);
        QCOMPARE(chartIndex(), 0);
    }

    void scrollMovesByWheelKeyClickAndSwipeAndItsBandOpensTheNextChart()
    {
        if (m_inherited)
            QSKIP("the first run's part");
        chooseMode(u"verticalPaged"_s);
        QTRY_VERIFY_WITH_TIMEOUT(scroll() && scroll()->isLaidOut() && pageDrawn(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!barsShown(), 5000);
        const qreal top = settledScrollY();

        // Forward scrolls down by a step, back returns to where it was.
        const std::function<void()> forwards[] = {
            [&] { m_app->key(Qt::Key_Right); },
            [&] { tap(0.9, 0.5); },
            [&] { swipeForward(); },
        };
        const std::function<void()> backs[] = {
            [&] { m_app->key(Qt::Key_Left); },
            [&] { tap(0.1, 0.5); },
            [&] { swipeBack(); },
        };
        for (int i = 0; i < 3; ++i) {
            forwards[i]();
            QTRY_VERIFY2(scrollY() > top + 100, qPrintable(QString::number(i)));
            settledScrollY();
            backs[i]();
            QTRY_VERIFY2(scrollY() <= top + 2, qPrintable(QString::number(i)));
        }
        barsHideAfter({forwards[0], forwards[1], forwards[2]});
        QCOMPARE(chartIndex(), 0);

        // The wheel scrolls down and back up, within the chart.
        const qreal beforeWheel = settledScrollY();
        m_app->wheel(m_app->at(0.5, 0.5), -240);
        QTRY_VERIFY(scrollY() > beforeWheel + 10);
        const qreal wheeled = settledScrollY();
        m_app->wheel(m_app->at(0.5, 0.5), 240);
        QTRY_VERIFY(scrollY() < wheeled - 10);
        settledScrollY();
        QCOMPARE(chartIndex(), 0);

        // Ctrl and the wheel, as the window delivers them: a zoom stop out
        // and back in, not a scroll.
        const qreal fitWidth = scroll()->zoom();
        m_app->wheel(m_app->at(0.5, 0.5), -120, Qt::ControlModifier);
        QTRY_VERIFY2(scroll()->zoom() < fitWidth - 1e-6, qPrintable(QString::number(scroll()->zoom())));
        m_app->screenshot(u"scroll-zoomed-out"_s);
        m_app->wheel(m_app->at(0.5, 0.5), 120, Qt::ControlModifier);
        QTRY_VERIFY(qAbs(scroll()->zoom() - fitWidth) < 1e-6);
        settledScrollY();
        QCOMPARE(chartIndex(), 0);

        // Down to the end, where the band below the last page names the next
        // chart; its button opens it.
        QQuickItem *next = nullptr;
        for (int steps = 0; !(next = m_app->find(u"footerNextBtn"_s)) && steps < 20; ++steps) {
            const qreal before = settledScrollY();
            m_app->key(Qt::Key_Right);
            QTRY_VERIFY(scrollY() > before);
            settledScrollY();
        }
        QVERIFY(next);
        QCOMPARE(next->property("text").toString(), u"Open next: Cherokee.pdf"_s);
        m_app->screenshot(u"scroll-band"_s);
        m_app->click(next);
        QTRY_COMPARE(chartIndex(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(scroll()->isLaidOut() && pageDrawn(), 30000);
        QTRY_VERIFY(settledScrollY() <= 2);
        QVERIFY(m_app->showReaderBars());
        QCOMPARE(chartField(), u"Cherokee"_s);
        m_app->screenshot(u"scroll-next-chart"_s);
    }

    void theModeIsKeptAfterARestart()
    {
        if (m_inherited)
            QSKIP("the first run's part");
        if (!home().realKeyring())
            QSKIP("no Secret Service on the session bus: the store of this run ends with it (scripts/test starts one)");
        // The first run's window goes first: one application at a time over a home.
        m_app.reset();
        e2e::Restart again(home(), u"scrollAfterRestart"_s);
        QVERIFY2(again.passed(), qPrintable(again.output()));
    }

    // The second run, over the first run's home.
    void scrollAfterRestart()
    {
        if (!m_inherited)
            QSKIP("runs in the restarted application");
        openTheSetlist();
        QTRY_VERIFY_WITH_TIMEOUT(scroll() && scroll()->isLaidOut(), 30000);
        QVERIFY(!halfPage());
        // The menu has it checked.
        openModeMenu();
        for (const QString &name : {u"verticalPaged"_s, u"horizontalSwipe"_s, u"halfPageTurn"_s}) {
            QQuickItem *check = nullptr;
            for (QQuickItem *c : m_app->find(u"pdfVariant_"_s + name)->findChildren<QQuickItem *>(u"pdfVariantCheck"_s))
                check = c;
            QVERIFY2(check, qPrintable(name));
            QCOMPARE(check->isVisible(), name == u"verticalPaged"_s);
        }
        m_app->key(Qt::Key_Escape);
        QTRY_COMPARE(m_app->openPopups(), 0);
    }
};

QTEST_MAIN(TestE2eReadingModes)
#include "tst_e2e_reading_modes.moc"
