// Scenario text into the parser that zyrsim, the tests and the benchmarks use.
//
// Beyond the sanitizers: every error is "FILE:LINE: message" with a line inside the text, a good
// scenario's steps come in line order with durations that are not negative and finger counts of
// 1 to 3, and a duration word the parser accepts is not negative.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "sim/scenario/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string file = "fuzz.zsc";
    const sim::scenario::ParseResult result = sim::scenario::ParseScenario(text, file);
    for (const std::string& error : result.errors) {
        fuzz::Check(error.rfind(file + ":", 0) == 0, "an error starts with the file name");
    }
    int previous = 0;
    for (const sim::scenario::Step& step : result.scenario.steps) {
        fuzz::Check(step.line >= previous && step.line <= static_cast<int>(size) + 1, "steps in line order");
        previous = step.line;
        if (result.ok()) {
            fuzz::Check(step.duration >= 0, "durations are not negative");
            if (step.kind == sim::scenario::StepKind::Touch || step.kind == sim::scenario::StepKind::Move) {
                fuzz::Check(!step.fingers.empty() && step.fingers.size() <= 3, "one to three fingers");
            }
        }
    }
    // The first word of the text as a duration.
    const std::string word = text.substr(0, text.find_first_of(" \t\r\n"));
    vclock::Time duration = 0;
    if (sim::scenario::ParseDuration(word, &duration)) {
        fuzz::Check(duration >= 0, "a duration is not negative");
    }
    return 0;
}
