// What encryption costs the database layer: the same work on a file opened
// with a key and on one opened without, in one run, as ratios.
//   build/release/bench/db_bench [--charts 1000] [--list 10000] [--rounds 3]
// Each round measures every file (the order turns between rounds, so that
// none always gets the warmer machine); every figure is the median over the
// rounds. Prints one JSON object per line.
//
// Two ciphers are compared: the pages encrypted by OpenSSL (the connections'
// default) and the database library's built-in "chacha20", set on each new
// connection by an automatic extension while `g_builtIn` is on.
#include "core/db/encrypted_open_factory.h"
#include "core/db/migrations.h"
#include "core/db/page_cipher.h"
#include "core/db/sqlite_database.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>

namespace {
std::atomic<bool> g_builtIn{false};

int builtInCipherOnNewConnections(sqlite3 *db, char **, const void *)
{
    if (!g_builtIn.load())
        return SQLITE_OK;
    static const int chacha20 = sqlite3mc_cipher_index("chacha20");
    return sqlite3mc_config(db, "cipher", chacha20) == chacha20 ? SQLITE_OK : SQLITE_ERROR;
}

template <typename T>
QCoro::Task<> runToEnd(QCoro::Task<T> task, std::optional<T> *value, std::exception_ptr *error, QEventLoop *loop, bool *done)
{
    try {
        value->emplace(co_await std::move(task));
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}

template <typename T>
T await(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    auto runner = runToEnd<T>(std::move(task), &value, &error, &loop, &done);
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    return *std::move(value);
}

const QString kInsert = QStringLiteral("INSERT INTO files (name, mime, created_at, content, sha) VALUES (?, ?, ?, ?, ?) RETURNING id");
const QString kList = QStringLiteral("SELECT id, name, mime, created_at, last_opened_at FROM files ORDER BY created_at DESC");

struct Figures {
    QString cipher;
    double openMs = 0;
    double readersReadyMs = 0;
    double insertMs = 0;
    double listMs = 0;
    double readMs = 0;
    qint64 fileBytes = 0;
};

// Each chart goes in as the library imports one: its own write transaction,
// the digest computed on the writer's thread.
QCoro::Task<qint64> insertChart(std::shared_ptr<SqliteDatabase> db, QByteArray bytes, QString name)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    co_return co_await db->writeTransaction([bytes, name, now](SqliteConnection &c) {
        const QString sha = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        return c.selectOne(kInsert, {name, QStringLiteral("application/pdf"), now, bytes, sha}).value("id").toLongLong();
    });
}

QCoro::Task<Figures> measure(QString dir, std::optional<QString> key, int charts, int listed)
{
    Figures f;
    QElapsedTimer t;
    const QString path = dir + (key ? QStringLiteral("/encrypted.db") : QStringLiteral("/plain.db"));
    for (const QString suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix); // every round starts from a new file

    t.start();
    auto db = co_await SqliteDatabase::open(EncryptedOpenFactory(path, key));
    co_await db->writeTransaction([](SqliteConnection &c) { migrations::apply(c); });
    f.openMs = t.nsecsElapsed() / 1e6;
    if (key)
        f.cipher = (co_await db->selectOne(QStringLiteral("PRAGMA cipher"))).first().toString();
    // The read-only connections are keyed behind the open; reads wait for them.
    co_await db->readersSettled();
    co_await db->selectOne(QStringLiteral("SELECT count(*) AS n FROM files"));
    f.readersReadyMs = t.nsecsElapsed() / 1e6;

    QByteArray chart(200 * 1024, Qt::Uninitialized);
    QRandomGenerator rng(42);
    rng.fillRange(reinterpret_cast<quint32 *>(chart.data()), chart.size() / 4);
    std::vector<qint64> ids;
    t.start();
    for (int i = 0; i < charts; ++i) {
        chart[0] = char(i); // a different digest per chart
        ids.push_back(co_await insertChart(db, chart, QStringLiteral("Chart %1").arg(i)));
    }
    f.insertMs = t.nsecsElapsed() / 1e6;

    // Reading one chart's bytes: the median of 50 reads of different charts.
    std::vector<double> reads;
    for (int i = 0; i < 50; ++i) {
        t.start();
        const DbRow row = co_await db->selectOne(QStringLiteral("SELECT content FROM files WHERE id = ?"), {ids[(i * 37) % ids.size()]});
        reads.push_back(t.nsecsElapsed() / 1e6);
        if (row.value("content").toByteArray().size() != chart.size())
            throw std::runtime_error("short read");
    }
    std::sort(reads.begin(), reads.end());
    f.readMs = reads[reads.size() / 2];

    // Listing: a library of `listed` charts (the rest small, added in one go).
    const int more = qMax(0, listed - charts);
    co_await db->writeTransaction([more](SqliteConnection &c) {
        const QByteArray small(4096, 'p');
        for (int i = 0; i < more; ++i)
            c.execute(QStringLiteral("INSERT INTO files (name, mime, created_at, content, sha) VALUES (?, ?, ?, ?, ?)"),
                      {QStringLiteral("Small chart %1").arg(i), QStringLiteral("application/pdf"), qint64(i), small, QString()});
    });
    co_await db->select(kList); // warm, as the library page after start-up
    std::vector<double> lists;
    for (int i = 0; i < 5; ++i) {
        t.start();
        const DbRows rows = co_await db->select(kList);
        lists.push_back(t.nsecsElapsed() / 1e6);
        if (rows.size() != qMax(listed, charts))
            throw std::runtime_error("short list");
    }
    std::sort(lists.begin(), lists.end());
    f.listMs = lists[lists.size() / 2];

    co_await db->close();
    f.fileBytes = QFileInfo(path).size();
    co_return f;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void print(const char *figure, double encrypted, double plain, QJsonObject extra = {})
{
    QJsonObject o = extra;
    o.insert("bench", "db");
    o.insert("figure", figure);
    o.insert("encrypted_ms", encrypted);
    o.insert("plain_ms", plain);
    o.insert("ratio", plain > 0 ? encrypted / plain : 0.0);
    std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int charts = 1000, listed = 10000, rounds = 3;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--charts"))
            charts = qMax(1, args[i + 1].toInt());
        if (args[i] == QLatin1String("--list"))
            listed = args[i + 1].toInt();
        if (args[i] == QLatin1String("--rounds"))
            rounds = qMax(1, args[i + 1].toInt());
    }
    QTemporaryDir dir;
    try {
        page_cipher::ensureRegistered(); // the default from here on; the built-in one is set per connection
        if (sqlite3_auto_extension(reinterpret_cast<void (*)()>(builtInCipherOnNewConnections)) != SQLITE_OK)
            throw std::runtime_error("could not install the cipher switch");
        std::vector<Figures> plain, ours, builtIn;
        const QString key = QStringLiteral("Bench-Pass_phrase(1)+x=y!");
        auto run = [&](int which) {
            g_builtIn = which == 2;
            if (which == 0)
                plain.push_back(await(measure(dir.path(), std::nullopt, charts, listed)));
            else
                (which == 1 ? ours : builtIn).push_back(await(measure(dir.path(), key, charts, listed)));
        };
        for (int r = 0; r < rounds; ++r)
            for (int i = 0; i < 3; ++i)
                run((r + i) % 3);
        if (ours.back().cipher != QLatin1String(page_cipher::name) || builtIn.back().cipher != QLatin1String("chacha20"))
            throw std::runtime_error("a file was not encrypted with the cipher it was meant for");
        auto pick = [](const std::vector<Figures> &all, double Figures::*field) {
            std::vector<double> values;
            for (const Figures &f : all)
                values.push_back(f.*field);
            return median(values);
        };
        const QJsonObject common{{"rounds", rounds}};
        auto with = [&](QJsonObject extra) {
            for (auto it = common.begin(); it != common.end(); ++it)
                extra.insert(it.key(), it.value());
            return extra;
        };
        auto both = [&](const char *figure, double Figures::*field, QJsonObject extra) {
            const double b = pick(builtIn, field);
            const double p = pick(plain, field);
            extra.insert("builtin_ms", b);
            extra.insert("builtin_ratio", p > 0 ? b / p : 0.0);
            print(figure, pick(ours, field), p, with(extra));
        };
        both("open_and_migrate_new_file", &Figures::openMs, {});
        both("open_migrate_and_first_read", &Figures::readersReadyMs, {});
        both("insert_charts", &Figures::insertMs, {{"charts", charts}, {"chart_bytes", 200 * 1024}});
        both("list_charts", &Figures::listMs, {{"charts", qMax(listed, charts)}, {"target_ms", 50}});
        both("read_one_chart", &Figures::readMs, {{"chart_bytes", 200 * 1024}});
        QJsonObject sizes{{"bench", "db"}, {"figure", "file_bytes"}, {"encrypted_bytes", ours.back().fileBytes},
                          {"builtin_bytes", builtIn.back().fileBytes}, {"plain_bytes", plain.back().fileBytes}};
        std::printf("%s\n", QJsonDocument(sizes).toJson(QJsonDocument::Compact).constData());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "db_bench failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
