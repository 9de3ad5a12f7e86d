// zyrsim: runs a scenario on the simulated notebook and prints its timeline.
//
//   zyrsim [--json] FILE
//
// Exit status: 0 when the scenario ran; 1 for a bad command line; 2 for a bad scenario (every bad
// line is named as FILE:LINE: message); 3 when the kernel stand-in recorded misuse while it ran.
#include <cstdio>
#include <string>

#include "platform/kernel/km_sim.h"
#include "sim/scenario/scenario.h"
#include "sim/scenario/timeline_format.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: zyrsim [--json] SCENARIO\n"
                         "  runs a scenario file on the simulated notebook and prints the timeline\n"
                         "  --json   one JSON object per line instead of readable text\n");
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    bool json = false;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--json") {
            json = true;
        } else if (arg == "-h" || arg == "--help") {
            Usage();
            return 0;
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "zyrsim: unknown option %s\n", arg.c_str());
            return Usage();
        } else if (file.empty()) {
            file = arg;
        } else {
            std::fprintf(stderr, "zyrsim: one scenario at a time\n");
            return Usage();
        }
    }
    if (file.empty()) {
        return Usage();
    }

    sim::scenario::ParseResult parsed = sim::scenario::LoadScenario(file);
    if (!parsed.ok()) {
        for (const std::string& error : parsed.errors) {
            std::fprintf(stderr, "%s\n", error.c_str());
        }
        std::fprintf(stderr, "zyrsim: %zu error(s); nothing was run\n", parsed.errors.size());
        return 2;
    }

    km::ResetMachine();
    int status = 0;
    {
        sim::scenario::Runner runner(parsed.scenario);
        const bool ran = runner.Run();
        for (const sim::TimelineEntry& entry : runner.Machine().Timeline()) {
            const std::string line =
                json ? sim::scenario::FormatTimelineJson(entry) : sim::scenario::FormatTimelineText(entry);
            std::printf("%s\n", line.c_str());
        }
        if (!ran) {
            std::fprintf(stderr, "zyrsim: %s\n", runner.Error().c_str());
            status = 3;
        } else if (!km::Faults().empty()) {
            for (const std::string& fault : km::Faults()) {
                std::fprintf(stderr, "zyrsim: kernel misuse: %s\n", fault.c_str());
            }
            status = 3;
        }
    }
    km::ResetMachine();
    return status;
}
