// What the home screen reopens when it starts: the welcome page, the last
// chart, the last setlist, or the library's first chart. Kept free of the
// database so that the rule can be read (and checked) in one place.
#pragma once

#include "data/music/models/music_file.h"
#include "data/music/models/setlist.h"

#include <optional>

namespace home_reopening {

// The name under which the example chart is stored.
inline const QString exampleChartName = QStringLiteral("Gran Vals - Velmoza (example)");

// True when the library holds a chart other than the example chart.
bool hasOwnMusic(const MusicFileList &files);

// The setlist opened last among those ever opened. Candidates are compared
// front to back and the best so far stays only when it is strictly later,
// so among equal times the one further back in the list wins.
std::optional<Setlist> lastOpenedSetlist(const SetlistList &setlists);

// The chart whose lower-cased name comes first in plain character-code order.
std::optional<MusicFileMeta> firstByLowerName(const MusicFileList &files);

struct Choice {
    enum class Kind { Welcome, FirstChart, Setlist, LastChart };
    Kind kind = Kind::Welcome;
    qint64 id = 0; // the chart's or the setlist's id; 0 for the welcome page
    friend bool operator==(const Choice &, const Choice &) = default;
};

// `lastChart` is the library's most recently opened chart (or its newest
// import when none was ever opened). A setlist wins only when it was opened
// strictly later than the chart; equal times open the chart.
Choice choose(const MusicFileList &files, const std::optional<MusicFileMeta> &lastChart,
              const SetlistList &setlists);

} // namespace home_reopening
