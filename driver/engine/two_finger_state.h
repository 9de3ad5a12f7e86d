// State of the two-finger classifier: finger order, the stroke snapshot, the gesture mode and the
// zoom and rotate accumulators.
#pragma once

#include "driver/nt.h"

// Gesture mode of the current stroke.
constexpr UCHAR kGestureModeNone = 0;
constexpr UCHAR kGestureModeScroll = 1;
constexpr UCHAR kGestureModeZoom = 2;
constexpr UCHAR kGestureModeRotate = 3;

// Classifier modes of the model table.
constexpr UCHAR kClassifyFull = 0;
constexpr UCHAR kClassifyScroll = 1;

// Direction of the last zoom or rotate event of a stroke (LastZoomResult, LastRotateResult).
constexpr UCHAR kZoomResultNone = 0;
constexpr UCHAR kZoomResultIn = 1;
constexpr UCHAR kZoomResultOut = 2;
constexpr UCHAR kRotateResultNone = 0;
constexpr UCHAR kRotateResultRight = 1; // sense A
constexpr UCHAR kRotateResultLeft = 2;  // sense B

struct TwoFingerState {
    UCHAR FingerOrderHold; // cleared by EngineHoldTimer's DPC
    UCHAR GestureMode;     // cleared by the handler at a packet without a finger
    LONG FingerMatchX;
    LONG FingerMatchY;
    UCHAR SwapY;
    // Set by the handler before ClassifyTwoFingers from the model's row.
    ULONG ZoomStep;
    ULONG RotateStep;

    // Where the stroke began (first tracked sample): both fingers, their separation and the
    // directions J (finger 1 towards finger 2) and M (finger 2 towards finger 1).
    LONG StartX1;
    LONG StartY1;
    LONG StartX2;
    LONG StartY2;
    LONG StartSeparationX;
    LONG StartSeparationY;
    LONG StartAngleJ;
    LONG StartAngleM;

    // Sticky per stroke: a finger's squared displacement since the snapshot reached the small or
    // the large threshold.
    UCHAR MovedLittle1;
    UCHAR MovedEnough1;
    UCHAR MovedLittle2;
    UCHAR MovedEnough2;

    LONG ZoomInAcc;
    LONG ZoomOutAcc;
    UCHAR ZoomSkip;
    UCHAR RotateSkip;
    UCHAR LastZoomResult;
    UCHAR LastRotateResult;
    LONG RotateAccA;
    LONG RotateAccB;

    // Whether X1 = X2 and Y1 = Y2 held in the previous sample; a change means the pad swapped
    // which finger it reports first.
    UCHAR PrevXEqual;
    UCHAR PrevYEqual;
};
