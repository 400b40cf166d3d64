// Reading part and file names as instruments, and assigning the files of a
// title's import to the ensemble's parts.
#include "features/ensemble/import/part_matcher.h"

#include <QtTest>

using namespace Qt::StringLiterals;

// Checks how names are normalised, how a name reads as an instrument token, and how a batch of
// files is spread over a title's parts. Most checks are table rows that compare a token by its
// text form, so one string states family, number and qualifiers. For matching, helpers turn plain
// names into numbered files and part slots, matchAll runs on both, and the part ids it returns are
// translated back to names. The same matcher builds the slots and matches the files. The slots
// without a table cover what rows show badly: file identity, result order and the alias table.
class TestPartMatcher : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void normalisesNames_data();
    void normalisesNames();
    void readsNamesAsInstruments_data();
    void readsNamesAsInstruments();
    void matchesFilesToParts_data();
    void matchesFilesToParts();
    void matchesKeepFileOrderAndTheFilesThemselves();
    void thresholdIsInclusive_data();
    void thresholdIsInclusive();
    void aliasTableIsTheMatchersOwnCopy();
    void importFileIdsKeepSameNamesApart();
};

namespace {

// A missing token becomes a null QString, which compares equal to an empty one, so a row can state
// "nothing recognised" as QString().
QString reading(const std::optional<PartToken> &token) { return token ? token->toString() : QString(); }

// The position in the list becomes the file's number, so equal names in one batch still get
// different ids. The bytes are the name itself, which spares the tests any real files.
QList<ImportFile> filesNamed(const QStringList &names)
{
    QList<ImportFile> files;
    for (qsizetype i = 0; i < names.size(); ++i)
        files.append(ImportFile::numbered(i, names.at(i), names.at(i).toUtf8()));
    return files;
}

// Parts get the ids "p0", "p1", ... in the order given.
QList<PartSlot> slotsNamed(const PartMatcher &matcher, const QStringList &names)
{
    // The caller's matcher is passed on to build the slots, so a test with its own aliases or
    // threshold uses one and the same object for parts and files.
    QList<std::pair<QString, QString>> parts;
    for (qsizetype i = 0; i < names.size(); ++i)
        parts.append({u"p"_s + QString::number(i), names.at(i)});
    return partSlotsFrom(matcher, parts);
}

// The order matters: this list also serves as the expected result of the "song title first" row,
// whose 17 files are listed in the same sequence.
const QStringList bigBand{
    u"Alto Sax 1"_s,   u"Alto Sax 2"_s,  u"Tenor Sax 1"_s, u"Tenor Sax 2"_s,  u"Baritone Sax"_s,
    u"Trumpet 1"_s,    u"Trumpet 2"_s,   u"Trumpet 3"_s,   u"Trumpet 4"_s,    u"Trombone 1"_s,
    u"Trombone 2"_s,   u"Trombone 3"_s,  u"Bass Trombone"_s, u"Piano"_s,       u"Guitar"_s,
    u"Bass"_s,         u"Drums"_s,
};

} // namespace

void TestPartMatcher::normalisesNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("normalised");

    // The extension goes whatever its case, underscore and brackets separate words, and the rest
    // is lower-cased, which leaves the copy number 2 as a word of its own.
    QTest::newRow("extension, underscore, brackets") << u"Trumpet_1 (2).PDF"_s << u"trumpet 1 2"_s;
    QTest::newRow("blanks") << u"Tenor Sax 2.pdf"_s << u"tenor sax 2"_s;
    // Only ".gz" counts as the extension. The dots before it are separators, so "tar" stays as a
    // word.
    QTest::newRow("only the last extension") << u"Score.final.tar.gz"_s << u"score final tar"_s;
    // The extension is looked for at the very end of the untrimmed name. Here a blank follows it,
    // so its dot acts as a separator and "pdf" remains.
    QTest::newRow("a trailing blank keeps the extension") << u" Horn.pdf "_s << u"horn pdf"_s;
    // A run of blanks, hyphens, underscores and dots becomes one blank, and none is left at the
    // end. The apostrophe is no separator and stays in its word.
    QTest::newRow("runs of separators") << u"Moanin' -- Alto__1..pdf"_s << u"moanin' alto 1"_s;
    QTest::newRow("other characters stay in words") << u"Bläser+Holz & Co.pdf"_s << u"bläser+holz & co"_s;
    QTest::newRow("no-break space and tab are blanks") << u"Tuba\u00a0\t2.pdf"_s << u"tuba 2"_s;
    // An empty result is valid: a name may have no words left once the extension is gone.
    QTest::newRow("nothing but an extension") << u".pdf"_s << QString();
}

void TestPartMatcher::normalisesNames()
{
    QFETCH(QString, name);
    QFETCH(QString, normalised);
    QCOMPARE(PartMatcher::normalise(name), normalised);
}

// A file's name and a part's name each read as an instrument: a part's name
// is first tried as one joined word.
void TestPartMatcher::readsNamesAsInstruments_data()
{
    QTest::addColumn<bool>("partName"); // else a file's name
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("token"); // empty: nothing recognised

    // Both helpers return the row with the first column already filled, so each line below
    // supplies the name and the expected token. The prefix also keeps a file row and a part row
    // with equal titles apart.
    const auto file = [](const char *row) -> QTestData & { return QTest::addRow("file: %s", row) << false; };
    const auto part = [](const char *row) -> QTestData & { return QTest::addRow("part: %s", row) << true; };

    // An ordinal such as "1st" gives the number from in front of the family word. A plain number
    // in that place does not, as the track number rows show.
    file("ordinal before") << u"1st Trumpet.pdf"_s << u"trumpet1"_s;
    file("number after") << u"Trumpet 2.pdf"_s << u"trumpet2"_s;
    // The words are "tenor", "sax", "2". "tenor" gives the family, and "sax" stands between it and
    // the 2, so the number is not taken.
    file("number not next to the family word") << u"Tenor Sax 2.pdf"_s << u"tenorSax"_s;
    // A number joined to the family word belongs to it, so this file keeps the 2 that "Tenor Sax
    // 2" loses.
    file("song title and joined number") << u"Blues_Tenor2.pdf"_s << u"tenorSax2"_s;
    file("key prefix in the word") << u"BbTrumpet2.pdf"_s << u"trumpet2"_s;
    file("eb prefix") << u"EbAlto2.pdf"_s << u"altoSax2"_s;
    file("bass with a number") << u"Bass 2.pdf"_s << u"bass2"_s;
    // The result is a plain clarinet: "bass" neither becomes the family nor stays as a qualifier.
    // The bass trombone differs and has a token of its own.
    file("bass qualifies the next word") << u"Bass Clarinet.pdf"_s << u"clarinet"_s;
    file("upright bass") << u"Upright Bass.pdf"_s << u"bass"_s;
    file("bass trombone") << u"Bass Trombone.pdf"_s << u"bass trombone"_s;
    file("bass trombone abbreviated") << u"BTbn.pdf"_s << u"bass trombone"_s;
    // The qualifier is cut from the end of the word first, and the remaining "trumpet1" then gives
    // family and number.
    file("qualifier cut off") << u"Trumpet1solo.pdf"_s << u"trumpet1 solo"_s;
    // With the digit last, "solo" ends up inside the word, and "trumpetsolo" is not a known name.
    file("qualifier before the number is no word") << u"TrumpetSolo1.pdf"_s << QString();
    // A qualifier counts in a file's name when it is joined to the family word. Standing alone it
    // is ignored, unlike in the part name "Trumpet 1 Solo" further down.
    file("qualifier as its own word") << u"Tpt 1 Solo.pdf"_s << u"trumpet1"_s;
    // This normalises to "trumpet 1 2". The number directly after the family word is taken and the
    // copy number is ignored.
    file("copy number after the part") << u"Trumpet_1 (2).PDF"_s << u"trumpet1"_s;
    file("track number before the part") << u"01 Trumpet 1.pdf"_s << u"trumpet1"_s;
    file("track number is never the part number") << u"02 Trumpet.pdf"_s << u"trumpet"_s;
    file("track, title, family, sax, number")
        << u"03 - Moanin' - Alto Sax 1.pdf"_s << u"altoSax"_s;
    // "in" and "bb" stand between the family and the 1, so the number is dropped, just as "sax"
    // hides it above.
    file("transposition between family and number") << u"Trumpet in Bb 1.pdf"_s << u"trumpet"_s;
    file("transposition before the family") << u"Bb Clarinet 2.pdf"_s << u"clarinet2"_s;
    file("key alone is no word") << u"Eb Alto Sax 2.pdf"_s << u"altoSax"_s;
    file("horn in f") << u"Horn in F.pdf"_s << u"horn"_s;
    file("f horn with number") << u"F Horn 1.pdf"_s << u"horn1"_s;
    file("roman ordinal after (Italian)") << u"Tromba II.pdf"_s << u"trumpet2"_s;
    file("German trombone") << u"Posaune 2.pdf"_s << u"trombone2"_s;
    file("German score") << u"Partitur.pdf"_s << u"score"_s;
    file("French horn") << u"Cor 3.pdf"_s << u"horn3"_s;
    // The alias table test at the end adds this very word to a copy of the table and then gets
    // trumpet1 from the same name.
    file("German trumpet is not in the table") << u"Trompete 1.pdf"_s << QString();
    // The first and the last word weigh the same here, and a tie keeps the earlier one. So the
    // order of the words decides, not the kind of instrument.
    file("equal words: the earlier stays") << u"Piano - Conductor.pdf"_s << u"piano"_s;
    file("doubling: the earlier stays") << u"Alto 1 (dbl Flute).pdf"_s << u"altoSax1"_s;
    file("last word beats a middle word") << u"Moanin Piano Drums.pdf"_s << u"drums"_s;
    // Position alone would tie these two and keep "score". The number joined to "trumpet" tips the
    // balance.
    file("own number beats position") << u"Score - Trumpet2.pdf"_s << u"trumpet2"_s;
    // Qualifiers are cut from the end one at a time, so "solo" comes off before "sub" and the
    // token lists them in that order, the reverse of the name.
    file("two qualifiers in cut order") << u"Alto1SubSolo.pdf"_s << u"altoSax1 solo+sub"_s;
    // The word after the family is parsed as a number with a base prefix allowed, so "0x2" gives
    // 2.
    file("hexadecimal next word") << u"Trumpet 0x2.pdf"_s << u"trumpet2"_s;
    // Digits that overflow the number type don't spoil the word: the family is kept and the token
    // has no number.
    file("digits too long for a number") << u"Trumpet99999999999999999999.pdf"_s << u"trumpet"_s;
    // A number without a family word is not enough for a token.
    file("scan") << u"Scan 0001.pdf"_s << QString();
    file("empty") << QString() << QString();

    part("joined word") << u"Trumpet 1"_s << u"trumpet1"_s;
    // Joined to "basstrombone" before the lookup, the name is found as one word, so its two words
    // are not weighed against each other.
    part("bass trombone joined") << u"Bass Trombone"_s << u"bass trombone"_s;
    part("alto sax joined") << u"Alto Sax 2"_s << u"altoSax2"_s;
    // A file of that name reads as a tenor sax without a number.
    part("tenor sax joined") << u"Tenor Sax 2"_s << u"tenorSax2"_s;
    // "1sttrumpet" is not a known word, so the reading falls back to the word scan used for files,
    // which understands the ordinal.
    part("not joinable: word scan") << u"1st Trumpet"_s << u"trumpet1"_s;
    part("bass clarinet joined") << u"Bass Clarinet"_s << u"clarinet"_s;
    part("upright bass by scan") << u"Upright Bass"_s << u"bass"_s;
    part("baritone sax") << u"Baritone Sax"_s << u"bariSax"_s;
    // Joining gives "trumpet1solo", so the qualifier is recognised here although it was written as
    // a separate word.
    part("qualifier") << u"Trumpet 1 Solo"_s << u"trumpet1 solo"_s;
    part("qualifiers in cut order") << u"Alto Solo Sub"_s << u"altoSax sub+solo"_s;
    // A slash does not separate words, so "flute/piccolo" is looked up as a whole and not found,
    // although "flute" alone is known.
    part("slash is part of the word") << u"Flute/Piccolo"_s << QString();
    part("not an instrument") << u"Narrator"_s << QString();
}

void TestPartMatcher::readsNamesAsInstruments()
{
    QFETCH(bool, partName);
    QFETCH(QString, name);
    QFETCH(QString, token);
    const PartMatcher matcher;
    // The flag picks the reading: part names try the joined word first, file names go straight to
    // the word scan.
    QCOMPARE(reading(partName ? matcher.resolvePartName(name) : matcher.readFileName(name)), token);
}

void TestPartMatcher::matchesFilesToParts_data()
{
    QTest::addColumn<QStringList>("parts");
    QTest::addColumn<QStringList>("files");
    // This list and the confidences need one entry per file, because the test indexes them by the
    // file's position.
    QTest::addColumn<QStringList>("assigned");     // part name per file, empty for none
    QTest::addColumn<QList<double>>("confidence"); // per file
    QTest::addColumn<QStringList>("reasons");      // per file; an empty list checks none

    const QStringList trombones3Bass{u"Trombone 1"_s, u"Trombone 2"_s, u"Trombone 3"_s, u"Bass Trombone"_s};
    const QStringList trombones4{u"Trombone 1"_s, u"Trombone 2"_s, u"Trombone 3"_s, u"Trombone 4"_s};

    // With no fourth trombone part, a file numbered 4 goes to the bass trombone at 0.9, one step
    // below an exact match.
    QTest::newRow("fourth trombone to the bass trombone part")
        << trombones3Bass << QStringList{u"Trombone 4.pdf"_s} << QStringList{u"Bass Trombone"_s}
        << QList<double>{0.9} << QStringList{u"trombone4 → Bass Trombone (confident)"_s};
    // The same rule the other way round: without a bass trombone part, the bass file takes the
    // highest-numbered trombone.
    QTest::newRow("bass trombone file to the highest trombone")
        << trombones4 << QStringList{u"Bass Trombone.pdf"_s} << QStringList{u"Trombone 4"_s}
        << QList<double>{0.9} << QStringList{u"bass trombone → Trombone 4 (confident)"_s};
    QTest::newRow("exact") << QStringList{u"Trumpet"_s} << QStringList{u"trumpet.pdf"_s}
                           << QStringList{u"Trumpet"_s} << QList<double>{1.0}
                           << QStringList{u"trumpet → Trumpet (exact)"_s};
    // A missing number costs a tenth when the family has a single part, since no other part can be
    // meant.
    QTest::newRow("only part of its family, number missing")
        << QStringList{u"Trumpet 1"_s} << QStringList{u"trumpet.pdf"_s} << QStringList{u"Trumpet 1"_s}
        << QList<double>{0.9} << QStringList{u"trumpet → Trumpet 1 (confident)"_s};
    // With two trumpets the missing number is ambiguous. The score of 0.4 lies under the default
    // threshold, so the file stays unassigned and its confidence is reported as 0.
    QTest::newRow("several parts, number missing")
        << QStringList{u"Trumpet 1"_s, u"Trumpet 2"_s} << QStringList{u"trumpet.pdf"_s} << QStringList{QString()}
        << QList<double>{0} << QStringList{u"no free matching part"_s};
    QTest::newRow("qualifier costs a tenth")
        << QStringList{u"Trumpet 1"_s, u"Trumpet 2"_s} << QStringList{u"Trumpet1solo.pdf"_s}
        << QStringList{u"Trumpet 1"_s} << QList<double>{0.9}
        << QStringList{u"trumpet1 solo → Trumpet 1 (confident)"_s};
    // Both deductions multiply: 0.9 for the qualifier times 0.9 for the missing number is 0.81.
    // That still assigns the part, but the reason says "guess" where 0.9 says "confident".
    QTest::newRow("qualifier and missing number is a guess")
        << QStringList{u"Alto Sax"_s} << QStringList{u"Alto1Solo.pdf"_s} << QStringList{u"Alto Sax"_s}
        << QList<double>{0.81} << QStringList{u"altoSax1 solo → Alto Sax (guess)"_s};
    // Both files score 1.0. The tie goes to the earlier file, and a part takes one file at most.
    QTest::newRow("two files for one part: the first wins")
        << QStringList{u"Trumpet 1"_s} << QStringList{u"Trumpet 1.pdf"_s, u"1st Trumpet.pdf"_s}
        << QStringList{u"Trumpet 1"_s, QString()} << QList<double>{1.0, 0}
        << QStringList{u"trumpet1 → Trumpet 1 (exact)"_s, u"no free matching part"_s};
    QTest::newRow("nothing recognised")
        << QStringList{u"Trumpet 1"_s} << QStringList{u"Scan 0001.pdf"_s} << QStringList{QString()}
        << QList<double>{0} << QStringList{u"no instrument recognised"_s};
    // Without a token the part can be reached through equal normalised names alone, so "narrator
    // 2" misses it. "Vocals" is recognised but has no part, hence its different reason.
    QTest::newRow("unrecognised part gets only a file of its name")
        << QStringList{u"Narrator"_s} << QStringList{u"Narrator 2.pdf"_s, u"Narrator.pdf"_s, u"Vocals.pdf"_s}
        << QStringList{QString(), u"Narrator"_s, QString()} << QList<double>{0, 1.0, 0}
        << QStringList{u"no instrument recognised"_s, u"narrator → Narrator (exact)"_s, u"no free matching part"_s};
    QTest::newRow("no parts") << QStringList() << QStringList{u"Trumpet 1.pdf"_s} << QStringList{QString()}
                              << QList<double>{0} << QStringList{u"no free matching part"_s};
    QTest::newRow("no files") << QStringList{u"Trumpet 1"_s} << QStringList() << QStringList()
                              << QList<double>() << QStringList();
    QTest::newRow("other family scores nothing")
        << QStringList{u"Trombone 1"_s} << QStringList{u"Trumpet 1.pdf"_s} << QStringList{QString()}
        << QList<double>{0} << QStringList{u"no free matching part"_s};
    // A wrong number is not treated like a missing one: the file is not handed to another trumpet
    // part.
    QTest::newRow("different number")
        << QStringList{u"Trumpet 1"_s, u"Trumpet 2"_s} << QStringList{u"Trumpet 5.pdf"_s} << QStringList{QString()}
        << QList<double>{0} << QStringList();

    // A big band's part files with the song title before the part.
    QStringList bandFiles;
    QStringList bandAssigned;
    // The files say "Alto 1" and "Tenor 1" without "Sax", so the number stands next to the family
    // word and survives the song title in front.
    for (const QString &part : {u"Alto 1"_s, u"Alto 2"_s, u"Tenor 1"_s, u"Tenor 2"_s, u"Bari Sax"_s,
                                u"Trumpet 1"_s, u"Trumpet 2"_s, u"Trumpet 3"_s, u"Trumpet 4"_s, u"Trombone 1"_s,
                                u"Trombone 2"_s, u"Trombone 3"_s, u"Bass Trombone"_s, u"Piano"_s, u"Guitar"_s,
                                u"Bass"_s, u"Drums"_s})
        bandFiles.append(u"Moanin - "_s + part + u".pdf"_s);
    QTest::newRow("big band, song title first")
        << bigBand << bandFiles << bigBand << QList<double>(bigBand.size(), 1.0) << QStringList();

    // "Tenor Sax 2.pdf" reaches 1.0 because its name equals the part's, even though its words read
    // without a number. "Conductor.pdf" has no part in this band.
    QTest::newRow("big band, mixed spellings")
        << bigBand
        << QStringList{u"asax1.pdf"_s, u"Tenor Sax 2.pdf"_s, u"Bari.pdf"_s, u"1st Trumpet.pdf"_s,
                       u"Tpt 3.pdf"_s, u"Btbn.pdf"_s, u"Pno.pdf"_s, u"Upright Bass.pdf"_s, u"Drumset.pdf"_s,
                       u"Conductor.pdf"_s}
        << QStringList{u"Alto Sax 1"_s, u"Tenor Sax 2"_s, u"Baritone Sax"_s, u"Trumpet 1"_s, u"Trumpet 3"_s,
                       u"Bass Trombone"_s, u"Piano"_s, u"Bass"_s, u"Drums"_s, QString()}
        << QList<double>{1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 0} << QStringList();

    // A file named as a part goes to it before its words are read; a name
    // with anything more is read word by word as before.
    QTest::newRow("two alto parts and an Alto Sax 1 file")
        << QStringList{u"Alto Sax 1"_s, u"Alto Sax 2"_s} << QStringList{u"Alto Sax 1.pdf"_s}
        << QStringList{u"Alto Sax 1"_s} << QList<double>{1.0} << QStringList{u"altoSax → Alto Sax 1 (exact)"_s};
    // The song title prevents the match by name. The words then read as an alto sax without a
    // number, which is too weak between two alto parts.
    QTest::newRow("two alto parts and a song title before Alto Sax 1")
        << QStringList{u"Alto Sax 1"_s, u"Alto Sax 2"_s} << QStringList{u"Moanin Alto Sax 1.pdf"_s}
        << QStringList{QString()} << QList<double>{0} << QStringList{u"no free matching part"_s};
    // Read by its words this file would score 0.9, as the single trumpet part does above. The
    // equal name lifts it to 1.0, while the reason still shows the token without a number.
    QTest::newRow("one alto part and an Alto Sax 1 file")
        << QStringList{u"Alto Sax 1"_s} << QStringList{u"Alto Sax 1.pdf"_s} << QStringList{u"Alto Sax 1"_s}
        << QList<double>{1.0} << QStringList{u"altoSax → Alto Sax 1 (exact)"_s};
    // Names are compared after normalising, so "tenor-sax-2.PDF" equals "Tenor Sax 2".
    QTest::newRow("big band, files named as the parts")
        << bigBand << QStringList{u"Alto Sax 2.pdf"_s, u"Tenor Sax 1.pdf"_s, u"tenor-sax-2.PDF"_s, u"Trumpet 3.pdf"_s}
        << QStringList{u"Alto Sax 2"_s, u"Tenor Sax 1"_s, u"Tenor Sax 2"_s, u"Trumpet 3"_s}
        << QList<double>(4, 1.0) << QStringList{u"altoSax → Alto Sax 2 (exact)"_s, u"tenorSax → Tenor Sax 1 (exact)"_s,
                                                u"tenorSax → Tenor Sax 2 (exact)"_s, u"trumpet3 → Trumpet 3 (exact)"_s};
    QTest::newRow("underscores, dots and brackets as blanks")
        << bigBand << QStringList{u"Alto_Sax_2.pdf"_s, u"Tenor.Sax.(1).pdf"_s}
        << QStringList{u"Alto Sax 2"_s, u"Tenor Sax 1"_s} << QList<double>{1.0, 1.0} << QStringList();
    // The first file of a part's name takes it; the second is read by its
    // words and finds no free part.
    QTest::newRow("two files of one part's name")
        << bigBand << QStringList{u"Alto Sax 2.pdf"_s, u"Alto_Sax_2.pdf"_s} << QStringList{u"Alto Sax 2"_s, QString()}
        << QList<double>{1.0, 0} << QStringList{u"altoSax → Alto Sax 2 (exact)"_s, u"no free matching part"_s};
    // The named file takes its part before a better reading of another file.
    QTest::newRow("a named file before a scored file")
        << QStringList{u"Trumpet"_s} << QStringList{u"Tpt.pdf"_s, u"trumpet.pdf"_s}
        << QStringList{QString(), u"Trumpet"_s} << QList<double>{0, 1.0} << QStringList();
    QTest::newRow("a file without a number")
        << QStringList{u"Trumpet 1"_s, u"Trumpet 2"_s, u"Trumpet 3"_s} << QStringList{u"Trumpet.pdf"_s}
        << QStringList{QString()} << QList<double>{0} << QStringList();
    // The first file reads as a trumpet without a number and stays unassigned, even though Trumpet
    // 1 is left free.
    QTest::newRow("transposition hides the number")
        << QStringList{u"Trumpet 1"_s, u"Trumpet 2"_s}
        << QStringList{u"Trumpet in Bb 1.pdf"_s, u"Bb Trumpet 2.pdf"_s} << QStringList{QString(), u"Trumpet 2"_s}
        << QList<double>{0, 1.0} << QStringList();
    // The bass trombone file's only candidate went to a better-scoring file;
    // nothing looks for another part.
    QTest::newRow("greedy: no second look")
        << QStringList{u"Trombone 1"_s, u"Trombone 2"_s, u"Trombone 3"_s}
        << QStringList{u"Bass Trombone.pdf"_s, u"Trombone 3.pdf"_s} << QStringList{QString(), u"Trombone 3"_s}
        << QList<double>{0, 1.0} << QStringList{u"no free matching part"_s, u"trombone3 → Trombone 3 (exact)"_s};
    // The bass trombone part takes the bass file at 1.0 before Trombone 3's
    // 0.9; the third trombone file still has its own part.
    QTest::newRow("bass file prefers the bass part")
        << trombones3Bass << QStringList{u"Trombone 3.pdf"_s, u"Bass Trombone.pdf"_s}
        << QStringList{u"Trombone 3"_s, u"Bass Trombone"_s} << QList<double>{1.0, 1.0} << QStringList();
    // These meet through their tokens, not their names: "Score" and "Partitur" are both a score.
    // The reason keeps the part's own spelling.
    QTest::newRow("other languages' part names and files")
        << QStringList{u"Posaune 1"_s, u"Posaune 2"_s, u"Trumpet 2"_s, u"Horn 3"_s, u"Partitur"_s}
        << QStringList{u"Trombone 1.pdf"_s, u"Pos 2.pdf"_s, u"Tromba II.pdf"_s, u"Cor 3.pdf"_s, u"Score.pdf"_s}
        << QStringList{u"Posaune 1"_s, u"Posaune 2"_s, u"Trumpet 2"_s, u"Horn 3"_s, u"Partitur"_s}
        << QList<double>(5, 1.0) << QStringList{u"trombone1 → Posaune 1 (exact)"_s, u"trombone2 → Posaune 2 (exact)"_s,
                                                u"trumpet2 → Trumpet 2 (exact)"_s, u"horn3 → Horn 3 (exact)"_s,
                                                u"score → Partitur (exact)"_s};
    // A leading track number rules out the match by name. "12_Tenor2" still carries its number,
    // but in "12_Tenor_Sax_1" the 1 is hidden behind "sax", so that file finds no part.
    QTest::newRow("track numbers")
        << QStringList{u"Trumpet 1"_s, u"Trumpet 2"_s, u"Tenor Sax 1"_s, u"Tenor Sax 2"_s}
        << QStringList{u"01 Trumpet 1.pdf"_s, u"01 Trumpet.pdf"_s, u"12_Tenor2.pdf"_s, u"12_Tenor_Sax_1.pdf"_s}
        << QStringList{u"Trumpet 1"_s, QString(), u"Tenor Sax 2"_s, QString()} << QList<double>{1.0, 0, 1.0, 0}
        << QStringList();
}

void TestPartMatcher::matchesFilesToParts()
{
    QFETCH(QStringList, parts);
    QFETCH(QStringList, files);
    QFETCH(QStringList, assigned);
    QFETCH(QList<double>, confidence);
    QFETCH(QStringList, reasons);

    const PartMatcher matcher;
    const QList<PartSlot> slotList = slotsNamed(matcher, parts);
    const QList<PartMatch> matches = matcher.matchAll(filesNamed(files), slotList);

    // There is one match per file, assigned or not. The loop below relies on this when it indexes
    // the expected lists.
    QCOMPARE(matches.size(), files.size());
    for (qsizetype i = 0; i < matches.size(); ++i) {
        const PartMatch &m = matches.at(i);
        QString partName;
        if (m.partId) {
            // Matches carry part ids. They are turned back into names so that the rows stay
            // readable, and a match without an id leaves the name empty.
            const auto slot = std::find_if(slotList.cbegin(), slotList.cend(),
                                           [&](const PartSlot &s) { return s.id == *m.partId; });
            QVERIFY(slot != slotList.cend());
            partName = slot->name;
        }
        QCOMPARE(partName, assigned.at(i));
        // An absolute tolerance is used because products such as 0.9 * 0.9 are not exact in
        // binary. The file's name is printed on failure to show which entry is wrong.
        QVERIFY2(qAbs(m.confidence - confidence.at(i)) < 1e-9, qPrintable(files.at(i)));
        if (!reasons.isEmpty())
            QCOMPARE(m.reason, reasons.at(i));
    }
}

void TestPartMatcher::matchesKeepFileOrderAndTheFilesThemselves()
{
    const PartMatcher matcher;
    // The numbers 7 and 3 differ from the list positions, and the parts are given in the opposite
    // order. So ids must come from the given number, and results must follow the files rather than
    // the parts.
    const QList<ImportFile> files{ImportFile::numbered(7, u"Drums.pdf"_s, "%PDF drums"),
                                  ImportFile::numbered(3, u"Piano.pdf"_s, "%PDF piano")};
    const QList<PartMatch> matches = matcher.matchAll(files, slotsNamed(matcher, {u"Piano"_s, u"Drums"_s}));

    QCOMPARE(matches.size(), 2);
    QCOMPARE(matches.at(0).file.id, u"f7:Drums.pdf"_s);
    QCOMPARE(matches.at(0).file.bytes, QByteArray("%PDF drums"));
    QCOMPARE(matches.at(0).partId, u"p1"_s);
    QCOMPARE(matches.at(1).file.id, u"f3:Piano.pdf"_s);
    QCOMPARE(matches.at(1).partId, u"p0"_s);
}

void TestPartMatcher::thresholdIsInclusive_data()
{
    QTest::addColumn<double>("threshold");
    QTest::addColumn<bool>("assigned");

    // "Trumpet.pdf" against two trumpet parts scores 0.4.
    QTest::newRow("at the score") << 0.4 << true;
    QTest::newRow("just above") << 0.41 << false;
    // The default lies above 0.4, which is why a file without a number stays unassigned in the
    // tables above when its family has several parts.
    QTest::newRow("the default") << PartMatcher::defaultThreshold << false;
}

void TestPartMatcher::thresholdIsInclusive()
{
    QFETCH(double, threshold);
    QFETCH(bool, assigned);

    // The threshold is the second argument, so the built-in table has to be passed explicitly.
    const PartMatcher matcher(PartMatcher::builtInAliases(), threshold);
    const QList<PartMatch> matches = matcher.matchAll(filesNamed({u"Trumpet.pdf"_s}),
                                                      slotsNamed(matcher, {u"Trumpet 1"_s, u"Trumpet 2"_s}));
    QCOMPARE(matches.at(0).partId.has_value(), assigned);
    if (assigned) {
        QCOMPARE(*matches.at(0).partId, u"p0"_s); // the earlier part wins the tie
        QCOMPARE(matches.at(0).reason, u"trumpet → Trumpet 1 (guess)"_s);
    }
}

void TestPartMatcher::aliasTableIsTheMatchersOwnCopy()
{
    PartMatcher::AliasTable aliases = PartMatcher::builtInAliases();
    // The key is lower case because names are lower-cased before their words are looked up.
    aliases.insert(u"trompete"_s, InstrumentFamily::trumpet);
    const PartMatcher german(aliases);

    QCOMPARE(reading(german.readFileName(u"Trompete 1.pdf"_s)), u"trumpet1"_s);
    // This matcher is created after the insertion and still doesn't know the word, so the
    // insertion stayed in the local table.
    QCOMPARE(reading(PartMatcher().readFileName(u"Trompete 1.pdf"_s)), QString());
    QVERIFY(!PartMatcher::builtInAliases().contains(u"trompete"_s));
}

void TestPartMatcher::importFileIdsKeepSameNamesApart()
{
    // The id joins the number and the name, so two files of one name from different folders can be
    // told apart.
    const ImportFile a = ImportFile::numbered(0, u"Trumpet 1.pdf"_s, "a");
    const ImportFile b = ImportFile::numbered(1, u"Trumpet 1.pdf"_s, "b");
    QCOMPARE(a.id, u"f0:Trumpet 1.pdf"_s);
    QCOMPARE(b.id, u"f1:Trumpet 1.pdf"_s);
    QCOMPARE(b.name, u"Trumpet 1.pdf"_s);

    const PartMatcher matcher;
    // Both files bear the part's name. The first takes it and the second is left without a part,
    // although its name fits just as well.
    const QList<PartMatch> matches = matcher.matchAll({a, b}, slotsNamed(matcher, {u"Trumpet 1"_s}));
    QCOMPARE(matches.at(0).partId, u"p0"_s);
    QVERIFY(!matches.at(1).partId);
}

// The tests need no GUI, so a core application runs them without a display. The moc output is
// included below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestPartMatcher)
#include "tst_part_matcher.moc"
