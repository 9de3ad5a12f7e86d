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

struct GestureState {
    ULONG ThreeFingerState;
};
