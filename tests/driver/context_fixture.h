// A DeviceContext on its own, wired to a device object, for tests that drive the interrupt hook and
// the detection tables directly (no stack, no controller).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "driver/device_context.h"
#include "driver/port_stream.h"

struct HookByteResult {
    BOOLEAN returned;
    BOOLEAN continueProcessing;
    UCHAR byteOut;
};

class ContextFixture : public ::testing::Test {
protected:
    void SetUp() override {
        context = std::make_unique<DeviceContext>();
        std::memset(context.get(), 0, sizeof(DeviceContext));
        context->FilterSignature = kFilterSignature;
        SetContextStartingValues(context.get());
        device.DeviceExtension = context.get();
        context->SelfDevice = &device;
        KeInitializeDpc(&device.Dpc, CountDpc, this);
    }

    // A running pad of the given model on port 0.
    void RunningPad(UCHAR model, UCHAR portKind) {
        context->DeviceReady = 1;
        context->ActivePort = 0;
        context->Ports[0].ModelCode = model;
        context->Ports[0].PortKind = portKind;
    }

    // One byte through the hook, as the port driver would pass it (ContinueProcessing starts FALSE).
    HookByteResult Feed(UCHAR b) {
        UCHAR byte = b;
        BOOLEAN continueProcessing = FALSE;
        MOUSE_INPUT_DATA input{};
        OUTPUT_PACKET output{};
        BOOLEAN r =
            IsrHook(&device, &input, &output, 0x21, &byte, &continueProcessing, &mouseState, &subState);
        return {r, continueProcessing, byte};
    }
    void FeedAll(const std::vector<UCHAR>& bytes) {
        for (UCHAR b : bytes) {
            Feed(b);
        }
    }

    // Ring entries [from, from + n) as (data, kind, index) triples, wrapping at the end.
    std::vector<PacketRingEntry> Ring(ULONG from, ULONG n) const {
        std::vector<PacketRingEntry> out;
        for (ULONG k = 0; k < n; ++k) {
            out.push_back(context->PacketRing[(from + k) % kPacketRingSize]);
        }
        return out;
    }

    static VOID CountDpc(PKDPC, PVOID self, PVOID, PVOID) { ++static_cast<ContextFixture*>(self)->dpcRuns; }

    std::unique_ptr<DeviceContext> context;
    DEVICE_OBJECT device{};
    MOUSE_STATE mouseState = MouseIdle;
    MOUSE_RESET_SUBSTATE subState = ExpectingReset;
    int dpcRuns = 0;
};

inline void ExpectRing(const std::vector<PacketRingEntry>& got, const std::vector<UCHAR>& data, UCHAR kind) {
    ASSERT_EQ(got.size(), data.size());
    for (size_t k = 0; k < data.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(got[k].Data, data[k]);
        EXPECT_EQ(got[k].Kind, kind);
        EXPECT_EQ(got[k].Index, kind == kPacketKindSixByte ? k % 3 : k);
    }
}
