/*
 * Loads an ensemble's setlists into m_rows and shows them through a proxy that searches and sorts,
 * so m_rows keeps the loaded order whatever the page displays. Changes of query or sort and resets
 * of m_rows all lead to listChanged. Create, rename and remove check their input first, then run
 * as actions: create appends the server's answer, while the other two load the list again.
 */
#include "features/ensemble/viewmodels/ensemble_setlists_view_model.h"

#include "core/util/display_text.h"
#include "features/account/viewmodels/account_view_model.h"

EnsembleSetlistsViewModel::EnsembleSetlistsViewModel(QObject *parent)
    : EnsembleContentViewModel(lcSetlistsAdminPage, parent),
      m_rows(new ContentRowsModel({"setlistId", "name", "subtitle", "createdAt"}, this)),
      m_shown(new NameFilterProxyModel(this))
{
    m_shown->setSourceModel(m_rows);
    m_shown->setRoles("name", "createdAt");
    m_shown->setSort(ItemSort::addedNewest);
    connect(m_shown, &NameFilterProxyModel::queryChanged, this, &EnsembleSetlistsViewModel::listChanged);
    connect(m_shown, &NameFilterProxyModel::sortChanged, this, &EnsembleSetlistsViewModel::listChanged);
    connect(m_rows, &QAbstractItemModel::modelReset, this, &EnsembleSetlistsViewModel::listChanged);
}

// After the await only locals and the static rowOf() are used, so there is no `self` check. The
// closure is mutable to move its rows into the model, which means it can deliver them only once.
QCoro::Task<std::function<void()>> EnsembleSetlistsViewModel::fetch(AccountViewModel &account)
{
    const QList<RemoteSetlist> setlists = co_await account.listSetlists(ensembleId());
    QList<QVariantMap> rows;
    rows.reserve(setlists.size());
    for (const RemoteSetlist &s : setlists)
        rows.append(rowOf(s));
    co_return [this, rows = std::move(rows)]() mutable { m_rows->setRows(std::move(rows)); };
}

QVariantMap EnsembleSetlistsViewModel::rowOf(const RemoteSetlist &setlist)
{
    // A missing date becomes an empty string or an invalid QDateTime, so every row carries all
    // four roles.
    return {{QStringLiteral("setlistId"), setlist.id},
            {QStringLiteral("name"), setlist.name},
            {QStringLiteral("subtitle"), setlist.eventDate.value_or(QString())},
            {QStringLiteral("createdAt"), setlist.createdAt.value_or(QDateTime())}};
}

QString EnsembleSetlistsViewModel::nameOf(const QString &setlistId) const
{
    const int row = m_rows->indexOf("setlistId", setlistId);
    return row < 0 ? QString() : m_rows->rows().at(row).value(QStringLiteral("name")).toString();
}

void EnsembleSetlistsViewModel::setQuery(const QString &text)
{
    m_shown->setQuery(text);
}

void EnsembleSetlistsViewModel::setSort(int sort)
{
    // A value outside 0 to addedOldest is ignored and the current sort stays.
    if (sort >= 0 && sort <= int(ItemSort::addedOldest))
        m_shown->setSortValue(sort);
}

bool EnsembleSetlistsViewModel::create(const QString &typedName)
{
    const QString name = typedName.trimmed();
    if (name.isEmpty())
        return false;
    return runAction(QStringLiteral("create"), [this, name](AccountViewModel &account) -> QCoro::Task<> {
        QPointer self(this);
        const RemoteSetlist setlist = co_await account.createSetlist(ensembleId(), name);
        if (!self)
            co_return;
        QList<QVariantMap> rows = m_rows->rows();
        rows.append(rowOf(setlist));
        m_rows->setRows(std::move(rows));
        // Sent after the row is in the model, so a handler can already look the name up with
        // nameOf().
        Q_EMIT created(setlist.id);
    });
}

bool EnsembleSetlistsViewModel::rename(const QString &setlistId, const QString &typedName)
{
    const QString name = typedName.trimmed();
    // A blank name, an id that is not listed or an unchanged name sends nothing.
    if (name.isEmpty() || m_rows->indexOf("setlistId", setlistId) < 0 || isUnchangedText(name, nameOf(setlistId)))
        return false;
    return runAction(QStringLiteral("rename:") + setlistId, [this, setlistId, name](AccountViewModel &account) -> QCoro::Task<> {
        QPointer self(this);
        co_await account.renameSetlist(ensembleId(), setlistId, name);
        // Reached only when the server call did not throw, so a failed rename skips the reload.
        if (self)
            co_await reload();
    });
}

bool EnsembleSetlistsViewModel::remove(const QString &setlistId)
{
    if (m_rows->indexOf("setlistId", setlistId) < 0)
        return false;
    return runAction(QStringLiteral("delete:") + setlistId, [this, setlistId](AccountViewModel &account) -> QCoro::Task<> {
        QPointer self(this);
        co_await account.deleteSetlist(ensembleId(), setlistId);
        if (self)
            co_await reload();
    });
}
