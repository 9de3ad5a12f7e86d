// The interrupt hook stores most bytes of a running pad inline and hands the rest to the
// assembler's full step. Fed the same stream, a context driven through the hook and one driven
// through the full step alone must agree after every byte: what was consumed, the byte position,
// AssemblyBytes, the assembly phase, the ring and its write position, the reset-marker memory, the
// raw capture and the port driver's queue requests. The streams mix valid packets of each kind
// with garbage, reset answers, relative packets (the pad falling back), raw capture and byte
// positions the port driver left out of step.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "driver/device_context.h"
#include "driver/port_stream.h"

namespace {

struct Pad {
    const char* name;
    UCHAR model;
    UCHAR portKind;
};

void PrintTo(const Pad& pad, std::ostream* out) {
    *out << pad.name;
}

class HookPathTest : public ::testing::TestWithParam<Pad> {
protected:
    struct Side {
        std::unique_ptr<DeviceContext> context;
        DEVICE_OBJECT device{};
        MOUSE_STATE mouseState = MouseIdle;
        int queued = 0;
    };

    void SetUp() override {
        for (Side* side : {&hook_, &plain_}) {
            side->context = std::make_unique<DeviceContext>();
            DeviceContext* c = side->context.get();
            std::memset(c, 0, sizeof(DeviceContext));
            c->FilterSignature = kFilterSignature;
            SetContextStartingValues(c);
            side->device.DeviceExtension = c;
            c->SelfDevice = &side->device;
            c->DeviceReady = 1;
            c->ActivePort = 0;
            c->Ports[0].ModelCode = GetParam().model;
            c->Ports[0].PortKind = GetParam().portKind;
            c->CallContext = &side->queued;
            c->QueueMousePacket = [](PVOID count) { ++*static_cast<int*>(count); };
        }
    }

    // One byte to both sides; false (with a failure) when they part.
    bool Feed(UCHAR b, int step) {
        UCHAR byte = b;
        BOOLEAN continueProcessing = FALSE;
        MOUSE_INPUT_DATA input{};
        OUTPUT_PACKET output{};
        MOUSE_RESET_SUBSTATE subState = ExpectingReset;
        const BOOLEAN returned = IsrHook(&hook_.device, &input, &output, 0x21, &byte, &continueProcessing,
                                         &hook_.mouseState, &subState);
        const bool hookConsumed = returned == TRUE && continueProcessing == FALSE;
        const bool plainConsumed = AssembleRunningPadByte(plain_.context.get(), b, &plain_.mouseState);
        EXPECT_EQ(hookConsumed, plainConsumed) << "step " << step;
        return hookConsumed == plainConsumed && Same(step);
    }

    bool Same(int step) {
        const DeviceContext& h = *hook_.context;
        const DeviceContext& p = *plain_.context;
        EXPECT_EQ(hook_.mouseState, plain_.mouseState) << "step " << step;
        EXPECT_EQ(0, std::memcmp(h.AssemblyBytes, p.AssemblyBytes, sizeof(h.AssemblyBytes)))
            << "step " << step;
        EXPECT_EQ(0, std::memcmp(h.SyntheticBytes, p.SyntheticBytes, sizeof(h.SyntheticBytes)))
            << "step " << step;
        EXPECT_EQ(h.AssemblyPhase, p.AssemblyPhase) << "step " << step;
        EXPECT_EQ(h.Ports[0].BytePosition, p.Ports[0].BytePosition) << "step " << step;
        EXPECT_EQ(h.LastPortByte[0], p.LastPortByte[0]) << "step " << step;
        EXPECT_EQ(h.ResetMarkerSeen, p.ResetMarkerSeen) << "step " << step;
        EXPECT_EQ(h.PacketRingWrite, p.PacketRingWrite) << "step " << step;
        EXPECT_EQ(h.RawCaptureWrite, p.RawCaptureWrite) << "step " << step;
        EXPECT_EQ(hook_.queued, plain_.queued) << "step " << step;
        return !::testing::Test::HasFailure();
    }

    bool SameRings() {
        const DeviceContext& h = *hook_.context;
        const DeviceContext& p = *plain_.context;
        for (ULONG i = 0; i < kPacketRingSize; ++i) {
            const PacketRingEntry& a = h.PacketRing[i];
            const PacketRingEntry& b = p.PacketRing[i];
            if (a.Data != b.Data || a.Kind != b.Kind || a.Index != b.Index) {
                ADD_FAILURE() << "ring entry " << i << " differs";
                return false;
            }
        }
        EXPECT_EQ(0, std::memcmp(h.RawCapture, p.RawCapture, sizeof(h.RawCapture)));
        return true;
    }

    // Both sides alike: what the port driver and the other handlers change between bytes.
    void SetMouseState(ULONG value) {
        hook_.mouseState = static_cast<MOUSE_STATE>(value);
        plain_.mouseState = static_cast<MOUSE_STATE>(value);
    }
    void SetRawCapture(LONG mode) {
        hook_.context->RawCaptureMode = mode;
        plain_.context->RawCaptureMode = mode;
    }
    void ForgetResetMarker() {
        hook_.context->ResetMarkerSeen = 0;
        plain_.context->ResetMarkerSeen = 0;
    }

    Side hook_;
    Side plain_;
};

// A packet the model takes as valid, with drawn contents.
int ValidPacket(const Pad& pad, std::uint32_t r, UCHAR out[6]) {
    for (int k = 0; k < 6; ++k) {
        out[k] = static_cast<UCHAR>(r >> (k * 5));
    }
    if (pad.model == kModelPlainMouse) {
        out[0] = static_cast<UCHAR>((out[0] & 0x07) | 0x08 | ((out[1] >> 3) & 0x10) | ((out[2] >> 2) & 0x20));
        return 3;
    }
    if (pad.portKind == ABSOLUTE_REPORT_4BYTE) {
        UCHAR first = static_cast<UCHAR>(out[0] & 0xC3);
        if (pad.model == 0x20) {
            first |= 0x08;
        }
        const int parityBits[3] = {4, 5, 2};
        for (int k = 0; k < 3; ++k) {
            int ones = 0;
            for (int n = 0; n < 8; ++n) {
                ones += (out[1 + k] >> n) & 1;
            }
            if (ones % 2 == 0) {
                first = static_cast<UCHAR>(first | (1 << parityBits[k]));
            }
        }
        out[0] = first;
        return 4;
    }
    if (pad.model == 0x30) {
        out[0] = static_cast<UCHAR>((out[0] & 0x03) | 0x3C);
        out[1] &= 0x0F;
        out[3] = static_cast<UCHAR>((out[3] & 0xC1) | 0x38);
        out[4] &= 0x0F;
        return 6;
    }
    out[0] = static_cast<UCHAR>((out[0] & 0xF3) | 0x04);
    out[3] = static_cast<UCHAR>((out[3] & 0xF1) | 0x02);
    return 6;
}

TEST_P(HookPathTest, InlineBytesAgreeWithTheFullStep) {
    std::uint64_t state = 0x9E3779B97F4A7C15ULL ^ GetParam().model;
    auto next = [&state]() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state >> 33);
    };
    int step = 0;
    for (int round = 0; round < 20000; ++round) {
        const std::uint32_t r = next();
        UCHAR bytes[6];
        int count = 0;
        switch (r % 16) {
        case 0: // garbage
            count = 1 + static_cast<int>((r >> 4) % 6);
            for (int k = 0; k < count; ++k) {
                bytes[k] = static_cast<UCHAR>(next());
            }
            break;
        case 1: // a reset answer
            bytes[0] = 0xAA;
            bytes[1] = 0x00;
            count = 2;
            break;
        case 2: // a relative packet: the pad fell back
            bytes[0] = 0x08;
            bytes[1] = static_cast<UCHAR>(r >> 8) & 0x3F;
            bytes[2] = static_cast<UCHAR>(r >> 16) & 0x3F;
            count = 3;
            break;
        case 3: // the port driver or a handler between bytes
            if ((r >> 4) % 4 == 0) {
                SetMouseState((r >> 8) % 7);
            } else if ((r >> 4) % 4 == 1) {
                SetRawCapture(hook_.context->RawCaptureMode == 0 && (r >> 8) % 8 == 0 ? 1 : 0);
            } else {
                ForgetResetMarker();
            }
            break;
        default:
            count = ValidPacket(GetParam(), next(), bytes);
            break;
        }
        for (int k = 0; k < count; ++k) {
            ASSERT_TRUE(Feed(bytes[k], step++));
        }
    }
    ASSERT_TRUE(SameRings());
    // The stream made packets: the comparison was not between two idle contexts.
    if (GetParam().portKind != WHEEL_MOUSE) {
        EXPECT_GT(hook_.queued, 1000);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, HookPathTest,
                         ::testing::Values(Pad{"six_byte", 0x70, ABSOLUTE_REPORT},
                                           Pad{"six_byte_model_30", 0x30, ABSOLUTE_REPORT},
                                           Pad{"four_byte", 0x20, ABSOLUTE_REPORT_4BYTE},
                                           Pad{"four_byte_model_21", 0x21, ABSOLUTE_REPORT_4BYTE},
                                           Pad{"three_byte", kModelPlainMouse, REGULAR_MODE},
                                           Pad{"no_assembler", 0x70, WHEEL_MOUSE}),
                         [](const ::testing::TestParamInfo<Pad>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
