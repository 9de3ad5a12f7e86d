// The rock switch: a rocker on some pads whose directions are latched while it is pressed and
// signalled when it is released.
//
// On the 6-byte pads the rocker flag says the button bits belong to the rocker: the flag alone is
// up, the flag with the left bit is down. The 4-byte pads report the rocker in the high nibble of
// P1 with four directions. RockSwitchState holds the latched direction bit from the press to the
// release; it does not depend on the fingers, so it lives across touches. A press while another
// direction is latched is ignored until that one is released.
//
// Runs in the class service callback at DISPATCH_LEVEL only; no timer DPC touches the state.
#include "driver/engine/engine.h"

#include "driver/events.h"

namespace {

constexpr ULONG kRsEnable = zyr::PadSettingIndex(zyr::Pad_RS_Enable);

} // namespace

void RunRockSwitch(DeviceContext* context, UCHAR buttons, UCHAR rocker) {
    if (context->SettingsBlock[kRsEnable] != 1) {
        return;
    }
    const UCHAR b = buttons & 3;
    const bool pressed = (rocker & 1) != 0;
    UCHAR state = context->Gestures.RockSwitchState;
    if (state == 0 && !pressed) {
        return; // not pressed and nothing held: nothing to do
    }
    if (b == 0 && state == 0 && pressed) {
        state = kRockUp;
    } else {
        if ((state & kRockUp) != 0 && !pressed) {
            state = static_cast<UCHAR>(state & ~kRockUp);
            SignalGestureEvent(context, zyr::ZYRGesture_RS_Up);
        }
        if (b == 1 && state == 0 && pressed) {
            state = kRockDown;
        }
    }
    if ((state & kRockDown) != 0 && !pressed) {
        state = static_cast<UCHAR>(state & ~kRockDown);
        SignalGestureEvent(context, zyr::ZYRGesture_RS_Down);
    }
    context->Gestures.RockSwitchState = state;
}

void RunRockSwitchNibble(DeviceContext* context, UCHAR nibble) {
    if (context->SettingsBlock[kRsEnable] != 1) {
        return;
    }
    struct Direction {
        UCHAR Nibble;
        UCHAR Bit;
        ULONG Event;
    };
    static const Direction kDirections[4] = {
        {0x10, kRockUp, zyr::ZYRGesture_RS_Up},
        {0x20, kRockDown, zyr::ZYRGesture_RS_Down},
        {0x40, kRockRight, zyr::ZYRGesture_RS_Right},
        {0x80, kRockLeft, zyr::ZYRGesture_RS_Left},
    };
    GestureState* g = &context->Gestures;
    if (nibble == 0 && g->RockSwitchState == 0) {
        return; // not pressed and nothing held: nothing to do
    }
    for (ULONG i = 0; i < 4; ++i) {
        const Direction& d = kDirections[i];
        if (nibble == 0 && (g->RockSwitchState & d.Bit) != 0) {
            g->RockSwitchState = static_cast<UCHAR>(g->RockSwitchState & ~d.Bit);
            SignalGestureEvent(context, d.Event);
        } else if (g->RockSwitchState == 0 && nibble == d.Nibble) {
            g->RockSwitchState = d.Bit;
            return;
        }
    }
}
