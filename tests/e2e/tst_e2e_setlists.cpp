// Setlists in the real application: from the drawer to the setlists page, a
// new setlist named in its dialog, charts added in the editor from the
// library and moved by dragging their handles with a finger and with the
// mouse, the running order that opens the reader on the chosen chart of the
// setlist, and the setlist and its order as they were left after the
// application starts again over the same home.
#include "app/account_scope.h"
#include "data/music/repositories/music_repository.h"
#include "data/music/repositories/setlist_repository.h"
#include "features/home/pdf/pdf_page_item.h"
#include "support/db_test_env.h"
#include "support/e2e_app.h"
#include "support/pdf_fixtures.h"
#include "support/pointer_steps.h"
#include "support/quick_items.h"

#include <QRegularExpression>
#include <QtTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
const QString kSetlist = u"Friday gig"_s;
const QStringList kCharts = {u"Autumn Leaves.pdf"_s, u"Blue Bossa.pdf"_s, u"Cherokee.pdf"_s};
// A finger drags Cherokee from the end to the start, then the mouse drags
// Autumn Leaves from the middle to the end.
const QStringList kAfterTouch = {u"Cherokee.pdf"_s, u"Autumn Leaves.pdf"_s, u"Blue Bossa.pdf"_s};
const QStringList kOrder = {u"Cherokee.pdf"_s, u"Blue Bossa.pdf"_s, u"Autumn Leaves.pdf"_s};
} // namespace

class TestE2eSetlists : public QObject {
    Q_OBJECT

    // A restart starts this program again over the home of the first run.
    std::optional<e2e::Home> m_inherited = e2e::Home::inherited();
    e2e::Home m_fresh;
    std::unique_ptr<e2e::App> m_app;
    qint64 m_setlistId = 0;

    const e2e::Home &home() const { return m_inherited ? *m_inherited : m_fresh; }
    AccountScopeState *scope() const { return m_app->services().accountScope()->current(); }

    // The titles of a list's shown rows, top to bottom.
    QStringList rows(const QString &listName, const QString &rowPrefix, const QString &titleName) const
    {
        QQuickItem *list = m_app->find(listName);
        if (!list)
            return {};
        QList<QQuickItem *> found;
        for (QQuickItem *child : list->property("contentItem").value<QQuickItem *>()->childItems()) {
            if (child->objectName().startsWith(rowPrefix) && child->isVisible())
                found << child;
        }
        std::sort(found.begin(), found.end(),
                  [](QQuickItem *a, QQuickItem *b) { return a->mapToScene({}).y() < b->mapToScene({}).y(); });
        QStringList titles;
        for (QQuickItem *row : found)
            titles << row->findChild<QQuickItem *>(titleName)->property("text").toString();
        return titles;
    }
    QStringList editorEntries() const { return rows(u"editorEntryList"_s, u"editorEntry_"_s, u"editorEntryTitle"_s); }
    QStringList runningOrder() const
    {
        return rows(u"runningOrderList"_s, u"runningOrderRow_"_s, u"runningOrderName"_s);
    }
    QString fieldValue(const QString &name) const
    {
        QQuickItem *field = m_app->find(name);
        return field ? field->property("value").toString() : u"<not shown>"_s;
    }
    QQuickItem *shell() const { return m_app->find(u"homeReaderShell"_s); }
    bool pageDrawn() const
    {
        for (QQuickItem *item : m_app->shownOfClass("PdfPageItem")) {
            if (static_cast<PdfPageItem *>(item)->drawn())
                return true;
        }
        return false;
    }

    enum Side { Above, Below };
    enum Pointer { Mouse, Touch };
    // Drags an entry of the editor by its handle until its centre, which
    // decides where it drops, lies in the upper or lower part of another row.
    // `steps` 1: one move straight from the press to the drop, as a quick hand.
    void moveEntry(int from, int onto, Side side, Pointer pointer, int steps = 12)
    {
        m_app->settle();
        QQuickItem *moved = m_app->find(u"editorEntry_"_s + QString::number(from));
        QQuickItem *target = m_app->find(u"editorEntry_"_s + QString::number(onto));
        QVERIFY(moved && target);
        const QPointF grip = testsupport::settledCentreOf(moved->findChild<QQuickItem *>(u"reorderHandle"_s));
        const qreal shift = target->mapToScene(QPointF(0, target->height() * (side == Above ? 0.3 : 0.7))).y()
                          - moved->mapToScene(QPointF(0, moved->height() / 2)).y();
        const QPointF drop(grip.x(), grip.y() + shift);
        if (pointer == Touch)
            m_app->touchDrag(grip, drop, steps);
        else
            m_app->drag(grip, drop, steps);
    }

    // The running order of the setlist's card, from its row menu.
    void openRunningOrder()
    {
        QQuickItem *card = m_app->waitFor(u"setlistCard_"_s + kSetlist, 30000);
        QVERIFY(card);
        m_app->settle();
        QQuickItem *menu = card->findChild<QQuickItem *>(u"setlistCardMenu"_s);
        QVERIFY(menu);
        m_app->click(menu);
        QQuickItem *entry = m_app->waitFor(u"rowAction:View running order"_s);
        QVERIFY(entry);
        m_app->click(entry);
        QVERIFY(m_app->waitFor(u"runningOrderList"_s, 30000));
        m_app->settle();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Each chart its own time of addition, so that the library's order is fixed.
        m_app = std::make_unique<e2e::App>(
            home(), AppServices::Options{.databaseClock = testsupport::DbTestEnv::steppingClock()});
        QVERIFY2(m_app->window(), qPrintable(m_app->error()));
        if (m_inherited)
            return;
        // The library the user already has (adding through the file dialog
        // is the library's own end-to-end case).
        for (const QString &name : kCharts)
            testsupport::await(scope()->musicRepository()->addPdf(makeTestPdf(2), name));
    }
    void cleanupTestCase() { m_app.reset(); }

    void aSetlistIsMadeOrderedAndPlayed()
    {
        if (m_inherited)
            QSKIP("the first run's part");
        // From the welcome page through the drawer to the setlists page, empty.
        QVERIFY(m_app->waitForHome());
        QVERIFY(m_app->goThroughDrawer(u"Setlists"_s));
        QTRY_COMPARE(m_app->location(), u"/setlists"_s);
        QVERIFY(m_app->waitFor(u"setlistsEmpty"_s, 30000));
        m_app->screenshot(u"setlists-empty"_s);

        // "New Setlist" asks for the name; the new setlist opens in the editor.
        QQuickItem *create = m_app->waitFor(u"newSetlistButton"_s);
        QVERIFY(create);
        m_app->click(create);
        QQuickItem *field = m_app->waitFor(u"setlistNameField"_s);
        QVERIFY(field);
        QTRY_VERIFY(field->hasActiveFocus());
        m_app->type(kSetlist);
        QCOMPARE(field->property("text").toString(), kSetlist);
        m_app->screenshot(u"setlist-name-dialog"_s);
        m_app->click(m_app->find(u"setlistNameConfirm"_s));
        const QRegularExpression editorRoute(u"^/setlists/(\\d+)/edit$"_s);
        QTRY_VERIFY_WITH_TIMEOUT(editorRoute.match(m_app->location()).hasMatch(), 30000);
        m_setlistId = editorRoute.match(m_app->location()).captured(1).toLongLong();
        QTRY_COMPARE(m_app->openPopups(), 0);
        QVERIFY(m_app->waitFor(u"editorEntryList"_s, 30000));
        m_app->settle();
        QCOMPARE(m_app->find(u"appBarTitle"_s)->property("text").toString(), u"Edit: "_s + kSetlist);

        // Each chart's add button in the library pane appends it.
        QStringList added;
        for (const QString &chart : kCharts) {
            QQuickItem *row = m_app->waitFor(u"editorSourceRow_"_s + chart, 30000);
            QVERIFY2(row, qPrintable(chart));
            m_app->click(row->findChild<QQuickItem *>(u"editorAddButton"_s));
            added << chart;
            QTRY_COMPARE(editorEntries(), added);
        }

        // A finger drags the last entry by its handle to the top, the mouse
        // the middle one to the bottom.
        moveEntry(2, 0, Above, Touch);
        QTRY_COMPARE(editorEntries(), kAfterTouch);
        moveEntry(1, 2, Below, Mouse);
        QTRY_COMPARE(editorEntries(), kOrder);

        // A quick hand: the first move after the press goes the whole way.
        moveEntry(2, 0, Above, Touch, 1);
        const QStringList lastFirst{kOrder.at(2), kOrder.at(0), kOrder.at(1)};
        QTRY_COMPARE(editorEntries(), lastFirst);
        moveEntry(0, 2, Below, Mouse, 1);
        QTRY_COMPARE(editorEntries(), kOrder);
        // A library row held until it lifts, then one move onto the setlist.
        for (const Pointer pointer : {Mouse, Touch}) {
            QQuickItem *row = m_app->waitFor(u"editorSourceRow_"_s + kCharts.at(1));
            QVERIFY(row);
            QQuickItem *area = row->findChild<QQuickItem *>(u"editorSourceRowArea"_s);
            QQuickItem *pane = m_app->find(u"editorEntryList"_s);
            QVERIFY(area && pane);
            const QPoint start = row->mapToScene(QPointF(60, row->height() / 2)).toPoint();
            const QPoint drop = pane->mapToScene(QPointF(pane->width() / 2, pane->height() * 0.8)).toPoint();
            testsupport::PointerSteps hand(m_app->window(), pointer == Touch);
            hand.press(start);
            QTRY_VERIFY(area->property("dragging").toBool());
            hand.move(drop);
            QTRY_VERIFY(m_app->find(u"editorDropHint"_s));
            hand.release(drop);
            QTRY_COMPARE(editorEntries(), kOrder + QStringList{kCharts.at(1)});
            m_app->click(m_app->find(u"editorEntry_3"_s)->findChild<QQuickItem *>(u"editorRemoveButton"_s));
            QTRY_COMPARE(editorEntries(), kOrder);
        }
        // What the screen shows is what is stored, once the editor's writes,
        // which run in order behind the screen, have landed.
        const auto stored = [&] {
            QStringList names;
            for (const SetlistFileItem &item : testsupport::await(scope()->setlistRepository()->getFiles(m_setlistId)))
                names << item.fileName();
            return names;
        };
        QTRY_COMPARE(stored(), kOrder);
        m_app->screenshot(u"setlist-editor"_s);

        // Back on the setlists page, the running order lists the charts in
        // that order, numbered from 1.
        m_app->click(m_app->find(u"appBarBack"_s));
        QTRY_COMPARE(m_app->location(), u"/setlists"_s);
        openRunningOrder();
        QTRY_COMPARE(runningOrder(), kOrder);
        QCOMPARE(m_app->find(u"appBarTitle"_s)->property("text").toString(), kSetlist);
        m_app->screenshot(u"setlist-running-order"_s);

        // A tap on the second entry opens the reader on it, inside the setlist.
        QQuickItem *second = m_app->find(u"runningOrderRow_1"_s);
        QVERIFY(second);
        m_app->click(second);
        QTRY_COMPARE_WITH_TIMEOUT(m_app->location(), u"/?setlist="_s + QString::number(m_setlistId), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(shell(), 30000);
        QQuickItem *reader = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((reader = m_app->find(u"homeReaderView"_s)), 30000);
        QTRY_COMPARE(reader->property("currentIndex").toInt(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(pageDrawn(), 30000);
        // The bars name the setlist and the chart.
        QVERIFY(m_app->showReaderBars());
        QCOMPARE(fieldValue(u"setlistField"_s), kSetlist);
        QCOMPARE(fieldValue(u"chartField"_s), u"Blue Bossa"_s);
        QCOMPARE(m_app->find(u"readerTitle"_s)->property("text").toString(), u"Blue Bossa"_s);
        m_app->screenshot(u"setlist-reader"_s);

        // And out again through the drawer.
        QVERIFY(m_app->goThroughDrawer(u"Setlists"_s));
        QTRY_COMPARE(m_app->location(), u"/setlists"_s);
        QVERIFY(m_app->waitFor(u"setlistCard_"_s + kSetlist, 30000));
    }

    void theOrderIsKeptAfterARestart()
    {
        if (m_inherited)
            QSKIP("the first run's part");
        if (!home().realKeyring())
            QSKIP("no Secret Service on the session bus: the store of this run ends with it (scripts/test starts one)");
        // The first run's window goes first: one application at a time over a home.
        m_app.reset();
        e2e::Restart again(home(), u"orderAfterRestart"_s);
        QVERIFY2(again.passed(), qPrintable(again.output()));
    }

    // The second run, over the first run's home.
    void orderAfterRestart()
    {
        if (!m_inherited)
            QSKIP("runs in the restarted application");
        QVERIFY(m_app->waitForHome());
        QVERIFY(m_app->goThroughDrawer(u"Setlists"_s));
        openRunningOrder();
        QTRY_COMPARE_WITH_TIMEOUT(runningOrder(), kOrder, 30000);

        // Its last entry opens the reader on that chart, inside the setlist.
        QQuickItem *last = m_app->find(u"runningOrderRow_2"_s);
        QVERIFY(last);
        m_app->click(last);
        QTRY_VERIFY_WITH_TIMEOUT(shell(), 30000);
        QQuickItem *reader = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((reader = m_app->find(u"homeReaderView"_s)), 30000);
        QTRY_COMPARE(reader->property("currentIndex").toInt(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(pageDrawn(), 30000);
        QVERIFY(m_app->showReaderBars());
        QCOMPARE(fieldValue(u"setlistField"_s), kSetlist);
        QCOMPARE(fieldValue(u"chartField"_s), u"Autumn Leaves"_s);
    }
};

QTEST_MAIN(TestE2eSetlists)
#include "tst_e2e_setlists.moc"
