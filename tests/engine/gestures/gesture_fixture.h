// A fixture that drives the gesture mechanisms directly on a live device context, with packets made
// by the pad model's encoder.
//
// Drive() stands in for the parts of a touchpad handler that these mechanisms depend on, in the
// handler's order: rock switch, magnifier, the one-finger tracking position and its step, the
// three-finger step (or the two-finger swipe), the cover test, the end-of-touch resets and the
// previous finger code. It keeps the tests independent of the report path; the packet tests in
// path_test.cpp then check the same behaviour through the whole driver.
#pragma once

#include "driver/engine/engine.h"
#include "tests/engine/engine_harness.h"

namespace engine_test {

// Setting bytes these mechanisms read.
constexpr ULONG kRsEnableIndex = 16;
constexpr ULONG kPageUpDownIndex = 28;
constexpr ULONG kMoveUpIndex = 29;
constexpr ULONG kMoveDownIndex = 30;
constexpr ULONG kCoverEnableIndex = 33;
constexpr ULONG kCoverStvIndex = 34;
constexpr ULONG kMagEnableIndex = 47;

class GestureFixture : public EngineHarness {
protected:
    // The model's cover rule and magnifier window, as its handler would pass them.
    UCHAR coverRule_ = kCoverNone;
    bool longWindow_ = true;
    MOUSE_INPUT_DATA last_{};

    // A fresh notebook for the next row of a table.
    void Restart(std::uint8_t model) {
        TearDown();
        Start(model);
    }

    void Drive(const sim::PadFrame& frame) { DriveBytes(sim::EncodeAbsolutePacket(Model(), frame)); }

    void DriveBytes(const std::vector<std::uint8_t>& p) {
        DeviceContext* c = Context();
        ASSERT_EQ(p.size(), 6u);
        MOUSE_INPUT_DATA report{};
        // Pretend pointer motion, so that a frozen pointer shows.
        report.LastX = 5;
        report.LastY = -5;
        const UCHAR f = p[0] & 0xC0;
        RunRockSwitch(c, p[0] & 3, p[3] & 1);
        DetectMagnifier(c, f, c->Report.PrevFingerCode, longWindow_);
        if (f == kFingerOne) {
            const LONG x = (static_cast<LONG>(p[1] & 0x0F) << 8) | p[2];
            const LONG y = (static_cast<LONG>(p[4] & 0x0F) << 8) | p[5];
            c->Track.TrackCount += 1;
            c->Track.TrackStepX = c->Track.TrackCount >= 2 ? x - c->Track.TrackX : 0;
            c->Track.TrackStepY = c->Track.TrackCount >= 2 ? y - c->Track.TrackY : 0;
            c->Track.TrackX = x;
            c->Track.TrackY = y;
        } else {
            c->Track.TrackCount = 0;
            c->Track.TrackStepX = 0;
            c->Track.TrackStepY = 0;
        }
        if (Model() == 0x63) {
            RunTwoFingerSwipe(c, &report, f, p[0], p[1], p[3], p[4]);
        } else {
            RunThreeFingerGestures(c, &report, f, p[1], p[2], p[4], p[5]);
        }
        if (f == kFingerOne || f == kFingerThree) {
            const UCHAR width = static_cast<UCHAR>((((p[0] >> 4) & 3) << 2) | ((p[3] >> 4) & 3));
            const UCHAR pressure = static_cast<UCHAR>((p[1] & 0xF0) | (p[4] >> 4));
            RunCoverTest(c, coverRule_, width, (p[3] & 0x80) != 0, pressure);
        }
        if (f == kFingerNone) {
            c->TwoFinger.GestureMode = kGestureModeNone;
            c->TapAllowed = 1;
            c->MotionAllowed = 1;
            c->Track.TrackX = 0;
            c->Track.TrackY = 0;
        }
        ResetThreeFinger(c, f);
        c->Report.PrevFingerCode = f;
        last_ = report;
    }

    // A stroke of `packets` three-finger packets from (x, y), each moving (dx, dy).
    void ThreeStroke(int x, int y, int dx, int dy, int packets) {
        for (int k = 0; k < packets; ++k) {
            Drive(Three(x + k * dx, y + k * dy));
        }
    }
};

} // namespace engine_test
