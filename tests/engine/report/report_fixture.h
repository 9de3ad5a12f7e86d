// A fixture for the report path: one packet in, the one report the class driver got out.
#pragma once

#include "tests/engine/engine_harness.h"

#include "driver/engine/engine.h"
#include "driver/engine/model_table.h"

namespace engine_test {

// Setting bytes used by these tests.
constexpr ULONG kButtonEnable = 8;
constexpr ULONG kButtonLeft = 9;
constexpr ULONG kButtonMiddle = 10;
constexpr ULONG kButtonRight = 11;
constexpr ULONG kPalmSlider = 35;
constexpr ULONG kStvSlider = 36;
constexpr ULONG kSmEnable = 37;
constexpr ULONG kSmRadio = 38;
constexpr ULONG kSmRadio2Slider = 39;
constexpr ULONG kSlEnable = 40;
constexpr ULONG kEgsVEnable = 41;
constexpr ULONG kEdgeMotionArmed = 95;
constexpr ULONG kSlowDownActive = 96;

// Every touchpad model code of the model table.
const std::uint8_t kTouchpadModels[] = {0x20, 0x21, 0x30, 0x31, 0x40, 0x41, 0x42, 0x43, 0x4F, 0x50, 0x51,
                                        0x52, 0x53, 0x54, 0x61, 0x62, 0x63, 0x64, 0x70, 0x71, 0x72};

class ReportFixture : public EngineHarness {
protected:
    // Sends one frame; the report that reached the class driver for it.
    MOUSE_INPUT_DATA Send(const sim::PadFrame& frame) {
        Packet(frame);
        const std::vector<MOUSE_INPUT_DATA> reports = Reports();
        EXPECT_EQ(reports.size(), 1u);
        return reports.empty() ? MOUSE_INPUT_DATA{} : reports.back();
    }
    MOUSE_INPUT_DATA SendRaw(const std::vector<std::uint8_t>& bytes) {
        Raw(bytes);
        const std::vector<MOUSE_INPUT_DATA> reports = Reports();
        EXPECT_EQ(reports.size(), 1u);
        return reports.empty() ? MOUSE_INPUT_DATA{} : reports.back();
    }
    // Puts a packet into the ring as the interrupt hook would and calls the handler directly, for
    // byte patterns the pad's validity test would not let through; the handler's result.
    bool FeedDirect(const std::vector<std::uint8_t>& bytes, MOUSE_INPUT_DATA* report) {
        DeviceContext* c = Context();
        for (std::uint8_t b : bytes) {
            c->PacketRing[c->PacketRingWrite].Data = b;
            c->PacketRingWrite = (c->PacketRingWrite + 1) % kPacketRingSize;
        }
        return HandleTouchpadReport(c, report);
    }
    // A frame with the physical buttons (and the rocker flag) set.
    static sim::PadFrame WithButtons(sim::PadFrame frame, bool left, bool right, bool rocker = false) {
        frame.left = left;
        frame.right = right;
        frame.rocker = rocker;
        return frame;
    }
    // The pointer motion a model with the 16-step gain gives for a move from prev to now.
    static LONG Scaled(LONG now, LONG prev, ULONG gain) {
        return static_cast<LONG>(static_cast<ULONG>(now) * gain / 16) -
               static_cast<LONG>(static_cast<ULONG>(prev) * gain / 16);
    }
};

} // namespace engine_test
