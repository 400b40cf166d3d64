// Progress of one running ensemble sync, shown by the sync action, the drawer
// entry and the sync page.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class SyncProgress {
    Q_GADGET
    QML_VALUE_TYPE(syncProgress)
    Q_PROPERTY(int done READ done CONSTANT FINAL)
    Q_PROPERTY(int total READ total CONSTANT FINAL)
    Q_PROPERTY(QString label READ label CONSTANT FINAL)
public:
    SyncProgress() = default;
    SyncProgress(int done, int total) : m_done(done), m_total(total) {}

    int done() const { return m_done; }
    // 0 while the snapshot is fetched and applied.
    int total() const { return m_total; }
    QString label() const;

    friend bool operator==(const SyncProgress &a, const SyncProgress &b)
    {
        return a.m_done == b.m_done && a.m_total == b.m_total;
    }

private:
    int m_done = 0;
    int m_total = 0;
};

Q_DECLARE_METATYPE(SyncProgress)
