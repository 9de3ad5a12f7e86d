// Hostile input: seeded random packets, random settings and random pauses for timers, through the
// pad, the interrupt hook, the ring and the service callback, plus arbitrary byte patterns put
// straight into the ring. Nothing may fault (the sanitizers and the kernel-misuse check of the test
// main catch that), only the six button flags may ever reach the class driver, and the engine's
// bounded state must stay inside its bounds.
#include <random>

#include "driver/engine/engine.h"
#include "driver/engine/model_table.h"
#include "sim/pad/pad.h"
#include "tests/engine/engine_harness.h"

namespace engine_test {
namespace {

constexpr ULONG kAllButtonFlags = kLeftDown | kLeftUp | kRightDown | kRightUp | kMiddleDown | kMiddleUp;

// Every touchpad model of the model table and the plain mouse.
const std::uint8_t kModels[] = {0x01, 0x20, 0x21, 0x30, 0x31, 0x40, 0x41, 0x42, 0x43, 0x4F, 0x50,
                                0x51, 0x52, 0x53, 0x54, 0x61, 0x62, 0x63, 0x64, 0x70, 0x71, 0x72};

constexpr int kStepsPerModel = 1200;

class HostilePacketsTest : public EngineHarness {
protected:
    std::mt19937 rng_;

    int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
    std::uint8_t Byte() { return static_cast<std::uint8_t>(Uniform(0, 255)); }
    bool Chance(int percent) { return Uniform(0, 99) < percent; }

    // Any byte user mode could send for the pad settings and the per-application switches; the
    // pad stays switched on so that events are signalled.
    void ScrambleSettings() {
        DeviceContext* c = Context();
        for (ULONG i = 8; i <= 52; ++i) {
            c->SettingsBlock[i] = Chance(50) ? static_cast<UCHAR>(Uniform(0, 2)) : Byte();
        }
        c->SettingsBlock[96] = static_cast<UCHAR>(Uniform(0, 1));
        for (UCHAR& s : c->AppGestureSwitches) {
            s = Chance(80) ? 1 : Byte();
        }
        c->TypingGuardTaps = static_cast<UCHAR>(Chance(10));
        c->TypingGuardGestures = static_cast<UCHAR>(Chance(10));
        c->TypingGuardCover = static_cast<UCHAR>(Chance(10));
    }

    // A finger frame near the previous one (so that strokes form) or anywhere.
    sim::PadFrame RandomFrame(sim::PadFrame previous) {
        sim::PadFrame f = previous;
        if (Chance(15)) {
            f.fingers = Uniform(0, 3);
        }
        for (sim::Finger& finger : f.f) {
            if (Chance(10)) {
                finger = {Uniform(-100, 4200), Uniform(-100, 4200)};
            } else {
                finger.x += Uniform(-40, 40);
                finger.y += Uniform(-40, 40);
            }
        }
        f.width = static_cast<std::uint8_t>(Uniform(0, 15));
        f.pressure = Byte();
        f.palm = Chance(10);
        f.tapMark = Chance(20);
        f.left = Chance(8);
        f.right = Chance(8);
        f.rocker = Chance(8);
        f.rockNibble = Chance(8) ? static_cast<std::uint8_t>(0x10 << Uniform(0, 3)) : 0;
        return f;
    }

    // Any six bytes that the standard layout's validity test lets through.
    std::vector<std::uint8_t> RandomValidSixBytes() {
        std::vector<std::uint8_t> p(6);
        for (auto& b : p) {
            b = Byte();
        }
        p[0] = static_cast<std::uint8_t>((p[0] & ~0x0C) | 0x04);
        p[3] = static_cast<std::uint8_t>((p[3] & ~0x0E) | 0x02);
        return p;
    }

    // Arbitrary bytes, or one of the engine's special patterns, written into the ring as the
    // interrupt hook would, then the model's handler run on them directly.
    void FeedDirect(std::uint8_t model) {
        DeviceContext* c = Context();
        const ULONG length = model == 0x01 ? 3 : (model == 0x20 || model == 0x21) ? 4 : 6;
        static const std::uint8_t kSpecial[][6] = {
            {0x04, 0x00, 0x00, 0x02, 0x00, 0x00}, {0x3C, 0x00, 0x00, 0x00, 0x00, 0x00},
            {0x34, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x38, 0x00, 0x00, 0x00, 0x00, 0x00},
            {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
        };
        std::uint8_t bytes[6];
        const bool special = Chance(30);
        const int pattern = Uniform(0, 5);
        for (ULONG i = 0; i < 6; ++i) {
            bytes[i] = special ? kSpecial[pattern][i] : Byte();
        }
        for (ULONG i = 0; i < length; ++i) {
            c->PacketRing[c->PacketRingWrite % kPacketRingSize].Data = bytes[i];
            c->PacketRingWrite = (c->PacketRingWrite + 1) % kPacketRingSize;
        }
        ReportHandler handler = ReportHandlerForModel(model);
        ASSERT_NE(handler, nullptr);
        MOUSE_INPUT_DATA report{};
        handler(c, &report);
        EXPECT_EQ(report.Buttons & ~kAllButtonFlags, 0u);
    }

    void CheckReportsAndState() {
        for (const MOUSE_INPUT_DATA& r : Reports()) {
            EXPECT_EQ(r.Buttons & ~kAllButtonFlags, 0u) << std::hex << r.Buttons;
            EXPECT_EQ(r.Flags, 0u);
        }
        const DeviceContext* c = Context();
        const UCHAR latched = c->Report.LatchedButtons;
        EXPECT_TRUE(latched == 0 || latched == 1 || latched == 2 || latched == 4) << int(latched);
        EXPECT_LE(c->Report.EdgeMotionCount, 50u);
        EXPECT_GE(c->Report.PressureLevel, 0);
        EXPECT_LE(c->Report.PressureLevel, 4);
        EXPECT_LE(c->Track.TrackedSamples, 256u);
        EXPECT_LE(c->Track.TwoFingerPackets, 256u);
        EXPECT_LE(c->Gestures.ThreeFingerPackets, 255u);
    }
};

TEST_F(HostilePacketsTest, RandomPacketsSettingsAndPausesOnEveryModel) {
    for (std::uint8_t model : kModels) {
        SCOPED_TRACE(testing::Message() << "model 0x" << std::hex << int(model));
        rng_.seed(0x5EED0000u + model);
        Start(model);
        const bool sixByte = model != 0x01 && model != 0x20 && model != 0x21 && model != 0x30;
        sim::PadFrame frame;
        for (int step = 0; step < kStepsPerModel; ++step) {
            SCOPED_TRACE(step);
            if (step % 150 == 0) {
                ScrambleSettings();
            }
            const int what = Uniform(0, 99);
            if (model == 0x01) {
                if (what < 85) {
                    Raw(sim::EncodeRelativePacket(Uniform(-300, 300), Uniform(-300, 300), Chance(30),
                                                  Chance(30), Chance(30)));
                } else {
                    FeedDirect(model);
                }
            } else if (what < 70) {
                frame = RandomFrame(frame);
                Packet(frame);
            } else if (what < 80 && sixByte) {
                Raw(RandomValidSixBytes());
            } else if (what < 92) {
                FeedDirect(model);
            } else {
                Wait(Uniform(1, 400) * vclock::kMillisecond);
            }
            CheckReportsAndState();
            if (HasFailure()) {
                return; // one failing step says enough
            }
        }
        TearDown();
    }
}

} // namespace
} // namespace engine_test
