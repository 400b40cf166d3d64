// The four orders every list of charts or setlists can be shown in.
#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <algorithm>
#include <functional>

class QJSEngine;
class QQmlEngine;

enum class ItemSort { nameAsc, nameDesc, addedNewest, addedOldest };

// "A-Z", "Z-A", "Newest", "Oldest".
QString itemSortLabel(ItemSort sort);
// "ItemSort.nameDesc".
QString itemSortText(ItemSort sort);
QList<ItemSort> allItemSorts();

// ItemSort as QML reads it: ItemSort.NameAsc and so on are the values of
// ItemSort itself, spelled with the capital QML asks of an enum's names, and
// every sort property a page binds holds an ItemSort as int.
class ItemSortOptions : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ItemSort)
    QML_SINGLETON
    Q_PROPERTY(QStringList labels READ labels CONSTANT FINAL)
public:
    enum Value {
        NameAsc = int(ItemSort::nameAsc),
        NameDesc = int(ItemSort::nameDesc),
        AddedNewest = int(ItemSort::addedNewest),
        AddedOldest = int(ItemSort::addedOldest)
    };
    Q_ENUM(Value)

    // Holds no state: QML makes one per engine.
    explicit ItemSortOptions(QObject *parent = nullptr) : QObject(parent) {}
    QStringList labels() const;
    Q_INVOKABLE QString label(int sort) const;
};

// A new list in the order of `sort`; `items` is left as it is. Names compare
// by their Unicode lower case, code unit by code unit (no locale collation);
// dates by the instant. No second key: equal keys may come out in any order.
template <typename T>
QList<T> sortItems(const QList<T> &items, ItemSort sort, const std::function<QString(const T &)> &nameOf,
                   const std::function<QDateTime(const T &)> &dateOf)
{
    QList<T> copy = items;
    switch (sort) {
    case ItemSort::nameAsc:
    case ItemSort::nameDesc: {
        // Lower-case each name once, not in every comparison.
        QList<std::pair<QString, qsizetype>> keys;
        keys.reserve(copy.size());
        for (qsizetype i = 0; i < copy.size(); ++i)
            keys.append({nameOf(copy[i]).toLower(), i});
        const bool asc = sort == ItemSort::nameAsc;
        std::sort(keys.begin(), keys.end(), [asc](const auto &a, const auto &b) {
            return asc ? a.first < b.first : b.first < a.first;
        });
        QList<T> out;
        out.reserve(copy.size());
        for (const auto &k : keys)
            out.append(copy[k.second]);
        return out;
    }
    case ItemSort::addedNewest:
        std::sort(copy.begin(), copy.end(), [&](const T &a, const T &b) { return dateOf(b) < dateOf(a); });
        return copy;
    case ItemSort::addedOldest:
        std::sort(copy.begin(), copy.end(), [&](const T &a, const T &b) { return dateOf(a) < dateOf(b); });
        return copy;
    }
    return copy;
}
