// The setlists of one account context's database file, and the chart each
// setlist showed last (remembered in memory only, for this repository's life).
#pragma once

#include "core/db/databases.h"
#include "data/music/models/setlist.h"
#include "data/music/models/setlist_list_model.h"
#include "data/music/repositories/repository_open_limits.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class AccountContext;
class SetlistDbService;

class SetlistRepository : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the account scope")
    // Newest first; every refresh publishes.
    Q_PROPERTY(QList<Setlist> setlists READ setlists NOTIFY setlistsChanged FINAL)
    Q_PROPERTY(SetlistListModel *setlistsModel READ setlistsModel CONSTANT FINAL)
    Q_PROPERTY(QString dbName READ dbName CONSTANT FINAL)
public:
    static QCoro::Task<std::unique_ptr<SetlistRepository>> initializeForContext(const Databases &databases,
                                                                               const AccountContext &context,
                                                                               RepositoryOpenLimits limits = {});
    static QCoro::Task<std::unique_ptr<SetlistRepository>> initializeForDbName(Databases databases, QString dbName,
                                                                              RepositoryOpenLimits limits = {});

    explicit SetlistRepository(std::shared_ptr<SetlistDbService> service, QObject *parent = nullptr);
    ~SetlistRepository() override;

    // The list lives in the model alone; pages put a proxy over it.
    const SetlistList &setlists() const { return m_model->setlists(); }
    SetlistListModel *setlistsModel() const { return m_model; }
    QString dbName() const;
    bool isDisposed() const { return m_disposed; }

    QCoro::Task<> refresh();
    QCoro::Task<qint64> create(QString name);
    QCoro::Task<> update(qint64 id, QString name);
    QCoro::Task<> remove(qint64 id);
    // Deletes the setlists in the given order in one transaction and refreshes
    // once. The first that fails stops the batch: the ones before it stay
    // deleted, and the failure is thrown without a refresh.
    QCoro::Task<> removeAll(QList<qint64> ids);
    // Notes the opening for the reader's reopening rule; a file that cannot
    // take the note (a full disk, a read-only file) only logs, and the
    // setlist opens all the same.
    QCoro::Task<> markOpened(qint64 id);
    // Appends the chart after the last entry; a chart may appear more than once.
    QCoro::Task<qint64> addFile(qint64 setlistId, qint64 fileId);
    // Appends every chart of `fileIds` in that order to each setlist of
    // `setlistIds` in turn, in one transaction. The first append that fails
    // stops the batch; the ones before it stay, and the failure is thrown.
    QCoro::Task<> addFiles(QList<qint64> setlistIds, QList<qint64> fileIds);
    QCoro::Task<> removeFile(qint64 itemId);
    // Writes each entry's position in `items` as its order index, all in one
    // write transaction.
    QCoro::Task<> reorderFiles(QList<SetlistFileItem> items);
    QCoro::Task<QList<SetlistFileItem>> getFiles(qint64 setlistId);
    QCoro::Task<std::optional<SetlistWithFiles>> getWithFiles(qint64 id);

    std::optional<int> getLastOpenedIndex(qint64 setlistId) const;
    // A negative index is ignored.
    Q_INVOKABLE void setLastOpenedIndex(qint64 setlistId, int index);

    void dispose();

Q_SIGNALS:
    void setlistsChanged();

private:
    void checkUsable() const;

    std::shared_ptr<SetlistDbService> m_service;
    SetlistListModel *m_model;
    QHash<qint64, int> m_lastOpenedIndexes;
    quint64 m_refreshStarted = 0;
    quint64 m_refreshPublished = 0;
    bool m_disposed = false;
};
