// Scrolling: one finger sliding along the right or bottom edge of the pad, the arithmetic of
// two-finger scrolling, and auto scroll. The driver sends no wheel reports; every step leaves as a
// numbered scroll event whose number carries the step size, followed by a finish event that lets
// the control center close the scroll action.
//
// State (context->Scroll): EdgeScrollActive and EdgeScrollOut live for one one-finger stretch of a
// touch (the handler clears them at every packet that is not a one-finger packet); the edge and
// two-finger remainders carry part steps from packet to packet and are dropped when the direction
// turns (edge) or the fingers disagree (two-finger), so no step is ever sent against the finger.
// ClearTwoFingerScroll ends a two-finger stroke. Auto scroll is armed by the finish events
// (inside SignalScrollEvent, which also restarts AutoScrollTimer), disarmed by that timer's DPC,
// by any scroll packet that made no step and by the touch that ends it, started at the lift and
// ended by the next touch; AutoScrollEnded marks the touch that ended it so that it cannot tap.
//
// Everything runs in the class service callback at DISPATCH_LEVEL; the only concurrent writer is
// AutoScrollTimer's DPC, which clears the AutoScrollArmed byte.
#include "driver/engine/scroll.h"

#include "driver/engine/engine.h"
#include "driver/events.h"

namespace {

// Settings bytes.
constexpr ULONG kScVEnable = zyr::PadSettingIndex(zyr::Pad_SC_V_Enable);
constexpr ULONG kScHEnable = zyr::PadSettingIndex(zyr::Pad_SC_H_Enable);
constexpr ULONG kScStv = zyr::PadSettingIndex(zyr::Pad_SC_STV);
constexpr ULONG kEgsVEnable = zyr::PadSettingIndex(zyr::Pad_EGS_V_Enable);
constexpr ULONG kEgsHEnable = zyr::PadSettingIndex(zyr::Pad_EGS_H_Enable);
constexpr ULONG kEgsVArea = zyr::PadSettingIndex(zyr::Pad_EGS_V_Area);
constexpr ULONG kEgsHArea = zyr::PadSettingIndex(zyr::Pad_EGS_H_Area);
constexpr ULONG kEgsSpeed = zyr::PadSettingIndex(zyr::Pad_EGS_Speed);
constexpr ULONG kCapabilityEdgeScroll = zyr::CapabilityFlagIndex(14);

constexpr UCHAR kHighestArea = 4;
// Distance along the edge before a finger in the zone starts to scroll.
constexpr LONG kEdgeScrollStart = 50;
// A finger's displacement since the stroke began that confirms a two-finger scroll axis.
constexpr LONG kConfirmDisplacement = 5;

// Last step direction of an edge-scroll axis.
constexpr UCHAR kDirPositive = 0; // right, or up (away from the user)
constexpr UCHAR kDirNegative = 1;

enum class EdgeDirection { None, Horizontal, Vertical };

LONG AxisMagnitude(LONG v) {
    return v < 0 ? -v : v;
}

ULONG EdgeScrollDivisor(UCHAR speed) {
    switch (speed) {
    case 0:
        return 16;
    case 1:
        return 8;
    case 2:
        return 4;
    case 3:
        return 2;
    case 4:
        return 1;
    default:
        return 2;
    }
}

LONG TwoFingerScrollDivisor(UCHAR stv) {
    switch (stv) {
    case 2:
        return 2;
    case 3:
        return 4;
    case 4:
        return 8;
    default:
        return 1;
    }
}

// One edge-scroll axis: carries the remainder, forgets it when the direction turns, and signals
// the step and the finish event. True when a step was made.
bool EdgeScrollAxis(DeviceContext* context, LONG delta, LONG& remainder, UCHAR& lastDir,
                    ULONG positiveDirection, ULONG negativeDirection, ULONG divisor) {
    const UCHAR dir = delta >= 0 ? kDirPositive : kDirNegative;
    if (dir != lastDir) {
        remainder = 0;
    }
    lastDir = dir;
    const LONG total = remainder + AxisMagnitude(delta);
    const LONG steps = total / static_cast<LONG>(divisor);
    remainder = total - steps * static_cast<LONG>(divisor);
    if (steps <= 0) {
        return false;
    }
    SignalScrollEvent(context,
                      ScrollStepEventNumber(dir == kDirPositive ? positiveDirection : negativeDirection,
                                            static_cast<ULONG>(steps)));
    SignalScrollEvent(context, zyr::ZYRScroll_Finish_Edge);
    return true;
}

bool OppositeSigns(LONG a, LONG b) {
    return (a > 0 && b < 0) || (a < 0 && b > 0);
}

bool SameSideBeyond(LONG a, LONG b, LONG limit) {
    return (a > limit && b > limit) || (a < -limit && b < -limit);
}

// Speed factor of a two-finger step in tenths, from the fingers' mean squared step length.
LONG SpeedTenths(LONG s1x, LONG s1y, LONG s2x, LONG s2y) {
    const LONGLONG sum = static_cast<LONGLONG>(s1x) * s1x + static_cast<LONGLONG>(s1y) * s1y +
                         static_cast<LONGLONG>(s2x) * s2x + static_cast<LONGLONG>(s2y) * s2y;
    const LONGLONG m = sum / 2;
    if (m < 82) {
        return 10;
    }
    if (m < 122) {
        return 11;
    }
    if (m < 170) {
        return 12;
    }
    return 13;
}

} // namespace

ULONG ScrollStepEventNumber(ULONG direction, ULONG stepCount) {
    if (stepCount == 0) {
        return 0;
    }
    ULONG stepIndex = 0;
    if (stepCount <= 11) {
        stepIndex = stepCount - 1;
    } else if (stepCount < 15) {
        stepIndex = 11; // 12
    } else if (stepCount < 20) {
        stepIndex = 12; // 15
    } else if (stepCount < 40) {
        stepIndex = 13; // 20
    } else {
        stepIndex = 14; // 40
    }
    return zyr::ScrollEventNumber(direction, stepIndex);
}

bool RunEdgeScroll(DeviceContext* context, LONG x, LONG y) {
    ScrollState& scroll = context->Scroll;
    UCHAR* settings = context->SettingsBlock;

    // The zone indexes come from user mode; a value past the table is clamped for good.
    if (settings[kEgsVArea] > kHighestArea) {
        settings[kEgsVArea] = kHighestArea;
    }
    if (settings[kEgsHArea] > kHighestArea) {
        settings[kEgsHArea] = kHighestArea;
    }
    const LONG right = context->Geometry.EdgeScrollX[settings[kEgsVArea]];
    const LONG bottom = context->Geometry.EdgeScrollY[settings[kEgsHArea]];

    const LONG dx = context->Report.MotionDx;
    const LONG dy = context->Report.MotionDy;
    bool inZone = false;
    EdgeDirection direction = EdgeDirection::None;

    if (settings[kCapabilityEdgeScroll] == 1 && context->TapAllowed == 1 &&
        context->TypingGuardGestures == 0) {
        // Zones are judged by where the touch began: a finger that slides into a zone keeps moving
        // the pointer.
        const LONG startX = context->Tap.TouchStartX;
        const LONG startY = context->Tap.TouchStartY;
        if (settings[kEgsHEnable] != 0 && startY <= bottom && y <= bottom && scroll.EdgeScrollOut == 0) {
            inZone = true;
            scroll.EdgeScrollRemainderV = 0;
            if (AxisMagnitude(x - startX) >= kEdgeScrollStart || scroll.EdgeScrollActive == 1) {
                direction = EdgeDirection::Horizontal;
                scroll.EdgeScrollActive = 1;
            }
        }
        // A zone scrolls along its edge only; the movement across it is not carried. In the corner
        // where both zones hold, vertical scrolling wins.
        if (settings[kEgsVEnable] != 0 && startX >= right && x >= right && scroll.EdgeScrollOut == 0) {
            inZone = true;
            scroll.EdgeScrollRemainderH = 0;
            if (AxisMagnitude(y - startY) >= kEdgeScrollStart || scroll.EdgeScrollActive == 1) {
                direction = EdgeDirection::Vertical;
                scroll.EdgeScrollActive = 1;
            }
        }
        if (direction == EdgeDirection::None && scroll.EdgeScrollActive == 1) {
            SignalSolvaneEvent(context, zyr::ZYRSolvane_EdgeScroll_Out);
            scroll.EdgeScrollOut = 1;
        }
    }

    const ULONG divisor = EdgeScrollDivisor(settings[kEgsSpeed]);
    bool stepped = false;
    if (direction == EdgeDirection::Horizontal && dx != 0) {
        SignalSolvaneEvent(context, zyr::ZYRSolvane_EdgeScroll_H_In);
        stepped = EdgeScrollAxis(context, dx, scroll.EdgeScrollRemainderH, scroll.EdgeScrollDirH,
                                 zyr::H_Scroll_Right, zyr::H_Scroll_Left, divisor);
    }
    if (direction == EdgeDirection::Vertical && dy != 0) {
        SignalSolvaneEvent(context, zyr::ZYRSolvane_EdgeScroll_V_In);
        stepped = EdgeScrollAxis(context, dy, scroll.EdgeScrollRemainderV, scroll.EdgeScrollDirV,
                                 zyr::V_Scroll_Up, zyr::V_Scroll_Down, divisor);
    }
    if (!stepped) {
        scroll.AutoScrollArmed = 0;
    }
    return inZone;
}

bool RunTwoFingerScroll(DeviceContext* context, LONG s1x, LONG s1y, LONG s2x, LONG s2y, LONG d1x, LONG d1y,
                        LONG d2x, LONG d2y, bool verticalOnly) {
    ScrollState& scroll = context->Scroll;
    const UCHAR* settings = context->SettingsBlock;
    const bool verticalOn = settings[kScVEnable] == 1;
    // The model whose sideways two-finger movement is a swipe scrolls vertically only.
    const bool horizontalOn = settings[kScHEnable] == 1 && !verticalOnly;
    if (!verticalOn && !horizontalOn) {
        return false;
    }

    if (SameSideBeyond(d1y, d2y, kConfirmDisplacement)) {
        scroll.ScrollConfirmedV = 1;
    }
    if (!verticalOnly && SameSideBeyond(d1x, d2x, kConfirmDisplacement)) {
        scroll.ScrollConfirmedH = 1;
    }

    const LONG divisor = TwoFingerScrollDivisor(settings[kScStv]);
    const LONG speed = SpeedTenths(s1x, s1y, s2x, s2y);

    // Fingers that move against each other are no scroll on that axis: the carried part goes too.
    LONG v = 0;
    {
        LONG total = scroll.TwoFingerScrollV + (s1y + s2y) / 2;
        if (OppositeSigns(s1y, s2y)) {
            total = 0;
        }
        v = total / divisor;
        scroll.TwoFingerScrollV = total - v * divisor;
        v = v * speed / 10;
    }
    LONG h = 0;
    if (!verticalOnly) {
        LONG total = scroll.TwoFingerScrollH + (s1x + s2x) / 2;
        if (OppositeSigns(s1x, s2x)) {
            total = 0;
        }
        h = total / divisor;
        scroll.TwoFingerScrollH = total - h * divisor;
        h = h * speed / 10;
    }

    // Only a step that went out counts: a movement on a switched-off or unconfirmed axis sends no
    // finish, or the control center's finish action would repeat an earlier scroll.
    bool stepped = false;
    if (verticalOn && scroll.ScrollConfirmedV == 1 && v != 0) {
        const ULONG base = v > 0 ? zyr::V_Scroll_Up : zyr::V_Scroll_Down;
        SignalScrollEvent(context, ScrollStepEventNumber(base, static_cast<ULONG>(v > 0 ? v : -v)));
        stepped = true;
    }
    if (horizontalOn && scroll.ScrollConfirmedH == 1 && h != 0) {
        const ULONG base = h > 0 ? zyr::H_Scroll_Right : zyr::H_Scroll_Left;
        SignalScrollEvent(context, ScrollStepEventNumber(base, static_cast<ULONG>(h > 0 ? h : -h)));
        stepped = true;
    }
    if (!stepped) {
        return false;
    }
    // The finish event arms auto scroll (inside SignalScrollEvent).
    SignalScrollEvent(context, zyr::ZYRScroll_Finish_Two_Finger);
    return true;
}

void ClearTwoFingerScroll(DeviceContext* context) {
    ScrollState& scroll = context->Scroll;
    scroll.TwoFingerScrollH = 0;
    scroll.TwoFingerScrollV = 0;
    scroll.ScrollConfirmedV = 0;
    scroll.ScrollConfirmedH = 0;
}

void RunAutoScroll(DeviceContext* context, UCHAR fingerCode, UCHAR autoScrollKind) {
    if (autoScrollKind != kAutoScrollYes && autoScrollKind != kAutoScrollMark) {
        return;
    }
    ScrollState& scroll = context->Scroll;
    const bool marks = autoScrollKind == kAutoScrollMark;
    if (fingerCode == kFingerNone) {
        if (marks) {
            scroll.AutoScrollEnded = 0;
        }
        if (scroll.AutoScrollArmed == 1) {
            SignalGestureEvent(context, zyr::ZYRGesture_Auto_Scroll_Start);
            scroll.AutoScrollRunning = 1;
        }
    } else if (scroll.AutoScrollRunning == 1) {
        scroll.AutoScrollRunning = 0;
        // The touch that stops auto scroll also disarms it: a quick stopping tap can lift while
        // the last step's 200 ms are still counting, and would otherwise start it all over again.
        scroll.AutoScrollArmed = 0;
        SignalGestureEvent(context, zyr::ZYRGesture_Auto_Scroll_End);
        if (marks) {
            scroll.AutoScrollEnded = 1;
        }
    }
}
