// Timers, timer DPCs and the control device against a kernel with a second processor: a timer's
// DPC may run after the cancel or restart that should have stopped it, and after removal has begun.
// The stand-in models that window (km::SetTimerDpcLatency); each case places a cancel, a restart or
// the removal inside it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "driver/device_context.h"
#include "driver/frame.h"
#include "platform/kernel/km_sim.h"
#include "sim/notebook/notebook.h"
#include "tests/driver/channel_fixture.h"

namespace {

constexpr vclock::Time kMs = vclock::kMillisecond;
constexpr vclock::Time kLatency = 3 * kMs;

// What a slot's DPC changes when it acts, so a test can tell whether it acted.
struct SlotCase {
    TimerSlotId slot;
    const char* name;
};

const SlotCase kSlots[] = {
    {TapTimer, "tap"},
    {DoubleTapTimer, "double-tap"},
    {DragLockTimer, "drag-lock"},
    {TypingGuardTapsTimer, "typing guard taps"},
    {TypingGuardGesturesTimer, "typing guard gestures"},
    {TypingGuardCoverTimer, "typing guard cover"},
    {AutoScrollTimer, "auto scroll"},
    {TouchYoungTimer, "touch young"},
    {EngineHoldTimer, "finger order hold"},
    {ReinitTimer, "re-initialisation"},
};

// A fingerprint of everything the timer DPCs touch: the flags they clear, the packets they inject
// and the pad bytes a re-initialisation sends.
struct Footprint {
    ULONG tapPending;
    ULONG doubleTapWindow;
    UCHAR touchYoung;
    UCHAR guardTaps;
    UCHAR guardGestures;
    UCHAR guardCover;
    UCHAR autoScroll;
    UCHAR fingerOrderHold;
    ULONG ringWrite;
    std::size_t padBytes;
    bool operator==(const Footprint& o) const {
        return tapPending == o.tapPending && doubleTapWindow == o.doubleTapWindow &&
               touchYoung == o.touchYoung && guardTaps == o.guardTaps && guardGestures == o.guardGestures &&
               guardCover == o.guardCover && autoScroll == o.autoScroll &&
               fingerOrderHold == o.fingerOrderHold && ringWrite == o.ringWrite && padBytes == o.padBytes;
    }
};

class TimerRaceTest : public ChannelTest {
protected:
    void SetUp() override {
        Start();
        km::SetTimerDpcLatency(kLatency);
    }
    void Arm() {
        c->Tap.TapPending = 1;
        c->Tap.DoubleTapWindow = 1;
        c->Tap.TouchYoung = 1;
        c->TypingGuardTaps = 1;
        c->TypingGuardGestures = 1;
        c->TypingGuardCover = 1;
        c->Scroll.AutoScrollArmed = 1;
        c->TwoFinger.FingerOrderHold = 1;
    }
    Footprint Now() const {
        return Footprint{c->Tap.TapPending,           c->Tap.DoubleTapWindow,       c->Tap.TouchYoung,
                         c->TypingGuardTaps,          c->TypingGuardGestures,       c->TypingGuardCover,
                         c->Scroll.AutoScrollArmed,   c->TwoFinger.FingerOrderHold, c->PacketRingWrite,
                         nb->Pad()->Received().size()};
    }
};

// A DPC that was already taken by the other processor when its timer was cancelled does nothing.
TEST_F(TimerRaceTest, DpcOvertakenByCancelDoesNothing) {
    for (const SlotCase& row : kSlots) {
        SCOPED_TRACE(row.name);
        Arm();
        StartTimerSlot(c, row.slot, 20);
        nb->Run(20 * kMs + kMs); // expired; its DPC waits on the other processor
        ASSERT_EQ(km::TimerDpcsInFlight(), 1);
        const Footprint before = Now();
        CancelTimerSlot(c, row.slot);
        nb->Run(kLatency + kMs);
        ASSERT_EQ(km::TimerDpcsInFlight(), 0);
        EXPECT_TRUE(Now() == before);
        nb->Run(500 * kMs);
        EXPECT_TRUE(Now() == before) << "nothing fires later either";
    }
}

// A DPC overtaken by a restart does nothing; the restarted timer's own DPC then acts.
TEST_F(TimerRaceTest, DpcOvertakenByRestartLeavesItToTheNewTimer) {
    for (const SlotCase& row : kSlots) {
        SCOPED_TRACE(row.name);
        Arm();
        StartTimerSlot(c, row.slot, 20);
        nb->Run(20 * kMs + kMs);
        ASSERT_EQ(km::TimerDpcsInFlight(), 1);
        const Footprint before = Now();
        StartTimerSlot(c, row.slot, 100);
        nb->Run(kLatency + kMs);
        EXPECT_TRUE(Now() == before);
        nb->Run(100 * kMs + kLatency);
        EXPECT_FALSE(Now() == before) << "the restarted timer acts when it expires";
        nb->Run(2 * vclock::kSecond); // let a re-initialisation finish
    }
}

// Removal with every timer armed, each at a different point: counting, expired with its DPC
// running on the other processor. No DPC may be left queued or running when the extension goes
// (the stand-in faults on IoDeleteDevice otherwise) and none may run afterwards.
TEST_F(TimerRaceTest, RemovalWaitsForTimerDpcsInFlight) {
    for (const SlotCase& row : kSlots) {
        SCOPED_TRACE(row.name);
        if (handle != 0) {
            km::UserCloseFile(handle);
            handle = 0;
        }
        nb.reset();
        km::ResetMachine();
        Start();
        km::SetTimerDpcLatency(kLatency);
        for (const SlotCase& other : kSlots) {
            StartTimerSlot(c, other.slot, other.slot == row.slot ? 10 : 400);
        }
        nb->Run(10 * kMs + kMs);
        ASSERT_EQ(km::TimerDpcsInFlight(), 1);
        km::UserCloseFile(handle);
        handle = 0;
        nb->Remove();
        EXPECT_EQ(km::TimerDpcsInFlight(), 0);
        EXPECT_EQ(nb->FilterDevice(), nullptr);
        nb->Run(vclock::kSecond);
        EXPECT_TRUE(km::Idle());
    }
}

// The control center still holds its handle when the pad goes: its requests fail with a status
// and nothing reads the removed filter's record; closing the handle works.
TEST_F(TimerRaceTest, RequestsAfterRemovalFailCleanly) {
    nb->Remove();
    ASSERT_EQ(nb->FilterDevice(), nullptr);
    const std::uint8_t commands[] = {zyr::CmdSetMasterEnables, zyr::CmdNotifyEnable, zyr::CmdLightSetting,
                                     zyr::CmdABS_ModeSetting};
    for (std::uint8_t command : commands) {
        SCOPED_TRACE(static_cast<int>(command));
        zyr::CommandBuffer buffer = Request(command, {1, 1, 1, 1});
        EXPECT_EQ(Send(buffer), STATUS_DEVICE_NOT_CONNECTED);
        EXPECT_EQ(returned, 0u);
    }
    EXPECT_EQ(km::UserCloseFile(handle), STATUS_SUCCESS);
    handle = 0;
    EXPECT_EQ(km::FindDevice(L"\\Device\\ZYR"), nullptr);
}

} // namespace
