/*
 * Each factory starts from a default object and sets its kind and only the fields that kind uses,
 * so the others keep their defaults; currentFileId then picks the field to read by kind.
 */
#include "features/home/viewmodels/home_view_state.h"

HomeViewState HomeViewState::loading()
{
    HomeViewState s;
    s.m_kind = Loading;
    return s;
}

HomeViewState HomeViewState::empty()
{
    HomeViewState s;
    s.m_kind = Empty;
    return s;
}

HomeViewState HomeViewState::error(QString message)
{
    HomeViewState s;
    s.m_kind = Error;
    s.m_message = std::move(message);
    return s;
}

HomeViewState HomeViewState::content(MusicFileMeta meta, QByteArray bytes)
{
    HomeViewState s;
    s.m_kind = Content;
    s.m_meta = std::move(meta);
    s.m_bytes = std::move(bytes);
    return s;
}

HomeViewState HomeViewState::setlistContent(SetlistWithFiles setlist, QList<qint64> fileIds)
{
    HomeViewState s;
    s.m_kind = SetlistContent;
    // Taken before the move below: afterwards the argument is moved-from and its record can't be
    // relied on.
    s.m_setlist = setlist.setlist();
    s.m_setlistWithFiles = std::move(setlist);
    s.m_fileIds = std::move(fileIds);
    return s;
}

HomeViewState HomeViewState::setlistEmpty(Setlist setlist)
{
    HomeViewState s;
    s.m_kind = SetlistEmpty;
    s.m_setlist = std::move(setlist);
    return s;
}

std::optional<qint64> HomeViewState::currentFileId(int index) const
{
    if (m_kind == Content)
        return m_meta.id();
    // With three ids, index 2 gives the last one, while 3 or -1 gives nothing instead of reading
    // out of range.
    if (m_kind == SetlistContent && index >= 0 && index < m_fileIds.size())
        return m_fileIds.at(index);
    return std::nullopt;
}
