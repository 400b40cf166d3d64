/*
 * Holds an ensemble's charts in one source list and shows them through a proxy that searches and
 * sorts, so counts and lookups read the source while the page reads the proxy. fetch() combines
 * the titles with the number of parts to work out what each chart lacks. Renaming and deleting
 * load everything again, whereas a created chart is appended to the rows at hand. The properties
 * share the signal listChanged(), which the proxy's and the source's own signals are forwarded to.
 */
#include "features/ensemble/viewmodels/manage_titles_view_model.h"

#include "core/util/display_text.h"
#include "features/account/viewmodels/account_view_model.h"

#include <algorithm>

void ChartOrderProxyModel::setIncompleteFirst(bool on)
{
    if (on == m_incompleteFirst)
        return;
    m_incompleteFirst = on;
    // The flag is unknown to the base class, so the proxy has to be told to sort again.
    invalidate();
}

bool ChartOrderProxyModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    if (m_incompleteFirst) {
        const QHash<int, QByteArray> roles = sourceModel()->roleNames();
        // The roles are looked up by name because their numbers are assigned by the source model.
        const int missing = roles.key("missing"), name = roles.key("name");
        const int a = left.data(missing).toInt(), b = right.data(missing).toInt();
        // Greater comes first: a chart lacking 5 parts sorts before one lacking 2. Names are
        // compared in lower case, so "alpha" and "Alpha" are equal and fall through to the base
        // order.
        if (a != b)
            return a > b;
        const QString nameA = left.data(name).toString().toLower(), nameB = right.data(name).toString().toLower();
        if (nameA != nameB)
            return nameA < nameB;
    }
    return NameFilterProxyModel::lessThan(left, right);
}

ManageTitlesViewModel::ManageTitlesViewModel(QObject *parent)
    : EnsembleContentViewModel(lcChartsPage, parent),
      m_rows(new ContentRowsModel({"titleId", "name", "subtitle", "missing", "createdAt"}, this)),
      m_shown(new ChartOrderProxyModel(this))
{
    m_shown->setSourceModel(m_rows);
    m_shown->setRoles("name", "createdAt");
    m_shown->setSort(ItemSort::addedNewest);
    connect(m_shown, &NameFilterProxyModel::queryChanged, this, &ManageTitlesViewModel::listChanged);
    connect(m_shown, &NameFilterProxyModel::sortChanged, this, &ManageTitlesViewModel::listChanged);
    connect(m_rows, &QAbstractItemModel::modelReset, this, &ManageTitlesViewModel::listChanged);
}

QCoro::Task<std::function<void()>> ManageTitlesViewModel::fetch(AccountViewModel &account)
{
    QPointer self(this);
    const QString id = ensembleId();
    QList<RemoteTitle> titles = co_await account.listTitles(id);
    // An empty function stands for nothing to apply. After the second await no member is touched,
    // so the test is not repeated there.
    if (!self)
        co_return {};
    const QList<EnsemblePart> parts = co_await account.listParts(id);
    titles.removeIf([](const RemoteTitle &t) { return t.deleted; });
    co_return [this, titles = std::move(titles), count = int(parts.size())] {
        // The part count has to be set before the rows are built, because rowOf() reads it through
        // missingCount().
        m_partCount = count;
        QList<QVariantMap> rows;
        rows.reserve(titles.size());
        for (const RemoteTitle &t : titles)
            rows.append(rowOf(t));
        m_rows->setRows(std::move(rows));
    };
}

int ManageTitlesViewModel::missingCount(const RemoteTitle &title) const
{
    // With 10 parts, 7 filled and 1 tacet, 2 are missing. An absent count is taken as 0, and more
    // marks than parts give 0 rather than a negative number.
    const qint64 missing = m_partCount - title.filledParts.value_or(0) - title.tacetParts.value_or(0);
    return int(std::max<qint64>(0, missing));
}

QVariantMap ManageTitlesViewModel::rowOf(const RemoteTitle &title) const
{
    QStringList by;
    if (title.composer)
        by << *title.composer;
    if (title.arranger)
        by << *title.arranger;
    return {{QStringLiteral("titleId"), title.id},
            {QStringLiteral("name"), title.name},
            {QStringLiteral("subtitle"), by.join(QStringLiteral(" · "))},
            {QStringLiteral("missing"), missingCount(title)},
            {QStringLiteral("createdAt"), title.createdAt.value_or(QDateTime())}};
}

QString ManageTitlesViewModel::countLine() const
{
    // Counts the source rows, not the proxy's, so a search does not alter the line.
    const QList<QVariantMap> &all = m_rows->rows();
    const auto incomplete = std::count_if(all.cbegin(), all.cend(), [](const QVariantMap &row) {
        return row.value(QStringLiteral("missing")).toInt() > 0;
    });
    QString line = QString::number(all.size()) + QStringLiteral(" charts");
    if (incomplete > 0)
        line += QStringLiteral(" · ") + QString::number(incomplete) + QStringLiteral(" incomplete");
    return line;
}

int ManageTitlesViewModel::rowIndex(const QString &titleId) const
{
    return m_rows->indexOf("titleId", titleId);
}

QString ManageTitlesViewModel::nameOf(const QString &titleId) const
{
    const int row = rowIndex(titleId);
    // An unknown chart gives a null name rather than an access at row -1.
    return row < 0 ? QString() : m_rows->rows().at(row).value(QStringLiteral("name")).toString();
}

void ManageTitlesViewModel::setQuery(const QString &text)
{
    m_shown->setQuery(text);
}

void ManageTitlesViewModel::setSort(int sort)
{
    // The value arrives as a plain int, so one outside 0 to addedOldest is dropped before it
    // reaches the proxy.
    if (sort < 0 || sort > int(ItemSort::addedOldest))
        return;
    const bool wasIncompleteFirst = m_shown->incompleteFirst();
    m_shown->setIncompleteFirst(false);
    m_shown->setSortValue(sort);
    // setIncompleteFirst() emits no signal, so turning it off is announced here. Otherwise the
    // page could miss it when the regular order chosen is the one already set.
    if (wasIncompleteFirst)
        Q_EMIT listChanged();
}

void ManageTitlesViewModel::chooseIncompleteFirst()
{
    if (m_shown->incompleteFirst())
        return;
    m_shown->setIncompleteFirst(true);
    Q_EMIT listChanged();
}

bool ManageTitlesViewModel::create(const QString &typedName)
{
    const QString name = typedName.trimmed();
    if (name.isEmpty())
        return false;
    return runAction(QStringLiteral("create"), [this, name](AccountViewModel &account) -> QCoro::Task<> {
        QPointer self(this);
        const RemoteTitle title = co_await account.createTitle(ensembleId(), name);
        if (!self)
            co_return;
        // The rows are copied, extended and set as a whole. A new title that comes without counts
        // is missing every part. created() follows last, so that nameOf() already knows the chart
        // when the page opens it.
        QList<QVariantMap> rows = m_rows->rows();
        rows.append(rowOf(title));
        m_rows->setRows(std::move(rows));
        Q_EMIT created(title.id);
    });
}

bool ManageTitlesViewModel::rename(const QString &titleId, const QString &typedName)
{
    const QString name = typedName.trimmed();
    // The chart has to be listed before its name is compared, since an unknown one has no name to
    // compare with.
    if (name.isEmpty() || rowIndex(titleId) < 0 || isUnchangedText(name, nameOf(titleId)))
        return false;
    return runAction(QStringLiteral("rename:") + titleId, [this, titleId, name](AccountViewModel &account) -> QCoro::Task<> {
        QPointer self(this);
        co_await account.renameTitle(ensembleId(), titleId, name);
        if (self)
            co_await reload();
    });
}

bool ManageTitlesViewModel::remove(const QString &titleId)
{
    if (rowIndex(titleId) < 0)
        return false;
    return runAction(QStringLiteral("delete:") + titleId, [this, titleId](AccountViewModel &account) -> QCoro::Task<> {
        QPointer self(this);
        co_await account.deleteTitle(ensembleId(), titleId);
        if (self)
            co_await reload();
    });
}
