// The four list orders and the search-and-sort proxy every list page uses.
#include "core/models/item_sort.h"
#include "core/models/name_filter_proxy_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

namespace {
// Checks sortItems, which orders a plain list, and NameFilterProxyModel, which orders and filters
// a model. Both are fed from small lists of names with an optional date. For the proxy, ItemModel
// publishes those items under two roles, and Filtered joins model, proxy and a model tester, so
// that wrong row signals fail a test even when the final list is right. The tests set an order or
// a query on the proxy and compare the names read back through it.
struct Item {
    QString name;
    std::optional<QDateTime> added;
    bool operator==(const Item &) const = default;
};

// Only the year differs between two results, and UTC keeps the order free of the machine's time
// zone.
QDateTime at(int year)
{
    return QDateTime(QDate(year, 6, 1), QTime(12, 0), Qt::UTC);
}

QStringList names(const QList<Item> &items)
{
    QStringList out;
    for (const Item &i : items)
        out << i.name;
    return out;
}

QString nameOf(const Item &i)
{
    return i.name;
}

// Custom roles start above Qt::UserRole to stay clear of Qt's own. The proxy is told their names,
// not these numbers, so roleNames below has to list both.
constexpr int kNameRole = Qt::UserRole + 1;
constexpr int kDateRole = Qt::UserRole + 2;

// A list model as the repositories publish theirs: a name and an "added" date per row.
class ItemModel : public QStandardItemModel {
public:
    using QStandardItemModel::QStandardItemModel;
    // Replaces the whole content: a proxy on top sees a reset and then one insert per item, not a
    // single change.
    void setItems(const QList<Item> &items)
    {
        clear();
        for (const Item &i : items) {
            auto *row = new QStandardItem;
            row->setData(i.name, kNameRole);
            if (i.added)
                row->setData(*i.added, kDateRole);
            // The row gets its data before it is added, so the proxy can filter and place it on
            // insertion. From here on the model owns it.
            appendRow(row);
        }
    }
    QHash<int, QByteArray> roleNames() const override { return {{kNameRole, "name"}, {kDateRole, "createdAt"}}; }
};

// The proxy over a model of `items`, as a page sets it up.
struct Filtered {
    // The model is filled before the proxy is attached, so the proxy takes in existing rows here;
    // later calls of setItems test the live path.
    explicit Filtered(const QList<Item> &items)
    {
        model.setItems(items);
        proxy.setRoles("name", "createdAt");
        proxy.setSourceModel(&model);
    }
    QStringList names() const
    {
        QStringList out;
        for (int row = 0; row < proxy.rowCount(); ++row)
            out << proxy.index(row, 0).data(kNameRole).toString();
        return out;
    }
    // The order of these members matters: they are destroyed in reverse, so the tester goes before
    // the proxy it watches and the proxy before its model.
    ItemModel model;
    NameFilterProxyModel proxy;
    QAbstractItemModelTester tester{&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest};
};
} // namespace

class TestItemSort : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void labelsAndTexts()
    {
        QCOMPARE(ItemSortOptions().labels(), (QStringList{u"A-Z"_qs, u"Z-A"_qs, u"Newest"_qs, u"Oldest"_qs}));
        QCOMPARE(itemSortText(ItemSort::nameDesc), u"ItemSort.nameDesc"_qs);
        QCOMPARE(ItemSortOptions().label(ItemSortOptions::AddedOldest), u"Oldest"_qs);
        // The option list and the sort enum must share their numbers, or an option picked by
        // number would select a different order.
        QCOMPARE(int(ItemSortOptions::NameDesc), int(ItemSort::nameDesc));
    }

    void sortOrders_data()
    {
        QTest::addColumn<int>("sort");
        QTest::addColumn<QStringList>("expected");
        // Case is ignored, or Banana would come before apple. Accented letters are not sorted by
        // language: é has a higher code than z, so éclair comes last.
        QTest::newRow("A-Z") << int(ItemSort::nameAsc) << QStringList{u"apple"_qs, u"Banana"_qs, u"zeta"_qs, u"éclair"_qs};
        QTest::newRow("Z-A") << int(ItemSort::nameDesc) << QStringList{u"éclair"_qs, u"zeta"_qs, u"Banana"_qs, u"apple"_qs};
        // By year this is 2024, 2010, 2001, 1999.
        QTest::newRow("Newest") << int(ItemSort::addedNewest)
                                << QStringList{u"zeta"_qs, u"apple"_qs, u"éclair"_qs, u"Banana"_qs};
        QTest::newRow("Oldest") << int(ItemSort::addedOldest)
                                << QStringList{u"Banana"_qs, u"éclair"_qs, u"apple"_qs, u"zeta"_qs};
    }
    void sortOrders()
    {
        QFETCH(int, sort);
        QFETCH(QStringList, expected);
        const QList<Item> items{{u"éclair"_qs, at(2001)}, {u"Banana"_qs, at(1999)}, {u"zeta"_qs, at(2024)},
                                {u"apple"_qs, at(2010)}};
        const QList<Item> before = items;
        const auto sorted = sortItems<Item>(items, ItemSort(sort), nameOf, [](const Item &i) { return *i.added; });
        QCOMPARE(names(sorted), expected);
        QCOMPARE(items, before);
    }

    // "b" and "B" count as equal, and either may come first. The last two names are therefore
    // compared as a set, and only the place of "a" is fixed.
    void equalNamesIgnoringCaseHaveNoFixedOrder()
    {
        const QList<Item> items{{u"b"_qs, {}}, {u"B"_qs, {}}, {u"a"_qs, {}}};
        const auto sorted = sortItems<Item>(items, ItemSort::nameAsc, nameOf, [](const Item &) { return at(2000); });
        QCOMPARE(sorted.first().name, u"a"_qs);
        QCOMPARE(QSet<QString>({sorted[1].name, sorted[2].name}), QSet<QString>({u"b"_qs, u"B"_qs}));
    }

    void queryMatchesCaseInsensitiveSubstrings_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected"); // in A-Z order
        QTest::newRow("empty") << QString() << QStringList{u"Abacus"_qs, u"Crab"_qs, u"Hymn"_qs, u"TAB"_qs};
        QTest::newRow("only spaces") << u"   "_qs << QStringList{u"Abacus"_qs, u"Crab"_qs, u"Hymn"_qs, u"TAB"_qs};
        // The query is trimmed for matching only: " aB " finds Abacus, Crab and TAB, and a query
        // of blanks hides nothing.
        QTest::newRow("ab in any case") << u" aB "_qs << QStringList{u"Abacus"_qs, u"Crab"_qs, u"TAB"_qs};
        QTest::newRow("no match") << u"xyz"_qs << QStringList{};
    }
    void queryMatchesCaseInsensitiveSubstrings()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        // The items go in from Z to A, so the expected order cannot come from the model by chance.
        Filtered f({{u"TAB"_qs, {}}, {u"Hymn"_qs, {}}, {u"Crab"_qs, {}}, {u"Abacus"_qs, {}}});
        f.proxy.setSort(ItemSort::nameAsc);
        f.proxy.setQuery(query);
        QCOMPARE(f.proxy.query(), query); // stored untrimmed
        QCOMPARE(f.names(), expected);
        QCOMPARE(f.proxy.count(), expected.size());
    }

    // A missing date counts as the start of 1970, which puts the undated item between 1960 and
    // 1971 instead of always at one end.
    void itemsWithoutDateSortAsTheEpoch_data()
    {
        QTest::addColumn<int>("sort");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("Newest") << int(ItemSort::addedNewest) << QStringList{u"new"_qs, u"undated"_qs, u"old"_qs};
        QTest::newRow("Oldest") << int(ItemSort::addedOldest) << QStringList{u"old"_qs, u"undated"_qs, u"new"_qs};
    }
    void itemsWithoutDateSortAsTheEpoch()
    {
        QFETCH(int, sort);
        QFETCH(QStringList, expected);
        Filtered f({{u"undated"_qs, {}}, {u"old"_qs, at(1960)}, {u"new"_qs, at(1971)}});
        f.proxy.setSort(ItemSort(sort));
        QCOMPARE(f.names(), expected);
    }

    // The proxy follows its model: a search stays applied to rows that come
    // later, and a change of the order is told once.
    void followsItsModelAndTellsChanges()
    {
        Filtered f({{u"a"_qs, at(2000)}});
        QCOMPARE(f.proxy.sortValue(), -1); // the model's own order until a page picks one
        f.proxy.setQuery(u"a"_qs);
        QSignalSpy counts(&f.proxy, &NameFilterProxyModel::countChanged);
        QSignalSpy sorts(&f.proxy, &NameFilterProxyModel::sortChanged);
        f.model.setItems({{u"ab"_qs, at(2001)}, {u"b"_qs, at(2002)}, {u"a"_qs, at(2000)}});
        // "b" is filtered out although it came after the query was set. "ab" stays ahead of "a"
        // because no order has been picked yet; A-Z would swap them.
        QCOMPARE(f.names(), (QStringList{u"ab"_qs, u"a"_qs}));
        // The number of signals is left open, since the rows arrive one by one.
        QVERIFY(!counts.isEmpty());

        f.proxy.setSort(ItemSort::nameDesc);
        f.proxy.setSort(ItemSort::nameDesc);
        QCOMPARE(sorts.count(), 1);
        QCOMPARE(f.names(), (QStringList{u"ab"_qs, u"a"_qs}));
        // Z-A gave the same list as the model's own order, so only this switch shows that sorting
        // really moves rows.
        f.proxy.setSort(ItemSort::nameAsc);
        QCOMPARE(f.names(), (QStringList{u"a"_qs, u"ab"_qs}));
    }
};

QTEST_GUILESS_MAIN(TestItemSort)
#include "tst_item_sort.moc"
