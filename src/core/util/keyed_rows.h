// Brings the rows of a list model to a new list in place, matching rows by
// their key: rows that went are removed, one row dragged elsewhere is one move,
// and the rest are moved up or inserted front to back. A view that follows the
// model keeps its delegates and its scroll position, where a reset would
// build every row anew at the top of the list.
#pragma once

#include <QList>
#include <QSet>

#include <utility>

// `steps` does each change on the model's own list, inside the model's
// begin/end calls: remove(row); move(from, to), `to` counted once the row has
// left `from`; insert(row, wanted row); update(row, wanted row) for a row whose
// key stayed (it tells a view only when the row's values differ). `current`
// is read once, before the first step, so it may be the list the steps change.
template <typename Row, typename KeyOf, typename Steps>
void syncKeyedRows(const QList<Row> &current, const QList<Row> &wanted, KeyOf keyOf, Steps &&steps)
{
    using Key = std::decay_t<decltype(keyOf(std::declval<const Row &>()))>;
    QList<Key> keys;
    keys.reserve(current.size());
    for (const Row &row : current)
        keys.append(keyOf(row));
    QSet<Key> kept;
    for (const Row &row : wanted)
        kept.insert(keyOf(row));
    // Rows that are gone, back to front so that rows keep their numbers.
    for (int row = int(keys.size()) - 1; row >= 0; --row) {
        if (kept.contains(keys.at(row)))
            continue;
        steps.remove(row);
        keys.removeAt(row);
    }
    // One row moved (a drag) is one move, whichever way it went.
    if (keys.size() == wanted.size()) {
        int first = 0, last = int(wanted.size()) - 1;
        while (first <= last && keys.at(first) == keyOf(wanted.at(first)))
            ++first;
        while (last > first && keys.at(last) == keyOf(wanted.at(last)))
            --last;
        if (first < last) {
            const auto sameKeys = [&](int a, int b, int n) {
                for (int i = 0; i < n; ++i)
                    if (keys.at(a + i) != keyOf(wanted.at(b + i)))
                        return false;
                return true;
            };
            const int span = last - first;
            if (keys.at(first) == keyOf(wanted.at(last)) && sameKeys(first + 1, first, span)) {
                steps.move(first, last);
                keys.move(first, last);
            } else if (keys.at(last) == keyOf(wanted.at(first)) && sameKeys(first, first + 1, span)) {
                steps.move(last, first);
                keys.move(last, first);
            }
        }
    }
    // Then front to back: each row is right already, moves up from further
    // down, or is new.
    for (int row = 0; row < wanted.size(); ++row) {
        const Row &item = wanted.at(row);
        const Key key = keyOf(item);
        if (row < keys.size() && keys.at(row) == key) {
            steps.update(row, item);
            continue;
        }
        const qsizetype from = keys.indexOf(key, row + 1);
        if (from >= 0) {
            steps.move(int(from), row);
            keys.move(from, row);
            steps.update(row, item);
        } else {
            steps.insert(row, item);
            keys.insert(row, key);
        }
    }
}

// The steps for a list model whose rows are `rows`, values that compare with
// ==: each change inside the model's begin/end calls, and an update told only
// when the row's values differ. The model names this a friend (the begin/end
// calls are protected).
template <typename Model, typename Row>
struct ListModelRowSteps {
    Model &model;
    QList<Row> &rows;
    void remove(int row)
    {
        model.beginRemoveRows({}, row, row);
        rows.removeAt(row);
        model.endRemoveRows();
    }
    void move(int from, int to)
    {
        // Qt names the row the moved one goes in front of, before the move.
        model.beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
        rows.move(from, to);
        model.endMoveRows();
    }
    void insert(int row, const Row &values)
    {
        model.beginInsertRows({}, row, row);
        rows.insert(row, values);
        model.endInsertRows();
    }
    void update(int row, const Row &values)
    {
        if (rows.at(row) == values)
            return;
        rows[row] = values;
        Q_EMIT model.dataChanged(model.index(row), model.index(row));
    }
};

// Brings `model`'s `rows` to `wanted` in place (syncKeyedRows).
template <typename Model, typename Row, typename KeyOf>
void syncListModelRows(Model &model, QList<Row> &rows, const QList<Row> &wanted, KeyOf keyOf)
{
    syncKeyedRows(rows, wanted, keyOf, ListModelRowSteps<Model, Row>{model, rows});
}
