// The whole driver path per packet: interrupt hook, PacketRing, the port driver's DPC, the filter's
// service callback, the model's handler and the class driver, on a notebook whose pad has been
// identified and switched to absolute mode. The bytes are encoded before the timing starts, so the
// pad firmware and the controller cost nothing here; what remains besides the driver is the kernel
// stand-in's IRQL and DPC bookkeeping and the port and class driver models, which are small.
//
// One iteration is one whole touch (contact, motion, lift, the frames without a finger after it),
// so the engine goes through the same states every time; the tap also waits for its timers, whose
// packets come back through the ring like the pad's and are counted as packets.
#include <cstdio>
#include <vector>

#include "bench/budget.h"
#include "bench/direct_feed.h"
#include "bench/gestures.h"

namespace {

void BM_PacketPath(benchmark::State& state, std::uint8_t model, drive::Stroke stroke) {
    km::ResetMachine();
    sim::NotebookConfig config;
    config.pad = sim::IdentityForModel(model);
    drive::DirectFeed feed(config);
    if (!feed.Ready() || feed.Context()->DeviceReady != 1) {
        state.SkipWithError("the pad was not identified");
        return;
    }
    // The event groups are open and switched on, so the engine's event signalling is measured too.
    drive::OpenAllEventGroups(feed.Context());
    const auto packets = drive::EncodeStroke(model, stroke);
    const std::vector<std::uint8_t> bytes = drive::Concat(packets);
    const bool waitTimers = stroke == drive::Stroke::Tap;

    // One touch before timing, counting the packets that reach the class driver (timer packets
    // included); the engine's state after it is the state every timed touch starts from.
    const std::uint64_t before = feed.ReportsSeen();
    feed.Bytes(bytes);
    if (waitTimers) {
        feed.Run(drive::kTimerSettle);
    }
    const double packetsPerTouch = static_cast<double>(feed.ReportsSeen() - before);
    if (packetsPerTouch < static_cast<double>(packets.size())) {
        state.SkipWithError("packets were lost on the way to the class driver");
        return;
    }
    // Timer packets are 6 or 4 bytes like the pad's, but they do not cross the aux port.
    const double auxBytesPerTouch = static_cast<double>(bytes.size());

    for (auto _ : state) {
        feed.Bytes(bytes);
        if (waitTimers) {
            feed.Run(drive::kTimerSettle);
        }
    }
    drive::SetBudgetCounters(state, packetsPerTouch, auxBytesPerTouch);
    state.counters["packets_per_touch"] = packetsPerTouch;
    if (feed.BadButtonReports() != 0) {
        state.SkipWithError("a report carried unknown button flags");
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
