// Capture text into the parser `zyrsim replay` reads its input with, both as a whole and as a
// stream with a size limit.
//
// Beyond the sanitizers: errors are printable text starting with the file name and stop at the
// stated count; a good capture has at least one byte, its times never go backwards and span at most
// the run's limit; the stream and the whole text give the same bytes; a limit below the text's size
// is reported, never silently cut.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "sim/scenario/capture.h"
#include "sim/scenario/scenario.h"

namespace sc = sim::scenario;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const sc::Capture capture = sc::ParseCapture(text, "fuzz.cap");
    fuzz::Check(capture.errors.size() <= sc::kMaxCaptureErrors + 1, "errors stop at the stated count");
    for (const std::string& error : capture.errors) {
        fuzz::Check(error.rfind("fuzz.cap", 0) == 0, "an error starts with the file name");
        for (char c : error) {
            fuzz::Check(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F,
                        "an error is printable text");
        }
    }
    if (capture.ok()) {
        fuzz::Check(!capture.bytes.empty(), "a good capture has bytes");
        for (std::size_t i = 1; i < capture.bytes.size(); ++i) {
            fuzz::Check(capture.bytes[i].first >= capture.bytes[i - 1].first, "times never go backwards");
        }
        fuzz::Check(capture.bytes.back().first - capture.bytes.front().first <= sc::kMaxRunTime,
                    "a capture spans at most the run's limit");
    } else {
        fuzz::Check(capture.bytes.empty(), "a bad capture gives no bytes");
    }

    std::istringstream stream(text);
    std::vector<std::pair<vclock::Time, std::uint8_t>> streamed;
    std::vector<std::string> errors;
    const std::uint64_t count = sc::ScanCapture(
        stream, "fuzz.cap", size,
        [&streamed](vclock::Time t, std::uint8_t b) { streamed.emplace_back(t, b); }, &errors);
    fuzz::Check(errors.empty() == capture.ok(), "the stream and the whole text agree on errors");
    if (capture.ok()) {
        fuzz::Check(streamed == capture.bytes && count == streamed.size(), "the stream gives the same bytes");
    }
    if (size > 0) {
        std::istringstream cut(text);
        std::vector<std::string> cutErrors;
        sc::ScanCapture(
            cut, "fuzz.cap", size - 1, [](vclock::Time, std::uint8_t) {}, &cutErrors);
        fuzz::Check(!cutErrors.empty(), "input beyond the limit is reported");
    }
    return 0;
}
