/*
 * Changes the held index through one shared setter, so a listener hears indexChanged before the
 * signal naming the kind of move.
 */
#include "features/home/pdf/reader_position.h"

bool ReaderPosition::set(int index)
{
    if (index == m_index)
        return false;
    m_index = index;
    Q_EMIT indexChanged();
    return true;
}

void ReaderPosition::moveTo(int index)
{
    if (set(index))
        Q_EMIT moved(index);
}

void ReaderPosition::jumpTo(int index)
{
    if (set(index))
        Q_EMIT jumped(index);
}

void ReaderPosition::reset(int index)
{
    set(index);
}
