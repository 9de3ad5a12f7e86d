// State of edge scrolling, two-finger scrolling and auto scroll.
#pragma once

#include "driver/nt.h"

struct ScrollState {
    UCHAR EdgeScrollActive;
    UCHAR EdgeScrollOut;
    LONG EdgeScrollRemainderH;
    LONG EdgeScrollRemainderV;
    UCHAR EdgeScrollDirH;
    UCHAR EdgeScrollDirV;
    LONG TwoFingerScrollH;
    LONG TwoFingerScrollV;
    UCHAR ScrollConfirmedV;
    UCHAR ScrollConfirmedH;
    UCHAR AutoScrollArmed; // cleared by AutoScrollTimer's DPC
    UCHAR AutoScrollRunning;
    UCHAR AutoScrollEnded;
};
