// Two-finger classifier: keeps the pairing of the two reported fingers right, records where a
// stroke began and decides once per stroke whether it scrolls, zooms or rotates; then turns the
// stroke's further movement into zoom and rotate events (scroll steps are handed to the scroll
// code).
//
// The pad reports a pair of fingers as the low and the high corner of the pair, not as two stable
// identities, so a finger can change slots in the middle of a stroke. CheckFingerOrder watches for
// the moment where the corners coincide on an axis (the fingers crossing) and pauses the
// classifier for EngineHoldTimer's period, and it matches the one-finger position the touch had
// before the second finger landed against the two corners to decide whether Y must be exchanged.
//
// State (context->TwoFinger) lives per stroke: the snapshot is taken on the first tracked sample,
// the moved flags and the accumulators grow during the stroke and are cleared by
// ClearTwoFingerStroke at every packet that is not a two-finger packet. The gesture mode is the one
// exception: once recognised it holds until no finger is down, when the handler clears it, so
// going 2 -> 1 -> 2 fingers keeps zooming or scrolling after the snapshot is retaken.
//
// Everything runs in the class service callback at DISPATCH_LEVEL. EngineHoldTimer's DPC clears
// FingerOrderHold behind our back; the handler reads that byte before it calls the classifier and
// nothing here depends on it staying set. No other DPC touches this record.
#include "driver/engine/engine.h"
#include "driver/events.h"
#include "driver/frame.h"

namespace {

constexpr ULONG kSettingZoomEnable = zyr::PadSettingIndex(zyr::Pad_SF_Zoom_Enable);
constexpr ULONG kSettingRotationEnable = zyr::PadSettingIndex(zyr::Pad_SF_Rotation_Enable);

constexpr ULONG kSwitchScrollAllowedHere = 0;
constexpr ULONG kSwitchZoomAllowedHere = 1;
constexpr ULONG kSwitchRotateAllowedHere = 2;
constexpr ULONG kSwitchZoomOncePerDirection = 3;
constexpr ULONG kSwitchRotateEveryStep = 4;

constexpr ULONG kFingerOrderHoldMs = 100;

// A one-finger position is on the 12-bit scale, a two-finger corner on the 9-bit one; matching
// divides by four and allows this much slack.
constexpr LONG kTrackToPairScale = 4;
constexpr LONG kFingerMatchSlack = 10;

// A scroll keeps the fingers' horizontal separation; zooming changes it (or the vertical one).
constexpr LONG kSeparationSteady = 10;
constexpr LONG kSeparationChanged = 10;
constexpr LONG kLevelStartTolerance = 50;

enum class Variant { Full, ScrollOnly, Model63 };

LONG Abs(LONG value) {
    return value < 0 ? -value : value;
}

bool InRange(LONG value, LONG low, LONG high) {
    return value >= low && value <= high;
}

// Squares in 64 bits: the history holds whatever the report path decoded, and a squared length of
// two 32-bit components does not fit 32 bits in general.
LONGLONG SquaredLength(LONG x, LONG y) {
    return static_cast<LONGLONG>(x) * x + static_cast<LONGLONG>(y) * y;
}

// Angle between two directions, 0..180.
LONG AngleBetween(LONG first, LONG second) {
    const LONG d = Abs(first - second);
    return d > 180 ? 360 - d : d;
}

// Rotation accumulates squared step lengths and only ever subtracts one step per packet, so a long
// fast stroke keeps growing it; saturate instead of wrapping.
void AddSaturated(LONG* accumulator, LONGLONG amount) {
    const LONGLONG sum = static_cast<LONGLONG>(*accumulator) + amount;
    *accumulator = sum > 0x7FFFFFFFLL ? 0x7FFFFFFF : static_cast<LONG>(sum);
}

// What one classification call looks at.
struct StrokeView {
    LONG d1x, d1y, d2x, d2y; // displacement of each finger since the snapshot
    LONG k, n;               // their directions
    LONG s1x, s1y, s2x, s2y; // steps between the compared samples
    LONG sx, sy;             // separation now (finger 2 minus finger 1)
    LONG sxOlder, syOlder;   // separation in the older compared sample
    LONG l, o;               // angle between each finger's movement and the line to the other
    bool levelStart;
    LONG tolerance;
};

bool BothMovedEnough(const TwoFingerState& tf) {
    return tf.MovedEnough1 != 0 && tf.MovedEnough2 != 0;
}

// Directions of the model 0x63 scroll: vertical windows lead to scrolling, horizontal ones to the
// two-finger page swipe of the gesture code (the model has no horizontal two-finger scroll). Angles of -1 and
// -2 count as the numbers they are (below 30).
UCHAR Model63ScrollMode(LONG k, LONG n) {
    const bool vertical =
        (k > 60 && k < 120 && n > 60 && n < 120) || (k > 240 && k < 300 && n > 240 && n < 300);
    if (vertical) {
        return kGestureModeScroll;
    }
    const bool horizontal =
        (k > 150 && k < 210 && n > 150 && n < 210) || ((k > 330 || k < 30) && (n > 330 || n < 30));
    return horizontal ? kGestureModePageSwipe : kGestureModeNone;
}

void SelectRotation(DeviceContext* context, UCHAR sense) {
    TwoFingerState& tf = context->TwoFinger;
    const LONG step = static_cast<LONG>(tf.RotateStep);
    tf.RotateAccA = sense == kRotateResultRight ? step : 0;
    tf.RotateAccB = sense == kRotateResultRight ? 0 : step;
    tf.RotateSkip = 1;
    tf.GestureMode = kGestureModeRotate;
}

void RecogniseScroll(DeviceContext* context, StrokeView& v, Variant variant) {
    TwoFingerState& tf = context->TwoFinger;
    if (context->AppGestureSwitches[kSwitchScrollAllowedHere] != 1 || !BothMovedEnough(tf)) {
        return;
    }
    if (v.levelStart) {
        v.tolerance = kLevelStartTolerance;
    }
    if (Abs(v.k - v.n) > v.tolerance || Abs(Abs(v.sx) - Abs(tf.StartSeparationX)) > kSeparationSteady) {
        return;
    }
    tf.GestureMode = variant == Variant::Model63 ? Model63ScrollMode(v.k, v.n) : kGestureModeScroll;
}

void RecogniseRotation(DeviceContext* context, const StrokeView& v) {
    TwoFingerState& tf = context->TwoFinger;
    if (tf.MovedEnough1 != 0 && InRange(v.l, 45, 130) && !v.levelStart) {
        if (InRange(v.k, 15, 75) || InRange(v.k, 105, 165)) {
            SelectRotation(context, kRotateResultRight);
        } else if (InRange(v.k, 285, 345) || InRange(v.k, 195, 255)) {
            SelectRotation(context, kRotateResultLeft);
        }
    }
    if (tf.MovedEnough2 != 0 && InRange(v.o, 45, 130) && !v.levelStart) {
        if (InRange(v.n, 285, 345) || InRange(v.n, 195, 255)) {
            SelectRotation(context, kRotateResultRight);
        } else if (InRange(v.n, 105, 165) || InRange(v.n, 15, 75)) {
            SelectRotation(context, kRotateResultLeft);
        }
    }

    // Both fingers travelling together, or a turn that keeps the horizontal spread, is a scroll or
    // a slide rather than a rotation; and a rotation pivots around a finger that was down first.
    bool cancel = false;
    if ((tf.MovedEnough1 != 0 || tf.MovedEnough2 != 0) && tf.MovedLittle1 != 0 && tf.MovedLittle2 != 0) {
        const bool together = Abs(v.k - v.n) <= v.tolerance;
        const bool spreadKept = Abs(Abs(v.sx) - Abs(tf.StartSeparationX)) <= kSeparationSteady;
        cancel = together || spreadKept;
    }
    if (context->Track.TrackX == 0 && context->Track.TrackY == 0) {
        cancel = true;
    }
    if (cancel) {
        tf.GestureMode = kGestureModeNone;
        tf.RotateSkip = 0;
    }
}

// Zoom by the shape of the displacement: a pinch along Y when both fingers moved equally in X,
// along X when they moved equally in Y, otherwise a loose pinch judged on X.
void RecogniseZoom(DeviceContext* context, const StrokeView& v) {
    TwoFingerState& tf = context->TwoFinger;
    LONG now = 0;
    LONG start = 0;
    bool fingerOne = false;
    bool fingerTwo = false;
    if (v.d1x == v.d2x) {
        now = Abs(v.sy);
        start = Abs(tf.StartSeparationY);
        fingerOne = InRange(v.k, 45, 135) || InRange(v.k, 225, 315);
        fingerTwo = InRange(v.n, 45, 135) || InRange(v.n, 225, 315);
    } else if (v.d1y == v.d2y) {
        now = Abs(v.sx);
        start = Abs(tf.StartSeparationX);
        fingerOne = v.l <= 15 || InRange(v.l, 165, 195);
        fingerTwo = v.o <= 15 || InRange(v.o, 165, 195);
    } else {
        now = Abs(v.sx);
        start = Abs(tf.StartSeparationX);
        fingerOne = v.l <= 45 || InRange(v.l, 135, 225);
        fingerTwo = v.o <= 45 || InRange(v.o, 135, 225);
    }
    if (Abs(now - start) < kSeparationChanged) {
        return;
    }
    if ((tf.MovedEnough1 != 0 && fingerOne) || (tf.MovedEnough2 != 0 && fingerTwo)) {
        tf.GestureMode = kGestureModeZoom;
    }
    if (BothMovedEnough(tf) && Abs(v.k - v.n) <= v.tolerance) {
        tf.GestureMode = kGestureModeNone;
    }
    if (tf.GestureMode != kGestureModeZoom) {
        return;
    }
    // The recognising packet already counts as one step in the stroke's direction.
    tf.ZoomSkip = 1;
    const LONG step = static_cast<LONG>(tf.ZoomStep);
    tf.ZoomInAcc = now > start ? step : 0;
    tf.ZoomOutAcc = now > start ? 0 : step;
}

// Takes one step off an accumulator; what remains below a step is dropped so that a pause never
// releases a burst of events later.
void TakeStep(LONG* accumulator, LONG step) {
    *accumulator -= step;
    if (*accumulator < step) {
        *accumulator = 0;
    }
}

void RunZoomAction(DeviceContext* context, const StrokeView& v) {
    TwoFingerState& tf = context->TwoFinger;
    if (tf.ZoomSkip == 1) {
        tf.ZoomSkip = 0;
    } else {
        const LONG change = v.d1x == v.d2x ? Abs(v.sy) - Abs(v.syOlder) : Abs(v.sx) - Abs(v.sxOlder);
        if (change >= 0) {
            AddSaturated(&tf.ZoomInAcc, change);
        } else {
            AddSaturated(&tf.ZoomOutAcc, -static_cast<LONGLONG>(change));
        }
    }
    const LONG step = static_cast<LONG>(tf.ZoomStep);
    UCHAR result = kZoomResultNone;
    if (tf.ZoomInAcc >= step) {
        TakeStep(&tf.ZoomInAcc, step);
        tf.ZoomOutAcc = 0;
        result = kZoomResultIn;
    }
    if (tf.ZoomOutAcc >= step) {
        TakeStep(&tf.ZoomOutAcc, step);
        tf.ZoomInAcc = 0;
        result = kZoomResultOut;
    }
    if (result == kZoomResultNone) {
        return;
    }
    if (context->AppGestureSwitches[kSwitchZoomOncePerDirection] == 1) {
        if (result == tf.LastZoomResult) {
            return;
        }
        tf.LastZoomResult = result;
    }
    SignalGestureEvent(context, result == kZoomResultIn ? zyr::ZYRGesture_Zoom_In : zyr::ZYRGesture_Zoom_Out);
}

void RunRotateAction(DeviceContext* context, const StrokeView& v) {
    TwoFingerState& tf = context->TwoFinger;
    if (tf.RotateSkip == 1) {
        tf.RotateSkip = 0;
    } else {
        if (InRange(v.l, 45, 130)) {
            AddSaturated(v.s1y >= 0 ? &tf.RotateAccA : &tf.RotateAccB, SquaredLength(v.s1x, v.s1y));
        }
        if (InRange(v.o, 45, 130)) {
            AddSaturated(v.s2y < 0 ? &tf.RotateAccA : &tf.RotateAccB, SquaredLength(v.s2x, v.s2y));
        }
    }
    // Gated by the last result: once a stroke has turned one way it cannot turn the other.
    const LONG step = static_cast<LONG>(tf.RotateStep);
    UCHAR result = kRotateResultNone;
    if (tf.RotateAccA >= step &&
        (tf.LastRotateResult == kRotateResultNone || tf.LastRotateResult == kRotateResultRight)) {
        tf.RotateAccA -= step;
        tf.RotateAccB = 0;
        result = kRotateResultRight;
    }
    if (tf.RotateAccB >= step &&
        (tf.LastRotateResult == kRotateResultNone || tf.LastRotateResult == kRotateResultLeft)) {
        tf.RotateAccB -= step;
        tf.RotateAccA = 0;
        result = kRotateResultLeft;
    }
    if (result == kRotateResultNone) {
        return;
    }
    if (context->AppGestureSwitches[kSwitchRotateEveryStep] != 1) {
        if (result == tf.LastRotateResult) {
            return;
        }
        tf.LastRotateResult = result;
    }
    SignalGestureEvent(context, result == kRotateResultRight ? zyr::ZYRGesture_Rotate_Right
                                                             : zyr::ZYRGesture_Rotate_Left);
}

void Classify(DeviceContext* context, ULONG a, ULONG b, Variant variant) {
    if (context->Tap.Dragging != 0) {
        return;
    }
    if (a >= kTwoFingerHistoryLength || b >= kTwoFingerHistoryLength) {
        return;
    }
    TwoFingerState& tf = context->TwoFinger;
    const TwoFingerSample& newer = TwoFingerHistory(context->Track, a);
    const TwoFingerSample& older = TwoFingerHistory(context->Track, b);

    StrokeView v{};
    v.d1x = newer.X1 - tf.StartX1;
    v.d1y = newer.Y1 - tf.StartY1;
    v.d2x = newer.X2 - tf.StartX2;
    v.d2y = newer.Y2 - tf.StartY2;
    v.s1x = newer.X1 - older.X1;
    v.s1y = newer.Y1 - older.Y1;
    v.s2x = newer.X2 - older.X2;
    v.s2y = newer.Y2 - older.Y2;
    v.sx = newer.X2 - newer.X1;
    v.sy = newer.Y2 - newer.Y1;
    v.sxOlder = older.X2 - older.X1;
    v.syOlder = older.Y2 - older.Y1;

    // Rotation needs the finer direction windows and longer strokes; without it (or on models that
    // only scroll) short strokes decide.
    const bool rotationPossible =
        variant != Variant::ScrollOnly && context->AppGestureSwitches[kSwitchRotateAllowedHere] == 1;
    const LONGLONG small = rotationPossible ? 36 : 9;
    const LONGLONG large = rotationPossible ? 144 : 25;
    v.tolerance = rotationPossible ? 20 : 30;

    const LONGLONG moved1 = SquaredLength(v.d1x, v.d1y);
    const LONGLONG moved2 = SquaredLength(v.d2x, v.d2y);
    if (moved1 >= small) {
        tf.MovedLittle1 = 1;
    }
    if (moved1 >= large) {
        tf.MovedEnough1 = 1;
    }
    if (moved2 >= small) {
        tf.MovedLittle2 = 1;
    }
    if (moved2 >= large) {
        tf.MovedEnough2 = 1;
    }

    if (tf.MovedEnough1 != 0 || tf.MovedEnough2 != 0) {
        // The directions are read by the recognisers and the rotation; a running scroll or zoom
        // does not need them.
        const bool recognising = context->TapAllowed == 1 && context->TypingGuardGestures == 0 &&
                                 tf.GestureMode == kGestureModeNone;
        if (recognising ||
            (tf.GestureMode == kGestureModeRotate && context->SettingsBlock[kSettingRotationEnable] == 1)) {
            v.k = VectorAngle(v.d1x, v.d1y);
            v.n = VectorAngle(v.d2x, v.d2y);
            v.l = AngleBetween(v.k, tf.StartAngleJ);
            v.o = AngleBetween(tf.StartAngleM, v.n);
        }
        v.levelStart = tf.StartAngleM == 180 && tf.StartAngleJ == 0;

        if (recognising) {
            RecogniseScroll(context, v, variant);
            if (variant != Variant::ScrollOnly) {
                if (context->AppGestureSwitches[kSwitchRotateAllowedHere] == 1 &&
                    tf.GestureMode == kGestureModeNone) {
                    RecogniseRotation(context, v);
                }
                if (context->AppGestureSwitches[kSwitchZoomAllowedHere] == 1 &&
                    tf.GestureMode == kGestureModeNone) {
                    RecogniseZoom(context, v);
                }
            }
        }

        if (tf.GestureMode == kGestureModeZoom && context->SettingsBlock[kSettingZoomEnable] == 1) {
            RunZoomAction(context, v);
        }
        if (tf.GestureMode == kGestureModeRotate && context->SettingsBlock[kSettingRotationEnable] == 1) {
            RunRotateAction(context, v);
        }
        if (tf.GestureMode == kGestureModeScroll &&
            RunTwoFingerScroll(context, v.s1x, v.s1y, v.s2x, v.s2y, v.d1x, v.d1y, v.d2x, v.d2y,
                               variant == Variant::Model63)) {
            // Scrolled: auto scroll stays armed for a lift right after this step.
            return;
        }
    }
    context->Scroll.AutoScrollArmed = 0;
}

} // namespace

void CheckFingerOrder(DeviceContext* context, LONG x1, LONG y1, LONG x2, LONG y2) {
    TwoFingerState& tf = context->TwoFinger;

    // The corners coinciding on an axis, or parting again, means the fingers cross and the pad may
    // now report them the other way round: pause classification until the pairing settles.
    const UCHAR xEqual = x1 == x2 ? 1 : 0;
    const UCHAR yEqual = y1 == y2 ? 1 : 0;
    if (context->Track.TrackedSamples > 1 && (xEqual != tf.PrevXEqual || yEqual != tf.PrevYEqual)) {
        tf.FingerOrderHold = 1;
        StartTimerSlot(context, EngineHoldTimer, kFingerOrderHoldMs);
    }
    tf.PrevXEqual = xEqual;
    tf.PrevYEqual = yEqual;

    // The finger that was down alone before is finger 1; find which corner it occupies per axis.
    const TwoFingerTrack& track = context->Track;
    if (track.TrackX != 0 && track.TrackY != 0 && tf.FingerMatchX == 0 && tf.FingerMatchY == 0) {
        const LONG tx = track.TrackX / kTrackToPairScale;
        const LONG ty = track.TrackY / kTrackToPairScale;
        tf.FingerMatchX = Abs(tx - x1) <= kFingerMatchSlack ? 1 : (Abs(tx - x2) <= kFingerMatchSlack ? 2 : 0);
        tf.FingerMatchY = Abs(ty - y1) <= kFingerMatchSlack ? 1 : (Abs(ty - y2) <= kFingerMatchSlack ? 2 : 0);
    }
    if (tf.FingerMatchX != 0 && tf.FingerMatchY != 0 && tf.FingerMatchX != tf.FingerMatchY && x1 != x2) {
        tf.SwapY = 1;
    }
    if (tf.SwapY == 1) {
        TwoFingerSample& newest = TwoFingerHistory(context->Track, 0);
        const LONG y = newest.Y1;
        newest.Y1 = newest.Y2;
        newest.Y2 = y;
    }
}

void TakeTwoFingerSnapshot(DeviceContext* context) {
    TwoFingerState& tf = context->TwoFinger;
    const TwoFingerSample& first = TwoFingerHistory(context->Track, 0);
    tf.StartX1 = first.X1;
    tf.StartY1 = first.Y1;
    tf.StartX2 = first.X2;
    tf.StartY2 = first.Y2;
    tf.StartSeparationX = first.X2 - first.X1;
    tf.StartSeparationY = first.Y2 - first.Y1;
    tf.StartAngleJ = VectorAngle(first.X2 - first.X1, first.Y2 - first.Y1);
    tf.StartAngleM = VectorAngle(first.X1 - first.X2, first.Y1 - first.Y2);
}

void ClassifyTwoFingers(DeviceContext* context, ULONG a, ULONG b, UCHAR mode) {
    Classify(context, a, b, mode == kClassifyScroll ? Variant::ScrollOnly : Variant::Full);
}

void ClassifyTwoFingersVariant63(DeviceContext* context, ULONG a, ULONG b) {
    Classify(context, a, b, Variant::Model63);
}

void ClearTwoFingerStroke(DeviceContext* context) {
    TwoFingerState& tf = context->TwoFinger;
    tf.ZoomInAcc = 0;
    tf.ZoomOutAcc = 0;
    tf.RotateAccA = 0;
    tf.RotateAccB = 0;
    tf.LastZoomResult = kZoomResultNone;
    tf.LastRotateResult = kRotateResultNone;
    tf.MovedLittle1 = 0;
    tf.MovedEnough1 = 0;
    tf.MovedLittle2 = 0;
    tf.MovedEnough2 = 0;
    tf.FingerMatchX = 0;
    tf.FingerMatchY = 0;
    tf.SwapY = 0;
    ClearTwoFingerScroll(context);
}
