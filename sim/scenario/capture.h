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
#include <functional>
#include <istream>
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
// Reads the whole file (at most kMaxCaptureBytes) and keeps every byte: for small captures.
Capture LoadCapture(const std::string& path);

// Reads a capture as a stream and keeps nothing: `each` gets every byte with its time, so a capture
// of any length takes the same memory. Lines end in LF, CRLF or CR; a control character inside a
// line, a line longer than kMaxCaptureLine and more than `limit` bytes of input are errors. Errors
// go to *errors (the first kMaxCaptureErrors of them); the scan stops at the last of those. Returns
// the number of capture bytes read; a capture without one is an error.
constexpr std::size_t kMaxCaptureLine = 64 * 1024;
constexpr std::size_t kMaxCaptureErrors = 20;
std::uint64_t ScanCapture(std::istream& in, const std::string& fileName, std::uint64_t limit,
                          const std::function<void(vclock::Time, std::uint8_t)>& each,
                          std::vector<std::string>* errors);

} // namespace sim::scenario
