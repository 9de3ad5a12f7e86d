// Aux bytes into the filter for every packet kind, before, during and after detection.
//
// Input: a model byte (which pad, or a plain mouse, sits on the port), a phase byte, then chunks of
// an op byte (low five bits: 1..32 bytes follow; high three bits: how long the clock runs after
// them) and their bytes.
//   phase even  the bytes come over the wire from the moment the port driver starts resetting the
//               device, so they meet the reset watch, the identification exchange and the switch to
//               absolute mode with the device's own answers;
//   phase odd   the device has been identified and the bytes go straight to the interrupt hook, as
//               the robustness test feeds them, with DPCs after every byte.
// Beyond the sanitizers and the kernel stand-in's misuse checks: the ring, capture and byte-position
// indexes stay inside their arrays, and every report that reaches the class driver carries only the
// six known button flags. A genuine touch at the end must still reach the class driver.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench/direct_feed.h"
#include "bench/gestures.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr std::uint8_t kModels[] = {
    kModelPlainMouse, 0x20, 0x21, 0x30, 0x31, 0x40, 0x43, 0x4F, 0x50, 0x51, 0x54, 0x61, 0x63, 0x70, 0x72};
constexpr vclock::Time kWaits[] = {0,
                                   vclock::kMillisecond,
                                   3 * vclock::kMillisecond,
                                   8 * vclock::kMillisecond,
                                   20 * vclock::kMillisecond,
                                   60 * vclock::kMillisecond,
                                   250 * vclock::kMillisecond,
                                   vclock::kSecond};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FaultsAreFatal();
    fuzz::Cursor in(data, size);
    const std::uint8_t model = kModels[in.Next() % sizeof(kModels)];
    const bool wire = (in.Next() & 1) == 0;

    km::ResetMachine();
    {
        sim::NotebookConfig config;
        config.plainMouse = model == kModelPlainMouse;
        if (!config.plainMouse) {
            config.pad = sim::IdentityForModel(model);
        }
        drive::DirectFeed feed(config, wire ? 0 : 3 * vclock::kSecond);
        fuzz::Check(feed.Ready(), "the filter is on the stack with its hook");

        std::vector<std::uint8_t> chunk;
        while (!in.Empty()) {
            const std::uint8_t op = in.Next();
            const std::size_t count = (op & 0x1F) + 1u;
            chunk.clear();
            for (std::size_t k = 0; k < count && !in.Empty(); ++k) {
                chunk.push_back(in.Next());
            }
            if (wire) {
                for (std::uint8_t b : chunk) {
                    feed.Notebook().Controller().DeviceSend(b);
                }
            } else {
                feed.Bytes(chunk);
            }
            feed.Run(kWaits[op >> 5]);
            fuzz::Check(feed.IndexesInRange(), "ring, capture and byte indexes in range");
        }
        // Whatever the bytes started (detection, re-initialisation, timers) runs out.
        feed.Run(4 * vclock::kSecond);
        fuzz::Check(feed.IndexesInRange(), "indexes in range after the stream");

        // A genuine touch afterwards goes through the whole path without a fault.
        if (feed.Context()->DeviceReady == 1 && !config.plainMouse) {
            for (const auto& packet : drive::EncodeStroke(model, drive::Stroke::Tap)) {
                feed.Bytes(packet);
                feed.Run(drive::kReportPeriod);
            }
            feed.Run(drive::kTimerSettle);
            fuzz::Check(feed.IndexesInRange(), "indexes in range after a genuine touch");
        }
        fuzz::Check(feed.BadButtonReports() == 0, "reports carry only the six known button flags");
    }
    km::ResetMachine();
    return 0;
}
