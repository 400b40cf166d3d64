/*
 * Remembers the analysis verdict, the choice and the enhancement steps of a chart in one
 * chart_optimisation row keyed by source_sha. The setters pass only their own columns to _upsert,
 * so storing a verdict does not disturb a choice, nor the other way round. load() turns the row
 * back into a state and gives a default one when the row is missing or the read fails.
 */
#include "features/home/enhance/chart_optimisation_store.h"

#include "core/diagnostics/app_log.h"

#include "core/db/sqlite_connection.h"
#include "core/db/sqlite_encrypted_db.h"

#include <QDateTime>

QString encodeOps(const EnhanceOptions &o)
{
    auto d = [](bool on) { return on ? QLatin1Char('1') : QLatin1Char('0'); };
    // Fixed order and width: deskew and contrast on with the other two off gives "d1w0c1a0".
    // decodeOps reads by index, so both must change together.
    return QStringLiteral("d%1w%2c%3a%4").arg(d(o.deskew)).arg(d(o.whiten)).arg(d(o.contrast)).arg(d(o.trim));
}

std::optional<EnhanceOptions> decodeOps(const std::optional<QString> &text)
{
    // Text without this exact shape reads as no stored options. Within the shape, a flag other
    // than '1' counts as off.
    if (!text || text->size() != 8)
        return std::nullopt;
    const QString &t = *text;
    if (t[0] != QLatin1Char('d') || t[2] != QLatin1Char('w') || t[4] != QLatin1Char('c') || t[6] != QLatin1Char('a'))
        return std::nullopt;
    auto on = [&](int i) { return t[i] == QLatin1Char('1'); };
    return EnhanceOptions{on(1), on(3), on(5), on(7)};
}

QCoro::Task<ChartOptimisation> ChartOptimisationStore::load(QString sourceSha)
{
    auto handle = m_db;
    ChartOptimisation state;
    try {
        auto db = co_await handle->_init();
        const std::optional<DbRow> row = co_await db->selectFirst(
            QStringLiteral("SELECT choice, ops, verdict_pipeline, pages_total, pages_improved, born_digital "
                           "FROM chart_optimisation WHERE source_sha = ?"),
            {sourceSha});
        if (row) {
            auto present = [&](const char *name) { return !row->value(QLatin1String(name)).isNull(); };
            // A verdict from another pipeline version is left out, while the choice and ops of the
            // same row are still read. The null checks matter because a null count would convert
            // to 0 and pass for a real one.
            if (row->value(QStringLiteral("verdict_pipeline")).toLongLong() == verdictPipelineVersion
                && present("verdict_pipeline") && present("pages_total") && present("pages_improved")) {
                state.verdict = OptimiseVerdict{row->value(QStringLiteral("pages_total")).toInt(),
                                                row->value(QStringLiteral("pages_improved")).toInt(),
                                                row->value(QStringLiteral("born_digital")).toLongLong() == 1};
            }
            const QVariant choice = row->value(QStringLiteral("choice"));
            const QString choiceText = choice.isNull() ? QString() : choice.toString();
            if (choiceText == QLatin1String("optimised"))
                state.choice = OptimiseChoice::optimised;
            else if (choiceText == QLatin1String("original"))
                state.choice = OptimiseChoice::original;
            const QVariant ops = row->value(QStringLiteral("ops"));
            state.ops = decodeOps(ops.isNull() ? std::nullopt : std::optional<QString>(ops.toString()));
        }
    } catch (...) {
        // Read as a chart never looked at.
        AppLog::warn(lcOptimise, QStringLiteral("could not read the state of a chart"), std::current_exception());
        state = ChartOptimisation{};
    }
    co_return state;
}

QCoro::Task<> ChartOptimisationStore::setVerdict(QString sourceSha, OptimiseVerdict verdict)
{
    // The final false means that a verdict that cannot be stored is only logged, even on a full
    // disk, unlike the ops and the choice below.
    co_await _upsert(sourceSha, {{QStringLiteral("verdict_pipeline"), verdictPipelineVersion},
                                 {QStringLiteral("pages_total"), verdict.pagesTotal},
                                 {QStringLiteral("pages_improved"), verdict.pagesImproved},
                                 {QStringLiteral("born_digital"), verdict.bornDigital ? 1 : 0},
                                 {QStringLiteral("analysed_at"), QDateTime::currentMSecsSinceEpoch()}},
                     false);
}

QCoro::Task<> ChartOptimisationStore::setOps(QString sourceSha, std::optional<EnhanceOptions> options)
{
    co_await _upsert(sourceSha, {{QStringLiteral("ops"), options ? QVariant(encodeOps(*options)) : QVariant()}}, true);
}

QCoro::Task<> ChartOptimisationStore::setChoice(QString sourceSha, OptimiseChoice choice)
{
    // Any other choice stays an invalid QVariant and is written as NULL; load() then leaves the
    // default choice.
    QVariant value;
    if (choice == OptimiseChoice::optimised)
        value = QStringLiteral("optimised");
    else if (choice == OptimiseChoice::original)
        value = QStringLiteral("original");
    co_await _upsert(sourceSha, {{QStringLiteral("choice"), value}}, true);
}

QString ChartOptimisationStore::upsertStatement(const QStringList &names)
{
    // The names ops and updated_at give "(source_sha, ops,updated_at) VALUES (?, ?,?)" and "ops =
    // excluded.ops, updated_at = excluded.updated_at". Names enter the SQL as text, so pass only
    // column names fixed in code; values are bound.
    QStringList marks;
    QStringList updates;
    for (const QString &name : names) {
        marks << QStringLiteral("?");
        updates << name + QStringLiteral(" = excluded.") + name;
    }
    return QStringLiteral("INSERT INTO chart_optimisation (source_sha, ") + names.join(QLatin1Char(','))
           + QStringLiteral(") VALUES (?, ") + marks.join(QLatin1Char(','))
           + QStringLiteral(") ON CONFLICT(source_sha) DO UPDATE SET ") + updates.join(QStringLiteral(", "));
}

QCoro::Task<> ChartOptimisationStore::_upsert(QString sourceSha, Columns columns, bool throwDiskFull)
{
    auto handle = m_db;
    // Added to every write, which also keeps the name list from being empty and the UPDATE without
    // an assignment.
    columns.append({QStringLiteral("updated_at"), QDateTime::currentMSecsSinceEpoch()});
    QStringList names;
    // The key comes first to match the leading mark in the statement; the values follow in the
    // order of names.
    QVariantList args{sourceSha};
    for (const auto &[name, value] : columns) {
        names << name;
        args << value;
    }
    try {
        auto db = co_await handle->_init();
        co_await db->execute(upsertStatement(names), args);
    } catch (...) {
        AppLog::warn(lcOptimise, QStringLiteral("could not store the state of a chart"), std::current_exception());
        // A failed write leaves the previous row as it was.
        if (throwDiskFull && isDiskFull(std::current_exception()))
            throw;
    }
}
