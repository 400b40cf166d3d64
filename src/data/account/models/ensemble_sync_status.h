// The sync badge state of the current ensemble.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class EnsembleSyncStatus {
    Q_GADGET
    QML_VALUE_TYPE(ensembleSyncStatus)
    Q_PROPERTY(bool neverSynced MEMBER neverSynced FINAL)
    Q_PROPERTY(int pendingChanges MEMBER pendingChanges FINAL)
    Q_PROPERTY(QString lastSyncedAt READ lastSyncedAtText FINAL)
    Q_PROPERTY(bool serverReachable MEMBER serverReachable FINAL)
    Q_PROPERTY(int missingFiles MEMBER missingFiles FINAL)
public:
    bool neverSynced = true;
    int pendingChanges = 0;
    // Local ISO-8601 time of the last sync; absent before the first one.
    std::optional<QString> lastSyncedAt;
    bool serverReachable = false;
    // Files of the cache still without their bytes: the copy is not whole
    // even when the server has nothing new.
    int missingFiles = 0;

    QString lastSyncedAtText() const { return lastSyncedAt.value_or(QString()); }
};

Q_DECLARE_METATYPE(EnsembleSyncStatus)
