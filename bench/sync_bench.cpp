// What an ensemble sync costs over plain downloads: a first sync of a seeded
// ensemble against the fake ensemble server on loopback (real HTTPS, storage
// host redirects), the same files fetched one after another with the same
// HTTP client and nothing else, and a second sync when nothing changed.
//   build/rel/bench/sync_bench [--titles 100] [--parts 10] [--file-kb 200] [--rounds 5]
//                              [--client-cores LIST] [--server-cores LIST]
// The server runs in a child process (this program with --serve), so that the
// peak memory figure is the syncing side's alone, pinned to cores of its own
// (by default the last allowed core; the client gets the others). Each round
// syncs into a new cache file, and the rounds alternate which of the sync and
// the plain downloads comes first. Prints one JSON object per round, then one
// with the medians and ranges, the cores and the load average.
#include "core/db/sqlite_encrypted_db.h"
#include "core/secure/secure_storage.h"
#include "core/secure/secure_store_backend.h"
#include "data/account/repositories/ensemble_sync.h"
#include "data/api/api_client.h"
#include "support/db_test_env.h"
#include "support/ensemble_test_host.h"
#include "support/fake_ensemble_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSocketNotifier>

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {
// A chart-sized file of its own content: a PDF header and incompressible filler.
QByteArray chartBytes(int index, int kb)
{
    // The index in the header and in the seed makes each file's content its own, while the same
    // index gives the same bytes in every run.
    QByteArray bytes = "%PDF-1.4\n% chart " + QByteArray::number(index) + "\n";
    QRandomGenerator random(quint32(index) + 1);
    const qsizetype start = bytes.size();
    // The header counts towards the size: with kb = 1 and index 0 the header takes 19 bytes and
    // the filler the other 1005, 1024 in all.
    bytes.resize(qsizetype(kb) * 1024);
    for (qsizetype i = start; i < bytes.size(); ++i)
        bytes[i] = char(random.bounded(256));
    return bytes;
}

// The child's side of the run: seeds the server, prints one JSON line and then answers requests
// from the event loop. The line is printed after the last file is added, so a parent that has read
// it can sync at once. Returns 1 if the server does not start.
int serve(int titles, int parts, int kb)
{
    // Pinned by the parent before it ran this program.
    FakeEnsembleServer server;
    if (!server.start())
        return 1;
    const QString admin = server.addUser(QStringLiteral("admin@example.test"), QStringLiteral("admin-pass-1"));
    const QString member = server.addUser(QStringLiteral("member@example.test"), QStringLiteral("member-pass-1"));
    const QString ensemble = server.addEnsemble(QStringLiteral("Bench band"), admin);
    QStringList partIds;
    for (int p = 0; p < parts; ++p)
        partIds << server.addPart(ensemble, QStringLiteral("Part %1").arg(p + 1));
    server.addMember(ensemble, member, QStringLiteral("user"), {partIds.value(0)});
    QJsonArray files;
    // Counts through all titles, so no two files share a seed: with 10 parts, the file at t = 2, p
    // = 3 gets index 23.
    int index = 0;
    for (int t = 0; t < titles; ++t) {
        const QString title = server.addTitle(ensemble, QStringLiteral("Title %1").arg(t + 1));
        for (int p = 0; p < parts; ++p)
            files.append(server.addFile(ensemble, title, partIds[p], chartBytes(index++, kb),
                                        QStringLiteral("Title %1 - Part %2.pdf").arg(t + 1).arg(p + 1)));
    }
    const fake::Session session = server.signIn(member);
    // All that the parent learns about the server, looked up there under the same keys. The
    // certificate text has line breaks of its own, but JSON escapes them, so the object stays on
    // one line and the parent can take it with a single readLine.
    const QJsonObject line{{QStringLiteral("base_url"), server.baseUrl()},
                           {QStringLiteral("ca"), QString::fromLatin1(TestTls::shared().authority.toPem())},
                           {QStringLiteral("ensemble"), ensemble},
                           {QStringLiteral("access"), session.accessToken},
                           {QStringLiteral("refresh"), session.refreshToken},
                           {QStringLiteral("files"), files}};
    std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
    // Standard output is a pipe here and therefore block buffered; without the flush the line
    // could stay in this process while the parent waits for it.
    std::fflush(stdout);
    // Serves until the parent closes our input.
    QSocketNotifier input(0, QSocketNotifier::Read);
    // The parent writes nothing to this pipe, so what wakes the notifier is the end of input,
    // where fread returns 0. That comes when the parent closes its end, and also when the parent
    // dies.
    QObject::connect(&input, &QSocketNotifier::activated, qApp, [] {
        char buffer[64];
        if (std::fread(buffer, 1, sizeof buffer, stdin) == 0)
            QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}

// The high-water mark of the process since it began, so one figure covers all the rounds.
// RUSAGE_SELF leaves child processes out.
double peakRssMib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

// Flushed per object, so that each round can be read as soon as it ends even when the output goes
// to a pipe or a file.
void print(const QJsonObject &object)
{
    std::printf("%s\n", QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

// The list is taken by value because the coroutine is suspended at each co_await and needs a copy
// that lives in its own frame. The client is only pointed to and must outlive the task.
QCoro::Task<> downloadAll(ApiClient *client, QStringList fileIds)
{
    for (const QString &id : fileIds) {
        // The next request starts only when this one has finished. The bytes are dropped after the
        // check, so no parsing or storing is in the measured time.
        const QByteArray bytes = co_await client->downloadFileBytes(id);
        if (bytes.isEmpty())
            throw std::runtime_error("an empty download");
    }
}

// "0-3,6" as a set of cores; none for a list that does not parse.
std::optional<QList<int>> parseCores(const QString &text)
{
    QList<int> cores;
    for (const QString &piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList ends = piece.split(QLatin1Char('-'));
        bool okFirst = false;
        // A single number has no second end to parse, so it starts as good: "6" gives first = last
        // = 6. For "1-2-3" it stays false and the piece is refused.
        bool okLast = ends.size() == 1;
        const int first = ends.value(0).toInt(&okFirst);
        const int last = ends.size() == 2 ? ends.value(1).toInt(&okLast) : first;
        // CPU_SET has room for cores below CPU_SETSIZE only, so the limit is kept here, before
        // pinTo or the child fills a set from the list.
        if (!okFirst || !okLast || ends.size() > 2 || first < 0 || last < first || last >= CPU_SETSIZE)
            return std::nullopt;
        // Overlapping pieces are allowed: "0-3,2" gives 0, 1, 2, 3.
        for (int c = first; c <= last; ++c)
            if (!cores.contains(c))
                cores << c;
    }
    // Reached with "" or ",", whose empty pieces are skipped and leave nothing to loop over.
    if (cores.isEmpty())
        return std::nullopt;
    return cores;
}

// Writes each core out, without ranges: the list read from "0-3,6" comes back as "0,1,2,3,6".
QString coresText(const QList<int> &cores)
{
    QStringList out;
    for (int c : cores)
        out << QString::number(c);
    return out.join(QLatin1Char(','));
}

// In ascending order, which main relies on to take the last one for the server. Empty if the
// kernel call fails; main's pinning then fails too, as Linux refuses an empty set.
QList<int> allowedCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    QList<int> cores;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return cores;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set))
            cores << c;
    return cores;
}

// Pins every thread of this process (and what it starts later) to `cores`.
bool pinTo(const QList<int> &cores)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cores)
        CPU_SET(c, &set);
    // The 0 means the calling thread alone, hence the walk over /proc/self/task, which has one
    // directory per thread, named by its id. Threads started later inherit the set of the thread
    // that makes them.
    bool ok = sched_setaffinity(0, sizeof set, &set) == 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    // `&& ok` stands last so that the call is made for each thread even after one has failed; the
    // result is true only if all succeeded.
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        ok = sched_setaffinity(pid_t(tid.toInt()), sizeof set, &set) == 0 && ok;
    return ok;
}

QJsonArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    QJsonArray out;
    if (!file.open(QIODevice::ReadOnly))
        return out;
    // The first three fields are the averages over 1, 5 and 15 minutes; what follows them is not a
    // load figure. An unreadable file gives an empty array.
    const QList<QByteArray> fields = file.readAll().split(' ');
    for (int i = 0; i < 3 && i < fields.size(); ++i)
        out.append(fields[i].toDouble());
    return out;
}

// Sorts its own copy, so the caller's list stays in round order. {3, 1, 2} gives 2, {4, 1, 3, 2}
// gives (2 + 3) / 2 = 2.5, and an empty list gives 0.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The list must not be empty, since min_element would then return end(). main keeps to this: it
// asks for at least one round and gets here only when all of them succeeded.
QJsonObject spread(const QList<double> &values)
{
    return {{QStringLiteral("median"), median(values)},
            {QStringLiteral("min"), *std::min_element(values.begin(), values.end())},
            {QStringLiteral("max"), *std::max_element(values.begin(), values.end())}};
}

double msSince(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

struct Round {
    double firstMs = 0;
    double rawMs = 0;
    double resyncMs = 0;
    qint64 dbBytes = 0;
};

// One round into a new cache file: the plain downloads before or after the
// first sync, then the sync again with nothing changed.
Round runRound(ApiClient &client, const QString &ensemble, const QStringList &fileIds, bool rawFirst)
{
    // The databases, the host and the sync belong to one round, and the client is shared by all.
    // The order of declaration matters: the sync uses the host and the host the databases, so they
    // are destroyed in reverse.
    testsupport::DbTestEnv databases;
    testsupport::TestEnsembleHost host{databases.databases()};
    host.current = ensemble;
    host.known = {ensemble};
    EnsembleSync sync(host, &client);
    Round round;
    QElapsedTimer clock;
    // Called once per round, at one of the two places below. It restarts the shared clock, so each
    // sync has to restart it again for itself.
    const auto raw = [&] {
        clock.restart();
        testsupport::await(downloadAll(&client, fileIds));
        round.rawMs = msSince(clock);
    };
    if (rawFirst)
        raw();
    clock.restart();
    const QVariantMap first = testsupport::await(sync.syncEnsemble(ensemble));
    round.firstMs = msSince(clock);
    // Without this a sync that skipped files would look fast against downloads of the full list.
    // With 100 titles of 10 parts the count has to be 1000.
    if (first.value(QStringLiteral("downloaded")).toInt() != fileIds.size())
        throw std::runtime_error("the first sync did not download every file");
    if (!rawFirst)
        raw();
    // Uses the same sync object and databases as the first run, so it finds what that run stored.
    clock.restart();
    const QVariantMap again = testsupport::await(sync.syncEnsemble(ensemble));
    round.resyncMs = msSince(clock);
    if (again.value(QStringLiteral("downloaded")).toInt() != 0)
        throw std::runtime_error("the second sync downloaded");
    // Read while the databases object still exists, and after both syncs, so it includes whatever
    // the second one wrote.
    round.dbBytes = QFileInfo(databases.path(QStringLiteral("ensemble_") + ensemble + QStringLiteral(".db"))).size();
    return round;
}
} // namespace

// Plays both roles: with --serve the child, otherwise the measuring parent. Returns 2 for bad
// arguments, 1 when pinning, the server or a round fails, and 0 after the summary.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A first sync and a resync of a seeded ensemble against plain downloads."));
    parser.addHelpOption();
    const QCommandLineOption titlesOption(QStringLiteral("titles"), QStringLiteral("Titles (100)."), QStringLiteral("N"),
                                          QStringLiteral("100"));
    const QCommandLineOption partsOption(QStringLiteral("parts"), QStringLiteral("Files per title (10)."),
                                         QStringLiteral("N"), QStringLiteral("10"));
    const QCommandLineOption kbOption(QStringLiteral("file-kb"), QStringLiteral("Size of each file in KB (200)."),
                                      QStringLiteral("N"), QStringLiteral("200"));
    const QCommandLineOption roundsOption(QStringLiteral("rounds"), QStringLiteral("Rounds, alternating the order (5)."),
                                          QStringLiteral("N"), QStringLiteral("5"));
    const QCommandLineOption clientOption(QStringLiteral("client-cores"),
                                          QStringLiteral("Cores of the syncing side, as 0-3,6 (the allowed ones but the server's)."),
                                          QStringLiteral("LIST"));
    const QCommandLineOption serverOption(QStringLiteral("server-cores"),
                                          QStringLiteral("Cores of the server (the last allowed one)."), QStringLiteral("LIST"));
    const QCommandLineOption serveOption(QStringLiteral("serve"), QStringLiteral("Run the seeded server (internal)."));
    parser.addOptions({titlesOption, partsOption, kbOption, roundsOption, clientOption, serverOption, serveOption});
    // Unknown options end the program here, with their name.
    parser.process(app);
    const auto usage = [] {
        std::fprintf(stderr, "usage: sync_bench [--titles N] [--parts N] [--file-kb N] [--rounds N] "
                             "[--client-cores LIST] [--server-cores LIST]\n");
        return 2;
    };
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "sync_bench: unknown argument %s\n", qPrintable(parser.positionalArguments().first()));
        return usage();
    }
    bool ok[4] = {};
    const int titles = parser.value(titlesOption).toInt(&ok[0]);
    const int parts = parser.value(partsOption).toInt(&ok[1]);
    const int kb = parser.value(kbOption).toInt(&ok[2]);
    const int rounds = parser.value(roundsOption).toInt(&ok[3]);
    if (!ok[0] || !ok[1] || !ok[2] || !ok[3] || titles < 1 || parts < 1 || kb < 1 || rounds < 1)
        return usage();
    // Comes before any choice of cores, so the child keeps the set that the parent gave it.
    if (parser.isSet(serveOption))
        return serve(titles, parts, kb);

    // The cores: the server apart from the client whenever there are two.
    const QList<int> allowed = allowedCores();
    // With cores 0 to 7 allowed the server gets 7 and the client 0 to 6. With a single one both
    // get it.
    std::optional<QList<int>> serverCores =
        parser.isSet(serverOption) ? parseCores(parser.value(serverOption))
                                   : std::optional<QList<int>>(allowed.size() > 1 ? allowed.mid(allowed.size() - 1) : allowed);
    std::optional<QList<int>> clientCores;
    if (parser.isSet(clientOption)) {
        clientCores = parseCores(parser.value(clientOption));
    } else if (serverCores) {
        QList<int> rest;
        for (int c : allowed)
            if (!serverCores->contains(c))
                rest << c;
        // If the server's list takes up all the allowed cores, the client runs on them too, and
        // cores_shared in the summary says so.
        clientCores = rest.isEmpty() ? allowed : rest;
    }
    // A server list that does not parse also leaves the client's unset, unless that was given, so
    // both mistakes end here.
    if (!serverCores || !clientCores) {
        std::fprintf(stderr, "sync_bench: a core list is like 0-3,6\n");
        return usage();
    }
    if (!pinTo(*clientCores)) {
        std::fprintf(stderr, "sync_bench: could not pin the client to cores %s\n", qPrintable(coresText(*clientCores)));
        return 1;
    }
    bool shared = false;
    for (int c : *clientCores)
        shared = shared || serverCores->contains(c);
    // Read before the server is started, so it shows how busy the machine already was.
    const QJsonArray loadBefore = loadAverage();

    QProcess server;
    // The child's errors go straight to our stderr, while its standard output stays apart for the
    // seed line.
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QList<int> pinServer = *serverCores;
    // Runs in the child between fork and exec, and the affinity lasts through the exec. It
    // replaces the client's cores, which the child has inherited. On failure _exit ends the child
    // without running the exit handlers copied from the parent.
    server.setChildProcessModifier([pinServer] {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int c : pinServer)
            CPU_SET(c, &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0)
            _exit(1);
    });
    server.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--serve"), QStringLiteral("--titles"), QString::number(titles), QStringLiteral("--parts"),
                  QString::number(parts), QStringLiteral("--file-kb"), QString::number(kb)});
    // The first output comes only after all the files are made, by default 1000 files of 200 KB,
    // hence the limit of ten minutes.
    if (!server.waitForStarted() || !server.waitForReadyRead(600000)) {
        std::fprintf(stderr, "sync_bench: the server did not start\n");
        return 1;
    }
    // The first read may bring only a part of the line, which grows with the number of files.
    // Waits on until the line break is there or nothing has come for a minute.
    while (!server.canReadLine() && server.waitForReadyRead(60000)) {
    }
    const QJsonObject seed = QJsonDocument::fromJson(server.readLine()).object();
    QStringList fileIds;
    for (const QJsonValue &v : seed.value(QStringLiteral("files")).toArray())
        fileIds << v.toString();

    auto tokens = std::make_shared<TokenStore>(SecureStorage(std::make_shared<MemorySecureStoreBackend>()));
    testsupport::await(tokens->save(seed.value(QStringLiteral("access")).toString(),
                                    seed.value(QStringLiteral("refresh")).toString()));
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    // Replaces the default authorities, so the client accepts the fake server's certificate by the
    // authority that the seed line carries.
    ssl.setCaCertificates(QSslCertificate::fromData(seed.value(QStringLiteral("ca")).toString().toLatin1()));
    ApiClient client(ApiEndpoint{seed.value(QStringLiteral("base_url")).toString(), ssl}, tokens);
    const QString ensemble = seed.value(QStringLiteral("ensemble")).toString();

    QList<double> firsts, raws, ratios, resyncs;
    try {
        for (int r = 0; r < rounds; ++r) {
            // The sync goes first in rounds 1, 3 and 5 and the plain downloads in 2 and 4, so an
            // odd number of rounds has one more with the sync first.
            const bool rawFirst = r % 2 == 1;
            const Round round = runRound(client, ensemble, fileIds, rawFirst);
            firsts << round.firstMs;
            raws << round.rawMs;
            // Taken within each round, so the summary holds the median of the ratios, not the
            // ratio of the medians. 300 ms against 200 ms gives 1.5.
            ratios << round.firstMs / round.rawMs;
            resyncs << round.resyncMs;
            print({{QStringLiteral("round"), r + 1},
                   {QStringLiteral("first"), rawFirst ? QStringLiteral("raw") : QStringLiteral("sync")},
                   {QStringLiteral("first_sync_ms"), round.firstMs},
                   {QStringLiteral("raw_download_ms"), round.rawMs},
                   {QStringLiteral("ratio"), round.firstMs / round.rawMs},
                   {QStringLiteral("resync_ms"), round.resyncMs},
                   {QStringLiteral("db_bytes"), round.dbBytes}});
        }
    } catch (const std::exception &e) {
        // The rounds already printed stand, but no summary follows. Closing the channel is what
        // ends the server, so it has to come before the wait.
        std::fprintf(stderr, "sync_bench: %s\n", e.what());
        server.closeWriteChannel();
        server.waitForFinished();
        return 1;
    }
    // Built while the server still runs, so load_after includes the load of both sides.
    print({{QStringLiteral("titles"), titles},
           {QStringLiteral("parts"), parts},
           {QStringLiteral("file_kb"), kb},
           {QStringLiteral("files"), int(fileIds.size())},
           {QStringLiteral("rounds"), rounds},
           {QStringLiteral("client_cores"), coresText(*clientCores)},
           {QStringLiteral("server_cores"), coresText(*serverCores)},
           {QStringLiteral("cores_shared"), shared},
           {QStringLiteral("load_before"), loadBefore},
           {QStringLiteral("load_after"), loadAverage()},
           {QStringLiteral("first_sync_ms"), spread(firsts)},
           {QStringLiteral("raw_download_ms"), spread(raws)},
           {QStringLiteral("ratio"), spread(ratios)},
           {QStringLiteral("resync_ms"), spread(resyncs)},
           {QStringLiteral("peak_rss_mib"), peakRssMib()}});
    // The end of input makes the child's event loop quit. If it is still running after ten
    // seconds, the QProcess destructor kills it.
    server.closeWriteChannel();
    server.waitForFinished(10000);
    return 0;
}
