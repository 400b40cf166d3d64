// State of a setlist's running-order page: its entries as read once when the
// page opens (and again on retry), and the page's state with the last load error.
// Opening an entry remembers it as the setlist's chart for the reader.
#pragma once

#include "core/models/screen_kind.h"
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
    // Loading, then Content or Empty, or Error with errorMessage.
    Q_PROPERTY(ScreenKind::Kind state READ state NOTIFY changed FINAL)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed FINAL)
public:
    explicit SetlistRunningOrderViewModel(QObject *parent = nullptr);

    SetlistRepository *setlistRepository() const { return m_repo; }
    void setSetlistRepository(SetlistRepository *repo);
    qint64 setlistId() const { return m_setlistId; }
    void setSetlistId(qint64 id);
    SetlistEntriesModel *entries() const { return m_entries; }
    ScreenKind::Kind state() const { return m_state; }
    QString errorMessage() const { return m_error; }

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
    ScreenKind::Kind m_state = ScreenKind::Loading;
    QString m_error;
    quint64 m_generation = 0;
};
