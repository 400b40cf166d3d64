// The library page on real QML inside a real account scope over an encrypted
// database, driven by mouse, key and touch events; only the file dialog is
// faked (it answers with files written to a temporary folder).
#include "app/router.h"
#include "data/account/models/account_context.h"
#include "features/library/viewmodels/library_view_model.h"
#include "core/widgets/account_scope.h"
#include "core/widgets/notice_center.h"
#include "data/music/repositories/music_repository.h"
#include "data/music/repositories/setlist_repository.h"
#include "support/fake_file_picker.h"
#include "support/music_test_helpers.h"
#include "support/pdf_fixtures.h"
#include "support/qml_window.h"

#include <QPointingDevice>
#include <QtTest>

#include <algorithm>
#include <stdexcept>

using testsupport::await;

// Clicks the shown item of that name, failing the test when it never shows.
#define CLICK(name)                                                                                                   \
    do {                                                                                                              \
        QQuickItem *item_ = nullptr;                                                                                  \
        QTRY_VERIFY2((item_ = shown(name)) != nullptr, qPrintable(QString(name)));                                    \
        w->click(item_);                                                                                              \
    } while (false)

// Opens a card's row menu and picks an entry.
#define ROW_ACTION(chart, action)                                                                                     \
    do {                                                                                                              \
        QTRY_VERIFY(card(chart));                                                                                     \
        w->click(card(chart)->findChild<QQuickItem *>(QStringLiteral("libraryCardMenu")));                            \
        /* The menu grows in while it opens: clicks before then land beside the entry. */                            \
        QTRY_VERIFY(card(chart)->findChild<QObject *>(QStringLiteral("rowActionsMenu"))->property("opened").toBool()); \
        CLICK(QStringLiteral("rowAction:") + action);                                                                 \
    } while (false)

namespace {
// The test hands in the context once the window stands, as the root does.
const QString kWindowBody = QStringLiteral(R"(
    id: testWindow
    property var scopeContext: null
    Loader {
        anchors.fill: parent
        active: testWindow.scopeContext !== null
        sourceComponent: AccountScopeView {
            context: testWindow.scopeContext
            content: Component { RouterView { objectName: "routerView" } }
        }
    }
    NoticeHost {}
)");

QPointingDevice *touchScreen()
{
    static QPointingDevice *device = QTest::createTouchDevice();
    return device;
}

// QTest types text into widgets only; a window gets it key by key.
void typeText(QWindow *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}
} // namespace

class TestLibraryPage : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::PickerFixture> fx;
    std::unique_ptr<QmlWindow> w;

    MusicRepository *music() const { return AccountScope::of()->musicRepository(); }
    SetlistRepository *setlists() const { return AccountScope::of()->setlistRepository(); }

    // Opens the page on a library that already holds `charts` (oldest first).
    void openPage(const QStringList &charts = {}, const QStringList &setlistNames = {})
    {
        Router::instance()->go(QStringLiteral("/library"));
        w = std::make_unique<QmlWindow>(kWindowBody, QSize(900, 700));
        QVERIFY2(w->ok(), qPrintable(w->errors()));
        w->window()->setProperty("scopeContext", QVariant::fromValue(AccountContext::personal()));
        QTRY_VERIFY_WITH_TIMEOUT(w->find(QStringLiteral("page-library")), 60000);
        for (const QString &name : charts) {
            await(music()->addPdf(testsupport::chartBytes(name), name));
            QTest::qWait(3);
        }
        for (const QString &name : setlistNames) {
            await(setlists()->create(name));
            QTest::qWait(3);
        }
        // The page's own refresh may have run before the charts were added.
        viewModel()->startRefresh();
        QTRY_VERIFY(viewModel()->state() == LibraryViewModel::Kind::Content
                    || viewModel()->state() == LibraryViewModel::Kind::Empty);
    }

    LibraryViewModel *viewModel() const { return w->find<LibraryViewModel>(QStringLiteral("libraryViewModel")); }

    // The names on the cards, top to bottom.
    QStringList cardNames() const
    {
        QList<QQuickItem *> cards;
        auto *list = w->find(QStringLiteral("libraryList"));
        if (!list || !list->isVisible())
            return {};
        auto *content = list->property("contentItem").value<QQuickItem *>();
        for (QQuickItem *child : content->childItems()) {
            if (child->objectName().startsWith(QLatin1String("libraryCard_")) && child->isVisible())
                cards << child;
        }
        std::sort(cards.begin(), cards.end(), [](auto *a, auto *b) { return a->y() < b->y(); });
        QStringList out;
        for (auto *c : cards)
            out << c->property("name").toString();
        return out;
    }

    QQuickItem *card(const QString &name) const { return w->findVisible(QStringLiteral("libraryCard_") + name); }

    // The shown item of that name, or null.
    QQuickItem *shown(const QString &name) const
    {
        QQuickItem *item = w->findVisible(name);
        return item && item->width() > 0 && item->height() > 0 ? item : nullptr;
    }
    // Whether the dialog of that name has finished opening (it grows in while
    // it opens, so clicks before then land beside their targets).
    bool dialogReady(const QString &name) const
    {
        auto *dialog = w->find<QObject>(name);
        return dialog && dialog->property("opened").toBool();
    }
    QString textOf(const QString &name) const
    {
        QQuickItem *item = shown(name);
        return item ? item->property("text").toString() : QStringLiteral("<not shown>");
    }
    // A dialog (a popup, not an item) by name: its title while it is shown,
    // empty once it has closed completely.
    QString openDialog(const QString &name) const
    {
        auto *dialog = w->find<QObject>(name);
        return dialog && dialog->property("visible").toBool() ? dialog->property("title").toString() : QString();
    }

    void longPress(QQuickItem *item, bool touch)
    {
        QTest::qWait(50); // the list settles after the selection bar came or went
        const QPoint p = w->centreOf(item);
        if (touch) {
            QTest::touchEvent(w->window(), touchScreen()).press(0, p, w->window());
            QTest::qWait(800);
            QTest::touchEvent(w->window(), touchScreen()).release(0, p, w->window());
        } else {
            QTest::mousePress(w->window(), Qt::LeftButton, {}, p);
            QTest::qWait(800);
            QTest::mouseRelease(w->window(), Qt::LeftButton, {}, p);
        }
        QTest::qWait(20);
    }

    // Replaces the text of a focused field by typing.
    void retype(const QString &text)
    {
        QTest::keyClick(w->window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w->window(), Qt::Key_Backspace);
        typeText(w->window(), text);
    }

    QString noticeShown() const { return NoticeCenter::instance()->current(); }

private Q_SLOTS:
    void initTestCase() { AccountScope::setOpenLimits({std::chrono::seconds(120), std::chrono::seconds(120)}); }

    void init()
    {
        fx = std::make_unique<testsupport::PickerFixture>();
        NoticeCenter::instance()->clear();
    }
    void cleanup()
    {
        w.reset();
        NoticeCenter::instance()->clear();
        fx.reset();
    }

    void importFromTheEmptyViewSearchSortAndOpen()
    {
        openPage();
        QTRY_COMPARE(textOf("appBarTitle"), QStringLiteral("Library"));
        QTRY_COMPARE(textOf("emptyStateTitle"), QStringLiteral("Your library is empty"));

        fx->picker.answers.enqueue({fx->file("Waltz in D.pdf", makeTestPdf(1)), fx->file("blank.pdf", {}),
                                    fx->file("march.png", testsupport::pictureBytes("PNG", Qt::darkGreen, {60, 40}))});
        CLICK("emptyStateAction");
        QTRY_COMPARE(openDialog("rejectedDialog"), QStringLiteral("One file wasn't added"));
        QTRY_VERIFY(dialogReady("rejectedDialog"));
        QTRY_COMPARE(textOf("rejectedName"), QStringLiteral("blank.pdf"));
        QCOMPARE(textOf("rejectedReason"), QStringLiteral("The file is empty."));
        QCOMPARE(noticeShown(), QString()); // the notice waits for the dialog
        CLICK("rejectedOk");
        QTRY_COMPARE(noticeShown(), QStringLiteral("Added to library")); // no setlist to offer
        QTRY_COMPARE(cardNames(), (QStringList{"march.pdf", "Waltz in D.pdf"}));
        QVERIFY(textOf("libraryCardSubtitle").startsWith("Added "));

        // Search: trimmed and any case; no match shows the clearable no-results view.
        CLICK("librarySearch");
        retype(" WALTZ ");
        QTRY_COMPARE(cardNames(), QStringList{"Waltz in D.pdf"});
        retype("polka");
        QTRY_VERIFY(shown("libraryNoResults"));
        CLICK("noResultsClear");
        QTRY_COMPARE(cardNames(), (QStringList{"march.pdf", "Waltz in D.pdf"}));
        QCOMPARE(textOf("librarySearch"), QString());

        CLICK("librarySort");
        CLICK("sortEntry:Z-A");
        QTRY_COMPARE(cardNames(), (QStringList{"Waltz in D.pdf", "march.pdf"}));
        QCOMPARE(textOf("sortMenuLabel"), QStringLiteral("Z-A"));

        // A tap opens the chart in the reader and records the opening.
        w->click(card("march.pdf"));
        QTRY_COMPARE(Router::instance()->location(), QStringLiteral("/"));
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
        QTRY_VERIFY(dialogReady("renameDialog"));
        QTRY_VERIFY(shown("renameField") && shown("renameField")->hasActiveFocus());
        QCOMPARE(textOf("renameField"), QStringLiteral("Old name.pdf"));
        QCOMPARE(textOf("renameFieldLabel"), QStringLiteral("Name"));
        retype("  Fresh name.pdf ");
        QTest::keyClick(w->window(), Qt::Key_Return); // does not submit
        QTest::qWait(50);
        QVERIFY(!openDialog("renameDialog").isEmpty());
        CLICK("renameSave");
        QTRY_COMPARE(cardNames(), (QStringList{"Other.pdf", "Fresh name.pdf"}));
        QTRY_VERIFY(openDialog("renameDialog").isEmpty()); // its closing scrim takes clicks

        // Spaces only, the same name, or Cancel: nothing is stored.
        for (const char *typed : {"   ", "Other.pdf", "Cancelled.pdf"}) {
            ROW_ACTION("Other.pdf", "Rename");
            QTRY_VERIFY(dialogReady("renameDialog"));
            QTRY_VERIFY(shown("renameField") && shown("renameField")->hasActiveFocus());
            retype(QString::fromLatin1(typed));
            if (QLatin1String(typed) == QLatin1String("Cancelled.pdf"))
                CLICK("renameCancel");
            else
                CLICK("renameSave");
            QTRY_VERIFY(openDialog("renameDialog").isEmpty());
        }
        QTest::qWait(100);
        await(music()->refresh());
        QCOMPARE(cardNames(), (QStringList{"Other.pdf", "Fresh name.pdf"}));
        QCOMPARE(music()->files().first().name(), QStringLiteral("Other.pdf"));

        ROW_ACTION("Other.pdf", "Delete");
        QTRY_COMPARE(textOf("confirmDeleteMessage"),
                     QStringLiteral("Delete \"Other.pdf\"? It is only stored on this device and cannot be recovered."));
        QTRY_VERIFY(dialogReady("confirmDeleteDialog"));
        CLICK("confirmDeleteConfirm");
        QTRY_COMPARE(cardNames(), QStringList{"Fresh name.pdf"});
        QCOMPARE(noticeShown(), QString()); // no notice after a single delete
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
        QVERIFY(!shown("libraryCardCheck"));

        longPress(card("b.pdf"), touch);
        QTRY_VERIFY(shown("libraryCardCheck"));
        QTRY_COMPARE(textOf("selectionBarCount"), QStringLiteral("1 selected"));
        w->click(card("a.pdf")); // toggles instead of opening
        QTRY_COMPARE(textOf("selectionBarCount"), QStringLiteral("2 selected"));
        QCOMPARE(Router::instance()->location(), QStringLiteral("/library"));
        longPress(card("b.pdf"), touch); // long press toggles off again
        QTRY_COMPARE(textOf("selectionBarCount"), QStringLiteral("1 selected"));

        CLICK("selectionBarCancel");
        QTRY_VERIFY(!shown("libraryCardCheck"));

        longPress(card("a.pdf"), touch);
        QTRY_VERIFY(shown("libraryCardCheck"));
        w->click(card("c.pdf"));
        QTRY_COMPARE(viewModel()->selectedCount(), 2);
        CLICK("selectionBarDelete");
        QTRY_COMPARE(textOf("confirmDeleteMessage"),
                     QStringLiteral("These 2 PDFs are only stored on this device and cannot be recovered."));
        QTRY_VERIFY(dialogReady("confirmDeleteDialog"));
        CLICK("confirmDeleteConfirm");
        QTRY_COMPARE(noticeShown(), QStringLiteral("Deleted"));
        QTRY_COMPARE(cardNames(), QStringList{"b.pdf"});
        QVERIFY(!shown("libraryCardCheck"));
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
        QTRY_VERIFY(dialogReady("addToSetlistsDialog"));
        QTRY_VERIFY(shown("setlistsAdd"));
        QVERIFY(!shown("setlistsAdd")->isEnabled());
        for (const QString &name : ticked)
            CLICK("setlistCheck_" + name);
        QTRY_VERIFY(shown("setlistsAdd")->isEnabled());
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
        testsupport::exec("app.db", "CREATE TRIGGER keep BEFORE DELETE ON files "
                                    "BEGIN SELECT RAISE(ABORT, 'this chart is kept'); END");
        ROW_ACTION("kept.pdf", "Delete");
        QTRY_VERIFY(dialogReady("confirmDeleteDialog"));
        CLICK("confirmDeleteConfirm");
        QTRY_VERIFY2(noticeShown().contains("this chart is kept"), qPrintable(noticeShown()));
        QTRY_COMPARE(cardNames(), QStringList{"kept.pdf"});
    }
};

QTEST_MAIN(TestLibraryPage)
#include "tst_library_page.moc"
