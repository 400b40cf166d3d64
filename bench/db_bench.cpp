// What encryption costs the database layer: the same work on a file opened
// with a key and on one opened without, in one run, as ratios.
//   build/release/bench/db_bench [--charts 1000] [--list 10000] [--rounds 3]
// Each round measures both files (the order alternates between rounds, so that
// neither always gets the warmer machine) and prints its figures as it ends;
// then one line per figure gives the median over the rounds beside every
// round's value. Prints one JSON object per line; refuses any other argument.
//
// The encrypted file is on the database library's own "chacha20" cipher,
// every connection keyed with the passphrase, as the application opens it.
#include "core/db/encrypted_open_factory.h"
#include "core/db/migrations.h"
#include "core/db/sqlite_database.h"
#include "support/await.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

using testsupport::await;

namespace {
const QString kInsert = QStringLiteral("INSERT INTO files (name, mime, created_at, sha) VALUES (?, ?, ?, ?) RETURNING id");
const QString kInsertContent = QStringLiteral("INSERT INTO file_contents (file_id, content) VALUES (?, ?)");
const QString kList = QStringLiteral("SELECT id, name, mime, created_at, last_opened_at FROM files ORDER BY created_at DESC");

struct Figures {
    QString cipher;
    double openMs = 0;
    double firstReadMs = 0;
    double readersReadyMs = 0;
    double reopenMs = 0;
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
        const qint64 id = c.selectOne(kInsert, {name, QStringLiteral("application/pdf"), now, sha}).value("id").toLongLong();
        c.execute(kInsertContent, {id, bytes});
        return id;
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
    // The first read-only connection derives its key behind the open, on its
    // own thread; the others are keyed when reads wait for them, here all
    // four at once by readersSettled.
    co_await db->selectOne(QStringLiteral("SELECT count(*) AS n FROM files"));
    f.firstReadMs = t.nsecsElapsed() / 1e6;
    co_await db->readersSettled();
    f.readersReadyMs = t.nsecsElapsed() / 1e6;
    if (key)
        f.cipher = (co_await db->selectOne(QStringLiteral("PRAGMA cipher"))).first().toString();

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
        const DbRow row = co_await db->selectOne(QStringLiteral("SELECT content FROM file_contents WHERE file_id = ?"), {ids[(i * 37) % ids.size()]});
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
        for (int i = 0; i < more; ++i) {
            const qint64 id = c.selectOne(kInsert, {QStringLiteral("Small chart %1").arg(i), QStringLiteral("application/pdf"),
                                                    qint64(i), QString()})
                                  .value("id")
                                  .toLongLong();
            c.execute(kInsertContent, {id, small});
        }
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

    // Opening the file again, as at the next start: open, the migration
    // check, and the first read.
    t.start();
    db = co_await SqliteDatabase::open(EncryptedOpenFactory(path, key));
    co_await db->writeTransaction([](SqliteConnection &c) { migrations::apply(c); });
    co_await db->selectOne(QStringLiteral("SELECT count(*) AS n FROM files"));
    f.reopenMs = t.nsecsElapsed() / 1e6;
    co_await db->close();
    co_return f;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

QJsonObject roundJson(int round, const char *file, const Figures &f)
{
    return QJsonObject{{"bench", "db"},
                       {"round", round},
                       {"file", file},
                       {"open_and_migrate_new_file_ms", f.openMs},
                       {"open_migrate_and_first_read_ms", f.firstReadMs},
                       {"all_read_connections_ready_ms", f.readersReadyMs},
                       {"reopen_and_first_read_ms", f.reopenMs},
                       {"insert_charts_ms", f.insertMs},
                       {"list_charts_ms", f.listMs},
                       {"read_one_chart_ms", f.readMs}};
}

QJsonArray each(const std::vector<Figures> &all, double Figures::*field)
{
    QJsonArray values;
    for (const Figures &f : all)
        values.append(f.*field);
    return values;
}

void printLine(const QJsonObject &o)
{
    std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

const char *const kUsage = "usage: db_bench [--charts N] [--list N] [--rounds N]\n";

[[noreturn]] void refuse(const QString &why)
{
    std::fprintf(stderr, "db_bench: %s\n%s", qPrintable(why), kUsage);
    std::exit(2);
}

void print(const char *figure, double encrypted, double plain, QJsonObject extra)
{
    QJsonObject o = extra;
    o.insert("bench", "db");
    o.insert("figure", figure);
    o.insert("encrypted_ms", encrypted);
    o.insert("plain_ms", plain);
    o.insert("ratio", plain > 0 ? encrypted / plain : 0.0);
    printLine(o);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int charts = 1000, listed = 10000, rounds = 3;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            std::printf("%s", kUsage);
            return 0;
        }
        int *target = arg == QLatin1String("--charts") ? &charts
                      : arg == QLatin1String("--list") ? &listed
                      : arg == QLatin1String("--rounds") ? &rounds
                                                         : nullptr;
        if (!target)
            refuse(QStringLiteral("unknown argument %1").arg(arg));
        bool ok = false;
        const int value = i + 1 < args.size() ? args[i + 1].toInt(&ok) : 0;
        if (!ok || value < (target == &listed ? 0 : 1))
            refuse(QStringLiteral("%1 needs a number").arg(arg));
        *target = value;
        ++i;
    }
    QTemporaryDir dir;
    try {
        std::vector<Figures> plain, encrypted;
        const QString key = QStringLiteral("Bench-Pass_phrase(1)+x=y!");
        for (int r = 0; r < rounds; ++r) {
            const auto measurePlain = [&] {
                plain.push_back(await(measure(dir.path(), std::nullopt, charts, listed)));
                printLine(roundJson(r + 1, "plain", plain.back()));
            };
            const auto measureEncrypted = [&] {
                encrypted.push_back(await(measure(dir.path(), key, charts, listed)));
                printLine(roundJson(r + 1, "encrypted", encrypted.back()));
            };
            if (r % 2 == 0) {
                measurePlain();
                measureEncrypted();
            } else {
                measureEncrypted();
                measurePlain();
            }
        }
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
        if (encrypted.back().cipher != QLatin1String("chacha20"))
            throw std::runtime_error("the encrypted file does not answer the cipher \"chacha20\"");
        auto both = [&](const char *figure, double Figures::*field, QJsonObject extra) {
            extra.insert("encrypted_each_ms", each(encrypted, field));
            extra.insert("plain_each_ms", each(plain, field));
            print(figure, pick(encrypted, field), pick(plain, field), with(extra));
        };
        both("open_and_migrate_new_file", &Figures::openMs, {{"target_ms", 60}});
        both("open_migrate_and_first_read", &Figures::firstReadMs, {{"target_ms", 100}});
        both("all_read_connections_ready", &Figures::readersReadyMs, {});
        both("reopen_and_first_read", &Figures::reopenMs, {{"charts", qMax(listed, charts)}});
        both("insert_charts", &Figures::insertMs, {{"charts", charts}, {"chart_bytes", 200 * 1024}, {"target_ratio", 1.3}});
        both("list_charts", &Figures::listMs, {{"charts", qMax(listed, charts)}, {"target_ms", 50}, {"target_ratio", 1.3}});
        both("read_one_chart", &Figures::readMs, {{"chart_bytes", 200 * 1024}});
        QJsonObject sizes{{"bench", "db"}, {"figure", "file_bytes"}, {"encrypted_bytes", encrypted.back().fileBytes},
                          {"plain_bytes", plain.back().fileBytes}};
        std::printf("%s\n", QJsonDocument(sizes).toJson(QJsonDocument::Compact).constData());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "db_bench failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
