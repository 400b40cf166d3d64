// The library page on real QML inside a real account scope over an encrypted
// database, driven by mouse, key and touch events; only the file dialog is
// faked (it answers with files written to a temporary folder).
#include "app/router.h"
#include "features/library/viewmodels/library_view_model.h"
#include "app/account_scope.h"
#include "core/widgets/notice_center.h"
#include "data/music/repositories/music_repository.h"
#include "data/music/repositories/setlist_repository.h"
#include "support/fake_file_picker.h"
#include "support/music_test_helpers.h"
#include "support/pdf_fixtures.h"
#include "support/scope_window.h"
#include "support/run_queued.h"

#include <QtTest>

#include <algorithm>
#include <stdexcept>

using testsupport::await;

#define CLICK(name) CLICK_SHOWN(w, name)

// Opens a card's row menu and picks an entry.
#define ROW_ACTION(chart, action)                                                                                     \
    do {                                                                                                              \
        QTRY_VERIFY(card(chart));                                                                                     \
        w->click(card(chart)->findChild<QQuickItem *>(QStringLiteral("libraryCardMenu")));                            \
        /* The menu grows in while it opens: clicks before then land beside the entry. */                            \
        QTRY_VERIFY(card(chart)->findChild<QObject *>(QStringLiteral("rowActionsMenu"))->property("opened").toBool()); \
        CLICK(QStringLiteral("rowAction:") + action);                                                                 \
    } while (false)

class TestLibraryPage : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::PickerFixture> fx;
    std::unique_ptr<testsupport::ScopeWindow> w;

    MusicRepository *music() const { return fx->services.accountScope()->requireCurrent()->musicRepository(); }
    SetlistRepository *setlists() const { return fx->services.accountScope()->requireCurrent()->setlistRepository(); }

    // Opens the page on a library that already holds `charts` (oldest first).
    void openPage(const QStringList &charts = {}, const QStringList &setlistNames = {})
    {
        w->services().router()->go(QStringLiteral("/library"));
        w->openPersonalScope();
        if (QTest::currentTestFailed())
            return;
        for (const QString &name : charts)
            await(music()->addPdf(testsupport::chartBytes(name), name));
        for (const QString &name : setlistNames)
            await(setlists()->create(name));
        // The page's own refresh may have run before the charts were added.
        viewModel()->startRefresh();
        QTRY_VERIFY(viewModel()->state() == ScreenKind::Content
                    || viewModel()->state() == ScreenKind::Empty);
    }

    LibraryViewModel *viewModel() const { return w->find<LibraryViewModel>(QStringLiteral("libraryViewModel")); }

    // The names on the cards, top to bottom.
    QStringList cardNames() const
    {
        auto *list = w->find(QStringLiteral("libraryList"));
        if (!list || !list->isVisible())
            return {};
        QStringList out;
        for (auto *c : testsupport::ScopeWindow::rowsOf(list, QStringLiteral("libraryCard_")))
            out << c->property("name").toString();
        return out;
    }

    QQuickItem *card(const QString &name) const { return w->findVisible(QStringLiteral("libraryCard_") + name); }

    // A dialog (a popup, not an item) by name: its title while it is shown,
    // empty once it has closed completely.
    QString openDialog(const QString &name) const
    {
        auto *dialog = w->find<QObject>(name);
        return dialog && dialog->property("visible").toBool() ? dialog->property("title").toString() : QString();
    }

    QString noticeShown() const { return fx->services.noticeCenter()->current(); }

private Q_SLOTS:
    void init()
    {
        // Opening derives the keys of six connections, slow in a sanitizer build.
        fx = std::make_unique<testsupport::PickerFixture>(RepositoryOpenLimits{std::chrono::seconds(120), std::chrono::seconds(120)});
        w = std::make_unique<testsupport::ScopeWindow>(QSize(900, 700), &fx->services);
    }
    void cleanup()
    {
        w.reset();
        fx.reset();
    }

    void importFromTheEmptyViewSearchSortAndOpen()
    {
        openPage();
        QTRY_COMPARE(w->textOf("appBarTitle"), QStringLiteral("Library"));
        QTRY_COMPARE(w->textOf("emptyStateTitle"), QStringLiteral("Your library is empty"));

        fx->picker.answers.enqueue({fx->file("Waltz in D.pdf", makeTestPdf(1)), fx->file("blank.pdf", {}),
                                    fx->file("march.png", testsupport::pictureBytes("PNG", Qt::darkGreen, {60, 40}))});
        CLICK("emptyStateAction");
        QTRY_COMPARE(openDialog("rejectedDialog"), QStringLiteral("One file wasn't added"));
        QTRY_VERIFY(w->dialogReady("rejectedDialog"));
        QTRY_COMPARE(w->textOf("rejectedName"), QStringLiteral("blank.pdf"));
        QCOMPARE(w->textOf("rejectedReason"), QStringLiteral("The file is empty."));
        QCOMPARE(noticeShown(), QString()); // the notice waits for the dialog
        CLICK("rejectedOk");
        QTRY_COMPARE(noticeShown(), QStringLiteral("Added to library")); // no setlist to offer
        QTRY_COMPARE(cardNames(), (QStringList{"march.pdf", "Waltz in D.pdf"}));
        QVERIFY(w->textOf("libraryCardSubtitle").startsWith("Added "));

        // Search: trimmed and any case; no match shows the clearable no-results view.
        CLICK("librarySearch");
        w->retype(" WALTZ ");
        QTRY_COMPARE(cardNames(), QStringList{"Waltz in D.pdf"});
        w->retype("polka");
        QTRY_VERIFY(w->shown("libraryNoResults"));
        CLICK("noResultsClear");
        QTRY_COMPARE(cardNames(), (QStringList{"march.pdf", "Waltz in D.pdf"}));
        QCOMPARE(w->textOf("librarySearch"), QString());

        CLICK("librarySort");
        CLICK("sortEntry:Z-A");
        QTRY_COMPARE(cardNames(), (QStringList{"Waltz in D.pdf", "march.pdf"}));
        QCOMPARE(w->textOf("sortMenuLabel"), QStringLiteral("Z-A"));

        // A tap opens the chart in the reader and records the opening.
        w->click(card("march.pdf"));
        QTRY_COMPARE(w->services().router()->location(), QStringLiteral("/"));
        QTRY_VERIFY(w->find("page-home"));
        await(music()->refresh());
        const auto opened = std::find_if(music()->files().begin(), music()->files().end(),
                                         [](const MusicFileMeta &f) { return f.name() == "march.pdf"; });
        QVERIFY(opened != music()->files().end() && opened->wasOpened());
    }

    void renameAndDeleteFromTheRowMenu()
    {
        openPage({"Old name.pdf", "Other.pdf"});
        QTRY_COMPARE(cardNames(), (QStringList{"Other.pdf", "Old name.pdf"}));

        ROW_ACTION("Old name.pdf", "Rename");
        QTRY_COMPARE(openDialog("renameDialog"), QStringLiteral("Rename PDF"));
        QTRY_VERIFY(w->dialogReady("renameDialog"));
        QTRY_VERIFY(w->shown("renameField") && w->shown("renameField")->hasActiveFocus());
        QCOMPARE(w->textOf("renameField"), QStringLiteral("Old name.pdf"));
        QCOMPARE(w->textOf("renameFieldLabel"), QStringLiteral("Name"));
        w->retype("  Fresh name.pdf ");
        QTest::keyClick(w->window(), Qt::Key_Return); // does not submit
        testsupport::runQueued();
        QVERIFY(!openDialog("renameDialog").isEmpty());
        CLICK("renameSave");
        QTRY_COMPARE(cardNames(), (QStringList{"Other.pdf", "Fresh name.pdf"}));
        QTRY_VERIFY(openDialog("renameDialog").isEmpty()); // its closing scrim takes clicks

        // Spaces only, the same name, or Cancel: nothing is stored.
        for (const char *typed : {"   ", "Other.pdf", "Cancelled.pdf"}) {
            ROW_ACTION("Other.pdf", "Rename");
            QTRY_VERIFY(w->dialogReady("renameDialog"));
            QTRY_VERIFY(w->shown("renameField") && w->shown("renameField")->hasActiveFocus());
            w->retype(QString::fromLatin1(typed));
            if (QLatin1String(typed) == QLatin1String("Cancelled.pdf"))
                CLICK("renameCancel");
            else
                CLICK("renameSave");
            QTRY_VERIFY(openDialog("renameDialog").isEmpty());
        }
        testsupport::runQueued();
        await(music()->refresh());
        QCOMPARE(cardNames(), (QStringList{"Other.pdf", "Fresh name.pdf"}));
        QCOMPARE(music()->files().first().name(), QStringLiteral("Other.pdf"));

        ROW_ACTION("Other.pdf", "Delete");
        QTRY_COMPARE(w->textOf("confirmDeleteMessage"),
                     QStringLiteral("Delete \"Other.pdf\"? It is only stored on this device and cannot be recovered."));
        QTRY_VERIFY(w->dialogReady("confirmDeleteDialog"));
        CLICK("confirmDeleteConfirm");
        QTRY_COMPARE(cardNames(), QStringList{"Fresh name.pdf"});
        QCOMPARE(noticeShown(), QString()); // no notice after a single delete
    }

    // Scrolled down by the wheel, the list stays where it was when a chart
    // is deleted from its row menu: the cards below move up one place.
    void aDeleteKeepsTheListWhereItWas()
    {
        QStringList charts;
        for (int i = 0; i < 30; ++i)
            charts << QStringLiteral("Chart %1.pdf").arg(i, 2, 10, QLatin1Char('0'));
        openPage(charts);
        QTRY_COMPARE(viewModel()->filteredModel()->count(), 30);
        auto *list = w->find(QStringLiteral("libraryList"));
        QVERIFY(list);
        const QPointF over = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
        // Turns the wheel until the list is well down. How far one turn goes
        // depends on how the turns fall on the frames, so each turn's scroll is
        // waited out before the next.
        for (int turn = 0; turn < 12 && list->property("contentY").toReal() <= 300; ++turn) {
            QWheelEvent wheel(over, w->window()->mapToGlobal(over), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            // Later than the pointer's last event, as a real turn is.
            QElapsedTimer now;
            now.start();
            wheel.setTimestamp(ulong(now.msecsSinceReference()));
            const qreal before = list->property("contentY").toReal();
            QGuiApplication::sendEvent(w->window(), &wheel);
            QTRY_VERIFY(list->property("contentY").toReal() > before);
            QTRY_VERIFY(!list->property("moving").toBool());
        }
        QVERIFY(list->property("contentY").toReal() > 300);
        const qreal scrolled = list->property("contentY").toReal();
        // Far enough from the end that one card fewer still fills the view.
        QVERIFY(scrolled + list->height() < list->property("contentHeight").toReal() - 200);

        // The card in the middle of the view, and the one below it.
        QList<QQuickItem *> cards = testsupport::ScopeWindow::rowsOf(list, QStringLiteral("libraryCard_"));
        QQuickItem *middle = nullptr;
        for (QQuickItem *c : cards) {
            const qreal y = c->mapToItem(list, QPointF()).y();
            if (y > list->height() / 3 && y < list->height() / 2) {
                middle = c;
                break;
            }
        }
        QVERIFY(middle);
        const QString name = middle->property("name").toString();
        const qreal y = middle->mapToItem(list, QPointF()).y();
        const MusicFileList shown = viewModel()->filteredFiles();
        const qint64 middleId = middle->property("fileId").toLongLong();
        const auto at = std::find_if(shown.cbegin(), shown.cend(), [&](const MusicFileMeta &f) { return f.id() == middleId; });
        QVERIFY(at != shown.cend() && at + 1 != shown.cend());
        const QString below = (at + 1)->name();

        ROW_ACTION(name, "Delete");
        QTRY_VERIFY(w->dialogReady("confirmDeleteDialog"));
        CLICK("confirmDeleteConfirm");
        QTRY_VERIFY(!card(name));
        QTRY_COMPARE(viewModel()->filteredModel()->count(), 29);
        QTRY_VERIFY(card(below));
        QCOMPARE(list->property("contentY").toReal(), scrolled);
        QTRY_VERIFY(qAbs(card(below)->mapToItem(list, QPointF()).y() - y) < 1);
    }

    void longPressSelects_data()
    {
        QTest::addColumn<bool>("touch");
        QTest::newRow("mouse") << false;
        QTest::newRow("touch") << true;
    }
    void longPressSelects()
    {
        QFETCH(bool, touch);
        openPage({"a.pdf", "b.pdf", "c.pdf"});
        QTRY_COMPARE(cardNames(), (QStringList{"c.pdf", "b.pdf", "a.pdf"}));
        QVERIFY(!w->shown("libraryCardCheck"));

        w->longPress(card("b.pdf"), touch);
        QTRY_VERIFY(w->shown("libraryCardCheck"));
        QTRY_COMPARE(w->textOf("selectionBarCount"), QStringLiteral("1 selected"));
        w->click(card("a.pdf")); // toggles instead of opening
        QTRY_COMPARE(w->textOf("selectionBarCount"), QStringLiteral("2 selected"));
        QCOMPARE(w->services().router()->location(), QStringLiteral("/library"));
        w->longPress(card("b.pdf"), touch); // long press toggles off again
        QTRY_COMPARE(w->textOf("selectionBarCount"), QStringLiteral("1 selected"));

        CLICK("selectionBarCancel");
        QTRY_VERIFY(!w->shown("libraryCardCheck"));

        w->longPress(card("a.pdf"), touch);
        QTRY_VERIFY(w->shown("libraryCardCheck"));
        w->click(card("c.pdf"));
        QTRY_COMPARE(viewModel()->selectedCount(), 2);
        CLICK("selectionBarDelete");
        QTRY_COMPARE(w->textOf("confirmDeleteMessage"),
                     QStringLiteral("These 2 PDFs are only stored on this device and cannot be recovered."));
        QTRY_VERIFY(w->dialogReady("confirmDeleteDialog"));
        CLICK("confirmDeleteConfirm");
        QTRY_COMPARE(noticeShown(), QStringLiteral("Deleted"));
        QTRY_COMPARE(cardNames(), QStringList{"b.pdf"});
        QVERIFY(!w->shown("libraryCardCheck"));
    }

    void importOffersTheSetlists_data()
    {
        QTest::addColumn<QStringList>("ticked");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("notice");
        QTest::newRow("two ticked") << QStringList{"Gig", "Rehearsal"} << "setlistsAdd" << "Added to 2 setlist(s)";
        QTest::newRow("not now") << QStringList{"Gig"} << "setlistsNotNow" << "Added to library";
    }
    void importOffersTheSetlists()
    {
        QFETCH(QStringList, ticked);
        QFETCH(QString, button);
        QFETCH(QString, notice);
        openPage({"Existing.pdf"}, {"Rehearsal", "Gig"});
        await(setlists()->refresh());
        fx->picker.answers.enqueue({fx->file("New.pdf", makeTestPdf(1))});
        CLICK("addChartsButton");
        QTRY_COMPARE(openDialog("addToSetlistsDialog"), QStringLiteral("Add to setlists as well?"));
        QTRY_VERIFY(w->dialogReady("addToSetlistsDialog"));
        QTRY_VERIFY(w->shown("setlistsAdd"));
        QVERIFY(!w->shown("setlistsAdd")->isEnabled());
        for (const QString &name : ticked)
            CLICK("setlistCheck_" + name);
        QTRY_VERIFY(w->shown("setlistsAdd")->isEnabled());
        CLICK(button);
        QTRY_COMPARE(noticeShown(), notice);

        const qint64 newId = viewModel()->files().first().id();
        for (const Setlist &s : setlists()->setlists()) {
            const bool chosen = button == "setlistsAdd" && ticked.contains(s.name());
            const auto items = await(setlists()->getFiles(s.id()));
            QCOMPARE(items.size(), chosen ? 1 : 0);
            if (chosen)
                QCOMPARE(items.first().fileId(), newId);
        }
    }

    void failedDeleteIsShownAndTheListShowsWhatIsStored()
    {
        openPage({"kept.pdf"});
        testsupport::exec(fx->env.db(), "CREATE TRIGGER keep BEFORE DELETE ON files "
                                    "BEGIN SELECT RAISE(ABORT, 'this chart is kept'); END");
        ROW_ACTION("kept.pdf", "Delete");
        QTRY_VERIFY(w->dialogReady("confirmDeleteDialog"));
        CLICK("confirmDeleteConfirm");
        QTRY_VERIFY2(noticeShown().contains("could not be read or saved"), qPrintable(noticeShown()));
        QTRY_COMPARE(cardNames(), QStringList{"kept.pdf"});
    }
};

QTEST_MAIN(TestLibraryPage)
#include "tst_library_page.moc"
