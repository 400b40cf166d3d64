// The offline copy of one ensemble in its own encrypted file
// "ensemble_<ensembleId>.db": parts, titles, files with their PDF bytes once
// downloaded, setlists, and a small table of per-ensemble state. A cache is
// made per operation (the ensemble repository keeps one for its context) and
// holds nothing but the id and its database handle; every state lives in the
// file.
//
// Rules worth knowing:
//  - The id becomes part of a file name, so only ids of at most 64 ASCII
//    letters, digits, "-" and "_" are taken (InvalidEnsembleId before any
//    file is touched); capitals are spelt out in the name, so ids that differ
//    only in case get files of their own.
//  - A cache keeps the handle it was made with. When the file is deleted
//    meanwhile that handle is retired and every further statement fails, so
//    work in flight never creates the file again.
//  - Bytes are stored only when their SHA-256 is the file's blob SHA.
#pragma once

#include "core/db/sqlite_encrypted_db.h"
#include "core/exceptions/app_exception.h"
#include "data/api/sync_api.h"
#include "data/api/titles_api.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// An ensemble id that may not become part of a file name.
class InvalidEnsembleId : public InvalidDatabaseName {
public:
    using InvalidDatabaseName::InvalidDatabaseName;
    QString typeName() const override { return QStringLiteral("ArgumentError"); }
    QString userMessage() const override { return QStringLiteral("The server named this ensemble in a way this app cannot store."); }
};

// Bytes that are not the content a file names by its blob SHA.
class ContentMismatch : public AppException {
public:
    using AppException::AppException;
    QString typeName() const override { return QStringLiteral("ContentMismatch"); }
    QString userMessage() const override { return QStringLiteral("The downloaded file was damaged, so it was not kept."); }
};

struct CachedTitle {
    RemoteTitle title;
    QList<RemoteFile> files;
};

struct CachedSetlist {
    QString id;
    QString name;
    std::optional<QString> eventDate;
    QStringList titleIds; // in running order
    std::optional<QDateTime> createdAt;
};

// title id -> (part id -> note)
using TacetMap = QHash<QString, QHash<QString, QString>>;

class EnsembleCache {
public:
    // Long enough for any id a server hands out; short enough that the file
    // name (capitals written as two characters) stays far below the limits of
    // names and paths on every desktop.
    static constexpr int kMaxIdLength = 64;
    // Throws InvalidEnsembleId unless the id is a non-empty run of at most
    // kMaxIdLength ASCII letters, digits, "-" and "_".
    static void checkId(const QString &ensembleId);
    static bool isValidId(const QString &ensembleId);
    // SqliteEncryptedDb::ensembleDatabaseName, after checkId: "ensemble_<id>.db"
    // for ids without capitals.
    static QString databaseName(const QString &ensembleId);
    // The lower-case hex SHA-256 of the bytes.
    static QString sha256Hex(const QByteArray &bytes);

    // The registered handle of the ensemble's file in `databases` (nothing is
    // opened yet); InvalidEnsembleId for an id that may not name a file.
    EnsembleCache(const Databases &databases, QString ensembleId);

    const QString &ensembleId() const { return m_ensembleId; }
    const std::shared_ptr<SqliteEncryptedDb> &db() const { return m_db; }

    // --- state keys (absent also for an empty value; a failed read is logged) --
    QCoro::Task<std::optional<QString>> cursor();
    QCoro::Task<std::optional<QString>> lastSyncedAt();
    QCoro::Task<std::optional<QString>> lastOpenedReader();
    QCoro::Task<std::optional<QString>> lastSelectedPart();
    QCoro::Task<> setLastOpenedReader(QString text);
    QCoro::Task<> setLastSelectedPart(QString partId);

    // --- parts ---------------------------------------------------------------
    // In storage order (a part stored again goes to the end); failures reach
    // the caller.
    QCoro::Task<QList<RemotePart>> parts();
    // Stores a part, replacing the one with its id.
    QCoro::Task<> putPart(QString id, QString name);

    // --- content -------------------------------------------------------------
    // Any title row, removed ones included; false on failure.
    QCoro::Task<bool> hasContent();
    // Titles not removed, by name (NOCASE).
    QCoro::Task<QList<RemoteTitle>> listTitles();
    // The title (removed or not) with its files; absent when missing or on failure.
    QCoro::Task<std::optional<CachedTitle>> title(QString titleId);
    // By filename (NOCASE).
    QCoro::Task<QList<RemoteFile>> filesFor(QString titleId);
    // By name (NOCASE), each with its titles in running order.
    QCoro::Task<QList<CachedSetlist>> listSetlists();
    QCoro::Task<std::optional<CachedSetlist>> setlist(QString setlistId);
    // Removed titles included; empty on failure.
    QCoro::Task<QHash<QString, QString>> titleNames();
    QCoro::Task<QSet<QString>> removedTitleIds();
    // Titles not removed that have no file at all.
    QCoro::Task<QSet<QString>> noPartTitleIds();
    // "my_parts" split at ",", empty pieces dropped.
    QCoro::Task<QStringList> myPartIds();
    // Empty when absent or when any element fails to decode.
    QCoro::Task<TacetMap> tacets();
    // The titles in which every one of this member's parts is tacet.
    QCoro::Task<QSet<QString>> tacetTitleIds();

    // --- PDF bytes -----------------------------------------------------------
    QCoro::Task<std::optional<QByteArray>> contentForSha(QString sha);
    QCoro::Task<std::optional<QByteArray>> fileContent(QString fileId);
    // The blob SHA the cache holds for a file; absent when it has no such row.
    QCoro::Task<std::optional<QString>> blobShaOf(QString fileId);
    // Files without bytes, in row order.
    QCoro::Task<QList<RemoteFile>> filesMissingContent();
    // Stores the bytes of a file row. No such row: nothing changes. Bytes
    // whose SHA-256 is not the row's blob SHA throw ContentMismatch and are
    // not stored.
    QCoro::Task<> putFileContent(QString fileId, QByteArray bytes);
    // Gives a file without bytes the stored bytes of another file with the
    // same blob SHA, inside the database; true when it had none and now has.
    QCoro::Task<bool> copyContentFromSameSha(QString fileId);

    // --- snapshot ------------------------------------------------------------
    // Replaces the whole content by the snapshot in one write transaction:
    // downloaded bytes stay wherever a new file has the same blob SHA (moved
    // inside the database, never read into the process), optimised copies
    // and optimisation states of charts that are gone are deleted, and the
    // cursor, the sync time, the member's parts and the tacet marks are
    // stored. A failure leaves everything as it was.
    QCoro::Task<> applySnapshot(SyncSnapshot snapshot);
    // Rebuilds the file when the free pages are a large share of it (a
    // quarter, and at least a mebibyte); true when it did. Failures are
    // logged, never thrown.
    QCoro::Task<bool> compactIfWorthwhile();

    // The state time as stored: local ISO-8601 with milliseconds, no zone.
    static QString stateTime(const QDateTime &local);

private:
    QCoro::Task<std::optional<QString>> _state(QString key);
    QCoro::Task<> _setState(QString key, QString value);

    QString m_ensembleId;
    std::shared_ptr<SqliteEncryptedDb> m_db;
};
