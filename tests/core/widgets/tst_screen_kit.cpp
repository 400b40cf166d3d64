// The shared screen elements on real QML, driven by real mouse and key events.
#include "core/diagnostics/app_log.h"
#include "core/theme/theme.h"
#include "core/widgets/notice_center.h"
#include "core/widgets/screen_kit.h"
#include "data/api/api_exception.h"
#include "features/account/viewmodels/screen_failure.h"
#include "support/qml_window.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Collects what the app logs for as long as it lives. The sink keeps a pointer to this object, so
// a recorder has to stay where it was built and must not be copied. Only one is used at a time,
// because the sink is global and the destructor clears it.
struct LogRecorder {
    QStringList lines;
    LogRecorder()
    {
        // A line is the message, " | " and the error text. The level and the last argument are
        // dropped. errorStateLogsEachNewErrorOnce relies on this exact separator.
        AppLog::setSink({nullptr, [this](AppLog::Level, const QString &message, const QString &error, const QString &) {
                             lines << message + QStringLiteral(" | ") + error;
                         }});
    }
    ~LogRecorder() { AppLog::clearSink(); }
};

} // namespace

// Each test loads a QML snippet into its own QmlWindow, checks ok() first so that a QML error is
// reported with its text, and then finds items by objectName. Counters and records declared at the
// top of a snippet, such as seen or retries, become properties of the window, and the tests read
// them back through w.window(). QTRY macros are used where the interface needs the event loop to
// catch up.
class TestScreenKit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void searchFieldClearButtonFollowsTheText()
    {
        // The seen array records each text the field reports, in order, so the test can tell a
        // missing report from a doubled one.
        QmlWindow w(QStringLiteral(
            "property var seen: []\n"
            "SearchField { objectName: \"field\"; x: 20; y: 20; width: 300; hint: \"Search library\"\n"
            "  onChanged: function(text) { seen.push(text) } }"));
        QVERIFY2(w.ok(), qPrintable(w.errors()));
        auto *field = w.find(QStringLiteral("field"));
        auto *clear = w.find(QStringLiteral("searchFieldClear"));
        QVERIFY(field && clear);
        QVERIFY(!clear->isVisible());
        QCOMPARE(w.find(QStringLiteral("searchFieldPlaceholder"))->property("text").toString(), QStringLiteral("Search library"));

        // The click gives the field focus. Without it the key press would not reach the field.
        w.click(field);
        QTest::keyClick(w.window(), Qt::Key_A);
        QTRY_VERIFY(clear->isVisible());
        QVERIFY(!w.find(QStringLiteral("searchFieldPlaceholder"))->isVisible());

        w.click(clear);
        QCOMPARE(field->property("text").toString(), QString());
        QTRY_VERIFY(!clear->isVisible());
        // One report for the typed letter and one for the clearing: the clear button goes through
        // onChanged just as typing does, so a list filtered by this field is reset as well.
        QCOMPARE(w.window()->property("seen").toStringList(), (QStringList{"a", ""}));
    }

    void searchFieldShowsTheLabelInsteadOfTheHint()
    {
        // Both hint and label are given, so the test shows which one wins. The dense setting is
        // checked through the height of 40.
        QmlWindow w(QStringLiteral(
            "SearchField { objectName: \"field\"; x: 20; y: 20; width: 300; hint: \"Type here\"; label: \"Search\"; dense: true }"));
        QVERIFY2(w.ok(), qPrintable(w.errors()));
        const QStringList texts = w.visibleTexts();
        QVERIFY(texts.contains(QStringLiteral("Search")));
        QVERIFY(!texts.contains(QStringLiteral("Type here")));
        QCOMPARE(w.find(QStringLiteral("field"))->height(), 40.0);
    }

    void searchFieldFollowsAGivenController()
    {
        QmlWindow w(QStringLiteral(
            "QtObject { id: ctl; objectName: \"ctl\"; property string text: \"waltz\" }\n"
            "SearchField { objectName: \"field\"; width: 300; controller: ctl }"));
        QVERIFY2(w.ok(), qPrintable(w.errors()));
        auto *field = w.find(QStringLiteral("field"));
        QCOMPARE(field->property("text").toString(), QStringLiteral("waltz"));
        // From here both directions are checked: a change made to the controller must show in the
        // field, and then a typed letter must reach the controller.
        w.find<QObject>(QStringLiteral("ctl"))->setProperty("text", QStringLiteral("polka"));
        QCOMPARE(field->property("text").toString(), QStringLiteral("polka"));
        w.click(field);
        // The letter has to be added to the new text, giving "polkas". A field still holding its
        // old text would write "waltzs" back to the controller.
        QTest::keyClick(w.window(), Qt::Key_S);
        QCOMPARE(w.find<QObject>(QStringLiteral("ctl"))->property("text").toString(), QStringLiteral("polkas"));
    }

    void searchFieldAutofocusOnlyForMouseAndKeyboard_data()
    {
        QTest::addColumn<bool>("traditional");
        QTest::newRow("mouse and keyboard") << true;
        QTest::newRow("touch") << false;
    }

    void searchFieldAutofocusOnlyForMouseAndKeyboard()
    {
        QFETCH(bool, traditional);
        // Declared before the window so that it outlives it, and set up before the snippet loads
        // so that the field already finds the input mode when it is created.
        AppServices services;
        services.screenKit()->setTraditionalInput(traditional);
        QmlWindow w(QStringLiteral("SearchField { objectName: \"field\"; width: 300; autofocus: true }"), {800, 600},
                    &services);
        QVERIFY2(w.ok(), qPrintable(w.errors()));
        // The same snippet asks for autofocus in both rows, so the expected focus is simply the
        // input mode: true for mouse and keyboard, false for touch.
        QCOMPARE(w.find(QStringLiteral("field"))->hasActiveFocus(), traditional);
    }

    void errorStateWording_data()
    {
        QTest::addColumn<int>("status"); // -1: a local failure
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("forUser");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("action");

        const QString generic = QStringLiteral("Something went wrong. Please try again.");
        // A sentence marked as meant for the user is shown as sent, without the spaces around it.
        QTest::newRow("server sentence trimmed") << 400 << "  Plan limit reached  " << true << "error_outline"
                                                 << "Plan limit reached" << "Try again";
        // With forUser false the server's own text "boom" is replaced by fixed wording.
        QTest::newRow("server failure of ours") << 500 << "boom" << false << "error_outline"
                                                << "The server ran into a problem. Try again later." << "Try again";
        // Only spaces are left after trimming, that is nothing, so the general sentence steps in
        // although forUser is true.
        QTest::newRow("blank server sentence") << 400 << "   " << true << "error_outline" << generic << "Try again";
        QTest::newRow("session expired") << 401 << "Unauthorized" << false << "lock_clock"
                                         << "Your session has expired. Your downloaded charts still work - sign in again to manage the ensemble."
                                         << "Sign in";
        // Status 0 stands for a request that got no answer from the server. errorStateWording
        // gives it the code "network".
        QTest::newRow("offline") << 0 << "network" << false << "cloud_off"
                                 << "You're offline. This screen needs a connection - your synced charts still work in Library and Setlists."
                                 << "Try again";
        // The forUser value has no effect here, because a local failure is built from the message
        // alone. "disk full" must not reach the screen.
        QTest::newRow("not a server failure") << -1 << "disk full" << true << "error_outline" << generic << "Try again";
    }

    // The failure as a view model publishes it, from the exception to the words on screen.
    void errorStateWording()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(bool, forUser);
        // Builds the exception the row describes and turns it into a kind and a message. The 400,
        // 401 and 500 rows all carry the code "bad_request", so their different wording must come
        // from the status and the forUser flag.
        const ScreenFailure failure = screenFailureOf(
            status < 0 ? std::make_exception_ptr(AppException(message))
                       : std::make_exception_ptr(ApiException(status, status == 0 ? QStringLiteral("network") : QStringLiteral("bad_request"),
                                                              message, {}, forUser)));
        QmlWindow w(QStringLiteral("property int retries: 0\n"
                                   "ErrorState { objectName: \"state\"; anchors.fill: parent; title: \"Couldn't load the charts\";"
                                   " onRetry: retries++ }"));
        QVERIFY2(w.ok(), qPrintable(w.errors()));
        auto *state = w.find(QStringLiteral("state"));
        // ErrorState gets only the kind and the message. Icon, sentence and button text all follow
        // from these two.
        state->setProperty("errorKind", int(failure.kind));
        state->setProperty("errorMessage", failure.message);
        QTEST(w.find(QStringLiteral("emptyStateIcon"))->property("name").toString(), "icon");
        QTEST(w.find(QStringLiteral("emptyStateMessage"))->property("text").toString(), "shown");
        auto *button = w.find(QStringLiteral("emptyStateAction"));
        QVERIFY(button->isVisible());
        QTEST(button->property("text").toString(), "action");
        // The "Sign in" row stops before this click, since its button is not a retry.
        if (button->property("text").toString() == QLatin1String("Try again")) {
            w.click(button);
            QCOMPARE(w.window()->property("retries").toInt(), 1);
        }
    }

    void errorStateLogsEachNewErrorOnce()
    {
        // Created before the window, so the sink is in place while ErrorState loads and stays
        // until the window is gone.
        LogRecorder log;
        QmlWindow w(QStringLiteral("ErrorState { objectName: \"state\"; title: \"Couldn't load the setlists\" }"));
        QVERIFY2(w.ok(), qPrintable(w.errors()));
        auto *state = w.find(QStringLiteral("state"));
        QVERIFY(log.lines.isEmpty()); // nothing while there is no error

        // Setting the kind while the message is still empty writes no line: the single line
        // counted below already contains "boom", so it was written after the message arrived.
        state->setProperty("errorKind", int(ScreenKind::ServerRefused));
        state->setProperty("errorMessage", QStringLiteral("boom"));
        // The same text again is no new error, so the count stays at one.
        state->setProperty("errorMessage", QStringLiteral("boom"));
        QCOMPARE(log.lines.size(), 1);
        // The title comes first in the line, so the log says which screen failed, and the error
        // text follows after the separator.
        QVERIFY(log.lines.first().startsWith(QStringLiteral("shown: Couldn't load the setlists | ")));
        QVERIFY(log.lines.first().contains(QStringLiteral("boom")));

        // A retry clears the sentence while it loads: the same failure again is a new one.
        state->setProperty("errorMessage", QString());
        state->setProperty("errorMessage", QStringLiteral("boom"));
        // Two lines, not three: clearing the message writes nothing itself, it only makes the next
        // "boom" count as new.
        QCOMPARE(log.lines.size(), 2);
    }

    void emptyStateNeedsLabelAndAction_data()
    {
        QTest::addColumn<QString>("fields");
        QTest::addColumn<bool>("button");
        // The fields are pieces of QML that the test puts into its snippet in place of %1, so they
        // must be valid inside EmptyState and joined with semicolons.
        QTest::newRow("label and action") << "actionLabel: \"Import\"; action: function() {}" << true;
        QTest::newRow("label only") << "actionLabel: \"Import\"" << false;
        QTest::newRow("action only") << "action: function() {}" << false;
    }

    void emptyStateNeedsLabelAndAction()
    {
        QFETCH(QString, fields);
        QmlWindow w(QStringLiteral("EmptyState { anchors.fill: parent; icon: \"library_music\"; title: \"No charts yet\"; %1 }")
                        .arg(fields));
        QVERIFY2(w.ok(), qPrintable(w.errors()));
        // The button item exists in all three rows and is only hidden when the label or the action
        // is missing, so the check is on visibility and not on whether the item is found.
        QTEST(w.find(QStringLiteral("emptyStateAction"))->isVisible(), "button");
    }

    void noResultsClears()
    {
        QmlWindow w(QStringLiteral("property int cleared: 0\nNoResultsState { anchors.fill: parent; onClear: cleared++ }"));
        QVERIFY2(w.ok(), qPrintable(w.errors()));
        QVERIFY(w.visibleTexts().contains(QStringLiteral("No results")));
        QVERIFY(w.visibleTexts().contains(QStringLiteral("Try a different search term.")));
        w.click(w.find(QStringLiteral("noResultsClear")));
        QCOMPARE(w.window()->property("cleared").toInt(), 1);
    }

    void rowActionsMenuGroupsDestructiveLast_data()
    {
        QTest::addColumn<QString>("actions");
        QTest::addColumn<QStringList>("entries"); // "-" a divider, "!" before a destructive entry
        // Destructive and plain actions alternate on purpose. Rename and Share move to the front
        // and Delete and Remove file to the back, each pair in its given order, with one divider
        // between the groups.
        QTest::newRow("mixed keeps order within groups")
            << "RowAction { label: \"Delete\"; icon: \"delete\"; destructive: true; onSelected: picked = label },"
               "RowAction { label: \"Rename\"; icon: \"edit\"; onSelected: picked = label },"
               "RowAction { label: \"Remove file\"; icon: \"close\"; destructive: true; onSelected: picked = label },"
               "RowAction { label: \"Share\"; icon: \"share\"; onSelected: picked = label }"
            << QStringList{"Rename", "Share", "-", "!Delete", "!Remove file"};
        QTest::newRow("only destructive has no divider")
            << "RowAction { label: \"Delete\"; icon: \"delete\"; destructive: true; onSelected: picked = label }"
            << QStringList{"!Delete"};
        QTest::newRow("only plain has no divider")
            << "RowAction { label: \"Rename\"; icon: \"edit\"; onSelected: picked = label }" << QStringList{"Rename"};
    }

    void rowActionsMenuGroupsDestructiveLast()
    {
        QFETCH(QString, actions);
        QFETCH(QStringList, entries);
        QmlWindow w(QStringLiteral("property string picked\nRowActionsMenu { x: 20; y: 20; actions: [%1] }").arg(actions));
        QVERIFY2(w.ok(), qPrintable(w.errors()));
        auto *button = w.find(QStringLiteral("rowActionsButton"));
        w.click(button);
        auto *menu = w.find<QObject>(QStringLiteral("rowActionsMenu"));
        // The entries are read only once the menu is fully open.
        QTRY_VERIFY(menu->property("opened").toBool());

        QStringList got;
        QQuickItem *last = nullptr;
        const int count = menu->property("count").toInt();
        for (int i = 0; i < count; ++i) {
            QQuickItem *item = nullptr;
            // Menu's C++ class is not part of Qt's public interface, so itemAt is called by name.
            // It returns the dividers as well, which is why the loop can check where they stand.
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, i));
            if (item->objectName() == QLatin1String("rowActionsDivider")) {
                got << QStringLiteral("-");
                continue;
            }
            // A destructive entry is recognised by its colour alone: its tint must equal the error
            // colour of the theme in use.
            const bool red = item->property("tint").value<QColor>() == serviceFor<Theme>(menu)->error();
            got << (red ? QStringLiteral("!") : QString()) + item->property("text").toString();
            // Dividers are skipped above by continue, so after the loop this is the last real
            // entry and matches entries.last().
            last = item;
        }
        QCOMPARE(got, entries);

        // Choosing an entry calls that action.
        QTRY_VERIFY(last->isVisible() && last->height() > 0);
        w.click(last);
        // "!Remove file" becomes "Remove file". The call changes the local list, which is fine
        // only because the full comparison is already done.
        QCOMPARE(w.window()->property("picked").toString(), entries.last().remove(QLatin1Char('!')));
    }

    void sortMenuMarksAndReports_data()
    {
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("marked");
        QTest::newRow("current order") << "current: ItemSort.AddedNewest" << "Newest" << QStringList{"Newest"};
        // Offering an extra entry changes neither the label nor the mark until it is selected.
        QTest::newRow("extra offered, not chosen") << "current: ItemSort.NameDesc; extraLabel: \"Incomplete first\""
                                                   << "Z-A" << QStringList{"Z-A"};
        // NameDesc is still the current order, but the selected extra entry takes over both the
        // button label and the mark, so "Z-A" must not be marked as well.
        QTest::newRow("extra chosen") << "current: ItemSort.NameDesc; extraLabel: \"Incomplete first\"; extraSelected: true"
                                      << "Incomplete first" << QStringList{"Incomplete first"};
    }

    void sortMenuMarksAndReports()
    {
        QFETCH(QString, fields);
        QmlWindow w(QStringLiteral("property var picked: []\nproperty int extras: 0\n"
                                   "SortMenu { x: 20; y: 20; %1; extraAction: function() { extras++ }\n"
                                   "  onSelected: function(sort) { picked.push(sort) } }").arg(fields));
        QVERIFY2(w.ok(), qPrintable(w.errors()));
        // Checked before the menu opens: the closed button already names the chosen order.
        QTEST(w.find(QStringLiteral("sortMenuLabel"))->property("text").toString(), "label");
        w.click(w.find(QStringLiteral("sortMenuButton")));
        auto *menu = w.find<QObject>(QStringLiteral("sortMenu"));
        QTRY_VERIFY(menu->property("opened").toBool()); // its entries stand still

        QStringList marked;
        // The last part of each name is a fixed key. In the first row no extra entry is offered,
        // so the lookup finds nothing and the null check below is needed.
        for (const QString &entry : {"A-Z", "Z-A", "Newest", "Oldest", "extra"}) {
            QQuickItem *item = w.findVisible(QStringLiteral("sortEntry:") + entry);
            if (item && item->property("checkedMark").toBool())
                marked << item->property("text").toString();
        }
        QTEST(marked, "marked");

        // Choosing the already current order reports it again.
        w.click(w.findVisible(QStringLiteral("sortEntry:Z-A")));
        // Z-A reports the value 1. It is the current order in the two NameDesc rows and a change
        // in the first, and each time there is exactly one report and the extra action stays
        // untouched.
        QCOMPARE(w.window()->property("picked").toList(), QVariantList{1});
        QCOMPARE(w.window()->property("extras").toInt(), 0);
        // Only rows that offer the extra entry go on. The choice above has closed the menu, so it
        // must be opened again and waited for.
        if (w.window()->property("extras").isValid() && fields.contains(QLatin1String("extraLabel"))) {
            w.click(w.find(QStringLiteral("sortMenuButton")));
            QTRY_VERIFY(menu->property("opened").toBool());
            w.click(w.findVisible(QStringLiteral("sortEntry:extra")));
            QCOMPARE(w.window()->property("extras").toInt(), 1);
            // Still one report from the earlier click: the extra entry runs extraAction only and
            // never passes through onSelected.
            QCOMPARE(w.window()->property("picked").toList().size(), 1);
        }
    }

    void selectionBar_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("none") << 0;
        QTest::newRow("one") << 1;
        QTest::newRow("many") << 12;
    }

    void selectionBar()
    {
        QFETCH(int, count);
        // The rectangle below the bar in the column shows how much room the bar takes up.
        QmlWindow w(QStringLiteral("property int deletes: 0\nproperty int cancels: 0\n"
                                   "Column { width: parent.width\n"
                                   " SelectionBar { objectName: \"bar\"; width: parent.width; count: %1;"
                                   " onDeleteRequested: deletes++; onCancelRequested: cancels++ }\n"
                                   " Rectangle { objectName: \"below\"; width: 10; height: 10 } }").arg(count));
        QVERIFY2(w.ok(), qPrintable(w.errors()));
        auto *bar = w.find(QStringLiteral("bar"));
        // With nothing selected the bar must collapse completely, so that the item below moves up
        // to 0 and no gap is left.
        if (count == 0) {
            QCOMPARE(bar->height(), 0.0);
            QCOMPARE(w.find(QStringLiteral("below"))->y(), 0.0);
            return;
        }
        QCOMPARE(w.find(QStringLiteral("selectionBarCount"))->property("text").toString(),
                 QString::number(count) + QStringLiteral(" selected"));
        w.click(w.find(QStringLiteral("selectionBarDelete")));
        // The count is fixed in the snippet, so the bar is still there after Delete was pressed.
        // Checking both counters at the end shows that each button sends its own signal once and
        // not the other's.
        w.click(w.find(QStringLiteral("selectionBarCancel")));
        QCOMPARE(w.window()->property("deletes").toInt(), 1);
        QCOMPARE(w.window()->property("cancels").toInt(), 1);
    }

    void confirmDeleteAnswers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("answer");
        QTest::newRow("confirm") << "confirm" << "true";
        QTest::newRow("cancel") << "cancel" << "false";
        QTest::newRow("outside press") << "outside" << "false";
        QTest::newRow("escape") << "escape" << "false";
    }

    void confirmDeleteAnswers()
    {
        QFETCH(QString, how);
        // The answer starts as "pending", so a dialog that closes without answering is not
        // mistaken for one that answered "false".
        QmlWindow w(QStringLiteral(
            "property string answer: \"pending\"\n"
            "Item { id: page; objectName: \"page\"; anchors.fill: parent\n"
            "  function ask() { ScreenKit.confirmDelete(page, \"Delete setlist\", \"This removes the setlist.\", \"Remove\")"
            "    .then(function(ok) { answer = String(ok) }) } }"));
        QVERIFY2(w.ok(), qPrintable(w.errors()));
        QMetaObject::invokeMethod(w.find(QStringLiteral("page")), "ask");
        QQuickItem *confirm = nullptr;
        // The dialog appears some time after ask() returns, so the lookup is repeated until the
        // button is found and has been given a height. The assignment sits inside the macro so
        // that each attempt stores a fresh result.
        QTRY_VERIFY((confirm = w.findVisible(QStringLiteral("confirmDeleteConfirm"))) && confirm->height() > 0);
        QTRY_VERIFY(w.visibleTexts().contains(QStringLiteral("Delete setlist")));
        QVERIFY(w.visibleTexts().contains(QStringLiteral("This removes the setlist.")));
        QCOMPARE(confirm->property("text").toString(), QStringLiteral("Remove"));
        // Presses land once the opening transition is over.
        QTRY_VERIFY(w.find<QObject>(QStringLiteral("confirmDeleteDialog"))->property("opened").toBool());

        // Four ways to close the dialog, and only the confirm button may answer true. The point
        // (5, 5) is in the corner of the window, outside the dialog.
        if (how == QLatin1String("confirm"))
            w.click(confirm);
        else if (how == QLatin1String("cancel"))
            w.click(w.findVisible(QStringLiteral("confirmDeleteCancel")));
        else if (how == QLatin1String("outside"))
            w.clickAt(QPoint(5, 5));
        else
            QTest::keyClick(w.window(), Qt::Key_Escape);

        QFETCH(QString, answer);
        // The answer arrives through then(), which runs later from the event loop, so it has to be
        // waited for.
        QTRY_COMPARE(w.window()->property("answer").toString(), answer);
        QTRY_VERIFY(!w.findVisible(QStringLiteral("confirmDeleteConfirm")));
    }

    // The buttons read as written, side by side on one line; the confirm
    // button is filled in the error colour with its text in the on-error colour.
    void confirmDeleteButtonsLookAsWritten()
    {
        QmlWindow w(QStringLiteral(
            "Item { id: page; objectName: \"page\"; anchors.fill: parent\n"
            "  function ask() { ScreenKit.confirmDelete(page, \"Delete PDF\", \"Delete it?\", \"Delete\") } }"));
        QVERIFY2(w.ok(), qPrintable(w.errors()));
        QMetaObject::invokeMethod(w.find(QStringLiteral("page")), "ask");
        QQuickItem *confirm = nullptr;
        QTRY_VERIFY((confirm = w.findVisible(QStringLiteral("confirmDeleteConfirm"))) && confirm->height() > 0);
        QQuickItem *cancel = w.findVisible(QStringLiteral("confirmDeleteCancel"));
        QVERIFY(cancel);
        // Positions are compared further down, so the opening transition has to be over before
        // anything is measured.
        QTRY_VERIFY(w.find<QObject>(QStringLiteral("confirmDeleteDialog"))->property("opened").toBool());

        // The text item each button draws.
        auto label = [](QQuickItem *button) -> QQuickItem * {
            const QString text = button->property("text").toString();
            // A button holds several items. The one wanted is the text item that shows the
            // button's own text, and the class is checked by name because QQuickText is not
            // public.
            for (QQuickItem *item : button->findChildren<QQuickItem *>()) {
                if (item->inherits("QQuickText") && item->property("text").toString() == text)
                    return item;
            }
            return nullptr;
        };
        for (QQuickItem *button : {cancel, confirm}) {
            QQuickItem *text = label(button);
            // If no item draws the text exactly as given, label() returns null and the test stops
            // here with the button's name, before the pointer is used.
            QVERIFY2(text, qPrintable(button->objectName()));
            // MixedCase leaves the letters as written. A style that sets its button text in
            // capitals would keep the text property the same and show only in the font.
            QCOMPARE(text->property("font").value<QFont>().capitalization(), QFont::MixedCase);
        }
        QCOMPARE(label(confirm)->property("color").value<QColor>(), serviceFor<Theme>(confirm)->onError());
        auto *background = confirm->property("background").value<QQuickItem *>();
        QCOMPARE(background->property("color").value<QColor>(), serviceFor<Theme>(confirm)->error());
        // The buttons may have different parents, so both centres are converted to scene
        // coordinates before they are compared. A difference below one pixel still counts as the
        // same line.
        auto centreY = [](QQuickItem *item) { return item->mapToScene(QPointF(0, item->height() / 2)).y(); };
        QVERIFY2(qAbs(centreY(cancel) - centreY(confirm)) < 1,
                 qPrintable(QStringLiteral("%1 / %2").arg(centreY(cancel)).arg(centreY(confirm))));
        // The right edge of Cancel must not pass the left edge of Confirm, which fixes their order
        // and rules out overlap.
        QVERIFY(cancel->mapToScene(QPointF(cancel->width(), 0)).x() <= confirm->mapToScene(QPointF(0, 0)).x());
    }

    void noticesShowOneAfterAnother()
    {
        QmlWindow w(QStringLiteral("NoticeHost {}"));
        QVERIFY2(w.ok(), qPrintable(w.errors()));
        NoticeCenter *notices = w.services().noticeCenter();
        // Short enough that the test can wait for the notices to run out by themselves.
        notices->setDurationMs(150);
        auto *text = w.find(QStringLiteral("noticeText"));
        auto *bar = w.find(QStringLiteral("noticeBar"));
        QVERIFY(!bar->isVisible());

        // All three are handed over before the event loop runs, so the later ones have to wait
        // behind the first.
        notices->show(QStringLiteral("Saved"));
        notices->show(QStringLiteral("Saved"));
        notices->show(QStringLiteral("Not added"));
        QTRY_VERIFY(bar->isVisible());
        QCOMPARE(text->property("text").toString(), QStringLiteral("Saved"));
        // "Not added" must still get its turn after "Saved" has run its time. The text item is
        // then compared without waiting, so it has to change together with current().
        QTRY_COMPARE(notices->current(), QStringLiteral("Not added"));
        QCOMPARE(text->property("text").toString(), QStringLiteral("Not added"));
        // An empty current() means that no notice is left. The bar may take a little longer to
        // disappear, so it is waited for separately.
        QTRY_COMPARE(notices->current(), QString());
        QTRY_VERIFY(!bar->isVisible());
    }

    void aNoticeActionRunsOnceWhenTaken()
    {
        QmlWindow w(QStringLiteral("NoticeHost {}"));
        QVERIFY2(w.ok(), qPrintable(w.errors()));
        NoticeCenter *notices = w.services().noticeCenter();
        int runs = 0;
        // The action counts its runs in a local variable it holds by reference, so it must not be
        // run after this test has returned.
        notices->showWithAction(QStringLiteral("Tambrel 2.0 is available."), QStringLiteral("Update"), [&] { ++runs; });
        // Queued behind the notice with the action, to show what taking the action does to the
        // next one.
        notices->show(QStringLiteral("Saved"));
        QTRY_VERIFY(w.findVisible(QStringLiteral("noticeAction")));
        QQuickItem *action = w.findVisible(QStringLiteral("noticeAction"));
        QCOMPARE(action->property("text").toString(), QStringLiteral("Update"));
        w.click(action);
        // The action runs within the click, and the notice gives way at once: the next one is
        // already current without any waiting.
        QCOMPARE(runs, 1);
        // The next notice has no action: no button stands beside it.
        QCOMPARE(notices->current(), QStringLiteral("Saved"));
        QTRY_VERIFY(!w.findVisible(QStringLiteral("noticeAction")));
        // "Saved" has no action, so this call must not run the earlier one a second time.
        // Afterwards no notice is left.
        notices->triggerAction();
        QCOMPARE(runs, 1);
        QCOMPARE(notices->current(), QString());
    }
};

QTEST_MAIN(TestScreenKit)
#include "tst_screen_kit.moc"
