// The title detail page with its assembly grid on real QML against the fake
// ensemble server: files dropped from the desktop (real drag-and-drop events
// with file URLs) are converted, matched, placed and saved onto the right
// parts in order; a save that fails half-way keeps what was saved and shows
// the rest as pending; edits made while a save runs are kept.
#include "core/widgets/notice_center.h"
#include "features/ensemble/import/title_assembly_grid.h"
#include "features/ensemble/viewmodels/title_detail_view_model.h"
#include "support/admin_ensemble_env.h"
#include "support/fake_file_picker.h"
#include "support/qml_window.h"
#include "support/quick_items.h"

#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace testsupport;

// Drives the title page through window events and compares three sides: the texts on the cards,
// the grid's state objects, and the fake server's stored data and request counts. init() gives
// each test a new server, account and folder with eight parts and one title. A test then prepares
// server data, opens the window and drops, drags or clicks; most checks poll, because conversion,
// loading and saving finish later. Staged files stay in the grid until a save uploads their bytes
// with POST and attaches them to a part with PUT. Server data must be in place before the window
// is made, since the page loads as it is created.
class TestTitleDetailPage : public QObject {
    Q_OBJECT

    // The admin's account and the windows' root: its notice queue is the one the test watches.
    std::unique_ptr<AdminEnsembleEnv> env;
    // Null until a test makes its window, so vm(), shown() and the helpers built on them need
    // openPage() or the like first.
    std::unique_ptr<QmlWindow> w;
    // Holds the files behind the dropped URLs. It has to last as long as the window, because the
    // drop passes only URLs and the bytes are read from here.
    std::unique_ptr<QTemporaryDir> folder;
    QString ensemble, title;
    QHash<QString, QString> part; // name -> id
    // Collects each notice text as it becomes current, so a test can still find one after the next
    // has taken its place.
    QStringList notices;
    QMetaObject::Connection noticeWatch;

    // A reference into the server's live state: tests read from it what a save stored, and write
    // to it to change the title behind the page's back. The lookups are dereferenced unchecked, so
    // the ensemble and title must exist.
    fake::Title &serverTitle() { return *env->api.server.state().ensemble(ensemble)->title(title); }
    // The same path serves for injecting faults, holding requests and counting them. With
    // "/files/" and a part id appended it names one attachment.
    QString titlePath() const { return u"/ensembles/"_s + ensemble + u"/titles/"_s + title; }
    QString blobsPath() const { return u"/ensembles/"_s + ensemble + u"/blobs"_s; }

    // Writes the bytes into the test's folder under exactly this name, since the name is what gets
    // matched to a part. The QFile closes when the function returns, so the content is complete
    // before any drop reads it. Using a name twice in one test overwrites the first file.
    QUrl file(const QString &name, const QByteArray &bytes) const
    {
        QFile f(folder->filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return QUrl::fromLocalFile(f.fileName());
    }
    QUrl pdfFile(const QString &name) const { return file(name, FakeEnsembleServer::pdf(name)); }

    // Null when no such item can be clicked, which is how the tests assert that something is
    // absent. The lookup is made anew on each call, so no pointer is kept across a reload.
    QQuickItem *shown(const QString &name) const { return findClickable(w->window(), name); }
    void click(const QString &name)
    {
        QQuickItem *item = nullptr;
        // The assignment sits inside the polled condition, so each try searches again and the item
        // clicked is the one found last.
        QTRY_VERIFY2((item = shown(name)) != nullptr, qPrintable(name));
        clickItem(w->window(), item);
    }
    TitleDetailViewModel *vm() const { return w->find<TitleDetailViewModel>(u"titleDetailViewModel"_s); }
    TitleAssemblyGridState *grid() const { return vm() ? vm()->grid() : nullptr; }
    // Finds the slot afresh each time, because a successful save replaces the editor. The pointer
    // is meant for immediate use, not for keeping across a save.
    const AssemblySlot *slot(const QString &partName) const
    {
        return grid() ? grid()->assembly()->slot(part.value(partName)) : nullptr;
    }
    // Returns an empty string when the card is not shown, when it has no such child, or when the
    // child is hidden. A card whose pill has gone therefore reads as QString().
    QString cardText(const QString &partName, const char *child) const
    {
        QQuickItem *card = shown(u"partCard:"_s + part.value(partName));
        QQuickItem *item = card ? findVisual(card, QString::fromLatin1(child)) : nullptr;
        return item && item->isVisible() ? item->property("text").toString() : QString();
    }
    QString pill(const QString &partName) const { return cardText(partName, "partCardPill"); }
    QString fileLine(const QString &partName) const { return cardText(partName, "partCardFile"); }
    QString text(const QString &name) const
    {
        QQuickItem *item = shown(name);
        return item ? item->property("text").toString() : QString();
    }

    // Waits until the first load has put up the editor, named "assembly-1"; a reload after a save
    // brings "assembly-2". Call it after preparing the server data and only where the load
    // succeeds and the title has parts, since otherwise that editor does not come.
    void openPage(bool animated = false)
    {
        w = std::make_unique<QmlWindow>(u"TitleDetailPage { anchors.fill: parent; ensembleId: \""_s + ensemble +
                                            u"\"; titleId: \""_s + title + u"\" }\nNoticeHost {}"_s,
                                        QSize(1280, 800), env->services.get());
        QVERIFY2(w->ok(), qPrintable(w->errors()));
        QTRY_VERIFY(shown(u"assembly-1"_s));
        // Only possible after the wait above, because the grid is reached through the loaded page.
        // Most tests turn the animation off so files settle without flying.
        grid()->setAnimated(animated);
    }

    // A real drag from the desktop: enter, move and drop with file URLs.
    void dropOn(QQuickItem *target, const QList<QUrl> &urls)
    {
        QVERIFY(target);
        const QPoint p = settledCentreOf(target);
        // On the stack is enough: sendEvent() delivers synchronously, so the data outlives all
        // three events.
        QMimeData mime;
        mime.setUrls(urls);
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        // The order matters: Qt Quick hands a drop to the item that took the enter or move before
        // it, so a drop sent alone would not follow the path a real one takes.
        QDragEnterEvent enter(p, actions, &mime, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w->window(), &enter);
        QDragMoveEvent move(p, actions, &mime, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w->window(), &move);
        QDropEvent drop(QPointF(p), actions, &mime, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w->window(), &drop);
        // A QDropEvent starts out ignored, so being accepted means that an item really took the
        // files.
        QVERIFY(drop.isAccepted());
    }
    void dropOnZone(const QList<QUrl> &urls)
    {
        QQuickItem *zone = nullptr;
        QTRY_VERIFY((zone = shown(u"dropZone"_s)) != nullptr);
        dropOn(zone, urls);
    }
    void dropOnCard(const QString &partName, const QList<QUrl> &urls)
    {
        QQuickItem *card = nullptr;
        QTRY_VERIFY((card = shown(u"partCard:"_s + part.value(partName))) != nullptr);
        dropOn(card, urls);
    }
    // Opens the card's menu, picks the entry and returns only once the menu has closed, so the
    // next click cannot land on a popup still fading out.
    void cardMenu(const QString &partName, const QString &entry)
    {
        QQuickItem *button = nullptr;
        QTRY_VERIFY((button = shown(u"cardMenu:"_s + part.value(partName))) != nullptr);
        // Looked up before the click and held in a QPointer, because the chosen action may rebuild
        // the card and delete the menu along with it.
        QPointer<QObject> popup = button->findChild<QObject *>(u"rowActionsMenu"_s);
        QVERIFY(popup);
        clickItem(w->window(), button);
        // "opened" turns true only when the enter transition has ended, so the entry is no longer
        // moving when it is clicked.
        QTRY_VERIFY(popup->property("opened").toBool());
        click(u"rowAction:"_s + entry);
        // A deleted menu counts as closed.
        QTRY_VERIFY(!popup || !popup->property("visible").toBool());
    }
    // A mouse drag from one item to another, in small steps as a hand makes it.
    void drag(const QString &fromName, const QString &toName)
    {
        QQuickItem *from = nullptr;
        QQuickItem *to = nullptr;
        QTRY_VERIFY((from = shown(fromName)) != nullptr);
        QTRY_VERIFY((to = shown(toName)) != nullptr);
        // Both centres are taken before the press, so the path stays fixed whatever the layout
        // does once the drag starts.
        const QPoint a = settledCentreOf(from);
        const QPoint b = settledCentreOf(to);
        QTest::mousePress(w->window(), Qt::LeftButton, Qt::NoModifier, a);
        // Multiplying before dividing makes the last step land exactly on the target. For a
        // distance of 240 the moves go to 20, 40 and so on up to 240. Several moves are needed so
        // the drag threshold is passed and the target sees the pointer arrive.
        for (int i = 1; i <= 12; ++i)
            QTest::mouseMove(w->window(), a + (b - a) * i / 12);
        QTest::mouseRelease(w->window(), Qt::LeftButton, Qt::NoModifier, b);
    }
    // Several popups can share one name, one per card for instance, so all of them must be hidden.
    // Finding none also counts as gone.
    bool popupGone(const QString &name) const
    {
        for (QObject *o : w->window()->findChildren<QObject *>(name)) {
            if (o->property("visible").toBool())
                return false;
        }
        return true;
    }
    // Compares whole texts, not parts of them: a notice of several lines has to be given complete
    // with its line breaks.
    bool noticeSeen(const QString &text) const { return notices.contains(text); }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<AdminEnsembleEnv>();
        folder = std::make_unique<QTemporaryDir>();
        auto &s = env->api.server;
        ensemble = env->addEnsemble(u"Big Band"_s);
        // Qt Test runs all test functions on the same object, so ids from the previous test's
        // server would otherwise remain.
        part.clear();
        for (const QString &name : {u"Alto Sax 1"_s, u"Alto Sax 2"_s, u"Tenor Sax"_s, u"Trumpet 1"_s, u"Trumpet 2"_s,
                                    u"Trombone"_s, u"Piano"_s, u"Drums"_s})
            part.insert(name, s.addPart(ensemble, name));
        title = s.addTitle(ensemble, u"Blue Train"_s);
        env->signIn();
        notices.clear();
        // Connected after signing in, so the list starts with what the test itself causes. An
        // empty current text only means that a notice has left, and is skipped.
        noticeWatch = connect(env->services->noticeCenter(), &NoticeCenter::currentChanged, this, [this] {
            if (!env->services->noticeCenter()->current().isEmpty())
                notices << env->services->noticeCenter()->current();
        });
    }
    void cleanup()
    {
        // First, because the lambda reads env, and unique_ptr::reset() clears the pointer before
        // it deletes the object: a notice raised during the teardown would go through a null env.
        disconnect(noticeWatch);
        // The window uses the services that env owns, so it has to go before env.
        w.reset();
        env.reset();
        folder.reset();
    }

    // With more than ten parts the grid offers "Missing only": the cards that
    // still lack a file (neither a file nor tacet) stay, the others go.
    void missingOnlyKeepsTheCardsWithoutAFile()
    {
        auto &s = env->api.server;
        // Eight parts from init() and these four make twelve, which is above the ten at which the
        // filter is still left out.
        for (const QString &name : {u"Bass"_s, u"Guitar"_s, u"Vibes"_s, u"Flute"_s})
            part.insert(name, s.addPart(ensemble, name));
        s.addFile(ensemble, title, part.value(u"Piano"_s), FakeEnsembleServer::pdf(u"piano"_s), u"piano.pdf"_s);
        // The note is empty on purpose: a part counts as tacet by having an entry, not by having a
        // text.
        serverTitle().tacets.insert(part.value(u"Drums"_s), {});
        openPage();
        QTRY_VERIFY(shown(u"missingOnlyChip"_s));
        QVERIFY(shown(u"partCard:"_s + part.value(u"Piano"_s)));
        QVERIFY(shown(u"partCard:"_s + part.value(u"Drums"_s)));

        click(u"missingOnlyChip"_s);
        // Only the first check has to poll. The filter works on all cards at once, so the others
        // can be compared directly afterwards.
        QTRY_VERIFY(!shown(u"partCard:"_s + part.value(u"Piano"_s)));
        QVERIFY(!shown(u"partCard:"_s + part.value(u"Drums"_s)));
        for (const QString &name : {u"Alto Sax 1"_s, u"Trombone"_s, u"Flute"_s})
            QVERIFY2(shown(u"partCard:"_s + part.value(name)), qPrintable(name));

        // The chip is a toggle: a second click brings the hidden cards back.
        click(u"missingOnlyChip"_s);
        QTRY_VERIFY(shown(u"partCard:"_s + part.value(u"Piano"_s)));
        QVERIFY(shown(u"partCard:"_s + part.value(u"Drums"_s)));
    }

    void droppedPartFilesAreMatchedAndSavedOntoTheirParts()
    {
        openPage();
        QCOMPARE(text(u"progressLine"_s), u"0 of 8 parts filled · 8 missing"_s);
        // Ten parts or fewer need no filter.
        QVERIFY(!shown(u"missingOnlyChip"_s));
        QCOMPARE(text(u"saveText"_s), u"Nothing new to save."_s);
        QVERIFY(!shown(u"saveButton"_s)->isEnabled());
        const QList<QUrl> urls{pdfFile(u"Blue Train - Alto 1.pdf"_s), pdfFile(u"Blue Train - Alto 2.pdf"_s),
                               pdfFile(u"Tenor.pdf"_s), pdfFile(u"1st Trumpet.pdf"_s), pdfFile(u"Trumpet 2.pdf"_s),
                               pdfFile(u"Trombone.pdf"_s), pdfFile(u"Piano.pdf"_s),
                               // A picture becomes a one-page PDF named after it.
                               file(u"Drums.png"_s, pictureBytes("PNG")),
                               // Not one of the eight types: left out without a word.
                               file(u"notes.txt"_s, "rehearsal at 8")};
        dropOnZone(urls);
        // Eight out of nine dropped files, as the text file does not count. The wait also covers
        // the conversion of the picture.
        QTRY_COMPARE(grid()->pendingCount(), 8);
        QCOMPARE(grid()->trayCount(), 0);
        // The extension changes with the conversion, and this new name is also the one stored on
        // the server.
        QCOMPARE(slot(u"Drums"_s)->staged->name, u"Drums.pdf"_s);
        QCOMPARE(slot(u"Trumpet 1"_s)->staged->name, u"1st Trumpet.pdf"_s);
        QTRY_COMPARE(pill(u"Piano"_s), u"New"_s);
        // With nothing missing, the second half of the line falls away instead of reading "0
        // missing".
        QCOMPARE(text(u"progressLine"_s), u"8 of 8 parts filled"_s);
        QCOMPARE(text(u"saveText"_s), u"8 changes to save."_s);
        // This is where the silent skipping of notes.txt is checked. An empty PDF, by contrast, is
        // named in a notice.
        QVERIFY(notices.isEmpty());

        click(u"saveButton"_s);
        QTRY_VERIFY(noticeSeen(u"Saved 8 changes."_s));
        // The editor's number goes up because a complete save reloads the page; the texts checked
        // below come from that second editor.
        QTRY_VERIFY(shown(u"assembly-2"_s));
        QHash<QString, QString> attached; // part id -> file name
        for (const fake::File &f : serverTitle().files)
            attached.insert(f.partId, f.filename);
        // The hash is keyed by part, so eight entries mean eight different parts: two files on the
        // same part would leave only seven.
        QCOMPARE(attached.size(), 8);
        QCOMPARE(attached.value(part.value(u"Alto Sax 2"_s)), u"Blue Train - Alto 2.pdf"_s);
        QCOMPARE(attached.value(part.value(u"Trumpet 1"_s)), u"1st Trumpet.pdf"_s);
        QCOMPARE(attached.value(part.value(u"Drums"_s)), u"Drums.pdf"_s);
        // The stored bytes are a PDF, also for the picture.
        for (const fake::File &f : serverTitle().files)
            QVERIFY(env->api.server.state().blobs.value(f.blobSha).startsWith("%PDF"));
        // One upload for each file, none sent twice.
        QCOMPARE(env->api.server.count("POST", blobsPath()), 8);
        // The reloaded editor shows the server's files and nothing pending.
        QTRY_COMPARE(fileLine(u"Drums"_s), u"Drums.pdf"_s);
        QCOMPARE(pill(u"Drums"_s), QString());
        QCOMPARE(text(u"saveText"_s), u"Nothing new to save."_s);
    }

    void placedFilesFlyFromTheTrayAndRefusedOnesAreNamed()
    {
        openPage(/*animated*/ true);
        dropOnZone({pdfFile(u"Trumpet 1.pdf"_s), pdfFile(u"Trumpet 2.pdf"_s), pdfFile(u"Scan 0001.pdf"_s),
                    file(u"Horn.pdf"_s, QByteArray())});
        // The refused file does not hold up the other three; its reason is given under its name.
        QTRY_VERIFY(noticeSeen(u"Not added:\nHorn.pdf: The file is empty."_s));
        // All three arrive in the tray first; the two that match then fly off, one after the other.
        QTRY_VERIFY(!grid()->placing());
        QCOMPARE(grid()->trayCount(), 1);
        // A staged file's id is "f", its running number in drop order from 0, a colon and its
        // name. The later chip and slot lookups rely on this, as in "f2:Scan 0001.pdf" for the
        // third file.
        QCOMPARE(slot(u"Trumpet 1"_s)->staged->id, u"f0:Trumpet 1.pdf"_s);
        QCOMPARE(slot(u"Trumpet 2"_s)->staged->id, u"f1:Trumpet 2.pdf"_s);
        QCOMPARE(text(u"trayHeader"_s), u"Unassigned (1)"_s);

        // Tap-to-place: the chip, then the card.
        click(u"trayChip:f2:Scan 0001.pdf"_s);
        // With a chip selected, an empty card invites a tap in place of its "No file yet" line.
        QTRY_COMPARE(fileLine(u"Piano"_s), u"Tap to place here"_s);
        click(u"partCard:"_s + part.value(u"Piano"_s));
        QTRY_COMPARE(slot(u"Piano"_s)->staged->name, u"Scan 0001.pdf"_s);
        // Placing a file ends the selection, so the next click on a card does not try to place it
        // again.
        QVERIFY(grid()->selectedTrayFileId().isEmpty());
        QTRY_VERIFY(!shown(u"tray"_s));
    }

    void removingAStagedFileReturnsItToTheTray()
    {
        openPage();
        dropOnZone({pdfFile(u"Piano.pdf"_s)});
        QTRY_COMPARE(pill(u"Piano"_s), u"New"_s);
        QCOMPARE(text(u"saveText"_s), u"1 change to save."_s);
        // "Remove" because the part has no server file underneath; above one, the same action is
        // called "Undo replacement".
        QCOMPARE(shown(u"cardAction:"_s + part.value(u"Piano"_s))->property("tooltip").toString(), u"Remove"_s);
        click(u"cardAction:"_s + part.value(u"Piano"_s));
        QTRY_COMPARE(text(u"trayHeader"_s), u"Unassigned (1)"_s);
        QVERIFY(!slot(u"Piano"_s)->staged);
        QCOMPARE(pill(u"Piano"_s), QString());
        QCOMPARE(fileLine(u"Piano"_s), u"No file yet"_s);
        // A file in the tray belongs to no part and so is no change to save.
        QCOMPARE(text(u"saveText"_s), u"Nothing new to save."_s);
        QVERIFY(!shown(u"saveButton"_s)->isEnabled());
        // Nothing was sent to the server.
        QCOMPARE(env->api.server.count("POST", blobsPath()), 0);
    }

    void stagedFilesAreDraggedBetweenCardsAndBackToTheTray()
    {
        openPage();
        dropOnZone({pdfFile(u"Trumpet 1.pdf"_s), pdfFile(u"Trumpet 2.pdf"_s), pdfFile(u"Scan 0001.pdf"_s)});
        // Three files, but two pending: the scan matches no part and waits in the tray.
        QTRY_COMPARE(grid()->pendingCount(), 2);
        // Onto a card with a staged file of its own: the two swap.
        drag(u"partCard:"_s + part.value(u"Trumpet 1"_s), u"partCard:"_s + part.value(u"Trumpet 2"_s));
        // Files keep the place they were dragged to. The names are not matched again, so Trumpet 2
        // may hold "Trumpet 1.pdf".
        QTRY_COMPARE(slot(u"Trumpet 2"_s)->staged->name, u"Trumpet 1.pdf"_s);
        QCOMPARE(slot(u"Trumpet 1"_s)->staged->name, u"Trumpet 2.pdf"_s);
        // From the tray onto an empty card.
        drag(u"trayChip:f2:Scan 0001.pdf"_s, u"partCard:"_s + part.value(u"Piano"_s));
        QTRY_VERIFY(slot(u"Piano"_s)->staged);
        QTRY_VERIFY(!shown(u"tray"_s));
        // The tray went away with its last chip. A file that matches no part brings it back, so
        // there is something to drag onto.
        dropOnZone({pdfFile(u"notes.pdf"_s)});
        QTRY_VERIFY(shown(u"tray"_s));
        // Onto the tray: back to its end, and the card's pill goes.
        drag(u"partCard:"_s + part.value(u"Piano"_s), u"tray"_s);
        QTRY_COMPARE(text(u"trayHeader"_s), u"Unassigned (2)"_s);
        // notes.pdf was already there, so the returned scan must come second to be at the end.
        QCOMPARE(grid()->assembly()->tray().last().file.name, u"Scan 0001.pdf"_s);
        QTRY_COMPARE(pill(u"Piano"_s), QString());
    }

    void aFailedUploadHalfWayKeepsTheSavedStepsAndShowsTheRestPending()
    {
        env->api.server.addFile(ensemble, title, part.value(u"Trumpet 1"_s), FakeEnsembleServer::pdf(u"t1"_s),
                            u"old trumpet 1.pdf"_s);
        env->api.server.addFile(ensemble, title, part.value(u"Trumpet 2"_s), FakeEnsembleServer::pdf(u"t2"_s),
                            u"old trumpet 2.pdf"_s);
        openPage();
        QTRY_COMPARE(fileLine(u"Trumpet 1"_s), u"old trumpet 1.pdf"_s);
        cardMenu(u"Trumpet 1"_s, u"Remove file"_s);
        cardMenu(u"Trumpet 2"_s, u"Remove file"_s);
        QTRY_COMPARE(pill(u"Trumpet 2"_s), u"Removed"_s);
        // One file dropped on a card goes to that card, whatever its name.
        dropOnCard(u"Piano"_s, {pdfFile(u"Keys chart.pdf"_s)});
        QTRY_COMPARE(pill(u"Piano"_s), u"New"_s);
        // A tacet mark with a note, through the card's menu and the dialog.
        cardMenu(u"Drums"_s, u"Mark tacet…"_s);
        QTRY_VERIFY(shown(u"tacetNoteField"_s));
        QCOMPARE(text(u"tacetDialogTitle"_s), u"Mark Drums as tacet"_s);
        // The keys go to the window and reach whichever item has the focus, so the dialog must
        // have put it into the note field by now.
        typeText(w->window(), u"brushes only"_s);
        click(u"tacetConfirm"_s);
        QTRY_COMPARE(fileLine(u"Drums"_s), u"Tacet · brushes only"_s);
        // The closing dialog still takes clicks until its exit transition ends.
        QTRY_VERIFY(popupGone(u"tacetDialog"_s));
        // Two removals, one new file and one tacet mark. A save works through them in that order,
        // which the counts below depend on.
        QCOMPARE(text(u"saveText"_s), u"4 changes to save."_s);

        fake::Fault full = fake::Fault::error(507, u"storage_full"_s, u"Storage is full"_s);
        // The fault is used up by the first upload, so the second save further down can succeed.
        full.times = 1;
        env->api.server.inject("POST", blobsPath(), full);
        // Keeps the upload waiting at the server, so the text shown in the middle of a save can be
        // read without a race. release() then lets the error out.
        env->api.server.hold("POST", blobsPath());
        click(u"saveButton"_s);
        QTRY_COMPARE(env->api.server.heldCount(), 1);
        // Both removals were saved before the upload; the bar counts them.
        QCOMPARE(text(u"saveText"_s), u"Saving 2 of 4"_s);
        QVERIFY(!shown(u"saveButton"_s)->isEnabled());
        env->api.server.release();
        QTRY_VERIFY(noticeSeen(u"Storage is full"_s));
        // Four changes less the two removals already done.
        QTRY_COMPARE(text(u"saveText"_s), u"2 changes to save."_s);

        // On the server: both files gone, nothing attached, no tacet mark.
        QVERIFY(serverTitle().files.isEmpty());
        // The tacet mark comes after the upload, so the failed upload kept it from being sent.
        QVERIFY(serverTitle().tacets.isEmpty());
        // On screen, without a reload: the removals saved, the rest pending.
        QVERIFY(shown(u"assembly-1"_s));
        QCOMPARE(fileLine(u"Trumpet 1"_s), u"No file yet"_s);
        QCOMPARE(pill(u"Trumpet 1"_s), QString());
        QCOMPARE(pill(u"Piano"_s), u"New"_s);
        QCOMPARE(pill(u"Drums"_s), u"New"_s);
        // A save that got only part of the way announces the error alone, not what it managed.
        QVERIFY(!std::any_of(notices.cbegin(), notices.cend(), [](const QString &n) { return n.startsWith(u"Saved"_s); }));
        QVERIFY(shown(u"saveButton"_s)->isEnabled());
        // The count before the second save. It must still be 1 afterwards, which shows that the
        // finished removal is not repeated.
        QCOMPARE(env->api.server.count("DELETE", titlePath() + u"/files/"_s + part.value(u"Trumpet 1"_s)), 1);

        // Saving again sends only what is still pending.
        click(u"saveButton"_s);
        // Counts the steps of this run only: the upload and the tacet mark.
        QTRY_VERIFY(noticeSeen(u"Saved 2 changes."_s));
        QCOMPARE(env->api.server.count("DELETE", titlePath() + u"/files/"_s + part.value(u"Trumpet 1"_s)), 1);
        QCOMPARE(serverTitle().files.size(), 1);
        QCOMPARE(serverTitle().files.first().partId, part.value(u"Piano"_s));
        QCOMPARE(serverTitle().tacets.value(part.value(u"Drums"_s)), u"brushes only"_s);
    }

    // Another admin removed Trumpet 1's file while this page showed it: the
    // removal the server answers with "No such file" is done all the same,
    // and the save goes on to the upload behind it.
    void aRemovalOfAFileAnotherAdminRemovedCountsAsSaved()
    {
        env->api.server.addFile(ensemble, title, part.value(u"Trumpet 1"_s), FakeEnsembleServer::pdf(u"t1"_s),
                                u"old trumpet 1.pdf"_s);
        openPage();
        QTRY_COMPARE(fileLine(u"Trumpet 1"_s), u"old trumpet 1.pdf"_s);
        cardMenu(u"Trumpet 1"_s, u"Remove file"_s);
        QTRY_COMPARE(pill(u"Trumpet 1"_s), u"Removed"_s);
        dropOnCard(u"Piano"_s, {pdfFile(u"Keys chart.pdf"_s)});
        QTRY_COMPARE(pill(u"Piano"_s), u"New"_s);
        QCOMPARE(text(u"saveText"_s), u"2 changes to save."_s);
        // Changes the server's state directly, without a request, so the page goes on showing the
        // file and its pending removal.
        serverTitle().files.clear();

        click(u"saveButton"_s);
        // Both steps count: the removal of the file already gone and the upload to Piano.
        QTRY_VERIFY(noticeSeen(u"Saved 2 changes."_s));
        QVERIFY(!noticeSeen(u"No such file"_s));
        QTRY_VERIFY(shown(u"assembly-2"_s));
        // The second half needs this reload: only as a server file does Piano's file get the menu
        // with "Remove file".
        QTRY_COMPARE(text(u"saveText"_s), u"Nothing new to save."_s);
        QCOMPARE(env->api.server.count("DELETE", titlePath() + u"/files/"_s + part.value(u"Trumpet 1"_s)), 1);
        QCOMPARE(serverTitle().files.size(), 1);
        QCOMPARE(serverTitle().files.first().partId, part.value(u"Piano"_s));
        QCOMPARE(fileLine(u"Trumpet 1"_s), u"No file yet"_s);

        // A removal that fails otherwise still stops the save.
        cardMenu(u"Piano"_s, u"Remove file"_s);
        QTRY_COMPARE(text(u"saveText"_s), u"1 change to save."_s);
        env->api.server.inject("DELETE", titlePath() + u"/files/"_s + part.value(u"Piano"_s),
                               fake::Fault::error(500, u"boom"_s, u"Server trouble"_s));
        click(u"saveButton"_s);
        QTRY_VERIFY(noticeSeen(u"Server trouble"_s));
        // The removal stays pending and can be tried again, and the file is still on the server.
        QTRY_COMPARE(text(u"saveText"_s), u"1 change to save."_s);
        QCOMPARE(serverTitle().files.size(), 1);
    }

    void filesDroppedWhileASaveRunsAreKept_data()
    {
        QTest::addColumn<bool>("saveFails");
        QTest::newRow("the save fails") << true;
        QTest::newRow("the save succeeds") << false;
    }
    // Two files are staged before the save and two more dropped while its first upload is held.
    // Whether the save then fails or succeeds, the later two must survive with their ids
    // unchanged.
    void filesDroppedWhileASaveRunsAreKept()
    {
        QFETCH(bool, saveFails);
        openPage();
        dropOnZone({pdfFile(u"Trumpet 1.pdf"_s), pdfFile(u"Trumpet 2.pdf"_s)});
        QTRY_COMPARE(grid()->pendingCount(), 2);
        // The fault is on attaching the file, not on uploading it: the bytes arrive, but the first
        // step of the save still fails, so neither Trumpet is saved.
        if (saveFails)
            env->api.server.inject("PUT", titlePath() + u"/files/"_s + part.value(u"Trumpet 1"_s),
                               fake::Fault::error(500, u"boom"_s, u"Server trouble"_s));
        env->api.server.hold("POST", blobsPath());
        click(u"saveButton"_s);
        QTRY_COMPARE(env->api.server.heldCount(), 1);
        // The total is fixed when the save starts; files dropped later do not raise it.
        QCOMPARE(text(u"saveText"_s), u"Saving 0 of 2"_s);
        // The editor stays usable while the save runs.
        dropOnZone({pdfFile(u"Piano.pdf"_s), pdfFile(u"Scan 0001.pdf"_s)});
        QTRY_COMPARE(pill(u"Piano"_s), u"New"_s);
        env->api.server.release();
        if (saveFails) {
            QTRY_VERIFY(noticeSeen(u"Server trouble"_s));
            // Both Trumpets and the new Piano file. The scan lies in the tray and does not count.
            QTRY_COMPARE(text(u"saveText"_s), u"3 changes to save."_s);
            QVERIFY(shown(u"assembly-1"_s));
            QVERIFY(serverTitle().files.isEmpty());
        } else {
            QTRY_VERIFY(noticeSeen(u"Saved 2 changes."_s));
            QTRY_VERIFY(shown(u"assembly-2"_s));
            QCOMPARE(serverTitle().files.size(), 2);
            // The reloaded editor still holds what came in during the save.
            QTRY_COMPARE(text(u"saveText"_s), u"1 change to save."_s);
        }
        // The third file dropped in this test, so number 2. The id is the same after a reload,
        // which shows that the staged file was carried over and not added again.
        QCOMPARE(slot(u"Piano"_s)->staged->id, u"f2:Piano.pdf"_s);
        QCOMPARE(text(u"trayHeader"_s), u"Unassigned (1)"_s);
        // New files go on with new numbers.
        dropOnZone({pdfFile(u"Drums.pdf"_s)});
        QTRY_VERIFY(slot(u"Drums"_s)->staged);
        // Numbers 0 to 3 went to the first four files. Starting again after the reload would give
        // ids that files still held here already have.
        QCOMPARE(slot(u"Drums"_s)->staged->id, u"f4:Drums.pdf"_s);
    }

    void aSaveGoesOnWhenThePageIsLeft()
    {
        openPage();
        dropOnZone({pdfFile(u"Trumpet 1.pdf"_s), pdfFile(u"Trumpet 2.pdf"_s)});
        QTRY_COMPARE(grid()->pendingCount(), 2);
        env->api.server.hold("POST", blobsPath());
        click(u"saveButton"_s);
        QTRY_COMPARE(env->api.server.heldCount(), 1);
        // Destroys the page and its view model while the upload is held. The account and its
        // services live on in env, and the save has to finish with those alone.
        w.reset();
        env->api.server.release();
        // Both uploads still reach their parts, one after the other; nothing is shown.
        QTRY_COMPARE(serverTitle().files.size(), 2);
        QCOMPARE(env->api.server.count("POST", blobsPath()), 2);
        // The list is filled from the notice center itself, not from the window, so the text is
        // missing because it was not raised and not merely because no window showed it.
        QVERIFY(!noticeSeen(u"Saved 2 changes."_s));
    }

    void aCardWithAServerFileOpensItsViewer()
    {
        env->api.server.addFile(ensemble, title, part.value(u"Piano"_s), FakeEnsembleServer::pdf(u"p"_s), u"piano.pdf"_s);
        // A file of no part is not shown anywhere.
        env->api.server.addFile(ensemble, title, QString(), FakeEnsembleServer::pdf(u"all"_s), u"cover.pdf"_s);
        openPage();
        QTRY_COMPARE(fileLine(u"Piano"_s), u"piano.pdf"_s);
        QVERIFY(!w->visibleTexts().contains(u"cover.pdf"_s));
        // cover.pdf has an empty part id, so it fills no part and leaves the count at one.
        QCOMPARE(text(u"progressLine"_s), u"1 of 8 parts filled · 7 missing"_s);
        // The spy has to exist before the click, as it records only signals sent after it was
        // made.
        QSignalSpy viewed(vm(), &TitleDetailViewModel::viewRequested);
        click(u"partCard:"_s + part.value(u"Piano"_s));
        QTRY_COMPARE(viewed.size(), 1);
        // The signal carries the file's id, the part's name and the blob's hash, in that order.
        // Piano's file was added first, so it is the first in the server's list.
        QCOMPARE(viewed.first().at(0).toString(), serverTitle().files.first().id);
        QCOMPARE(viewed.first().at(1).toString(), u"Piano"_s);
        QCOMPARE(viewed.first().at(2).toString(), serverTitle().files.first().blobSha);
    }

    // What a card shows for each state a part can be in, read from the
    // grid's card model over a small assembly made here.
    void cardsShowWhatASaveWouldChange_data()
    {
        // A code for what is done to the assembly. The prefix "tacet:" or "empty:" chooses the
        // part and the rest names the edit; a code without a prefix acts on the part with the
        // server file.
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("fileText");
        QTest::addColumn<bool>("struck");
        QTest::addColumn<QString>("pill");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("tooltip");
        // Part "p" starts with the server file "server.pdf"; part "t" with the server tacet "Sit out".
        QTest::newRow("server file") << "" << "server.pdf" << false << "" << "fileMenu" << "File options";
        QTest::newRow("server file marked for removal")
            << "remove" << "server.pdf" << true << "Removed" << "undoRemove" << "Undo remove";
        QTest::newRow("staged over the server file")
            << "stage" << "new.pdf" << false << "Replaces" << "unassign" << "Undo replacement";
        QTest::newRow("server tacet") << "tacet:" << "Tacet · Sit out" << false << "" << "tacetMenu" << "Tacet options";
        QTest::newRow("server tacet cleared")
            << "tacet:clear" << "Tacet · Sit out" << true << "Removed" << "undoTacet" << "Undo clear";
        QTest::newRow("server tacet note edited")
            << "tacet:note" << "Tacet · Play the last chord" << false << "Edited" << "undoTacet" << "Undo tacet";
        QTest::newRow("empty part marked tacet without a note")
            << "empty:tacet" << "Tacet" << false << "New" << "undoTacet" << "Undo tacet";
        QTest::newRow("empty part") << "empty:" << "No file yet" << false << "" << "partMenu" << "Part options";
        QTest::newRow("staged on an empty part") << "empty:stage" << "new.pdf" << false << "New" << "unassign" << "Remove";
        // The full name has 69 characters: 23 a, 22 x, 20 b and ".pdf". The card keeps the first
        // 23 and the last 24 and puts one ellipsis in place of the 22 x, which leaves 48 and keeps
        // the extension readable.
        QTest::newRow("long name, middle cut")
            << "empty:long" << u"%1…%2"_s.arg(QString(23, u'a'), QString(20, u'b') + u".pdf"_s) << false << "New"
            << "unassign" << "Remove";
    }
    void cardsShowWhatASaveWouldChange()
    {
        QFETCH(QString, edit);
        const PartMatcher matcher;
        // The order gives the model's rows: 0 for the part with a server file, 1 for the tacet
        // part, 2 for the empty one.
        const QList<PartSlot> slotList = partSlotsFrom(matcher, {{u"p"_s, u"Piano"_s}, {u"t"_s, u"Tuba"_s},
                                                                 {u"e"_s, u"Drums"_s}});
        TitleAssembly assembly({{u"p"_s, ExistingAttachment{u"server.pdf"_s}}}, matcher, slotList,
                               {{u"t"_s, u"Sit out"_s}});
        // Made under an object the root serves, as the title page makes it.
        QObject page;
        env->services->serve(&page);
        // Declared after the assembly it points to and after its parent, so it is destroyed before
        // both. With the order reversed, the parent would try to delete an object on the stack.
        TitleAssemblyGridState state(&assembly, {}, {}, &page);
        // Attached before the edits below, so it also checks the signals the model sends for them
        // and reports a breach as a test failure.
        QAbstractItemModelTester tester(state.cards(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        int row = 0;
        const ImportFile staged = ImportFile::numbered(0, u"new.pdf"_s, "%PDF");
        if (edit == u"remove"_s)
            assembly.markRemoveExisting(u"p"_s);
        else if (edit == u"stage"_s)
            assembly.stageForPart(u"p"_s, staged);
        else if (edit.startsWith(u"tacet:"_s))
            row = 1;
        else if (edit.startsWith(u"empty:"_s))
            row = 2;
        // A bare "tacet:" or "empty:" matches none of these branches, so those cases show the part
        // as loaded. Notes are trimmed: "  Play the last chord " loses its outer blanks, and a
        // note of blanks alone becomes no note, so the card reads just "Tacet".
        if (edit == u"tacet:clear"_s)
            assembly.clearTacet(u"t"_s);
        else if (edit == u"tacet:note"_s)
            assembly.markTacet(u"t"_s, u"  Play the last chord "_s);
        else if (edit == u"empty:tacet"_s)
            assembly.markTacet(u"e"_s, u"   "_s);
        else if (edit == u"empty:stage"_s)
            assembly.stageForPart(u"e"_s, staged);
        else if (edit == u"empty:long"_s)
            assembly.stageForPart(u"e"_s, ImportFile::numbered(1, QString(23, u'a') + QString(22, u'x') +
                                                                     QString(20, u'b') + u".pdf"_s, "%PDF"));
        const QModelIndex index = state.cards()->index(row);
        // QTEST compares the value with the column of that name in the current data row.
        QTEST(index.data(PartCardsModel::FileTextRole).toString(), "fileText");
        QTEST(index.data(PartCardsModel::StruckRole).toBool(), "struck");
        QTEST(index.data(PartCardsModel::PillRole).toString(), "pill");
        QTEST(index.data(PartCardsModel::ActionRole).toString(), "action");
        QTEST(index.data(PartCardsModel::ActionTooltipRole).toString(), "tooltip");
    }

    void aLoadShowsTheErrorViewOrTheNoPartsHint()
    {
        // Set before the window is made, because the page sends its first request as soon as it
        // exists.
        env->api.server.inject("GET", titlePath(), fake::Fault::error(500, u"boom"_s, u"Server trouble"_s));
        // Made here and not with openPage(), which waits for an editor that a failed load does not
        // bring.
        w = std::make_unique<QmlWindow>(u"TitleDetailPage { anchors.fill: parent; ensembleId: \""_s + ensemble +
                                            u"\"; titleId: \""_s + title + u"\" }"_s,
                                        QSize(1280, 800), env->services.get());
        QTRY_VERIFY(shown(u"titleDetailError"_s));
        QCOMPARE(text(u"emptyStateTitle"_s), u"Couldn't load this title"_s);
        // The title's name comes with the load, so until one succeeds the bar shows a general
        // word.
        QCOMPARE(text(u"appBarTitle"_s), u"Chart"_s);
        env->api.server.clearFaults();
        // Emptied before the retry, so a single click shows both that the page loads again and
        // that it gives the hint for an ensemble without parts.
        env->api.server.state().ensemble(ensemble)->parts.clear();
        click(u"emptyStateAction"_s);
        QTRY_VERIFY(shown(u"titleDetailNoParts"_s));
        QCOMPARE(text(u"appBarTitle"_s), u"Blue Train"_s);
        // Without parts there is nothing to put a file on, so the page offers no place to drop
        // one.
        QVERIFY(!shown(u"dropZone"_s));
    }
};

// Supplies main() with the application object the windows need. The .moc include has to follow
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestTitleDetailPage)
#include "tst_title_detail_page.moc"
