// Per-model departures from the standard handler: the model 0x40 button sequence, the model 0x4F
// position smoothing and the 4-byte models' two-finger start.
//
// All three keep their state in context->Report / context->Track and run inside the handler at
// DISPATCH_LEVEL. The button sequence lives across touches (it only returns to its idle state
// through its own transitions, and once its outcome reaches 2 the release logic stays off until the
// device context is created anew); it writes pad registers synchronously through the controller
// primitives, which poll for the pad's acknowledgements and ignore failures. The smoothing
// counters restart whenever the finger count changes class; the 4-byte start watch lives for one
// two-finger stretch and is cleared at any other packet.
#include "driver/engine/engine.h"
#include "driver/engine/model_table.h"
#include "driver/port_protocol.h"

namespace {

constexpr UCHAR kCommand19Start = 7;
constexpr UCHAR kCommand19Button = 23;
constexpr UCHAR kRegisterSequenceEnd = 96;
constexpr UCHAR kRegisterOutcome = 19;
constexpr UCHAR kRegisterArmedEnd = 31;
constexpr ULONG kSequenceCountLimit = 255;

struct FilteredPoint {
    LONG X;
    LONG Y;
};

// One filtered coordinate pair; the output is also the next "previous".
[[gnu::always_inline]] inline FilteredPoint FilterPoint(LONG x, LONG y, LONG prevX, LONG prevY) {
    const LONG f = x / 4 + (3 * prevX) / 4;
    const LONG g = y / 4 + (3 * prevY) / 4;
    // The bands of the rounded distance d of (f, g) from the previous point, told by its square.
    const ULONGLONG squared = SquaredDistance(f - prevX, g - prevY);
    if (squared <= DistanceLimitSquared(2)) {
        return {prevX, prevY};
    }
    if (squared <= DistanceLimitSquared(6)) {
        return {f, g};
    }
    if (squared <= DistanceLimitSquared(20)) {
        const LONG h = static_cast<LONG>(SmoothingWeight(squared));
        return {(10 - h) * prevX / 10 + h * x / 10, (10 - h) * prevY / 10 + h * y / 10};
    }
    return {x, y};
}

ULONG UnsignedMagnitude(LONG v) {
    return v < 0 ? static_cast<ULONG>(-v) : static_cast<ULONG>(v);
}

// One axis of the 4-byte start watch; true once the axis is marked.
bool WatchAxis(TwoFingerStartAxis& axis, LONG value) {
    const LONG step = value - axis.Last;
    if (UnsignedMagnitude(step) > UnsignedMagnitude(axis.LastStep)) {
        if (axis.GrowCount < 255) {
            ++axis.GrowCount;
        }
    } else {
        axis.GrowCount = 0;
    }
    if (step == 0 && axis.LastStep == 0) {
        if (axis.StillCount < 255) {
            ++axis.StillCount;
        }
    } else {
        axis.StillCount = 0;
    }
    if (axis.GrowCount >= 3 || axis.StillCount >= 3) {
        axis.Marked = 1;
    }
    axis.LastStep = step;
    axis.Last = value;
    return axis.Marked != 0;
}

} // namespace

void RunButtonSequence40(DeviceContext* context, UCHAR* fingerCode, UCHAR* buttons, UCHAR width) {
    ReportState& r = context->Report;
    const UCHAR prev = r.PrevFingerCode;
    const UCHAR pb = r.PrevButtons;

    if (prev == kFingerNone && *fingerCode == kFingerOne && *buttons == 0 && r.ButtonSequenceState == 0) {
        r.ButtonSequenceState = 1;
        WritePadCommand19(context, kCommand19Start);
        *fingerCode = kFingerNone;
    }
    if (r.ButtonSequenceState == 1 && *buttons != 0) {
        r.ButtonSequenceState = *fingerCode == kFingerNone ? 2 : 0;
        WritePadCommand19(context, kCommand19Button);
    }
    if (r.ButtonSequenceState == 2 && (*fingerCode == kFingerNone || *fingerCode == kFingerOne) &&
        *buttons == 0) {
        r.ButtonSequenceState = 3;
    }
    if (r.ButtonSequenceState == 3 && *fingerCode == kFingerOne && *buttons == 0) {
        if (width != 4) {
            r.ButtonSequenceOutcome = 2;
        } else if (r.ButtonSequenceOutcome != 2) {
            r.ButtonSequenceState = 0;
            WritePadRegister(context, kRegisterSequenceEnd, 0);
        }
    }
    if (r.ButtonSequenceState == 2 && *fingerCode == kFingerNone) {
        *buttons = 0;
    }

    if (r.ButtonSequenceOutcome >= 2) {
        return;
    }
    const UCHAR f = *fingerCode;
    const UCHAR b = *buttons;
    if (f == kFingerNone && b != 0) {
        if (prev == kFingerOne && pb == 0 && r.ButtonSequenceArmed == 0) {
            r.ButtonSequenceArmed = -1;
            r.ButtonSequenceOutcome = 2; // the sequence is over
        }
        if ((prev == kFingerTwo || prev == kFingerThree) && pb == 0 && r.ButtonSequenceArmed == 0) {
            r.ButtonSequenceArmed = 1;
        }
        if (pb != 0 && r.ButtonSequenceArmed == 0) {
            r.ButtonSequenceOutcome = 1;
            r.ButtonSequenceArmed = 1;
        }
    }
    if (f == kFingerOne && b != 0 && prev == kFingerNone && pb != 0 && r.ButtonSequenceOutcome == 1 &&
        r.ButtonSequenceArmed == 1) {
        r.ButtonSequenceOutcome = 2;
        r.ButtonSequenceArmed = 2;
        WritePadRegister(context, kRegisterOutcome, 8);
    }
    if (f == kFingerNone && b != 0 && r.ButtonSequenceArmed == 1 &&
        r.ButtonSequenceCount < kSequenceCountLimit) {
        ++r.ButtonSequenceCount;
    }
    if (r.ButtonSequenceCount == 4 && r.ButtonSequenceArmed == 1) {
        r.ButtonSequenceArmed = 0;
        WritePadRegister(context, kRegisterArmedEnd, 0);
    }
}

void ButtonSequenceRelease40(DeviceContext* context) {
    ReportState& r = context->Report;
    if (r.ButtonSequenceArmed == 1) {
        if (r.ButtonSequenceCount < 4) {
            WritePadRegister(context, kRegisterSequenceEnd, 0);
        }
        r.ButtonSequenceArmed = 0;
    }
    r.ButtonSequenceCount = 0;
}

void SmoothPosition(DeviceContext* context, UCHAR p[6]) {
    ReportState& r = context->Report;
    const UCHAR p0 = p[0];
    const bool oneOrThree = (p0 >= 0x40 && p0 <= 0x7F) || (p0 & 0xC0) == 0xC0;
    const bool two = p0 >= 0x80 && p0 <= 0xBF;
    if (oneOrThree) {
        r.SmoothTwoCount = 0;
        if (r.SmoothCount < 255) {
            ++r.SmoothCount;
        }
        const LONG x = ((p[1] & 0x0F) << 8) | p[2];
        const LONG y = ((p[4] & 0x0F) << 8) | p[5];
        LONG outX = x;
        LONG outY = y;
        if (r.SmoothCount >= 2) {
            const FilteredPoint out = FilterPoint(x, y, r.SmoothX, r.SmoothY);
            outX = out.X;
            outY = out.Y;
        }
        p[1] = static_cast<UCHAR>((p[1] & 0xF0) | ((outX >> 8) & 0x0F));
        p[2] = static_cast<UCHAR>(outX & 0xFF);
        p[4] = static_cast<UCHAR>((p[4] & 0xF0) | ((outY >> 8) & 0x0F));
        p[5] = static_cast<UCHAR>(outY & 0xFF);
        r.SmoothX = outX;
        r.SmoothY = outY;
        return;
    }
    r.SmoothCount = 0;
    if (!two) {
        r.SmoothTwoCount = 0;
        return;
    }
    if (r.SmoothTwoCount < 255) {
        ++r.SmoothTwoCount;
    }
    const LONG x1 = ((p[0] & 0x10) << 4) | p[1];
    const LONG y1 = ((p[0] & 0x20) << 3) | p[2];
    const LONG x2 = ((p[3] & 0x10) << 4) | p[4];
    const LONG y2 = ((p[3] & 0x20) << 3) | p[5];
    LONG ox1 = x1;
    LONG oy1 = y1;
    LONG ox2 = x2;
    LONG oy2 = y2;
    if (r.SmoothTwoCount >= 2) {
        const FilteredPoint out1 = FilterPoint(x1, y1, r.SmoothX1, r.SmoothY1);
        const FilteredPoint out2 = FilterPoint(x2, y2, r.SmoothX2, r.SmoothY2);
        ox1 = out1.X;
        oy1 = out1.Y;
        ox2 = out2.X;
        oy2 = out2.Y;
    }
    p[0] = static_cast<UCHAR>((p[0] & ~0x30) | ((ox1 >> 4) & 0x10) | ((oy1 >> 3) & 0x20));
    p[1] = static_cast<UCHAR>(ox1 & 0xFF);
    p[2] = static_cast<UCHAR>(oy1 & 0xFF);
    p[3] = static_cast<UCHAR>((p[3] & ~0x30) | ((ox2 >> 4) & 0x10) | ((oy2 >> 3) & 0x20));
    p[4] = static_cast<UCHAR>(ox2 & 0xFF);
    p[5] = static_cast<UCHAR>(oy2 & 0xFF);
    r.SmoothX1 = ox1;
    r.SmoothY1 = oy1;
    r.SmoothX2 = ox2;
    r.SmoothY2 = oy2;
}

bool FourByteTwoFingerStart(DeviceContext* context, LONG x, LONG y) {
    TwoFingerTrack& t = context->Track;
    if (t.StartSeen == 0) {
        // The first point of the stretch: no step to compare yet.
        t.StartSeen = 1;
        t.StartX = {x, 0, 0, 0, 0};
        t.StartY = {y, 0, 0, 0, 0};
        return false;
    }
    const bool markedX = WatchAxis(t.StartX, x);
    const bool markedY = WatchAxis(t.StartY, y);
    return markedX || markedY;
}

void ClearFourByteTwoFingerStart(DeviceContext* context) {
    TwoFingerTrack& t = context->Track;
    t.StartSeen = 0;
    t.StartX = {0, 0, 0, 0, 0};
    t.StartY = {0, 0, 0, 0, 0};
}
