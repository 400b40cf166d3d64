// The setlists page and a setlist's running order on real QML inside a real
// account scope over an encrypted database, driven by mouse, key and touch
// events, through to the reader they open.
#include <QPointer>
#include "app/app_services.h"
#include "app/router.h"
#include "app/account_scope.h"
#include "core/widgets/notice_center.h"
#include "data/music/repositories/music_repository.h"
#include "data/music/repositories/setlist_repository.h"
#include "features/home/models/pdf_view_variant.h"
#include "features/home/viewmodels/home_view_model.h"
#include "features/home/views/home_page_controller.h"
#include "features/setlists/viewmodels/setlists_view_model.h"
#include "support/music_test_helpers.h"
#include "support/pdf_fixtures.h"
#include "support/scope_window.h"
#include "support/run_queued.h"

#include <QtTest>

using testsupport::await;

// Drives the setlists page in a real window with mouse, key and touch events and reads the outcome
// from visible items, the router and the repositories. Each test starts with openAt, which opens
// the account scope, lets a callback store charts and setlists, and only then goes to the page
// under test. From there the macros click items and card menus, while settle waits until the
// router and its view agree on the page depth. Work runs asynchronously behind the clicks, so
// results are polled with the QTRY macros. The window, the services and the database environment
// are made anew for each run and torn down in reverse.
#define CLICK(name) CLICK_SHOWN(w, name)

// Opens a card's row menu and picks an entry.
#define ROW_ACTION(setlist, action)                                                                                   \
    do {                                                                                                              \
        QTRY_VERIFY(card(setlist));                                                                                   \
        w->click(card(setlist)->findChild<QQuickItem *>(QStringLiteral("setlistCardMenu")));                          \
        QPointer<QObject> menu_ = card(setlist)->findChild<QObject *>(QStringLiteral("rowActionsMenu"));              \
        QTRY_VERIFY(menu_->property("opened").toBool());                                                              \
        CLICK(QStringLiteral("rowAction:") + action);                                                                 \
        /* The closing menu still takes clicks until its exit transition ends. */                                     \
        QTRY_VERIFY(!menu_ || !menu_->property("visible").toBool());                                                  \
    } while (false)

// ROW_ACTION is a macro and not a method because a failed Qt Test check returns from the function
// it stands in. Expanded in a slot, it ends the test there; inside a helper it would only end the
// helper and the test would go on.
class TestSetlistsPage : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::DbTestEnv> env;
    // Made from the databases of `env` and handed to the window as a plain pointer, so it has to
    // outlive `w` and go before `env`.
    std::unique_ptr<AppServices> services;
    std::unique_ptr<testsupport::ScopeWindow> w;

    // Looks the repository up through the current scope at each call, so no pointer is kept across
    // a change of scope. It needs an open scope: use it in the `setup` callback of openAt or
    // later.
    MusicRepository *music() const { return w->services().accountScope()->requireCurrent()->musicRepository(); }
    SetlistRepository *setlists() const { return w->services().accountScope()->requireCurrent()->setlistRepository(); }

    // Opens the window on `location` once the scope is open; `setup` fills the
    // library first.
    void openAt(const QString &location, const std::function<void()> &setup = {})
    {
        // The window waits on another page while the scope opens and the library is filled, so the
        // page under test is first made when its rows are already stored.
        w->services().router()->go(QStringLiteral("/library"));
        w->openPersonalScope();
        // A check that fails inside a helper leaves only that helper. Without asking here, `setup`
        // would go on to use repositories of a scope that may not have opened.
        if (QTest::currentTestFailed())
            return;
        if (setup)
            setup();
        w->services().router()->go(location);
        settle();
    }

    // Until the page below has finished its transition (it takes clicks and
    // shows its title until then).
    void settle(int depth = 1)
    {
        // Depth counts the pages on the stack: 1 for a page reached by go(), 2 once another is
        // pushed on top of it. The router's own number is not enough, so the view's depth and its
        // busy flag have to agree as well before anything is clicked.
        QTRY_COMPARE(w->services().router()->depth(), depth);
        QTRY_VERIFY(!w->find(QStringLiteral("page-library")));
        auto *view = w->find<QQuickItem>(QStringLiteral("routerView"));
        QTRY_VERIFY(view && view->property("depth").toInt() == depth && !view->property("busy").toBool());
    }

    // The name is stored with its suffix. The running order shows it so ("3 Cantaloupe
    // Island.pdf"), while the reader's chart field drops the suffix ("Cantaloupe Island").
    qint64 chart(const QString &name) { return await(music()->addPdf(makeTestPdf(1), name)); }
    qint64 setlist(const QString &name, const QList<qint64> &charts = {})
    {
        // Each step is awaited before the next, so the id exists when entries are added and the
        // entries keep the order of `charts`. A chart given twice becomes two entries.
        const qint64 id = await(setlists()->create(name));
        for (qint64 c : charts)
            await(setlists()->addFile(id, c));
        return id;
    }

    SetlistsViewModel *viewModel() const { return w->find<SetlistsViewModel>(QStringLiteral("setlistsViewModel")); }
    // Null until the home page exists and has its controller, which is why callers poll `home() &&
    // ...` after a navigation before they read anything from it.
    HomeViewModel *home() const
    {
        auto *page = w->find<QObject>(QStringLiteral("page-home"));
        auto *ctrl = page ? page->property("controller").value<HomePageController *>() : nullptr;
        return ctrl ? ctrl->viewModel() : nullptr;
    }

    // Reads the card items and not the view model, so a comparison covers the filter and the sort
    // order as they arrive on the page.
    QStringList cardNames() const
    {
        QStringList out;
        for (auto *card : w->rowsOf(QStringLiteral("setlistsList"), QStringLiteral("setlistCard_")))
            out << card->property("name").toString();
        return out;
    }
    // "<position> <name>" of each row, top to bottom.
    QStringList runningOrder() const
    {
        QStringList out;
        for (auto *row : w->rowsOf(QStringLiteral("runningOrderList"), QStringLiteral("runningOrderRow_")))
            out << row->findChild<QQuickItem *>(QStringLiteral("runningOrderPosition"))->property("text").toString() + " " +
                       row->findChild<QQuickItem *>(QStringLiteral("runningOrderName"))->property("text").toString();
        return out;
    }

    // Cards are found by the setlist's name, so names must be unique within a test, and after a
    // rename the card answers only to the new name.
    QQuickItem *card(const QString &name) const { return w->findVisible(QStringLiteral("setlistCard_") + name); }
    // A dialog that was never created counts as closed too. The answer means something only after
    // dialogReady has been seen for the same dialog.
    bool dialogClosed(const QString &name) const
    {
        auto *dialog = w->find<QObject>(name);
        return !dialog || !dialog->property("visible").toBool();
    }
    QString noticeShown() const { return w->services().noticeCenter()->current(); }

private Q_SLOTS:
    // Qt Test calls this before every test function and again for every data row, so no setlist,
    // chart or stored setting carries over from one run to the next.
    void init()
    {
        env = std::make_unique<testsupport::DbTestEnv>();
        // Opening derives the keys of six connections, slow in a sanitizer build.
        services = std::make_unique<AppServices>(AppServices::Options{.secureStore = std::make_shared<MemorySecureStoreBackend>(), .databases = env->databases(),
                                 .openLimits = {std::chrono::seconds(120), std::chrono::seconds(120)}});
        w = std::make_unique<testsupport::ScopeWindow>(QSize(1000, 720), services.get());
    }
    void cleanup()
    {
        // The window goes first because it works on the services through a plain pointer, and the
        // services go before the environment whose databases they were given.
        w.reset();
        services.reset();
        env.reset();
    }

    void createFromTheEmptyPageOpensTheEditor()
    {
        openAt(QStringLiteral("/setlists"));
        QTRY_VERIFY_WITH_TIMEOUT(w->shown("setlistsEmpty"), 30000);
        QCOMPARE(w->textOf("appBarTitle"), QStringLiteral("Setlists"));
        QCOMPARE(w->textOf("emptyStateTitle"), QStringLiteral("No setlists yet"));
        QCOMPARE(w->textOf("emptyStateMessage"), QStringLiteral("Create your first setlist to organize your music files."));
        // The empty page has no button of its own; a setlist is created through newSetlistButton.
        QVERIFY(!w->shown("emptyStateAction"));

        CLICK("newSetlistButton");
        QTRY_VERIFY(w->dialogReady("setlistNameDialog"));
        QCOMPARE(w->find<QObject>("setlistNameDialog")->property("title").toString(), QStringLiteral("Create Setlist"));
        // Typed text is sent to the window and lands in whatever holds the focus, so the field
        // must have it before the first key.
        QTRY_VERIFY(w->shown("setlistNameField") && w->shown("setlistNameField")->hasActiveFocus());
        QCOMPARE(w->textOf("setlistNameHint"), QStringLiteral("Enter setlist name"));
        QCOMPARE(w->textOf("setlistNameLabel"), QStringLiteral("Setlist Name"));
        // Blank: the dialog stays and nothing is stored.
        testsupport::typeText(w->window(), QStringLiteral("   "));
        CLICK("setlistNameConfirm");
        // Gives queued work its turn first. Checked straight after the click, the dialog would
        // still be open even if the blank name had been accepted.
        testsupport::runQueued();
        QVERIFY(w->dialogReady("setlistNameDialog"));
        // The click on the confirm button may have moved the focus, so the field is clicked again
        // before the three spaces are replaced.
        CLICK("setlistNameField");
        w->retype(QStringLiteral("  Friday gig "));
        CLICK("setlistNameConfirm");
        QTRY_COMPARE(w->services().router()->currentName(), QStringLiteral("setlist-edit"));
        QCOMPARE(setlists()->setlists().first().name(), QStringLiteral("Friday gig"));
        // The id in the address is compared with the stored one, so the editor is known to open on
        // the setlist just created.
        QCOMPARE(w->services().router()->location(),
                 QStringLiteral("/setlists/%1/edit").arg(setlists()->setlists().first().id()));
        QCOMPARE(w->services().router()->depth(), 2); // the setlists page stays below
        settle(2);
        QTRY_COMPARE(w->textOf("appBarTitle"), QStringLiteral("Edit: Friday gig"));
    }

    void searchRenameAndDelete()
    {
        openAt(QStringLiteral("/setlists"), [this] {
            for (const char *name : {"Rehearsal", "Friday gig", "Sunday brunch"})
                setlist(QString::fromLatin1(name));
        });
        // Newest first is the order before any choice is made, so the names come back in reverse
        // of their creation.
        QTRY_COMPARE(cardNames(), (QStringList{"Sunday brunch", "Friday gig", "Rehearsal"}));
        QVERIFY(w->textOf("setlistCardSubtitle").startsWith("Created: "));

        CLICK("setlistsSearch");
        // The leading space and the capitals must not matter: " GIG" is matched as "gig" and
        // leaves only "Friday gig".
        testsupport::typeText(w->window(), QStringLiteral(" GIG"));
        QTRY_COMPARE(cardNames(), QStringList{"Friday gig"});
        // The search field still has the focus, so the new text replaces " GIG" and is not added
        // to it.
        w->retype(QStringLiteral("polka"));
        QTRY_VERIFY(w->shown("setlistsNoResults"));
        CLICK("noResultsClear");
        QTRY_COMPARE(cardNames().size(), 3);
        CLICK("setlistsSort");
        CLICK("sortEntry:A-Z");
        QTRY_COMPARE(cardNames(), (QStringList{"Friday gig", "Rehearsal", "Sunday brunch"}));
        QTRY_VERIFY(!w->find<QObject>("sortMenu")->property("visible").toBool()); // it fades out

        // Rename: the current name filled in; unchanged or blank changes nothing.
        for (const QString &typed : {QStringLiteral("Rehearsal"), QStringLiteral("  "), QStringLiteral(" Warm-up ")}) {
            // Each pass looks for the card by its old name, so the typed name that really renames
            // has to be the last of the three. The first two leave "Rehearsal" in place for the
            // next pass.
            ROW_ACTION("Rehearsal", "Rename");
            QTRY_VERIFY(w->dialogReady("setlistNameDialog"));
            QCOMPARE(w->find<QObject>("setlistNameDialog")->property("title").toString(), QStringLiteral("Edit Setlist"));
            QTRY_VERIFY(w->shown("setlistNameField") && w->shown("setlistNameField")->hasActiveFocus());
            QCOMPARE(w->textOf("setlistNameField"), QStringLiteral("Rehearsal"));
            w->retype(typed);
            CLICK("setlistNameConfirm");
            // Here the dialog closes for a blank name too, unlike the one for creating, which
            // stays open.
            QTRY_VERIFY(dialogClosed("setlistNameDialog"));
            if (typed.trimmed() != QLatin1String("Warm-up")) {
                // Lets a rename that was started by mistake run to its end, so that the unchanged
                // name is not merely a name not changed yet.
                testsupport::runQueued();
                QVERIFY(cardNames().contains("Rehearsal"));
            }
        }
        // The A-Z order chosen above still holds: "Warm-up" moves to the end, where "Rehearsal"
        // had stood in the middle.
        QTRY_COMPARE(cardNames(), (QStringList{"Friday gig", "Sunday brunch", "Warm-up"}));

        ROW_ACTION("Warm-up", "Delete");
        QTRY_COMPARE(w->textOf("confirmDeleteMessage"), QStringLiteral("Delete \"Warm-up\"? The PDFs in it stay in your library."));
        // The message can be read before the dialog takes clicks, so both are waited for.
        QTRY_VERIFY(w->dialogReady("confirmDeleteDialog"));
        CLICK("confirmDeleteConfirm");
        QTRY_COMPARE(cardNames(), (QStringList{"Friday gig", "Sunday brunch"}));
    }

    void deletingTheSelection_data()
    {
        QTest::addColumn<bool>("touch");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("message");
        QTest::newRow("one, by mouse") << false << 1 << "The setlist is removed. The PDFs in it stay in your library.";
        QTest::newRow("three, by touch") << true << 3
                                         << "These 3 setlists are removed. The PDFs in them stay in your library.";
    }
    void deletingTheSelection()
    {
        QFETCH(bool, touch);
        QFETCH(int, count);
        QFETCH(QString, message);
        qint64 kept = 0;
        openAt(QStringLiteral("/setlists"), [&] {
            // All four setlists share this one chart, so it must survive whether one of them is
            // deleted or three.
            kept = chart(QStringLiteral("Kept.pdf"));
            for (const char *name : {"a", "b", "c", "d"})
                setlist(QString::fromLatin1(name), {kept});
        });
        QTRY_COMPARE(cardNames(), (QStringList{"d", "c", "b", "a"}));
        // The long press starts the selection and already selects "a", hence the count of 1 before
        // any further click.
        w->longPress(card("a"), touch);
        QTRY_COMPARE(w->textOf("selectionBarCount"), QStringLiteral("1 selected"));
        // Starts at 1 because "a" is selected already: a count of 3 clicks "b" and "c", a count of
        // 1 clicks nothing.
        for (int i = 1; i < count; ++i)
            w->click(card(QStringList{"a", "b", "c"}[i]));
        QTRY_COMPARE(viewModel()->selectedCount(), count);
        QCOMPARE(w->services().router()->currentName(), QStringLiteral("setlists")); // taps select, not open
        CLICK("selectionBarDelete");
        QTRY_COMPARE(w->textOf("confirmDeleteMessage"), message);
        QCOMPARE(w->find<QObject>("confirmDeleteDialog")->property("title").toString(),
                 QStringLiteral("Delete selected setlists?"));
        QTRY_VERIFY(w->dialogReady("confirmDeleteDialog"));
        CLICK("confirmDeleteConfirm");
        QTRY_COMPARE(noticeShown(), QStringLiteral("Deleted"));
        // Four setlists were stored, so 3 cards remain after deleting one and 1 after deleting
        // three.
        QTRY_COMPARE(cardNames().size(), 4 - count);
        // With the deletion the selection mode ends as well, and the remaining card or cards show
        // no check marks.
        QVERIFY(!w->shown("setlistCardCheck"));
        // The file list is read again first, so the count tells what the database holds after the
        // deletion and not what was listed before it.
        await(music()->refresh());
        QCOMPARE(music()->files().size(), 1); // the charts stay
    }

    // The running order numbers its entries from 1 with their stored names;
    // a tap opens the reader on that chart of the setlist, in every mode.
    void runningOrderOpensTheReaderAtTheTappedChart_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("scroll") << int(PdfViewVariant::VerticalPaged);
        QTest::newRow("full page") << int(PdfViewVariant::HorizontalSwipe);
        QTest::newRow("half page") << int(PdfViewVariant::HalfPageTurn);
    }
    void runningOrderOpensTheReaderAtTheTappedChart()
    {
        QFETCH(int, mode);
        // Put in the store before the window goes to any page, under the name the setting is saved
        // by and not the number from the data row.
        w->store->values.insert(QStringLiteral("ui_pdf_view_variant_v1"), pdfViewVariantStoredName(PdfViewVariant(mode)));
        qint64 gig = 0;
        openAt(QStringLiteral("/setlists"), [&] {
            const qint64 a = chart(QStringLiteral("Autumn Leaves.pdf")), b = chart(QStringLiteral("Blue Bossa.pdf")),
                         c = chart(QStringLiteral("Cantaloupe Island.pdf"));
            // The order differs from both the alphabet and the order of creation, and one chart
            // appears twice. Only a list that keeps the entries as added gives the four rows
            // expected below.
            gig = setlist(QStringLiteral("Gig"), {b, a, c, a});
        });
        ROW_ACTION("Gig", "View running order");
        settle(2);
        QTRY_COMPARE(runningOrder(), (QStringList{"1 Blue Bossa.pdf", "2 Autumn Leaves.pdf", "3 Cantaloupe Island.pdf",
                                                  "4 Autumn Leaves.pdf"}));
        QCOMPARE(w->textOf("appBarTitle"), QStringLiteral("Gig"));
        // The running order is pushed above the setlists page without an address of its own, so
        // only the depth changes.
        QCOMPARE(w->services().router()->location(), QStringLiteral("/setlists"));
        QCOMPARE(w->services().router()->depth(), 2);

        // Row names count from 0 while the shown positions count from 1, so this is the entry "3
        // Cantaloupe Island.pdf" and the reader's index below is 2.
        w->click(w->findVisible(QStringLiteral("runningOrderRow_2")));
        QTRY_COMPARE(w->services().router()->location(), QStringLiteral("/?setlist=%1").arg(gig));
        QCOMPARE(w->services().router()->depth(), 1); // the whole stack was replaced
        QTRY_VERIFY_WITH_TIMEOUT(home() && home()->state().kind() == HomeViewState::SetlistContent, 30000);
        QCOMPARE(home()->position()->index(), 2);
        QTRY_COMPARE(int(home()->reader()->variant()), mode); // the stored mode is read beside the chart
        QTRY_COMPARE(w->findVisible(QStringLiteral("setlistField"))->property("value").toString(), QStringLiteral("Gig"));
        QTRY_COMPARE(w->findVisible(QStringLiteral("chartField"))->property("value").toString(),
                     QStringLiteral("Cantaloupe Island"));
        // The reader remembers the position for the next opening. With nothing remembered the
        // fallback of -1 fails the comparison, as it is no valid index.
        QCOMPARE(setlists()->getLastOpenedIndex(gig).value_or(-1), 2);
        // Whether a setlist was opened is part of its stored row, so the list is read again before
        // asking. "Gig" is the only setlist, so first() is the right one.
        await(setlists()->refresh());
        QVERIFY(setlists()->setlists().first().wasOpened());
    }

    // Without entries to list, the running order says why: the setlist is
    // empty, or its entries could not be read.
    void runningOrderWithoutRowsSaysWhy_data()
    {
        QTest::addColumn<bool>("unreadable");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty setlist") << false << "runningOrderEmpty";
        QTest::newRow("entries unreadable") << true << "runningOrderError";
    }
    void runningOrderWithoutRowsSaysWhy()
    {
        QFETCH(bool, unreadable);
        QFETCH(QString, shown);
        openAt(QStringLiteral("/setlists"), [&] { setlist(QStringLiteral("Gig")); });
        // Dropped only after the page has opened with its card, so the menu can still be used and
        // the read of the entries is what fails.
        if (unreadable)
            testsupport::exec(env->db(), "DROP TABLE setlist_items");
        ROW_ACTION("Gig", "View running order");
        QTRY_VERIFY(w->findVisible(shown));
        QVERIFY(!w->findVisible(QStringLiteral("runningOrderSpinner")));
        QVERIFY(!w->findVisible(QStringLiteral("runningOrderList")));
        // The two explanations exclude each other: a failed read must not pass for an empty
        // setlist, nor the other way round.
        QVERIFY(!w->findVisible(unreadable ? QStringLiteral("runningOrderEmpty") : QStringLiteral("runningOrderError")));
    }

    void aTapOnTheCardOpensTheRememberedChart()
    {
        qint64 gig = 0;
        openAt(QStringLiteral("/setlists"), [&] {
            const qint64 a = chart(QStringLiteral("A.pdf")), b = chart(QStringLiteral("B.pdf"));
            gig = setlist(QStringLiteral("Gig"), {a, b});
            // Created last and therefore listed above "Gig", so opening whichever setlist comes
            // first would not pass.
            setlist(QStringLiteral("Other"));
            // The index counts from 0, so 1 stands for the second entry, "B.pdf".
            setlists()->setLastOpenedIndex(gig, 1);
        });
        QTRY_VERIFY(card("Gig"));
        w->click(card("Gig"));
        QTRY_COMPARE(w->services().router()->location(), QStringLiteral("/?setlist=%1").arg(gig));
        QTRY_VERIFY_WITH_TIMEOUT(home() && home()->state().kind() == HomeViewState::SetlistContent, 30000);
        QCOMPARE(home()->position()->index(), 1);
        QTRY_COMPARE(w->findVisible(QStringLiteral("chartField"))->property("value").toString(), QStringLiteral("B"));
    }

    void emptyOrFailingRunningOrders()
    {
        qint64 empty = 0;
        openAt(QStringLiteral("/setlists"), [&] { empty = setlist(QStringLiteral("Empty")); });
        ROW_ACTION("Empty", "View running order");
        settle(2);
        QTRY_COMPARE(w->textOf("emptyStateTitle"), QStringLiteral("This setlist is empty"));
        QCOMPARE(w->textOf("emptyStateMessage"), QStringLiteral("Add PDFs to it from the setlist editor."));
        CLICK("appBarBack");
        // The card's menu is used again next, and clicks reach the setlists page only after the
        // transition back has ended.
        settle(1);
        QTRY_VERIFY(card("Empty"));

        // A read that fails offers to try again, and the retry reads anew.
        testsupport::exec(env->db(), "ALTER TABLE setlist_items RENAME TO setlist_items_away");
        // The table was renamed and not dropped, so the same setlist can be read again once the
        // name is restored.
        ROW_ACTION("Empty", "View running order");
        settle(2);
        QTRY_COMPARE(w->textOf("emptyStateTitle"), QStringLiteral("Couldn't load this setlist"));
        testsupport::exec(env->db(), "ALTER TABLE setlist_items_away RENAME TO setlist_items");
        // The error view has a button where the empty one has none. The table is back before the
        // click, so the title can change from the error to "This setlist is empty" only through a
        // new read.
        CLICK("emptyStateAction");
        QTRY_COMPARE(w->textOf("emptyStateTitle"), QStringLiteral("This setlist is empty"));
        Q_UNUSED(empty);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the code moc generates for it has to be
// included here, after the class.
QTEST_MAIN(TestSetlistsPage)
#include "tst_setlists_page.moc"
