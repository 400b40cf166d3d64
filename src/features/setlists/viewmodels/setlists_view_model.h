// State of the setlists page in the personal context: the setlists of the
// current account context, searched and sorted through a proxy over the
// repository's one list, a multi-selection, and creating, renaming, deleting
// and opening setlists. It borrows the scope's repository and never disposes it.
#pragma once

#include "core/models/id_selection.h"
#include "core/models/item_sort.h"
#include "core/models/name_filter_proxy_model.h"
#include "core/models/screen_kind.h"
#include "data/music/models/setlist.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

class SetlistRepository;

class SetlistsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SetlistRepository *setlistRepository READ setlistRepository WRITE setSetlistRepository NOTIFY repositoryChanged FINAL)
    Q_PROPERTY(ScreenKind::Kind state READ state NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString searchQuery READ searchQuery NOTIFY searchQueryChanged FINAL)
    Q_PROPERTY(int sort READ sortValue WRITE setSortValue NOTIFY sortChanged FINAL)
    // The setlists the page lists: the repository's, filtered and sorted.
    Q_PROPERTY(NameFilterProxyModel *filteredModel READ filteredModel CONSTANT FINAL)
    // Whether the repository's last read found any setlist at all.
    Q_PROPERTY(bool hasSetlists READ hasSetlists NOTIFY hasSetlistsChanged FINAL)
    Q_PROPERTY(QVariantList selectedIds READ selectedIdsVariant NOTIFY selectedIdsChanged FINAL)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectedIdsChanged FINAL)
public:
    explicit SetlistsViewModel(QObject *parent = nullptr);
    explicit SetlistsViewModel(SetlistRepository *setlists, QObject *parent = nullptr);

    SetlistRepository *setlistRepository() const { return m_repo; }
    void setSetlistRepository(SetlistRepository *repo);

    ScreenKind::Kind state() const { return m_state; }
    QString errorMessage() const { return m_error; }
    QString searchQuery() const { return m_filtered->query(); }
    ItemSort sort() const { return ItemSort(m_filtered->sortValue()); }
    int sortValue() const { return m_filtered->sortValue(); }
    void setSortValue(int sort) { setSort(ItemSort(sort)); }
    NameFilterProxyModel *filteredModel() const { return m_filtered; }
    bool hasSetlists() const;
    // The shown setlists in their order; empty unless Content.
    QList<Setlist> filteredSetlists() const;
    const QList<qint64> &selectedIds() const { return m_selected.ids(); }
    QVariantList selectedIdsVariant() const { return m_selected.toVariantList(); }
    int selectedCount() const { return m_selected.count(); }

    QCoro::Task<> load();
    // The new setlist's id, or none when the write failed (the state then says why).
    QCoro::Task<std::optional<qint64>> createSetlist(QString name);
    QCoro::Task<> updateSetlist(qint64 id, QString name);
    QCoro::Task<> deleteSetlist(qint64 id);
    // False when a deletion failed: the ones before it stand, the selection stays.
    QCoro::Task<bool> deleteSelected();
    QCoro::Task<> openSetlist(qint64 id);

    Q_INVOKABLE void toggleSelection(qint64 id);
    Q_INVOKABLE void clearSelection();
    Q_INVOKABLE void setQuery(const QString &text);
    void setSort(ItemSort sort);

    // The page's entry points: each runs its flow and reports through signals.
    Q_INVOKABLE void startLoad();
    // False (and nothing happens) for a blank name; else the setlist is
    // created under the trimmed name and created(id) follows on success.
    Q_INVOKABLE bool create(const QString &typedName);
    // Renames only to a non-blank name that differs from the current one.
    Q_INVOKABLE void rename(qint64 id, const QString &currentName, const QString &typedName);
    Q_INVOKABLE void remove(qint64 id);
    Q_INVOKABLE void removeSelected();
    // Marks the setlist opened without waiting; the page navigates at once.
    Q_INVOKABLE void open(qint64 id);

Q_SIGNALS:
    void repositoryChanged();
    void stateChanged();
    void searchQueryChanged();
    void sortChanged();
    void hasSetlistsChanged();
    void selectedIdsChanged();
    void created(qint64 id);
    void removedSelection();

private:
    void setState(ScreenKind::Kind kind, QString error = {});
    void publishLoaded();
    void fail(const QString &what, std::exception_ptr error);
    SetlistRepository &repo() const;

    QPointer<SetlistRepository> m_repo;
    NameFilterProxyModel *m_filtered;
    ScreenKind::Kind m_state = ScreenKind::Initial;
    QString m_error;
    IdSelection m_selected;
    bool m_hasSetlists = false;
};
