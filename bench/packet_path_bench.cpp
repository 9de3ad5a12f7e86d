// The whole driver path per input report, as it runs after a real start-up (bench/packet_path.h):
// the settings the command library downloads at start-up, the events handed to the driver and
// switched on, an editor in front. Each packet's bytes go through the interrupt hook, the PacketRing,
// the port driver's DPC, the filter's service callback, the model's handler (the gesture engine) and
// the class driver; the pad's report period then passes on the virtual clock, and after the lift the
// touch's timers run out, their timer packets coming back through the ring. The bytes are encoded
// before the timing starts, so the pad firmware and the controller cost nothing here; the kernel
// stand-in's bookkeeping and the port and class driver models are counted.
//
// One iteration is one whole touch, so the engine goes through the same states every time; after it
// the events the touch set are consumed, as the control center's workers do (a few look-ups, timed
// with it). A unit is a report the class driver received. Every touch must produce its stroke's
// gesture (CheckGesture): a benchmark whose gesture did not happen reports an error, not a figure.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/budget.h"
#include "bench/packet_path.h"

namespace {

void BM_PacketPath(benchmark::State& state, std::uint8_t model, drive::Stroke stroke) {
    km::ResetMachine();
    drive::PacketPath path(model);
    if (!path.Error().empty()) {
        state.SkipWithError(path.Error().c_str());
        return;
    }
    // One touch before timing: the engine's state after it is the state every timed touch starts
    // from, and its tally gives the reports per touch.
    path.Touch(stroke);
    const std::string first = drive::CheckStrokeOnModel(model, stroke, path.Tally());
    if (!first.empty()) {
        state.SkipWithError(first.c_str());
        return;
    }
    const double reportsPerTouch = static_cast<double>(path.Tally().reports);
    std::size_t auxBytes = 0;
    for (const auto& packet : drive::EncodeStroke(model, stroke)) {
        auxBytes += packet.size();
    }
    path.ClearTally();

    for (auto _ : state) {
        path.Touch(stroke);
    }
    const std::string check = drive::CheckStrokeOnModel(model, stroke, path.Tally());
    if (!check.empty()) {
        state.SkipWithError(check.c_str());
        return;
    }
    if (static_cast<double>(path.Tally().reports) !=
        reportsPerTouch * static_cast<double>(path.Tally().touches)) {
        state.SkipWithError("the touches did not all give the same reports");
        return;
    }
    if (path.Feed().BadButtonReports() != 0) {
        state.SkipWithError("a report carried unknown button flags");
        return;
    }
    drive::SetBudgetCounters(state, reportsPerTouch, static_cast<double>(auxBytes));
    state.counters["reports_per_touch"] = reportsPerTouch;
    if (!drive::ModelHasGesture(model, stroke)) {
        state.SetLabel("the model has no such gesture: a stroke without one");
    }
}

void RegisterPacketPaths() {
    const std::uint8_t models[] = {0x70, 0x4F, 0x20};
    for (std::uint8_t model : models) {
        for (drive::Stroke stroke : drive::kAllStrokes) {
            char name[64];
            std::snprintf(name, sizeof name, "BM_PacketPath/0x%02X/%s", model, drive::StrokeName(stroke));
            benchmark::RegisterBenchmark(
                name, [model, stroke](benchmark::State& s) { BM_PacketPath(s, model, stroke); });
        }
    }
}

const int registered = (RegisterPacketPaths(), 0);

} // namespace
