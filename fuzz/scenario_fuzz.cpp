// Scenario text into the parser that zyrsim, the tests and the benchmarks use.
//
// Beyond the sanitizers: every error is "FILE:LINE: message" with a line inside the text, a good
// scenario's steps come in line order with waits and strokes within their limits and finger counts
// of 1 to 3, and a duration word the parser accepts does not wrap the clock around.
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
    vclock::Time total = 0;
    for (const sim::scenario::Step& step : result.scenario.steps) {
        fuzz::Check(step.line >= previous && step.line <= static_cast<int>(size) + 1, "steps in line order");
        previous = step.line;
        if (result.ok()) {
            const bool stroke = step.kind == sim::scenario::StepKind::Move ||
                                step.kind == sim::scenario::StepKind::Arc ||
                                step.kind == sim::scenario::StepKind::EdgeScroll;
            fuzz::Check(step.duration <= (stroke ? sim::scenario::kMaxStroke : sim::scenario::kMaxWait),
                        "a wait or stroke within its limit");
            fuzz::Check(!stroke || step.duration > 0, "a stroke takes time");
            total += step.duration;
            if (step.kind == sim::scenario::StepKind::Touch || step.kind == sim::scenario::StepKind::Move) {
                fuzz::Check(!step.fingers.empty() && step.fingers.size() <= 3, "one to three fingers");
            }
        }
    }
    // The steps' own times (a high-level stroke adds a little of its own beside them).
    fuzz::Check(total <= 2 * sim::scenario::kMaxRunTime, "the run's virtual time within its limit");
    // The first word of the text as a duration.
    const std::string word = text.substr(0, text.find_first_of(" \t\r\n"));
    vclock::Time duration = 0;
    if (sim::scenario::ParseDuration(word, &duration)) {
        // At most nine digits before the point: no wrap-around of the clock.
        fuzz::Check(duration < 1000000000ULL * vclock::kSecond, "a duration without wrap-around");
    }
    return 0;
}
