// Per-mechanism state of the gesture engine, one sub-record per mechanism, embedded in the
// DeviceContext. The frame only touches the flags that its timer DPCs clear and the pad geometry
// that detection fills; each mechanism grows its own record as it is built.
#pragma once

#include "driver/nt.h"

// Pad size and edge areas, in pad units; filled by model identification, read by the engine.
struct PadGeometry {
    LONG PadMaxX;
    LONG PadMaxY;
    LONG EdgeZoneLeft;
    LONG EdgeZoneRight;
    LONG EdgeZoneTop;
    LONG EdgeZoneBottom;
    LONG EdgeScrollX[5];
    LONG EdgeScrollY[5];
};

// Tapping and dragging.
struct TapState {
    UCHAR TapPending;
    UCHAR DoubleTapWindow;
    UCHAR TouchYoung;
};

// Scrolling.
struct ScrollState {
    UCHAR AutoScrollArmed;
};

// Two-finger tracking.
struct TwoFingerState {
    UCHAR FingerOrderHold;
};
