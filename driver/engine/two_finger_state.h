// State of the two-finger classifier: finger order, the stroke snapshot, the gesture mode and the
// zoom and rotate accumulators.
#pragma once

#include "driver/nt.h"

// Gesture mode of the current stroke.
constexpr UCHAR kGestureModeNone = 0;
constexpr UCHAR kGestureModeScroll = 1;

// Classifier modes of the model table.
constexpr UCHAR kClassifyFull = 0;
constexpr UCHAR kClassifyScroll = 1;

struct TwoFingerState {
    UCHAR FingerOrderHold; // cleared by EngineHoldTimer's DPC
    UCHAR GestureMode;
    LONG FingerMatchX;
    LONG FingerMatchY;
    UCHAR SwapY;
    // Set by the handler before ClassifyTwoFingers from the model's row.
    ULONG ZoomStep;
    ULONG RotateStep;
};
