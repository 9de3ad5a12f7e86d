// Scenario text parsed and, when it is good, run on a fresh notebook with tight limits.
//
// Kept out: commands that reach files or the installation (registry load, import and save, install,
// uninstall, reboot, logon, the favourites dialogs) and the control center, whose real program runs
// on threads and would make every input slow. The rest runs as zyrsim runs it, without history, so
// that the streamed timeline, the expectations' counting and the delivery of raw bytes are reached.
// A run may ask for at most 20 s of virtual time and 4,096 raw bytes.
//
// Beyond the sanitizers and the kernel stand-in's misuse checks (fatal): a failed run says why in
// printable text naming the file; a run that delivered its raw bytes reports none undelivered; the
// expectations that held and failed add up to at most the scenario's expectations.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "sim/scenario/scenario.h"

namespace {

namespace sc = sim::scenario;

constexpr vclock::Time kVirtualTimeLimit = 20 * vclock::kSecond;
constexpr std::size_t kRawByteLimit = 4096;

bool Excluded(const std::string& text) {
    std::string lower;
    lower.reserve(text.size());
    for (char c : text) {
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    for (const char* word : {"registry", "install", "reboot", "logon", "fav", "control-center"}) {
        if (lower.find(word) != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool Printable(const std::string& text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FaultsAreFatal();
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (Excluded(text)) {
        return 0;
    }
    sc::ParseResult parsed = sc::ParseScenario(text, "fuzz.zsc");
    for (const std::string& error : parsed.errors) {
        fuzz::Check(Printable(error), "an error is printable text");
    }
    if (!parsed.ok()) {
        return 0;
    }
    vclock::Time total = 0;
    std::size_t raw = 0;
    int expectations = 0;
    for (const sc::Step& step : parsed.scenario.steps) {
        total += step.duration;
        raw += step.bytes.size();
        expectations += step.kind == sc::StepKind::Expect ? 1 : 0;
    }
    if (total > kVirtualTimeLimit || raw > kRawByteLimit) {
        return 0;
    }
    parsed.scenario.controlCenter = false;
    km::ResetMachine();
    {
        sc::RunOptions options;
        options.stopAtFirstFailure = false;
        options.factoryFile = ZYR_FACTORY_REG;
        options.keepHistory = false;
        sc::Runner runner(parsed.scenario, options);
        std::uint64_t entries = 0;
        runner.Machine().AddTimelineSink([&entries](const sim::TimelineEntry&) { ++entries; });
        const bool ran = runner.Run();
        if (!ran) {
            fuzz::Check(!runner.Error().empty(), "a failed run says why");
            fuzz::Check(runner.Error().rfind("fuzz.zsc", 0) == 0 ||
                            runner.Error().find("factory") != std::string::npos,
                        "a failed run names the file");
            fuzz::Check(Printable(runner.Error()), "the reason is printable text");
        } else {
            fuzz::Check(runner.RawBytesNotDelivered() == 0, "a run that succeeded delivered its raw bytes");
        }
        fuzz::Check(runner.ExpectationsPassed() + static_cast<int>(runner.Failures().size()) <= expectations,
                    "no more expectation results than expectations");
        fuzz::Check(runner.Machine().Entries().empty() && runner.Frames().empty(), "no history is kept");
    }
    km::ResetMachine();
    return 0;
}
