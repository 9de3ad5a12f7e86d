// Printing the notebook's timeline: one readable line per entry, or one JSON object per line.
#pragma once

#include <string>

#include "sim/notebook/notebook.h"

namespace sim::scenario {

// "    12.345 ms  aux-in    3C 00 00 08 00 00"
std::string FormatTimelineText(const TimelineEntry& entry);
// {"time_ms":12.345,"time_ns":12345000,"kind":"aux-in","detail":"3C 00 ...","bytes":[60,0,...]}
// Reports add "dx", "dy", "flags" and "buttonFlags".
std::string FormatTimelineJson(const TimelineEntry& entry);
std::string JsonEscape(const std::string& text);

} // namespace sim::scenario
