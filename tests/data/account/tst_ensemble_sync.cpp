// Ensemble syncs against the fake ensemble server over real HTTPS, into real
// encrypted cache files: first and repeated syncs, content changed on the
// server, downloads that fail, a sync process killed half-way, a full disk, overlapping
// syncs, syncs of an ensemble that goes away, and the sync badge.
#include "data/account/repositories/ensemble_sync.h"
#include "data/ensemble_cache/ensemble_cache.h"
#include "support/api_test_env.h"
#include "support/db_test_env.h"
#include "support/ensemble_test_host.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace testsupport;

namespace {
// An ensemble of `titles` titles with one file per part each, and a member
// (signed in) who plays the first part.
struct Band {
    Band(ApiTestEnv &env, int titleCount = 3, int partCount = 2) : server(env.server)
    {
        admin = server.addUser(u"admin@example.test"_s, u"admin-pass-1"_s, u"Alex"_s);
        member = server.addUser(u"member@example.test"_s, u"member-pass-1"_s, u"Mia"_s);
        id = server.addEnsemble(u"Band"_s, admin);
        for (int p = 0; p < partCount; ++p)
            parts << server.addPart(id, u"Part %1"_s.arg(p + 1));
        server.addMember(id, member, u"user"_s, {parts.value(0)});
        for (int t = 0; t < titleCount; ++t) {
            titles << server.addTitle(id, u"Title %1"_s.arg(t + 1));
            for (int p = 0; p < partCount; ++p)
                addFile(t, p, FakeEnsembleServer::pdf(u"title %1 part %2"_s.arg(t + 1).arg(p + 1)));
        }
        session = env.signIn(member);
    }
    QString addFile(int title, int part, const QByteArray &bytes)
    {
        const QString name = u"Title %1 - Part %2.pdf"_s.arg(title + 1).arg(part + 1);
        const QString fileId = server.addFile(id, titles[title], parts[part], bytes, name);
        files << fileId;
        filenames.insert(fileId, name);
        shas.insert(fileId, FakeEnsembleServer::sha256Hex(bytes));
        return fileId;
    }
    int downloads() const
    {
        int n = 0;
        for (const fake::RecordedRequest &r : server.storageRequests())
            n += r.path.startsWith(u"/blobs/"_s);
        return n;
    }
    QString dbName() const { return EnsembleCache::databaseName(id); }

    FakeEnsembleServer &server;
    QString admin, member, id;
    QStringList parts, titles, files;
    QHash<QString, QString> filenames, shas;
    fake::Session session;
};

QVariantMap result(int files, int downloaded, int cached)
{
    return {{u"files"_s, files}, {u"downloaded"_s, downloaded}, {u"cached"_s, cached}};
}

// Every file of the cache holds the bytes its blob SHA names; the ids of those without.
QStringList checkedContents(EnsembleCache &cache)
{
    auto db = await(cache.db()->_init());
    QStringList missing;
    for (const DbRow &row : await(db->select(u"SELECT id, blob_sha, content FROM ensemble_files ORDER BY rowid"_s))) {
        if (row.value(u"content"_s).isNull()) {
            missing << row.value(u"id"_s).toString();
            continue;
        }
        if (EnsembleCache::sha256Hex(row.value(u"content"_s).toByteArray()) != row.value(u"blob_sha"_s).toString())
            qFatal("a stored content does not match its SHA-256");
    }
    return missing;
}

QStringList downloadLabels(int total)
{
    QStringList labels;
    for (int done = 0; done <= total; ++done)
        labels << u"Downloading %1 of %2"_s.arg(done).arg(total);
    return labels;
}

template <typename T>
bool waitUntilDone(const SharedTask<T> &task)
{
    if (!task.isDone()) {
        QEventLoop loop;
        QObject::connect(task.completion().get(), &Completion::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return task.isDone();
}

QVariantMap runTaskResult(const SharedTask<QVariantMap> &task)
{
    if (!waitUntilDone(task))
        qFatal("a sync did not end");
    return await(task.wait());
}

// The state a sync works in: a server, a client, a database folder and the host.
struct SyncEnv {
    explicit SyncEnv(int titleCount = 3, int partCount = 2) { band.emplace(api, titleCount, partCount); }
    DbTestEnv db;
    ApiTestEnv api;
    std::optional<Band> band;
    TestEnsembleHost host{db.databases()};
    EnsembleSync sync{host, api.client.get()};
    LogRecorder log;

    void makeCurrent()
    {
        host.current = band->id;
        host.known = {band->id};
    }
    QStringList labels() const
    {
        QStringList out;
        for (const QString &line : host.progressLog)
            out << line.section(u' ', 1);
        return out;
    }
};

// The sync a child process runs until the parent kills it (see main below).
int runChildSync()
{
    auto tokens = std::make_shared<TokenStore>(SecureStorage(std::make_shared<MemorySecureStoreBackend>()));
    await(tokens->save(qEnvironmentVariable("SYNC_CHILD_ACCESS"), qEnvironmentVariable("SYNC_CHILD_REFRESH")));
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setCaCertificates(QSslCertificate::fromPath(qEnvironmentVariable("SYNC_CHILD_CA")));
    ApiClient client(ApiEndpoint{qEnvironmentVariable("SYNC_CHILD_BASE_URL"), ssl}, tokens);
    // The parent's files, with the passphrase of every DbTestEnv.
    TestEnsembleHost host{Databases(DatabaseEnvironment{
        .directory = qEnvironmentVariable("SYNC_CHILD_DB_DIR"),
        .passphrase = [](QString) -> QCoro::Task<QString> { co_return QString::fromLatin1(DbTestEnv::passphrase); }})};
    const QString id = qEnvironmentVariable("SYNC_CHILD_ENSEMBLE");
    host.known = {id};
    const bool report = qEnvironmentVariableIsSet("SYNC_CHILD_REPORT");
    if (report)
        host.current = id;
    LogRecorder log;
    EnsembleSync sync(host, &client);
    std::exception_ptr failure;
    try {
        await(sync.syncEnsemble(id));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!report)
        return failure ? 3 : 0;
    // What the parent cannot see: the cache lives in this process's own mounts.
    EnsembleCache cache(host.databases(), id);
    const QJsonObject out{{u"failure"_s, failure ? userSentence(failure) : QString()},
                          {u"full"_s, isDiskFull(failure)},
                          {u"ticks"_s, host.ticks},
                          {u"titles"_s, int(await(cache.listTitles()).size())},
                          {u"missing"_s, int(await(cache.filesMissingContent()).size())},
                          {u"told_missing"_s, host.statuses.isEmpty() ? -1 : host.statuses.last()->missingFiles},
                          {u"warnings"_s, int(log.starting(u"warn sync "_s + id).size())}};
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
    return 0;
}

// Incompressible bytes of their own for one file.
QByteArray noise(int index, int size)
{
    QByteArray bytes = "%PDF-1.4\n";
    QRandomGenerator random(quint32(index) + 1);
    const qsizetype start = bytes.size();
    bytes.resize(size);
    for (qsizetype i = start; i < size; ++i)
        bytes[i] = char(random.bounded(256));
    return bytes;
}
} // namespace

class TestEnsembleSync : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aFirstSyncFillsTheCacheWithCheckedBytes();
    void aSecondSyncDownloadsNothing();
    void aTitleRemovedOnTheServerGoesWithItsCopies();
    void aReplacedFileIsDownloadedAgain();
    void twoNewFilesOfOneContentAreDownloadedOnce();
    void aLargeSyncKeepsItsRules();
    void aFileThatFailsIsLeftForTheNextSync_data();
    void aFileThatFailsIsLeftForTheNextSync();
    void aRefusedSessionEndsTheDownloads();
    void aSyncKilledHalfWayIsFinishedByTheNext();
    void aFullDiskEndsTheDownloads();
    void withoutANetworkTheSyncFailsAndLeavesNoTrace();
    void aSyncAskedForWhileOneRunsJoinsIt();
    void aSyncStopsWhenTheEnsembleGoes_data();
    void aSyncStopsWhenTheEnsembleGoes();
    void theStatusIsPublishedOnlyForTheCurrentEnsemble();
    void refreshAndPreviewOfTheStatus();
};

void TestEnsembleSync::aFirstSyncFillsTheCacheWithCheckedBytes()
{
    SyncEnv env;
    env.makeCurrent();
    const Band &band = *env.band;

    QCOMPARE(await(env.sync.syncEnsemble(band.id)), result(6, 6, 0));

    QCOMPARE(env.labels(), QStringList{u"Syncing…"_s} + downloadLabels(6) + QStringList{u"gone"_s});
    QCOMPARE(env.host.ticks, 1);
    QCOMPARE(band.downloads(), 6);
    EnsembleCache cache(env.db.databases(), band.id);
    QVERIFY(checkedContents(cache).isEmpty());
    QCOMPARE(await(cache.listTitles()).size(), 3);
    QCOMPARE(await(cache.myPartIds()), QStringList{band.parts[0]});
    QCOMPARE(await(cache.cursor()), std::optional<QString>(u"v%1"_s.arg(env.api.server.state().ensemble(band.id)->version)));
    // The badge of the current ensemble: synced, nothing pending.
    QCOMPARE(env.host.statuses.size(), 1);
    const EnsembleSyncStatus status = *env.host.statuses.first();
    QVERIFY(!status.neverSynced);
    QVERIFY(status.serverReachable);
    QCOMPARE(status.pendingChanges, 0);
    QCOMPARE(status.lastSyncedAt, await(cache.lastSyncedAt()));
    QVERIFY(!env.sync.isSyncing(band.id));
}

void TestEnsembleSync::aSecondSyncDownloadsNothing()
{
    SyncEnv env;
    env.makeCurrent();
    const Band &band = *env.band;
    await(env.sync.syncEnsemble(band.id));
    env.api.server.clearRequests();
    env.host.progressLog.clear();

    QCOMPARE(await(env.sync.syncEnsemble(band.id)), result(6, 0, 6));

    QCOMPARE(band.downloads(), 0);
    QCOMPARE(env.api.server.count("GET", u"/files/%1/download"_s.arg(band.files[0])), 0);
    QCOMPARE(env.labels(), (QStringList{u"Syncing…"_s, u"Syncing…"_s, u"gone"_s}));
    QCOMPARE(env.host.ticks, 2);
}

void TestEnsembleSync::aTitleRemovedOnTheServerGoesWithItsCopies()
{
    SyncEnv env;
    env.makeCurrent();
    const Band &band = *env.band;
    await(env.sync.syncEnsemble(band.id));
    EnsembleCache cache(env.db.databases(), band.id);
    // Cleaned-up copies and choices of a chart that stays and of one that goes.
    auto db = await(cache.db()->_init());
    for (const QString &fileId : {band.files[0], band.files[2]}) {
        await(db->execute(u"INSERT INTO enhanced_pdf_cache (source_sha, settings_hash, bytes, byte_size, page_count, "
                          "created_at, last_used_at) VALUES (?, 'h', x'00', 1, 1, 0, 0)"_s,
                          {band.shas[fileId]}));
        await(db->execute(u"INSERT INTO chart_optimisation (source_sha, choice, updated_at) VALUES (?, 'optimised', 0)"_s,
                          {band.shas[fileId]}));
    }
    fake::Title *gone = env.api.server.state().ensemble(band.id)->title(band.titles[1]);
    gone->deleted = true;
    gone->files.clear();

    QCOMPARE(await(env.sync.syncEnsemble(band.id)), result(4, 0, 4));

    QCOMPARE(await(cache.removedTitleIds()), QSet<QString>{band.titles[1]});
    QStringList listed;
    for (const RemoteTitle &t : await(cache.listTitles()))
        listed << t.id;
    QCOMPARE(listed, (QStringList{band.titles[0], band.titles[2]}));
    QVERIFY(!await(cache.fileContent(band.files[2])));
    QVERIFY(!await(cache.noPartTitleIds()).contains(band.titles[1]));
    for (const QString &table : {u"enhanced_pdf_cache"_s, u"chart_optimisation"_s}) {
        const DbRows rows = await(db->select(u"SELECT source_sha FROM "_s + table));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().value(u"source_sha"_s).toString(), band.shas[band.files[0]]);
    }
}

void TestEnsembleSync::aReplacedFileIsDownloadedAgain()
{
    SyncEnv env;
    env.makeCurrent();
    Band &band = *env.band;
    await(env.sync.syncEnsemble(band.id));
    env.api.server.clearRequests();
    const QString old = band.files[0];
    const QByteArray replacement = FakeEnsembleServer::pdf(u"title 1 part 1, second edition"_s);
    const QString fresh = band.addFile(0, 0, replacement);

    QCOMPARE(await(env.sync.syncEnsemble(band.id)), result(6, 1, 5));

    QCOMPARE(band.downloads(), 1);
    QCOMPARE(env.api.server.storageRequests().first().path, u"/blobs/"_s + band.shas[fresh]);
    EnsembleCache cache(env.db.databases(), band.id);
    QCOMPARE(await(cache.fileContent(fresh)), std::optional<QByteArray>(replacement));
    QVERIFY(!await(cache.blobShaOf(old)));
    QVERIFY(!await(cache.contentForSha(band.shas[old])));
    QVERIFY(checkedContents(cache).isEmpty());
}

void TestEnsembleSync::twoNewFilesOfOneContentAreDownloadedOnce()
{
    SyncEnv env;
    env.makeCurrent();
    Band &band = *env.band;
    // The second title's first part is the same chart as the first title's.
    const QString copy = band.addFile(1, 0, FakeEnsembleServer::pdf(u"title 1 part 1"_s));

    QCOMPARE(await(env.sync.syncEnsemble(band.id)), result(6, 6, 0));

    QCOMPARE(band.downloads(), 5);
    QCOMPARE(env.api.server.count("GET", u"/files/%1/download"_s.arg(copy)), 0);
    EnsembleCache cache(env.db.databases(), band.id);
    QCOMPARE(await(cache.fileContent(copy)), await(cache.fileContent(band.files[0])));
    QVERIFY(checkedContents(cache).isEmpty());
}

// Past a few megabytes the log is copied into the file beside the writes;
// the rules stay: one download per content, a failed write logged and
// counted as handled, every stored content checked.
void TestEnsembleSync::aLargeSyncKeepsItsRules()
{
    SyncEnv env(10, 2);
    env.makeCurrent();
    Band &band = *env.band;
    QStringList large;
    for (int i = 0; i < 20; ++i)
        large << band.addFile(i / 2, i % 2, noise(i, 1024 * 1024 + i));
    // The last title's second part becomes the same chart as the first title's first.
    const QString copy = band.addFile(9, 1, noise(0, 1024 * 1024));
    // The fifth one comes with other bytes than its SHA names.
    const QString failing = large[4];
    fake::Fault other;
    other.status = 200;
    other.body = noise(99, 1024 * 1024 + 4);
    env.api.server.inject("GET", u"/blobs/"_s + band.shas[failing], other);

    QCOMPARE(await(env.sync.syncEnsemble(band.id)), result(20, 19, 0));

    QCOMPARE(env.labels(), QStringList{u"Syncing…"_s} + downloadLabels(20) + QStringList{u"gone"_s});
    QCOMPARE(band.downloads(), 19);
    QCOMPARE(env.api.server.count("GET", u"/files/%1/download"_s.arg(copy)), 0);
    const QStringList warnings = env.log.starting(u"warn sync "_s);
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains(failing) && warnings.first().contains(u"ContentMismatch"_s), qPrintable(warnings.first()));
    EnsembleCache cache(env.db.databases(), band.id);
    QCOMPARE(checkedContents(cache), QStringList{failing});
    QCOMPARE(await(cache.fileContent(copy)), await(cache.fileContent(large[0])));
    QCOMPARE(env.host.statuses.last()->missingFiles, 1);
}

void TestEnsembleSync::aFileThatFailsIsLeftForTheNextSync_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("error"); // in the warning
    QTest::newRow("body cut off") << u"truncate"_s << QString();
    QTest::newRow("connection dropped") << u"drop"_s << QString();
    QTest::newRow("server error") << u"status"_s << u"boom"_s;
    QTest::newRow("other bytes than its SHA names") << u"bytes"_s << u"ContentMismatch"_s;
    QTest::newRow("more bytes than the snapshot listed") << u"oversize"_s << u"larger than the server said"_s;
}

void TestEnsembleSync::aFileThatFailsIsLeftForTheNextSync()
{
    QFETCH(QString, how);
    QFETCH(QString, error);
    SyncEnv env;
    env.makeCurrent();
    const Band &band = *env.band;
    // The second of six downloads fails (every time: the network stack tries
    // a dropped request again by itself).
    const QString failing = band.files[1];
    const QString blobPath = u"/blobs/"_s + band.shas[failing];
    fake::Fault fault;
    if (how == u"truncate"_s)
        fault.truncate = true;
    if (how == u"drop"_s)
        fault.drop = true;
    if (how == u"bytes"_s) {
        fault.status = 200;
        fault.body = FakeEnsembleServer::pdf(u"something else"_s);
    }
    if (how == u"oversize"_s)
        fault.stream = 64 * 1024 * 1024;
    if (how == u"status"_s)
        env.api.server.inject("GET", u"/files/%1/download"_s.arg(failing), fake::Fault::error(500, u"boom"_s, u"boom"_s));
    else
        env.api.server.inject("GET", blobPath, fault);

    QCOMPARE(await(env.sync.syncEnsemble(band.id)), result(6, 5, 0));

    QCOMPARE(env.labels(), QStringList{u"Syncing…"_s} + downloadLabels(6) + QStringList{u"gone"_s});
    const QString warning = u"warn sync %1: %2 (%3) not downloaded | "_s.arg(band.id, band.filenames[failing], failing);
    const QStringList warnings = env.log.starting(u"warn sync "_s);
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().startsWith(warning) && warnings.first().contains(error), qPrintable(warnings.first()));
    EnsembleCache cache(env.db.databases(), band.id);
    QCOMPARE(checkedContents(cache), QStringList{failing});
    QCOMPARE(env.host.ticks, 1);
    // Nothing new on the server, but the badge knows the copy is not whole.
    QCOMPARE(env.host.statuses.last()->pendingChanges, 0);
    QCOMPARE(env.host.statuses.last()->missingFiles, 1);
    if (how == u"oversize"_s)
        QVERIFY2(env.api.server.streamedBytes() < 8 * 1024 * 1024, "the oversized download was read on");

    // The next sync fetches just that one.
    env.api.server.clearFaults();
    env.api.server.clearRequests();
    QCOMPARE(await(env.sync.syncEnsemble(band.id)), result(6, 1, 5));
    QCOMPARE(band.downloads(), 1);
    QVERIFY(checkedContents(cache).isEmpty());
    QCOMPARE(env.host.statuses.last()->missingFiles, 0);
}

void TestEnsembleSync::aRefusedSessionEndsTheDownloads()
{
    SyncEnv env;
    env.makeCurrent();
    const Band &band = *env.band;
    // The snapshot comes; every download is refused, also after a refresh.
    for (const QString &file : band.files)
        env.api.server.inject("GET", u"/files/%1/download"_s.arg(file), fake::Fault::error(401, u"unauthorized"_s));

    const std::optional<ApiException> e = apiFailure(env.sync.syncEnsemble(band.id));

    QVERIFY(e);
    QCOMPARE(e->statusCode(), 401);
    QVERIFY2(e->userMessage().contains(u"Sign in again"_s), qPrintable(e->userMessage()));
    // One refresh, one retry, and no further file tried.
    QCOMPARE(env.api.server.count("POST", u"/auth/refresh"_s), 1);
    QCOMPARE(env.api.server.count("GET", u"/files/%1/download"_s.arg(band.files[0])), 2);
    for (const QString &file : band.files.mid(1))
        QCOMPARE(env.api.server.count("GET", u"/files/%1/download"_s.arg(file)), 0);
    QCOMPARE(env.log.starting(u"warn sync "_s).size(), 1);
    // The snapshot stays applied (and shown); the files wait for the next sync.
    QCOMPARE(env.host.ticks, 1);
    QVERIFY(!env.sync.isSyncing(band.id));
    QCOMPARE(env.host.statuses.last()->missingFiles, 6);
    EnsembleCache cache(env.db.databases(), band.id);
    QCOMPARE(checkedContents(cache).size(), 6);
}

void TestEnsembleSync::aSyncKilledHalfWayIsFinishedByTheNext()
{
    SyncEnv env;
    env.makeCurrent();
    const Band &band = *env.band;
    // The fourth download never answers: the child has stored three when it is killed.
    const QString hungPath = u"/blobs/"_s + band.shas[band.files[3]];
    fake::Fault hang;
    hang.hang = true;
    hang.times = 1;
    env.api.server.inject("GET", hungPath, hang);
    QTemporaryDir scratch;
    const QString caPath = scratch.filePath(u"ca.pem"_s);
    {
        QFile ca(caPath);
        QVERIFY(ca.open(QIODevice::WriteOnly));
        ca.write(TestTls::shared().authority.toPem());
    }

    QProcess child;
    QProcessEnvironment childEnv = QProcessEnvironment::systemEnvironment();
    childEnv.insert(u"TAMBREL_SYNC_CHILD"_s, u"1"_s);
    childEnv.insert(u"SYNC_CHILD_DB_DIR"_s, env.db.dir());
    childEnv.insert(u"SYNC_CHILD_ACCESS"_s, band.session.accessToken);
    childEnv.insert(u"SYNC_CHILD_REFRESH"_s, band.session.refreshToken);
    childEnv.insert(u"SYNC_CHILD_CA"_s, caPath);
    childEnv.insert(u"SYNC_CHILD_BASE_URL"_s, env.api.server.baseUrl());
    childEnv.insert(u"SYNC_CHILD_ENSEMBLE"_s, band.id);
    child.setProcessEnvironment(childEnv);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());
    const auto hung = [&] {
        for (const fake::RecordedRequest &r : env.api.server.storageRequests())
            if (r.path == hungPath)
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(hung(), 60000);
    child.kill();
    QVERIFY(child.waitForFinished());
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    // What the killed sync committed is there, and whole: the first two
    // files at least (the third one's write may have been cut off by the kill).
    EnsembleCache cache(env.db.databases(), band.id);
    const QStringList missing = checkedContents(cache);
    QVERIFY2(missing.size() == 3 || missing.size() == 4, qPrintable(missing.join(u' ')));
    QCOMPARE(missing.mid(missing.size() - 3), (QStringList{band.files[3], band.files[4], band.files[5]}));
    QCOMPARE(await(cache.listTitles()).size(), 3);

    const int left = int(missing.size());
    env.api.server.clearRequests();
    QCOMPARE(await(env.sync.syncEnsemble(band.id)), result(6, left, 6 - left));
    QCOMPARE(band.downloads(), left);
    QVERIFY(checkedContents(cache).isEmpty());
}

// The cache on a small tmpfs of its own (a private mount namespace): the
// first write that finds the disk full ends the downloads, and the sync
// fails with the sentence for it; the snapshot stays applied.
void TestEnsembleSync::aFullDiskEndsTheDownloads()
{
    // Twenty charts of 256 KB (each takes the place of its title's part) for 2 MB of room.
    SyncEnv env(10, 2);
    env.makeCurrent();
    Band &band = *env.band;
    const int fileCount = 20;
    for (int i = 0; i < fileCount; ++i)
        band.addFile(i / 2, i % 2, noise(i, 256 * 1024));
    QTemporaryDir scratch;
    const QString mountPoint = scratch.filePath(u"full"_s);
    QVERIFY(QDir().mkpath(mountPoint));
    const QString caPath = scratch.filePath(u"ca.pem"_s);
    {
        QFile ca(caPath);
        QVERIFY(ca.open(QIODevice::WriteOnly));
        ca.write(TestTls::shared().authority.toPem());
    }

    QProcess child;
    QProcessEnvironment childEnv = QProcessEnvironment::systemEnvironment();
    childEnv.insert(u"TAMBREL_SYNC_CHILD"_s, u"1"_s);
    childEnv.insert(u"SYNC_CHILD_REPORT"_s, u"1"_s);
    childEnv.insert(u"SYNC_CHILD_DB_DIR"_s, mountPoint);
    childEnv.insert(u"SYNC_CHILD_ACCESS"_s, band.session.accessToken);
    childEnv.insert(u"SYNC_CHILD_REFRESH"_s, band.session.refreshToken);
    childEnv.insert(u"SYNC_CHILD_CA"_s, caPath);
    childEnv.insert(u"SYNC_CHILD_BASE_URL"_s, env.api.server.baseUrl());
    childEnv.insert(u"SYNC_CHILD_ENSEMBLE"_s, band.id);
    child.setProcessEnvironment(childEnv);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // 77: the mount was refused.
    child.start(u"unshare"_s, {u"-rm"_s, u"sh"_s, u"-c"_s,
                               u"mount -t tmpfs -o size=2m tambrel-full \"$SYNC_CHILD_DB_DIR\" || exit 77; exec \"$0\""_s,
                               QCoreApplication::applicationFilePath()});
    if (!child.waitForStarted())
        QSKIP("no unshare here: a small tmpfs in a private mount namespace (unshare -rm, mount -t tmpfs) is needed");
    QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 120000);
    if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == 77)
        QSKIP("tmpfs cannot be mounted here: a small tmpfs in a private mount namespace (unshare -rm, mount -t tmpfs) is needed");
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    const QByteArray printed = child.readAllStandardOutput();
    const QJsonObject out = QJsonDocument::fromJson(printed.trimmed()).object();

    QCOMPARE(out.value(u"failure"_s).toString(), u"There is no room left on this disk. Free some space and try again."_s);
    QVERIFY(out.value(u"full"_s).toBool());
    // The snapshot stays applied and is told; the files that found no room wait.
    QCOMPARE(out.value(u"ticks"_s).toInt(), 1);
    QCOMPARE(out.value(u"titles"_s).toInt(), 10);
    const int missing = out.value(u"missing"_s).toInt();
    QVERIFY2(missing > 0 && missing < fileCount, qPrintable(QString::number(missing)));
    QCOMPARE(out.value(u"told_missing"_s).toInt(), missing);
    // The file that found no room is logged; no further one is fetched than
    // the one that came while it was being written.
    QCOMPARE(out.value(u"warnings"_s).toInt(), 1);
    const int stored = fileCount - missing;
    QVERIFY2(band.downloads() <= stored + 2, qPrintable(u"%1 downloads, %2 stored"_s.arg(band.downloads()).arg(stored)));
}

void TestEnsembleSync::withoutANetworkTheSyncFailsAndLeavesNoTrace()
{
    SyncEnv env;
    env.makeCurrent();
    const Band &band = *env.band;
    fake::Fault drop;
    drop.drop = true;
    env.api.server.inject("GET", u"/ensembles/%1/sync"_s.arg(band.id), drop);

    const std::optional<ApiException> failure = apiFailure(env.sync.syncEnsemble(band.id));
    QVERIFY(failure);
    QCOMPARE(failure->statusCode(), 0);
    QCOMPARE(failure->code(), u"network"_s);
    QCOMPARE(env.labels(), (QStringList{u"Syncing…"_s, u"gone"_s}));
    QVERIFY(env.host.progress.isEmpty());
    QCOMPARE(env.host.ticks, 0);
    QVERIFY(!env.sync.isSyncing(band.id));

    // The first sync of a newly seen ensemble says so in a warning.
    env.sync.syncOnJoin(band.id);
    QTRY_COMPARE(env.log.starting(u"warn sync: first sync of "_s + band.id + u" after joining failed"_s).size(), 1);
    QVERIFY(env.host.progress.isEmpty());
}

void TestEnsembleSync::aSyncAskedForWhileOneRunsJoinsIt()
{
    SyncEnv env;
    env.makeCurrent();
    const Band &band = *env.band;
    const QString snapshotPath = u"/ensembles/%1/sync"_s.arg(band.id);
    env.api.server.hold("GET", snapshotPath);

    auto first = SharedTask<QVariantMap>::start(env.sync.syncEnsemble(band.id));
    QTRY_COMPARE(env.api.server.heldCount(), 1);
    QVERIFY(env.sync.isSyncing(band.id));
    auto second = SharedTask<QVariantMap>::start(env.sync.syncEnsemble(band.id));
    env.api.server.release();

    QCOMPARE(runTaskResult(first), result(6, 6, 0));
    QCOMPARE(runTaskResult(second), result(6, 6, 0));
    QCOMPARE(env.api.server.count("GET", snapshotPath), 1);
    QCOMPARE(band.downloads(), 6);
    QCOMPARE(env.labels(), QStringList{u"Syncing…"_s} + downloadLabels(6) + QStringList{u"gone"_s});
    QCOMPARE(env.host.ticks, 1);
    // Once it is over, a new request is a new sync.
    QCOMPARE(await(env.sync.syncEnsemble(band.id)), result(6, 0, 6));
    QCOMPARE(env.api.server.count("GET", snapshotPath), 2);
}

void TestEnsembleSync::aSyncStopsWhenTheEnsembleGoes_data()
{
    QTest::addColumn<bool>("duringDownloads"); // else while the snapshot is on its way
    QTest::addColumn<bool>("forget");          // the host no longer knows the ensemble
    QTest::addColumn<bool>("stopCalled");
    QTest::addColumn<bool>("fileDeleted");
    QTest::newRow("left while the snapshot comes") << false << true << true << false;
    QTest::newRow("file deleted while the snapshot comes") << false << false << false << true;
    QTest::newRow("left during the downloads") << true << true << true << true;
    QTest::newRow("forgotten during the downloads") << true << true << false << false;
    QTest::newRow("file deleted during the downloads") << true << false << false << true;
}

void TestEnsembleSync::aSyncStopsWhenTheEnsembleGoes()
{
    QFETCH(bool, duringDownloads);
    QFETCH(bool, forget);
    QFETCH(bool, stopCalled);
    QFETCH(bool, fileDeleted);
    SyncEnv env;
    env.makeCurrent();
    const Band &band = *env.band;
    const QString path = env.db.path(band.dbName());
    SharedTask<void> deletion;
    bool gone = false;
    const auto leave = [&] {
        gone = true;
        if (forget)
            env.host.known.clear();
        if (stopCalled)
            env.sync.stop(band.id);
        if (fileDeleted)
            deletion = SharedTask<void>::start(env.db.databases().deleteFile(band.dbName()));
    };
    if (duringDownloads) {
        env.host.onProgress = [&](const QString &, const std::optional<SyncProgress> &p) {
            if (!gone && p && p->done() == 2)
                leave();
        };
    } else {
        env.api.server.hold("GET", u"/ensembles/%1/sync"_s.arg(band.id));
    }

    auto running = SharedTask<QVariantMap>::start(env.sync.syncEnsemble(band.id));
    if (!duringDownloads) {
        QTRY_COMPARE(env.api.server.heldCount(), 1);
        leave();
        if (stopCalled)
            QVERIFY(env.host.progress.isEmpty());
        env.api.server.release();
    }
    QVERIFY(waitUntilDone(running));
    QVERIFY(running.failed());
    const QString error = currentExceptionText(running.error());
    QVERIFY2(error.startsWith(u"SyncStopped"_s), qPrintable(error));
    if (deletion.isValid())
        QVERIFY(waitUntilDone(deletion));

    QVERIFY(env.host.progress.isEmpty());
    QCOMPARE(env.labels().last(), u"gone"_s);
    QCOMPARE(env.host.ticks, 0);
    QVERIFY(env.host.statuses.isEmpty());
    QVERIFY(!env.sync.isSyncing(band.id));
    // The second file is accounted once the third has come (its write runs
    // beside the next download); no download starts after that.
    QCOMPARE(band.downloads(), duringDownloads ? 3 : 0);
    // Nothing made the file again once it was deleted (or before it was ever opened).
    if (fileDeleted || !duringDownloads)
        QVERIFY(!QFile::exists(path));
    // The ensemble comes back (joined again): a new sync works from scratch.
    env.host.known = {band.id};
    QCOMPARE(await(env.sync.syncEnsemble(band.id)).value(u"files"_s), QVariant(6));
}

void TestEnsembleSync::theStatusIsPublishedOnlyForTheCurrentEnsemble()
{
    SyncEnv env;
    env.makeCurrent();
    const Band &band = *env.band;
    const QString previewPath = u"/ensembles/%1/sync/preview"_s.arg(band.id);
    env.api.server.hold("GET", previewPath);

    auto running = SharedTask<QVariantMap>::start(env.sync.syncEnsemble(band.id));
    QTRY_COMPARE(env.api.server.heldCount(), 1);
    // The user switches to another ensemble while the status is asked for.
    env.host.current = u"other"_s;
    env.api.server.release();
    QCOMPARE(runTaskResult(running), result(6, 6, 0));
    QVERIFY(env.host.statuses.isEmpty());
    QCOMPARE(env.host.ticks, 1);

    // A sync or a refresh of an ensemble that is not current publishes nothing
    // and does not ask for the preview.
    env.api.server.clearRequests();
    await(env.sync.syncEnsemble(band.id));
    await(env.sync.refreshSyncStatus(band.id));
    QVERIFY(env.host.statuses.isEmpty());
    QCOMPARE(env.api.server.count("GET", previewPath), 0);
}

void TestEnsembleSync::refreshAndPreviewOfTheStatus()
{
    SyncEnv env;
    env.makeCurrent();
    const Band &band = *env.band;
    const QString previewPath = u"/ensembles/%1/sync/preview"_s.arg(band.id);

    // Never synced on this device: everything is pending.
    await(env.sync.refreshSyncStatus(band.id));
    QCOMPARE(env.host.statuses.size(), 1);
    EnsembleSyncStatus status = *env.host.statuses.last();
    QVERIFY(status.neverSynced);
    QVERIFY(!status.lastSyncedAt);
    QVERIFY(status.serverReachable);
    QVERIFY(status.pendingChanges > 0);
    QVERIFY(!await(env.sync.lastSyncedAt(band.id)));

    await(env.sync.syncEnsemble(band.id));
    const std::optional<QString> last = await(env.sync.lastSyncedAt(band.id));
    QVERIFY(last);
    // The preview is asked for with the stored cursor.
    env.api.server.clearRequests();
    const SyncPreview preview = await(env.sync.previewSync(band.id));
    QCOMPARE(preview.total, 0);
    QCOMPARE(env.api.server.requests().last().query,
             u"since="_s + *await(EnsembleCache(env.db.databases(), band.id).cursor()));
    status = *env.host.statuses.last();
    QVERIFY(!status.neverSynced && status.serverReachable);
    QCOMPARE(status.lastSyncedAt, last);

    // A failed preview: unreachable, nothing pending; previewSync passes the failure on.
    env.api.server.inject("GET", previewPath, fake::Fault::error(503, u"down"_s, u"Down for a moment"_s));
    const qsizetype before = env.host.statuses.size();
    QVERIFY(apiFailure(env.sync.previewSync(band.id)));
    QCOMPARE(env.host.statuses.size(), before + 1);
    QVERIFY(!env.host.statuses.last()->serverReachable);
    QCOMPARE(env.host.statuses.last()->pendingChanges, 0);
    await(env.sync.refreshSyncStatus(band.id));
    QVERIFY(!env.host.statuses.last()->serverReachable);
    QVERIFY(!env.host.statuses.last()->neverSynced);

    // In the personal context the preview is given and nothing is published.
    env.api.server.clearFaults();
    env.host.current.clear();
    const qsizetype published = env.host.statuses.size();
    await(env.sync.previewSync(band.id));
    QCOMPARE(env.host.statuses.size(), published);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("TAMBREL_SYNC_CHILD"))
        return runChildSync();
    TestEnsembleSync test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ensemble_sync.moc"
