// The ensemble content as the screens read it: the cache first, the server
// while the cache holds nothing, chart bytes kept for offline use only once
// checked, the title editor's server operations, and the ensemble repository
// of an ensemble context. Real encrypted files, the fake server over HTTPS.
#include "data/account/repositories/ensemble_content.h"
#include "data/account/repositories/ensemble_repository.h"
#include "data/account/repositories/ensemble_sync.h"
#include "support/api_test_env.h"
#include "support/db_test_env.h"
#include "support/ensemble_test_host.h"

#include <QtTest>

#include <functional>

using namespace Qt::StringLiterals;
using namespace testsupport;

namespace {
// Seeds the fake server with one ensemble holding one part, one title, one trumpet chart and one
// setlist, and signs in as its admin. The cache starts empty: nothing reaches it until a test
// calls sync(), so a test chooses between an empty and a filled cache by calling it or not. The
// expected counts of 1 in the tests below follow from this seed.
struct ContentEnv {
    ContentEnv()
    {
        admin = api.server.addUser(u"admin@example.test"_s, u"admin-pass-1"_s, u"Alex"_s);
        id = api.server.addEnsemble(u"Band"_s, admin);
        part = api.server.addPart(id, u"Trumpet"_s);
        title = api.server.addTitle(id, u"Blue Train"_s);
        chart = FakeEnsembleServer::pdf(u"Blue Train, trumpet"_s);
        fileId = api.server.addFile(id, title, part, chart, u"Blue Train - Trumpet.pdf"_s);
        setlist = api.server.addSetlist(id, u"Gig"_s, {title});
        api.signIn(admin);
        // The reads refuse an ensemble the host does not know, so every test needs this; the last
        // test clears it to get that refusal.
        host.known = {id};
    }
    // Works on the same host as content, so what it stores is what the later reads find. It
    // returns only when the sync is over.
    void sync() { await(EnsembleSync(host, api.client.get()).syncEnsemble(id)); }
    int requests(const QString &path) const { return api.server.count("GET", path); }
    // Counts fetches of the chart bytes from the storage side, which the server records apart from
    // its other requests.
    int downloads() const { return int(api.server.storageRequests().size()); }

    DbTestEnv db;
    ApiTestEnv api;
    // Members are built in the order they are declared: host takes its databases from db, and
    // content takes host and the client of api. Moving one of these above what it uses would hand
    // it an object that is not built yet.
    TestEnsembleHost host{db.databases()};
    EnsembleContent content{host, api.client.get()};
    LogRecorder log;
    QString admin, id, part, title, fileId, setlist;
    QByteArray chart;
};
} // namespace

// Each test builds its own ContentEnv, with its own server state and database files, so the tests
// do not depend on their order.
class TestEnsembleContent : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theServerAnswersOnlyWhileTheCacheIsEmpty_data();
    void theServerAnswersOnlyWhileTheCacheIsEmpty();
    void aRemovedTitleIsStillReadFromTheCache();
    void withAnEmptyCacheAndNoNetworkTheNamesFail();
    void chartBytes_data();
    void chartBytes();
    void titleOperationsGoToTheServer();
    void theEnsembleRepositoryReadsThePartsOfItsFile();
    void anEnsembleNoLongerOnTheDeviceIsNeitherReadNorMadeAgain();
};

void TestEnsembleContent::theServerAnswersOnlyWhileTheCacheIsEmpty_data()
{
    QTest::addColumn<bool>("synced");
    QTest::newRow("empty cache") << false;
    QTest::newRow("synced cache") << true;
}

void TestEnsembleContent::theServerAnswersOnlyWhileTheCacheIsEmpty()
{
    QFETCH(bool, synced);
    ContentEnv env;
    if (synced)
        env.sync();
    // Drops what the sign-in and the sync asked for, so that the sum at the end counts the reads
    // alone.
    env.api.server.clearRequests();

    const QList<RemoteTitle> titles = await(env.content.cachedTitles(env.id));
    QCOMPARE(titles.size(), 1);
    QCOMPARE(titles.first().name, u"Blue Train"_s);
    const QList<RemoteSetlist> setlists = await(env.content.cachedSetlists(env.id));
    QCOMPARE(setlists.size(), 1);
    QCOMPARE(setlists.first().name, u"Gig"_s);
    const QList<EnsemblePart> parts = await(env.content.cachedParts(env.id));
    QCOMPARE(parts.size(), 1);
    QCOMPARE(parts.first().name(), u"Trumpet"_s);
    // The names come as a map from title id to name.
    QCOMPARE(await(env.content.cachedTitleNames(env.id)).value(env.title), u"Blue Train"_s);
    const SetlistWithItems gig = await(env.content.cachedSetlist(env.id, env.setlist));
    QCOMPARE(gig.items, QStringList{env.title});
    const TitleWithFiles blueTrain = await(env.content.cachedTitle(env.id, env.title));
    QCOMPARE(blueTrain.files.size(), 1);
    QCOMPARE(blueTrain.files.first().blobSha, FakeEnsembleServer::sha256Hex(env.chart));

    // Six reads are spread over five paths, as the read of the title names has no path of its own
    // here. With an empty cache the sum is 6, so an answer from the server does not fill the cache
    // and spare a later read its request; after a sync it is 0.
    const int asked = env.requests(u"/ensembles/%1/titles"_s.arg(env.id)) +
                      env.requests(u"/ensembles/%1/setlists"_s.arg(env.id)) +
                      env.requests(u"/ensembles/%1/parts"_s.arg(env.id)) +
                      env.requests(u"/ensembles/%1/setlists/%2"_s.arg(env.id, env.setlist)) +
                      env.requests(u"/ensembles/%1/titles/%2"_s.arg(env.id, env.title));
    QCOMPARE(asked, synced ? 0 : 6);
}

void TestEnsembleContent::aRemovedTitleIsStillReadFromTheCache()
{
    ContentEnv env;
    // The server's state is edited directly, so the files have to be cleared by hand along with
    // the flag. This must come before the sync, which then brings the title into the cache already
    // removed.
    fake::Title *t = env.api.server.state().ensemble(env.id)->title(env.title);
    t->deleted = true;
    t->files.clear();
    env.sync();
    env.api.server.clearRequests();

    // Only a removed title: the cache still counts as holding content.
    QVERIFY(await(env.content.cachedTitles(env.id)).isEmpty());
    // A lookup by id still finds the removed title, although the list above leaves it out.
    QCOMPARE(await(env.content.cachedTitle(env.id, env.title)).title.name, u"Blue Train"_s);
    QCOMPARE(await(env.content.cachedRemovedTitleIds(env.id)), QSet<QString>{env.title});
    // The removed title has no files, yet it does not count as one that lacks a part.
    QVERIFY(await(env.content.cachedNoPartTitleIds(env.id)).isEmpty());
    // An empty list of titles must not be taken for an empty cache: that would send the reads to
    // the server.
    QCOMPARE(env.api.server.requests().size(), 0);
}

void TestEnsembleContent::withAnEmptyCacheAndNoNetworkTheNamesFail()
{
    ContentEnv env;
    fake::Fault drop;
    drop.drop = true;
    // The pattern covers every GET. As nothing was synced, the read of the names has to turn to
    // the server and meets the dropped connection.
    env.api.server.inject("GET", u"*"_s, drop);
    const std::optional<ApiException> failure = apiFailure(env.content.cachedTitleNames(env.id));
    QVERIFY(failure);
    QCOMPARE(failure->code(), u"network"_s);
    // The cache-only reads stay empty rather than failing.
    QVERIFY(await(env.content.cachedTacets(env.id)).isEmpty());
    QVERIFY(await(env.content.cachedMyPartIds(env.id)).isEmpty());
    QVERIFY(!await(env.content.lastOpenedReader(env.id)));
}

void TestEnsembleContent::chartBytes_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("passSha");
    QTest::addColumn<int>("downloads");
    // Whether the bytes are stored under this file's own id afterwards, not merely somewhere in
    // the cache.
    QTest::addColumn<bool>("keptAfter");
    QTest::newRow("kept under its id") << u"kept"_s << true << 0 << true;
    // The bytes are found through their SHA, so nothing is downloaded, but they are not copied to
    // the row of the file asked for.
    QTest::newRow("kept under another file of that content") << u"other file"_s << true << 0 << false;
    QTest::newRow("not kept yet") << u"missing"_s << true << 1 << true;
    QTest::newRow("not kept yet, SHA from the cache") << u"missing"_s << false << 1 << true;
    QTest::newRow("personal context") << u"personal"_s << true << 1 << false;
    QTest::newRow("damaged download") << u"damaged"_s << true << 1 << false;
    QTest::newRow("damaged download, SHA from the cache") << u"damaged"_s << false << 1 << false;
}

void TestEnsembleContent::chartBytes()
{
    QFETCH(QString, where);
    QFETCH(bool, passSha);
    QFETCH(int, downloads);
    QFETCH(bool, keptAfter);
    ContentEnv env;
    const QString sha = FakeEnsembleServer::sha256Hex(env.chart);
    // An empty current id stands for the personal context, where a downloaded chart is handed out
    // but not stored.
    env.host.current = where == u"personal"_s ? QString() : env.id;
    EnsembleCache cache(env.db.databases(), env.id);
    env.sync();
    auto db = await(cache.db()->_init());
    // Only the bytes go. The row keeps its blob_sha, which the cases that pass no SHA need to
    // check the download against.
    if (where != u"kept"_s)
        await(db->execute(u"UPDATE ensemble_files SET content = NULL"_s));
    if (where == u"other file"_s)
        // Another file of the same content holds the bytes; this one has none.
        await(db->execute(u"INSERT INTO ensemble_files (id, title_id, part_id, blob_sha, filename, kind, size_bytes, "
                          "content) VALUES ('f-copy', ?, NULL, ?, 'copy.pdf', 'pdf', ?, ?)"_s,
                          {env.title, sha, env.chart.size(), env.chart}));
    // The answer is a 200 with a well-formed PDF of another text, so only the comparison with the
    // SHA can tell that it is wrong.
    if (where == u"damaged"_s) {
        fake::Fault other;
        other.status = 200;
        other.body = FakeEnsembleServer::pdf(u"not this chart"_s);
        env.api.server.inject("GET", u"/blobs/"_s + sha, other);
    }
    env.api.server.clearRequests();

    // Runs the first read and gives the text of its failure, or an empty string when it succeeds.
    const QString text = failureText(env.content.fileBytes(env.fileId, passSha ? sha : QString()));
    if (where == u"damaged"_s) {
        QVERIFY2(text.contains(u"damaged"_s), qPrintable(text));
    } else {
        QVERIFY2(text.isEmpty(), qPrintable(text));
        // A second read, which also shows whether the first one stored the bytes.
        QCOMPARE(await(env.content.fileBytes(env.fileId, passSha ? sha : QString())), env.chart);
    }
    // In the personal context nothing is kept, so both reads download: 1 + 1 = 2. For a missing
    // chart the first read stores it and the second finds it: 1 + 0 = 1. A damaged download fails
    // on the first read and is not read again, which leaves 1.
    QCOMPARE(env.downloads(), downloads + (where == u"personal"_s && text.isEmpty() ? 1 : 0));
    QCOMPARE(await(cache.fileContent(env.fileId)).has_value(), keptAfter);
}

void TestEnsembleContent::titleOperationsGoToTheServer()
{
    ContentEnv env;
    env.sync();
    EnsembleCache cache(env.db.databases(), env.id);
    const QByteArray second = FakeEnsembleServer::pdf(u"Blue Train, piano"_s);
    // Added after the sync, so the cache does not know this part while the server does.
    const QString piano = env.api.server.addPart(env.id, u"Piano"_s);

    const RemoteFile attached =
        await(env.content.uploadAndAttach(env.id, env.title, piano, second, u"Blue Train - Piano.pdf"_s));
    QCOMPARE(attached.blobSha, FakeEnsembleServer::sha256Hex(second));
    QCOMPARE(attached.partId, std::optional<QString>(piano));
    QCOMPARE(env.api.server.state().blobs.value(attached.blobSha), second);
    await(env.content.setTacet(env.id, env.title, env.part, u"rests"_s));
    QCOMPARE(env.api.server.state().ensemble(env.id)->title(env.title)->tacets.value(env.part), u"rests"_s);
    await(env.content.clearTacet(env.id, env.title, env.part));
    QVERIFY(env.api.server.state().ensemble(env.id)->title(env.title)->tacets.isEmpty());
    // The file is named by its title and part, not by a file id. Only the piano chart goes, so the
    // trumpet chart from the seed is the one left.
    await(env.content.detachFile(env.id, env.title, piano));
    QCOMPARE(env.api.server.state().ensemble(env.id)->title(env.title)->files.size(), 1);
    // None of it touches the cache before the next sync.
    QCOMPARE(await(cache.filesFor(env.title)).size(), 1);
}

void TestEnsembleContent::theEnsembleRepositoryReadsThePartsOfItsFile()
{
    ContentEnv env;
    const Ensemble band(env.id, u"Band"_s);
    {
        // Before the first sync: the file is made, with no parts.
        auto repo = await(EnsembleRepository::initializeForContext(env.db.databases(), AccountContext::forEnsemble(band)));
        QVERIFY(repo->parts().isEmpty());
        QVERIFY(QFile::exists(env.db.path(EnsembleCache::databaseName(env.id))));
        repo->dispose();
        // The database may still be open when dispose() returns. Waiting here makes sure the sync
        // and the second repository below start with the first one closed.
        QTRY_VERIFY(!repo->db()->isOpen());
    }
    env.api.server.addPart(env.id, u"Piano"_s);
    env.sync();
    auto repo = await(EnsembleRepository::initializeForContext(env.db.databases(), AccountContext::forEnsemble(band)));
    QCOMPARE(repo->databaseFileName(), EnsembleCache::databaseName(env.id));
    QCOMPARE(repo->parts().size(), 2);
    QCOMPARE(repo->parts()[0].name(), u"Trumpet"_s);
    QCOMPARE(repo->parts()[1].name(), u"Piano"_s);
    // Content and repository share one open database for the ensemble rather than opening the file
    // twice.
    QCOMPARE(await(env.content.ensembleDatabase(env.id)), repo->db());
    repo->dispose();

    // The id becomes part of a file name, so one with a path in it, such as "../app", has to be
    // refused before any file is opened.
    const QString refused = failureText(
        EnsembleRepository::initializeForContext(env.db.databases(), AccountContext::forEnsemble(Ensemble(u"../app"_s, u"Bad"_s))));
    QVERIFY2(refused.contains(u"Invalid ensemble id"_s), qPrintable(refused));
}

// Left, and its file deleted: a read that starts later (a screen's load still
// running) refuses, and none of them makes the file again.
void TestEnsembleContent::anEnsembleNoLongerOnTheDeviceIsNeitherReadNorMadeAgain()
{
    ContentEnv env;
    env.sync();
    // The ensemble stays the current one, so the refusals below can only come from the host no
    // longer knowing it.
    env.host.current = env.id;
    env.host.known.clear();
    // The host forgets the ensemble first and the file is deleted after that, so no read can start
    // in between and open it again.
    await(env.db.databases().deleteFile(EnsembleCache::databaseName(env.id)));
    const QString file = env.db.path(EnsembleCache::databaseName(env.id));
    QVERIFY(!QFile::exists(file));
    env.api.server.clearRequests();

    ContentEnv &e = env;
    // Each entry is a function, so its read starts only when the loop calls it, after the file is
    // gone. The two entries that store a value are held to the same rule as the reads.
    const QList<std::pair<const char *, std::function<QString()>>> reads{
        {"titles", [&e] { return failureText(e.content.cachedTitles(e.id)); }},
        {"title", [&e] { return failureText(e.content.cachedTitle(e.id, e.title)); }},
        {"setlists", [&e] { return failureText(e.content.cachedSetlists(e.id)); }},
        {"setlist", [&e] { return failureText(e.content.cachedSetlist(e.id, e.setlist)); }},
        {"parts", [&e] { return failureText(e.content.cachedParts(e.id)); }},
        {"title names", [&e] { return failureText(e.content.cachedTitleNames(e.id)); }},
        {"removed titles", [&e] { return failureText(e.content.cachedRemovedTitleIds(e.id)); }},
        {"titles without a part", [&e] { return failureText(e.content.cachedNoPartTitleIds(e.id)); }},
        {"tacet titles", [&e] { return failureText(e.content.cachedTacetTitleIds(e.id)); }},
        {"tacets", [&e] { return failureText(e.content.cachedTacets(e.id)); }},
        {"my parts", [&e] { return failureText(e.content.cachedMyPartIds(e.id)); }},
        {"last opened", [&e] { return failureText(e.content.lastOpenedReader(e.id)); }},
        {"last opened, stored", [&e] { return failureText(e.content.setLastOpenedReader(e.id, u"browse||0|"_s)); }},
        {"chosen part", [&e] { return failureText(e.content.lastSelectedPart(e.id)); }},
        {"chosen part, stored", [&e] { return failureText(e.content.setLastSelectedPart(e.id, e.part)); }},
        {"database", [&e] { return failureText(e.content.ensembleDatabase(e.id)); }},
    };
    for (const auto &[what, read] : reads) {
        const QString failure = read();
        QVERIFY2(failure.contains(u"no longer on this device"_s), qPrintable(QString::fromLatin1(what) + u": "_s + failure));
        // Checked after each read, so that a file made again is reported under the name of the
        // read that made it.
        QVERIFY2(!QFile::exists(file), what);
    }
    // The refusal also comes before any turn to the server. This has to be checked before the
    // chart is read below, as that read does send requests.
    QCOMPARE(env.api.server.requests().size(), 0);
    // A chart's bytes still come, from the server, and are kept nowhere.
    QCOMPARE(await(env.content.fileBytes(env.fileId, QString())), env.chart);
    QVERIFY(!QFile::exists(file));
}

// Gives the tests a QCoreApplication, whose event loop the awaited tasks and QTRY_VERIFY need,
// without asking for a display.
QTEST_GUILESS_MAIN(TestEnsembleContent)
#include "tst_ensemble_content.moc"
