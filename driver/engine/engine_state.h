// Per-mechanism state of the gesture engine, one sub-record per mechanism, embedded in the
// DeviceContext. Each mechanism keeps its record in its own header next to its code; this header
// gathers them and holds the pad geometry that detection fills.
#pragma once

#include "driver/nt.h"
#include "driver/engine/gesture_state.h"
#include "driver/engine/report_state.h"
#include "driver/engine/scroll_state.h"
#include "driver/engine/tap_state.h"
#include "driver/engine/two_finger_state.h"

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
