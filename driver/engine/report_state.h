// State of the report path: the packet taken, touch-down settling, pointer motion, the on-pad
// buttons, the two-finger history and the per-model extras (button sequence, smoothing, the 4-byte
// two-finger start).
#pragma once

#include "driver/nt.h"

constexpr ULONG kTwoFingerHistoryLength = 10;

// One two-finger sample: finger 1 and finger 2 in pad units.
struct TwoFingerSample {
    LONG X1;
    LONG Y1;
    LONG X2;
    LONG Y2;
};

// Fields shared by the mechanisms of the engine; the report path owns them.
struct ReportState {
    UCHAR PrevFingerCode;
    UCHAR PrevButtons;
    UCHAR LatchedButtons;
    UCHAR TapPermit; // starts at 1
    UCHAR PrevPressure;
    LONG OneFingerX;
    LONG OneFingerY;
    ULONG SettleCount;
    ULONG JumpCount;
    ULONG MotionStarted;
    ULONG EdgeMotionCount;
    // Deltas of the last ComputePointerMotion (pad Y up positive); RunEdgeScroll reads them.
    LONG MotionDx;
    LONG MotionDy;
};

// Two-finger tracking: the history newest first (History[0]) and its counters.
struct TwoFingerTrack {
    TwoFingerSample History[kTwoFingerHistoryLength];
    ULONG TwoFingerPackets;
    UCHAR TwoFingerTracking;
    ULONG TrackedSamples;
    // Last one-finger position (12 bits) and its step to the one before, in X and in Y.
    LONG TrackX;
    LONG TrackY;
    LONG TrackStepX;
    LONG TrackStepY;
    ULONG TrackCount; // one-finger packets of this touch, for the steps
};
