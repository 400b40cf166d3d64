// What an ensemble sync costs over plain downloads: a first sync of a seeded
// ensemble against the fake ensemble server on loopback (real HTTPS, storage
// host redirects), the same files fetched one after another with the same
// HTTP client and nothing else, and a second sync when nothing changed.
//   build/rel/bench/sync_bench [--titles 100] [--parts 10] [--file-kb 200]
// The server runs in a child process (this program with --serve), so that the
// peak memory figure is the syncing side's alone. Prints one JSON object per
// line: first_sync_ms, raw_download_ms, ratio, resync_ms, peak_rss_mib.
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
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSocketNotifier>

#include <sys/resource.h>

#include <cstdio>

namespace {
// A chart-sized file of its own content: a PDF header and incompressible filler.
QByteArray chartBytes(int index, int kb)
{
    QByteArray bytes = "%PDF-1.4\n% chart " + QByteArray::number(index) + "\n";
    QRandomGenerator random(quint32(index) + 1);
    const qsizetype start = bytes.size();
    bytes.resize(qsizetype(kb) * 1024);
    for (qsizetype i = start; i < bytes.size(); ++i)
        bytes[i] = char(random.bounded(256));
    return bytes;
}

int serve(int titles, int parts, int kb)
{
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
    int index = 0;
    for (int t = 0; t < titles; ++t) {
        const QString title = server.addTitle(ensemble, QStringLiteral("Title %1").arg(t + 1));
        for (int p = 0; p < parts; ++p)
            files.append(server.addFile(ensemble, title, partIds[p], chartBytes(index++, kb),
                                        QStringLiteral("Title %1 - Part %2.pdf").arg(t + 1).arg(p + 1)));
    }
    const fake::Session session = server.signIn(member);
    const QJsonObject line{{QStringLiteral("base_url"), server.baseUrl()},
                           {QStringLiteral("ca"), QString::fromLatin1(TestTls::shared().authority.toPem())},
                           {QStringLiteral("ensemble"), ensemble},
                           {QStringLiteral("access"), session.accessToken},
                           {QStringLiteral("refresh"), session.refreshToken},
                           {QStringLiteral("files"), files}};
    std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
    // Serves until the parent closes our input.
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, qApp, [] {
        char buffer[64];
        if (std::fread(buffer, 1, sizeof buffer, stdin) == 0)
            QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}

double peakRssMib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

void print(const QJsonObject &object)
{
    std::printf("%s\n", QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

QCoro::Task<> downloadAll(ApiClient *client, QStringList fileIds)
{
    for (const QString &id : fileIds) {
        const QByteArray bytes = co_await client->downloadFileBytes(id);
        if (bytes.isEmpty())
            throw std::runtime_error("an empty download");
    }
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption titlesOption(QStringLiteral("titles"), QStringLiteral("Titles (100)."), QStringLiteral("N"),
                                          QStringLiteral("100"));
    const QCommandLineOption partsOption(QStringLiteral("parts"), QStringLiteral("Files per title (10)."),
                                         QStringLiteral("N"), QStringLiteral("10"));
    const QCommandLineOption kbOption(QStringLiteral("file-kb"), QStringLiteral("Size of each file in KB (200)."),
                                      QStringLiteral("N"), QStringLiteral("200"));
    const QCommandLineOption serveOption(QStringLiteral("serve"), QStringLiteral("Run the seeded server (internal)."));
    parser.addOptions({titlesOption, partsOption, kbOption, serveOption});
    parser.process(app);
    const int titles = parser.value(titlesOption).toInt();
    const int parts = parser.value(partsOption).toInt();
    const int kb = parser.value(kbOption).toInt();
    if (titles < 1 || parts < 1 || kb < 1) {
        std::fprintf(stderr, "usage: sync_bench [--titles N] [--parts N] [--file-kb N]\n");
        return 2;
    }
    if (parser.isSet(serveOption))
        return serve(titles, parts, kb);

    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--serve"), QStringLiteral("--titles"), QString::number(titles), QStringLiteral("--parts"),
                  QString::number(parts), QStringLiteral("--file-kb"), QString::number(kb)});
    if (!server.waitForStarted() || !server.waitForReadyRead(600000)) {
        std::fprintf(stderr, "sync_bench: the server did not start\n");
        return 1;
    }
    while (!server.canReadLine() && server.waitForReadyRead(60000)) {
    }
    const QJsonObject seed = QJsonDocument::fromJson(server.readLine()).object();
    QStringList fileIds;
    for (const QJsonValue &v : seed.value(QStringLiteral("files")).toArray())
        fileIds << v.toString();

    testsupport::DbTestEnv databases;
    auto tokens = std::make_shared<TokenStore>(SecureStorage(std::make_shared<MemorySecureStoreBackend>()));
    testsupport::await(tokens->save(seed.value(QStringLiteral("access")).toString(),
                                    seed.value(QStringLiteral("refresh")).toString()));
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setCaCertificates(QSslCertificate::fromData(seed.value(QStringLiteral("ca")).toString().toLatin1()));
    ApiClient client(ApiEndpoint{seed.value(QStringLiteral("base_url")).toString(), ssl}, tokens);
    const QString ensemble = seed.value(QStringLiteral("ensemble")).toString();
    testsupport::TestEnsembleHost host{databases.databases()};
    host.current = ensemble;
    host.known = {ensemble};
    EnsembleSync sync(host, &client);

    QJsonObject figures{{QStringLiteral("titles"), titles},
                        {QStringLiteral("parts"), parts},
                        {QStringLiteral("file_kb"), kb},
                        {QStringLiteral("files"), int(fileIds.size())}};
    try {
        QElapsedTimer clock;
        clock.start();
        const QVariantMap first = testsupport::await(sync.syncEnsemble(ensemble));
        const double firstMs = double(clock.nsecsElapsed()) / 1e6;
        if (first.value(QStringLiteral("downloaded")).toInt() != fileIds.size())
            throw std::runtime_error("the first sync did not download every file");

        clock.restart();
        testsupport::await(downloadAll(&client, fileIds));
        const double rawMs = double(clock.nsecsElapsed()) / 1e6;

        clock.restart();
        const QVariantMap again = testsupport::await(sync.syncEnsemble(ensemble));
        const double resyncMs = double(clock.nsecsElapsed()) / 1e6;
        if (again.value(QStringLiteral("downloaded")).toInt() != 0)
            throw std::runtime_error("the second sync downloaded");

        figures.insert(QStringLiteral("first_sync_ms"), firstMs);
        figures.insert(QStringLiteral("raw_download_ms"), rawMs);
        figures.insert(QStringLiteral("ratio"), firstMs / rawMs);
        figures.insert(QStringLiteral("resync_ms"), resyncMs);
        figures.insert(QStringLiteral("peak_rss_mib"), peakRssMib());
        const QFileInfo file(databases.path(QStringLiteral("ensemble_") + ensemble + QStringLiteral(".db")));
        figures.insert(QStringLiteral("db_bytes"), file.size());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "sync_bench: %s\n", e.what());
        server.closeWriteChannel();
        server.waitForFinished();
        return 1;
    }
    print(figures);
    server.closeWriteChannel();
    server.waitForFinished(10000);
    return 0;
}
