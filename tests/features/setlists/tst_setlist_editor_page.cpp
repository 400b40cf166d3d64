// The setlist editor on real QML inside a real account scope over an
// encrypted database: entries moved by dragging their handle with the mouse
// and by touch, charts added by button and by dragging a source row, entries
// removed, other setlists as the source, and the pages of bad locations.
#include "app/app_services.h"
#include "app/router.h"
#include "app/account_scope.h"
#include "core/widgets/notice_center.h"
#include "data/music/repositories/music_repository.h"
#include "data/music/repositories/setlist_repository.h"
#include "features/setlists/viewmodels/setlist_editor_view_model.h"
#include "support/fake_timer_source.h"
#include "support/music_test_helpers.h"
#include "support/pdf_fixtures.h"
#include "support/pointer_steps.h"
#include "support/quick_items.h"
#include "support/scope_window.h"
#include "support/run_queued.h"

#include <QtTest>

using testsupport::await;

namespace {
// Keeps the order and the repeats of the input, so comparing two results checks the running order
// and a chart that is listed twice.
QStringList names(const QList<SetlistFileItem> &items)
{
    QStringList out;
    for (const auto &i : items)
        out << i.fileName();
    return out;
}
} // namespace

// Qt Test runs init() before and cleanup() after each test function and each data row, so no
// database, service or window carries over. A test opens the scope first, then makes its setlists
// through the repositories, then opens the editor, and compares what the rows show with what the
// database holds.
class TestSetlistEditorPage : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::DbTestEnv> env;
    std::unique_ptr<AppServices> services;
    std::unique_ptr<testsupport::ScopeWindow> w;
    // Chart ids by file name. The one test object serves the whole run, so entries outlive a test;
    // openScope() writes all five names again with the ids of the new database.
    QMap<QString, qint64> charts;

    // Both repositories belong to the open account scope, so these two getters may be used after
    // openScope() and not before.
    MusicRepository *music() const { return w->services().accountScope()->requireCurrent()->musicRepository(); }
    SetlistRepository *setlists() const { return w->services().accountScope()->requireCurrent()->setlistRepository(); }

    void openScope()
    {
        w->services().router()->go(QStringLiteral("/library"));
        w->openPersonalScope();
        // A failed check inside openScope's callee returns from that callee alone. Without this
        // test the loop below would ask for the repository of a scope that may not be open.
        if (QTest::currentTestFailed())
            return;
        // Each add is awaited, so the charts are stored in the order A to E. The library lists the
        // newest first, which is why the tests expect E.pdf at the top of the source list.
        for (const char *name : {"A.pdf", "B.pdf", "C.pdf", "D.pdf", "E.pdf"})
            charts[QString::fromLatin1(name)] = await(music()->addPdf(makeTestPdf(1), QString::fromLatin1(name)));
    }
    // Builds the running order by adding one chart after another in the order of `chartNames`,
    // each awaited. Ids come from `charts`, so openScope() has to have run.
    qint64 setlist(const QString &name, const QStringList &chartNames)
    {
        const qint64 id = await(setlists()->create(name));
        for (const QString &c : chartNames)
            await(setlists()->addFile(id, charts.value(c)));
        return id;
    }
    // Opens the editor of `id` above the setlists page and waits until it is ready.
    void openEditor(qint64 id)
    {
        w->services().router()->go(QStringLiteral("/setlists"));
        // Pushing on top of the setlists page leaves that page below the editor, which gives the
        // app bar its back button and the back click somewhere to return to.
        w->services().router()->push(QStringLiteral("/setlists/%1/edit").arg(id));
        // vm() is null until the page exists, so the condition tests the pointer first and the
        // state afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(vm() && vm()->state() == ScreenKind::Content, 30000);
        settle();
        QTRY_VERIFY(w->shown("editorEntryList"));
        // Tests turn item positions into pointer coordinates right after this, so pending layout
        // work has to be finished first.
        QQuickTest::qWaitForPolish(w->window());
    }

    // Until the pages below have finished their transitions (they take clicks
    // and show their titles until then).
    void settle()
    {
        // The library page has been replaced and must be gone from the item tree. The setlists
        // page may stay alive beneath the editor, so for that one it is enough that it is not
        // visible.
        QTRY_VERIFY(!w->find(QStringLiteral("page-library")));
        QTRY_VERIFY(!w->findVisible(QStringLiteral("page-setlists")));
        auto *view = w->find<QQuickItem>(QStringLiteral("routerView"));
        QTRY_VERIFY(view && !view->property("busy").toBool());
    }

    // Looked up afresh on each call instead of being kept, because the page is created by
    // navigation. Null means that there is no editor page or that its view model is not there yet.
    SetlistEditorViewModel *vm() const
    {
        auto *page = w->find<QObject>(QStringLiteral("page-setlist-edit"));
        return page ? page->findChild<SetlistEditorViewModel *>(QStringLiteral("setlistEditorViewModel")) : nullptr;
    }
    // The rows of a list, top to bottom, by their title.
    QStringList rows(const QString &listName, const QString &prefix, const QString &titleName) const
    {
        QStringList out;
        for (auto *row : w->rowsOf(listName, prefix))
            out << row->findChild<QQuickItem *>(titleName)->property("text").toString();
        return out;
    }
    QStringList entries() const { return rows("editorEntryList", "editorEntry_", "editorEntryTitle"); }
    // The page has one list for the library and another for a chosen setlist, with the same row
    // and title names in both. Whichever is on show is read, so a test need not know which source
    // is selected.
    QStringList sources() const
    {
        const QString list = w->shown("editorSourceList") ? "editorSourceList" : "editorSourceSetlistList";
        return rows(list, "editorSourceRow_", "editorSourceRowTitle");
    }
    // Reads through the repository and not through the page, so a comparison with entries() tells
    // apart what is shown and what was saved.
    QStringList stored(qint64 id) { return names(await(setlists()->getFiles(id))); }

    QQuickItem *entryRow(int index) const { return w->shown(QStringLiteral("editorEntry_%1").arg(index)); }

    // Presses, moves and releases, by mouse or one finger, in small steps;
    // `followed` tells whether the dragged item has caught up with the pointer
    // at a point, and each step waits for it (a loaded machine draws late, and a
    // step sent before the last one was taken would be a faster hand than a
    // user's). `held` is the press area of a source row, whose drag starts after
    // a hold on the page's own clock: the moves start once it reports the drag.
    void gesture(QPoint from, QPoint to, bool touch, const std::function<bool(QPoint)> &followed,
                 QQuickItem *held = nullptr, const std::function<void()> &whileOver = {})
    {
        QWindow *win = w->window();
        if (touch) {
            QTest::touchEvent(win, testsupport::touchScreen()).press(0, from, win);
        } else {
            // The mouse is brought to the spot before its button goes down. A finger has no
            // position before it touches, so the touch branch starts with the press.
            QTest::mouseMove(win, from);
            QTest::mousePress(win, Qt::LeftButton, {}, from);
        }
        // Moving off before the hold is over would cancel the drag, so no move is sent until the
        // press area reports it.
        if (held)
            QTRY_VERIFY(held->property("dragging").toBool());
        const int steps = 12;
        for (int i = 1; i <= steps; ++i) {
            // Multiplying before dividing keeps rounding errors from adding up, and the last step
            // lands exactly on `to`. From y = 100 to y = 220 the steps fall on 110, 120 and so on
            // up to 220.
            const QPoint p = from + (to - from) * i / steps;
            if (touch)
                QTest::touchEvent(win, testsupport::touchScreen()).move(0, p, win);
            else
                QTest::mouseMove(win, p);
            QTRY_VERIFY2(followed(p), qPrintable(QStringLiteral("step %1").arg(i)));
        }
        // Runs with the pointer still down at the final point, the last moment at which the chip
        // and the drop hint of a drag can be seen.
        if (whileOver)
            whileOver();
        if (touch)
            QTest::touchEvent(win, testsupport::touchScreen()).release(0, to, win);
        else
            QTest::mouseRelease(win, Qt::LeftButton, {}, to);
        // The release may leave queued calls behind; they get their turn before the caller looks
        // at the result.
        testsupport::runQueued();
    }

    // Drags entry `from` by its handle so that it ends at index `to`.
    void dragEntry(int from, int to, bool touch)
    {
        QQuickItem *row = entryRow(from);
        QVERIFY(row);
        auto *handle = row->findChild<QQuickItem *>(QStringLiteral("reorderHandle"));
        QVERIFY(handle);
        const QPoint start = testsupport::settledCentreOf(handle);
        const int count = vm()->entries()->count();
        // Gaps are counted with the dragged row still in the list, so a move down has to go one
        // further. With four entries, 0 to 3 gives gap 4, below the last row; 1 to 2 gives gap 3,
        // above entry 3; 3 to 1 gives gap 1.
        const int gap = to > from ? to + 1 : to;
        // Where the dragged row's centre must end up to fall into that gap.
        qreal centre;
        if (gap >= count) {
            QQuickItem *last = entryRow(count - 1);
            // Gap `count` has no row beneath it to aim at, so the aim is the lower part of the
            // last row, beyond its middle.
            centre = last->mapToScene(QPointF(0, last->height() * 0.8)).y();
        } else {
            QQuickItem *target = entryRow(gap);
            // The upper part of the row below the gap, short of its middle. For a drop in place (2
            // to 2) this is the dragged row itself, so the pointer still travels a fifth of the
            // row's height and a real drag takes place.
            centre = target->mapToScene(QPointF(0, target->height() * 0.3)).y();
        }
        const qreal rowCentre = row->mapToScene(QPointF(0, row->height() / 2)).y();
        // The list may destroy the row during the drag. The guarded pointer then turns null and
        // the check below fails before it reaches `handle`, which is a child of the row.
        const QPointer<QQuickItem> dragged(row);
        // The dragged row stays under the pointer where it was grabbed.
        const qreal grab = rowCentre - start.y();
        // The pointer travels as far as the row's centre has to. With the centre at 200 and the
        // aim at 300 it moves down 100 pixels from the handle, and x stays the same so that the
        // drag is purely vertical.
        gesture(start, QPoint(start.x(), int(start.y() + centre - rowCentre)), touch, [&](QPoint p) {
            return dragged && handle->property("dragging").toBool()
                && qAbs(dragged->mapToScene(QPointF(0, dragged->height() / 2)).y() - (p.y() + grab)) < 1.0;
        });
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<testsupport::DbTestEnv>();
        // Opening derives the keys of six connections, slow in a sanitizer build.
        services = std::make_unique<AppServices>(AppServices::Options{.secureStore = std::make_shared<MemorySecureStoreBackend>(), .databases = env->databases(),
                                 .openLimits = {std::chrono::seconds(120), std::chrono::seconds(120)}});
        w = std::make_unique<testsupport::ScopeWindow>(QSize(1100, 760), services.get());
    }
    void cleanup()
    {
        // Taken down in the reverse order of init(): the window uses the services, and the
        // services use the databases of the environment.
        w.reset();
        services.reset();
        env.reset();
    }

    void draggingAHandleMovesTheEntry_data()
    {
        QTest::addColumn<bool>("touch");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("expected");
        // Each move is made once by mouse and once by touch. `to` is the entry's index after the
        // move, so 3 to 1 turns A, B, C, D into A, D, B, C.
        for (bool touch : {false, true}) {
            const char *by = touch ? "touch" : "mouse";
            QTest::addRow("%s: first below the last", by) << touch << 0 << 3 << QStringList{"B.pdf", "C.pdf", "D.pdf", "A.pdf"};
            QTest::addRow("%s: last above the first", by) << touch << 3 << 0 << QStringList{"D.pdf", "A.pdf", "B.pdf", "C.pdf"};
            QTest::addRow("%s: one down", by) << touch << 1 << 2 << QStringList{"A.pdf", "C.pdf", "B.pdf", "D.pdf"};
            QTest::addRow("%s: two up", by) << touch << 3 << 1 << QStringList{"A.pdf", "D.pdf", "B.pdf", "C.pdf"};
            QTest::addRow("%s: where it was", by) << touch << 2 << 2 << QStringList{"A.pdf", "B.pdf", "C.pdf", "D.pdf"};
        }
    }
    void draggingAHandleMovesTheEntry()
    {
        QFETCH(bool, touch);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, expected);
        openScope();
        const qint64 gig = setlist("Gig", {"A.pdf", "B.pdf", "C.pdf", "D.pdf"});
        openEditor(gig);
        QTRY_COMPARE(entries(), (QStringList{"A.pdf", "B.pdf", "C.pdf", "D.pdf"}));
        // Attached once the list is loaded, so that it counts nothing but the move made by the
        // drop.
        QSignalSpy moved(vm()->entries(), &QAbstractItemModel::rowsMoved);

        dragEntry(from, to, touch);
        QTRY_COMPARE(entries(), expected);
        QCOMPARE(moved.size(), from == to ? 0 : 1); // dropped where it was: nothing written
        // The new order is on show before it is stored. Waiting for the writes allows the database
        // to be compared, and the list is compared again to see that reading it back changes
        // nothing.
        await(vm()->settled());
        QCOMPARE(stored(gig), expected);
        QCOMPARE(entries(), expected);
    }

    void addRemoveAndAddAgain()
    {
        openScope();
        const qint64 gig = setlist("Gig", {});
        openEditor(gig);
        QCOMPARE(w->textOf("appBarTitle"), QStringLiteral("Edit: Gig"));
        QVERIFY(w->shown("appBarBack"));
        QCOMPARE(w->textOf("editorSetlistTitle"), QStringLiteral("Setlist"));
        QCOMPARE(w->textOf("editorSourceTitle"), QStringLiteral("Library")); // no other setlist: no choice
        QVERIFY(!w->shown("editorSourceBox"));
        // Newest first, the reverse of the order in which openScope() added them.
        QTRY_COMPARE(sources(), (QStringList{"E.pdf", "D.pdf", "C.pdf", "B.pdf", "A.pdf"}));
        QVERIFY(entries().isEmpty());

        // Finds the row by its chart's name on each call, so a rebuilt list between two clicks
        // does no harm.
        const auto add = [&](const QString &chart) {
            w->click(w->shown("editorSourceRow_" + chart)->findChild<QQuickItem *>(QStringLiteral("editorAddButton")));
        };
        add("C.pdf");
        add("A.pdf");
        add("C.pdf"); // the same chart twice
        QTRY_COMPARE(entries(), (QStringList{"C.pdf", "A.pdf", "C.pdf"}));
        // Removes one entry and not its chart: of C, A, C the first C goes and the second stays,
        // leaving A, C.
        w->click(entryRow(0)->findChild<QQuickItem *>(QStringLiteral("editorRemoveButton")));
        QTRY_COMPARE(entries(), (QStringList{"A.pdf", "C.pdf"}));
        add("C.pdf");
        QTRY_COMPARE(entries(), (QStringList{"A.pdf", "C.pdf", "C.pdf"}));
        await(vm()->settled());
        QCOMPARE(stored(gig), (QStringList{"A.pdf", "C.pdf", "C.pdf"}));

        // The search field filters the source; blanks show everything.
        w->click(w->shown("editorSearch"));
        // The leading blank is not part of the search and case does not count, so " b" finds
        // B.pdf. Backspace leaves a single blank, which filters nothing, and the five charts
        // return.
        for (const char c : QByteArray(" b"))
            QTest::keyClick(w->window(), c);
        QTRY_COMPARE(sources(), QStringList{"B.pdf"});
        QTest::keyClick(w->window(), Qt::Key_Backspace);
        QTRY_COMPARE(sources().size(), 5);

        // Back returns to the setlists page.
        w->click(w->shown("appBarBack"));
        QTRY_COMPARE(w->services().router()->currentName(), QStringLiteral("setlists"));
    }

    // A source row's drag starts once a press has been held for 500 ms, on
    // the page's own clock, without moving off the spot. A press that moves
    // off sooner drags nothing, then or later, and leaves nothing behind.
    void aSourceRowDragsOnlyAfterAHeldPress_data() { testsupport::heldPressDragRows(); }
    void aSourceRowDragsOnlyAfterAHeldPress()
    {
        QFETCH(int, heldMs);
        QFETCH(bool, touch);
        QFETCH(bool, drags);
        FakeTimerSource clock;
        w->services().registry().provide<TimerSource>(&clock);
        // `clock` is a local, so the real timers are put back before it is destroyed. The guard is
        // declared after it and therefore runs first, also when a failed check returns early.
        const auto unserve = qScopeGuard([this] { w->services().registry().provide<TimerSource>(w->services().timers()); });
        openScope();
        const qint64 gig = setlist("Gig", {"A.pdf"});
        openEditor(gig);
        QTRY_VERIFY(w->shown("editorSourceRow_D.pdf"));
        QQuickItem *row = w->shown("editorSourceRow_D.pdf");
        QQuickItem *area = row->findChild<QQuickItem *>(QStringLiteral("editorSourceRowArea"));
        QVERIFY(area);
        QQuickItem *pane = w->shown("editorSetlistPane");
        const QPoint start = row->mapToScene(QPointF(60, row->height() / 2)).toPoint();
        const QPoint target = pane->mapToScene(QPointF(pane->width() / 2, pane->height() * 0.6)).toPoint();
        // The chip counts as following when its scene position and the pointer differ by less than
        // one pixel, horizontal and vertical distance added together.
        const auto chipAt = [&](QPoint p) {
            QQuickItem *chip = w->shown("editorDragChip");
            return chip && (chip->property("scenePos").toPointF() - QPointF(p)).manhattanLength() < 1.0;
        };

        testsupport::PointerSteps pointer(w->window(), touch);
        pointer.press(start);
        // The hold passes on the fake clock without real waiting, so the drag must have started,
        // or not, by the very next line.
        clock.advance(heldMs);
        QCOMPARE(area->property("dragging").toBool(), drags);
        // First along the row, off the spot the press began on, then across.
        const QList<QPoint> path = testsupport::offTheSpotThenTo(start, QPoint(start.x() + 40, start.y()), target);
        for (int i = 1; i <= path.size(); ++i) {
            const QPoint p = path.at(i - 1);
            pointer.move(p);
            // A chip that should appear may take a moment to catch up and is waited for. One that
            // should not appear is checked at once after each step, with queued calls run first so
            // that a late start would show.
            if (drags) {
                QTRY_VERIFY2(chipAt(p), qPrintable(QStringLiteral("step %1").arg(i)));
            } else {
                testsupport::runQueued();
                QVERIFY2(!w->shown("editorDragChip") && !area->property("dragging").toBool(),
                         qPrintable(QStringLiteral("step %1").arg(i)));
            }
            // Part of the way along, far more than the 500 ms of a hold goes by. A press that was
            // given up by moving must not turn into a drag now, and a running drag must go on
            // unchanged.
            if (i == 4)
                clock.advance(1000);
        }
        QCOMPARE(w->shown("editorDropHint") != nullptr, drags);
        pointer.release(target);
        testsupport::runQueued();
        QTRY_VERIFY(!w->shown("editorDragChip"));
        QVERIFY(!w->shown("editorDropHint"));
        QVERIFY(!area->property("dragging").toBool());
        await(vm()->settled());
        // A dropped chart goes to the end of the running order, after A.pdf.
        const QStringList expected = drags ? QStringList{"A.pdf", "D.pdf"} : QStringList{"A.pdf"};
        QTRY_COMPARE(entries(), expected);
        QCOMPARE(stored(gig), expected);
    }

    void draggingASourceRowOntoTheSetlistAddsIt_data()
    {
        QTest::addColumn<bool>("touch");
        QTest::addColumn<bool>("ontoThePane");
        QTest::newRow("mouse") << false << true;
        QTest::newRow("touch") << true << true;
        QTest::newRow("dropped elsewhere") << false << false;
    }
    // No fake clock is installed here, so the hold runs in real time and gesture() waits for the
    // press area to report the drag.
    void draggingASourceRowOntoTheSetlistAddsIt()
    {
        QFETCH(bool, touch);
        QFETCH(bool, ontoThePane);
        openScope();
        const qint64 gig = setlist("Gig", {"A.pdf"});
        openEditor(gig);
        QTRY_VERIFY(w->shown("editorSourceRow_D.pdf"));
        QQuickItem *row = w->shown("editorSourceRow_D.pdf");
        const QPoint start = row->mapToScene(QPointF(60, row->height() / 2)).toPoint();
        QQuickItem *pane = w->shown("editorSetlistPane");
        // The other target lies a little to the right of and below the start, away from the
        // setlist pane. The chip still follows it there, but no drop hint shows and nothing is
        // added.
        const QPoint target = ontoThePane ? pane->mapToScene(QPointF(pane->width() / 2, pane->height() * 0.6)).toPoint()
                                          : QPoint(start.x() + 40, start.y() + 120);
        QQuickItem *area = row->findChild<QQuickItem *>(QStringLiteral("editorSourceRowArea"));
        QVERIFY(area);
        // Filled in by the callback during the drag and checked afterwards, since a failed check
        // inside the lambda would leave the lambda and not the test.
        bool hinted = false, chip = false;
        // The chip that the drag carries follows the pointer.
        const auto chipAt = [&](QPoint p) {
            QQuickItem *shownChip = w->shown("editorDragChip");
            return shownChip && (shownChip->property("scenePos").toPointF() - QPointF(p)).manhattanLength() < 1.0;
        };
        gesture(start, target, touch, chipAt, area, [&] {
            hinted = w->shown("editorDropHint") != nullptr;
            chip = w->shown("editorDragChip") != nullptr;
        });
        QVERIFY(chip);
        QCOMPARE(hinted, ontoThePane);
        QTRY_VERIFY(!w->shown("editorDragChip"));
        QVERIFY(!w->shown("editorDropHint"));
        await(vm()->settled());
        const QStringList expected = ontoThePane ? QStringList{"A.pdf", "D.pdf"} : QStringList{"A.pdf"};
        QTRY_COMPARE(entries(), expected);
        QCOMPARE(stored(gig), expected);
    }

    void anotherSetlistAsTheSource()
    {
        openScope();
        const qint64 gig = setlist("Gig", {"A.pdf"});
        // Rehearsal is made before Empty. The choices run newest first, so the first Down key
        // reaches Empty and the second reaches Rehearsal.
        setlist("Rehearsal", {"E.pdf", "B.pdf"});
        setlist("Empty", {});
        openEditor(gig);
        QTRY_VERIFY(w->shown("editorSourceBox"));
        QCOMPARE(w->shown("editorSourceBox")->property("displayText").toString(), QStringLiteral("Library"));
        QVERIFY(!w->shown("editorSourceTitle"));

        // The choices, by key: Library, then the others newest first.
        w->shown("editorSourceBox")->forceActiveFocus();
        QTest::keyClick(w->window(), Qt::Key_Down);
        QTRY_COMPARE(w->shown("editorSourceBox")->property("displayText").toString(), QStringLiteral("Setlist: Empty"));
        QTRY_COMPARE(w->textOf("editorSourceEmptySetlist"), QStringLiteral("Setlist is empty"));
        QVERIFY(!w->shown("editorSearch"));
        QTest::keyClick(w->window(), Qt::Key_Down);
        // A setlist as the source keeps its running order, E before B, whereas the library is
        // sorted by age.
        QTRY_COMPARE(sources(), (QStringList{"E.pdf", "B.pdf"}));
        QCOMPARE(w->shown("editorSearch")->property("hint").toString(), QStringLiteral("Search setlist"));
        w->click(w->shown("editorSourceRow_B.pdf")->findChild<QQuickItem *>(QStringLiteral("editorAddButton")));
        QTRY_COMPARE(entries(), (QStringList{"A.pdf", "B.pdf"}));
        QTest::keyClick(w->window(), Qt::Key_Down); // the last choice stays
        w->shown("editorSourceBox")->forceActiveFocus();
        // Home goes back to the first choice, the library, with its five charts and its own search
        // hint. The box needs the focus to receive the key.
        QTest::keyClick(w->window(), Qt::Key_Home);
        QTRY_COMPARE(sources().size(), 5);
        QCOMPARE(w->shown("editorSearch")->property("hint").toString(), QStringLiteral("Search library"));
    }

    void locationsThatNameNoSetlist()
    {
        openScope();
        // "abc" is no number, so the location itself is refused. The second half uses an id that
        // did exist and was removed, which gives a different message.
        w->services().router()->go(QStringLiteral("/setlists/abc/edit"));
        settle();
        QTRY_VERIFY(w->findVisible(QStringLiteral("page-setlist-edit")));
        QTRY_VERIFY(w->visibleTexts().contains(QStringLiteral("Invalid setlist id")));

        const qint64 gone = setlist("Gone", {"A.pdf"});
        await(setlists()->remove(gone));
        w->services().router()->go(QStringLiteral("/setlists/%1/edit").arg(gone));
        settle();
        QTRY_COMPARE(w->textOf("editorError"), QStringLiteral("Error: Setlist not found"));
        // With no setlist loaded the title falls back to the plain word. The page was reached by
        // go() and not pushed above another, so the bar carries the menu button.
        QCOMPARE(w->textOf("appBarTitle"), QStringLiteral("Setlist"));
        QVERIFY(w->shown("appBarMenu"));
    }

    void aFailedWriteIsANoticeAndTheStoredOrderIsShown()
    {
        openScope();
        const qint64 gig = setlist("Gig", {"A.pdf", "B.pdf", "C.pdf"});
        openEditor(gig);
        // Created after the setlist is set up and the editor is open. From here on each update of
        // an entry row is aborted by SQLite, so the new order cannot be saved.
        testsupport::exec(env->db(), "CREATE TRIGGER stuck BEFORE UPDATE ON setlist_items "
                                    "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
        // The drop asks for B, C, A. As the write fails, the list has to come back to the stored
        // A, B, C.
        dragEntry(0, 2, false);
        // Just the opening words are compared, because the reason follows them. The full notice is
        // printed if the check fails.
        QTRY_VERIFY2(w->services().noticeCenter()->current().startsWith("Couldn't save the new order: "),
                     qPrintable(w->services().noticeCenter()->current()));
        await(vm()->settled());
        QTRY_COMPARE(entries(), (QStringList{"A.pdf", "B.pdf", "C.pdf"}));
        QCOMPARE(stored(gig), (QStringList{"A.pdf", "B.pdf", "C.pdf"}));
    }
};

QTEST_MAIN(TestSetlistEditorPage)
#include "tst_setlist_editor_page.moc"
