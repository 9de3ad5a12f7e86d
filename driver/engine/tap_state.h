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
    // A timer packet of TapTimer / DoubleTapTimer is on its way (the timer was started and not
    // cancelled). The 4-byte models' packet without a finger reads 3C 00 00 00 or 34 00 00 00, the
    // same bytes as these timer packets; only a packet that is due is taken as one there.
    UCHAR TapReleaseDue;
    UCHAR SecondClickDue;
};
