// Pictures of the user, the ensembles and ensemble members, kept in the
// "avatars" table so that they show offline and are fetched again only when
// the server announces a different picture id. The personal file ("app.db")
// holds the user's and the ensembles' pictures, an ensemble's file its
// members'.
//
// A store is cheap: make one where it is needed (forApp()/forEnsemble(), from
// the registry of the database files) rather than keeping one across a wipe;
// a wiped or deleted file's old handle refuses to open again (see
// SqliteEncryptedDb).
#pragma once

#include "core/db/sqlite_encrypted_db.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

enum class AvatarOwner { user, member, ensemble };

// The word stored in avatars.owner_kind.
QString avatarOwnerWord(AvatarOwner owner);

class AvatarStore {
public:
    using Fetch = std::function<QCoro::Task<std::optional<QByteArray>>()>;

    explicit AvatarStore(std::shared_ptr<SqliteEncryptedDb> db);
    static AvatarStore forApp(const Databases &databases);
    static AvatarStore forEnsemble(const Databases &databases, const QString &ensembleId);

    // The open database of the store's file.
    QCoro::Task<std::shared_ptr<SqliteDatabase>> _conn() const;

    // None without a picture and on any failure.
    QCoro::Task<std::optional<QByteArray>> bytes(AvatarOwner owner, QString id = {}) const;
    // None without a picture, when its id is empty, and on any failure.
    QCoro::Task<std::optional<QString>> avatarId(AvatarOwner owner, QString id = {}) const;
    // Stores or replaces the owner's picture; empty bytes store nothing.
    // Failures reach the caller.
    QCoro::Task<> put(AvatarOwner owner, QString id, QByteArray bytes, QString avatarId = {}) const;
    // Failures are ignored.
    QCoro::Task<> remove(AvatarOwner owner, QString id = {}) const;
    // Deletes every ensemble picture whose owner id is not in `ids`; failures ignored.
    QCoro::Task<> keepOnlyEnsembles(QSet<QString> ids) const;
    // The picture to show: the stored one while its id is `avatarId` (or no id
    // is given), else fetched, stored and returned; a failing or empty fetch
    // falls back to the stored picture. Never fails because of fetch or put.
    QCoro::Task<std::optional<QByteArray>> sync(AvatarOwner owner, QString id, std::optional<QString> avatarId,
                                                Fetch fetch) const;

private:
    std::shared_ptr<SqliteEncryptedDb> m_db;
};

namespace avatar_store {
// The longest side a stored picture keeps.
inline constexpr int maxSide = 512;
// The bytes of a picture file, unchanged when its longer side is at most 512
// pixels, else scaled to 512 on that side and encoded as PNG. Failures (a
// missing file, an undecodable image) reach the caller.
QCoro::Task<QByteArray> readAvatarFile(QString path);
} // namespace avatar_store
