/*
 * Reads, writes and refreshes picture rows in an encrypted database, and prepares picture files
 * for storing. A row is found by its owner word and owner id together. Reads and deletes log a
 * failure and carry on, while put lets it through. The refresh in sync builds on these: a stored
 * read, then a fetch and a put when the id differs, with the stored bytes as the fallback. Every
 * statement first awaits _conn, which opens the shared handle.
 */
#include "core/storage/avatar_store.h"

#include "core/diagnostics/app_log.h"

#include "core/util/workers.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QStringList>

// These words are part of each row's lookup key: changing one would leave the rows already written
// under the old word unreachable.
QString avatarOwnerWord(AvatarOwner owner)
{
    switch (owner) {
    case AvatarOwner::user:
        return QStringLiteral("user");
    case AvatarOwner::member:
        return QStringLiteral("member");
    case AvatarOwner::ensemble:
        return QStringLiteral("ensemble");
    }
    return {};
}

AvatarStore::AvatarStore(std::shared_ptr<SqliteEncryptedDb> db) : m_db(std::move(db)) {}

AvatarStore AvatarStore::forApp(const Databases &databases)
{
    return AvatarStore(databases.handle(QStringLiteral("app.db")));
}

AvatarStore AvatarStore::forEnsemble(const Databases &databases, const QString &ensembleId)
{
    return AvatarStore(databases.handle(SqliteEncryptedDb::ensembleDatabaseName(ensembleId)));
}

QCoro::Task<std::shared_ptr<SqliteDatabase>> AvatarStore::_conn() const
{
    // The copy lives in the coroutine frame, so the handle survives the suspension even when this
    // store is destroyed meanwhile.
    auto db = m_db;
    co_return co_await db->_init();
}

QCoro::Task<std::optional<QByteArray>> AvatarStore::bytes(AvatarOwner owner, QString id) const
{
    try {
        auto db = co_await _conn();
        const auto row = co_await db->selectFirst(
            QStringLiteral("SELECT bytes FROM avatars WHERE owner_kind = ? AND owner_id = ?"), {avatarOwnerWord(owner), id});
        if (!row)
            co_return std::nullopt;
        co_return row->value(QStringLiteral("bytes")).toByteArray();
    } catch (...) {
        AppLog::warn(lcAvatars, QStringLiteral("could not read a stored picture"), std::current_exception());
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> AvatarStore::avatarId(AvatarOwner owner, QString id) const
{
    try {
        auto db = co_await _conn();
        const auto row = co_await db->selectFirst(
            QStringLiteral("SELECT avatar_id FROM avatars WHERE owner_kind = ? AND owner_id = ?"), {avatarOwnerWord(owner), id});
        if (!row)
            co_return std::nullopt;
        const QString stored = row->value(QStringLiteral("avatar_id")).toString();
        // A picture put without an id counts as having none, so sync never takes it for a match
        // with an announced id and fetches instead.
        if (stored.isEmpty())
            co_return std::nullopt;
        co_return stored;
    } catch (...) {
        AppLog::warn(lcAvatars, QStringLiteral("could not read the id of a stored picture"), std::current_exception());
        co_return std::nullopt;
    }
}

QCoro::Task<> AvatarStore::put(AvatarOwner owner, QString id, QByteArray bytes, QString avatarId) const
{
    // Returns before the database is opened, so an existing picture stays as it was.
    if (bytes.isEmpty())
        co_return;
    auto db = co_await _conn();
    const qint64 size = bytes.size();
    // REPLACE acts only on a uniqueness conflict, so keeping one picture per owner depends on the
    // table's key covering owner_kind and owner_id.
    co_await db->execute(QStringLiteral("INSERT OR REPLACE INTO avatars (owner_kind, owner_id, avatar_id, bytes, byte_size, "
                                        "updated_at) VALUES (?, ?, ?, ?, ?, ?)"),
                         {avatarOwnerWord(owner), id, avatarId, bytes, size, QDateTime::currentMSecsSinceEpoch()});
}

QCoro::Task<> AvatarStore::remove(AvatarOwner owner, QString id) const
{
    try {
        auto db = co_await _conn();
        co_await db->execute(QStringLiteral("DELETE FROM avatars WHERE owner_kind = ? AND owner_id = ?"),
                             {avatarOwnerWord(owner), id});
    } catch (...) {
        AppLog::warn(lcAvatars, QStringLiteral("could not delete a stored picture"), std::current_exception());
    }
}

QCoro::Task<> AvatarStore::keepOnlyEnsembles(QSet<QString> ids) const
{
    try {
        auto db = co_await _conn();
        const QString kind = avatarOwnerWord(AvatarOwner::ensemble);
        // With no ids to spare, every ensemble row goes; the placeholder list built below is
        // therefore never empty.
        if (ids.isEmpty()) {
            co_await db->execute(QStringLiteral("DELETE FROM avatars WHERE owner_kind = ?"), {kind});
            co_return;
        }
        // One placeholder per id, with the kind first in the parameters because its mark comes
        // first. Two ids give "NOT IN (?,?)" and three bound values.
        QStringList marks;
        QVariantList params{kind};
        for (const QString &id : ids) {
            marks << QStringLiteral("?");
            params << id;
        }
        co_await db->execute(
            QStringLiteral("DELETE FROM avatars WHERE owner_kind = ? AND owner_id NOT IN (%1)").arg(marks.join(QLatin1Char(','))),
            params);
    } catch (...) {
        AppLog::warn(lcAvatars, QStringLiteral("could not delete the pictures of ensembles left"), std::current_exception());
    }
}

QCoro::Task<std::optional<QByteArray>> AvatarStore::sync(AvatarOwner owner, QString id, std::optional<QString> avatarId,
                                                         Fetch fetch) const
{
    const AvatarStore self = *this; // the caller's store may be gone after a suspension
    // Without an announced id there is nothing to compare with, so the fetch is not called.
    if (!avatarId || avatarId->isEmpty())
        co_return co_await self.bytes(owner, id);
    const std::optional<QByteArray> stored = co_await self.bytes(owner, id);
    // Both the bytes and a matching id are needed. An id that could not be read comes back as none
    // and leads to a fetch.
    if (stored && co_await self.avatarId(owner, id) == avatarId)
        co_return stored;
    try {
        // Calling an empty std::function would throw, so a missing fetch is treated like one that
        // found nothing.
        const std::optional<QByteArray> fetched = fetch ? co_await fetch() : std::nullopt;
        if (!fetched || fetched->isEmpty())
            co_return stored;
        // This constructor copies the bytes, so the result stays valid even if the fetched array
        // only wraps memory owned elsewhere.
        const QByteArray copy(fetched->constData(), fetched->size());
        // A failing put also ends in the handler below, which returns the previously stored
        // picture.
        co_await self.put(owner, id, copy, *avatarId);
        co_return copy;
    } catch (...) {
        // The stored picture stands.
        AppLog::breadcrumb(lcAvatars, QStringLiteral("picture not refreshed: ") + currentExceptionText(std::current_exception()));
        co_return stored;
    }
}

QCoro::Task<QByteArray> avatar_store::readAvatarFile(QString path)
{
    // File access, decoding and encoding all run on the worker; the path is captured by value so
    // that the lambda owns it.
    co_return co_await onWorker([path] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw AppException(QStringLiteral("could not read the picture: %1").arg(file.errorString()));
        const QByteArray original = file.readAll();
        QBuffer buffer;
        buffer.setData(original);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        const QSize size = reader.size();
        if (!size.isValid() || size.isEmpty())
            throw AppException(QStringLiteral("not a picture that can be read: %1").arg(reader.errorString()));
        // Within the limit the file's own bytes go back without being decoded, in whatever format
        // they had.
        if (qMax(size.width(), size.height()) <= maxSide)
            return original;
        // The longer side becomes 512 and the other keeps the proportion: 2000x1000 gives 512x256.
        // For 4000x3 the short side works out at 0.384 and rounds to 0, so it is raised to 1 to
        // keep the size valid.
        QSize scaled;
        if (size.width() >= size.height())
            scaled = QSize(maxSide, qMax(1, int(qRound64(double(size.height()) * maxSide / size.width()))));
        else
            scaled = QSize(qMax(1, int(qRound64(double(size.width()) * maxSide / size.height()))), maxSide);
        // Must be set before read(), which then delivers the image already reduced.
        reader.setScaledSize(scaled);
        const QImage image = reader.read();
        if (image.isNull())
            throw AppException(QStringLiteral("not a picture that can be read: %1").arg(reader.errorString()));
        QByteArray png;
        QBuffer out(&png);
        out.open(QIODevice::WriteOnly);
        if (!image.save(&out, "PNG"))
            throw AppException(QStringLiteral("could not encode the picture"));
        return png;
    });
}
