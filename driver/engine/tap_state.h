// State of tapping and dragging.
#pragma once

#include "driver/nt.h"

struct TapState {
    ULONG TapPending; // cleared by TapTimer's DPC
    ULONG Dragging;
    UCHAR DragLocked;
    ULONG DoubleTapWindow; // cleared by DoubleTapTimer's DPC
    UCHAR TouchYoung;      // cleared by TouchYoungTimer's DPC
    UCHAR ArmTouchYoung;   // starts at 1
    ULONG TouchMoved;
    ULONG MaxFingerCode;
    LONG TouchStartX;
    LONG TouchStartY;
    LONG TapX;
    LONG TapY;
    ULONG SameCountPackets;
    ULONG CountRose;
    ULONG CountFalls;
    UCHAR PrevTapMark;
};
