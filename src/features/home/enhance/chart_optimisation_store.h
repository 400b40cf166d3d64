// Per chart and context database: what the user chose (original or cleaned
// up), which clean-ups they want, and the advisor's last verdict, in the table
// chart_optimisation. Reads never fail towards the caller and the setters
// swallow their errors: a chart then simply reads as never asked. Only the
// user's own settings (setOps, setChoice) throw, and only a full disk, which
// the user must hear of.
#pragma once

#include "features/home/enhance/page_enhancer.h"

#include <QCoro/QCoroTask>
#include <QHashFunctions>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class SqliteEncryptedDb;

// What the optimisation advisor concluded about a chart.
struct OptimiseVerdict {
    int pagesTotal = 0;
    int pagesImproved = 0;
    bool bornDigital = false;

    // At least a third of the pages of a scanned chart improve.
    bool worthSuggesting() const
    {
        return !bornDigital && pagesImproved > 0 && pagesTotal > 0 && pagesImproved * 3 >= pagesTotal;
    }
    friend bool operator==(const OptimiseVerdict &, const OptimiseVerdict &) = default;
};

inline size_t qHash(const OptimiseVerdict &v, size_t seed = 0)
{
    return qHashMulti(seed, v.pagesTotal, v.pagesImproved, v.bornDigital);
}

enum class OptimiseChoice { neverAsked, optimised, original };

struct ChartOptimisation {
    OptimiseChoice choice = OptimiseChoice::neverAsked;
    std::optional<EnhanceOptions> ops;    // none: all four clean-ups on
    std::optional<OptimiseVerdict> verdict;

    EnhanceOptions effectiveOps() const { return ops.value_or(EnhanceOptions::allOn()); }
    friend bool operator==(const ChartOptimisation &, const ChartOptimisation &) = default;
};

// Verdicts written under other advisor rules are ignored (analysed again).
inline constexpr int verdictPipelineVersion = 10;

// "d1w1c1a1": deskew, whiten, contrast, trim.
QString encodeOps(const EnhanceOptions &options);
std::optional<EnhanceOptions> decodeOps(const std::optional<QString> &text);

class ChartOptimisationStore {
public:
    using Columns = QList<QPair<QString, QVariant>>;

    explicit ChartOptimisationStore(std::shared_ptr<SqliteEncryptedDb> db) : m_db(std::move(db)) {}
    const std::shared_ptr<SqliteEncryptedDb> &db() const { return m_db; }

    QCoro::Task<ChartOptimisation> load(QString sourceSha);
    QCoro::Task<> setVerdict(QString sourceSha, OptimiseVerdict verdict);
    QCoro::Task<> setOps(QString sourceSha, std::optional<EnhanceOptions> options);
    QCoro::Task<> setChoice(QString sourceSha, OptimiseChoice choice);

    // One statement per write, naming only the given columns (plus
    // updated_at), so concurrent writers of different columns keep each
    // other's values. Column names are this file's own, never outside input.
    QCoro::Task<> _upsert(QString sourceSha, Columns columns, bool throwDiskFull);
    static QString upsertStatement(const QStringList &columnNames);

private:
    std::shared_ptr<SqliteEncryptedDb> m_db;
};
