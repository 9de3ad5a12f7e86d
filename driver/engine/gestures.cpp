// Three-finger gestures (page swipe, fast keys with the held fast key down), the palm cover and the
// two-finger page swipe of model 0x63.
//
// The gesture packets of a touch feed one representative point: its steps and step changes decide
// whether the fingers travel horizontally (swipe sums) or vertically (fast-key sums). A recognised
// gesture sets ThreeFingerState and a gesture mode that holds until all fingers lift, so one touch
// gives one gesture. The accumulators, ThreeFingerPackets and StillPackets live only while the
// fingers stay at the gesture's count; the handler clears them through ResetThreeFinger at any
// other packet, and clears the state with them except for fast key down (311), which is a hold: it
// lives until no finger is down, and its release event is signalled then. The cover state (312)
// only lasts while the palm is down, but the gesture mode it sets blocks taps and gestures for the
// rest of the touch.
//
// Everything here runs in the class service callback at DISPATCH_LEVEL, one report at a time; no
// timer DPC touches these fields, so there is no re-entry to guard against.
#include "driver/engine/engine.h"

#include "driver/events.h"

namespace {

constexpr ULONG kPageUpDownEnable = zyr::PadSettingIndex(zyr::Pad_PageUpDown_Enable);
constexpr ULONG kThreeFingerMoveUp = zyr::PadSettingIndex(zyr::Pad_ThreeFingerMoveUp);
constexpr ULONG kThreeFingerMoveDown = zyr::PadSettingIndex(zyr::Pad_ThreeFingerMoveDown);
constexpr ULONG kCoverEnable = zyr::PadSettingIndex(zyr::Pad_Cover_Enable);
constexpr ULONG kCoverStv = zyr::PadSettingIndex(zyr::Pad_Cover_STV);

constexpr ULONG kPacketCountLimit = 255;
// Step counters stop at the packet-count limit, sums at the largest value: a touch that keeps
// wiping to and fro with the page swipe switched off never clears them.
constexpr LONG kStepCountLimit = 255;
constexpr LONG kSumLimit = 0x7FFFFFFF;
constexpr ULONG kStillPacketLimit = 5;
constexpr LONG kSwipeSumThreshold = 80;
constexpr LONG kTwoFingerSwipeSumThreshold = 40;
constexpr LONG kSwipeAverageStep = 5;
constexpr LONG kSwipeMinimumSum = 21;
constexpr LONG kFastKeySumThreshold = 80;
constexpr LONG kFastKeyFreeSwipeLimit = 40;
constexpr LONG kHeldOneFingerThreshold = 80;
constexpr LONG kHeldThreeFingerThreshold = 60;

// Cover thresholds by Cover_STV 0..4.
constexpr UCHAR kCoverWidths[5] = {15, 14, 13, 12, 11};
constexpr UCHAR kCoverPressures[5] = {210, 200, 180, 100, 50};

constexpr UCHAR kModelTwoFingerSwipe = 0x63;

LONG Magnitude(LONG value) {
    return value < 0 ? -value : value;
}

bool TapDragInProgress(const DeviceContext* context) {
    return context->Tap.Dragging != 0;
}

// Taps allowed, no typing guard: the gate of every gesture that signals here.
bool GesturesAllowed(const DeviceContext* context) {
    return context->TapAllowed == 1 && context->TypingGuardGestures == 0;
}

void ClearSwipeAndFastKeySums(GestureState* g) {
    g->SwipeLeftSum = 0;
    g->SwipeRightSum = 0;
    g->SwipeLeftSteps = 0;
    g->SwipeRightSteps = 0;
    g->FastKeyUpSum = 0;
    g->FastKeyDownSum = 0;
    g->FastKeyUpSteps = 0;
    g->FastKeyDownSteps = 0;
}

void ClearHeld(HeldFastKeySums* held) {
    held->HeldLeftSum = 0;
    held->HeldRightSum = 0;
}

// The finger code whose packets feed the gesture counters: two fingers on the model with the
// two-finger swipe, three elsewhere.
UCHAR GestureFingerCode(DeviceContext* context) {
    return ActivePortInfo(context).ModelCode == kModelTwoFingerSwipe ? kFingerTwo : kFingerThree;
}

// A new representative point: counts the packet, stores the steps from the second
// packet and the step changes from the third. The first packet starts from nothing, so that a
// touch never measures against the position of an earlier one.
void TrackGesturePoint(GestureState* g, LONG x, LONG y) {
    if (g->ThreeFingerPackets < kPacketCountLimit) {
        g->ThreeFingerPackets += 1;
    }
    if (g->ThreeFingerPackets == 1) {
        g->PrevThreeFingerX = 0;
        g->PrevThreeFingerY = 0;
        g->StepX = 0;
        g->StepY = 0;
        g->PrevStepX = 0;
        g->PrevStepY = 0;
        g->StepChangeX = 0;
        g->StepChangeY = 0;
        g->PrevStepChangeX = 0;
        g->PrevStepChangeY = 0;
    }
    g->ThreeFingerX = x;
    g->ThreeFingerY = y;
    if (g->ThreeFingerPackets >= 2) {
        g->StepX = Magnitude(x - g->PrevThreeFingerX);
        g->StepY = Magnitude(y - g->PrevThreeFingerY);
    }
    if (g->ThreeFingerPackets >= 3) {
        g->StepChangeX = Magnitude(g->StepX - g->PrevStepX);
        g->StepChangeY = Magnitude(g->StepY - g->PrevStepY);
    }
}

// The point and its steps become the previous ones.
void RememberGesturePoint(GestureState* g) {
    g->PrevThreeFingerX = g->ThreeFingerX;
    g->PrevThreeFingerY = g->ThreeFingerY;
    if (g->ThreeFingerPackets >= 2) {
        g->PrevStepX = g->StepX;
        g->PrevStepY = g->StepY;
    }
    if (g->ThreeFingerPackets >= 3) {
        g->PrevStepChangeX = g->StepChangeX;
        g->PrevStepChangeY = g->StepChangeY;
    }
}

// One more moving packet: its step into a sum and the packet into its count, both saturating.
void AddStep(LONG* sum, LONG* steps, LONG step) {
    *sum = step > kSumLimit - *sum ? kSumLimit : *sum + step;
    if (*steps < kStepCountLimit) {
        *steps += 1;
    }
}

// Horizontal travel of the point, into the swipe sums (not while a fast key holds the touch).
void AccumulateSwipe(GestureState* g) {
    if (g->ThreeFingerState == kThreeFingerFastKeyUp || g->ThreeFingerState == kThreeFingerFastKeyDown) {
        return;
    }
    if (g->ThreeFingerX < g->PrevThreeFingerX) {
        AddStep(&g->SwipeLeftSum, &g->SwipeLeftSteps, g->StepX);
    } else if (g->ThreeFingerX > g->PrevThreeFingerX) {
        AddStep(&g->SwipeRightSum, &g->SwipeRightSteps, g->StepX);
    }
}

// A resting touch forgets what it gathered, so a later start is measured afresh.
void CountStillPacket(GestureState* g) {
    if (g->StepX != 0 || g->StepY != 0) {
        return;
    }
    g->StillPackets += 1;
    if (g->StillPackets > kStillPacketLimit) {
        g->StillPackets = 0;
        ClearSwipeAndFastKeySums(g);
    }
}

// A swipe sum that is long enough, or fast enough on average.
bool SwipeReached(LONG sum, LONG steps, LONG sumThreshold) {
    const LONG average = steps > 0 ? sum / steps : -1;
    return sum > sumThreshold || (average >= kSwipeAverageStep && sum >= kSwipeMinimumSum);
}

// Held fast key down: sideways movement sends left or right every `threshold` units.
void AccumulateHeld(DeviceContext* context, HeldFastKeySums* held, LONG dx, LONG threshold) {
    if (dx < 0) {
        held->HeldLeftSum += -dx;
    } else {
        held->HeldRightSum += dx;
    }
    if (held->HeldRightSum > threshold) {
        SignalGestureEvent(context, zyr::ZYRGesture_Fastkey_Down_Right);
        ClearHeld(held);
    }
    if (held->HeldLeftSum > threshold) {
        SignalGestureEvent(context, zyr::ZYRGesture_Fastkey_Down_Left);
        ClearHeld(held);
    }
}

void FreezePointer(PMOUSE_INPUT_DATA report) {
    if (report != nullptr) {
        report->LastX = 0;
        report->LastY = 0;
    }
}

// Signed step of the one-finger tracking position against the previous one; 0 for the first
// one-finger packet of the touch, which has nothing to compare with.
LONG OneFingerStepX(const DeviceContext* context) {
    return context->Track.TrackCount >= 2 ? context->Track.TrackStepX : 0;
}

void RunSwipePage(DeviceContext* context) {
    GestureState* g = &context->Gestures;
    const UCHAR mode = context->TwoFinger.GestureMode;
    if (context->SettingsBlock[kPageUpDownEnable] == 0 ||
        (mode != kGestureModeNone && mode != kGestureModePageSwipe) || !GesturesAllowed(context)) {
        return;
    }
    if (SwipeReached(g->SwipeLeftSum, g->SwipeLeftSteps, kSwipeSumThreshold) &&
        g->ThreeFingerState != kThreeFingerSwipePrevious) {
        SignalGestureEvent(context, zyr::ZYRGesture_SwipePage_Pre);
        g->ThreeFingerState = kThreeFingerSwipePrevious;
        context->TwoFinger.GestureMode = kGestureModePageSwipe;
        ClearSwipeAndFastKeySums(g);
    }
    if (SwipeReached(g->SwipeRightSum, g->SwipeRightSteps, kSwipeSumThreshold) &&
        g->ThreeFingerState != kThreeFingerSwipeNext) {
        SignalGestureEvent(context, zyr::ZYRGesture_SwipePage_Next);
        g->ThreeFingerState = kThreeFingerSwipeNext;
        context->TwoFinger.GestureMode = kGestureModePageSwipe;
        ClearSwipeAndFastKeySums(g);
    }
}

void RunFastKeys(DeviceContext* context) {
    GestureState* g = &context->Gestures;
    const UCHAR mode = context->TwoFinger.GestureMode;
    if ((mode != kGestureModeNone && mode != kGestureModeFastKeys) || !GesturesAllowed(context)) {
        return;
    }
    if (context->SettingsBlock[kThreeFingerMoveUp] != 0 && g->FastKeyUpSum > kFastKeySumThreshold &&
        g->ThreeFingerState != kThreeFingerFastKeyUp) {
        SignalGestureEvent(context, zyr::ZYRGesture_Fastkey_Up);
        g->ThreeFingerState = kThreeFingerFastKeyUp;
        context->TwoFinger.GestureMode = kGestureModeFastKeys;
        ClearSwipeAndFastKeySums(g);
    }
    if (context->SettingsBlock[kThreeFingerMoveDown] != 0 && g->FastKeyDownSum > kFastKeySumThreshold &&
        g->ThreeFingerState != kThreeFingerFastKeyDown) {
        SignalGestureEvent(context, zyr::ZYRGesture_Fastkey_Down);
        g->ThreeFingerState = kThreeFingerFastKeyDown;
        context->TwoFinger.GestureMode = kGestureModeFastKeys;
        ClearSwipeAndFastKeySums(g);
    }
}

// Vertical travel of a steady stroke, into the fast-key sums; a stroke that already went sideways
// is left to the page swipe.
void AccumulateFastKey(GestureState* g) {
    const bool steady =
        g->StepChangeY >= g->PrevStepChangeY && (g->StepY <= 20 || (g->StepChangeY <= 10 && g->StepY <= 45));
    if (!steady || g->SwipeLeftSum >= kFastKeyFreeSwipeLimit || g->SwipeRightSum >= kFastKeyFreeSwipeLimit) {
        return;
    }
    if (g->ThreeFingerY > g->PrevThreeFingerY) {
        AddStep(&g->FastKeyUpSum, &g->FastKeyUpSteps, g->StepY);
        g->FastKeyDownSum = 0;
        g->FastKeyDownSteps = 0;
    } else if (g->ThreeFingerY < g->PrevThreeFingerY) {
        AddStep(&g->FastKeyDownSum, &g->FastKeyDownSteps, g->StepY);
        g->FastKeyUpSum = 0;
        g->FastKeyUpSteps = 0;
    }
}

} // namespace

void RunThreeFingerGestures(DeviceContext* context, PMOUSE_INPUT_DATA report, UCHAR fingerCode, UCHAR p1,
                            UCHAR p2, UCHAR p4, UCHAR p5) {
    if (TapDragInProgress(context)) {
        return;
    }
    GestureState* g = &context->Gestures;
    const bool three = fingerCode == kFingerThree;
    const bool one = fingerCode == kFingerOne;
    if (!three && !one) {
        return;
    }
    if (three) {
        const LONG x = (static_cast<LONG>(p1 & 0x0F) << 8) | p2;
        const LONG y = (static_cast<LONG>(p4 & 0x0F) << 8) | p5;
        TrackGesturePoint(g, x, y);
    }

    if (g->ThreeFingerState == kThreeFingerFastKeyDown) {
        if (one) {
            AccumulateHeld(context, &g->OneFingerHeld, OneFingerStepX(context), kHeldOneFingerThreshold);
        } else {
            const LONG dx = g->ThreeFingerPackets >= 2 ? g->ThreeFingerX - g->PrevThreeFingerX : 0;
            AccumulateHeld(context, &g->ThreeFingerHeld, dx, kHeldThreeFingerThreshold);
            // The held touch still measures each step against the packet before it.
            RememberGesturePoint(g);
        }
        FreezePointer(report);
        return;
    }
    if (!three) {
        return;
    }

    if (g->ThreeFingerPackets > 2) {
        AccumulateSwipe(g);
        if (g->ThreeFingerState == kThreeFingerNone) {
            CountStillPacket(g);
            AccumulateFastKey(g);
        }
    }
    RunSwipePage(context);
    RunFastKeys(context);
    RememberGesturePoint(g);
}

void RunCoverTest(DeviceContext* context, UCHAR coverRule, UCHAR width, bool palmBit, UCHAR pressure) {
    if (coverRule != kCoverWidth && coverRule != kCoverWidthPalmPressure) {
        return;
    }
    if (context->TwoFinger.GestureMode != kGestureModeNone || context->TypingGuardCover != 0 ||
        TapDragInProgress(context) || context->Gestures.ThreeFingerState == kThreeFingerCover) {
        return;
    }
    // Levels above the slider's range take its most sensitive level.
    const UCHAR stv = context->SettingsBlock[kCoverStv];
    const ULONG level = stv < 5 ? stv : 4;
    bool covered = width >= kCoverWidths[level];
    if (coverRule == kCoverWidthPalmPressure) {
        covered = covered && palmBit && pressure >= kCoverPressures[level];
    }
    if (!covered) {
        return;
    }
    if (context->SettingsBlock[kCoverEnable] != 0) {
        SignalGestureEvent(context, zyr::ZYRGesture_Cover);
    }
    context->Gestures.ThreeFingerState = kThreeFingerCover;
    context->TwoFinger.GestureMode = kGestureModePalmCover;
}

void ResetThreeFinger(DeviceContext* context, UCHAR fingerCode) {
    GestureState* g = &context->Gestures;
    if (fingerCode == kFingerNone) {
        if (g->ThreeFingerState == kThreeFingerFastKeyDown) {
            SignalGestureEvent(context, zyr::ZYRGesture_Fastkey_Down_Release);
        }
        g->ThreeFingerState = kThreeFingerNone;
        ClearHeld(&g->OneFingerHeld);
    }
    if (fingerCode == GestureFingerCode(context)) {
        return;
    }
    ClearSwipeAndFastKeySums(g);
    ClearHeld(&g->ThreeFingerHeld);
    g->ThreeFingerPackets = 0;
    g->StillPackets = 0;
    if (g->ThreeFingerState != kThreeFingerFastKeyDown) {
        g->ThreeFingerState = kThreeFingerNone;
    }
}

void RunTwoFingerSwipe(DeviceContext* context, PMOUSE_INPUT_DATA, UCHAR fingerCode, UCHAR p0, UCHAR p1,
                       UCHAR p3, UCHAR p4) {
    if (fingerCode != kFingerTwo || TapDragInProgress(context)) {
        return;
    }
    GestureState* g = &context->Gestures;
    const LONG x1 = (static_cast<LONG>((p0 >> 4) & 1) << 8) | p1;
    const LONG x2 = (static_cast<LONG>((p3 >> 4) & 1) << 8) | p4;
    TrackGesturePoint(g, (x1 + x2) / 2, 0);

    if (g->ThreeFingerPackets > 2) {
        AccumulateSwipe(g);
        if (g->ThreeFingerState == kThreeFingerNone) {
            CountStillPacket(g);
        }
    }
    if (context->SettingsBlock[kPageUpDownEnable] != 0 &&
        context->TwoFinger.GestureMode == kGestureModePageSwipe && GesturesAllowed(context)) {
        // Once per direction and stroke, like the three-finger swipe: the state holds until the
        // fingers leave the two-finger count.
        if (SwipeReached(g->SwipeLeftSum, g->SwipeLeftSteps, kTwoFingerSwipeSumThreshold) &&
            g->ThreeFingerState != kThreeFingerSwipePrevious) {
            SignalGestureEvent(context, zyr::ZYRGesture_SwipePage_Pre);
            g->ThreeFingerState = kThreeFingerSwipePrevious;
            ClearSwipeAndFastKeySums(g);
        }
        if (SwipeReached(g->SwipeRightSum, g->SwipeRightSteps, kTwoFingerSwipeSumThreshold) &&
            g->ThreeFingerState != kThreeFingerSwipeNext) {
            SignalGestureEvent(context, zyr::ZYRGesture_SwipePage_Next);
            g->ThreeFingerState = kThreeFingerSwipeNext;
            ClearSwipeAndFastKeySums(g);
        }
    }
    RememberGesturePoint(g);
}
