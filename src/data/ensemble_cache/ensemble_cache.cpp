/*
 * Keeps one ensemble's offline copy in SQLite and answers questions about it. The methods await
 * m_db->_init() for the database and run their statements on it, directly or through a helper such
 * as _state(). applySnapshot() replaces the content in one transaction through
 * applyInTransaction(), which carries over bytes already downloaded; files left without bytes are
 * listed by filesMissingContent() and filled by putFileContent() or copyContentFromSameSha().
 * Cursor, sync time, own parts and tacet marks are text values in ensemble_sync_state. Some reads
 * log a failure and give an empty answer while others let it reach the caller, so an empty result
 * does not mean the same everywhere.
 */
#include "data/ensemble_cache/ensemble_cache.h"

#include "core/db/db_compaction.h"
#include "core/diagnostics/app_log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "core/util/sha256.h"

#include <algorithm>

namespace {
// Keys of ensemble_sync_state. A snapshot rewrites the first four; the last two are written only
// by their setters and so outlive a sync.
const QString kCursor = QStringLiteral("sync_cursor");
const QString kLast = QStringLiteral("sync_last");
const QString kMyParts = QStringLiteral("my_parts");
const QString kTacets = QStringLiteral("tacets");
const QString kLastOpen = QStringLiteral("last_open");
const QString kLastPart = QStringLiteral("last_part");

// Shared by putPart() and the snapshot. REPLACE removes the row with the same id and inserts a new
// one, which is what moves a part stored again to the end of the rowid order that parts() reads.
const QString kPutPart = QStringLiteral("INSERT OR REPLACE INTO ensemble_parts (id, name) VALUES (?, ?)");

// The columns fileFrom() reads. content is left out on purpose, so that listing files does not
// load their PDF bytes.
const QString kFileColumns = QStringLiteral("id, title_id, part_id, blob_sha, filename, kind, size_bytes");

std::optional<QString> optText(const QVariant &v)
{
    if (v.isNull())
        return std::nullopt;
    return v.toString();
}

// The counterpart of optText(): an absent text is bound as NULL, and NULL is read back as absent.
QVariant textOrNull(const std::optional<QString> &text)
{
    return text ? QVariant(*text) : QVariant();
}

// Gives a 64-bit count of milliseconds since the epoch, the one type dateFrom() accepts; one
// second after the epoch is stored as 1000. An invalid time is stored as NULL, like an absent one.
QVariant msOrNull(const std::optional<QDateTime> &when)
{
    return when && when->isValid() ? QVariant(qint64(when->toMSecsSinceEpoch())) : QVariant();
}

// Only a whole number is a time; anything else stored there counts as none.
std::optional<QDateTime> dateFrom(const QVariant &v)
{
    // Without this check toLongLong() would turn NULL or unreadable text into 0, and the title
    // would appear to date from 1970.
    if (v.typeId() != QMetaType::LongLong)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(v.toLongLong());
}

RemoteTitle titleFrom(const DbRow &row)
{
    RemoteTitle t;
    t.id = row.value(QStringLiteral("id")).toString();
    t.name = row.value(QStringLiteral("name")).toString();
    t.composer = optText(row.value(QStringLiteral("composer")));
    t.arranger = optText(row.value(QStringLiteral("arranger")));
    // Not taken from the row, because the queries that feed this function do not select the
    // removed column. Ask removedTitleIds() for that mark.
    t.deleted = false;
    t.createdAt = dateFrom(row.value(QStringLiteral("created_at")));
    return t;
}

RemoteFile fileFrom(const DbRow &row)
{
    RemoteFile f;
    f.id = row.value(QStringLiteral("id")).toString();
    f.titleId = row.value(QStringLiteral("title_id")).toString();
    f.partId = optText(row.value(QStringLiteral("part_id")));
    f.blobSha = row.value(QStringLiteral("blob_sha")).toString();
    f.filename = row.value(QStringLiteral("filename")).toString();
    f.kind = row.value(QStringLiteral("kind")).toString();
    f.sizeBytes = row.value(QStringLiteral("size_bytes")).toLongLong();
    return f;
}

QList<RemoteFile> filesFrom(const DbRows &rows)
{
    QList<RemoteFile> out;
    out.reserve(rows.size());
    for (const DbRow &row : rows)
        out.append(fileFrom(row));
    return out;
}

// One old file row as the snapshot plan sees it: never its bytes.
struct OldFile {
    // The plan identifies old rows by rowid, since a row's id may be changed while the snapshot is
    // applied.
    qint64 rowid = 0;
    QString id;
    QString titleId;
    // Kept as the raw value, so that NULL can still be told from text when it is compared with the
    // new part.
    QVariant partId;
    QString sha;
    QString filename;
    QString kind;
    qint64 size = 0;
    bool hasContent = false;
};

// Must run inside a write transaction, and its order matters: plan from the old rows, clear the
// ids that new files need, insert, and only then delete the donors. Example: the old file A holds
// bytes of SHA x, and the snapshot has A with SHA y and B with SHA x. Old A becomes the donor for
// B and is renamed, new A is inserted without bytes, B copies the bytes of x, and the renamed row
// is deleted.
void applyInTransaction(SqliteConnection &c, const SyncSnapshot &snap, const QString &syncTime)
{
    c.execute(QStringLiteral("DELETE FROM ensemble_setlist_items"));
    c.execute(QStringLiteral("DELETE FROM ensemble_setlists"));

    // Which old rows hold bytes that a new file needs. The bytes themselves
    // stay where they are: a file of the same id and content keeps its row,
    // and any other file takes them from a row of the same SHA by an
    // INSERT ... SELECT inside the database.
    QList<OldFile> old;
    QHash<QString, qsizetype> oldById;
    QHash<QString, qint64> donorBySha; // the last row read wins; they all hold the same bytes
    QSet<QString> oldIds;
    // typeof() answers whether a row has bytes without handing the bytes over; the plan needs no
    // more than that.
    for (const DbRow &row : c.select(QStringLiteral(
             "SELECT rowid AS r, id, title_id, part_id, blob_sha, filename, kind, size_bytes, "
             "typeof(content) = 'blob' AS has FROM ensemble_files"))) {
        OldFile f;
        f.rowid = row.value(QStringLiteral("r")).toLongLong();
        f.id = row.value(QStringLiteral("id")).toString();
        f.titleId = row.value(QStringLiteral("title_id")).toString();
        f.partId = row.value(QStringLiteral("part_id"));
        f.sha = row.value(QStringLiteral("blob_sha")).toString();
        f.filename = row.value(QStringLiteral("filename")).toString();
        f.kind = row.value(QStringLiteral("kind")).toString();
        f.size = row.value(QStringLiteral("size_bytes")).toLongLong();
        f.hasContent = row.value(QStringLiteral("has")).toLongLong() != 0;
        // old.size() is the index this row gets from the append below. That append moves f away,
        // so everything that needs its fields has to come first.
        oldById.insert(f.id, old.size());
        oldIds.insert(f.id);
        if (f.hasContent)
            donorBySha.insert(f.sha, f.rowid);
        old.append(std::move(f));
    }

    // These ids must be free when the inserts run. A donor that still carries one of them would be
    // in the way.
    QSet<QString> newIds;
    for (const RemoteFile &f : snap.files)
        newIds.insert(f.id);

    // Per new file: keep the old row in place (same id, same content), or
    // insert a new one that copies the bytes of a donor row (0: none).
    struct Step {
        // Zero can stand for no row in both fields because SQLite numbers rows from 1 unless told
        // otherwise, and no insert here names a rowid.
        qint64 keptRow = 0;
        qint64 donorRow = 0;
    };
    QList<Step> steps;
    steps.reserve(snap.files.size());
    QSet<qint64> kept;
    QSet<qint64> donors;
    for (const RemoteFile &f : snap.files) {
        Step step;
        const auto it = oldById.constFind(f.id);
        if (it != oldById.constEnd()) {
            const OldFile &o = old[*it];
            // A row with another SHA has the wrong bytes. A row without bytes is not kept either:
            // it is inserted anew and can then take them from a donor. The last test keeps a file
            // id that the snapshot repeats from claiming the same row twice.
            if (o.hasContent && o.sha == f.blobSha && !kept.contains(o.rowid))
                step.keptRow = o.rowid;
        }
        // Keeping a row costs no copying, so it comes before looking for a donor. When neither is
        // found, both fields stay 0 and the file starts without bytes.
        if (step.keptRow)
            kept.insert(step.keptRow);
        else if (const qint64 donor = donorBySha.value(f.blobSha, 0))
            step.donorRow = donor;
        // One step is added for each file, in the same order, because the insert loop pairs
        // steps[i] with snap.files[i].
        steps.append(step);
    }
    // This needs a pass of its own, since a row chosen as donor for one file may be kept for a
    // later one. Only when all files are planned is it known which donors are surplus; a donor
    // that is also kept must not be deleted at the end.
    for (const Step &step : std::as_const(steps)) {
        if (step.donorRow && !kept.contains(step.donorRow))
            donors.insert(step.donorRow);
    }

    // A kept row is left alone here, a row that is neither kept nor a donor is deleted at once,
    // and a donor survives until the inserts are done.
    for (const OldFile &o : std::as_const(old)) {
        if (kept.contains(o.rowid))
            continue;
        if (!donors.contains(o.rowid)) {
            c.execute(QStringLiteral("DELETE FROM ensemble_files WHERE rowid = ?"), {o.rowid});
        } else if (newIds.contains(o.id)) {
            // A donor whose id a new file takes moves aside until its bytes are copied.
            QString aside = QStringLiteral("\x01") + QString::number(o.rowid);
            // The temporary id must not match a new id, which is about to be inserted, nor an old
            // one, which may still be on a row this loop has not reached. Each turn makes the id
            // one character longer, so the loop ends.
            while (newIds.contains(aside) || oldIds.contains(aside))
                aside.prepend(QLatin1Char('\x01'));
            c.execute(QStringLiteral("UPDATE ensemble_files SET id = ? WHERE rowid = ?"), {aside, o.rowid});
        }
    }

    // Titles and parts hold no bytes worth saving, so they are replaced outright. Inserting the
    // parts in snapshot order sets the order in which parts() returns them.
    c.execute(QStringLiteral("DELETE FROM ensemble_titles"));
    c.execute(QStringLiteral("DELETE FROM ensemble_parts"));
    for (const RemotePart &p : snap.parts)
        c.execute(kPutPart, {p.id, p.name});
    // Deleted titles are stored as well, with removed = 1. listTitles() passes over them, while
    // title(), titleNames() and removedTitleIds() still find them.
    for (const RemoteTitle &t : snap.titles)
        c.execute(QStringLiteral("INSERT INTO ensemble_titles (id, name, composer, arranger, removed, created_at) "
                                 "VALUES (?, ?, ?, ?, ?, ?)"),
                  {t.id, t.name, textOrNull(t.composer), textOrNull(t.arranger), t.deleted ? 1 : 0,
                   msOrNull(t.createdAt)});

    for (qsizetype i = 0; i < snap.files.size(); ++i) {
        const RemoteFile &f = snap.files[i];
        const QVariant part = textOrNull(f.partId);
        const Step &step = steps[i];
        if (step.keptRow) {
            // This lookup cannot miss, because keptRow is set only for an id that was found in
            // oldById.
            const OldFile &o = old[oldById.value(f.id)];
            // An unchanged file costs no write. The separate isNull() comparison makes a change
            // between no part and an empty part id count, even where the two variants compare as
            // equal. The SHA needs no test, as a kept row has the same one.
            if (o.titleId != f.titleId || o.partId != part || o.filename != f.filename || o.kind != f.kind ||
                o.size != f.sizeBytes || o.partId.isNull() != part.isNull())
                c.execute(QStringLiteral("UPDATE ensemble_files SET title_id = ?, part_id = ?, filename = ?, "
                                         "kind = ?, size_bytes = ? WHERE rowid = ?"),
                          {f.titleId, part, f.filename, f.kind, f.sizeBytes, step.keptRow});
            continue;
        }
        // Without a donor the bound rowid is NULL, which matches no row. The subselect then yields
        // NULL, and the file shows up in filesMissingContent().
        c.execute(QStringLiteral("INSERT INTO ensemble_files "
                                 "(id, title_id, part_id, blob_sha, filename, kind, size_bytes, content) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, (SELECT content FROM ensemble_files WHERE rowid = ?))"),
                  {f.id, f.titleId, part, f.blobSha, f.filename, f.kind, f.sizeBytes,
                   step.donorRow ? QVariant(step.donorRow) : QVariant()});
    }
    // Several new files may copy from the same donor, so none can go before the last insert.
    for (const qint64 donor : std::as_const(donors))
        c.execute(QStringLiteral("DELETE FROM ensemble_files WHERE rowid = ?"), {donor});

    // order_index is the position in titleIds and may have gaps: the list a, b, a leaves b at 1
    // and a at 2. That is enough, because listSetlists() only sorts by it.
    for (const SyncSetlist &s : snap.setlists) {
        c.execute(QStringLiteral("INSERT INTO ensemble_setlists (id, name, event_date, created_at) VALUES (?, ?, ?, ?)"),
                  {s.id, s.name, textOrNull(s.eventDate), msOrNull(s.createdAt)});
        // A title listed twice keeps one item, at its last position.
        for (qsizetype i = 0; i < s.titleIds.size(); ++i)
            c.execute(QStringLiteral("INSERT OR REPLACE INTO ensemble_setlist_items (setlist_id, title_id, order_index) "
                                     "VALUES (?, ?, ?)"),
                      {s.id, s.titleIds[i], qint64(i)});
    }

    // These two must follow the deletion of stale files and donors, or a SHA no longer in use
    // would still protect its derived rows. blob_sha must not be NULL in any file row: NOT IN is
    // never true against a list that contains NULL, so nothing would be deleted.
    c.execute(QStringLiteral("DELETE FROM enhanced_pdf_cache WHERE source_sha NOT IN (SELECT blob_sha FROM ensemble_files)"));
    c.execute(QStringLiteral("DELETE FROM chart_optimisation WHERE source_sha NOT IN (SELECT blob_sha FROM ensemble_files)"));

    // tacets() looks up these same names. If title_id or part_id were renamed on one side only, it
    // would return an empty map.
    QJsonArray tacets;
    for (const RemoteTacet &t : snap.tacets)
        tacets.append(QJsonObject{{QStringLiteral("title_id"), t.titleId},
                                  {QStringLiteral("part_id"), t.partId},
                                  {QStringLiteral("note"), t.note}});
    const QString put = QStringLiteral("INSERT OR REPLACE INTO ensemble_sync_state (key, value) VALUES (?, ?)");
    // Written in the same transaction as the rows, so a failure cannot leave a new cursor beside
    // old content.
    c.execute(put, {kCursor, snap.cursor});
    c.execute(put, {kLast, syncTime});
    // myPartIds() splits this at the commas, so a part id must not contain one. The ids p1 and p2
    // are stored as "p1,p2".
    c.execute(put, {kMyParts, snap.myParts.join(QLatin1Char(','))});
    c.execute(put, {kTacets, QString::fromUtf8(QJsonDocument(tacets).toJson(QJsonDocument::Compact))});
}
} // namespace

bool EnsembleCache::isValidId(const QString &ensembleId)
{
    if (ensembleId.isEmpty() || ensembleId.size() > kMaxIdLength)
        return false;
    // Compares against plain ASCII ranges, because Qt's own letter and digit tests also accept
    // characters of other scripts. Characters outside the ranges, surrogate halves included, fail.
    for (const QChar ch : ensembleId) {
        const char16_t u = ch.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
                        u == '_';
        if (!ok)
            return false;
    }
    return true;
}

void EnsembleCache::checkId(const QString &ensembleId)
{
    if (!isValidId(ensembleId))
        throw InvalidEnsembleId(QStringLiteral("Invalid ensemble id: only letters, digits, \"-\" and \"_\" are allowed, "
                                               "at most %1 of them")
                                    .arg(kMaxIdLength));
}

QString EnsembleCache::databaseName(const QString &ensembleId)
{
    // The constructor calls this method in its initialiser list, so a bad id throws before a
    // database handle is asked for and no cache object comes into being.
    checkId(ensembleId);
    return SqliteEncryptedDb::ensembleDatabaseName(ensembleId);
}

QString EnsembleCache::sha256Hex(const QByteArray &bytes)
{
    // The leading :: picks the free function; inside the class the plain name would find this
    // method. A digest that cannot be computed is reported as ContentMismatch, which also keeps
    // putFileContent() from storing bytes it could not check.
    std::optional<QString> hex = ::sha256Hex(bytes);
    if (!hex)
        throw ContentMismatch(QStringLiteral("the SHA-256 of a chart could not be computed"));
    return *std::move(hex);
}

QString EnsembleCache::stateTime(const QDateTime &local)
{
    // Qt keeps milliseconds only, so the microsecond digits are always zero
    // and therefore left out.
    return local.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// databaseName() gets the member, not the parameter, which has been moved from by then. This holds
// only while m_ensembleId is declared before m_db, since members are initialised in the order of
// declaration.
EnsembleCache::EnsembleCache(const Databases &databases, QString ensembleId)
    : m_ensembleId(std::move(ensembleId)), m_db(databases.handle(databaseName(m_ensembleId)))
{
}

// key is taken by value so that the coroutine owns it across its suspensions. The result does not
// tell a failed read from a missing key: after a failure cursor(), for one, answers as if no
// cursor were stored.
QCoro::Task<std::optional<QString>> EnsembleCache::_state(QString key)
{
    try {
        auto db = co_await m_db->_init();
        const auto row =
            co_await db->selectFirst(QStringLiteral("SELECT value FROM ensemble_sync_state WHERE key = ?"), {key});
        if (!row)
            co_return std::nullopt;
        const QString value = row->value(QStringLiteral("value")).toString();
        co_return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
    } catch (...) {
        AppLog::warn(QStringLiteral("ensemble %1 cache read failed (%2)").arg(m_ensembleId, key), std::current_exception());
        co_return std::nullopt;
    }
}

// Has no catch, unlike _state(), so the two setters pass a failed write on to their callers.
QCoro::Task<> EnsembleCache::_setState(QString key, QString value)
{
    auto db = co_await m_db->_init();
    co_await db->writeTransaction([key, value](SqliteConnection &c) {
        c.execute(QStringLiteral("INSERT OR REPLACE INTO ensemble_sync_state (key, value) VALUES (?, ?)"), {key, value});
    });
}

QCoro::Task<std::optional<QString>> EnsembleCache::cursor()
{
    // Returns the task of _state() as it is, so its logging and its absent result on failure apply
    // to this getter and the three after it.
    return _state(kCursor);
}

QCoro::Task<std::optional<QString>> EnsembleCache::lastSyncedAt()
{
    return _state(kLast);
}

QCoro::Task<std::optional<QString>> EnsembleCache::lastOpenedReader()
{
    return _state(kLastOpen);
}

QCoro::Task<std::optional<QString>> EnsembleCache::lastSelectedPart()
{
    return _state(kLastPart);
}

QCoro::Task<> EnsembleCache::setLastOpenedReader(QString text)
{
    return _setState(kLastOpen, std::move(text));
}

QCoro::Task<> EnsembleCache::setLastSelectedPart(QString partId)
{
    return _setState(kLastPart, std::move(partId));
}

QCoro::Task<QList<RemotePart>> EnsembleCache::parts()
{
    auto db = co_await m_db->_init();
    const DbRows rows = co_await db->select(QStringLiteral("SELECT id, name FROM ensemble_parts ORDER BY rowid"));
    QList<RemotePart> out;
    out.reserve(rows.size());
    for (const DbRow &row : rows)
        out.append(RemotePart{row.value(QStringLiteral("id")).toString(), row.value(QStringLiteral("name")).toString()});
    co_return out;
}

QCoro::Task<> EnsembleCache::putPart(QString id, QString name)
{
    auto db = co_await m_db->_init();
    co_await db->writeTransaction([id, name](SqliteConnection &c) { c.execute(kPutPart, {id, name}); });
}

QCoro::Task<bool> EnsembleCache::hasContent()
{
    try {
        auto db = co_await m_db->_init();
        co_return (co_await db->selectFirst(QStringLiteral("SELECT 1 AS one FROM ensemble_titles LIMIT 1"))).has_value();
    } catch (...) {
        AppLog::warn(QStringLiteral("ensemble %1 cache read failed (content)").arg(m_ensembleId), std::current_exception());
        co_return false;
    }
}

QCoro::Task<QList<RemoteTitle>> EnsembleCache::listTitles()
{
    auto db = co_await m_db->_init();
    const DbRows rows = co_await db->select(
        QStringLiteral("SELECT id, name, composer, arranger, created_at FROM ensemble_titles WHERE removed = 0 "
                       "ORDER BY name COLLATE NOCASE"));
    QList<RemoteTitle> out;
    out.reserve(rows.size());
    for (const DbRow &row : rows)
        out.append(titleFrom(row));
    co_return out;
}

QCoro::Task<std::optional<CachedTitle>> EnsembleCache::title(QString titleId)
{
    try {
        auto db = co_await m_db->_init();
        const auto row = co_await db->selectFirst(
            QStringLiteral("SELECT id, name, composer, arranger, created_at FROM ensemble_titles WHERE id = ?"), {titleId});
        if (!row)
            co_return std::nullopt;
        // filesFor() does not catch anything itself. Awaited inside this try, its failure makes
        // the title absent instead of showing it without files.
        CachedTitle out{titleFrom(*row), co_await filesFor(titleId)};
        co_return out;
    } catch (...) {
        AppLog::warn(QStringLiteral("ensemble %1 cache read failed (title %2)").arg(m_ensembleId, titleId), std::current_exception());
        co_return std::nullopt;
    }
}

QCoro::Task<QList<RemoteFile>> EnsembleCache::filesFor(QString titleId)
{
    auto db = co_await m_db->_init();
    co_return filesFrom(co_await db->select(QStringLiteral("SELECT ") + kFileColumns +
                                                QStringLiteral(" FROM ensemble_files WHERE title_id = ? "
                                                               "ORDER BY filename COLLATE NOCASE"),
                                            {titleId}));
}

QCoro::Task<QList<CachedSetlist>> EnsembleCache::listSetlists()
{
    auto db = co_await m_db->_init();
    const DbRows lists = co_await db->select(
        QStringLiteral("SELECT id, name, event_date, created_at FROM ensemble_setlists ORDER BY name COLLATE NOCASE"));
    const DbRows items = co_await db->select(
        QStringLiteral("SELECT setlist_id, title_id FROM ensemble_setlist_items ORDER BY setlist_id, order_index"));
    // Two queries are joined here in memory, which saves a query per setlist. The items arrive
    // sorted by order_index within each setlist, so appending keeps the running order.
    QHash<QString, QStringList> titlesBySetlist;
    for (const DbRow &item : items)
        titlesBySetlist[item.value(QStringLiteral("setlist_id")).toString()].append(
            item.value(QStringLiteral("title_id")).toString());
    QList<CachedSetlist> out;
    out.reserve(lists.size());
    for (const DbRow &row : lists) {
        CachedSetlist s;
        s.id = row.value(QStringLiteral("id")).toString();
        s.name = row.value(QStringLiteral("name")).toString();
        s.eventDate = optText(row.value(QStringLiteral("event_date")));
        // value() gives an empty list for a setlist without items, so such a setlist is still
        // returned.
        s.titleIds = titlesBySetlist.value(s.id);
        s.createdAt = dateFrom(row.value(QStringLiteral("created_at")));
        out.append(std::move(s));
    }
    co_return out;
}

QCoro::Task<std::optional<CachedSetlist>> EnsembleCache::setlist(QString setlistId)
{
    try {
        // Searches the full list, so a single setlist is built exactly as in listSetlists(). No
        // match and a failed read both end in the absent result below.
        for (CachedSetlist &s : co_await listSetlists()) {
            if (s.id == setlistId)
                co_return std::move(s);
        }
    } catch (...) {
        AppLog::warn(QStringLiteral("ensemble %1 cache read failed (setlist %2)").arg(m_ensembleId, setlistId), std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<QHash<QString, QString>> EnsembleCache::titleNames()
{
    QHash<QString, QString> out;
    try {
        auto db = co_await m_db->_init();
        for (const DbRow &row : co_await db->select(QStringLiteral("SELECT id, name FROM ensemble_titles")))
            out.insert(row.value(QStringLiteral("id")).toString(), row.value(QStringLiteral("name")).toString());
    } catch (...) {
        AppLog::warn(QStringLiteral("ensemble %1 cache read failed (title names)").arg(m_ensembleId), std::current_exception());
        // Drops names collected before the failure, so the caller gets all of them or none.
        out.clear();
    }
    co_return out;
}

namespace {
// The query behind the rows must return its column under the name id.
QSet<QString> idSet(const DbRows &rows)
{
    QSet<QString> out;
    for (const DbRow &row : rows)
        out.insert(row.value(QStringLiteral("id")).toString());
    return out;
}
} // namespace

QCoro::Task<QSet<QString>> EnsembleCache::removedTitleIds()
{
    try {
        auto db = co_await m_db->_init();
        co_return idSet(co_await db->select(QStringLiteral("SELECT id FROM ensemble_titles WHERE removed = 1")));
    } catch (...) {
        AppLog::warn(QStringLiteral("ensemble %1 cache read failed (removed titles)").arg(m_ensembleId), std::current_exception());
        co_return QSet<QString>();
    }
}

QCoro::Task<QSet<QString>> EnsembleCache::noPartTitleIds()
{
    try {
        auto db = co_await m_db->_init();
        // What counts is the file row, not its bytes: a title whose files are still to be
        // downloaded is not in this set.
        co_return idSet(co_await db->select(QStringLiteral(
            "SELECT id FROM ensemble_titles t WHERE removed = 0 "
            "AND NOT EXISTS (SELECT 1 FROM ensemble_files f WHERE f.title_id = t.id)")));
    } catch (...) {
        AppLog::warn(QStringLiteral("ensemble %1 cache read failed (titles without a part)").arg(m_ensembleId), std::current_exception());
        co_return QSet<QString>();
    }
}

QCoro::Task<QStringList> EnsembleCache::myPartIds()
{
    const std::optional<QString> value = co_await _state(kMyParts);
    if (!value)
        co_return QStringList();
    // Undoes the join made when the snapshot was stored. A member without parts never gets here,
    // because _state() reports the empty text as absent.
    co_return value->split(QLatin1Char(','), Qt::SkipEmptyParts);
}

QCoro::Task<TacetMap> EnsembleCache::tacets()
{
    std::optional<QString> value;
    try {
        value = co_await _state(kTacets);
    } catch (...) {
        // _state() logged it; no tacet notices then.
    }
    TacetMap out;
    if (!value)
        co_return out;
    // Malformed text gives a null document, which is not an array, so it ends in an empty map as
    // well.
    const QJsonDocument doc = QJsonDocument::fromJson(value->toUtf8());
    if (!doc.isArray())
        co_return TacetMap();
    for (const QJsonValue &v : doc.array()) {
        const QJsonObject o = v.toObject();
        const QJsonValue title = o.value(QStringLiteral("title_id"));
        const QJsonValue part = o.value(QStringLiteral("part_id"));
        const QJsonValue note = o.value(QStringLiteral("note"));
        // One element that does not decode makes the whole list unreadable.
        if (!v.isObject() || !title.isString() || !part.isString() ||
            !(note.isString() || note.isNull() || note.isUndefined()))
            co_return TacetMap();
        // A mark without a note is entered too, with an empty text, because tacetTitleIds() asks
        // only whether the part is present. If a title and part occur twice, the later note wins.
        out[title.toString()].insert(part.toString(), note.isString() ? note.toString() : QString());
    }
    co_return out;
}

QCoro::Task<QSet<QString>> EnsembleCache::tacetTitleIds()
{
    const QStringList mine = co_await myPartIds();
    QSet<QString> out;
    // Must come before the loop: all_of() is true for an empty list, so a member without parts
    // would get every marked title.
    if (mine.isEmpty())
        co_return out;
    const TacetMap marks = co_await tacets();
    for (auto it = marks.cbegin(); it != marks.cend(); ++it) {
        // With the parts p1 and p2, a title marked for p1 alone is left out, while one marked for
        // p1, p2 and p3 is included.
        const bool allTacet =
            std::all_of(mine.cbegin(), mine.cend(), [&](const QString &part) { return it.value().contains(part); });
        if (allTacet)
            out.insert(it.key());
    }
    co_return out;
}

QCoro::Task<std::optional<QByteArray>> EnsembleCache::contentForSha(QString sha)
{
    auto db = co_await m_db->_init();
    // Any row with this SHA will do, as equal SHAs mean equal bytes. The typeof() test passes over
    // rows whose bytes have not been stored.
    const auto row = co_await db->selectFirst(
        QStringLiteral("SELECT content FROM ensemble_files WHERE blob_sha = ? AND typeof(content) = 'blob' LIMIT 1"), {sha});
    if (!row)
        co_return std::nullopt;
    co_return row->value(QStringLiteral("content")).toByteArray();
}

QCoro::Task<std::optional<QByteArray>> EnsembleCache::fileContent(QString fileId)
{
    auto db = co_await m_db->_init();
    const auto row = co_await db->selectFirst(QStringLiteral("SELECT content FROM ensemble_files WHERE id = ?"), {fileId});
    // An unknown file and a file without bytes give the same absent result; blobShaOf() can tell
    // them apart.
    if (!row || row->value(QStringLiteral("content")).isNull())
        co_return std::nullopt;
    co_return row->value(QStringLiteral("content")).toByteArray();
}

QCoro::Task<std::optional<QString>> EnsembleCache::blobShaOf(QString fileId)
{
    auto db = co_await m_db->_init();
    const auto row = co_await db->selectFirst(QStringLiteral("SELECT blob_sha FROM ensemble_files WHERE id = ?"), {fileId});
    if (!row)
        co_return std::nullopt;
    co_return row->value(QStringLiteral("blob_sha")).toString();
}

QCoro::Task<QList<RemoteFile>> EnsembleCache::filesMissingContent()
{
    auto db = co_await m_db->_init();
    co_return filesFrom(co_await db->select(QStringLiteral("SELECT ") + kFileColumns +
                                            QStringLiteral(" FROM ensemble_files WHERE typeof(content) = 'null'")));
}

QCoro::Task<> EnsembleCache::putFileContent(QString fileId, QByteArray bytes)
{
    auto db = co_await m_db->_init();
    // The expected SHA is read in the same transaction that stores the bytes, so a snapshot cannot
    // change the row between the check and the update.
    co_await db->writeTransaction([fileId, bytes](SqliteConnection &c) {
        const auto row = c.selectFirst(QStringLiteral("SELECT blob_sha FROM ensemble_files WHERE id = ?"), {fileId});
        // A snapshot may have dropped the file while its bytes were on their way, so a missing row
        // is not treated as an error.
        if (!row)
            return;
        const QString expected = row->value(QStringLiteral("blob_sha")).toString();
        // The computed digest is in lower case, and ignoring case lets a SHA recorded in capitals
        // match too. The throw comes before the UPDATE, so the row stays as it was.
        if (sha256Hex(bytes).compare(expected, Qt::CaseInsensitive) != 0)
            throw ContentMismatch(QStringLiteral("the bytes of file %1 do not match its SHA-256").arg(fileId));
        c.execute(QStringLiteral("UPDATE ensemble_files SET content = ? WHERE id = ?"), {bytes, fileId});
    });
}

QCoro::Task<bool> EnsembleCache::copyContentFromSameSha(QString fileId)
{
    auto db = co_await m_db->_init();
    // The EXISTS clause repeats the condition of the subselect for the sake of the count. Without
    // it a file with no donor would have NULL written over NULL, SQLite would count one changed
    // row, and the method would return true. The typeof() test on the target leaves a file that
    // already has bytes untouched.
    const qint64 changed = co_await db->execute(
        QStringLiteral("UPDATE ensemble_files SET content = "
                       "(SELECT o.content FROM ensemble_files o WHERE o.blob_sha = ensemble_files.blob_sha "
                       "AND typeof(o.content) = 'blob' LIMIT 1) "
                       "WHERE id = ? AND typeof(content) = 'null' AND EXISTS "
                       "(SELECT 1 FROM ensemble_files o WHERE o.blob_sha = ensemble_files.blob_sha "
                       "AND typeof(o.content) = 'blob')"),
        {fileId});
    co_return changed > 0;
}

QCoro::Task<> EnsembleCache::applySnapshot(SyncSnapshot snapshot)
{
    auto db = co_await m_db->_init();
    // Taken before the transaction is requested, so the stored time does not include any wait for
    // it.
    const QString syncTime = stateTime(QDateTime::currentDateTime());
    co_await db->writeTransaction([snap = std::move(snapshot), syncTime](SqliteConnection &c) {
        applyInTransaction(c, snap, syncTime);
    });
}

QCoro::Task<bool> EnsembleCache::compactIfWorthwhile()
{
    try {
        auto db = co_await m_db->_init();
        const bool worth = co_await db->onPrimary([](SqliteConnection &c) {
            const qint64 pages = c.selectOne(QStringLiteral("PRAGMA page_count")).first().toLongLong();
            const qint64 free = c.selectOne(QStringLiteral("PRAGMA freelist_count")).first().toLongLong();
            const qint64 pageSize = c.selectOne(QStringLiteral("PRAGMA page_size")).first().toLongLong();
            // Both bounds must be met. With pages of 4096 bytes a mebibyte is 256 pages: 300 free
            // of 1000 qualifies, as 1200 >= 1000; 300 free of 2000 is too small a share, and 100
            // free of 200 is too little space. Multiplying by 4 avoids the rounding of an integer
            // division.
            return pages > 0 && free * 4 >= pages && free * pageSize >= (qint64(1) << 20);
        });
        if (!worth)
            co_return false;
        co_await compactDatabase(db);
        co_return true;
    } catch (...) {
        AppLog::warn(lcSync, QStringLiteral("compacting the cache of ensemble %1 failed").arg(m_ensembleId),
                     std::current_exception());
        // A failure gives the same false as a file not worth compacting, so only the log tells the
        // two apart.
        co_return false;
    }
}
