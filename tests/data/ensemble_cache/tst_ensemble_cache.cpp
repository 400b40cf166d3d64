// The ensemble cache on real encrypted files: snapshots replacing the content
// while downloaded bytes follow their SHA-256, the pruning of optimisation
// rows, the state keys, the parts, the reads the screens use, and the
// refusals.
#include "data/ensemble_cache/ensemble_cache.h"
#include "support/db_test_env.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace testsupport;

namespace {
// Checks the per-ensemble database through its own calls, and with plain SQL where those show too
// little. A short tag such as "A" names a content: content() makes its bytes, shaOf() their hash,
// and file() and snapshotOf() put that hash into a snapshot, so a test can tell which bytes ended
// up under which id. The usual path is applySnapshot, then putFileContent for the files it listed,
// then a second snapshot and the reads. Tests that open a cache make their own DbTestEnv first, so
// no rows pass from one case to the next.
const QString kBand = u"band-1"_s;

// The same tag gives the same bytes each time and different tags give different ones. "A" makes 19
// bytes: 9 for the header line and 10 for the comment line.
QByteArray content(const QString &tag)
{
    return ("%PDF-1.4\n% chart " + tag + "\n").toUtf8();
}

// Uses the cache's own hash function, so a blobSha made here matches the bytes of content() when
// putFileContent compares them.
QString shaOf(const QString &tag)
{
    return EnsembleCache::sha256Hex(content(tag));
}

RemoteTitle title(const QString &id, const QString &name, bool deleted = false)
{
    RemoteTitle t;
    t.id = id;
    t.name = name;
    t.deleted = deleted;
    return t;
}

// Hash and size both come from the tag, so they agree with the bytes a test stores later. The file
// belongs to no part unless one is given.
RemoteFile file(const QString &id, const QString &titleId, const QString &tag, std::optional<QString> part = {})
{
    RemoteFile f;
    f.id = id;
    f.titleId = titleId;
    f.partId = std::move(part);
    f.blobSha = shaOf(tag);
    f.filename = id + u".pdf"_s;
    f.sizeBytes = content(tag).size();
    return f;
}

// "f1=A" entries: one title "t1" holding every file, file f1 of content A.
SyncSnapshot snapshotOf(const QStringList &files)
{
    SyncSnapshot s;
    s.cursor = u"v1"_s;
    s.titles = {title(u"t1"_s, u"Alpha"_s)};
    // Splits at the equals sign: "f1=A" gives id "f1" and tag "A". An empty list still leaves a
    // snapshot with title t1 and cursor "v1".
    for (const QString &entry : files)
        s.files.append(file(entry.section(u'=', 0, 0), u"t1"_s, entry.section(u'=', 1, 1)));
    return s;
}

// Looks at the column itself instead of asking fileContent or filesMissingContent, so those can be
// checked against it. Sorting by id lets the result be compared with a written list.
QStringList idsWithContent(EnsembleCache &cache)
{
    auto db = await(cache.db()->_init());
    QStringList ids;
    for (const DbRow &row :
         await(db->select(u"SELECT id FROM ensemble_files WHERE content IS NOT NULL ORDER BY id"_s)))
        ids << row.value(u"id"_s).toString();
    return ids;
}

qint64 count(EnsembleCache &cache, const QString &sql)
{
    auto db = await(cache.db()->_init());
    return await(db->selectOne(sql)).first().toLongLong();
}

// Writes behind the cache's back, for rows and values that applySnapshot would not put there in
// that form.
void exec(EnsembleCache &cache, const QString &sql, const QVariantList &params = {})
{
    auto db = await(cache.db()->_init());
    await(db->execute(sql, params));
}
} // namespace

// Qt Test runs a slot once for each row of the _data slot of the same name, so every row starts
// from a new environment and a new cache.
class TestEnsembleCache : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void idsThatMayNotNameAFileAreRefused_data();
    void idsThatMayNotNameAFileAreRefused();
    void idsDifferingOnlyInCaseGetFilesOfTheirOwn_data();
    void idsDifferingOnlyInCaseGetFilesOfTheirOwn();
    void anEmptyCacheReadsAsEmpty();
    void replacingAPartMovesItToTheEnd();
    void bytesFollowTheirShaAcrossSnapshots_data();
    void bytesFollowTheirShaAcrossSnapshots();
    void onlyBytesOfTheNamedContentAreStored();
    void copyingFromTheSameContentStaysInTheDatabase();
    void aFailingSnapshotLeavesEverythingAsItWas_data();
    void aFailingSnapshotLeavesEverythingAsItWas();
    void optimisationsOfChartsThatAreGoneArePruned();
    void theSnapshotWritesItsStateKeysAndLeavesTheReaderKeys();
    void readsForTheScreens();
    void tacetsAndMyParts_data();
    void tacetsAndMyParts();
    void theFileIsCompactedOnlyWhenMuchOfItIsFree();
    void aDeletedFileIsNeverCreatedAgain();
};

void TestEnsembleCache::idsThatMayNotNameAFileAreRefused_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("valid");
    QTest::newRow("letters and digits") << u"e12"_s << true;
    QTest::newRow("dash and underscore") << u"A-b_9"_s << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("parent folder") << u"../app"_s << false;
    QTest::newRow("slash") << u"a/b"_s << false;
    QTest::newRow("backslash") << u"a\\b"_s << false;
    QTest::newRow("dot") << u"e1.db"_s << false;
    QTest::newRow("blank") << u"e 1"_s << false;
    QTest::newRow("colon") << u"c:x"_s << false;
    QTest::newRow("control character") << u"e\n1"_s << false;
    // U+00E9 is a letter to Unicode, so a check built on QChar::isLetter would wrongly let it
    // through.
    QTest::newRow("letter outside ASCII") << u"\u00e91"_s << false;
    // Together with the next row this fixes the limit: 64 characters are the last accepted length.
    QTest::newRow("64 characters") << QString(64, u'a') << true;
    QTest::newRow("65 characters") << QString(65, u'a') << false;
    QTest::newRow("300 characters") << QString(300, u'7') << false;
}

void TestEnsembleCache::idsThatMayNotNameAFileAreRefused()
{
    QFETCH(QString, id);
    QFETCH(bool, valid);
    DbTestEnv env;
    QCOMPARE(EnsembleCache::isValidId(id), valid);
    if (valid) {
        // The file name must lead back to the same id, as databases are also known by their names
        // alone.
        QCOMPARE(SqliteEncryptedDb::ensembleIdOfDatabaseName(EnsembleCache::databaseName(id)), id);
        EnsembleCache cache(env.databases(), id);
        QCOMPARE(cache.db()->dbName(), EnsembleCache::databaseName(id));
        // A valid id ends here; what follows is about refusals.
        return;
    }
    try {
        // The constructor itself must throw, so no cache object ever exists for such an id.
        EnsembleCache cache(env.databases(), id);
        QFAIL("an id that may not name a file was taken");
    } catch (const InvalidEnsembleId &e) {
        QCOMPARE(e.typeName(), u"ArgumentError"_s);
        QVERIFY(e.message().contains(u"Invalid ensemble id"_s));
    }
    // Nothing was created for it.
    QCOMPARE(QDir(env.dir()).entryList(QDir::Files).size(), 0);
}

// Ids without capitals keep the file name of every earlier version; a
// capital is spelt out, so that no two ids share a file where the file system
// ignores case (as the desktop's does).
void TestEnsembleCache::idsDifferingOnlyInCaseGetFilesOfTheirOwn_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("file");
    QTest::newRow("small letters and digits") << u"e12"_s << u"ensemble_e12.db"_s;
    QTest::newRow("dash and underscore") << u"a-b_9"_s << u"ensemble_a-b_9.db"_s;
    // A capital becomes a plus sign and its small letter, which keeps "Ab" apart from "ab" and its
    // ensemble_ab.db.
    QTest::newRow("one capital") << u"Ab"_s << u"ensemble_+ab.db"_s;
    QTest::newRow("capitals only") << u"AB"_s << u"ensemble_+a+b.db"_s;
    // Each capital is marked where it stands, while digits, dash and underscore stay as they are:
    // a, +b, -9_, +z.
    QTest::newRow("mixed") << u"aB-9_Z"_s << u"ensemble_a+b-9_+z.db"_s;
}

void TestEnsembleCache::idsDifferingOnlyInCaseGetFilesOfTheirOwn()
{
    QFETCH(QString, id);
    QFETCH(QString, file);
    QCOMPARE(EnsembleCache::databaseName(id), file);
    QCOMPARE(SqliteEncryptedDb::ensembleIdOfDatabaseName(file), id);
    QCOMPARE(file.toLower(), file); // nothing left for a file system to fold

    // Every spelling of one word in its own file, each holding its own part.
    DbTestEnv env;
    // The list may hold a spelling twice: "e12" gives two different ids, "Ab" gives three (ab, AB,
    // Ab).
    const QStringList spellings{id.toLower(), id.toUpper(), id};
    // All spellings write the same part id, so two of them sharing a file would overwrite each
    // other's name.
    for (const QString &spelling : spellings)
        await(EnsembleCache(env.databases(), spelling).putPart(u"p"_s, spelling));
    QSet<QString> folded;
    for (const QString &name : QDir(env.dir()).entryList({u"*.db"_s}, QDir::Files))
        folded.insert(name.toLower());
    // Names are folded to small letters before counting, so two files that differ only in case
    // would count as one and fail here even where the file system keeps them apart.
    QCOMPARE(folded.size(), QSet<QString>(spellings.begin(), spellings.end()).size());
    for (const QString &spelling : spellings) {
        // Opens each cache anew, so the part is read from the file and not from the object that
        // wrote it.
        const QList<RemotePart> parts = await(EnsembleCache(env.databases(), spelling).parts());
        QCOMPARE(parts.size(), 1);
        QCOMPARE(parts.first().name, spelling);
    }
}

void TestEnsembleCache::replacingAPartMovesItToTheEnd()
{
    DbTestEnv env;
    EnsembleCache cache(env.databases(), u"e1"_s);
    await(cache.putPart(u"p1"_s, u"Flute"_s));
    await(cache.putPart(u"p2"_s, u"Oboe"_s));
    // Writing p1 again replaces its row and gives it a new place: the order is p2, p1, though p1
    // was written first.
    await(cache.putPart(u"p1"_s, u"Piccolo"_s));
    QStringList names, ids;
    for (const RemotePart &part : await(cache.parts())) {
        names << part.name;
        ids << part.id;
    }
    QCOMPARE(names, (QStringList{u"Oboe"_s, u"Piccolo"_s}));
    QCOMPARE(ids, (QStringList{u"p2"_s, u"p1"_s}));
}

void TestEnsembleCache::anEmptyCacheReadsAsEmpty()
{
    DbTestEnv env;
    EnsembleCache cache(env.databases(), kBand);
    QVERIFY(!await(cache.hasContent()));
    QVERIFY(await(cache.listTitles()).isEmpty());
    QVERIFY(await(cache.listSetlists()).isEmpty());
    QVERIFY(await(cache.myPartIds()).isEmpty());
    QVERIFY(await(cache.tacets()).isEmpty());
    QVERIFY(await(cache.tacetTitleIds()).isEmpty());
    // A cursor never written reads as no value, which is distinct from the empty lists above.
    QVERIFY(!await(cache.cursor()));
    QVERIFY(!await(cache.lastSyncedAt()));
    QVERIFY(await(cache.filesMissingContent()).isEmpty());
    // The file carries the whole schema from its first use.
    QVERIFY(QFile::exists(env.path(u"ensemble_band-1.db"_s)));
}

void TestEnsembleCache::bytesFollowTheirShaAcrossSnapshots_data()
{
    QTest::addColumn<QStringList>("before"); // files with their bytes downloaded
    QTest::addColumn<QStringList>("after");  // the next snapshot's files
    QTest::addColumn<QStringList>("having"); // files with bytes once it is applied
    QTest::newRow("same file, same content") << QStringList{u"f1=A"_s} << QStringList{u"f1=A"_s} << QStringList{u"f1"_s};
    QTest::newRow("another file of that content") << QStringList{u"f1=A"_s} << QStringList{u"f2=A"_s}
                                                  << QStringList{u"f2"_s};
    // The id is unchanged but the hash is not, so A's bytes must not stay under f1.
    QTest::newRow("new content") << QStringList{u"f1=A"_s} << QStringList{u"f1=B"_s} << QStringList{};
    // f1 takes B from the old f2 while f3 takes A from the old f1. Overwriting f1 before A has
    // been carried over would lose A.
    QTest::newRow("an id reused while its content moves on")
        << QStringList{u"f1=A"_s, u"f2=B"_s} << QStringList{u"f1=B"_s, u"f3=A"_s} << QStringList{u"f1"_s, u"f3"_s};
    // Each file needs the bytes the other holds, so no order of plain row-by-row overwriting gets
    // both right.
    QTest::newRow("two files swap contents")
        << QStringList{u"f1=A"_s, u"f2=B"_s} << QStringList{u"f1=B"_s, u"f2=A"_s} << QStringList{u"f1"_s, u"f2"_s};
    QTest::newRow("one content for two new files")
        << QStringList{u"f1=A"_s} << QStringList{u"f2=A"_s, u"f3=A"_s} << QStringList{u"f2"_s, u"f3"_s};
    // Removing f1 must not take the bytes from f2, which holds the same content in its own row.
    QTest::newRow("a dropped copy of a kept content")
        << QStringList{u"f1=A"_s, u"f2=A"_s} << QStringList{u"f2=A"_s} << QStringList{u"f2"_s};
    QTest::newRow("everything gone") << QStringList{u"f1=A"_s, u"f2=B"_s} << QStringList{} << QStringList{};
}

void TestEnsembleCache::bytesFollowTheirShaAcrossSnapshots()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(QStringList, having);
    DbTestEnv env;
    EnsembleCache cache(env.databases(), kBand);
    // The snapshot comes first because putFileContent stores nothing for an id the cache does not
    // know.
    await(cache.applySnapshot(snapshotOf(before)));
    for (const QString &entry : before)
        await(cache.putFileContent(entry.section(u'=', 0, 0), content(entry.section(u'=', 1, 1))));

    // Nothing is downloaded after this, so the bytes found below can only have been carried over
    // by the cache.
    await(cache.applySnapshot(snapshotOf(after)));

    QCOMPARE(idsWithContent(cache), having);
    // Rows of files the new snapshot no longer lists must be gone, with or without bytes.
    QCOMPARE(count(cache, u"SELECT COUNT(*) FROM ensemble_files"_s), qint64(after.size()));
    for (const QString &entry : after) {
        const QString id = entry.section(u'=', 0, 0);
        const std::optional<QByteArray> bytes = await(cache.fileContent(id));
        // Bytes must be there exactly for the expected ids; where they are, the check below makes
        // sure they are the content the new snapshot names and not the old one.
        QCOMPARE(bytes.has_value(), having.contains(id));
        if (bytes)
            QCOMPARE(*bytes, content(entry.section(u'=', 1, 1)));
    }
    // The missing ones are exactly those left to download.
    QStringList missing;
    for (const RemoteFile &f : await(cache.filesMissingContent()))
        missing << f.id;
    // Each file of the new snapshot is in exactly one of the two groups, so nothing is downloaded
    // twice or forgotten.
    for (const QString &entry : after)
        QCOMPARE(missing.contains(entry.section(u'=', 0, 0)), !having.contains(entry.section(u'=', 0, 0)));
}

void TestEnsembleCache::onlyBytesOfTheNamedContentAreStored()
{
    DbTestEnv env;
    EnsembleCache cache(env.databases(), kBand);
    await(cache.applySnapshot(snapshotOf({u"f1=A"_s})));

    // The bytes are a sound chart, but f1 names content A, so the hash decides. failureText gives
    // the error as text that starts with its type.
    QString error = failureText(cache.putFileContent(u"f1"_s, content(u"B"_s)));
    QVERIFY2(error.startsWith(u"ContentMismatch"_s), qPrintable(error));
    QVERIFY(!await(cache.fileContent(u"f1"_s)));
    // Truncated bytes are other bytes too.
    error = failureText(cache.putFileContent(u"f1"_s, content(u"A"_s).chopped(3)));
    QVERIFY2(error.startsWith(u"ContentMismatch"_s), qPrintable(error));
    QVERIFY(!await(cache.fileContent(u"f1"_s)));

    // The refusals leave the row usable: the right bytes are still accepted afterwards.
    await(cache.putFileContent(u"f1"_s, content(u"A"_s)));
    QCOMPARE(await(cache.fileContent(u"f1"_s)), std::optional<QByteArray>(content(u"A"_s)));
    QCOMPARE(await(cache.contentForSha(shaOf(u"A"_s))), std::optional<QByteArray>(content(u"A"_s)));
    // A file the cache does not know: nothing changes, no error.
    await(cache.putFileContent(u"nope"_s, content(u"A"_s)));
    QCOMPARE(count(cache, u"SELECT COUNT(*) FROM ensemble_files"_s), 1);
}

void TestEnsembleCache::copyingFromTheSameContentStaysInTheDatabase()
{
    DbTestEnv env;
    EnsembleCache cache(env.databases(), kBand);
    await(cache.applySnapshot(snapshotOf({u"f1=A"_s, u"f2=A"_s, u"f3=B"_s})));
    // Nothing of that content yet.
    QVERIFY(!await(cache.copyContentFromSameSha(u"f2"_s)));
    await(cache.putFileContent(u"f1"_s, content(u"A"_s)));
    QVERIFY(await(cache.copyContentFromSameSha(u"f2"_s)));
    QCOMPARE(await(cache.fileContent(u"f2"_s)), std::optional<QByteArray>(content(u"A"_s)));
    // Already filled, or of another content: no change.
    QVERIFY(!await(cache.copyContentFromSameSha(u"f2"_s)));
    // f3 names content B, and no row holds bytes of that.
    QVERIFY(!await(cache.copyContentFromSameSha(u"f3"_s)));
    QCOMPARE(idsWithContent(cache), (QStringList{u"f1"_s, u"f2"_s}));
}

void TestEnsembleCache::aFailingSnapshotLeavesEverythingAsItWas_data()
{
    // Each row repeats an id in another of the snapshot's lists, so the failure comes from a
    // different kind of row.
    QTest::addColumn<QString>("twice"); // what the bad snapshot holds twice
    QTest::newRow("a title") << u"title"_s;
    QTest::newRow("a file") << u"file"_s;
    QTest::newRow("a setlist") << u"setlist"_s;
}

void TestEnsembleCache::aFailingSnapshotLeavesEverythingAsItWas()
{
    QFETCH(QString, twice);
    DbTestEnv env;
    EnsembleCache cache(env.databases(), kBand);
    SyncSnapshot good = snapshotOf({u"f1=A"_s, u"f2=B"_s});
    good.myParts = {u"p1"_s};
    good.setlists = {SyncSetlist{u"s1"_s, u"Gig"_s, {}, {u"t1"_s}, {}}};
    // Gives the cache a known state to return to: two files of which only f1 has bytes, one
    // setlist, one part of mine and cursor "v1".
    await(cache.applySnapshot(good));
    await(cache.putFileContent(u"f1"_s, content(u"A"_s)));
    const std::optional<QString> lastBefore = await(cache.lastSyncedAt());

    // Moves f1's content to another id first, so a rollback has something to undo.
    SyncSnapshot bad = snapshotOf({u"f9=A"_s, u"f1=C"_s});
    bad.cursor = u"v2"_s;
    // One t2 is valid and comes with every row; only the second entry for an id makes the snapshot
    // fail.
    bad.titles.append(title(u"t2"_s, u"Beta"_s));
    if (twice == u"title"_s)
        bad.titles.append(title(u"t2"_s, u"Beta again"_s));
    if (twice == u"file"_s)
        bad.files.append(file(u"f9"_s, u"t2"_s, u"D"_s));
    bad.setlists = {SyncSetlist{u"s2"_s, u"Tour"_s, {}, {}, {}}};
    if (twice == u"setlist"_s)
        bad.setlists.append(SyncSetlist{u"s2"_s, u"Tour"_s, {}, {}, {}});
    // Only the fact of the failure matters, not its wording; the state afterwards is what the test
    // is about.
    QVERIFY(!failureText(cache.applySnapshot(bad)).isEmpty());

    QCOMPARE(idsWithContent(cache), QStringList{u"f1"_s});
    // This tells most: the bad snapshot names content C for f1 and hands A on to f9, so A's bytes
    // under f1 mean the move was undone.
    QCOMPARE(await(cache.fileContent(u"f1"_s)), std::optional<QByteArray>(content(u"A"_s)));
    QCOMPARE(count(cache, u"SELECT COUNT(*) FROM ensemble_files"_s), 2);
    QCOMPARE(await(cache.titleNames()).keys(), QStringList{u"t1"_s});
    QCOMPARE(await(cache.listSetlists()).size(), 1);
    QCOMPARE(await(cache.cursor()), std::optional<QString>(u"v1"_s));
    // A failed snapshot does not count as a sync, so the time stays that of the good one.
    QCOMPARE(await(cache.lastSyncedAt()), lastBefore);
    QCOMPARE(await(cache.myPartIds()), QStringList{u"p1"_s});
}

void TestEnsembleCache::optimisationsOfChartsThatAreGoneArePruned()
{
    DbTestEnv env;
    EnsembleCache cache(env.databases(), kBand);
    await(cache.applySnapshot(snapshotOf({u"f1=A"_s, u"f2=B"_s})));
    // Both tables go by the content's hash and not by a file id, so one row for each hash is
    // enough.
    for (const QString &tag : {u"A"_s, u"B"_s}) {
        exec(cache,
             u"INSERT INTO enhanced_pdf_cache (source_sha, settings_hash, bytes, byte_size, page_count, created_at, "
             "last_used_at) VALUES (?, 'h', x'00', 1, 1, 0, 0)"_s,
             {shaOf(tag)});
        exec(cache, u"INSERT INTO chart_optimisation (source_sha, choice, updated_at) VALUES (?, 'optimised', 0)"_s,
             {shaOf(tag)});
    }

    // B's file is replaced by a new content under the same id; A stays under another id.
    await(cache.applySnapshot(snapshotOf({u"f7=A"_s, u"f2=C"_s})));

    auto db = await(cache.db()->_init());
    for (const QString &table : {u"enhanced_pdf_cache"_s, u"chart_optimisation"_s}) {
        const DbRows rows = await(db->select(u"SELECT source_sha FROM "_s + table));
        // A's hash is still named by f7, so its row stays. No file names B any more, although f2
        // itself still exists.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().value(u"source_sha"_s).toString(), shaOf(u"A"_s));
    }
}

void TestEnsembleCache::theSnapshotWritesItsStateKeysAndLeavesTheReaderKeys()
{
    DbTestEnv env;
    EnsembleCache cache(env.databases(), kBand);
    // Set before the first snapshot, so the checks further down show that applySnapshot writes
    // only its own keys.
    await(cache.setLastOpenedReader(u"title:t1"_s));
    await(cache.setLastSelectedPart(u"p2"_s));
    SyncSnapshot s = snapshotOf({});
    s.cursor = u"v42"_s;
    s.myParts = {u"p1"_s, u"p2"_s};
    s.tacets = {RemoteTacet{u"t1"_s, u"p1"_s, u"rests"_s}, RemoteTacet{u"t1"_s, u"p2"_s, QString()}};
    // One millisecond of slack, as the stored time is kept in whole milliseconds and must not seem
    // to lie before the start.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
    await(cache.applySnapshot(s));

    QCOMPARE(await(cache.cursor()), std::optional<QString>(u"v42"_s));
    const QString last = await(cache.lastSyncedAt()).value_or(QString());
    // The form has exactly three decimals and no zone at its end, so the next line reads it as
    // local time, like currentDateTime.
    QVERIFY2(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"_s).match(last).hasMatch(),
             qPrintable(last));
    const QDateTime at = QDateTime::fromString(last, Qt::ISODateWithMs);
    QVERIFY(at >= before && at <= QDateTime::currentDateTime());
    auto db = await(cache.db()->_init());
    const auto value = [&](const QString &key) {
        return await(db->selectOne(u"SELECT value FROM ensemble_sync_state WHERE key = ?"_s, {key}))
            .value(u"value"_s)
            .toString();
    };
    // Ids are joined with a comma, the form tacetsAndMyParts writes by hand.
    QCOMPARE(value(u"my_parts"_s), u"p1,p2"_s);
    // Comparing parsed documents leaves the order of keys and the spacing free. The second mark's
    // missing note is stored as an empty text.
    QCOMPARE(QJsonDocument::fromJson(value(u"tacets"_s).toUtf8()),
             QJsonDocument::fromJson(R"([{"title_id":"t1","part_id":"p1","note":"rests"},
                                         {"title_id":"t1","part_id":"p2","note":""}])"));
    QCOMPARE(await(cache.lastOpenedReader()), std::optional<QString>(u"title:t1"_s));
    QCOMPARE(await(cache.lastSelectedPart()), std::optional<QString>(u"p2"_s));
    // An empty cursor reads as none.
    s.cursor.clear();
    await(cache.applySnapshot(s));
    QVERIFY(!await(cache.cursor()));
}

void TestEnsembleCache::readsForTheScreens()
{
    DbTestEnv env;
    EnsembleCache cache(env.databases(), kBand);
    SyncSnapshot s;
    s.parts = {RemotePart{u"p1"_s, u"Trumpet"_s}, RemotePart{u"p2"_s, u"Piano"_s}, RemotePart{u"p1"_s, u"Trumpet 1"_s}};
    s.titles = {title(u"t1"_s, u"bravo"_s), title(u"t2"_s, u"Alpha"_s), title(u"t3"_s, u"Gone"_s, true),
                title(u"t4"_s, u"charlie"_s)};
    s.titles[1].composer = u"Ana"_s;
    // The odd 123 milliseconds would be lost if the time were kept in whole seconds.
    s.titles[1].createdAt = QDateTime::fromMSecsSinceEpoch(1700000000123);
    s.files = {file(u"f2"_s, u"t1"_s, u"A"_s, u"p1"_s), file(u"f1"_s, u"t1"_s, u"B"_s), file(u"f3"_s, u"t2"_s, u"C"_s)};
    // The snapshot lists b.pdf before A.pdf; the title read below must give them back by file
    // name.
    s.files[0].filename = u"b.pdf"_s;
    s.files[1].filename = u"A.pdf"_s;
    s.setlists = {SyncSetlist{u"s1"_s, u"tour"_s, u"2026-05-01"_s, {u"t1"_s, u"t2"_s, u"t1"_s, u"t4"_s}, {}},
                  SyncSetlist{u"s2"_s, u"Gig"_s, {}, {}, QDateTime::fromMSecsSinceEpoch(5000)}};
    await(cache.applySnapshot(s));

    QVERIFY(await(cache.hasContent()));
    QStringList names;
    for (const RemoteTitle &t : await(cache.listTitles()))
        names << t.name;
    // Sorted by name, while the snapshot began with bravo; the deleted title is left out of the
    // list.
    QCOMPARE(names, (QStringList{u"Alpha"_s, u"bravo"_s, u"charlie"_s}));
    const RemoteTitle alpha = await(cache.listTitles()).first();
    QCOMPARE(alpha.composer, std::optional<QString>(u"Ana"_s));
    QVERIFY(!alpha.arranger);
    QCOMPARE(alpha.createdAt->toMSecsSinceEpoch(), 1700000000123);

    // A removed title is still known by id and name.
    QCOMPARE(await(cache.titleNames()).value(u"t3"_s), u"Gone"_s);
    QCOMPARE(await(cache.removedTitleIds()), QSet<QString>{u"t3"_s});
    QVERIFY(await(cache.title(u"t3"_s)).has_value());
    // Only t4 is listed: t3 has no file either but is removed, and t2 has a file even though that
    // names no part.
    QCOMPARE(await(cache.noPartTitleIds()), QSet<QString>{u"t4"_s});
    QVERIFY(!await(cache.title(u"t9"_s)));

    // Taking the value without a check relies on t1 being in the snapshot; title gives no value
    // for an unknown id, as t9 shows.
    const CachedTitle bravo = *await(cache.title(u"t1"_s));
    QCOMPARE(bravo.files.size(), 2);
    QCOMPARE(bravo.files[0].filename, u"A.pdf"_s);
    QVERIFY(!bravo.files[0].partId);
    QCOMPARE(bravo.files[1].partId, std::optional<QString>(u"p1"_s));
    QCOMPARE(bravo.files[1].blobSha, shaOf(u"A"_s));
    QCOMPARE(bravo.files[1].sizeBytes, content(u"A"_s).size());

    const QList<CachedSetlist> lists = await(cache.listSetlists());
    QCOMPARE(lists.size(), 2);
    // Setlists are sorted by name too: the snapshot had tour first.
    QCOMPARE(lists[0].name, u"Gig"_s);
    QVERIFY(lists[0].titleIds.isEmpty());
    QCOMPARE(lists[0].createdAt->toMSecsSinceEpoch(), 5000);
    QVERIFY(!lists[0].eventDate);
    // The title listed twice keeps its last position.
    QCOMPARE(lists[1].titleIds, (QStringList{u"t2"_s, u"t1"_s, u"t4"_s}));
    QCOMPARE(lists[1].eventDate, std::optional<QString>(u"2026-05-01"_s));
    QCOMPARE(await(cache.setlist(u"s1"_s))->name, u"tour"_s);
    QVERIFY(!await(cache.setlist(u"s9"_s)));

    // Two parts of one id collapse into one row, in the snapshot's order.
    const QList<RemotePart> parts = await(cache.parts());
    // The second p1 replaces the first and goes behind p2, the same rule as in
    // replacingAPartMovesItToTheEnd.
    QCOMPARE(parts.size(), 2);
    QCOMPARE(parts[0].id, u"p2"_s);
    QCOMPARE(parts[1].name, u"Trumpet 1"_s);
}

void TestEnsembleCache::tacetsAndMyParts_data()
{
    QTest::addColumn<QString>("myParts");
    QTest::addColumn<QString>("tacets");
    QTest::addColumn<QStringList>("mine");
    QTest::addColumn<int>("marked"); // titles with any mark
    QTest::addColumn<QStringList>("allTacet");
    // Four marks on two titles. t1 is marked for p1 and p2, t2 for p1 alone but twice; of those
    // two notes the later one counts.
    const QString marks = uR"([{"title_id":"t1","part_id":"p1","note":"rests"},{"title_id":"t1","part_id":"p2"},
                              {"title_id":"t2","part_id":"p1","note":null},{"title_id":"t2","part_id":"p1","note":"later"}])"_s;
    // A title is listed when each of my parts is marked in it: t1 has both, t2 lacks p2.
    QTest::newRow("all of my parts tacet") << u"p1,p2"_s << marks << QStringList{u"p1"_s, u"p2"_s} << 2
                                           << QStringList{u"t1"_s};
    QTest::newRow("an empty piece") << u"p1,,p2"_s << marks << QStringList{u"p1"_s, u"p2"_s} << 2 << QStringList{u"t1"_s};
    // With p1 as the only part, t2 meets the condition as well.
    QTest::newRow("one part") << u"p1"_s << marks << QStringList{u"p1"_s} << 2 << QStringList{u"t1"_s, u"t2"_s};
    // Having no parts must not make every title tacet, though all of none would be true; the marks
    // themselves still read as two titles.
    QTest::newRow("no parts") << QString() << marks << QStringList{} << 2 << QStringList{};
    // One entry without its part makes the whole list read as empty, including the sound entry
    // before it.
    QTest::newRow("one mark without its part")
        << u"p1"_s << uR"([{"title_id":"t1","part_id":"p1"},{"title_id":"t2"}])"_s << QStringList{u"p1"_s} << 0
        << QStringList{};
    // Text that does not parse reads as no marks and raises no error.
    QTest::newRow("not JSON") << u"p1"_s << u"{"_s << QStringList{u"p1"_s} << 0 << QStringList{};
}

void TestEnsembleCache::tacetsAndMyParts()
{
    QFETCH(QString, myParts);
    QFETCH(QString, tacets);
    QFETCH(QStringList, mine);
    QFETCH(int, marked);
    QFETCH(QStringList, allTacet);
    DbTestEnv env;
    EnsembleCache cache(env.databases(), kBand);
    // The snapshot creates the two state rows. UPDATE changes only rows that exist, so without it
    // the values below would go nowhere.
    await(cache.applySnapshot(snapshotOf({})));
    exec(cache, u"UPDATE ensemble_sync_state SET value = ? WHERE key = 'my_parts'"_s, {myParts});
    exec(cache, u"UPDATE ensemble_sync_state SET value = ? WHERE key = 'tacets'"_s, {tacets});

    QCOMPARE(await(cache.myPartIds()), mine);
    const TacetMap map = await(cache.tacets());
    QCOMPARE(map.size(), marked);
    // Every row that expects marks uses the same list, so the notes can be checked with fixed
    // values.
    if (marked) {
        QCOMPARE(map.value(u"t1"_s).value(u"p1"_s), u"rests"_s);
        QCOMPARE(map.value(u"t1"_s).value(u"p2"_s), QString());
        QCOMPARE(map.value(u"t2"_s).value(u"p1"_s), u"later"_s);
    }
    // A set has no order of its own, so the ids are sorted before the comparison.
    QStringList ids = await(cache.tacetTitleIds()).values();
    ids.sort();
    QCOMPARE(ids, allTacet);
}

void TestEnsembleCache::theFileIsCompactedOnlyWhenMuchOfItIsFree()
{
    DbTestEnv env;
    EnsembleCache cache(env.databases(), kBand);
    // Four charts of half a mebibyte each, then a snapshot without three of them.
    SyncSnapshot big;
    big.titles = {title(u"t1"_s, u"Alpha"_s)};
    QList<QByteArray> bytes;
    for (int i = 0; i < 4; ++i) {
        // A different letter for each chart gives four different hashes, so no chart can be filled
        // from another. Each has 9 + 524288 bytes.
        QByteArray b = "%PDF-1.4\n" + QByteArray(512 * 1024, char('a' + i));
        RemoteFile f = file(u"f%1"_s.arg(i), u"t1"_s, QString());
        // Replaces the hash made from the tag, as putFileContent takes only bytes that match the
        // file's blobSha.
        f.blobSha = EnsembleCache::sha256Hex(b);
        big.files.append(f);
        bytes.append(b);
    }
    await(cache.applySnapshot(big));
    for (int i = 0; i < 4; ++i)
        await(cache.putFileContent(big.files[i].id, bytes[i]));
    // Nothing freed yet: a resync leaves the file alone.
    await(cache.applySnapshot(big));
    QVERIFY(!await(cache.compactIfWorthwhile()));

    SyncSnapshot small = big;
    // Keeps f0 alone, which frees about 1.5 of the 2 MiB of charts.
    small.files = {big.files[0]};
    await(cache.applySnapshot(small));
    // Removed rows leave free pages inside an SQLite file, so the size before compacting has to be
    // taken after the small snapshot.
    const qint64 pagesBefore = count(cache, u"PRAGMA page_count"_s);
    QVERIFY(await(cache.compactIfWorthwhile()));
    // One chart of four is left, about a quarter of the pages, so half is a bound with room for
    // the schema.
    QVERIFY(count(cache, u"PRAGMA page_count"_s) < pagesBefore / 2);
    QCOMPARE(count(cache, u"PRAGMA freelist_count"_s), 0);
    QCOMPARE(await(cache.fileContent(u"f0"_s)), std::optional<QByteArray>(bytes[0]));
    // With no free pages left there is nothing to gain, so a second call does no work and says so.
    QVERIFY(!await(cache.compactIfWorthwhile()));
}

void TestEnsembleCache::aDeletedFileIsNeverCreatedAgain()
{
    DbTestEnv env;
    // This one object stays in use after its file is deleted, as when a sync is still running
    // while the ensemble is removed.
    EnsembleCache cache(env.databases(), kBand);
    await(cache.applySnapshot(snapshotOf({u"f1=A"_s})));
    const QString path = env.path(EnsembleCache::databaseName(kBand));
    QVERIFY(QFile::exists(path));

    await(env.databases().deleteFile(EnsembleCache::databaseName(kBand)));
    QVERIFY(!QFile::exists(path));
    // Writing must fail here: opening the database again would bring back a file that was deleted
    // on purpose.
    QVERIFY(!failureText(cache.applySnapshot(snapshotOf({u"f1=A"_s}))).isEmpty());
    QVERIFY(!failureText(cache.putFileContent(u"f1"_s, content(u"A"_s))).isEmpty());
    // Compacting is optional work, so it reports false where the two writes above fail with an
    // error.
    QVERIFY(!await(cache.compactIfWorthwhile()));
    // Checked once more at the end, as any of the three calls could have created the file.
    QVERIFY(!QFile::exists(path));
}

QTEST_GUILESS_MAIN(TestEnsembleCache)
#include "tst_ensemble_cache.moc"
