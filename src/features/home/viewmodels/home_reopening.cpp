/*
 * Picks what to reopen purely from the lists handed in. choose() first asks for own music, then
 * weighs the latest opened setlist against the last chart, and takes the first chart by name when
 * neither was ever opened.
 */
#include "features/home/viewmodels/home_reopening.h"

#include <algorithm>

namespace home_reopening {

bool hasOwnMusic(const MusicFileList &files)
{
    return std::any_of(files.begin(), files.end(),
                       [](const MusicFileMeta &f) { return f.name() != exampleChartName; });
}

std::optional<Setlist> lastOpenedSetlist(const SetlistList &setlists)
{
    std::optional<Setlist> best;
    for (const Setlist &candidate : setlists) {
        if (!candidate.wasOpened())
            continue;
        if (best && best->lastOpenedAt() > candidate.lastOpenedAt())
            continue;
        best = candidate;
    }
    return best;
}

std::optional<MusicFileMeta> firstByLowerName(const MusicFileList &files)
{
    // For an empty list min_element returns end(), which must not be dereferenced.
    if (files.isEmpty())
        return std::nullopt;
    // QString's operator< compares UTF-16 code units, without locale collation.
    const auto it = std::min_element(files.begin(), files.end(), [](const MusicFileMeta &a, const MusicFileMeta &b) {
        return a.name().toLower() < b.name().toLower();
    });
    return *it;
}

Choice choose(const MusicFileList &files, const std::optional<MusicFileMeta> &lastChart,
              const SetlistList &setlists)
{
    if (!hasOwnMusic(files))
        return {};
    const std::optional<Setlist> setlist = lastOpenedSetlist(setlists);
    const bool chartOpened = lastChart && lastChart->wasOpened();
    if (!chartOpened && !setlist) {
        const auto first = firstByLowerName(files);
        return first ? Choice{Choice::Kind::FirstChart, first->id()} : Choice{};
    }
    // Without an opened chart the setlist wins unseen, so lastChart is dereferenced only after
    // chartOpened has shown that it is set.
    if (setlist && (!chartOpened || setlist->lastOpenedAt() > lastChart->lastOpenedAt()))
        return {Choice::Kind::Setlist, setlist->id()};
    return {Choice::Kind::LastChart, lastChart->id()};
}

} // namespace home_reopening
