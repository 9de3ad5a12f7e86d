// The magnifying-glass gesture: fingers rest on the pad while one more finger taps twice next to
// them.
//
// Two detectors share the fields: the first (capability 60) watches one resting finger and a
// second that taps, the other (capability 68) two resting fingers and a third. MagnifierArmed is
// set when the extra finger first lands; MagnifierCount1 counts packets with it down and
// MagnifierCount2 packets after it lifted, each within a window (20 packets, or 5 for the short
// window of model 0x30); MagnifierSecond marks its second landing, and the lift after that opens
// the magnifier. A window that runs out, or a packet without a finger, forgets everything, so the
// detector state never outlives a touch.
//
// Runs in the class service callback at DISPATCH_LEVEL only; no timer DPC touches these fields.
#include "driver/engine/engine.h"

#include "driver/events.h"

namespace {

constexpr ULONG kMagEnable = zyr::PadSettingIndex(zyr::Pad_Mag_Enable);
constexpr ULONG kCapabilityMagnifierOneFinger = zyr::CapabilityFlagIndex(7);
constexpr ULONG kCapabilityMagnifierTwoFingers = zyr::CapabilityFlagIndex(15);

constexpr ULONG kLongWindowLimit = 20;
constexpr ULONG kLongWindowMinimum = 1;
constexpr ULONG kShortWindowLimit = 5;
constexpr ULONG kShortWindowMinimum = 0;

void ResetMagnifier(GestureState* g) {
    g->MagnifierArmed = 0;
    g->MagnifierCount1 = 0;
    g->MagnifierCount2 = 0;
    g->MagnifierSecond = 0;
}

// The modes in which the detector may still open the magnifier.
bool ModeAllowsMagnifier(UCHAR mode, bool twoFingerGestureToo) {
    if (mode == kGestureModeNone) {
        return true;
    }
    return twoFingerGestureToo && mode >= kGestureModeScroll && mode <= kGestureModeRotate;
}

// One detector: `resting` is the finger code of the resting fingers, `extra` the code with the
// tapping finger down as well.
void RunDetector(DeviceContext* context, UCHAR fingerCode, UCHAR prevFingerCode, UCHAR resting, UCHAR extra,
                 ULONG limit, ULONG minimum, bool twoFingerGestureToo) {
    GestureState* g = &context->Gestures;
    if (prevFingerCode == resting && fingerCode == extra) {
        g->MagnifierArmed = 1;
    }
    if (g->MagnifierArmed != 0 && fingerCode == extra) {
        if (g->MagnifierCount1 > limit) {
            ResetMagnifier(g);
        } else {
            g->MagnifierCount1 += 1;
        }
    }
    if (fingerCode == resting && g->MagnifierCount1 > minimum) {
        if (g->MagnifierCount2 > limit) {
            ResetMagnifier(g);
        } else {
            g->MagnifierCount2 += 1;
        }
    }
    if (fingerCode == extra && g->MagnifierCount2 > minimum && g->MagnifierSecond == 0) {
        g->MagnifierSecond = 1;
    }
    if (g->MagnifierSecond != 0 && prevFingerCode == extra && fingerCode == resting) {
        if (context->SettingsBlock[kMagEnable] != 0 &&
            ModeAllowsMagnifier(context->TwoFinger.GestureMode, twoFingerGestureToo) &&
            context->TapAllowed == 1 && context->TypingGuardGestures == 0) {
            context->TwoFinger.GestureMode = kGestureModeMagnifying;
            SignalGestureEvent(context, zyr::ZYRGesture_Magnifying_Glass_Start);
        }
        g->MagnifierCount1 = 0;
        g->MagnifierCount2 = 0;
        g->MagnifierSecond = 0;
    }
    if (fingerCode == kFingerNone) {
        ResetMagnifier(g);
    }
}

} // namespace

void DetectMagnifier(DeviceContext* context, UCHAR fingerCode, UCHAR prevFingerCode, bool longWindow) {
    if (context->Tap.Dragging != 0) {
        return;
    }
    const ULONG limit = longWindow ? kLongWindowLimit : kShortWindowLimit;
    const ULONG minimum = longWindow ? kLongWindowMinimum : kShortWindowMinimum;
    // The two detectors share their fields, so a pad runs one of them; no model has both flags.
    if (context->SettingsBlock[kCapabilityMagnifierOneFinger] != 0) {
        RunDetector(context, fingerCode, prevFingerCode, kFingerOne, kFingerTwo, limit, minimum, false);
    } else if (context->SettingsBlock[kCapabilityMagnifierTwoFingers] != 0) {
        RunDetector(context, fingerCode, prevFingerCode, kFingerTwo, kFingerThree, limit, minimum, true);
    }
}
