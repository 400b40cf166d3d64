// How much room the optimised copies take in each database, and clearing them.
// Unlike StorageUsage this opens the databases (one after another) and leaves
// them open in the registry.
#pragma once

#include "core/db/databases.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

struct OptimisedCopiesEntry {
    Q_GADGET
    Q_PROPERTY(QString dbName MEMBER dbName FINAL)
    Q_PROPERTY(QString ensembleIdText READ ensembleIdText FINAL)
    Q_PROPERTY(QString label MEMBER label FINAL)
    Q_PROPERTY(qint64 bytes MEMBER bytes FINAL)
    Q_PROPERTY(int charts MEMBER charts FINAL)
    QML_ANONYMOUS
public:
    QString dbName;
    std::optional<QString> ensembleId; // none for the personal library
    QString label;
    qint64 bytes = 0;
    int charts = 0;

    QString ensembleIdText() const { return ensembleId.value_or(QString()); }
    bool operator==(const OptimisedCopiesEntry &) const = default;
};

class OptimisedCopiesUsage {
public:
    // The personal library first (when it has copies), then the ensembles
    // sorted by label in plain character-code order. A database that cannot
    // be opened or measured is left out.
    static QCoro::Task<QList<OptimisedCopiesEntry>> measure(Databases databases, QHash<QString, QString> names);
    // Deletes every optimised copy and optimisation state of the entry's
    // database and compacts the file. Failures reach the caller.
    static QCoro::Task<> clear(Databases databases, OptimisedCopiesEntry entry);
};
