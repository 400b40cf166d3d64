// The creation wizard's state: steps, the template catalogue and its search,
// the part list operations and the draft it hands back.
#include "features/account/viewmodels/ensemble_create_view_model.h"
#include "support/db_test_env.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {
QStringList namesOf(const QList<EnsemblePart> &parts)
{
    QStringList names;
    for (const EnsemblePart &p : parts)
        names << p.name();
    return names;
}
QStringList idsOf(const QList<EnsemblePart> &parts)
{
    QStringList ids;
    for (const EnsemblePart &p : parts)
        ids << p.id();
    return ids;
}
QStringList templateNames(const QList<EnsembleTemplate> &templates)
{
    QStringList names;
    for (const EnsembleTemplate &t : templates)
        names << t.name();
    return names;
}
// Returns a reference into the catalogue, so the list behind ensembleTemplates() has to outlive
// this call. The comparison is exact, unlike the view model's search, which ignores case and outer
// blanks.
const EnsembleTemplate &byName(const QString &name)
{
    for (const EnsembleTemplate &t : ensembleTemplates()) {
        if (t.name() == name)
            return t;
    }
    // qFatal ends the whole test program, so a misspelt name stops the run here and the function
    // needs no return value for that path.
    qFatal("no such template");
}
} // namespace

// Each test builds its own view model, so no state passes from one to the next. The wizard runs
// through steps 0 to 2 (name, template, parts), and a test has to walk there with nextStep() or
// applyTemplate() before it can check what a later step allows.
class TestEnsembleCreateViewModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void catalogue_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::newRow("Big Band") << "Big Band" << 18 << "Conductor" << "Drums";
        QTest::newRow("Brass Band") << "Brass Band" << 12 << "Conductor" << "Percussion";
        QTest::newRow("Brass Quintet") << "Brass Quintet" << 5 << "Trumpet 1" << "Tuba";
        QTest::newRow("Chamber Orchestra") << "Chamber Orchestra" << 12 << "Conductor" << "Double Bass";
        QTest::newRow("Choir") << "Choir" << 5 << "Conductor" << "Bass";
        QTest::newRow("Concert Band") << "Concert Band" << 16 << "Conductor" << "Percussion";
        QTest::newRow("Jazz Quartet") << "Jazz Quartet" << 4 << "Saxophone" << "Drums";
        QTest::newRow("Marching Band") << "Marching Band" << 13 << "Drum Major" << "Cymbals";
        QTest::newRow("Rock Band") << "Rock Band" << 5 << "Vocals" << "Keyboard";
        QTest::newRow("String Quartet") << "String Quartet" << 4 << "Violin 1" << "Cello";
        QTest::newRow("String Quintet") << "String Quintet" << 5 << "Violin 1" << "Bass";
        QTest::newRow("Symphony Orchestra") << "Symphony Orchestra" << 22 << "Conductor" << "Double Bass";
    }

    void catalogue()
    {
        QFETCH(QString, name);
        const EnsembleTemplate &t = byName(name);
        // The cast matches the int column: QTEST compares with the fetched value by type, and
        // size() returns a wider integer.
        QTEST(int(t.partNames().size()), "count");
        QTEST(t.partNames().first(), "first");
        QTEST(t.partNames().last(), "last");
        // A set drops repeats, so equal sizes prove that no template holds the same part name
        // twice. This matches the rule addPart() keeps for parts added by hand.
        QCOMPARE(QSet<QString>(t.partNames().cbegin(), t.partNames().cend()).size(), t.partNames().size());
    }

    void catalogueOrderAndOddNames()
    {
        QCOMPARE(templateNames(ensembleTemplates()),
                 (QStringList{"Big Band", "Brass Band", "Brass Quintet", "Chamber Orchestra", "Choir", "Concert Band",
                              "Jazz Quartet", "Marching Band", "Rock Band", "String Quartet", "String Quintet",
                              "Symphony Orchestra"}));
        // Takes indexes 9 and 10 of the twelve parts, the two just before Percussion. The spelling
        // is pinned exactly, so changing either name in the catalogue fails here.
        QCOMPARE(byName(u"Brass Band"_s).partNames().mid(9, 2), (QStringList{"Eb Tuba", "Bb Tube"}));
    }

    void searchLooksAtNamesOnly_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("names");
        // The query is trimmed and compared without case, so "  BAND " finds the five names
        // containing "band", in catalogue order.
        QTest::newRow("upper case with blanks")
            << "  BAND " << QStringList{"Big Band", "Brass Band", "Concert Band", "Marching Band", "Rock Band"};
        // Trimming leaves nothing to search for, and that means the full catalogue, not an empty
        // result.
        QTest::newRow("blanks only") << "   " << templateNames(ensembleTemplates());
        // String Quartet has a part called Violin 1, yet the result is empty because part names
        // take no part in the search.
        QTest::newRow("a part name is not searched") << "violin" << QStringList{};
        QTest::newRow("part of a word") << "quin" << QStringList{"Brass Quintet", "String Quintet"};
    }

    void searchLooksAtNamesOnly()
    {
        QFETCH(QString, query);
        EnsembleCreateViewModel vm;
        QSignalSpy changes(&vm, &EnsembleCreateViewModel::filteredTemplatesChanged);
        vm.setTemplateQuery(query);
        // One change of the query gives one signal, also in the blanks row, where the list stays
        // the full catalogue.
        QCOMPARE(changes.size(), 1);
        QCOMPARE(vm.templateQuery(), query); // kept as typed
        QTEST(templateNames(vm.filteredTemplates()), "names");
    }

    void stepsStayInRangeAndNeedAName()
    {
        EnsembleCreateViewModel vm;
        QSignalSpy can(&vm, &EnsembleCreateViewModel::canGoNextChanged);
        // Going back from the first step is ignored; the step does not drop to -1.
        vm.prevStep();
        QCOMPARE(vm.step(), 0);
        QVERIFY(!vm.canGoNext());
        vm.setName(u"   "_s);
        QVERIFY(!vm.canGoNext());
        vm.setName(u" x "_s);
        QVERIFY(vm.canGoNext());
        QVERIFY(!can.isEmpty());
        vm.nextStep();
        QCOMPARE(vm.step(), 1);
        // The name counts only on step 0. Clearing it on step 1 must not block the way on.
        vm.setName(QString());
        QVERIFY(vm.canGoNext()); // a template is optional
        vm.nextStep();
        QCOMPARE(vm.step(), 2);
        QVERIFY(!vm.canGoNext()); // no parts yet
        // With no parts the call is ignored, so the step stays at 2.
        vm.nextStep();
        QCOMPARE(vm.step(), 2);
        // Going back does not depend on canGoNext(), which is false here. The name cleared on step
        // 1 is still empty on arrival at step 0.
        vm.prevStep();
        vm.prevStep();
        QCOMPARE(vm.step(), 0);
        QCOMPARE(vm.name(), QString());
    }

    void templatesReplaceThePartsWithFreshIds()
    {
        EnsembleCreateViewModel vm;
        vm.setName(u"Singers"_s);
        vm.nextStep();
        // This part exists only to be replaced: if a template were appended, Kazoo would show up
        // in the list below.
        vm.addPart(u"Kazoo"_s);
        // Applying a template moves the wizard from step 1 to step 2 by itself, with no
        // nextStep().
        vm.applyTemplate(byName(u"Choir"_s));
        QCOMPARE(vm.step(), 2);
        QCOMPARE(namesOf(vm.parts()), (QStringList{"Conductor", "Soprano", "Alto", "Tenor", "Bass"}));
        // The third group must start with 4 (the version) and the fourth with 8, 9, a or b (the
        // variant). Capitals and braces around the id do not match.
        const QRegularExpression uuid4(u"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"_s);
        for (const QString &id : idsOf(vm.parts()))
            QVERIFY2(uuid4.match(id).hasMatch(), qPrintable(id));
        const QStringList firstIds = idsOf(vm.parts());
        vm.applyTemplate(byName(u"Choir"_s));
        QCOMPARE(namesOf(vm.parts()), (QStringList{"Conductor", "Soprano", "Alto", "Tenor", "Bass"}));
        const QStringList secondIds = idsOf(vm.parts());
        // The names are equal after both runs, so only the ids can tell the lists apart. An empty
        // intersection shows that the second run reused none of them.
        QCOMPARE(QSet<QString>(firstIds.cbegin(), firstIds.cend())
                     .intersect(QSet<QString>(secondIds.cbegin(), secondIds.cend())),
                 QSet<QString>());
    }

    void partOperationsPublishNewLists()
    {
        EnsembleCreateViewModel vm;
        QSignalSpy changes(&vm, &EnsembleCreateViewModel::partsChanged);
        vm.addPart(u"Flute"_s);
        vm.addPart(u"Oboe"_s);
        vm.addPart(u"Horn"_s);
        // Taken before any edit, so the later checks can follow a part by its id whatever its name
        // or position becomes.
        const QStringList ids = idsOf(vm.parts());
        vm.updatePart(ids.at(1), u"Cor anglais"_s);
        QCOMPARE(namesOf(vm.parts()), (QStringList{"Flute", "Cor anglais", "Horn"}));
        QCOMPARE(idsOf(vm.parts()), ids);
        vm.updatePart(u"missing"_s, u"X"_s);
        vm.removePart(u"missing"_s);
        QCOMPARE(namesOf(vm.parts()), (QStringList{"Flute", "Cor anglais", "Horn"}));
        // Three adds, one rename and two calls with an unknown id make 6.
        QCOMPARE(changes.size(), 6); // even an unknown id publishes an equal list
        // The second argument is the index the part has afterwards: Flute goes from 0 to 2, the
        // end. Read as "insert before old index 2", it would land between the other two.
        vm.movePart(0, 2);
        QCOMPARE(namesOf(vm.parts()), (QStringList{"Cor anglais", "Horn", "Flute"}));
        // This id belongs to Horn, now at index 1 after the move. Removal goes by id, so the old
        // position does not matter.
        vm.removePart(ids.at(2));
        QCOMPARE(namesOf(vm.parts()), (QStringList{"Cor anglais", "Flute"}));
    }

    // A name another part has (case and outer spaces aside) is refused with
    // the sentence the dialog shows; a part keeps its own name under rename.
    void aPartNameIsTakenOnce()
    {
        EnsembleCreateViewModel vm;
        QVERIFY(vm.addPart(u"Flute"_s));
        QVERIFY(vm.addPart(u"Oboe"_s));
        const QStringList ids = idsOf(vm.parts());
        // Created after the two adds, so it counts only the refused calls that follow.
        QSignalSpy changes(&vm, &EnsembleCreateViewModel::partsChanged);
        // The sentence quotes the name as the existing part spells it, not the typed " flute ".
        QCOMPARE(vm.partNameProblem(u" flute "_s), u"There is already a part named \"Flute\"."_s);
        QVERIFY(!vm.addPart(u"FLUTE"_s));
        QVERIFY(!vm.updatePart(ids.at(1), u"flute"_s));
        // A refused name returns false and publishes nothing, whereas an unknown id still emits
        // partsChanged.
        QCOMPARE(changes.size(), 0);
        // The second argument names the part being renamed and leaves it out of the comparison.
        // Without that, changing only the case of its own name would be refused.
        QCOMPARE(vm.partNameProblem(u"Flute"_s, ids.at(0)), QString());
        QVERIFY(vm.updatePart(ids.at(0), u"flute"_s));
        // Whole names are compared, so one that merely begins like another is free.
        QVERIFY(vm.addPart(u"Flute 2"_s));
        QCOMPARE(namesOf(vm.parts()), (QStringList{"flute", "Oboe", "Flute 2"}));
    }

    void createHandsBackTheDraftAsTyped()
    {
        EnsembleCreateViewModel vm;
        vm.setName(u"  The Band "_s);
        vm.nextStep();
        vm.nextStep();
        // The two nextStep() calls reach step 2, but with no parts create() yields an empty
        // optional instead of a draft.
        QVERIFY(!testsupport::await(vm.create())); // step 2 without parts
        vm.addPart(u"Tuba"_s);
        vm.addPart(u"Drums"_s);
        vm.movePart(1, 0);
        vm.setAvatarPathText(u"/pictures/band.png"_s);
        const std::optional<EnsembleDraft> draft = testsupport::await(vm.create());
        QVERIFY(draft);
        // Trimming serves only the check for a blank name; the draft carries the outer spaces
        // along.
        QCOMPARE(draft->ensemble.name(), u"  The Band "_s);
        QCOMPARE(draft->ensemble.emailText(), QString());
        // The picked picture travels as its local path in the avatar URL text, while avatarId
        // stays unset.
        QCOMPARE(draft->ensemble.avatarUrlText(), u"/pictures/band.png"_s);
        QVERIFY(!draft->ensemble.role());
        QVERIFY(!draft->ensemble.avatarId());
        QCOMPARE(namesOf(draft->ensemble.parts()), (QStringList{"Drums", "Tuba"}));
        QVERIFY(!draft->ensemble.id().isEmpty());
        // The ensemble gets an id of its own, distinct from those of its parts.
        QVERIFY(!idsOf(vm.parts()).contains(draft->ensemble.id()));
    }
};

QTEST_GUILESS_MAIN(TestEnsembleCreateViewModel)
#include "tst_ensemble_create_view_model.moc"
