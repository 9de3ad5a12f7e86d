// Long aux streams into a pad that has been detected and put into absolute mode.
//
// Input: a model byte, then ops that build a stream of up to 64 KiB from genuine packets of the
// model's strokes and the input's own bytes, so that a short input reaches deep into a long stream:
//   op & 0x07  what comes next: 0-3 the next genuine packet (with byte (op >> 3) & 7 replaced by the
//              next input byte when op bit 6 is set), 4 the next 1..16 input bytes as they are,
//              5 the last chunk again (op >> 3) times, 6 a genuine packet cut short, 7 a pause of the
//              clock ((op >> 3) + 1 report periods) in which timers fire
// The bytes go straight to the interrupt hook, as the port driver's ISR passes them, with DPCs after
// every byte. Beyond the sanitizers and the kernel stand-in's misuse checks: the ring, capture and
// byte-position indexes stay inside their arrays, every report carries only the six known button
// flags, and a genuine stroke after the stream still reaches the class driver.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench/direct_feed.h"
#include "bench/gestures.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr std::uint8_t kModels[] = {0x20, 0x21, 0x30, 0x31, 0x40, 0x43, 0x4F,
                                    0x50, 0x51, 0x54, 0x61, 0x63, 0x70, 0x72};
constexpr std::size_t kStreamLimit = 64 * 1024;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FaultsAreFatal();
    fuzz::Cursor in(data, size);
    const std::uint8_t model = kModels[in.Next() % sizeof(kModels)];

    std::vector<std::vector<std::uint8_t>> genuine;
    for (drive::Stroke stroke : drive::kAllStrokes) {
        for (auto& packet : drive::EncodeStroke(model, stroke)) {
            genuine.push_back(std::move(packet));
        }
    }
    km::ResetMachine();
    {
        sim::NotebookConfig config;
        config.pad = sim::IdentityForModel(model);
        drive::DirectFeed feed(config, 3 * vclock::kSecond);
        fuzz::Check(feed.Ready(), "the filter is on the stack with its hook");
        fuzz::Check(feed.Context()->DeviceReady == 1, "the pad is detected before the stream");
        const std::uint64_t reportsBefore = feed.ReportsSeen();

        std::size_t next = 0;
        std::size_t sent = 0;
        std::vector<std::uint8_t> chunk;
        while (!in.Empty() && sent < kStreamLimit) {
            const std::uint8_t op = in.Next();
            switch (op & 0x07) {
            case 4: {
                chunk.clear();
                const std::size_t count = ((op >> 3) & 0x0F) + 1u;
                for (std::size_t k = 0; k < count && !in.Empty(); ++k) {
                    chunk.push_back(in.Next());
                }
                break;
            }
            case 5:
                for (int k = 0; k < (op >> 3) && sent < kStreamLimit; ++k) {
                    feed.Bytes(chunk);
                    sent += chunk.size();
                }
                continue;
            case 6:
                chunk = genuine[next++ % genuine.size()];
                chunk.resize(chunk.size() / 2);
                break;
            case 7:
                feed.Run(static_cast<vclock::Time>((op >> 3) + 1) * drive::kReportPeriod);
                fuzz::Check(feed.IndexesInRange(), "indexes in range after a pause");
                continue;
            default:
                chunk = genuine[next++ % genuine.size()];
                if ((op & 0x40) != 0) {
                    chunk[((op >> 3) & 0x07) % chunk.size()] = in.Next();
                }
                break;
            }
            feed.Bytes(chunk);
            sent += chunk.size();
            fuzz::Check(feed.IndexesInRange(), "ring, capture and byte indexes in range");
        }
        feed.Run(4 * vclock::kSecond);
        fuzz::Check(feed.IndexesInRange(), "indexes in range after the stream");

        // The driver may have re-initialised the pad after what it saw; once it is ready again, a
        // genuine stroke reaches the class driver.
        if (feed.Context()->DeviceReady == 1) {
            const std::uint64_t before = feed.ReportsSeen();
            for (const auto& packet : drive::EncodeStroke(model, drive::Stroke::OneFingerMove)) {
                feed.Bytes(packet);
                feed.Run(drive::kReportPeriod);
            }
            feed.Run(drive::kTimerSettle);
            fuzz::Check(feed.ReportsSeen() > before, "a genuine stroke after the stream is reported");
        }
        fuzz::Check(feed.ReportsSeen() >= reportsBefore, "report count only grows");
        fuzz::Check(feed.BadButtonReports() == 0, "reports carry only the six known button flags");
    }
    km::ResetMachine();
    return 0;
}
