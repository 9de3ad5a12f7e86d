// zyr_icount: instructions per input report on the packet path, counted by callgrind.
//
//   zyr_icount [--touches N] [--limit N] [--machine]
//
// Started normally, the program runs itself under Debian's valgrind (callgrind) and prints, per
// model (0x70, 0x4F, 0x20) and stroke, the instructions one input report costs from the interrupt
// hook to the class driver's service callback: the hook at the port's interrupt level, the packet
// ring, the port driver's DPC, the filter's service callback with the gesture engine and its event
// signals, the class driver, the pacing of the virtual clock at the pad's report rate, the timers the
// touch starts and their timer packets. The kernel stand-in's bookkeeping (IRQL, DPC queue, timers,
// clock) is counted with it, as is the class driver's sink that tallies the reports and events.
// Left out: building the notebook, user mode's start-up and the consumption of the events after
// each touch (the control center's work).
//
// Each measurement is N touches (10 by default) after one touch that is not counted; a report is a
// record the class driver received (timer packets included). Every counted touch must have produced
// its stroke's gesture (bench/packet_path.h), or the row says which is missing. Instruction counts
// do not depend on the machine's load, unlike times. Exit status: 0 when every row is within the
// limit (2,000 by default) and made its gesture, 1 otherwise, 2 when callgrind could not be run.
//
// --machine prints one line per row for zyr_bench: "icount MODEL STROKE INSTRUCTIONS_PER_REPORT OK".
#include <sys/wait.h>
#include <unistd.h>

#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/packet_path.h"
#include "platform/kernel/km_sim.h"

namespace {

const std::uint8_t kModels[] = {0x70, 0x4F, 0x20};

std::string RowName(std::uint8_t model, drive::Stroke stroke) {
    char name[32];
    std::snprintf(name, sizeof name, "0x%02X/%s", model, drive::StrokeName(stroke));
    return name;
}

// Under callgrind: measures every row, one callgrind dump per row named after it, and prints the
// row's report count and gesture check.
int RunChild(int touches) {
    km::SetFaultHandler([](const std::string& message) {
        std::fprintf(stderr, "kernel misuse: %s\n", message.c_str());
        std::abort();
    });
    CALLGRIND_START_INSTRUMENTATION;
    for (std::uint8_t model : kModels) {
        km::ResetMachine();
        drive::PacketPath path(model);
        if (!path.Error().empty()) {
            std::printf("row %02X * error %s\n", model, path.Error().c_str());
            continue;
        }
        for (drive::Stroke stroke : drive::kAllStrokes) {
            path.Touch(stroke); // the engine's state after a touch is where every counted touch starts
            path.ClearTally();
            CALLGRIND_ZERO_STATS;
            for (int t = 0; t < touches; ++t) {
                CALLGRIND_TOGGLE_COLLECT;
                path.FeedTouch(stroke);
                CALLGRIND_TOGGLE_COLLECT;
                path.ConsumeEvents();
            }
            const std::string name = RowName(model, stroke);
            CALLGRIND_DUMP_STATS_AT(name.c_str());
            std::string check = drive::CheckStrokeOnModel(model, stroke, path.Tally());
            if (check.empty() && !drive::ModelHasGesture(model, stroke)) {
                check = drive::kNoGesture;
            }
            std::printf("row %s %llu %llu %s\n", name.c_str(),
                        static_cast<unsigned long long>(path.Tally().reports),
                        static_cast<unsigned long long>(path.Tally().padPackets),
                        check.empty() ? "ok" : check.c_str());
            path.ClearTally();
        }
    }
    km::ResetMachine();
    return 0;
}

// The instructions of each dump, by its trigger's name.
std::map<std::string, unsigned long long> ReadDumps(const std::string& dir) {
    std::map<std::string, unsigned long long> totals;
    for (int part = 1; part < 200; ++part) {
        std::ifstream in(dir + "/cg.out." + std::to_string(part));
        if (!in) {
            continue;
        }
        std::string line;
        std::string name;
        unsigned long long total = 0;
        bool haveTotal = false;
        const std::string trigger = "desc: Trigger: Client Request: ";
        while (std::getline(in, line)) {
            if (line.rfind(trigger, 0) == 0) {
                name = line.substr(trigger.size());
            } else if (line.rfind("summary: ", 0) == 0 || line.rfind("totals: ", 0) == 0) {
                total = std::strtoull(line.c_str() + line.find(' ') + 1, nullptr, 10);
                haveTotal = true;
            }
        }
        if (!name.empty() && haveTotal) {
            totals[name] = total;
        }
    }
    return totals;
}

int RunParent(const char* self, int touches, unsigned long long limit, bool machine) {
    char dirTemplate[] = "/tmp/zyr_icount_XXXXXX";
    const char* dir = ::mkdtemp(dirTemplate);
    if (dir == nullptr) {
        std::fprintf(stderr, "zyr_icount: no temporary folder\n");
        return 2;
    }
    const std::string out = std::string(dir) + "/cg.out";
    const std::string rows = std::string(dir) + "/rows.txt";
    const std::string command = "valgrind --tool=callgrind --instr-atstart=no --collect-atstart=no "
                                "--callgrind-out-file=" +
                                out + " '" + self + "' --child --touches " + std::to_string(touches) + " > " +
                                rows + " 2> " + std::string(dir) + "/valgrind.txt";
    const int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(
            stderr, "zyr_icount: callgrind did not run (is valgrind installed?); see %s/valgrind.txt\n", dir);
        return 2;
    }
    const auto totals = ReadDumps(dir);
    std::ifstream in(rows);
    std::string line;
    bool allGood = true;
    if (!machine) {
        std::printf("Instructions per input report (callgrind; %d touches per row after one uncounted)\n",
                    touches);
        std::printf("%-14s %9s %9s %14s %14s  %s\n", "row", "reports", "packets", "instructions",
                    "per report", "gesture");
    }
    int rowCount = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string tag;
        std::string name;
        words >> tag >> name;
        if (tag != "row") {
            continue;
        }
        std::string rest;
        unsigned long long reports = 0;
        unsigned long long packets = 0;
        if (name.find('*') != std::string::npos) {
            std::getline(words, rest);
            std::printf("%-14s the notebook did not start:%s\n", name.c_str(), rest.c_str());
            allGood = false;
            continue;
        }
        words >> reports >> packets;
        std::getline(words, rest);
        if (!rest.empty() && rest[0] == ' ') {
            rest.erase(0, 1);
        }
        const auto found = totals.find(name);
        const unsigned long long instructions = found == totals.end() ? 0 : found->second;
        const double perReport =
            reports > 0 ? static_cast<double>(instructions) / static_cast<double>(reports) : 0;
        const bool within = found != totals.end() && reports > 0 && perReport <= static_cast<double>(limit);
        const bool gestureGood = rest == "ok" || rest == drive::kNoGesture;
        allGood = allGood && within && gestureGood;
        ++rowCount;
        if (machine) {
            std::printf("icount %s %.0f %s\n", name.c_str(), perReport,
                        rest == "ok" ? "ok" : (rest == drive::kNoGesture ? "none" : "missing"));
        } else {
            std::printf("%-14s %9llu %9llu %14llu %14.0f  %s%s\n", name.c_str(), reports, packets,
                        instructions, perReport,
                        rest == drive::kNoGesture ? "none (the model has no such gesture)" : rest.c_str(),
                        within ? "" : "  (over the limit)");
        }
    }
    if (!machine) {
        std::printf("limit: %llu instructions per report; %s\n", limit,
                    allGood && rowCount > 0 ? "every row within" : "NOT MET");
    }
    std::system(("rm -rf '" + std::string(dir) + "'").c_str());
    return allGood && rowCount > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    int touches = 10;
    unsigned long long limit = 2000;
    bool child = false;
    bool machine = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--child") {
            child = true;
        } else if (arg == "--machine") {
            machine = true;
        } else if (arg == "--touches" && i + 1 < argc) {
            touches = std::atoi(argv[++i]);
        } else if (arg == "--limit" && i + 1 < argc) {
            limit = std::strtoull(argv[++i], nullptr, 10);
        } else {
            std::fprintf(stderr, "usage: zyr_icount [--touches N] [--limit N] [--machine]\n");
            return 2;
        }
    }
    if (touches < 1) {
        touches = 1;
    }
    if (child) {
        if (!RUNNING_ON_VALGRIND) {
            std::fprintf(stderr, "zyr_icount: --child runs under callgrind only\n");
            return 2;
        }
        return RunChild(touches);
    }
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        std::fprintf(stderr, "zyr_icount: cannot find its own program file\n");
        return 2;
    }
    self[length] = '\0';
    return RunParent(self, touches, limit, machine);
}
