// State of the three-finger gestures, the cover gesture, the magnifier detectors, the rock switch
// and the two-finger swipe.
#pragma once

#include "driver/nt.h"

// ThreeFingerState values.
constexpr ULONG kThreeFingerNone = 0;
constexpr ULONG kThreeFingerSwipePrevious = 300;
constexpr ULONG kThreeFingerSwipeNext = 301;
constexpr ULONG kThreeFingerFastKeyUp = 310;
constexpr ULONG kThreeFingerFastKeyDown = 311;
constexpr ULONG kThreeFingerCover = 312;

// Gesture modes these gestures put into TwoFinger.GestureMode; they hold until all fingers lift.
constexpr UCHAR kGestureModeMagnifying = 4;
constexpr UCHAR kGestureModePageSwipe = 5; // also the model 0x63 classifier's horizontal stroke
constexpr UCHAR kGestureModeFastKeys = 6;
constexpr UCHAR kGestureModePalmCover = 7;

// RockSwitchState bits: the direction latched until the rocker is released.
constexpr UCHAR kRockUp = 1;
constexpr UCHAR kRockDown = 2;
constexpr UCHAR kRockRight = 4;
constexpr UCHAR kRockLeft = 8;

// Movement gathered while fast key down is held; three fingers and one finger keep separate pairs.
struct HeldFastKeySums {
    LONG HeldLeftSum;
    LONG HeldRightSum;
};

struct GestureState {
    ULONG ThreeFingerState;
    ULONG ThreeFingerPackets; // consecutive gesture packets, up to 255

    // Representative point of the gesture packets (12 bits), the steps |dX|, |dY| against the
    // previous packet and how much those steps changed against the previous steps.
    LONG ThreeFingerX;
    LONG ThreeFingerY;
    LONG PrevThreeFingerX;
    LONG PrevThreeFingerY;
    LONG StepX;
    LONG StepY;
    LONG PrevStepX;
    LONG PrevStepY;
    LONG StepChangeX;
    LONG StepChangeY;
    LONG PrevStepChangeX;
    LONG PrevStepChangeY;

    LONG SwipeLeftSum;
    LONG SwipeRightSum;
    LONG SwipeLeftSteps;
    LONG SwipeRightSteps;
    LONG FastKeyUpSum;
    LONG FastKeyDownSum;
    LONG FastKeyUpSteps;
    LONG FastKeyDownSteps;
    HeldFastKeySums ThreeFingerHeld;
    HeldFastKeySums OneFingerHeld;
    ULONG StillPackets;

    UCHAR MagnifierArmed;
    ULONG MagnifierCount1;
    ULONG MagnifierCount2;
    ULONG MagnifierSecond;

    UCHAR RockSwitchState;
};
