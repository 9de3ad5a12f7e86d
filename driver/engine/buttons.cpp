// Physical buttons, the plain relative mouse and the indicator events.
//
// ApplyPadButtons turns the pad's two buttons and their chord into report button flags by the
// user's mapping and reports every press and release as a gesture event, so that a button mapped
// to an action rather than a click still reaches user mode. Only one button (or the chord) is held
// at a time: LatchedButtons remembers it across packets and touches, and only a packet whose bits
// no longer hold it releases it. IndicateSolvaneState feeds the on-screen indicator with the finger
// count, the pressure level of a single finger (PressureLevel with its band counters, reset by
// every packet without a finger) and the button state. Everything here runs in the service
// callback at DISPATCH_LEVEL; the model 0x40 form writes pad registers from there, through the
// controller primitives that poll for the pad's replies.
#include "driver/engine/engine.h"
#include "driver/engine/model_table.h"
#include "driver/events.h"
#include "driver/frame.h"

namespace {

constexpr ULONG kButtonEnable = zyr::PadSettingIndex(zyr::Pad_Button_Enable);
constexpr ULONG kButtonLeft = zyr::PadSettingIndex(zyr::Pad_Button_Left);
constexpr ULONG kButtonMiddle = zyr::PadSettingIndex(zyr::Pad_Button_Middle);
constexpr ULONG kButtonRight = zyr::PadSettingIndex(zyr::Pad_Button_Right);

constexpr UCHAR kLatchLeft = 1;
constexpr UCHAR kLatchRight = 2;
constexpr UCHAR kLatchChord = 4;

// Report flags of a press or release by mapping value: 0 left, 1 right, 2 middle, anything else
// (the settings use 7 and 9) no button.
USHORT PressFlags(UCHAR mapping) {
    switch (mapping) {
    case 0:
        return kLeftDown;
    case 1:
        return kRightDown;
    case 2:
        return kMiddleDown;
    default:
        return 0;
    }
}

USHORT ReleaseFlags(UCHAR mapping) {
    switch (mapping) {
    case 0:
        return kLeftUp;
    case 1:
        return kRightUp;
    case 2:
        return kMiddleUp;
    default:
        return 0;
    }
}

void Press(DeviceContext* context, PMOUSE_INPUT_DATA report, ULONG mappingIndex, ULONG event) {
    report->Buttons |= PressFlags(context->SettingsBlock[mappingIndex]);
    SignalGestureEvent(context, event);
}

void Release(DeviceContext* context, PMOUSE_INPUT_DATA report, ULONG mappingIndex, ULONG event,
             bool model40) {
    report->Buttons |= ReleaseFlags(context->SettingsBlock[mappingIndex]);
    SignalGestureEvent(context, event);
    // A physical release also ends a tap-drag and its lock.
    context->Tap.DragLocked = 0;
    context->Tap.Dragging = 0;
    if (model40) {
        ButtonSequenceRelease40(context);
    }
}

constexpr ULONG kSolvaneByLevel[5] = {zyr::ZYRSolvane_Finger1_0, zyr::ZYRSolvane_Finger1_0,
                                      zyr::ZYRSolvane_Finger1_1, zyr::ZYRSolvane_Finger1_2,
                                      zyr::ZYRSolvane_Finger1_3};
constexpr ULONG kSolvaneByButtons[4] = {zyr::ZYRSolvane_Button_Release, zyr::ZYRSolvane_Button_Left,
                                        zyr::ZYRSolvane_Button_Right, zyr::ZYRSolvane_Button_Middle};

} // namespace

void ApplyPadButtonsForModel(DeviceContext* context, PMOUSE_INPUT_DATA report, UCHAR buttons, UCHAR rocker,
                             bool rockerAware, bool model40) {
    if (context->Tap.Dragging == 1) {
        return; // a tap-drag owns the left button
    }
    ReportState& r = context->Report;
    const UCHAR b = buttons & 0x03;
    if (b == 0 && r.LatchedButtons == 0) {
        r.PrevButtons = 0; // nothing pressed and nothing latched: nothing to press or release
        return;
    }
    UCHAR latched = r.LatchedButtons;
    const bool blocked = rocker == 1 && rockerAware;
    const bool mayPress = !blocked && context->SettingsBlock[kButtonEnable] == 1;
    // The model 0x40 form lets the chord go as soon as one of the two buttons is released, so the
    // one still held is pressed on the next packet.
    const bool chordReleased = model40 ? b != 3 : b == 0;

    if (b == 3 && latched == 0 && mayPress) {
        Press(context, report, kButtonMiddle, zyr::ZYRGesture_MiddleButton_Down);
        latched = kLatchChord;
    } else if ((latched & kLatchChord) != 0 && chordReleased) {
        Release(context, report, kButtonMiddle, zyr::ZYRGesture_MiddleButton_Up, model40);
        latched &= static_cast<UCHAR>(~kLatchChord);
    } else if ((latched & kLatchChord) == 0) {
        if ((b & 1) != 0 && latched == 0 && mayPress) {
            Press(context, report, kButtonLeft, zyr::ZYRGesture_LeftButton_Down);
            latched = kLatchLeft;
        } else if ((latched & kLatchLeft) != 0 && (b & 1) == 0) {
            Release(context, report, kButtonLeft, zyr::ZYRGesture_LeftButton_Up, model40);
            latched &= static_cast<UCHAR>(~kLatchLeft);
        } else if ((b & 2) != 0 && latched == 0 && mayPress) {
            Press(context, report, kButtonRight, zyr::ZYRGesture_RightButton_Down);
            latched = kLatchRight;
        } else if ((latched & kLatchRight) != 0 && (b & 2) == 0) {
            Release(context, report, kButtonRight, zyr::ZYRGesture_RightButton_Up, model40);
            latched &= static_cast<UCHAR>(~kLatchRight);
        }
    }
    r.PrevButtons = b;
    r.LatchedButtons = latched;
    if (b != 0 && !blocked) {
        r.TapPermit = 0;
    }
}

void ApplyPadButtons(DeviceContext* context, PMOUSE_INPUT_DATA report, UCHAR buttons, UCHAR rocker,
                     bool rockerAware) {
    ApplyPadButtonsForModel(context, report, buttons, rocker, rockerAware,
                            context->Ports[0].ModelCode == 0x40);
}

bool HandlePlainMouseReport(DeviceContext* context, PMOUSE_INPUT_DATA report) {
    UCHAR p[6];
    ReadNewestPacket(context, 3, p);
    if (p[0] == 0 && p[1] == 0 && p[2] == 0) {
        return false;
    }
    if (p[0] == 0xC8 && p[1] == 0 && p[2] == 0) {
        StartTimerSlot(context, ReinitTimer, 10);
        return false;
    }
    report->LastX = 0;
    report->LastY = 0;
    report->Buttons = 0;
    report->Flags = 0;

    ReportState& r = context->Report;
    const UCHAR bits = p[0] & 0x07;
    UCHAR latched = r.LatchedButtons;
    const bool middlePattern = bits == 3 || bits == 4;
    if (middlePattern && latched == 0) {
        report->Buttons = kMiddleDown;
        SignalGestureEvent(context, zyr::ZYRGesture_MiddleButton_Down);
        latched = kLatchChord;
    } else if (latched == kLatchChord && !middlePattern) {
        report->Buttons = kMiddleUp;
        SignalGestureEvent(context, zyr::ZYRGesture_MiddleButton_Up);
        latched = 0;
    }
    if ((bits & 1) != 0 && latched == 0) {
        report->Buttons |= kLeftDown;
        SignalGestureEvent(context, zyr::ZYRGesture_LeftButton_Down);
        latched = kLatchLeft;
    } else if (latched == kLatchLeft && (bits & 1) == 0) {
        report->Buttons |= kLeftUp;
        SignalGestureEvent(context, zyr::ZYRGesture_LeftButton_Up);
        latched = 0;
    }
    if ((bits & 2) != 0 && latched == 0) {
        report->Buttons |= kRightDown;
        SignalGestureEvent(context, zyr::ZYRGesture_RightButton_Down);
        latched = kLatchRight;
    } else if (latched == kLatchRight && (bits & 2) == 0) {
        report->Buttons |= kRightUp;
        SignalGestureEvent(context, zyr::ZYRGesture_RightButton_Up);
        latched = 0;
    }
    r.PrevButtons = bits;
    r.LatchedButtons = latched;
    report->LastX = static_cast<signed char>(p[1]);
    report->LastY = -static_cast<LONG>(static_cast<signed char>(p[2]));
    return true;
}

void IndicateSolvaneState(DeviceContext* context, UCHAR fingerCode, UCHAR buttons, UCHAR pressure,
                          bool pressureValid) {
    ReportState& r = context->Report;
    switch (fingerCode) {
    case kFingerNone:
        r.PressureLevel = 0;
        for (ULONG i = 0; i < 4; ++i) {
            r.PressureBandCount[i] = 0;
        }
        SignalSolvaneEvent(context, zyr::ZYRSolvane_Finger0);
        break;
    case kFingerOne: {
        if (pressure >= 10) {
            const ULONG band = pressure >= 170 ? 4 : pressure >= 150 ? 3 : pressure >= 80 ? 2 : 1;
            // A level change needs twelve packets in the new band (not necessarily in a row).
            if (r.PressureBandCount[band - 1] > 10) {
                r.PressureLevel = static_cast<LONG>(band);
                for (ULONG i = 0; i < 4; ++i) {
                    if (i != band - 1) {
                        r.PressureBandCount[i] = 0;
                    }
                }
            } else {
                ++r.PressureBandCount[band - 1];
            }
        } else {
            r.PressureLevel = pressure == 0 ? 2 : 0;
        }
        if (pressureValid) {
            const ULONG level =
                r.PressureLevel >= 0 && r.PressureLevel <= 4 ? static_cast<ULONG>(r.PressureLevel) : 0;
            SignalSolvaneEvent(context, kSolvaneByLevel[level]);
        } else {
            const ULONG lastEdge = context->LastSolvaneEvent[2];
            if (lastEdge != zyr::ZYRSolvane_EdgeScroll_V_In && lastEdge != zyr::ZYRSolvane_EdgeScroll_H_In) {
                SignalSolvaneEvent(context, zyr::ZYRSolvane_Finger0);
            }
        }
        break;
    }
    case kFingerTwo:
        SignalSolvaneEvent(context, zyr::ZYRSolvane_Finger2);
        break;
    default:
        SignalSolvaneEvent(context, zyr::ZYRSolvane_Finger3);
        break;
    }
    SignalSolvaneEvent(context, kSolvaneByButtons[buttons & 0x03]);
}
