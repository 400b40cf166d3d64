// The four list orders and the search-and-sort filter.
#include "core/models/item_sort.h"
#include "core/models/list_filter.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
struct Item {
    QString name;
    std::optional<QDateTime> added;
    bool operator==(const Item &) const = default;
};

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
std::optional<QDateTime> dateOf(const Item &i)
{
    return i.added;
}

ListFilter<Item> *makeFilter(QObject *parent)
{
    return new ListFilter<Item>(nameOf, dateOf, parent);
}
} // namespace

class TestItemSort : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void labelsAndTexts()
    {
        QCOMPARE(ItemSortOptions().labels(), (QStringList{u"A-Z"_qs, u"Z-A"_qs, u"Newest"_qs, u"Oldest"_qs}));
        QCOMPARE(itemSortText(ItemSort::nameDesc), u"ItemSort.nameDesc"_qs);
        QCOMPARE(ItemSortOptions().label(ItemSortOptions::AddedOldest), u"Oldest"_qs);
        QCOMPARE(int(ItemSortOptions::NameDesc), int(ItemSort::nameDesc));
    }

    void sortOrders_data()
    {
        QTest::addColumn<int>("sort");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("A-Z") << int(ItemSort::nameAsc) << QStringList{u"apple"_qs, u"Banana"_qs, u"zeta"_qs, u"éclair"_qs};
        QTest::newRow("Z-A") << int(ItemSort::nameDesc) << QStringList{u"éclair"_qs, u"zeta"_qs, u"Banana"_qs, u"apple"_qs};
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
        QTest::newRow("ab in any case") << u" aB "_qs << QStringList{u"Abacus"_qs, u"Crab"_qs, u"TAB"_qs};
        QTest::newRow("no match") << u"xyz"_qs << QStringList{};
    }
    void queryMatchesCaseInsensitiveSubstrings()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        QObject owner;
        auto *filter = makeFilter(&owner);
        filter->setSort(ItemSort::nameAsc);
        filter->setSource({{u"TAB"_qs, {}}, {u"Hymn"_qs, {}}, {u"Crab"_qs, {}}, {u"Abacus"_qs, {}}});
        filter->setQuery(query);
        QCOMPARE(filter->query(), query); // stored untrimmed
        QCOMPARE(names(filter->filtered()), expected);
    }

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
        QObject owner;
        auto *filter = makeFilter(&owner);
        filter->setSort(ItemSort(sort));
        filter->setSource({{u"undated"_qs, {}}, {u"old"_qs, at(1960)}, {u"new"_qs, at(1971)}});
        QCOMPARE(names(filter->filtered()), expected);
    }

    void notificationsAndCopies()
    {
        QObject owner;
        auto *filter = makeFilter(&owner);
        QCOMPARE(filter->sort(), ItemSort::addedNewest);
        filter->setQuery(u"a"_qs);
        QVERIFY(filter->filtered().isEmpty()); // nothing before the first source

        QSignalSpy filtered(filter, &ListFilterBase::filteredChanged);
        QSignalSpy sortSpy(filter, &ListFilterBase::sortChanged);
        QList<Item> list{{u"a"_qs, at(2000)}};
        filter->setSource(list);
        filter->setSource(list);
        QCOMPARE(filtered.count(), 2); // the same list again still publishes

        list.append({u"ab"_qs, at(2001)});
        QCOMPARE(filter->source().size(), 1); // the filter keeps its own copy

        filter->setSort(ItemSort::addedNewest);
        QCOMPARE(sortSpy.count(), 0);
        filter->setSort(ItemSort::nameDesc);
        QCOMPARE(sortSpy.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestItemSort)
#include "tst_item_sort.moc"
