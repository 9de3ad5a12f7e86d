// Captures of pad bytes for replay: one byte per entry with its time.
//
// Text form, one entry per line ('#' starts a comment):  TIME BYTE
//   TIME  milliseconds, decimal (12, 12.5) or a duration with a unit (12500us, 1.2s)
//   BYTE  hexadecimal (3C, 0x3C)
// Times must not decrease; only differences matter (the first byte goes out at once).
// A line that starts with '{' is read as a zyrsim --json timeline line: its "aux" entries with
// "dir":"in" give their bytes at "t", and every other JSON line is skipped, so a run's own timeline
// replays.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/kernel/virtual_clock.h"

namespace sim::scenario {

struct Capture {
    std::vector<std::pair<vclock::Time, std::uint8_t>> bytes;
    std::vector<std::string> errors; // "FILE:LINE: message"
    bool ok() const { return errors.empty(); }
};

Capture ParseCapture(const std::string& text, const std::string& fileName);
Capture LoadCapture(const std::string& path);

} // namespace sim::scenario
