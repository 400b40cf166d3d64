// The one place a reader keeps the chart it stands at. The reader's owner (the
// personal or the ensemble reader) holds it; the page view on screen, its load
// state and the overlay read it. Three ways to change it, told apart because
// each listener acts on a different one:
// - moveTo: the page view moved by itself (a turn); the owner hears moved()
//   and remembers the place, the view has already shown it;
// - jumpTo: the owner moved (a picker); the page view hears jumped() and
//   shows that chart in place;
// - reset: a fresh start (another sequence); nobody follows it, the host
//   builds a fresh page view that starts here.
// Writing `index` from QML is a jump (a page view on its own keeps one so a
// change of reading mode starts where the last view stood).
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class ReaderPosition : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int index READ index WRITE jumpTo NOTIFY indexChanged FINAL)
public:
    explicit ReaderPosition(QObject *parent = nullptr) : QObject(parent) {}

    int index() const { return m_index; }

    // Each is a no-op for the index already held.
    Q_INVOKABLE void moveTo(int index);
    void jumpTo(int index);
    void reset(int index);

Q_SIGNALS:
    void indexChanged();
    void moved(int index);
    void jumped(int index);

private:
    bool set(int index);

    int m_index = 0;
};
