/*
 * Holds the schema steps of a database file and runs the ones it still lacks. The file itself
 * records what has run: one row in "_migrations" per finished step, the largest id being its
 * version. The two public entry points differ only in the target they pass to a shared routine,
 * which reads that version once, then runs and records the later steps in list order. The routine
 * opens no transaction of its own, so steps and records stand or fall together only inside the
 * caller's.
 */
#include "core/db/migrations.h"

namespace {
// Runs the statements one by one in the order given, so a later one may rely on an earlier one.
// The text is decoded as UTF-8, which step 11 needs for its non-ASCII bytes.
void run(SqliteConnection &c, std::initializer_list<const char *> statements)
{
    for (const char *sql : statements)
        c.execute(QString::fromUtf8(sql));
}

// A chart's bytes leave its row for a table of their own. With the bytes in
// the row, every update of the row (the time it was last opened) rewrote all
// of them, and the digest, stored after them, was read by walking them.
// Each chart's bytes move on their own and their old copy is cleared at once,
// so the pages it frees take the next chart's bytes and the file grows by
// about one chart, not by the whole library. The table is then built anew
// without the bytes, keeping every id and the AUTOINCREMENT high-water mark
// (ids are never reused). No foreign key points at the new table: were one
// enforced, dropping the old table would delete the bytes with it.
void splitChartContent(SqliteConnection &c)
{
    // Dropping the old table under enforced foreign keys would cascade into
    // every setlist entry; nothing here switches enforcement on, and a build
    // that did is refused rather than followed.
    if (c.selectOne(QStringLiteral("PRAGMA foreign_keys")).first().toLongLong() != 0)
        throw MigrationException(QStringLiteral("foreign keys are enforced: charts cannot be rebuilt safely"));
    c.execute(QStringLiteral("CREATE TABLE file_contents (file_id INTEGER PRIMARY KEY, content BLOB NOT NULL)"));
    // Only the ids are read, not the bytes, and the whole list is fetched before the loop starts
    // changing the same table.
    const DbRows ids = c.select(QStringLiteral("SELECT id FROM files ORDER BY id"));
    for (const DbRow &row : ids) {
        const QVariant id = row.value(QStringLiteral("id"));
        // INSERT ... SELECT copies the bytes inside SQLite, so they never pass through a QVariant
        // here.
        c.execute(QStringLiteral("INSERT INTO file_contents (file_id, content) SELECT id, content FROM files WHERE id = ?"),
                  {id});
        // The column is NOT NULL, so it is cleared to an empty blob instead of NULL. This must
        // follow the insert, which would otherwise copy the empty value.
        c.execute(QStringLiteral("UPDATE files SET content = x'' WHERE id = ?"), {id});
    }
    // Read before the drop, because SQLite removes a table's sqlite_sequence row together with the
    // table. There is no row when nothing was ever inserted into files.
    const std::optional<DbRow> sequence =
        c.selectFirst(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'files'"));
    // The order matters: the rows are copied before the drop, and the drop frees both the table
    // name and the two index names for reuse. setlist_items refers to files by name, so its
    // foreign key finds the renamed table.
    run(c, {"CREATE TABLE files_v12 ("
            "id INTEGER PRIMARY KEY AUTOINCREMENT, "
            "name TEXT NOT NULL, "
            "mime TEXT NOT NULL, "
            "created_at INTEGER NOT NULL, "
            "last_opened_at INTEGER, "
            "sha TEXT)",
            "INSERT INTO files_v12 (id, name, mime, created_at, last_opened_at, sha) "
            "SELECT id, name, mime, created_at, last_opened_at, sha FROM files",
            "DROP TABLE files",
            "ALTER TABLE files_v12 RENAME TO files",
            "CREATE INDEX idx_files_created_at ON files(created_at)",
            "CREATE INDEX idx_files_last_opened ON files(last_opened_at)"});
    if (sequence) {
        const QVariant seq = sequence->value(QStringLiteral("seq"));
        // The copy only brings the new counter up to the largest id still present. With ids 1 to 3
        // left and an old mark of 5, MAX(3, 5) restores 5 and the next chart gets 6, not 4. When
        // the update matches no row, the insert creates it.
        if (c.execute(QStringLiteral("UPDATE sqlite_sequence SET seq = MAX(seq, ?) WHERE name = 'files'"), {seq}) == 0)
            c.execute(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES ('files', ?)"), {seq});
    }
}

// Runs at every opening, hence IF NOT EXISTS. The primary key refuses a second record of the same
// version.
const QString kCreateRecord = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS _migrations (id INTEGER PRIMARY KEY, down_migrations TEXT)");
} // namespace

// The list is built on the first call and lives until the process ends, so the reference stays
// valid. Entries must stay in ascending order, as they run unsorted, and a new one also needs
// latestVersion raised: a step 13 would be skipped while the target is 12. Changing an existing
// step does not reach files that have already recorded it.
const std::vector<Migration> &migrations::all()
{
    static const std::vector<Migration> list = {
        {1,
         [](SqliteConnection &c) {
             run(c, {"CREATE TABLE files ("
                     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                     "name TEXT NOT NULL, "
                     "mime TEXT NOT NULL, "
                     "created_at INTEGER NOT NULL, "
                     "last_opened_at INTEGER, "
                     "content BLOB NOT NULL)",
                     "CREATE INDEX idx_files_created_at ON files(created_at)",
                     "CREATE INDEX idx_files_last_opened ON files(last_opened_at)"});
         }},
        {2,
         [](SqliteConnection &c) {
             // The ON DELETE CASCADE clauses act only on a connection that enforces foreign keys,
             // which SQLite decides per connection.
             run(c, {"CREATE TABLE setlists ("
                     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                     "name TEXT NOT NULL, "
                     "created_at INTEGER NOT NULL, "
                     "last_opened_at INTEGER)",
                     "CREATE TABLE setlist_items ("
                     "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                     "setlist_id INTEGER NOT NULL, "
                     "file_id INTEGER NOT NULL, "
                     "order_index INTEGER NOT NULL, "
                     "FOREIGN KEY (setlist_id) REFERENCES setlists(id) ON DELETE CASCADE, "
                     "FOREIGN KEY (file_id) REFERENCES files(id) ON DELETE CASCADE)",
                     "CREATE INDEX idx_setlists_created_at ON setlists(created_at)",
                     "CREATE INDEX idx_setlists_last_opened ON setlists(last_opened_at)",
                     "CREATE INDEX idx_setlist_items_setlist_id ON setlist_items(setlist_id)",
                     "CREATE INDEX idx_setlist_items_order ON setlist_items(setlist_id, order_index)"});
         }},
        {3,
         [](SqliteConnection &c) {
             run(c, {"CREATE TABLE ensemble_parts (id TEXT PRIMARY KEY, name TEXT NOT NULL)"});
         }},
        {4,
         [](SqliteConnection &c) {
             // content may be NULL, so a file can be listed without its bytes.
             // ensemble_setlist_items has no foreign key on title_id, so an entry may name a title
             // that has no row, and its primary key allows a title once per setlist.
             run(c, {"CREATE TABLE ensemble_titles ("
                     "id TEXT PRIMARY KEY, "
                     "name TEXT NOT NULL, "
                     "composer TEXT, "
                     "arranger TEXT)",
                     "CREATE TABLE ensemble_files ("
                     "id TEXT PRIMARY KEY, "
                     "title_id TEXT NOT NULL, "
                     "part_id TEXT, "
                     "blob_sha TEXT NOT NULL, "
                     "filename TEXT NOT NULL, "
                     "kind TEXT NOT NULL, "
                     "size_bytes INTEGER NOT NULL, "
                     "content BLOB, "
                     "FOREIGN KEY (title_id) REFERENCES ensemble_titles(id) ON DELETE CASCADE)",
                     "CREATE TABLE ensemble_setlists ("
                     "id TEXT PRIMARY KEY, "
                     "name TEXT NOT NULL, "
                     "event_date TEXT)",
                     "CREATE TABLE ensemble_setlist_items ("
                     "setlist_id TEXT NOT NULL, "
                     "title_id TEXT NOT NULL, "
                     "order_index INTEGER NOT NULL, "
                     "PRIMARY KEY (setlist_id, title_id), "
                     "FOREIGN KEY (setlist_id) REFERENCES ensemble_setlists(id) ON DELETE CASCADE)",
                     "CREATE TABLE ensemble_sync_state (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
                     "CREATE INDEX idx_ensemble_files_title ON ensemble_files(title_id)",
                     "CREATE INDEX idx_ensemble_files_sha ON ensemble_files(blob_sha)",
                     "CREATE INDEX idx_ensemble_setlist_items_order ON ensemble_setlist_items(setlist_id, order_index)"});
         }},
        {5,
         [](SqliteConnection &c) {
             // SQLite adds a NOT NULL column only with a non-null default; existing titles read as
             // 0.
             run(c, {"ALTER TABLE ensemble_titles ADD COLUMN removed INTEGER NOT NULL DEFAULT 0"});
         }},
        {6,
         [](SqliteConnection &c) {
             run(c, {"ALTER TABLE ensemble_titles ADD COLUMN created_at INTEGER",
                     "ALTER TABLE ensemble_setlists ADD COLUMN created_at INTEGER"});
         }},
        {7,
         [](SqliteConnection &c) {
             // Charts already stored get a NULL sha, so readers of that column must expect it.
             run(c, {"CREATE TABLE enhanced_pdf_cache ("
                     "source_sha TEXT NOT NULL, "
                     "settings_hash TEXT NOT NULL, "
                     "bytes BLOB NOT NULL, "
                     "byte_size INTEGER NOT NULL, "
                     "page_count INTEGER NOT NULL, "
                     "created_at INTEGER NOT NULL, "
                     "last_used_at INTEGER NOT NULL, "
                     "PRIMARY KEY (source_sha, settings_hash))",
                     "CREATE INDEX idx_enhanced_pdf_lru ON enhanced_pdf_cache(last_used_at)",
                     "ALTER TABLE files ADD COLUMN sha TEXT"});
         }},
        {8,
         [](SqliteConnection &c) {
             run(c, {"CREATE TABLE avatars ("
                     "owner_kind TEXT NOT NULL, "
                     "owner_id TEXT NOT NULL, "
                     "avatar_id TEXT NOT NULL, "
                     "bytes BLOB NOT NULL, "
                     "byte_size INTEGER NOT NULL, "
                     "updated_at INTEGER NOT NULL, "
                     "PRIMARY KEY (owner_kind, owner_id))"});
         }},
        {9,
         [](SqliteConnection &c) {
             run(c, {"CREATE TABLE chart_optimisation ("
                     "source_sha TEXT PRIMARY KEY, "
                     "choice TEXT, "
                     "ops TEXT, "
                     "verdict_pipeline INTEGER, "
                     "pages_total INTEGER, "
                     "pages_improved INTEGER, "
                     "born_digital INTEGER, "
                     "analysed_at INTEGER, "
                     "updated_at INTEGER NOT NULL)",
                     "DROP INDEX IF EXISTS idx_enhanced_pdf_lru"});
         }},
        {10,
         [](SqliteConnection &c) {
             run(c, {"ALTER TABLE enhanced_pdf_cache ADD COLUMN transforms TEXT"});
         }},
        {11,
         [](SqliteConnection &c) {
             // The three escaped bytes are the UTF-8 form of a long dash. Only a row with exactly
             // this name changes; a chart the user renamed keeps its name.
             run(c, {"UPDATE files SET name = 'Gran Vals - Velmoza (example)' "
                     "WHERE name = 'Gran Vals \xE2\x80\x94 Velmoza (example)'"});
         }},
        {12, splitChartContent},
    };
    return list;
}

int migrations::currentVersion(SqliteConnection &c)
{
    try {
        // MAX over an empty table still yields one row, holding NULL, which toInt() turns into 0.
        const auto row = c.selectFirst(QStringLiteral("SELECT MAX(id) AS version FROM _migrations"));
        return row ? row->value(QStringLiteral("version")).toInt() : 0;
    } catch (const SqliteException &e) {
        // A missing table is recognised by its message text and means version 0. Other errors are
        // rethrown, so an unreadable file is not mistaken for a new one.
        if (e.message().contains(QLatin1String("no such table")))
            return 0;
        throw;
    }
}

namespace {
// Takes the file from its recorded version to the target. At version 10 with target 12, entries 1
// to 10 are skipped, then 11 and 12 run and are recorded.
void applyThrough(SqliteConnection &c, int target)
{
    c.execute(kCreateRecord);
    const int version = migrations::currentVersion(c);
    if (version == target)
        return;
    if (version > target) {
        // A newer release wrote this file; no release stores a way down, so it
        // is refused as it stands (the caller's transaction writes nothing).
        throw MigrationException(QStringLiteral("No down migration found from %1 to %2").arg(version).arg(target));
    }
    for (const Migration &m : migrations::all()) {
        if (m.version <= version || m.version > target)
            continue;
        m.step(c);
        // Recorded only after the step has returned, so a step that throws leaves no record. The
        // second value is bound as NULL, since no way down is stored.
        c.execute(QStringLiteral("INSERT INTO _migrations(id, down_migrations) VALUES(?, ?)"),
                  {m.version, QVariant()});
    }
}
} // namespace

void migrations::apply(SqliteConnection &c)
{
    applyThrough(c, latestVersion);
}

// A version below the file's own throws, as there is no way back.
void migrations::applyUpTo(SqliteConnection &c, int version)
{
    applyThrough(c, version);
}
