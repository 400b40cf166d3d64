// How much room each account context's database file takes, and removing
// one. Measures files without opening them.
#pragma once

#include "core/db/databases.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

enum class StorageKind { localLibrary, ensemble };

struct StorageEntry {
    Q_GADGET
    Q_PROPERTY(bool isLocalLibrary READ isLocalLibrary FINAL)
    Q_PROPERTY(QString label MEMBER label FINAL)
    Q_PROPERTY(QString ensembleIdText READ ensembleIdText FINAL)
    Q_PROPERTY(qint64 bytes MEMBER bytes FINAL)
    QML_ANONYMOUS
public:
    StorageKind kind = StorageKind::localLibrary;
    QString label;
    std::optional<QString> ensembleId; // none for the personal library
    qint64 bytes = 0;
    // The file measured ("app.db" or the ensemble's); what remove() deletes.
    QString dbName;

    bool isLocalLibrary() const { return kind == StorageKind::localLibrary; }
    QString ensembleIdText() const { return ensembleId.value_or(QString()); }
    bool operator==(const StorageEntry &) const = default;
};

namespace storage_labels {
inline const QString personalLibrary = QStringLiteral("Personal library");
inline const QString formerEnsemble = QStringLiteral("Ensemble (no longer joined)");
} // namespace storage_labels

class StorageUsage {
public:
    // `names`: ensemble id -> ensemble name, for the labels. The personal
    // library comes first, then every "ensemble_<id>.db" in listing order.
    static QCoro::Task<QList<StorageEntry>> measure(Databases databases, QHash<QString, QString> names);
    // The database file with its "-wal" and "-shm" companions; unreadable
    // files count as 0.
    static QCoro::Task<qint64> _dbBytes(QString directory, QString dbName);
    // Deletes the entry's database file with its companions (closing it first).
    static QCoro::Task<> remove(Databases databases, StorageEntry entry);
    // "0 KB", "12 KB", "3.4 MB", "1.0 GB".
    static QString format(qint64 bytes);
};
