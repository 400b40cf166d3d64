// The ensemble reader's remembered position: its stored text form and the
// choice of chart and file made from it.
#include "features/ensemble/models/ensemble_reader_state.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using Position = std::optional<EnsembleLastOpened>;

Q_DECLARE_METATYPE(Position)

class TestEnsembleReaderState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The stored text is kind, id, index and title joined by "|". Position() is an empty optional,
    // so those rows expect the whole text to be refused: a bad field is never repaired or replaced
    // by a default.
    void decodes_data()
    {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<Position>("expected");
        using E = EnsembleLastOpened;
        QTest::newRow("browse with a title") << std::optional<QString>(u"browse||3|t9"_s)
                                             << Position(E(u"browse"_s, u""_s, 3, u"t9"_s));
        // The title field may be missing altogether, and this gives the same default title as the
        // row below, where the field is there but empty.
        QTest::newRow("three fields") << std::optional<QString>(u"browse|x|0"_s) << Position(E(u"browse"_s, u"x"_s, 0, {}));
        QTest::newRow("setlist without a title") << std::optional<QString>(u"setlist|s1|2|"_s)
                                                 << Position(E(u"setlist"_s, u"s1"_s, 2, {}));
        QTest::newRow("negative index") << std::optional<QString>(u"browse||-1|t"_s) << Position();
        QTest::newRow("index not a number") << std::optional<QString>(u"browse||two|t"_s) << Position();
        QTest::newRow("unknown kind") << std::optional<QString>(u"list||0|t"_s) << Position();
        QTest::newRow("kind compared exactly") << std::optional<QString>(u"Setlist|s|0|t"_s) << Position();
        // A fourth separator refuses the text, so a title that holds "|" could not be read back.
        QTest::newRow("five fields") << std::optional<QString>(u"browse||0|t|x"_s) << Position();
        QTest::newRow("two fields") << std::optional<QString>(u"browse|x"_s) << Position();
        QTest::newRow("empty") << std::optional<QString>(u""_s) << Position();
        QTest::newRow("none") << std::optional<QString>() << Position();
    }

    void decodes()
    {
        QFETCH(std::optional<QString>, text);
        QFETCH(Position, expected);
        // An empty result also covers the row without any text, so the check of decoded below must
        // come before text is dereferenced. The three-field row has only two separators and is
        // left out of the round trip.
        const Position decoded = EnsembleLastOpened::decode(text);
        QCOMPARE(decoded, expected);
        // What decodes goes back to the same text (four fields).
        if (decoded && text->count(u'|') == 3)
            QCOMPARE(decoded->encode(), *text);
    }

    // The title is looked up first. The index counts only when the title is empty or no longer in
    // the sequence, and it is then clamped to the last entry.
    void resolvesTheChart_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("sequence");
        QTest::addColumn<int>("index");
        const QStringList seq{u"a"_s, u"b"_s, u"c"_s, u"b"_s};
        QTest::newRow("the title wins over the index") << "setlist|s|0|c" << seq << 2;
        // The stored index 3 also holds "b", yet the search from the front gives 1.
        QTest::newRow("first occurrence of a repeated title") << "setlist|s|3|b" << seq << 1;
        QTest::newRow("empty title: the index") << "setlist|s|2|" << seq << 2;
        // Four entries make 3 the last valid index, so 9 becomes 3.
        QTest::newRow("index past the end: the last") << "browse||9|" << seq << 3;
        QTest::newRow("title gone: the clamped index") << "browse||7|zz" << seq << 3;
        // With no entry to clamp to, the result is -1 although the stored index is 0.
        QTest::newRow("empty sequence") << "browse||0|a" << QStringList() << -1;
    }

    void resolvesTheChart()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, sequence);
        const Position position = EnsembleLastOpened::decode(stored);
        // Returns from the test on a refused text, before the lines below dereference the
        // optional.
        QVERIFY(position);
        QCOMPARE(position->isSetlist(), stored.startsWith(u"setlist"_s));
        QTEST(position->resolveIndex(sequence), "index");
    }

    void resolvesTheFile_data()
    {
        QTest::addColumn<QStringList>("fileSlots");
        QTest::addColumn<std::optional<QString>>("preferred");
        QTest::addColumn<int>("index");
        const QStringList fileSlots{u"p1"_s, u"shared"_s};
        QTest::newRow("nothing preferred") << fileSlots << std::optional<QString>() << 0;
        QTest::newRow("empty preference") << fileSlots << std::optional<QString>(u""_s) << 0;
        // Unlike a chart whose title is gone, a preference that matches no slot does not fall back
        // to the first one: "p2" gives -1, while no preference or an empty one gives 0.
        QTest::newRow("another part") << fileSlots << std::optional<QString>(u"p2"_s) << -1;
        QTest::newRow("shared") << fileSlots << std::optional<QString>(u"shared"_s) << 1;
        QTest::newRow("no slots") << QStringList() << std::optional<QString>() << -1;
        QTest::newRow("no slots, a preference") << QStringList() << std::optional<QString>(u"p1"_s) << -1;
    }

    void resolvesTheFile()
    {
        QFETCH(QStringList, fileSlots);
        QFETCH(std::optional<QString>, preferred);
        QTEST(resolvePreferredFileIndex(fileSlots, preferred), "index");
    }
};

// Runs on a QCoreApplication without a GUI, so a test added here cannot create windows or Quick
// items.
QTEST_GUILESS_MAIN(TestEnsembleReaderState)
#include "tst_ensemble_reader_state.moc"
