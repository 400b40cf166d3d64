// The unsaved state of one title in the title editor: planning drops onto
// parts, the grid's edits, the pending changes and the saved steps.
#include "features/ensemble/import/title_assembly.h"

#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

// Drives the editing state of one title through short worded steps and compares it, as one line of
// text, with the expected state. Each test starts from the same five parts. apply turns a step
// into a call, describe prints the slots and the tray, and a signal spy counts notifications,
// since a refused or repeated edit must stay silent. For saving, runSave plays the server: it
// takes the pending changes, reports each one as committed, and can fail or let an edit in midway.
// What is still pending afterwards must be exactly what was not sent.
class TestTitleAssembly : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsFromTheServersState();
    void plansDropsOntoFreeParts_data();
    void plansDropsOntoFreeParts();
    void edits_data();
    void edits();
    void pendingChangesInSlotOrder();
    void trayStagingPutsPlacementsFirst();
    void aSaveKeepsWhatWasNotSent_data();
    void aSaveKeepsWhatWasNotSent();
    void editsDuringASaveStayPending_data();
    void editsDuringASaveStayPending();
};

namespace {

// Five parts: t1 Trumpet 1, t2 Trumpet 2, tb Trombone (has a server file),
// pn Piano, dr Drums (tacet on the server, without a note).
std::unique_ptr<TitleAssembly> makeAssembly()
{
    // The slots are built in a statement of their own before the matcher is moved into the
    // assembly. Using it after the move would read a moved-from object.
    PartMatcher matcher;
    const QList<PartSlot> parts = partSlotsFrom(matcher, {{u"t1"_s, u"Trumpet 1"_s},
                                                          {u"t2"_s, u"Trumpet 2"_s},
                                                          {u"tb"_s, u"Trombone"_s},
                                                          {u"pn"_s, u"Piano"_s},
                                                          {u"dr"_s, u"Drums"_s}});
    // "gone" is no part of the title; its server file is there to show that such an entry is
    // dropped. In the tacet table the key itself marks a part as tacet, and its empty value means
    // without a note.
    return std::make_unique<TitleAssembly>(QHash<QString, ExistingAttachment>{{u"tb"_s, {u"old-tbn.pdf"_s}},
                                                                              {u"gone"_s, {u"x.pdf"_s}}},
                                           std::move(matcher), parts,
                                           QHash<QString, QString>{{u"dr"_s, QString()}});
}

ImportFile file(int no, const QString &name) { return ImportFile::numbered(no, name, name.toUtf8()); }

// Tells two states apart that are easily confused: no mark prints nothing, while a mark without a
// note prints ''.
QString mark(const TacetMark &m) { return m ? u"'"_s + *m + u"'"_s : QString(); }

// One line per slot that holds anything, then the tray:
// "t1 +Trumpet 1.pdf; tb =old-tbn.pdf -rm; dr tacet='' was=''; tray: a.pdf".
QString describe(const TitleAssembly &a)
{
    // A text form makes a whole state comparable in one check, so an unexpected change in another
    // slot fails the row as well.
    QStringList parts;
    for (const AssemblySlot &s : a.slotList()) {
        QStringList fields;
        if (s.staged)
            fields << u"+"_s + s.staged->name;
        if (s.existing)
            fields << u"="_s + s.existing->filename;
        if (s.removeExisting)
            fields << u"-rm"_s;
        // Printed when either the current or the server's mark is set, so a cleared server tacet
        // stays visible as "tacet= was=''".
        if (s.tacet || s.tacetOriginal)
            fields << u"tacet="_s + mark(s.tacet) + u" was="_s + mark(s.tacetOriginal);
        if (!fields.isEmpty())
            parts << s.part.id + u' ' + fields.join(u' ');
    }
    QStringList tray;
    for (const TrayFile &t : a.tray())
        tray << t.file.name;
    // The tray is printed even when empty, so each expected text ends with "tray: " and the files,
    // if any.
    parts << u"tray: "_s + tray.join(u", "_s);
    return parts.join(u"; "_s);
}

// Steps as words: "stage t1 A.pdf", "fromTray A.pdf t2", "move t1 t2",
// "unassign t1", "remove tb", "undoRemove tb", "tacet pn <note>",
// "clearTacet dr", "undoTacet dr", "drop A.pdf|B.pdf", "discard A.pdf". Files are numbered in
// the order the steps name them.
void apply(TitleAssembly &a, const QString &step, int &nextNo)
{
    // Everything after the second blank goes into rest, so file names with blanks work: "stage pn
    // Old Piano.pdf" gives "pn" and "Old Piano.pdf".
    const QString verb = step.section(u' ', 0, 0);
    const QString arg1 = step.section(u' ', 1, 1);
    const QString rest = step.section(u' ', 2);
    if (verb == u"stage") {
        a.stageForPart(arg1, file(nextNo++, rest));
    } else if (verb == u"fromTray") {
        // Here the name comes first and may contain blanks, so the part is taken as the last word
        // and the name as everything between.
        const QString name = step.section(u' ', 1, -2);
        const QString part = step.section(u' ', -1);
        QString id;
        for (const TrayFile &t : a.tray()) {
            if (t.file.name == name)
                id = t.file.id;
        }
        // A name not found in the tray gets a made-up id, so the call is still made and the
        // assembly itself has to refuse it.
        a.assignFromTray(id.isEmpty() ? u"f99:"_s + name : id, part);
    } else if (verb == u"discard") {
        // The same made-up id as above. The name is a single word here, so a name with blanks
        // can't be discarded by a step.
        QString id = u"f99:"_s + arg1;
        for (const TrayFile &t : a.tray()) {
            if (t.file.name == arg1)
                id = t.file.id;
        }
        a.discardFromTray(id);
    } else if (verb == u"move") {
        a.move(arg1, rest);
    } else if (verb == u"unassign") {
        a.unassign(arg1);
    } else if (verb == u"remove") {
        a.markRemoveExisting(arg1);
    } else if (verb == u"undoRemove") {
        a.undoRemoveExisting(arg1);
    } else if (verb == u"tacet") {
        // The note starts after the verb, the part id and two blanks, and its own blanks are kept:
        // "tacet pn  rest " passes " rest ". This way the trimming is left to the assembly.
        // Without a note, mid starts past the end and gives an empty string.
        a.markTacet(arg1, step.mid(verb.size() + arg1.size() + 2));
    } else if (verb == u"clearTacet") {
        a.clearTacet(arg1);
    } else if (verb == u"undoTacet") {
        a.undoTacet(arg1);
    } else if (verb == u"drop") {
        QList<ImportFile> files;
        // Skips the five characters of "drop ". Names are separated by a bar because they may
        // contain blanks.
        for (const QString &name : step.mid(5).split(u'|'))
            files << file(nextNo++, name);
        // The whole list goes in with one call, as a real drop does, so it counts as a single
        // notification.
        a.addFiles(files);
    } else {
        // A mistyped step fails the test instead of doing nothing, which could otherwise pass for
        // a refused edit.
        QFAIL(qPrintable(u"unknown step "_s + step));
    }
}

} // namespace

void TestTitleAssembly::startsFromTheServersState()
{
    const auto a = makeAssembly();
    QCOMPARE(a->slotList().size(), 5);
    QCOMPARE(a->partSlots().at(2).id, u"tb"_s);
    QCOMPARE(a->slot(u"tb"_s)->existing, ExistingAttachment{u"old-tbn.pdf"_s});
    QCOMPARE(describe(*a), u"tb =old-tbn.pdf; dr tacet='' was=''; tray: "_s);
    // What the server already has is no pending change, neither the attached file nor the tacet
    // mark.
    QCOMPARE(a->pendingCount(), 0);
    // The trombone's server file counts as filled although nothing is staged there.
    QCOMPARE(a->filledCount(), 1);
    QCOMPARE(a->tacetCount(), 1);
    QVERIFY(a->slot(u"dr"_s)->tacet == QString()); // tacet without a note, not "not tacet"
    // An unknown id gives an empty result, so callers have to check before they use the slot.
    QVERIFY(!a->slot(u"gone"_s));
}

void TestTitleAssembly::plansDropsOntoFreeParts_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("dropped");
    // Placements are listed in the order of the dropped files, not of the parts: the first row
    // expects t2, pn, t1.
    QTest::addColumn<QStringList>("placements"); // "file>part"
    QTest::addColumn<QStringList>("leftovers");

    QTest::newRow("free parts take their files")
        << QStringList() << QStringList{u"Trumpet 2.pdf"_s, u"Piano.pdf"_s, u"Trumpet 1.pdf"_s}
        << QStringList{u"Trumpet 2.pdf>t2"_s, u"Piano.pdf>pn"_s, u"Trumpet 1.pdf>t1"_s} << QStringList();
    QTest::newRow("a live server file keeps its part")
        << QStringList() << QStringList{u"Trombone.pdf"_s} << QStringList() << QStringList{u"Trombone.pdf"_s};
    // Marking the server file for removal is enough to free the part; no save is needed in
    // between.
    QTest::newRow("a server file marked for removal frees its part")
        << QStringList{u"remove tb"_s} << QStringList{u"Trombone.pdf"_s} << QStringList{u"Trombone.pdf>tb"_s}
        << QStringList();
    QTest::newRow("a tacet part takes nothing")
        << QStringList() << QStringList{u"Drums.pdf"_s} << QStringList() << QStringList{u"Drums.pdf"_s};
    QTest::newRow("a staged part takes nothing")
        << QStringList{u"stage pn Old Piano.pdf"_s} << QStringList{u"Piano.pdf"_s} << QStringList()
        << QStringList{u"Piano.pdf"_s};
    // "Trumpet.pdf" has no number and two trumpet parts are free, so it is not guessed onto one of
    // them. Leftovers keep the order in which they were dropped.
    QTest::newRow("unrecognised and unmatched files to the tray")
        << QStringList() << QStringList{u"Scan 0001.pdf"_s, u"Trumpet.pdf"_s, u"Trumpet 1.pdf"_s}
        << QStringList{u"Trumpet 1.pdf>t1"_s} << QStringList{u"Scan 0001.pdf"_s, u"Trumpet.pdf"_s};
    QTest::newRow("second file for a part to the tray")
        << QStringList() << QStringList{u"Piano.pdf"_s, u"Keys.pdf"_s} << QStringList{u"Piano.pdf>pn"_s}
        << QStringList{u"Keys.pdf"_s};
    QTest::newRow("empty batch") << QStringList() << QStringList() << QStringList() << QStringList();
}

void TestTitleAssembly::plansDropsOntoFreeParts()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, dropped);
    QFETCH(QStringList, placements);
    QFETCH(QStringList, leftovers);

    const auto a = makeAssembly();
    int no = 0;
    // These steps and the dropped files share one counter, so a file staged earlier can't have the
    // same id as one in the batch.
    for (const QString &step : before)
        apply(*a, step, no);
    QList<ImportFile> files;
    for (const QString &name : dropped)
        files << file(no++, name);

    // Planning must not change anything: the state is printed before the call and compared after
    // it.
    const QString stateBefore = describe(*a);
    const IntakePlan plan = a->planIntake(files);
    QCOMPARE(describe(*a), stateBefore);

    QStringList placed;
    for (const IntakePlacement &p : plan.placements)
        placed << p.file.name + u'>' + p.partId;
    QStringList left;
    for (const TrayFile &t : plan.leftovers)
        left << t.file.name;
    QCOMPARE(placed, placements);
    QCOMPARE(left, leftovers);

    // Adding the batch applies exactly that plan, with one notification.
    QSignalSpy changed(a.get(), &TitleAssembly::changed);
    // The state is still the one the plan was made for, so adding the same files has to arrive at
    // the same placements.
    a->addFiles(files);
    // A batch notifies once however many files it holds, and an empty batch not at all.
    QCOMPARE(changed.count(), files.isEmpty() ? 0 : 1);
    for (const IntakePlacement &p : plan.placements)
        QCOMPARE(a->slot(p.partId)->staged->id, p.file.id);
    // This holds because none of the preparing steps puts a file in the tray. A row that does
    // would need its own count.
    QCOMPARE(a->tray().size(), leftovers.size());
}

void TestTitleAssembly::edits_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("after");
    // The number of changed signals over all steps together. A step that is refused or alters
    // nothing adds none.
    QTest::addColumn<int>("notifications");

    // The replaced file is not lost: A.pdf goes behind Scan.pdf, which was in the tray first. Each
    // of the three steps notifies once.
    QTest::newRow("staging over a staged file returns it to the end of the tray")
        << QStringList{u"drop Scan.pdf"_s, u"stage t1 A.pdf"_s, u"stage t1 B.pdf"_s}
        << u"t1 +B.pdf; tb =old-tbn.pdf; dr tacet='' was=''; tray: Scan.pdf, A.pdf"_s << 3;
    // Until a save, the staged file and the server file are both kept in the slot. The replacement
    // shows as an upload, without a removal flag.
    QTest::newRow("staging onto a live server file replaces it")
        << QStringList{u"stage tb New.pdf"_s} << u"tb +New.pdf =old-tbn.pdf; dr tacet='' was=''; tray: "_s << 1;
    // The current mark is cleared, but the server's mark is remembered so that the two can still
    // be compared.
    QTest::newRow("staging onto a tacet part drops the mark")
        << QStringList{u"stage dr Drums.pdf"_s} << u"tb =old-tbn.pdf; dr +Drums.pdf tacet= was=''; tray: "_s << 1;
    // The swap is one change: two stagings and one move give three notifications.
    QTest::newRow("moving onto a staged part swaps")
        << QStringList{u"stage t1 A.pdf"_s, u"stage t2 B.pdf"_s, u"move t1 t2"_s}
        << u"t1 +B.pdf; t2 +A.pdf; tb =old-tbn.pdf; dr tacet='' was=''; tray: "_s << 3;
    QTest::newRow("moving onto a tacet part drops its mark")
        << QStringList{u"stage t1 A.pdf"_s, u"move t1 dr"_s}
        << u"tb =old-tbn.pdf; dr +A.pdf tacet= was=''; tray: "_s << 2;
    // The first move finds no staged file, the next names the same part twice, and the last an
    // unknown part. Only the staging notifies.
    QTest::newRow("moving needs a staged file and two parts")
        << QStringList{u"move t1 t2"_s, u"stage t1 A.pdf"_s, u"move t1 t1"_s, u"move t1 nope"_s}
        << u"t1 +A.pdf; tb =old-tbn.pdf; dr tacet='' was=''; tray: "_s << 1;
    // The second unassign finds the part empty and stays silent, so four steps give three
    // notifications.
    QTest::newRow("unassign and assign again from the tray")
        << QStringList{u"stage t1 A.pdf"_s, u"unassign t1"_s, u"unassign t1"_s, u"fromTray A.pdf t2"_s}
        << u"t2 +A.pdf; tb =old-tbn.pdf; dr tacet='' was=''; tray: "_s << 3;
    QTest::newRow("a file put in the tray by mistake leaves the editor")
        << QStringList{u"drop Scan.pdf|Notes.pdf"_s, u"discard Scan.pdf"_s, u"discard Scan.pdf"_s}
        << u"tb =old-tbn.pdf; dr tacet='' was=''; tray: Notes.pdf"_s << 2;
    QTest::newRow("a file taken back from a card can be discarded too")
        << QStringList{u"stage t1 A.pdf"_s, u"unassign t1"_s, u"discard A.pdf"_s}
        << u"tb =old-tbn.pdf; dr tacet='' was=''; tray: "_s << 3;
    QTest::newRow("assigning a file not in the tray changes nothing")
        << QStringList{u"fromTray Ghost.pdf t1"_s} << u"tb =old-tbn.pdf; dr tacet='' was=''; tray: "_s << 0;
    // The file must not leave the tray before the target is known to exist, or a wrong id would
    // lose it.
    QTest::newRow("assigning to an unknown part keeps the tray")
        << QStringList{u"drop Scan.pdf"_s, u"fromTray Scan.pdf nope"_s}
        << u"tb =old-tbn.pdf; dr tacet='' was=''; tray: Scan.pdf"_s << 1;
    // The staged file already replaces the server's, so there is nothing left to remove
    // separately.
    QTest::newRow("removal is refused while a file is staged")
        << QStringList{u"stage tb New.pdf"_s, u"remove tb"_s}
        << u"tb +New.pdf =old-tbn.pdf; dr tacet='' was=''; tray: "_s << 1;
    QTest::newRow("removal needs a server file and notifies once")
        << QStringList{u"remove t1"_s, u"remove tb"_s, u"remove tb"_s}
        << u"tb =old-tbn.pdf -rm; dr tacet='' was=''; tray: "_s << 1;
    QTest::newRow("undoing a removal")
        << QStringList{u"remove tb"_s, u"undoRemove tb"_s, u"undoRemove tb"_s}
        << u"tb =old-tbn.pdf; dr tacet='' was=''; tray: "_s << 2;
    // The flag is cleared as the file is staged, so the part will send an upload and not a removal
    // as well.
    QTest::newRow("staging clears a pending removal")
        << QStringList{u"remove tb"_s, u"stage tb New.pdf"_s}
        << u"tb +New.pdf =old-tbn.pdf; dr tacet='' was=''; tray: "_s << 2;
    // The note of pn consists of blanks and becomes '', still a tacet mark. The note of t1 keeps
    // its inner blanks and loses the outer ones.
    QTest::newRow("tacet note is trimmed; blanks mean no note")
        << QStringList{u"tacet pn   "_s, u"tacet t1  tacet al fine  "_s}
        << u"t1 tacet='tacet al fine' was=; tb =old-tbn.pdf; pn tacet='' was=; dr tacet='' was=''; tray: "_s << 2;
    // Notes are compared after trimming, so " rest " is no change from "rest".
    QTest::newRow("same tacet note twice notifies once")
        << QStringList{u"tacet pn rest"_s, u"tacet pn  rest "_s}
        << u"tb =old-tbn.pdf; pn tacet='rest' was=; dr tacet='' was=''; tray: "_s << 1;
    // A part is either played from a file or tacet. A live server file or a staged file therefore
    // blocks the mark.
    QTest::newRow("tacet refused on a live server file and on a staged part")
        << QStringList{u"tacet tb x"_s, u"stage t1 A.pdf"_s, u"tacet t1 x"_s}
        << u"t1 +A.pdf; tb =old-tbn.pdf; dr tacet='' was=''; tray: "_s << 1;
    // Marked for removal, the server file no longer blocks the tacet. The part then holds two
    // pending changes, the removal and the mark.
    QTest::newRow("tacet allowed once the server file is marked for removal")
        << QStringList{u"remove tb"_s, u"tacet tb"_s}
        << u"tb =old-tbn.pdf -rm tacet='' was=; dr tacet='' was=''; tray: "_s << 2;
    // Undoing goes back to the server's state, which for pn means no mark. The second undo finds
    // nothing to change.
    QTest::newRow("undoing a tacet without a server mark removes it")
        << QStringList{u"tacet pn"_s, u"undoTacet pn"_s, u"undoTacet pn"_s}
        << u"tb =old-tbn.pdf; dr tacet='' was=''; tray: "_s << 2;
    // Clearing twice notifies once. The undo brings back the server's mark from the remembered
    // original, here a tacet without a note.
    QTest::newRow("undoing a cleared server tacet restores it")
        << QStringList{u"clearTacet dr"_s, u"clearTacet dr"_s, u"undoTacet dr"_s}
        << u"tb =old-tbn.pdf; dr tacet='' was=''; tray: "_s << 2;
    // The state and the signal count both stay as they were, so an outdated part id does no harm
    // and causes no redraw.
    QTest::newRow("unknown part ids change nothing")
        << QStringList{u"stage nope A.pdf"_s, u"unassign nope"_s, u"remove nope"_s, u"tacet nope"_s,
                       u"clearTacet nope"_s, u"undoTacet nope"_s}
        << u"tb =old-tbn.pdf; dr tacet='' was=''; tray: "_s << 0;
}

void TestTitleAssembly::edits()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, after);
    QFETCH(int, notifications);

    const auto a = makeAssembly();
    // The spy is attached after the assembly is built, so only the steps are counted.
    QSignalSpy changed(a.get(), &TitleAssembly::changed);
    int no = 0;
    for (const QString &step : steps)
        apply(*a, step, no);
    QCOMPARE(describe(*a), after);
    QCOMPARE(changed.count(), notifications);
}

void TestTitleAssembly::pendingChangesInSlotOrder()
{
    const auto a = makeAssembly();
    int no = 0;
    // A server tacet receiving a file: the upload alone is sent.
    for (const QString &step : {u"stage dr Drums.pdf"_s, u"remove tb"_s, u"tacet pn"_s, u"drop Trumpet 2.pdf"_s,
                                u"tacet t1 8 bars"_s})
        apply(*a, step, no);

    QStringList uploads;
    for (const PendingUpload &u : a->pendingUploads())
        uploads << u.partId + u':' + u.file.id;
    // Drums.pdf was staged first and has number 0, yet t2 comes before dr: the list follows the
    // slots, not the order of the edits.
    QCOMPARE(uploads, (QStringList{u"t2:f1:Trumpet 2.pdf"_s, u"dr:f0:Drums.pdf"_s}));
    QCOMPARE(a->pendingRemovals(), QStringList{u"tb"_s});
    QStringList tacets;
    for (const PendingTacet &t : a->pendingTacets())
        tacets << t.partId + u'=' + mark(t.note);
    // dr is missing although its server mark was cleared by the staged file. The upload implies
    // that change, so it isn't sent a second time.
    QCOMPARE(tacets, (QStringList{u"t1='8 bars'"_s, u"pn=''"_s}));
    // Two uploads, one removal and two tacet changes. The next line reads the same number through
    // the property system, as a bound view would.
    QCOMPARE(a->pendingCount(), 5);
    QCOMPARE(a->property("pendingCount").toInt(), 5);
    // The staged files of t2 and dr count. The trombone's server file does not, because it is
    // marked for removal.
    QCOMPARE(a->filledCount(), 2);
    QCOMPARE(a->tacetCount(), 2);

    // A server file marked for removal and then replaced: one upload, no removal.
    apply(*a, u"stage tb Trombone.pdf"_s, no);
    // Staging cleared the removal flag, so tb moved from the removals to the uploads, which now
    // number three.
    QCOMPARE(a->pendingRemovals(), QStringList());
    QCOMPARE(a->pendingUploads().size(), 3);

    // A cleared server tacet is a change whose note is absent.
    const auto b = makeAssembly();
    b->clearTacet(u"dr"_s);
    QCOMPARE(b->pendingTacets().size(), 1);
    // An absent note tells the server to drop the mark. An empty note would mean the opposite, a
    // tacet without a note.
    QVERIFY(!b->pendingTacets().at(0).note);
}

void TestTitleAssembly::trayStagingPutsPlacementsFirst()
{
    const auto a = makeAssembly();
    // Scan.pdf is dropped first but matches no part, so it is a leftover and Piano.pdf a
    // placement. Putting placements first must therefore reverse the two.
    const IntakePlan plan = a->planIntake({file(0, u"Scan.pdf"_s), file(1, u"Piano.pdf"_s)});
    QSignalSpy changed(a.get(), &TitleAssembly::changed);
    a->stageIntakeInTray(plan);
    QCOMPARE(describe(*a), u"tb =old-tbn.pdf; dr tacet='' was=''; tray: Piano.pdf, Scan.pdf"_s);
    QCOMPARE(changed.count(), 1);

    // The grid's animation then places each file from the tray.
    a->assignFromTray(plan.placements.at(0).file.id, plan.placements.at(0).partId);
    // The plan's file id is still valid in the tray, so the placement can be carried out later,
    // one file at a time.
    QCOMPARE(describe(*a), u"tb =old-tbn.pdf; pn +Piano.pdf; dr tacet='' was=''; tray: Scan.pdf"_s);
}

namespace {
// The saved steps in the order the title page sends them: removals, uploads,
// tacet changes. failAt counts steps from 0; a failed step and all after it
// are not sent. beforeStep runs while that step is in flight.
void runSave(TitleAssembly &a, int failAt = -1, const std::function<void(int)> &beforeStep = {})
{
    // All three lists are copied before the first step. An edit made during the save can't alter
    // what this save sends and has to wait for the next one.
    const QStringList removals = a.pendingRemovals();
    const QList<PendingUpload> uploads = a.pendingUploads();
    const QList<PendingTacet> tacets = a.pendingTacets();
    int step = 0;
    // Runs the callback for the current step and then says whether the step went through. With
    // failAt at -1 no step matches and none fails.
    auto sent = [&] {
        if (beforeStep)
            beforeStep(step);
        // The callback has run by now, so it sees the failing step too. The counter is compared
        // before it is raised, which makes failAt count from 0.
        return step++ != failAt;
    };
    for (const QString &partId : removals) {
        if (!sent())
            return;
        // No attachment means the part is empty on the server, and no file id is given because
        // nothing was uploaded.
        a.markCommitted(partId, std::nullopt);
    }
    for (const PendingUpload &u : uploads) {
        if (!sent())
            return;
        // The id names the file that was actually sent. If another file was staged meanwhile, the
        // assembly can tell the two apart and keep the newer one pending.
        a.markCommitted(u.partId, ExistingAttachment{u"server-"_s + u.file.name}, u.file.id);
    }
    for (const PendingTacet &t : tacets) {
        if (!sent())
            return;
        // The note that was sent is reported, not the current one, so a note changed meanwhile
        // still differs from the server's.
        a.markTacetCommitted(t.partId, t.note);
    }
}
// What a save would send, in its order: "-tb" (a removal), "+t2:Trumpet 2.pdf"
// (an upload), "pn=''" (a tacet change).
QStringList pending(const TitleAssembly &a)
{
    // Kept in the same order as runSave, so a row can read the list as what the next save will
    // send.
    QStringList out;
    for (const QString &partId : a.pendingRemovals())
        out << u"-"_s + partId;
    for (const PendingUpload &u : a.pendingUploads())
        out << u"+"_s + u.partId + u':' + u.file.name;
    for (const PendingTacet &t : a.pendingTacets())
        out << t.partId + u'=' + mark(t.note);
    return out;
}
} // namespace

void TestTitleAssembly::aSaveKeepsWhatWasNotSent_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("failAt");
    // The pending count as each step starts, the failing one included. In the second row the
    // removal and the first upload succeed and step 2 fails, which gives 4, 3, 2.
    QTest::addColumn<QList<int>>("pendingBeforeEachStep");
    // One for each step that was committed. The failed step and those after it notify nothing.
    QTest::addColumn<int>("notifications");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QString>("afterTheNextSave"); // which sends only what was left

    // The uploaded part forgets its server tacet; the removed part is empty.
    QTest::newRow("all sent")
        << QStringList{u"stage dr Drums.pdf"_s, u"remove tb"_s, u"tacet pn solo piano"_s, u"drop Trumpet 1.pdf"_s}
        << -1 << QList<int>{4, 3, 2, 1} << 4 << QStringList()
        << u"t1 =server-Trumpet 1.pdf; pn tacet='solo piano' was='solo piano'; dr =server-Drums.pdf; tray: "_s;
    // The removal and the first upload went through.
    QTest::newRow("failed at the second upload")
        << QStringList{u"remove tb"_s, u"drop Trumpet 1.pdf|Trumpet 2.pdf"_s, u"tacet pn"_s} << 2
        << QList<int>{4, 3, 2} << 2 << QStringList{u"+t2:Trumpet 2.pdf"_s, u"pn=''"_s}
        << u"t1 =server-Trumpet 1.pdf; t2 =server-Trumpet 2.pdf; pn tacet='' was=''; dr tacet='' was=''; tray: "_s;
}

void TestTitleAssembly::aSaveKeepsWhatWasNotSent()
{
    QFETCH(QStringList, steps);
    QFETCH(int, failAt);
    QFETCH(QList<int>, pendingBeforeEachStep);
    QFETCH(int, notifications);
    QFETCH(QStringList, left);
    QFETCH(QString, afterTheNextSave);

    const auto a = makeAssembly();
    int no = 0;
    for (const QString &step : steps)
        apply(*a, step, no);
    // The spy is created after the preparing steps, so that just the commits are counted.
    QSignalSpy changed(a.get(), &TitleAssembly::changed);

    QList<int> counts;
    runSave(*a, failAt, [&](int) { counts << a->pendingCount(); });
    QCOMPARE(counts, pendingBeforeEachStep);
    QCOMPARE(changed.count(), notifications);
    QCOMPARE(pending(*a), left);
    // The count and the three lists are separate ways to the same answer and must agree after a
    // partial save.
    QCOMPARE(a->pendingCount(), left.size());

    // This save collects the pending changes anew, so it sends just what the first one left, and
    // it succeeds throughout.
    runSave(*a);
    QCOMPARE(a->pendingCount(), 0);
    QCOMPARE(describe(*a), afterTheNextSave);
}

void TestTitleAssembly::editsDuringASaveStayPending_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<int>("failAt");
    // The list may be shorter than the number of save steps. The missing entries mean that nothing
    // is edited.
    QTest::addColumn<QStringList>("during"); // the step taken while each save step is in flight ("": none)
    QTest::addColumn<QString>("after");
    QTest::addColumn<QStringList>("left");

    // The save uploads Trumpet 1.pdf to t1 and then fails on its second step.
    const QStringList trumpetAndPiano{u"drop Trumpet 1.pdf|Piano.pdf"_s};
    // Staging the second version pushes the file being sent into the tray. Its commit still
    // records it as the server's file, while the second version stays staged because its id
    // differs.
    QTest::newRow("a new file dropped onto the uploading part")
        << trumpetAndPiano << 1 << QStringList{u"stage t1 Trumpet 1 v2.pdf"_s}
        << u"t1 +Trumpet 1 v2.pdf =server-Trumpet 1.pdf; tb =old-tbn.pdf; pn +Piano.pdf; dr tacet='' was=''; "
           u"tray: Trumpet 1.pdf"_s
        << QStringList{u"+t1:Trumpet 1 v2.pdf"_s, u"+pn:Piano.pdf"_s};
    // t2 is filled while t1 is being sent. The save made its lists before that, so the new file
    // stays pending along with the piano that failed.
    QTest::newRow("a batch dropped onto free parts")
        << trumpetAndPiano << 1 << QStringList{u"drop Trumpet 2.pdf"_s}
        << u"t1 =server-Trumpet 1.pdf; t2 +Trumpet 2.pdf; tb =old-tbn.pdf; pn +Piano.pdf; dr tacet='' was=''; tray: "_s
        << QStringList{u"+t2:Trumpet 2.pdf"_s, u"+pn:Piano.pdf"_s};
    // A file dropped onto a part while its server file is being detached,
    // and a tacet note edited while the first note is being sent.
    QTest::newRow("a file and a tacet note during a save that succeeds")
        << QStringList{u"tacet pn first"_s, u"remove tb"_s} << -1
        << QStringList{u"stage tb Trombone.pdf"_s, u"tacet pn second"_s}
        << u"tb +Trombone.pdf; pn tacet='second' was='first'; dr tacet='' was=''; tray: "_s
        << QStringList{u"+tb:Trombone.pdf"_s, u"pn='second'"_s};
}

void TestTitleAssembly::editsDuringASaveStayPending()
{
    QFETCH(QStringList, before);
    QFETCH(int, failAt);
    QFETCH(QStringList, during);
    QFETCH(QString, after);
    QFETCH(QStringList, left);

    const auto a = makeAssembly();
    int no = 0;
    for (const QString &step : before)
        apply(*a, step, no);

    // The counter is captured by reference and runs on, so files added during the save get ids
    // that differ from those being sent.
    runSave(*a, failAt, [&](int step) {
        if (step < during.size() && !during.at(step).isEmpty())
            apply(*a, during.at(step), no);
    });

    QCOMPARE(describe(*a), after);
    QCOMPARE(pending(*a), left);
    // An edit made during the save must show up in the count as well, or the title would look
    // saved while a change is still waiting.
    QCOMPARE(a->pendingCount(), left.size());
}

// Signals are delivered directly to the spy, so no event loop has to run and a core application is
// enough.
QTEST_GUILESS_MAIN(TestTitleAssembly)
#include "tst_title_assembly.moc"
