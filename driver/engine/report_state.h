// State of the report path: the packet taken, touch-down settling, pointer motion, the on-pad
// buttons, the indicator, the two-finger history and the per-model extras (button sequence,
// smoothing, the 4-byte two-finger start).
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

    // Indicator: level 0..4 of a single finger and the packets seen per pressure band (1..4).
    LONG PressureLevel;
    ULONG PressureBandCount[4];

    // The 4-byte models: the current touch has had more than one finger (settling gets slower).
    UCHAR TouchHadManyFingers;

    // Model 0x40 button sequence; lives across touches.
    UCHAR ButtonSequenceState;
    ULONG ButtonSequenceOutcome;
    LONG ButtonSequenceArmed;
    ULONG ButtonSequenceCount;

    // Model 0x4F SmoothPosition: consecutive packets and the previous filtered positions, one set
    // for one- and three-finger packets (12 bits), one for two-finger packets (9 bits).
    ULONG SmoothCount;
    LONG SmoothX;
    LONG SmoothY;
    ULONG SmoothTwoCount;
    LONG SmoothX1;
    LONG SmoothY1;
    LONG SmoothX2;
    LONG SmoothY2;
};

// Per-axis watch of the 4-byte models' two-finger point before tracking starts.
struct TwoFingerStartAxis {
    LONG Last;        // position in the previous two-finger packet
    LONG LastStep;    // step of the previous packet
    ULONG GrowCount;  // consecutive packets whose step was larger in magnitude than the one before
    ULONG StillCount; // consecutive packets without a step after a packet without a step
    UCHAR Marked;
};

// Two-finger tracking: the history and its counters. The history is a ring: the newest sample is
// History[HistoryNewest], older ones follow it (wrapping at the end); TwoFingerHistory reads a
// sample by its age and PushTwoFingerSample adds one, so that a sample is written once and never
// moved.
struct TwoFingerTrack {
    TwoFingerSample History[kTwoFingerHistoryLength];
    ULONG HistoryNewest; // always below kTwoFingerHistoryLength
    ULONG TwoFingerPackets;
    UCHAR TwoFingerTracking;
    ULONG TrackedSamples;
    // Last one-finger position (12 bits; 0 after a packet without a finger) and its signed step
    // from the one before (new minus previous), in X and in Y; the step is 0 on the first
    // one-finger packet of a touch.
    LONG TrackX;
    LONG TrackY;
    LONG TrackStepX;
    LONG TrackStepY;
    ULONG TrackCount; // one-finger packets of this touch, for the steps

    // The 4-byte models' start watch; StartSeen: a two-finger point has been recorded.
    UCHAR StartSeen;
    TwoFingerStartAxis StartX;
    TwoFingerStartAxis StartY;
};

// The sample `age` pushes before the newest (0: the newest). The caller keeps age below
// kTwoFingerHistoryLength; a larger age reads the oldest sample.
inline TwoFingerSample& TwoFingerHistory(TwoFingerTrack& track, ULONG age) {
    const ULONG newest = track.HistoryNewest < kTwoFingerHistoryLength ? track.HistoryNewest : 0;
    const ULONG a = age < kTwoFingerHistoryLength ? age : kTwoFingerHistoryLength - 1;
    const ULONG slot = newest + a;
    return track.History[slot >= kTwoFingerHistoryLength ? slot - kTwoFingerHistoryLength : slot];
}

// Adds the newest sample; the oldest is overwritten.
inline void PushTwoFingerSample(TwoFingerTrack& track, const TwoFingerSample& sample) {
    const ULONG newest = track.HistoryNewest < kTwoFingerHistoryLength ? track.HistoryNewest : 0;
    const ULONG slot = newest == 0 ? kTwoFingerHistoryLength - 1 : newest - 1;
    track.History[slot] = sample;
    track.HistoryNewest = slot;
}
