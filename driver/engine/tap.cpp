// Tapping and dragging: short touches become clicks, a tap followed at once by a returning finger
// becomes a drag with the left button held, and a quick second tap becomes a double click.
//
// State (context->Tap): the tap cycle (TapPending, Dragging, DragLocked, DoubleTapWindow) lives
// across touches and ends through a lift, a tap or one of the timer packets; the per-touch fields
// (MaxFingerCode, TouchStartX/Y, TouchMoved, SameCountPackets, CountRose, CountFalls) are built up
// while fingers are down and wiped by ResetTapTouch at every packet without a finger, after the
// tap decision has used them. TouchYoung is armed by the first finger packet of a touch and falls
// when TouchYoungTimer expires; a touch that outlives it is a press, not a tap.
//
// A report can only leave the driver as the answer to a packet, so a button release that must
// come later is a timer whose DPC injects a timer packet (0x3C, 0x34, 0x38 and zeros) into the
// ring; it comes back here through the ordinary path and is answered with the delayed buttons.
// The engine itself runs in the class service callback at DISPATCH_LEVEL; the DPCs only clear
// TapPending, DoubleTapWindow or TouchYoung (each a whole aligned word or byte) and inject, so no
// lock is taken. A timer packet that arrives after its flag was cleared by other means still sends
// its buttons. Hazards: on the 4-byte models a packet without a finger carries the same bytes as a
// timer packet, so there a timer packet is only accepted while one is due (TapReleaseDue,
// SecondClickDue); and a drag that ends by a tap cancels its drag-lock time-out, which would
// otherwise release the next drag. Button flags are added to whatever the on-pad buttons already
// put into the report, never written over them.
#include "driver/engine/engine.h"
#include "driver/events.h"
#include "driver/frame.h"

namespace {

// The three timer packets.
constexpr UCHAR kTimerPacketTapRelease = 0x3C;
constexpr UCHAR kTimerPacketSecondClick = 0x34;
constexpr UCHAR kTimerPacketDragLockEnd = 0x38;

constexpr ULONG kTapModeFourByte = 0;
constexpr ULONG kTapModeMarked = 2;

// How near to the pending tap a returning finger must land to turn the tap into a drag.
constexpr LONG kDragReturnRadius = 100;
constexpr ULONG kSameCountLimit = 50;

constexpr ULONG kTouchYoungMs = 200;
constexpr ULONG kTapHoldDragMs = 200;
constexpr ULONG kTapHoldPlainMs = 100;
constexpr ULONG kTapReleaseSoonMs = 10;
constexpr ULONG kSecondClickMs = 50;
constexpr ULONG kDragLockStepMs = 300;

// Settings bytes.
constexpr ULONG kTapEnable = zyr::PadSettingIndex(zyr::Pad_Tap_Enable);
constexpr ULONG kTapTwoFinger = zyr::PadSettingIndex(zyr::Pad_Tap_Two_Finger);
constexpr ULONG kTapThreeFinger = zyr::PadSettingIndex(zyr::Pad_Tap_Three_Finger);
constexpr ULONG kDragEnable = zyr::PadSettingIndex(zyr::Pad_Drag_Enable);
constexpr ULONG kDragRadio = zyr::PadSettingIndex(zyr::Pad_Drag_Radio);
constexpr ULONG kDragRadio2Slider = zyr::PadSettingIndex(zyr::Pad_Drag_Radio2_Slider);

LONG TapStepMagnitude(LONG v) {
    return v < 0 ? -v : v;
}

// A timer packet: the marker byte followed by zeros over the bytes the tap mode reads. On the
// 4-byte models a packet without a finger has the same bytes as the tap-release and second-click
// packets, so there such a packet is a timer packet only while one is due and its DPC has run
// (the DPC clears TapPending or DoubleTapWindow before it injects).
// The marker of a timer packet without taking it (TimerPacketMarker takes it).
UCHAR PeekTimerPacketMarker(const DeviceContext* context, UCHAR tapMode, const UCHAR packet[6]) {
    const ULONG length = tapMode == kTapModeFourByte ? 4 : 6;
    for (ULONG i = 1; i < length; ++i) {
        if (packet[i] != 0) {
            return 0;
        }
    }
    const TapState& tap = context->Tap;
    const bool strict = tapMode == kTapModeFourByte;
    switch (packet[0]) {
    case kTimerPacketTapRelease:
        return strict && (tap.TapReleaseDue != 1 || tap.TapPending != 0) ? 0 : kTimerPacketTapRelease;
    case kTimerPacketSecondClick:
        return strict && (tap.SecondClickDue != 1 || tap.DoubleTapWindow != 0) ? 0 : kTimerPacketSecondClick;
    case kTimerPacketDragLockEnd:
        return kTimerPacketDragLockEnd;
    default:
        return 0;
    }
}

UCHAR TimerPacketMarker(DeviceContext* context, UCHAR tapMode, const UCHAR packet[6]) {
    const ULONG length = tapMode == kTapModeFourByte ? 4 : 6;
    for (ULONG i = 1; i < length; ++i) {
        if (packet[i] != 0) {
            return 0;
        }
    }
    TapState& tap = context->Tap;
    const bool strict = tapMode == kTapModeFourByte;
    switch (packet[0]) {
    case kTimerPacketTapRelease:
        if (strict && (tap.TapReleaseDue != 1 || tap.TapPending != 0)) {
            return 0;
        }
        tap.TapReleaseDue = 0;
        return kTimerPacketTapRelease;
    case kTimerPacketSecondClick:
        if (strict && (tap.SecondClickDue != 1 || tap.DoubleTapWindow != 0)) {
            return 0;
        }
        tap.SecondClickDue = 0;
        return kTimerPacketSecondClick;
    case kTimerPacketDragLockEnd:
        return kTimerPacketDragLockEnd;
    default:
        return 0;
    }
}

void StartTapTimer(DeviceContext* context, ULONG milliseconds) {
    context->Tap.TapReleaseDue = 1;
    StartTimerSlot(context, TapTimer, milliseconds);
}

// Ends a drag and with it any drag-lock time-out still counting: a stale DragLockTimer would
// otherwise release a drag begun after this one ended.
void EndDrag(DeviceContext* context) {
    context->Tap.DragLocked = 0;
    context->Tap.Dragging = 0;
    CancelTimerSlot(context, DragLockTimer);
}

// The click of a two- or three-finger tap by its mapping: 0 left, 1 right, 2 middle, else none.
void MultiFingerTap(DeviceContext* context, PMOUSE_INPUT_DATA report, UCHAR mapping, ULONG event) {
    USHORT click = 0;
    switch (mapping) {
    case 0:
        click = kLeftDown | kLeftUp;
        break;
    case 1:
        click = kRightDown | kRightUp;
        break;
    case 2:
        click = kMiddleDown | kMiddleUp;
        break;
    default:
        break;
    }
    if (click != 0) {
        // The click ends a drag; the button the drag held must come up with it, or the class driver
        // would keep it down.
        if (context->Tap.Dragging != 0 || context->Tap.DragLocked != 0) {
            click |= kLeftUp;
        }
        report->ButtonFlags |= click;
        EndDrag(context);
    }
    SignalGestureEvent(context, event);
}

bool TapConditionsHold(DeviceContext* context, UCHAR tapMode, const UCHAR packet[6]) {
    const TapState& tap = context->Tap;
    if (tap.TouchMoved != 0 || context->Report.TapPermit != 1 || tap.TouchYoung != 1 || tap.CountFalls >= 2 ||
        context->SettingsBlock[kTapEnable] != 1 || context->TypingGuardTaps != 0 ||
        context->TwoFinger.GestureMode != kGestureModeNone) {
        return false;
    }
    if (tapMode != kTapModeFourByte && (context->Scroll.AutoScrollEnded != 0 || context->TapAllowed != 1)) {
        return false;
    }
    if (tapMode == kTapModeMarked && ((packet[3] >> 6) & 1) != tap.PrevTapMark) {
        return false;
    }
    return true;
}

} // namespace

void ResetDrag(DeviceContext* context) {
    EndDrag(context);
}

bool IsTimerPacket(const DeviceContext* context, UCHAR tapMode, const UCHAR packet[6]) {
    return PeekTimerPacketMarker(context, tapMode, packet) != 0;
}

bool RunTapEngine(DeviceContext* context, PMOUSE_INPUT_DATA report, UCHAR tapMode, UCHAR fingerCode,
                  UCHAR prevFingerCode, const UCHAR packet[6]) {
    TapState& tap = context->Tap;
    const UCHAR* settings = context->SettingsBlock;

    switch (TimerPacketMarker(context, tapMode, packet)) {
    case kTimerPacketTapRelease:
        report->ButtonFlags |= kLeftUp;
        SignalGestureEvent(context, zyr::ZYRGesture_One_Tap);
        return true;
    case kTimerPacketSecondClick:
        report->ButtonFlags |= kLeftDown | kLeftUp;
        return true;
    case kTimerPacketDragLockEnd:
        report->ButtonFlags |= kLeftUp;
        tap.DragLocked = 0;
        tap.Dragging = 0;
        return true;
    default:
        break;
    }

    // The movement that still counts as a tap, and the position: read from the packet when first
    // needed (a touch that has moved needs it no more).
    LONG x = 0;
    LONG y = 0;
    bool positionRead = false;
    auto readPosition = [&]() {
        if (positionRead) {
            return;
        }
        positionRead = true;
        if (tapMode == kTapModeFourByte) {
            x = (static_cast<LONG>(packet[1] & 0x0C) << 6) | packet[2];
            y = (static_cast<LONG>(packet[1] & 0x03) << 8) | packet[3];
        } else if (fingerCode == kFingerTwo) {
            const LONG x1 = (static_cast<LONG>((packet[0] >> 4) & 1) << 8) | packet[1];
            const LONG y1 = (static_cast<LONG>((packet[0] >> 5) & 1) << 8) | packet[2];
            const LONG x2 = (static_cast<LONG>((packet[3] >> 4) & 1) << 8) | packet[4];
            const LONG y2 = (static_cast<LONG>((packet[3] >> 5) & 1) << 8) | packet[5];
            x = (x1 + x2) / 2;
            y = (y1 + y2) / 2;
        } else {
            x = (static_cast<LONG>(packet[1] & 0x0F) << 8) | packet[2];
            y = (static_cast<LONG>(packet[4] & 0x0F) << 8) | packet[5];
        }
    };
    LONG tolerance = 0;
    if (tapMode == kTapModeFourByte) {
        tolerance = fingerCode == kFingerOne ? 30 : -1;
    } else {
        tolerance = fingerCode == kFingerOne ? 15 : fingerCode == kFingerTwo ? 40 : 64;
    }

    // The finger comes back while the tap still holds the button: near the tap it becomes a drag,
    // elsewhere the tap's release is brought forward.
    if (tap.TapPending == 1 && fingerCode == kFingerOne) {
        readPosition();
        CancelTimerSlot(context, TapTimer);
        if (TapStepMagnitude(x - tap.TapX) <= kDragReturnRadius &&
            TapStepMagnitude(y - tap.TapY) <= kDragReturnRadius) {
            tap.Dragging = 1;
            tap.TapPending = 0;
            tap.TapReleaseDue = 0;
        } else {
            StartTapTimer(context, kTapReleaseSoonMs);
        }
    }

    if (tap.Dragging == 1) {
        const UCHAR dragRadio = settings[kDragRadio];
        if (fingerCode == kFingerOne) {
            if (settings[kDragEnable] != 1) {
                report->ButtonFlags |= kLeftUp;
                tap.Dragging = 0;
            } else if (tap.TouchMoved == 1) {
                if (dragRadio == 0) {
                    tap.DragLocked = 1;
                } else if (dragRadio == 1) {
                    tap.DragLocked = 1;
                    CancelTimerSlot(context, DragLockTimer);
                }
            }
        } else if (fingerCode == kFingerNone) {
            if (tap.DragLocked == 1) {
                if (dragRadio == 1) {
                    // Counted from the last packet without a finger.
                    const ULONG steps = static_cast<ULONG>(settings[kDragRadio2Slider]) + 1;
                    StartTimerSlot(context, DragLockTimer, steps * kDragLockStepMs);
                }
            } else {
                report->ButtonFlags |= kLeftUp;
                tap.Dragging = 0;
                if (tap.TouchMoved == 0 && tap.TouchYoung == 1) {
                    // A quick still second tap: its click follows as a timer packet.
                    tap.DoubleTapWindow = 1;
                    tap.SecondClickDue = 1;
                    StartTimerSlot(context, DoubleTapTimer, kSecondClickMs);
                }
            }
        }
    }

    // Touch bookkeeping.
    if (fingerCode > tap.MaxFingerCode) {
        readPosition();
        tap.TouchStartX = x;
        tap.TouchStartY = y;
        tap.MaxFingerCode = fingerCode;
    }
    if (fingerCode > prevFingerCode) {
        if (tap.CountRose == 0) {
            tap.CountRose = 1;
        }
    } else if (fingerCode < prevFingerCode && tap.CountRose == 1) {
        ++tap.CountFalls;
        tap.CountRose = 0;
    }
    if (fingerCode != kFingerNone) {
        if (tap.ArmTouchYoung == 1) {
            tap.ArmTouchYoung = 0;
            tap.TouchYoung = 1;
            StartTimerSlot(context, TouchYoungTimer, kTouchYoungMs);
        }
        if (fingerCode == tap.MaxFingerCode) {
            if (tap.SameCountPackets < kSameCountLimit) {
                ++tap.SameCountPackets;
            }
            // Once moved, the touch stays moved: the distance is only needed until then.
            if (tap.SameCountPackets >= 2 && tolerance >= 0 && tap.TouchMoved == 0) {
                readPosition();
                if (SquaredDistance(TapStepMagnitude(x - tap.TouchStartX),
                                    TapStepMagnitude(y - tap.TouchStartY)) >
                    DistanceLimitSquared(static_cast<ULONG>(tolerance))) {
                    tap.TouchMoved = 1;
                }
            }
        } else if (fingerCode < tap.MaxFingerCode) {
            tap.SameCountPackets = 0;
        }
    }

    // The tap decision, at the lift.
    if (fingerCode == kFingerNone && TapConditionsHold(context, tapMode, packet)) {
        if (tap.MaxFingerCode == kFingerThree) {
            MultiFingerTap(context, report, settings[kTapThreeFinger], zyr::ZYRGesture_Three_Tap);
        } else if (tap.MaxFingerCode == kFingerTwo) {
            MultiFingerTap(context, report, settings[kTapTwoFinger], zyr::ZYRGesture_Two_Tap);
        } else if (tap.MaxFingerCode == kFingerOne && tap.DoubleTapWindow != 1) {
            if (tap.DragLocked == 1) {
                // A tap ends a locked drag and starts nothing new.
                report->ButtonFlags |= kLeftUp;
                EndDrag(context);
            } else {
                tap.TapPending = 1;
                report->ButtonFlags |= kLeftDown;
                StartTapTimer(context, settings[kDragEnable] == 1 ? kTapHoldDragMs : kTapHoldPlainMs);
                tap.TapX = tap.TouchStartX;
                tap.TapY = tap.TouchStartY;
            }
        }
    }

    return false;
}

void ResetTapTouch(DeviceContext* context) {
    TapState& tap = context->Tap;
    tap.TouchStartX = 0;
    tap.TouchStartY = 0;
    tap.MaxFingerCode = 0;
    tap.TouchMoved = 0;
    tap.SameCountPackets = 0;
    tap.CountRose = 0;
    tap.CountFalls = 0;
    tap.ArmTouchYoung = 1;
}
