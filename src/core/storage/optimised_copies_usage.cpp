/*
 * Gathers figures on optimised copies, one database at a time. The personal file is measured
 * first; a worker then lists the directory for ensemble files, which are sorted by label and
 * measured in turn. Results collect in one list that measureOne appends to, and clearing goes by
 * the file name kept in an entry.
 */
#include "core/storage/optimised_copies_usage.h"

#include "core/diagnostics/app_log.h"

#include "core/db/chart_optimisation_db.h"
#include "core/db/sqlite_encrypted_db.h"
#include "core/storage/storage_usage.h"
#include "core/util/workers.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {
struct Candidate {
    QString dbName;
    QString label;
    std::optional<QString> ensembleId;
};

// `out` must outlive this coroutine. The caller awaits each call before the next, so its list
// stays alive and is never appended to by two calls at once.
QCoro::Task<> measureOne(Databases databases, Candidate candidate, QList<OptimisedCopiesEntry> *out)
{
    try {
        const auto [bytes, charts] = co_await measureChartOptimisationInDb(databases.handle(candidate.dbName));
        // A database without optimised copies gets no entry at all, rather than one with zeros.
        if (charts == 0)
            co_return;
        out->append(OptimisedCopiesEntry{candidate.dbName, candidate.ensembleId, candidate.label, bytes, charts});
    } catch (...) {
        AppLog::breadcrumb(lcStorage, QStringLiteral("no figures for %1: ").arg(candidate.dbName) + currentExceptionText(std::current_exception()));
        // A database that cannot be opened has no figures to show.
    }
}
} // namespace

QCoro::Task<QList<OptimisedCopiesEntry>> OptimisedCopiesUsage::measure(Databases databases, QHash<QString, QString> names)
{
    QList<OptimisedCopiesEntry> entries;
    co_await measureOne(databases, Candidate{QStringLiteral("app.db"), storage_labels::personalLibrary, std::nullopt}, &entries);

    const QString directory = databases.directory();
    std::vector<Candidate> ensembles = co_await onWorker([directory, names] {
        std::vector<Candidate> found;
        QDir dir(directory);
        if (!dir.exists())
            return found;
        // An unreadable directory would list as empty, so it is reported as an error, while a
        // missing one simply means no ensembles.
        if (!QFileInfo(directory).isReadable())
            throw AppException(QStringLiteral("could not list %1").arg(directory));
        for (const QFileInfo &info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted)) {
            const QString name = info.fileName();
            const std::optional<QString> id = SqliteEncryptedDb::ensembleIdOfDatabaseName(name);
            if (!info.isFile() || !id)
                continue;
            // An id without a known name gets the shared label for former ensembles; the file name
            // still tells such entries apart.
            found.push_back(Candidate{name, names.value(*id, storage_labels::formerEnsemble), *id});
        }
        return found;
    });
    // Plain UTF-16 code-unit order: capitals before lower case.
    std::stable_sort(ensembles.begin(), ensembles.end(),
                     [](const Candidate &a, const Candidate &b) { return QString::compare(a.label, b.label, Qt::CaseSensitive) < 0; });
    for (const Candidate &c : ensembles)
        co_await measureOne(databases, c, &entries);
    co_return entries;
}

QCoro::Task<> OptimisedCopiesUsage::clear(Databases databases, OptimisedCopiesEntry entry)
{
    co_await clearChartOptimisationInDb(databases.handle(entry.dbName));
}
