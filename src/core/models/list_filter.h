// Search by name and sort for one list: the screen feeds the items and the
// search text and shows `filtered`. Every setter recomputes at once.
#pragma once

#include "core/models/item_sort.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// The signals of every ListFilter; the template below holds the items.
class ListFilterBase : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged FINAL)
    Q_PROPERTY(int sort READ sortValue WRITE setSortValue NOTIFY sortChanged FINAL)
public:
    using QObject::QObject;

    QString query() const { return m_query; }
    void setQuery(const QString &text);
    ItemSort sort() const { return m_sort; }
    void setSort(ItemSort sort);
    int sortValue() const { return int(m_sort); }
    void setSortValue(int sort);

    // The stand-in date of an item without one: the epoch, in local time.
    static const QDateTime &_epoch();

Q_SIGNALS:
    void sourceChanged();
    void queryChanged();
    void sortChanged();
    void filteredChanged();

protected:
    virtual void recompute() = 0;

private:
    QString m_query;
    ItemSort m_sort = ItemSort::addedNewest;
};

template <typename T>
class ListFilter : public ListFilterBase {
public:
    ListFilter(std::function<QString(const T &)> nameOf, std::function<std::optional<QDateTime>(const T &)> dateOf,
               QObject *parent = nullptr)
        : ListFilterBase(parent), nameOf(std::move(nameOf)), dateOf(std::move(dateOf))
    {
        setObjectName(QStringLiteral("ListFilter"));
    }

    const std::function<QString(const T &)> nameOf;
    const std::function<std::optional<QDateTime>(const T &)> dateOf;

    const QList<T> &source() const { return m_source; }
    const QList<T> &filtered() const { return m_filtered; }

    // A new list always counts as a change, even the same one again.
    void setSource(const QList<T> &items)
    {
        m_source = items;
        Q_EMIT sourceChanged();
        recompute();
    }

protected:
    void recompute() override
    {
        const QString q = query().trimmed().toLower();
        QList<T> candidates;
        if (q.isEmpty()) {
            candidates = m_source;
        } else {
            for (const T &item : m_source) {
                if (nameOf(item).toLower().contains(q))
                    candidates.append(item);
            }
        }
        const auto dateOrEpoch = [this](const T &item) { return dateOf(item).value_or(_epoch()); };
        m_filtered = sortItems<T>(candidates, sort(), nameOf, dateOrEpoch);
        Q_EMIT filteredChanged();
    }

private:
    QList<T> m_source;
    QList<T> m_filtered;
};
