/*
 * Keeps picked ids in a list where toggling appends, so an id deselected and picked again comes
 * last.
 */
#include "core/models/id_selection.h"

void IdSelection::toggle(qint64 id)
{
    if (m_ids.contains(id))
        m_ids.removeAll(id);
    else
        m_ids.append(id);
}

bool IdSelection::clear()
{
    if (m_ids.isEmpty())
        return false;
    m_ids.clear();
    return true;
}

bool IdSelection::remove(qint64 id)
{
    // Takes out every copy, since assign() does not filter duplicates.
    return m_ids.removeAll(id) > 0;
}

QVariantList IdSelection::toVariantList() const
{
    QVariantList out;
    out.reserve(m_ids.size());
    for (qint64 id : m_ids)
        out << id;
    return out;
}
