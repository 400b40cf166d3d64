// The ids a list page has selected, in the order they were picked. The page's
// view model owns one and announces its changes; every operation that can
// leave it as it was says whether it changed it.
#pragma once

#include <QList>
#include <QVariantList>

class IdSelection {
public:
    const QList<qint64> &ids() const { return m_ids; }
    int count() const { return int(m_ids.size()); }
    bool isEmpty() const { return m_ids.isEmpty(); }
    bool contains(qint64 id) const { return m_ids.contains(id); }
    // Selects an id that was not selected, and deselects one that was.
    void toggle(qint64 id);
    // False when nothing was selected.
    bool clear();
    // False when `id` was not selected.
    bool remove(qint64 id);
    void assign(QList<qint64> ids) { m_ids = std::move(ids); }
    // For QML: the ids as numbers.
    QVariantList toVariantList() const;

private:
    QList<qint64> m_ids;
};
