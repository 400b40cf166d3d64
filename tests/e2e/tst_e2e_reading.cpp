// A new user's first reading in the real application: the welcome page, the
// example chart, page turns by keys, clicks and a swipe, the bars that hide
// and come back, the reading-mode menu and the optimisation dialog, which
// does not offer the clean-up to an engraved chart; then a long chart, two
// pages side by side, through many quick turns.
#include "app/account_scope.h"
#include "app/router.h"
#include "core/settings/app_settings.h"
#include "data/music/repositories/music_repository.h"
#include "features/home/pdf/pdf_page_item.h"
#include "features/home/views/setlist_horizontal_pdf_view_state.h"
#include "support/await.h"
#include "support/db_test_env.h"
#include "support/e2e_app.h"
#include "support/pdf_fixtures.h"

#include <QStyleHints>
#include <QtTest>

using namespace Qt::StringLiterals;

class TestE2eReading : public QObject {
    Q_OBJECT

    e2e::Home m_home;
    std::unique_ptr<e2e::App> m_app;

    QQuickItem *shell() const { return m_app->find(u"homeReaderShell"_s); }
    bool barsShown() const { return shell() && shell()->property("barsVisible").toBool(); }
    SetlistHorizontalPdfViewState *fullPage() const
    {
        QQuickItem *view = m_app->find(u"setlistHorizontalPdfView"_s);
        return view ? view->property("viewState").value<SetlistHorizontalPdfViewState *>() : nullptr;
    }
    int spread() const { return fullPage() ? fullPage()->currentSpread() : -1; }
    // A page of the chart is drawn in the reader.
    bool pageDrawn() const
    {
        for (QQuickItem *item : m_app->shownOfClass("PdfPageItem")) {
            if (static_cast<PdfPageItem *>(item)->drawn())
                return true;
        }
        return false;
    }
    // Each tap is its own gesture, never the second half of a double click.
    void tap(qreal fx, qreal fy)
    {
        // Measures the double-click interval: a tap sooner would be a double tap.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 20);
        m_app->clickAt(m_app->at(fx, fy));
    }
    // Shows the bars by a tap, which keeps them without a timer (bars shown
    // otherwise may be about to hide by themselves).
    void showBars()
    {
        // A toggle cancels the timers, so the state after it stays.
        tap(0.5, 0.5);
        if (!barsShown())
            tap(0.5, 0.5);
        QVERIFY(barsShown());
        // Past the slide-in, so that clicks land on the buttons.
        QTRY_VERIFY(m_app->find(u"readerTopBar"_s) && m_app->find(u"readerTopBar"_s)->y() == 0.0);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_app = std::make_unique<e2e::App>(m_home);
        QVERIFY2(m_app->window(), qPrintable(m_app->error()));
        // One page at a time (two pages side by side need a wider window), so
        // that the two-page example chart has pages to turn.
        m_app->window()->resize(1024, 768);
        // The bars hide one second after the reader opens.
        m_app->services().settings()->setControlsAutoHideSeconds(1);
    }
    void cleanupTestCase() { m_app.reset(); }

    void theWelcomePageOpensTheExampleChartAndItsPagesTurn()
    {
        QQuickItem *example = m_app->waitFor(u"welcomeExample"_s, 60000);
        QVERIFY(example);
        // Timed from the click that opens the reader: a busy machine sees the
        // reader's shell some time after it stands, which would shorten the wait.
        QElapsedTimer sinceOpened;
        sinceOpened.start();
        m_app->click(example);
        QTRY_VERIFY_WITH_TIMEOUT(shell(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(pageDrawn() && spread() == 0, 30000);
        QCOMPARE(fullPage()->spreadCount(), 2);

        // The bars hide by themselves after the set delay, not before.
        QTRY_VERIFY_WITH_TIMEOUT(!barsShown(), 10000);
        QVERIFY(sinceOpened.elapsed() >= 900);

        // Keys, a click in either turn zone, and a swipe turn the pages.
        m_app->key(Qt::Key_Right);
        QTRY_COMPARE(spread(), 1);
        m_app->key(Qt::Key_Left);
        QTRY_COMPARE(spread(), 0);
        tap(0.9, 0.5);
        QTRY_COMPARE(spread(), 1);
        tap(0.1, 0.5);
        QTRY_COMPARE(spread(), 0);
        m_app->drag(m_app->at(0.7, 0.5), m_app->at(0.3, 0.5));
        QTRY_COMPARE(spread(), 1);
        QTRY_VERIFY(pageDrawn());

        // A tap in the middle shows the bars; they stay until the next turn,
        // after which they hide again, by key, click or swipe alike.
        const std::function<void()> turns[] = {
            [&] { m_app->key(Qt::Key_Left); },
            [&] { tap(0.9, 0.5); },
            [&] { m_app->drag(m_app->at(0.3, 0.5), m_app->at(0.7, 0.5)); },
        };
        for (const auto &turn : turns) {
            tap(0.5, 0.5);
            QTRY_VERIFY(barsShown());
            turn();
            QTRY_VERIFY_WITH_TIMEOUT(!barsShown(), 2000);
        }
    }

    void theReadingModeMenuListsItsModesAndEachShowsAReader()
    {
        QVERIFY(shell());
        const QStringList names = {u"verticalPaged"_s, u"horizontalSwipe"_s, u"halfPageTurn"_s};
        const QStringList labels = {u"Scroll"_s, u"Full page"_s, u"Half page"_s};
        auto openMenu = [&] {
            showBars();
            QQuickItem *button = m_app->waitFor(u"homePdfVariantMenu"_s);
            QVERIFY(button);
            m_app->click(button);
            QTRY_VERIFY(m_app->waitFor(u"pdfVariant_halfPageTurn"_s, 2000));
        };

        // The bars hide by themselves a while after the menu closed: on a
        // loaded machine that can come before the test opened the next one.
        // They stay here but where their hiding is what is checked.
        m_app->services().settings()->setControlsAutoHideSeconds(0);

        // Its tool tip, which goes when the menu opens.
        showBars();
        QQuickItem *button = m_app->waitFor(u"homePdfVariantMenu"_s);
        m_app->hover(button);
        QTRY_COMPARE(m_app->shownToolTip(), u"Reading mode"_s);
        openMenu();
        QTRY_COMPARE(m_app->shownToolTip(), QString());

        // The three modes in order, each a 48-pixel row of the open menu with
        // its label, the current one checked.
        qreal lastY = -1;
        for (int i = 0; i < names.size(); ++i) {
            QQuickItem *item = m_app->find(u"pdfVariant_"_s + names[i]);
            QVERIFY2(item, qPrintable(names[i]));
            QCOMPARE(item->property("text").toString(), labels[i]);
            QCOMPARE(item->height(), 48.0);
            const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            QVERIFY(r.top() >= lastY + 47);
            QVERIFY(QRectF(0, 0, m_app->window()->width(), m_app->window()->height()).contains(r));
            lastY = r.top();
            QQuickItem *check = nullptr;
            for (QQuickItem *c : item->findChildren<QQuickItem *>(u"pdfVariantCheck"_s))
                check = c;
            QVERIFY(check);
            QCOMPARE(check->isVisible(), names[i] == u"horizontalSwipe"_s);
        }

        // Escape closes it; the bars, which stay while it is open, hide a
        // while after, once the pointer has gone from the button back to the
        // page (they stay while it rests on them).
        m_app->key(Qt::Key_Escape);
        QTRY_COMPARE(m_app->openPopups(), 0);
        m_app->services().settings()->setControlsAutoHideSeconds(3);
        openMenu();
        QVERIFY(barsShown());
        m_app->key(Qt::Key_Escape);
        QTRY_COMPARE(m_app->openPopups(), 0);
        QTest::mouseMove(m_app->window(), m_app->at(0.5, 0.5).toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(!barsShown(), 10000);
        m_app->services().settings()->setControlsAutoHideSeconds(0);

        // Each mode shows a reader with the chart's page, the full page last.
        for (const QString &name : {names[0], names[2], names[1]}) {
            openMenu();
            m_app->click(m_app->find(u"pdfVariant_"_s + name));
            QTRY_COMPARE(m_app->openPopups(), 0);
            QQuickItem *proxy = m_app->find(u"homeReaderView"_s);
            QVERIFY(proxy);
            QTRY_VERIFY_WITH_TIMEOUT(pageDrawn(), 30000);
        }
        m_app->services().settings()->setControlsAutoHideSeconds(1);
    }

    void theWandsGlyphOpensTheOptimisationDialog()
    {
        showBars();
        QQuickItem *wand = m_app->waitFor(u"enhanceWand"_s);
        QVERIFY(wand);
        // The glyph a user sees is drawn on the button that takes the click.
        QQuickItem *glyph = m_app->find(u"enhanceWandGlyph"_s);
        QVERIFY(glyph);
        QTRY_VERIFY(glyph->property("contentWidth").toReal() > 0);
        QVERIFY(glyph->property("contentWidth").toReal() <= glyph->width());
        const QRectF button = wand->mapRectToScene(QRectF(0, 0, wand->width(), wand->height()));
        const QPointF centre = glyph->mapToScene(QPointF(glyph->width() / 2, glyph->height() / 2));
        QVERIFY(button.contains(centre));

        m_app->hover(glyph);
        QTRY_COMPARE(m_app->shownToolTip(), u"Clean up this chart"_s);
        m_app->clickAt(centre);
        QQuickItem *sentence = m_app->waitFor(u"optimiseSentence"_s);
        QVERIFY(sentence);
        // The example chart is a clean engraving.
        QTRY_COMPARE_WITH_TIMEOUT(sentence->property("text").toString(), u"Original likely better"_s, 30000);
        QTRY_COMPARE(m_app->shownToolTip(), QString());

        // "Done" reads as written.
        QQuickItem *done = m_app->find(u"optimiseDone"_s);
        QVERIFY(done);
        QCOMPARE(done->property("font").value<QFont>().capitalization(), QFont::MixedCase);
        m_app->click(done);
        QTRY_COMPARE(m_app->openPopups(), 0);
    }

    // A part engraved by a notation program: all vectors, little solid
    // black (long notes, thin lines). Neither the dialog nor the wand
    // suggests cleaning it up.
    void anEngravedChartIsNotOfferedTheCleanUp()
    {
        const QByteArray engraving = makeEngravedPdf(2, 5.0, {{8}, {8}, {4, 4}, {4, 2, 2}, {1, 1, 1, 1, 4}});
        AccountScopeState *scope = m_app->services().accountScope()->current();
        testsupport::await(scope->musicRepository()->addPdf(engraving, u"Nocturne - Trumpet.pdf"_s));
        QVERIFY(m_app->goThroughDrawer(u"Library"_s));
        QQuickItem *card = m_app->waitFor(u"libraryCard_Nocturne - Trumpet.pdf"_s, 30000);
        QVERIFY(card);
        m_app->settle();
        m_app->click(card);
        QTRY_VERIFY_WITH_TIMEOUT(shell() && pageDrawn(), 30000);

        showBars();
        QQuickItem *wand = m_app->waitFor(u"enhanceWand"_s);
        QVERIFY(wand);
        m_app->click(wand);
        QQuickItem *sentence = m_app->waitFor(u"optimiseSentence"_s);
        QVERIFY(sentence);
        QTRY_COMPARE_WITH_TIMEOUT(sentence->property("text").toString(), u"Original likely better"_s, 30000);
        m_app->click(m_app->find(u"optimiseDone"_s));
        QTRY_COMPARE(m_app->openPopups(), 0);
        // The stored verdict is read again by the button: the plain wand, not the suggesting one.
        showBars();
        QQuickItem *glyph = m_app->find(u"enhanceWandGlyph"_s);
        QVERIFY(glyph);
        QCOMPARE(glyph->property("name").toString(), u"auto_fix_normal"_s);
    }

    // Many quick turns through a long chart, two pages side by side: after
    // the last one both pages on screen end up drawn, and no page is logged
    // as one that could not be drawn.
    void bothPagesAreDrawnAfterManyQuickTurns()
    {
        static QStringList notDrawn;
        static QtMessageHandler previous = nullptr;
        notDrawn.clear();
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (text.contains(u"could not be drawn"_s))
                notDrawn << text;
            previous(type, context, text);
        });
        const auto restoreHandler = qScopeGuard([] { qInstallMessageHandler(previous); });

        constexpr int pages = 400;
        AccountScopeState *scope = m_app->services().accountScope()->current();
        testsupport::await(scope->musicRepository()->addPdf(makeTestPdf(pages), u"Long book.pdf"_s));
        // Wide enough for two pages side by side.
        m_app->window()->resize(1600, 800);
        m_app->services().router()->go(u"/library"_s);
        QQuickItem *book = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(book = m_app->find(u"libraryCard_Long book.pdf"_s), 30000);
        m_app->settle();
        m_app->click(book);
        QTRY_VERIFY_WITH_TIMEOUT(fullPage() && fullPage()->spreadCount() == pages - 1, 30000);
        QQuickItem *left = m_app->find(u"fullPageLeft"_s);
        QQuickItem *right = m_app->find(u"fullPageRight"_s);
        QVERIFY(left && right);
        const auto bothDrawn = [&] {
            return static_cast<PdfPageItem *>(left)->drawn() && static_cast<PdfPageItem *>(right)->drawn();
        };
        QTRY_VERIFY_WITH_TIMEOUT(bothDrawn(), 30000);

        // As a held-down key's repeats come: the events of one turn are
        // done before the next key arrives.
        const auto turn = [&](Qt::Key key, int times) {
            for (int i = 0; i < times; ++i) {
                m_app->key(key);
                QCoreApplication::processEvents();
            }
        };
        turn(Qt::Key_Right, 150);
        QCOMPARE(spread(), 150);
        QTRY_VERIFY_WITH_TIMEOUT(bothDrawn(), 20000);
        turn(Qt::Key_Left, 100);
        QCOMPARE(spread(), 50);
        QTRY_VERIFY_WITH_TIMEOUT(bothDrawn(), 20000);
        QCOMPARE(left->property("pageIndex").toInt(), 50);
        QCOMPARE(right->property("pageIndex").toInt(), 51);
        m_app->screenshot(u"long-chart-two-up"_s);
        QVERIFY2(notDrawn.isEmpty(), qPrintable(notDrawn.join(u"\n"_s)));
    }
};

QTEST_MAIN(TestE2eReading)
#include "tst_e2e_reading.moc"
