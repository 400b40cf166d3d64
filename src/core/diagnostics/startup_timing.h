// Start-up milestones on their own logging category, "tambrel.startup", which
// is off unless QT_LOGGING_RULES turns it on ("tambrel.startup.info=true").
// The start-up benchmark reads these lines; a normal run pays one check.
#pragma once

#include "core/diagnostics/log_areas.h"

namespace startup_timing {
// Whether anyone listens; callers skip their hooks when not.
bool enabled();
// Writes "<milestone> <ms>" (milliseconds since the library was loaded) the
// first time `milestone` is reached; later calls with the same milestone do
// nothing. Safe from any thread (frames are swapped on the render thread).
void reached(const char *milestone);
} // namespace startup_timing
