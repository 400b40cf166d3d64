// State of a setlist's running-order page: its entries as read once when the
// page opens (and again on retry), the loading flag and the last load error.
// Opening an entry remembers it as the setlist's chart for the reader.
#pragma once

#include "data/music/models/setlist_entries_model.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class SetlistRepository;

class SetlistRunningOrderViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SetlistRepository *setlistRepository READ setlistRepository WRITE setSetlistRepository NOTIFY inputsChanged FINAL)
    Q_PROPERTY(qint64 setlistId READ setlistId WRITE setSetlistId NOTIFY inputsChanged FINAL)
    Q_PROPERTY(SetlistEntriesModel *entries READ entries CONSTANT FINAL)
    Q_PROPERTY(bool loading READ loading NOTIFY changed FINAL)
    Q_PROPERTY(QString error READ error NOTIFY changed FINAL)
    Q_PROPERTY(bool failed READ failed NOTIFY changed FINAL)
public:
    explicit SetlistRunningOrderViewModel(QObject *parent = nullptr);

    SetlistRepository *setlistRepository() const { return m_repo; }
    void setSetlistRepository(SetlistRepository *repo);
    qint64 setlistId() const { return m_setlistId; }
    void setSetlistId(qint64 id);
    SetlistEntriesModel *entries() const { return m_entries; }
    bool loading() const { return m_loading; }
    QString error() const { return m_error; }
    bool failed() const { return m_failed; }

    QCoro::Task<> load();
    Q_INVOKABLE void startLoad();
    // Remembers `index` as the setlist's chart; the page then goes to the reader.
    Q_INVOKABLE void rememberIndex(int index);

Q_SIGNALS:
    void inputsChanged();
    void changed();

private:
    QPointer<SetlistRepository> m_repo;
    qint64 m_setlistId = 0;
    SetlistEntriesModel *m_entries;
    bool m_loading = true;
    bool m_failed = false;
    QString m_error;
    quint64 m_generation = 0;
};
