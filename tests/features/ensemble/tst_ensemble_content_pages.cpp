// The admin's parts, charts and setlist pages and the setlist editor on real
// QML, driven by real mouse events against the fake ensemble server: what
// reaches the server after drags, dialogs and buttons (deleting a part,
// creating and deleting setlists among them), in which order, and what is
// held back while a request runs.
#include "app/router.h"
#include "core/util/display_text.h"
#include "core/widgets/notice_center.h"
#include "features/ensemble/viewmodels/ensemble_setlist_editor_view_model.h"
#include "features/ensemble/viewmodels/manage_parts_view_model.h"
#include "support/admin_ensemble_env.h"
#include "support/fake_timer_source.h"
#include "support/pointer_steps.h"
#include "support/qml_window.h"
#include "support/quick_items.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QPointer>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace testsupport;

// Opens one management page per test in a real window and compares what it shows with what the
// fake server holds. The signed-in account and the server live for the whole run; init gives each
// test a new ensemble with four parts, and cleanup drops the window and lifts held requests and
// faults. A test seeds the server, calls openPage, acts through helpers such as click, rowAction
// and dragRow, waits with waitIdle, then reads the server's state and its request counts. Faults
// and holds are set before the action whose request they are meant to catch.
class TestEnsembleContentPages : public QObject {
    Q_OBJECT

    // The admin's account; every window makes a root of its own over it.
    std::unique_ptr<AdminEnsembleEnv> env;
    // The window of the running test. openPage fills it and cleanup empties it; the helpers that
    // look for items use it unchecked, so openPage comes first.
    std::unique_ptr<QmlWindow> w;
    // The ensemble of the running test, set anew by init. ensemble(), path() and openPage all
    // build on it.
    QString id;

    // Looks the ensemble up in the server's own state on every call and hands out a reference, so
    // a test can read it or change it behind the page's back, without any request. An unknown id
    // would be dereferenced as null.
    fake::Ensemble &ensemble() { return *env->api.server.state().ensemble(id); }
    // path("/parts") gives "/ensembles/<id>/parts", the form in which the server's hold, inject
    // and count take a route.
    QString path(const QString &rest) const { return u"/ensembles/"_s + id + rest; }

    QStringList serverPartNames()
    {
        QStringList out;
        for (const fake::Part &p : ensemble().parts)
            out << p.name;
        return out;
    }
    QStringList serverSetlistNames(const QString &setlistId)
    {
        // Turns the stored title ids into names in setlist order, a repeated chart giving its name
        // each time. The setlist and its titles must exist, since neither lookup is checked.
        QStringList out;
        for (const QString &t : ensemble().setlist(setlistId)->titleIds)
            out << ensemble().title(t)->name;
        return out;
    }
    // The label `labelName` of rows "<rowName with %1 = 0..count-1>", top to bottom.
    QStringList shownTexts(const QString &rowName, int count, const QString &labelName)
    {
        // A row or label that is not there gives an empty string in its place, so the result has
        // `count` entries even while the page is still laying out. A comparison that is retried
        // then simply does not match yet, instead of reading a null item.
        QStringList out;
        for (int i = 0; i < count; ++i) {
            QQuickItem *row = shown(rowName.arg(i));
            QQuickItem *label = row ? row->findChild<QQuickItem *>(labelName) : nullptr;
            out << (label ? label->property("text").toString() : QString());
        }
        return out;
    }
    // The default of 4 matches the parts that init adds; tests that add or delete one pass their
    // own count.
    QStringList shownParts(int count = 4) { return shownTexts(u"partRow_%1"_s, count, u"partName"_s); }
    // The label `labelName` of the rows of list `listName` that are on screen, top to bottom.
    QStringList shownRows(const QString &listName, const QString &labelName)
    {
        // Used where rows are named by id and not by position: the order has to be read off the
        // screen. An absent list gives an empty result, which a retried comparison can wait out.
        QQuickItem *list = shown(listName);
        auto *content = list ? list->property("contentItem").value<QQuickItem *>() : nullptr;
        if (!content)
            return {};
        QList<QQuickItem *> rows;
        for (QQuickItem *row : content->childItems()) {
            // The content item may hold children that are not rows; having the label is what marks
            // a row.
            if (row->isVisible() && row->findChild<QQuickItem *>(labelName))
                rows << row;
        }
        // The order of childItems says nothing about where the rows stand, so they are sorted by
        // their y.
        std::sort(rows.begin(), rows.end(), [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
        QStringList out;
        for (QQuickItem *row : rows)
            out << row->findChild<QQuickItem *>(labelName)->property("text").toString();
        return out;
    }
    QStringList shownEntries(int count) { return shownTexts(u"editorEntry_%1"_s, count, u"editorEntryTitle"_s); }

    // The visible item of that name a user could click, popups included.
    QQuickItem *shown(const QString &name) const { return findClickable(w->window(), name); }
    // A visible item whose "text" is `text` (a drop-down's entry).
    QQuickItem *shownText(const QString &text) const
    {
        // Goes depth first and gives up a branch at an invisible item, whose children are not
        // visible either. Asking for a button as well as the text keeps a plain label with the
        // same words from being taken for the entry.
        std::function<QQuickItem *(QQuickItem *)> walk = [&](QQuickItem *item) -> QQuickItem * {
            if (!item->isVisible())
                return nullptr;
            if (item->property("text").toString() == text && item->inherits("QQuickAbstractButton"))
                return item;
            for (QQuickItem *child : item->childItems()) {
                if (QQuickItem *found = walk(child))
                    return found;
            }
            return nullptr;
        };
        // The walk begins one level above the content item when there is one, so that layers lying
        // beside it, where a drop-down may be shown, are searched too.
        QQuickItem *top = w->window()->contentItem()->parentItem();
        return walk(top ? top : w->window()->contentItem());
    }
    bool popupVisible(const QString &name) const
    {
        // Asks plain QObjects for their "visible" property because a popup is not itself an item.
        // Several may carry the name; one that is visible is enough.
        for (QObject *o : w->window()->findChildren<QObject *>(name)) {
            if (o->property("visible").toBool())
                return true;
        }
        return false;
    }
    void click(const QString &name)
    {
        // The item is looked up again on every try, since it may appear late or be replaced while
        // the page loads. Being there and being enabled are waited for separately, as a button is
        // present but disabled while a request holds the page's actions.
        QQuickItem *item = nullptr;
        QTRY_VERIFY2((item = shown(name)) != nullptr, qPrintable(name));
        QTRY_VERIFY2(item->isEnabled(), qPrintable(name));
        clickItem(w->window(), item);
    }
    // Opens a row's menu and picks an entry; waits until the menu has gone.
    void rowAction(const QString &menu, const QString &action)
    {
        QQuickItem *button = nullptr;
        QTRY_VERIFY2((button = shown(menu)) != nullptr, qPrintable(menu));
        QTRY_VERIFY(button->isEnabled());
        // The menu belongs to the row's button, so it is found before the click. The guarded
        // pointer matters at the end: an action may reload the list and destroy the row with its
        // menu, and a pointer that has become null counts as a closed menu.
        QPointer<QObject> popup = button->findChild<QObject *>(u"rowActionsMenu"_s);
        QVERIFY(popup);
        clickItem(w->window(), button);
        QTRY_VERIFY(popup->property("opened").toBool());
        // Entries are named after their action, so "Delete" looks for "rowAction:Delete". The
        // click waits until the menu reports itself opened, not merely visible, so it does not hit
        // a moving entry.
        click(u"rowAction:"_s + action);
        QTRY_VERIFY(!popup || !popup->property("visible").toBool());
    }
    // Types into the open name dialog (replacing its text) and confirms.
    void answerNameDialog(const QString &text)
    {
        // Keys go to whichever item has the focus, so the field must have it before the first one
        // is sent.
        QQuickItem *field = nullptr;
        QTRY_VERIFY((field = shown(u"contentNameField"_s)) != nullptr);
        QTRY_VERIFY(field->hasActiveFocus());
        // No text: the name is confirmed as the field shows it.
        if (!text.isNull()) {
            // The dialog may come up filled with the current name; select all and Backspace clear
            // it before typing. The test above is for null and not for empty: a text of no
            // characters that is not null would still clear the field.
            QTest::keyClick(w->window(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(w->window(), Qt::Key_Backspace);
            typeText(w->window(), text);
        }
        QTest::keyClick(w->window(), Qt::Key_Return);
        QTRY_VERIFY(!popupVisible(u"contentNameDialog"_s));
    }
    QObject *vm(const QString &name) const { return w->find<QObject>(name); }
    void waitIdle(const QString &vmName)
    {
        // Waits for the view model's own word that nothing is running. Tests call it before they
        // count requests or read the server, so that a request still on its way is neither missed
        // nor read half done.
        QObject *model = vm(vmName);
        QVERIFY(model);
        QTRY_VERIFY(model->property("idle").toBool());
    }
    void openPage(const QString &page, const QString &extra = {})
    {
        // Builds the QML source from the page's name. `extra` is spliced in behind the ensemble id
        // and therefore starts with a semicolon, as in `; setlistId: "s1"`. The NoticeHost beside
        // the page is there for the notices. Whatever the first load is to meet must already be on
        // the server, because the page loads as it is made.
        w = std::make_unique<QmlWindow>(page + u" { anchors.fill: parent; ensembleId: \""_s + id + u"\""_s + extra +
                                            u" }\nNoticeHost {}"_s,
                                        QSize(1100, 760), env->pageOptions());
        QVERIFY2(w->ok(), qPrintable(w->errors()));
    }

    // A shown popup (a tool tip, a menu) that takes the presses at `p`.
    bool popupOver(QPoint p) const
    {
        // `p` is in scene coordinates and is mapped into each popup before the test. Two levels
        // are searched, the layers and their direct children, and the class is asked for by name
        // because its type is not part of Qt's public headers.
        QQuickItem *top = w->window()->contentItem()->parentItem();
        for (QQuickItem *layer : (top ? top : w->window()->contentItem())->childItems()) {
            for (QQuickItem *item : layer->childItems()) {
                if (item->inherits("QQuickPopupItem") && item->isVisible() && item->contains(item->mapFromScene(p)))
                    return true;
            }
        }
        return false;
    }
    // Presses, moves and releases the mouse in small steps; `followed` tells
    // whether the dragged item has caught up with the pointer at a point, and
    // each step waits for it (a loaded machine draws late, and a step sent
    // before the last one was taken would be a faster hand than a user's).
    // `held` is the press area of a source row, whose drag starts after a hold
    // on the page's own clock: the moves start once it reports the drag.
    void gesture(QPoint from, QPoint to, const std::function<bool(QPoint)> &followed, QQuickItem *held = nullptr)
    {
        QWindow *win = w->window();
        // The hand comes to the press point first. A pointer that rested on a
        // button meanwhile left its tool tip up, over whatever lies below it
        // (the top bar's tip covers the first row), until the pointer leaves.
        QTest::mouseMove(win, from);
        QTRY_VERIFY(!popupOver(from));
        QTest::mousePress(win, Qt::LeftButton, {}, from);
        if (held)
            QTRY_VERIFY(held->property("dragging").toBool());
        const int steps = 12;
        for (int i = 1; i <= steps; ++i) {
            // The points are spread evenly and the last one, with i equal to steps, is exactly
            // `to`: a path of 120 pixels goes in twelve moves of 10. The release below thus
            // happens where the pointer already is.
            const QPoint p = from + (to - from) * i / steps;
            QTest::mouseMove(win, p);
            QTRY_VERIFY2(followed(p), qPrintable(u"step %1"_s.arg(i)));
        }
        QTest::mouseRelease(win, Qt::LeftButton, {}, to);
    }
    // Drags row `from` of a reorderable list (rows "<prefix><index>") by its
    // handle so that it ends at index `to`.
    // A quick hand presses, goes the whole way in a single move and lets go,
    // by mouse or by finger.
public:
    // Steps goes through gesture, which waits for the row after each move; the others send a
    // single move without waiting. The two "Again" values press and release once beforehand. As a
    // registered enum it can serve as a column of test data and be shown by name.
    enum class Hand { Steps, MouseOneMove, MouseAgainOneMove, TouchOneMove, TouchAgainOneMove };
    Q_ENUM(Hand)

private:
    void dragRow(const QString &prefix, int count, int from, int to, Hand hand = Hand::Steps)
    {
        // `from` and `to` are positions before and after the move, counted among `count` rows
        // named by prefix and index. The caller must have all of them on screen, because the rows
        // used for aiming are looked up without a check.
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = shown(prefix + QString::number(from))) != nullptr);
        auto *handle = row->findChild<QQuickItem *>(u"reorderHandle"_s);
        QVERIFY(handle);
        QTRY_VERIFY(handle->isEnabled());
        // A page made just now may still be laying out its rows: a press aimed
        // at where the handle was lands beside it.
        QVERIFY(waitStill(w->window(), row));
        const QPoint start = settledCentreOf(handle);
        // The row that the dragged one has to end in front of, counted before anything moves.
        // Going down, its own place closes behind it, hence one more: from 0 to 1 aims at the gap
        // before row 2. Going up, from 3 to 0 aims at the gap before row 0.
        const int gap = to > from ? to + 1 : to;
        qreal centre;
        // No row follows the last gap, so the aim is low in the last row, at 80 percent of its
        // height; otherwise it is high in the row after the gap, at 30 percent. Taking row 2 to 2
        // aims at 30 percent of that row itself, a nudge upwards of a fifth of its height that
        // must end where it began.
        if (gap >= count) {
            QQuickItem *last = shown(prefix + QString::number(count - 1));
            centre = last->mapToScene(QPointF(0, last->height() * 0.8)).y();
        } else {
            QQuickItem *target = shown(prefix + QString::number(gap));
            centre = target->mapToScene(QPointF(0, target->height() * 0.3)).y();
        }
        // The row's centre, not the pointer, has to reach the aimed height, so the pointer travels
        // by the difference of the two. With equal rows of height h and no spacing, going from 0
        // to 1 takes the centre from 0.5h to 2.3h, and the pointer 1.8h down.
        const qreal rowCentre = row->mapToScene(QPointF(0, row->height() / 2)).y();
        // Guarded because the list may destroy the row during the drag. The lambda below asks it
        // first, and so touches neither the row nor its handle once they are gone.
        const QPointer<QQuickItem> dragged(row);
        // The dragged row stays under the pointer where it was grabbed.
        const qreal grab = rowCentre - start.y();
        // Nothing is waited for after the release here, so the caller has to retry its look at the
        // new order.
        if (hand != Hand::Steps) {
            const QPoint end(start.x(), int(start.y() + centre - rowCentre));
            QTest::mouseMove(w->window(), start);
            QTRY_VERIFY(!popupOver(start));
            PointerSteps pointer(w->window(), hand == Hand::TouchOneMove || hand == Hand::TouchAgainOneMove);
            // Pressed again at once, on the spot of the last press: a double
            // click or a double tap, whose second press must drag all the same.
            if (hand == Hand::MouseAgainOneMove || hand == Hand::TouchAgainOneMove) {
                pointer.press(start);
                pointer.release(start);
            }
            pointer.press(start);
            pointer.move(end);
            pointer.release(end);
            return;
        }
        // A step counts as followed when the handle reports the drag and the row's centre is less
        // than one pixel from the pointer's height plus the distance at which it was grabbed. The
        // row is measured, not the pointer, so a late redraw holds up the next step.
        gesture(start, QPoint(start.x(), int(start.y() + centre - rowCentre)), [&](QPoint p) {
            return dragged && handle->property("dragging").toBool()
                && qAbs(dragged->mapToScene(QPointF(0, dragged->height() / 2)).y() - (p.y() + grab)) < 1.0;
        });
    }

private Q_SLOTS:
    void initTestCase()
    {
        // One sign-in serves the whole run; the tests differ by their ensembles, not by their
        // accounts.
        env = std::make_unique<AdminEnsembleEnv>(u"ann@x.org"_s, u"pw"_s, u"Ann"_s);
        env->signIn();
    }
    void cleanupTestCase()
    {
        env.reset();
    }
    void init()
    {
        // A fresh ensemble per test, so no test sees another's edits.
        id = env->addEnsemble(u"Big Band"_s);
        // Tests rely on this order: parts[2] is "Sax", and once partRow_3 is shown the whole list
        // has loaded.
        for (const QString &name : {u"Trumpet"_s, u"Trombone"_s, u"Sax"_s, u"Drums"_s})
            env->api.server.addPart(id, name);
        // The setup's own requests are forgotten here, so the counts in a test start at zero.
        env->api.server.clearRequests();
    }
    void cleanup()
    {
        // The window goes first, so no page is left to act on the answers that are let go next.
        // The server outlives the test: a hold or a fault still in place, for instance after a
        // failed check, would otherwise reach into the following one.
        w.reset();
        env->api.server.release();
        env->api.server.clearFaults();
    }

    // A failed load shows the page's error view without its floating button;
    // "Try again" loads again.
    void aFailedLoadShowsTheErrorViewUntilTryAgainWorks_data()
    {
        // `route` is the request whose failure brings up the error view; for the setlist editor
        // that is the list of charts, not the setlist itself. `content` is what appears once
        // loading works. An empty `fab` means that the page has no floating button to look for.
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("fab");
        QTest::addColumn<QString>("content");
        QTest::addRow("parts") << u"ManagePartsPage"_s << u"/parts"_s << u"Couldn't load the parts"_s
                               << u"addPartButton"_s << u"partsList"_s;
        // No chart is added in this test, so a successful load of the charts page ends in its list
        // for the empty case.
        QTest::addRow("charts") << u"ManageTitlesPage"_s << u"/titles"_s << u"Couldn't load the charts"_s
                                << u"newTitleButton"_s << u"titlesEmptyList"_s;
        QTest::addRow("setlists") << u"EnsembleSetlistsPage"_s << u"/setlists"_s << u"Couldn't load the setlists"_s
                                  << u"newSetlistButton"_s << u"setlistsList"_s;
        QTest::addRow("setlist editor") << u"EnsembleSetlistEditorPage"_s << u"/titles"_s
                                        << u"Couldn't load this setlist"_s << QString() << u"editorPanes"_s;
    }
    void aFailedLoadShowsTheErrorViewUntilTryAgainWorks()
    {
        QFETCH(QString, page);
        QFETCH(QString, route);
        QFETCH(QString, title);
        QFETCH(QString, fab);
        QFETCH(QString, content);
        // Added for every row of the data: the editor needs a setlist to open, and the setlists
        // page then has something to list.
        const QString gig = env->api.server.addSetlist(id, u"Gig"_s, {});
        // Set before the window exists, because the page sends its first load while it opens. The
        // fault stays until clearFaults, and its last text is what the error view must show.
        env->api.server.inject("GET", path(route), fake::Fault::error(503, u"down"_s, u"Server trouble"_s));
        openPage(page, page.contains(u"Editor"_s) ? u"; setlistId: \""_s + gig + u"\""_s : QString());
        QTRY_VERIFY(shown(u"emptyStateTitle"_s));
        QCOMPARE(shown(u"emptyStateTitle"_s)->property("text").toString(), title);
        QCOMPARE(shown(u"emptyStateMessage"_s)->property("text").toString(), u"Server trouble"_s);
        if (!fab.isEmpty())
            QVERIFY(!shown(fab));
        // Lifted before the click, so the repeated load meets a working server.
        env->api.server.clearFaults();
        click(u"emptyStateAction"_s);
        QTRY_VERIFY(shown(content));
        if (!fab.isEmpty())
            QVERIFY(shown(fab));
    }

    // The answer for a source the admin has already left changes nothing: a
    // late failure is told, but the chosen source keeps its charts.
    void aLateSourceAnswerLeavesTheChosenSource()
    {
        const QString a = env->api.server.addTitle(id, u"Blues"_s);
        const QString b = env->api.server.addTitle(id, u"Waltz"_s);
        const QString first = env->api.server.addSetlist(id, u"First"_s, {a});
        // The same chart twice makes the second source's list, {b, b}, impossible to confuse with
        // the first one's {a}.
        const QString second = env->api.server.addSetlist(id, u"Second"_s, {b, b});
        const QString gig = env->api.server.addSetlist(id, u"Gig"_s, {});
        openPage(u"EnsembleSetlistEditorPage"_s, u"; setlistId: \""_s + gig + u"\""_s);
        auto *model = w->find<EnsembleSetlistEditorViewModel>(u"ensembleSetlistEditorViewModel"_s);
        QTRY_VERIFY(shown(u"editorSourceBox"_s));
        // Hold and fault meet on the same route: the request is kept waiting, and when it is
        // released the answer is the failure. That is what makes the failure late.
        env->api.server.hold("GET", path(u"/setlists/"_s + first));
        env->api.server.inject("GET", path(u"/setlists/"_s + first), fake::Fault::error(500, u"boom"_s, u"Late trouble"_s));
        model->selectSource(first);
        // Waits until the first request has really reached the server. Choosing the second source
        // sooner would leave it open whether there is a late answer at all.
        QTRY_COMPARE(env->api.server.heldCount(), 1);
        QVERIFY(shown(u"editorSourceLoading"_s));
        model->selectSource(second);
        QTRY_COMPARE(model->filteredSourceIds(), (QStringList{b, b}));
        QVERIFY(!model->sourceLoading());
        env->api.server.release();
        // Besides checking the notice, this wait marks the moment the late answer has been dealt
        // with. The checks below would prove nothing if they ran before it.
        QTRY_COMPARE(w->services().noticeCenter()->current(), u"Late trouble"_s);
        QCOMPARE(model->sourceSetlistId(), second);
        QCOMPARE(model->filteredSourceIds(), (QStringList{b, b}));
        QVERIFY(!model->sourceLoading());
        QVERIFY(shown(u"editorSourceRow_Waltz"_s));
    }

    void draggingAPartSendsTheWholeNewOrder_data()
    {
        // `to` is the index the part has afterwards, not the gap it is dropped into: with 1 and 2,
        // Trombone leaves index 1, Sax moves up into it, and Trombone ends at index 2.
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("expected");
        QTest::addRow("first below the last") << 0 << 3 << QStringList{"Trombone", "Sax", "Drums", "Trumpet"};
        QTest::addRow("last above the first") << 3 << 0 << QStringList{"Drums", "Trumpet", "Trombone", "Sax"};
        QTest::addRow("one down") << 1 << 2 << QStringList{"Trumpet", "Sax", "Trombone", "Drums"};
        QTest::addRow("where it was") << 2 << 2 << QStringList{"Trumpet", "Trombone", "Sax", "Drums"};
    }
    void draggingAPartSendsTheWholeNewOrder()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, expected);
        openPage(u"ManagePartsPage"_s);
        auto *model = w->find<ManagePartsViewModel>(u"managePartsViewModel"_s);
        QVERIFY(model);
        // Checks the signals and indexes of the model during the whole drag and reports a broken
        // promise as a failure of this test, even if the final order is right.
        QAbstractItemModelTester tester(model->partsModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTRY_VERIFY(shown(u"partRow_3"_s));

        dragRow(u"partRow_"_s, 4, from, to);
        // The page shows the new order without regard to the reply; the server is read only after
        // waitIdle, when the request has been answered.
        QTRY_COMPARE(shownParts(), expected);
        waitIdle(u"managePartsViewModel"_s);
        QCOMPARE(serverPartNames(), expected);
        // One request per real move, none for a drop where the drag began.
        QCOMPARE(env->api.server.count("POST", path(u"/parts/reorder"_s)), from == to ? 0 : 1);
    }

    void twoQuickPartMovesEndInTheOrderTheAdminMade()
    {
        openPage(u"ManagePartsPage"_s);
        QTRY_VERIFY(shown(u"partRow_3"_s));
        // With the first order kept at the server, the second move is sure to happen while a
        // request is running.
        env->api.server.hold("POST", path(u"/parts/reorder"_s));
        dragRow(u"partRow_"_s, 4, 0, 3); // Trombone, Sax, Drums, Trumpet
        QTRY_COMPARE(env->api.server.heldCount(), 1);
        // The indexes count in the order the first move left on the page: row 0 is now Trombone,
        // not Trumpet.
        dragRow(u"partRow_"_s, 4, 0, 1); // Sax, Trombone, Drums, Trumpet
        const QStringList made{"Sax", "Trombone", "Drums", "Trumpet"};
        QTRY_COMPARE(shownParts(), made);
        // The second order waits for the first reply instead of racing it.
        QCOMPARE(env->api.server.count("POST", path(u"/parts/reorder"_s)), 1);
        // Editing is held back until the orders are out.
        QVERIFY(!shown(u"addPartButton"_s)->isEnabled());
        env->api.server.release();
        waitIdle(u"managePartsViewModel"_s);
        // Exactly two: the second order is neither lost nor merged into the first, which was
        // already on its way.
        QCOMPARE(env->api.server.count("POST", path(u"/parts/reorder"_s)), 2);
        QCOMPARE(serverPartNames(), made);
        QVERIFY(shown(u"addPartButton"_s)->isEnabled());
    }

    void aFailedMoveShowsTheErrorAndTheServersOrder()
    {
        openPage(u"ManagePartsPage"_s);
        QTRY_VERIFY(shown(u"partRow_3"_s));
        // The refused order is not stored, so the server keeps the order from init, and the page
        // has to come back to it after showing the moved row.
        env->api.server.inject("POST", path(u"/parts/reorder"_s), fake::Fault::error(500, u"boom"_s, u"Order refused"_s));
        dragRow(u"partRow_"_s, 4, 0, 3);
        QTRY_COMPARE(w->services().noticeCenter()->current(), u"Order refused"_s);
        waitIdle(u"managePartsViewModel"_s);
        QTRY_COMPARE(shownParts(), (QStringList{"Trumpet", "Trombone", "Sax", "Drums"}));
    }

    void addingAPartSendsTheTrimmedNameAndReloads()
    {
        openPage(u"ManagePartsPage"_s);
        QTRY_VERIFY(shown(u"partRow_3"_s));
        click(u"addPartButton"_s);
        answerNameDialog(u"  Piano  "_s);
        // value(4) gives an empty string while the list still has four names, so the comparison
        // can be retried until the fifth arrives.
        QTRY_COMPARE(serverPartNames().value(4), u"Piano"_s);
        QTRY_VERIFY(shown(u"partRow_4"_s));
        QCOMPARE(shownParts(5).value(4), u"Piano"_s);
    }

    void deletingAPartAsksAndRemovesItOnTheServer()
    {
        // The id is taken while Sax is still at index 2; the file mapped to it below gives the
        // deletion something to take along.
        const QString sax = ensemble().parts[2].id;
        const QString blues = env->api.server.addTitle(id, u"Blues"_s);
        env->api.server.addFile(id, blues, sax, QByteArray("%PDF-1.4 s"), u"sax.pdf"_s);
        openPage(u"ManagePartsPage"_s);
        QTRY_VERIFY(shown(u"partRow_3"_s));
        rowAction(u"partMenu:"_s + sax, u"Delete"_s);
        QTRY_VERIFY(popupVisible(u"confirmDeleteDialog"_s));
        QCOMPARE(w->find<QObject>(u"confirmDeleteDialog"_s)->property("message").toString(),
                 u"Delete \"Sax\"? Any file mapped to this part and any member access to it will be removed. This cannot be undone."_s);
        click(u"confirmDeleteConfirm"_s);
        QTRY_COMPARE(serverPartNames(), (QStringList{"Trumpet", "Trombone", "Drums"}));
        QVERIFY(ensemble().title(blues)->files.isEmpty());
        waitIdle(u"managePartsViewModel"_s);
        // Three parts are left, in rows 0 to 2, so it is the last row name that disappears,
        // whichever part was deleted.
        QTRY_VERIFY(!shown(u"partRow_3"_s));
        QCOMPARE(shownParts(3), (QStringList{"Trumpet", "Trombone", "Drums"}));
    }

    void aPartNameStopsAtEightyCharacters()
    {
        openPage(u"ManagePartsPage"_s);
        QTRY_VERIFY(shown(u"partRow_3"_s));
        click(u"addPartButton"_s);
        // One character more than the limit. The part is still created, with the first 80
        // characters, so the surplus is cut and the name is not refused.
        answerNameDialog(QString(81, u'x'));
        QTRY_COMPARE(ensemble().parts.size(), 5);
        QCOMPARE(ensemble().parts.last().name, QString(80, u'x'));
    }

    // Blank and unchanged names send nothing, on every page with a rename.
    void renamingToABlankOrUnchangedNameSendsNothing_data()
    {
        // A stored name may hold characters that are not shown as they are. The field offers the
        // display form, and confirming that form untouched must not write it over the stored name.
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed"); // null: confirmed as shown
        QTest::addColumn<bool>("sent");
        // Nine cases for each of the three pages, so a rule that one page keeps and another does
        // not shows up under its own row name.
        for (const char *page : {"parts", "titles", "setlists"}) {
            const QString p = QString::fromLatin1(page);
            QTest::addRow("%s: spaces only", page) << p << u"Blues"_s << u"   "_s << false;
            QTest::addRow("%s: the same name", page) << p << u"Blues"_s << u"Blues"_s << false;
            QTest::addRow("%s: the same name and a blank", page) << p << u"Blues"_s << u"Blues "_s << false;
            QTest::addRow("%s: a new name", page) << p << u"Blues"_s << u" Swing "_s << true;
            // A name that is shown other than stored, confirmed as shown.
            QTest::addRow("%s: a line break", page) << p << u"Blue\nNote"_s << QString() << false;
            QTest::addRow("%s: a line separator", page) << p << u"Blue\u2028Note"_s << QString() << false;
            QTest::addRow("%s: an override", page) << p << u"\u202eBlues"_s << QString() << false;
            QTest::addRow("%s: an isolate", page) << p << u"Blu\u2067es\u2069"_s << QString() << false;
            // Both characters of the break together are shown as one space, so typing "Blue Note"
            // by hand gives the name as shown and counts as unchanged.
            QTest::addRow("%s: a line break, typed as shown", page) << p << u"Blue\r\nNote"_s << u"Blue Note"_s << false;
        }
    }
    void renamingToABlankOrUnchangedNameSendsNothing()
    {
        QFETCH(QString, page);
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(bool, sent);
        // Each branch seeds its entry before it opens the page, so the first load already lists
        // it, and sets `target` to the route whose PATCH requests are counted.
        QString target, menu, vmName;
        if (page == u"parts") {
            target = env->api.server.addPart(id, stored);
            openPage(u"ManagePartsPage"_s);
            target = u"/parts/"_s + target;
            // `target` has become a route by now, so the id is read from the server again; the new
            // part is the last one.
            menu = u"partMenu:"_s + ensemble().parts.last().id;
            vmName = u"managePartsViewModel"_s;
        } else if (page == u"titles") {
            const QString t = env->api.server.addTitle(id, stored);
            openPage(u"ManageTitlesPage"_s);
            target = u"/titles/"_s + t;
            menu = u"titleMenu:"_s + t;
            vmName = u"manageTitlesViewModel"_s;
        } else {
            const QString s = env->api.server.addSetlist(id, stored, {});
            openPage(u"EnsembleSetlistsPage"_s);
            target = u"/setlists/"_s + s;
            menu = u"setlistMenu:"_s + s;
            vmName = u"ensembleSetlistsViewModel"_s;
        }
        rowAction(menu, u"Rename"_s);
        if (typed.isNull()) {
            QQuickItem *field = nullptr;
            QTRY_VERIFY((field = shown(u"contentNameField"_s)) != nullptr);
            QCOMPARE(field->property("text").toString(), displayText(stored));
        }
        answerNameDialog(typed);
        waitIdle(vmName);
        // A request that should not be sent cannot be waited for. The count is therefore read once
        // the dialog has closed and the view model is idle.
        QCOMPARE(env->api.server.count("PATCH", path(target)), sent ? 1 : 0);
        if (sent)
            QTRY_VERIFY(w->visibleTexts().contains(u"Swing"_s));
    }

    void actionsAreHeldWhileARenameRuns()
    {
        const QString t = env->api.server.addTitle(id, u"Blues"_s);
        const QString other = env->api.server.addTitle(id, u"Waltz"_s);
        openPage(u"ManageTitlesPage"_s);
        // The kept request holds the page in the state between sending and reply for as long as
        // the checks need.
        env->api.server.hold("PATCH", path(u"/titles/"_s + t));
        rowAction(u"titleMenu:"_s + t, u"Rename"_s);
        answerNameDialog(u"Bossa"_s);
        // The checks that follow describe a running request, so they wait until the server has it.
        QTRY_COMPARE(env->api.server.heldCount(), 1);
        QVERIFY(!shown(u"newTitleButton"_s)->isEnabled());
        // The renamed row shows its request running; the others wait.
        QVERIFY(shown(u"rowBusy:"_s + t));
        QVERIFY(!shown(u"titleMenu:"_s + other)->isEnabled());
        env->api.server.release();
        waitIdle(u"manageTitlesViewModel"_s);
        QTRY_VERIFY(shown(u"newTitleButton"_s) && shown(u"newTitleButton"_s)->isEnabled());
        QCOMPARE(ensemble().title(t)->name, u"Bossa"_s);
    }

    // Another admin deleted "Sax" while this page showed it: renaming or
    // deleting it here meets the server's "No such part", says so, and the
    // list loads again without it; other failures leave the list as it was.
    void aPartAnotherAdminDeletedLeavesTheListAfterItsNotFound_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("rename") << u"Rename"_s;
        QTest::newRow("delete") << u"Delete"_s;
    }
    void aPartAnotherAdminDeletedLeavesTheListAfterItsNotFound()
    {
        QFETCH(QString, action);
        const QString sax = ensemble().parts[2].id;
        openPage(u"ManagePartsPage"_s);
        QTRY_VERIFY(shown(u"partRow_3"_s));
        // Taken out of the server's state directly, as another admin's deletion would do: the page
        // gets no word of it and goes on showing the row.
        ensemble().parts.removeIf([&](const fake::Part &p) { return p.id == sax; });
        // Counted after the first load, so the checks below can ask for exactly one more.
        const int lists = env->api.server.count("GET", path(u"/parts"_s));
        rowAction(u"partMenu:"_s + sax, action);
        if (action == u"Rename"_s) {
            answerNameDialog(u"Alto Sax"_s);
        } else {
            QTRY_VERIFY(popupVisible(u"confirmDeleteDialog"_s));
            click(u"confirmDeleteConfirm"_s);
        }
        QTRY_COMPARE(w->services().noticeCenter()->current(), u"No such part"_s);
        waitIdle(u"managePartsViewModel"_s);
        QCOMPARE(env->api.server.count("GET", path(u"/parts"_s)), lists + 1);
        QTRY_VERIFY(!shown(u"partRow_3"_s));
        QCOMPARE(shownParts(3), (QStringList{"Trumpet", "Trombone", "Drums"}));
        QVERIFY(!shown(u"partMenu:"_s + sax));

        // A failure of another kind keeps the list as it was.
        const QString drums = ensemble().parts[2].id;
        // With Sax gone, Drums has moved up to index 2. This failure is not about a missing part,
        // so it may show its notice but must not load the list.
        env->api.server.inject("PATCH", path(u"/parts/"_s + drums), fake::Fault::error(500, u"boom"_s, u"Server trouble"_s));
        rowAction(u"partMenu:"_s + drums, u"Rename"_s);
        answerNameDialog(u"Kit"_s);
        QTRY_COMPARE(w->services().noticeCenter()->current(), u"Server trouble"_s);
        waitIdle(u"managePartsViewModel"_s);
        // The same number as before the failed rename. It is read after waitIdle, when a further
        // load would have been counted.
        QCOMPARE(env->api.server.count("GET", path(u"/parts"_s)), lists + 1);
        QCOMPARE(shownParts(3), (QStringList{"Trumpet", "Trombone", "Drums"}));
    }

    // Of four parts, "Blues" misses two (one file, one tacet), "Full" none and
    // "Empty" all four; the ids in that order.
    QStringList addChartsMissingParts()
    {
        // Part 0 gets a file and part 1 a tacet; both count as covered, which leaves parts 2 and 3
        // missing.
        const QString blues = env->api.server.addTitle(id, u"Blues"_s);
        env->api.server.addFile(id, blues, ensemble().parts[0].id, QByteArray("%PDF-1.4 a"), u"a.pdf"_s);
        ensemble().title(blues)->tacets.insert(ensemble().parts[1].id, {});
        const QString full = env->api.server.addTitle(id, u"Full"_s);
        for (int i = 0; i < 4; ++i)
            env->api.server.addFile(id, full, ensemble().parts[i].id, QByteArray("%PDF-1.4 ") + QByteArray::number(i),
                                u"f.pdf"_s);
        // The ids come in the order of creation, and the callers pick them by index.
        return {blues, full, env->api.server.addTitle(id, u"Empty"_s)};
    }

    void theChartsPageCountsMissingParts()
    {
        const QStringList ids = addChartsMissingParts();
        const QString &blues = ids[0], &full = ids[1];
        openPage(u"ManageTitlesPage"_s);
        QTRY_VERIFY(shown(u"titleRow:"_s + blues));
        // Blues lacks two parts and Empty all four, which makes two incomplete charts out of
        // three; Full has a file for each part.
        QCOMPARE(shown(u"titlesCountLine"_s)->property("text").toString(), u"3 charts · 2 incomplete"_s);
        QCOMPARE(shown(u"titleRow:"_s + blues)->findChild<QQuickItem *>(u"missingPill"_s)->property("text").toString(),
                 u"2 missing"_s);
        // The pill is part of every row and is hidden when nothing is missing, so this asks for
        // its visibility and not for its absence.
        QVERIFY(!shown(u"titleRow:"_s + full)->findChild<QQuickItem *>(u"missingPill"_s)->isVisible());
    }

    void theChartsPageSearchesAndSorts_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("entries"); // picked in the sort menu, one after the other
        QTest::addColumn<QStringList>("order");
        // Sorting ignores case: "anthem" comes before "Blues", where a plain comparison of
        // characters would put it last.
        QTest::newRow("A-Z") << QString() << QStringList{u"A-Z"_s} << QStringList{u"anthem"_s, u"Blues"_s, u"Empty"_s, u"Full"_s};
        QTest::newRow("Z-A") << QString() << QStringList{u"Z-A"_s} << QStringList{u"Full"_s, u"Empty"_s, u"Blues"_s, u"anthem"_s};
        // Most parts missing first, A-Z among equals.
        QTest::newRow("incomplete first") << QString() << QStringList{u"extra"_s}
                                          << QStringList{u"anthem"_s, u"Empty"_s, u"Blues"_s, u"Full"_s};
        QTest::newRow("a regular order after incomplete first")
            << QString() << QStringList{u"extra"_s, u"Z-A"_s} << QStringList{u"Full"_s, u"Empty"_s, u"Blues"_s, u"anthem"_s};
        // The blanks around the query are dropped and case is ignored, so " U " finds the u in
        // Blues and in Full.
        QTest::newRow("search keeps the order") << u" U "_s << QStringList{u"A-Z"_s} << QStringList{u"Blues"_s, u"Full"_s};
        // The e is in anthem, Empty and Blues but not in Full. The order stays by missing parts:
        // four, four, two.
        QTest::newRow("search with incomplete first") << u"e"_s << QStringList{u"extra"_s}
                                                      << QStringList{u"anthem"_s, u"Empty"_s, u"Blues"_s};
    }

    void theChartsPageSearchesAndSorts()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, entries);
        QFETCH(QStringList, order);
        addChartsMissingParts();
        env->api.server.addTitle(id, u"anthem"_s); // misses all four too
        openPage(u"ManageTitlesPage"_s);
        // All four rows must be there before the search and the menu are used; the retried
        // comparison at the end then waits for the change they bring.
        QTRY_COMPARE(shownRows(u"titlesList"_s, u"titleName"_s).size(), 4);
        if (!query.isEmpty()) {
            click(u"titlesSearch"_s);
            typeText(w->window(), query);
        }
        // The menu closes with each choice, so it is opened again for the next. A later choice
        // replaces the earlier one.
        for (const QString &entry : std::as_const(entries)) {
            click(u"titlesSort"_s);
            click(u"sortEntry:"_s + entry);
        }
        QTRY_COMPARE(shownRows(u"titlesList"_s, u"titleName"_s), order);
    }

    void theSetlistsPageSearchesAndSorts()
    {
        // Added in an order that is not alphabetical, so an unsorted list could not pass for a
        // sorted one.
        for (const QString &name : {u"Gala"_s, u"spring gig"_s, u"Autumn Gig"_s})
            env->api.server.addSetlist(id, name, {});
        openPage(u"EnsembleSetlistsPage"_s);
        QTRY_COMPARE(shownRows(u"setlistsList"_s, u"setlistName"_s).size(), 3);
        click(u"setlistsSort"_s);
        click(u"sortEntry:A-Z"_s);
        QTRY_COMPARE(shownRows(u"setlistsList"_s, u"setlistName"_s),
                     (QStringList{u"Autumn Gig"_s, u"Gala"_s, u"spring gig"_s}));
        click(u"setlistsSearch"_s);
        typeText(w->window(), u"GIG"_s);
        // The search ignores case and leaves the chosen order in place: Gala drops out and the
        // other two keep their places.
        QTRY_COMPARE(shownRows(u"setlistsList"_s, u"setlistName"_s), (QStringList{u"Autumn Gig"_s, u"spring gig"_s}));
    }

    void deletingAChartAsksAndRemovesItOnTheServer()
    {
        const QString blues = env->api.server.addTitle(id, u"Blues"_s);
        const QString waltz = env->api.server.addTitle(id, u"Waltz"_s);
        openPage(u"ManageTitlesPage"_s);
        QTRY_VERIFY(shown(u"titleRow:"_s + blues));
        rowAction(u"titleMenu:"_s + blues, u"Delete"_s);
        QTRY_VERIFY(popupVisible(u"confirmDeleteDialog"_s));
        QCOMPARE(w->find<QObject>(u"confirmDeleteDialog"_s)->property("message").toString(),
                 u"Delete \"Blues\"? Its PDFs are removed for every member."_s);
        click(u"confirmDeleteConfirm"_s);
        // A deleted chart is marked and stays in the server's list, so the flag is what is checked
        // here.
        QTRY_VERIFY(ensemble().title(blues)->deleted);
        waitIdle(u"manageTitlesViewModel"_s);
        // The server still lists it for the setlists; the page does not.
        QTRY_VERIFY(!shown(u"titleRow:"_s + blues));
        QVERIFY(shown(u"titleRow:"_s + waltz));
        // Only Waltz is counted. It has no file for any of the four parts and is therefore
        // incomplete.
        QCOMPARE(shown(u"titlesCountLine"_s)->property("text").toString(), u"1 charts · 1 incomplete"_s);
    }

    void aNewChartIsListedAndOpened()
    {
        openPage(u"ManageTitlesPage"_s);
        // The page was made directly and not by navigation, so the router is put on its route
        // first. The new chart is then opened on top of it, and the pop below has a place to
        // return to.
        w->services().router()->go(path(u"/titles"_s));
        QTRY_VERIFY(shown(u"titlesEmpty"_s));
        click(u"newTitleButton"_s);
        answerNameDialog(u"Night Train"_s);
        QTRY_COMPARE(ensemble().titles.size(), 1);
        const QString created = ensemble().titles.first().id;
        QTRY_COMPARE(w->services().router()->location(), path(u"/titles/"_s + created));
        // Listed at once, before the detail page comes back.
        QVERIFY(w->find<QObject>(u"manageTitlesViewModel"_s)->property("hasTitles").toBool());
        // Coming back from it loads the list again.
        const int loads = env->api.server.count("GET", path(u"/titles"_s));
        // The number of loads was taken just before, so the one that follows is due to coming back
        // and not to the creation.
        QVERIFY(w->services().router()->pop());
        QTRY_COMPARE(env->api.server.count("GET", path(u"/titles"_s)), loads + 1);
        waitIdle(u"manageTitlesViewModel"_s);
        QVERIFY(shown(u"titleRow:"_s + created));
    }

    void creatingAndDeletingSetlists()
    {
        openPage(u"EnsembleSetlistsPage"_s);
        // As with the charts, this gives the editor something to lie on top of and pop() something
        // to go back to.
        w->services().router()->go(path(u"/setlists"_s));
        QTRY_VERIFY(shown(u"setlistsEmpty"_s));
        click(u"newSetlistButton"_s);
        answerNameDialog(u"  Spring Gig  "_s);
        QTRY_COMPARE(ensemble().setlists.size(), 1);
        const QString created = ensemble().setlists.first().id;
        QCOMPARE(ensemble().setlists.first().name, u"Spring Gig"_s);
        // The new setlist opens in its editor; back from there it is listed.
        QTRY_COMPARE(w->services().router()->location(), path(u"/setlists/"_s + created));
        const int loads = env->api.server.count("GET", path(u"/setlists"_s));
        QVERIFY(w->services().router()->pop());
        // One more load on return: the editor may have changed the setlist, and the list has to
        // show it as it is now.
        QTRY_COMPARE(env->api.server.count("GET", path(u"/setlists"_s)), loads + 1);
        waitIdle(u"ensembleSetlistsViewModel"_s);
        QTRY_VERIFY(shown(u"setlistRow:"_s + created));

        rowAction(u"setlistMenu:"_s + created, u"Delete"_s);
        QTRY_VERIFY(popupVisible(u"confirmDeleteDialog"_s));
        QCOMPARE(w->find<QObject>(u"confirmDeleteDialog"_s)->property("message").toString(),
                 u"Delete \"Spring Gig\"? Its charts stay in the library."_s);
        click(u"confirmDeleteConfirm"_s);
        // Unlike a deleted chart, a deleted setlist leaves the server's state altogether.
        QTRY_VERIFY(ensemble().setlists.isEmpty());
        waitIdle(u"ensembleSetlistsViewModel"_s);
        QTRY_VERIFY(shown(u"setlistsEmpty"_s));
    }

    // A chart's row in a source list long enough to scroll starts its drag
    // once a press has been held for 500 ms on the page's own clock, as the
    // library's editor does; a press that moves off sooner drags nothing,
    // then or later.
    void aSourceRowDragsOnlyAfterAHeldPress_data() { testsupport::heldPressDragRows(); }
    void aSourceRowDragsOnlyAfterAHeldPress()
    {
        // The columns come from the shared rows in the test support: how long the press is held,
        // by mouse or finger, and whether that is to start a drag.
        QFETCH(int, heldMs);
        QFETCH(bool, touch);
        QFETCH(bool, drags);
        // Two digits with a leading zero keep the names in numeric order, so "Chart 03" stands
        // near the top and needs no scrolling.
        for (int i = 1; i <= 20; ++i)
            env->api.server.addTitle(id, u"Chart %1"_s.arg(i, 2, 10, QLatin1Char('0')));
        const QString gig = env->api.server.addSetlist(id, u"Gig"_s, {});
        openPage(u"EnsembleSetlistEditorPage"_s, u"; setlistId: \""_s + gig + u"\""_s);
        FakeTimerSource clock;
        // From here on time for the page's hold moves by clock.advance alone, so a slow machine
        // cannot turn a short press into a long one.
        w->services().registry().provide<TimerSource>(&clock);
        // The window lives until cleanup, longer than the local clock. Declared after the clock,
        // this guard runs before the clock is destroyed and gives the page its real timers back.
        const auto unserve = qScopeGuard([this] { w->services().registry().provide<TimerSource>(w->services().timers()); });
        QTRY_VERIFY(shown(u"editorSourceRow_Chart 03"_s));
        QQuickItem *row = shown(u"editorSourceRow_Chart 03"_s);
        QVERIFY(waitStill(w->window(), row));
        QQuickItem *area = row->findChild<QQuickItem *>(u"editorSourceRowArea"_s);
        QVERIFY(area);
        QQuickItem *pane = shown(u"editorSetlistPane"_s);
        const QPoint start = row->mapToScene(QPointF(60, row->height() / 2)).toPoint();
        const QPoint target = settledCentreOf(pane);
        // The chip must sit exactly on the pointer, without any tolerance, because its scenePos is
        // compared with the point itself.
        const auto chipAt = [&](QPoint p) {
            QQuickItem *chip = shown(u"editorDragChip"_s);
            return chip && chip->property("scenePos").toPointF() == QPointF(p);
        };

        QTest::mouseMove(w->window(), start);
        QTRY_VERIFY(!popupOver(start));
        testsupport::PointerSteps pointer(w->window(), touch);
        pointer.press(start);
        // No real time passes between the press and this call, so `heldMs` is the whole length of
        // the hold before the first move.
        clock.advance(heldMs);
        QCOMPARE(area->property("dragging").toBool(), drags);
        // First down the list, off the spot the press began on, then across.
        const QList<QPoint> path = testsupport::offTheSpotThenTo(start, QPoint(start.x(), start.y() + 60), target);
        // Inside this function `path` now names the list of points and hides the method for
        // routes. The loop counts from 1 so that its number matches the step in the messages.
        for (int i = 1; i <= path.size(); ++i) {
            const QPoint p = path.at(i - 1);
            pointer.move(p);
            if (drags) {
                QTRY_VERIFY2(chipAt(p), qPrintable(u"step %1"_s.arg(i)));
            } else {
                // When no drag is expected there is nothing to wait for; the events are delivered
                // and the absence is checked after every move.
                QCoreApplication::processEvents();
                QVERIFY2(!shown(u"editorDragChip"_s) && !area->property("dragging").toBool(), qPrintable(u"step %1"_s.arg(i)));
            }
            // A full second more on the page's clock once the pointer has moved off: a hold timer
            // that was still running would fire here and start the drag late.
            if (i == 4)
                clock.advance(1000);
        }
        // The pointer now rests over the setlist pane, which offers itself as a target only while
        // a drag is on.
        QCOMPARE(shown(u"editorDropHint"_s) != nullptr, drags);
        pointer.release(target);
        QTRY_VERIFY(!shown(u"editorDragChip"_s));
        QVERIFY(!shown(u"editorDropHint"_s));
        QVERIFY(!area->property("dragging").toBool());
        waitIdle(u"ensembleSetlistEditorViewModel"_s);
        // The drop adds the dragged chart and nothing else; without a drag the setlist stays
        // empty.
        QCOMPARE(serverSetlistNames(gig), drags ? QStringList{u"Chart 03"_s} : QStringList{});
    }

    void fillingASetlistFromAllCharts()
    {
        const QString a = env->api.server.addTitle(id, u"Blues for trumpet"_s);
        const QString b = env->api.server.addTitle(id, u"Waltz"_s);
        const QString gig = env->api.server.addSetlist(id, u"Gig"_s, {});
        openPage(u"EnsembleSetlistEditorPage"_s, u"; setlistId: \""_s + gig + u"\""_s);
        QTRY_VERIFY(shown(u"editorSourceRow_Waltz"_s));
        QVERIFY(shown(u"editorSetlistEmpty"_s));
        QCOMPARE(shown(u"editorSourceTitle"_s)->property("text").toString(), u"All charts"_s);

        // By the "+" button, twice for one chart: a chart may stand twice.
        clickItem(w->window(), shown(u"editorSourceRow_Waltz"_s)->findChild<QQuickItem *>(u"editorAddButton"_s));
        // The row is looked up again for the second click, since the first may have changed the
        // page. Adding leaves the chart in the source list.
        clickItem(w->window(), shown(u"editorSourceRow_Waltz"_s)->findChild<QQuickItem *>(u"editorAddButton"_s));
        // By dragging a row across after a long press.
        QQuickItem *source = shown(u"editorSourceRow_Blues for trumpet"_s);
        QQuickItem *pane = shown(u"editorSetlistPane"_s);
        // This area reports the drag. gesture waits for it before the first move, because a move
        // made before the hold is over would not drag the row.
        QQuickItem *sourceArea = source->findChild<QQuickItem *>(u"editorSourceRowArea"_s);
        QVERIFY(sourceArea);
        // The chip that the drag carries follows the pointer.
        gesture(settledCentreOf(source), settledCentreOf(pane), [&](QPoint p) {
            QQuickItem *chip = shown(u"editorDragChip"_s);
            return chip && chip->property("scenePos").toPointF() == QPointF(p);
        }, sourceArea);
        waitIdle(u"ensembleSetlistEditorViewModel"_s);
        // The additions stand in the order they were made, at the server as on the page.
        QCOMPARE(serverSetlistNames(gig), (QStringList{"Waltz", "Waltz", "Blues for trumpet"}));
        QCOMPARE(shownEntries(3), (QStringList{"Waltz", "Waltz", "Blues for trumpet"}));

        // The search ignores case and finds the text anywhere in the name.
        QQuickItem *search = shown(u"editorSearch"_s);
        clickItem(w->window(), search);
        typeText(w->window(), u"TRUMP"_s);
        QTRY_VERIFY(!shown(u"editorSourceRow_Waltz"_s));
        QVERIFY(shown(u"editorSourceRow_Blues for trumpet"_s));

        // Removing an entry sends the rest.
        clickItem(w->window(), shown(u"editorEntry_0"_s)->findChild<QQuickItem *>(u"editorRemoveButton"_s));
        waitIdle(u"ensembleSetlistEditorViewModel"_s);
        // Only the first of the two Waltz entries is gone: an entry is removed by its position,
        // not by its chart.
        QCOMPARE(serverSetlistNames(gig), (QStringList{"Waltz", "Blues for trumpet"}));
        Q_UNUSED(a);
        Q_UNUSED(b);
    }

    void fillingASetlistFromAnotherSetlist()
    {
        const QString a = env->api.server.addTitle(id, u"Blues"_s);
        const QString b = env->api.server.addTitle(id, u"Waltz"_s);
        env->api.server.addTitle(id, u"March"_s);
        // Waltz stands twice and March not at all, so the source list shows whether it follows
        // this setlist or the library.
        const QString last = env->api.server.addSetlist(id, u"Last year"_s, {b, a, b});
        const QString gig = env->api.server.addSetlist(id, u"Gig"_s, {});
        openPage(u"EnsembleSetlistEditorPage"_s, u"; setlistId: \""_s + gig + u"\""_s);
        QTRY_VERIFY(shown(u"editorSourceBox"_s));
        click(u"editorSourceBox"_s);
        QQuickItem *entry = nullptr;
        // The entry is looked up by the text the user reads, once the drop-down has opened. With
        // it open, the check that the edited setlist is not offered means something.
        QTRY_VERIFY((entry = shownText(u"Setlist: Last year"_s)) != nullptr);
        QVERIFY(!shownText(u"Setlist: Gig"_s)); // never its own source
        clickItem(w->window(), entry);
        // That setlist's charts in its order, repeats kept.
        QTRY_VERIFY(!shown(u"editorSourceRow_March"_s));
        // Read from the view model because both Waltz rows carry the same name; a search for items
        // could not tell two from one, nor their order.
        QTRY_COMPARE(w->find<EnsembleSetlistEditorViewModel>(u"ensembleSetlistEditorViewModel"_s)->filteredSourceIds(),
                     (QStringList{b, a, b}));
        QCOMPARE(shown(u"editorSearch"_s)->property("hint").toString(), u"Search setlist"_s);
        // Blues stands once in that source, so its name leads to a single row.
        clickItem(w->window(), shown(u"editorSourceRow_Blues"_s)->findChild<QQuickItem *>(u"editorAddButton"_s));
        waitIdle(u"ensembleSetlistEditorViewModel"_s);
        QCOMPARE(serverSetlistNames(gig), QStringList{"Blues"});
        Q_UNUSED(last);
    }

    void draggingSetlistEntriesSendsTheOrder_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<Hand>("hand");
        // Three entries, so index 2 is the end of the list: dragging 0 to 2 takes A out, moves B
        // and C up and puts A last.
        QTest::addRow("first below the last") << 0 << 2 << QStringList{"B", "C", "A"} << Hand::Steps;
        QTest::addRow("last above the first") << 2 << 0 << QStringList{"C", "A", "B"} << Hand::Steps;
        QTest::addRow("one down") << 0 << 1 << QStringList{"B", "A", "C"} << Hand::Steps;
        QTest::addRow("last above the first, one mouse move")
            << 2 << 0 << QStringList{"C", "A", "B"} << Hand::MouseOneMove;
        QTest::addRow("first below the last, one finger move")
            << 0 << 2 << QStringList{"B", "C", "A"} << Hand::TouchOneMove;
        QTest::addRow("last above the first, one finger move")
            << 2 << 0 << QStringList{"C", "A", "B"} << Hand::TouchOneMove;
        // The click before the drag turns the second press into a double click. The result has to
        // be the same as for the plain single move.
        QTest::addRow("last above the first, one mouse move right after a click")
            << 2 << 0 << QStringList{"C", "A", "B"} << Hand::MouseAgainOneMove;
        QTest::addRow("last above the first, one finger move right after a tap")
            << 2 << 0 << QStringList{"C", "A", "B"} << Hand::TouchAgainOneMove;
    }
    void draggingSetlistEntriesSendsTheOrder()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, expected);
        QFETCH(Hand, hand);
        const QString a = env->api.server.addTitle(id, u"A"_s);
        const QString b = env->api.server.addTitle(id, u"B"_s);
        const QString c = env->api.server.addTitle(id, u"C"_s);
        const QString gig = env->api.server.addSetlist(id, u"Gig"_s, {a, b, c});
        openPage(u"EnsembleSetlistEditorPage"_s, u"; setlistId: \""_s + gig + u"\""_s);
        auto *model = w->find<EnsembleSetlistEditorViewModel>(u"ensembleSetlistEditorViewModel"_s);
        QAbstractItemModelTester tester(model->entriesModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTRY_VERIFY(shown(u"editorEntry_2"_s));
        dragRow(u"editorEntry_"_s, 3, from, to, hand);
        // Retried because dragRow returns right after the release when the hand makes a single
        // move.
        QTRY_COMPARE(shownEntries(3), expected);
        waitIdle(u"ensembleSetlistEditorViewModel"_s);
        QCOMPARE(serverSetlistNames(gig), expected);
    }

    void aFailedSaveShowsTheErrorAndTheServersList()
    {
        const QString a = env->api.server.addTitle(id, u"A"_s);
        env->api.server.addTitle(id, u"B"_s);
        const QString gig = env->api.server.addSetlist(id, u"Gig"_s, {a});
        openPage(u"EnsembleSetlistEditorPage"_s, u"; setlistId: \""_s + gig + u"\""_s);
        QTRY_VERIFY(shown(u"editorSourceRow_B"_s));
        // The whole list of entries goes to this route with each change, so failing it refuses the
        // added chart.
        env->api.server.inject("PUT", path(u"/setlists/"_s + gig + u"/items"_s),
                           fake::Fault::error(500, u"boom"_s, u"Setlist is locked"_s));
        clickItem(w->window(), shown(u"editorSourceRow_B"_s)->findChild<QQuickItem *>(u"editorAddButton"_s));
        QTRY_COMPARE(w->services().noticeCenter()->current(), u"Setlist is locked"_s);
        waitIdle(u"ensembleSetlistEditorViewModel"_s);
        QTRY_VERIFY(shown(u"editorEntry_0"_s));
        // The server still has A alone, and the page must return to that. The comparison is safe
        // to make once, since the view model is idle and the first entry has been waited for.
        QCOMPARE(shownEntries(1), QStringList{"A"});
        QVERIFY(!shown(u"editorEntry_1"_s));
    }

    void twoQuickEntryMovesEndInTheOrderTheAdminMade()
    {
        const QString a = env->api.server.addTitle(id, u"A"_s);
        const QString b = env->api.server.addTitle(id, u"B"_s);
        const QString c = env->api.server.addTitle(id, u"C"_s);
        const QString gig = env->api.server.addSetlist(id, u"Gig"_s, {a, b, c});
        openPage(u"EnsembleSetlistEditorPage"_s, u"; setlistId: \""_s + gig + u"\""_s);
        QTRY_VERIFY(shown(u"editorEntry_2"_s));
        // Keeps the first save at the server, so the second drag is made while it is running.
        env->api.server.hold("PUT", path(u"/setlists/"_s + gig + u"/items"_s));
        dragRow(u"editorEntry_"_s, 3, 0, 2); // B C A
        QTRY_COMPARE(env->api.server.heldCount(), 1);
        // Row 2 is A by now, so this brings back the order the setlist began with.
        dragRow(u"editorEntry_"_s, 3, 2, 0); // A B C
        QTRY_COMPARE(shownEntries(3), (QStringList{"A", "B", "C"}));
        QCOMPARE(env->api.server.count("PUT", path(u"/setlists/"_s + gig + u"/items"_s)), 1);
        env->api.server.release();
        waitIdle(u"ensembleSetlistEditorViewModel"_s);
        // The second save is sent although it equals the starting order, because the first one has
        // meanwhile stored B, C, A. Dropping it as no change would leave that order on the server.
        QCOMPARE(env->api.server.count("PUT", path(u"/setlists/"_s + gig + u"/items"_s)), 2);
        QCOMPARE(serverSetlistNames(gig), (QStringList{"A", "B", "C"}));
    }
};

// Real windows and pointer events need a GUI application, which this macro sets up before it runs
// the tests.
QTEST_MAIN(TestEnsembleContentPages)
#include "tst_ensemble_content_pages.moc"
