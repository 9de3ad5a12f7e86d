// Printing the notebook's timeline: one readable line per entry, or one JSON object per line.
#pragma once

#include <string>

#include "sim/notebook/notebook.h"

namespace sim::scenario {

// "    12.345 ms  aux-in    3C 00 00 08 00 00"
std::string FormatTimelineText(const TimelineEntry& entry);
// One JSON object: "t" (milliseconds, three decimals) and "kind" first, then the kind's fields:
//   aux       "dir" ("in": to the host, "out": to the device), "bytes" (numbers), "hex"
//   report    "dx", "dy", "buttons" (flag names), "wheel" (when the wheel flag is set), "flags",
//             "buttonFlags"
//   event     "name" (short name), "group" ("gesture", "scroll", "solvane"), "n" (number in group)
//   registry  "op", "key", "name", "value" (as the change has them)
//   check     "line", "ok", "seen"
// and "text", the readable detail, for every kind (pnp, power and note have only that).
std::string FormatTimelineJson(const TimelineEntry& entry);
// The text as a JSON string's contents: always valid JSON, whatever the bytes. Well-formed UTF-8
// is kept; a byte that is not (and a control character) is written as \u00XX, its value.
std::string JsonEscape(const std::string& text);
// The text for a terminal: well-formed UTF-8 is kept, every control character (C0, DEL, C1) and
// every byte that is no part of well-formed UTF-8 is written as \xHH.
std::string EscapeText(const std::string& text);

} // namespace sim::scenario
