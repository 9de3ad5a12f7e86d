// The report path: the one touchpad handler, driven by the model table, and one-finger pointer
// motion.
//
// HandleTouchpadReport runs in the class service callback at DISPATCH_LEVEL, once per queued
// packet. It takes the newest packet from the PacketRing (which the interrupt hook keeps filling
// without a lock), rewrites the report record in place and calls every mechanism of the engine in
// a fixed order. Its own state lives in context->Report and context->Track: the settling counters
// and the one-finger tracking counter last one touch (cleared by any packet that is not a one-finger
// packet), the two-finger history one stroke (cleared when the packet is not a two-finger packet),
// while the previous one-finger position, the latched buttons and the edge-motion arming outlive
// the touch. Timer DPCs never touch this state directly: they inject a packet that comes back
// through this same handler, so no two handler runs overlap for one device.
#include "driver/engine/engine.h"
#include "driver/engine/model_table.h"
#include "driver/frame.h"

namespace {

// SettingsBlock indexes read here.
constexpr ULONG kPalmSlider = zyr::PadSettingIndex(zyr::Pad_Palm_Slider);
constexpr ULONG kStvSlider = zyr::PadSettingIndex(zyr::Pad_STV_Slider);
constexpr ULONG kSmEnable = zyr::PadSettingIndex(zyr::Pad_SM_Enable);
constexpr ULONG kSmRadio = zyr::PadSettingIndex(zyr::Pad_SM_Radio);
constexpr ULONG kSmRadio2Slider = zyr::PadSettingIndex(zyr::Pad_SM_Radio2_Slider);
constexpr ULONG kSlEnable = zyr::PadSettingIndex(zyr::Pad_SL_Enable);
constexpr ULONG kCapabilityMinimumPressure = zyr::CapabilityFlagIndex(12);
constexpr ULONG kCapabilityEdgeMotion = zyr::CapabilityFlagIndex(13);
constexpr ULONG kEdgeMotionArmed = zyr::kEdgeMotionArmedIndex;
constexpr ULONG kSlowDownActive = zyr::kSlowDownActiveIndex;

constexpr ULONG kReinitDelayMilliseconds = 10;
constexpr ULONG kEdgeMotionPackets = 50;

// floor(1000 * tan k) for k = 1..89 degrees; 45 degrees is exactly 1000.
constexpr ULONG kTangentTable[89] = {
    17,   34,   52,   69,   87,   105,  122,  140,  158,  176,   194,   212,   230,   249,  267,
    286,  305,  324,  344,  363,  383,  404,  424,  445,  466,   487,   509,   531,   554,  577,
    600,  624,  649,  674,  700,  726,  753,  781,  809,  839,   869,   900,   932,   965,  1000,
    1035, 1072, 1110, 1150, 1191, 1234, 1279, 1327, 1376, 1428,  1482,  1539,  1600,  1664, 1732,
    1804, 1880, 1962, 2050, 2144, 2246, 2355, 2475, 2605, 2747,  2904,  3077,  3270,  3487, 3732,
    4010, 4331, 4704, 5144, 5671, 6313, 7115, 8144, 9514, 11430, 14300, 19081, 28636, 57289};

// VectorAngle's bands rely on the table rising strictly.
constexpr bool TangentsRise() {
    for (ULONG i = 1; i < sizeof(kTangentTable) / sizeof(kTangentTable[0]); ++i) {
        if (kTangentTable[i] <= kTangentTable[i - 1]) {
            return false;
        }
    }
    return true;
}
static_assert(TangentsRise(), "the tangent table rises strictly");

// For VectorAngle: r's degree without a search. r is cut into bands (16 wide up to 2048, 64 wide
// from there to the last tangent), each band holding at most one tangent, which the checks below
// prove; a band's entry is the degree of its lowest r, and r's own degree is that one or the next.
constexpr ULONG kLowBandWidth = 16;
constexpr ULONG kLowBands = 128; // r below 2048
constexpr ULONG kHighBandWidth = 64;
constexpr ULONG kHighBase = kLowBandWidth * kLowBands;
constexpr ULONG kHighBands = (57289 - kHighBase) / kHighBandWidth + 1; // up to the last tangent
struct TangentBands {
    UCHAR Low[kLowBands];
    UCHAR High[kHighBands];
};
constexpr UCHAR DegreeOf(ULONG r) {
    UCHAR degree = 0;
    for (ULONG d = 1; d <= 89; ++d) {
        if (r >= kTangentTable[d - 1]) {
            degree = static_cast<UCHAR>(d);
        }
    }
    return degree;
}
constexpr TangentBands BuildTangentBands() {
    TangentBands bands{};
    for (ULONG band = 0; band < kLowBands; ++band) {
        bands.Low[band] = DegreeOf(band * kLowBandWidth);
    }
    for (ULONG band = 0; band < kHighBands; ++band) {
        bands.High[band] = DegreeOf(kHighBase + band * kHighBandWidth);
    }
    return bands;
}
constexpr TangentBands kTangentBandTable = BuildTangentBands();
// Two neighbouring tangents are further apart than the bands around them are wide.
constexpr bool BandsNarrowEnough() {
    for (ULONG d = 1; d < 89; ++d) {
        const ULONG width = kTangentTable[d - 1] + 1 < kHighBase ? kLowBandWidth : kHighBandWidth;
        if (kTangentTable[d] - kTangentTable[d - 1] <= width) {
            return false;
        }
    }
    return kTangentTable[88] == 57289;
}
static_assert(BandsNarrowEnough(), "a band holds at most one tangent");

// Edge-motion speed by SM_Radio2_Slider 0..8. The control center offers 0..8 only; a larger
// value selects the fastest speed rather than an arbitrary one.
const LONG kEdgeMotionSpeed[9] = {1, 2, 3, 4, 5, 6, 7, 8, 10};

// Minimum averaged pressure by STV_Slider 0..5; any other value: 10.
const ULONG kMinimumPressure[6] = {110, 90, 70, 50, 30, 20};

// Motion thresholds of palm rule C by Palm_Slider 0..5.
const ULONG kPalmCMotion[6] = {2, 4, 8, 10, 12, 14};
// Rule D thresholds by Palm_Slider 0..5; the palm bit counts only at 0.
const ULONG kPalmDTap[6] = {5, 6, 7, 8, 9, 10};
const ULONG kPalmDMotion[6] = {7, 8, 11, 12, 13, 14};

ULONG AbsDiff(LONG a, LONG b) {
    return a >= b ? static_cast<ULONG>(a - b) : static_cast<ULONG>(b - a);
}

const ModelDescriptor* ServedModelRow(const DeviceContext* context) {
    // The touchpad is always on port 0; the dispatcher routes by that port's model code too.
    return FindModelDescriptor(context->Ports[0].ModelCode);
}

bool DragRunning(const DeviceContext* context) {
    return context->Tap.Dragging == 1;
}

// The palm rule of the model for a one-finger packet: clears TapAllowed and MotionAllowed, which
// stay cleared until a packet without a finger.
void ApplyPalmRule(DeviceContext* context, PalmRule rule, ULONG width, bool palmBit) {
    const ULONG p = context->SettingsBlock[kPalmSlider];
    bool blockTap = false;
    bool blockMotion = false;
    switch (rule) {
    case kPalmNone:
        return;
    case kPalmA:
        blockTap = (width & 7) > p + 1;
        blockMotion = (width & 7) > p + 5;
        break;
    case kPalmB:
        blockTap = width > p + 5;
        blockMotion = width > p + 9;
        break;
    case kPalmC:
        blockTap = width > p + 1;
        blockMotion = p < 6 && width > kPalmCMotion[p];
        break;
    case kPalmD:
        if (p < 6) {
            blockTap = width > kPalmDTap[p] || (p == 0 && palmBit);
            blockMotion = width > kPalmDMotion[p] || (p == 0 && palmBit);
        }
        break;
    }
    if (blockTap) {
        context->TapAllowed = 0;
    }
    if (blockMotion) {
        context->MotionAllowed = 0;
    }
}

// The model's pressure rule for a one- or three-finger packet; returns the pressure to pass on and
// sets *valid.
UCHAR ApplyPressureRule(DeviceContext* context, PressureRule rule, UCHAR pressure, bool* valid) {
    const ULONG previous = context->Report.PrevPressure;
    *valid = true;
    switch (rule) {
    case kPressureRaw:
        return pressure;
    case kPressureZero:
        return 0;
    case kPressureDrop:
        if (pressure < previous && previous - pressure > 50) {
            *valid = false;
            return pressure;
        }
        return static_cast<UCHAR>((pressure + previous) / 2);
    case kPressureMinimum: {
        const ULONG averaged = (pressure + previous) / 2;
        if (context->SettingsBlock[kCapabilityMinimumPressure] == 1) {
            const UCHAR level = context->SettingsBlock[kStvSlider];
            const ULONG minimum = level < 6 ? kMinimumPressure[level] : 10;
            *valid = averaged >= minimum;
        }
        return static_cast<UCHAR>(averaged);
    }
    }
    return pressure;
}

// Touch-down settling; true once the pointer may move in this touch.
bool Settle(DeviceContext* context, const ModelDescriptor& row, LONG x, LONG y) {
    ReportState& r = context->Report;
    if (r.MotionStarted != 0) {
        return true;
    }
    switch (row.Settle) {
    case kSettleStandard:
        if (AbsDiff(x, r.OneFingerX) > 19 || AbsDiff(y, r.OneFingerY) > 19) {
            ++r.JumpCount;
        }
        if (r.SettleCount > 5 || r.JumpCount > 1) {
            r.MotionStarted = 1;
        } else {
            ++r.SettleCount;
        }
        break;
    case kSettleFourByte: {
        if (AbsDiff(x, r.OneFingerX) >= 10 || AbsDiff(y, r.OneFingerY) >= 10) {
            ++r.JumpCount;
        }
        const ULONG jumpLimit = r.TouchHadManyFingers != 0 ? 10 : 3;
        if (r.SettleCount >= 10 || r.JumpCount >= jumpLimit) {
            r.MotionStarted = 1;
        } else {
            ++r.SettleCount;
        }
        break;
    }
    case kSettleFirstPacket:
        if (r.SettleCount != 0) {
            r.MotionStarted = 1;
        } else {
            r.SettleCount = 1;
        }
        break;
    }
    return r.MotionStarted != 0;
}

void ClearSettling(DeviceContext* context) {
    context->Report.SettleCount = 0;
    context->Report.JumpCount = 0;
    context->Report.MotionStarted = 0;
}

// One sample of a tracked two-finger stroke: history, finger order, snapshot and classifier.
void FeedTwoFingerStroke(DeviceContext* context, const ModelDescriptor& row, LONG x1, LONG y1, LONG x2,
                         LONG y2) {
    TwoFingerTrack& t = context->Track;
    const bool fourByte = row.Family == kFamilyFourByte;
    if (t.TrackedSamples < 256) {
        ++t.TrackedSamples;
    }
    PushTwoFingerSample(context->Track, {x1, y1, x2, y2});
    if (!fourByte) {
        // The 4-byte models report one point for both fingers: there is no order to keep.
        CheckFingerOrder(context, x1, y1, x2, y2);
    }
    if (t.TrackedSamples == 1) {
        TakeTwoFingerSnapshot(context);
    }
    if (t.TrackedSamples > 4 && (fourByte || context->TwoFinger.FingerOrderHold == 0)) {
        context->TwoFinger.ZoomStep = row.ZoomStep;
        context->TwoFinger.RotateStep = row.RotateStep;
        if (row.ClassifierMode == kClassifyVariant63) {
            ClassifyTwoFingersVariant63(context, row.SampleA, row.SampleB);
        } else {
            ClassifyTwoFingers(context, row.SampleA, row.SampleB, row.ClassifierMode);
        }
    }
}

// Two-finger tracking of one packet (all models with a start count, and the 4-byte models).
void RunTwoFingerTracking(DeviceContext* context, const ModelDescriptor& row, UCHAR fingerCode,
                          const UCHAR p[6]) {
    TwoFingerTrack& t = context->Track;
    if (fingerCode != kFingerTwo) {
        t.TwoFingerPackets = 0;
        t.TwoFingerTracking = 0;
        t.TrackedSamples = 0;
        if (row.Family == kFamilyFourByte) {
            ClearFourByteTwoFingerStart(context);
        }
        ClearTwoFingerStroke(context);
        return;
    }
    if (row.Family == kFamilyFourByte) {
        const LONG x = ((p[1] & 0x04) << 6) | p[2];
        const LONG y = ((p[1] & 0x01) << 8) | p[3];
        if (t.TwoFingerTracking == 0 && FourByteTwoFingerStart(context, x, y)) {
            t.TwoFingerTracking = 1;
        }
        if (t.TwoFingerTracking == 1) {
            FeedTwoFingerStroke(context, row, x, y, x, y);
        }
        return;
    }
    if (t.TwoFingerPackets <= 255) {
        ++t.TwoFingerPackets;
    }
    if (t.TwoFingerPackets >= row.StartCount) {
        t.TwoFingerTracking = 1;
    }
    if (t.TwoFingerTracking == 1) {
        const LONG x1 = ((p[0] & 0x10) << 4) | p[1];
        const LONG y1 = ((p[0] & 0x20) << 3) | p[2];
        const LONG x2 = ((p[3] & 0x10) << 4) | p[4];
        const LONG y2 = ((p[3] & 0x20) << 3) | p[5];
        FeedTwoFingerStroke(context, row, x1, y1, x2, y2);
    }
}

// One-finger tracking position (12 bits) for the classifier's finger order and the held fast key.
void TrackOneFinger(DeviceContext* context, const ModelDescriptor& row, const UCHAR p[6]) {
    TwoFingerTrack& t = context->Track;
    LONG x;
    LONG y;
    if (row.PacketLength == 4) {
        x = ((p[1] & 0x0C) << 6) | p[2];
        y = ((p[1] & 0x03) << 8) | p[3];
    } else {
        x = ((p[1] & 0x0F) << 8) | p[2];
        y = ((p[4] & 0x0F) << 8) | p[5];
    }
    if (t.TrackCount > 0) {
        t.TrackStepX = x - t.TrackX;
        t.TrackStepY = y - t.TrackY;
    } else {
        t.TrackStepX = 0;
        t.TrackStepY = 0;
    }
    if (t.TrackCount < 256) {
        ++t.TrackCount;
    }
    t.TrackX = x;
    t.TrackY = y;
}

bool AllZero(const UCHAR p[6], ULONG length) {
    for (ULONG i = 0; i < length; ++i) {
        if (p[i] != 0) {
            return false;
        }
    }
    return true;
}

bool Matches(const UCHAR p[6], const UCHAR pattern[6], ULONG length) {
    for (ULONG i = 0; i < length; ++i) {
        if (p[i] != pattern[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

void ReadNewestPacket(DeviceContext* context, ULONG length, UCHAR packet[6]) {
    if (length != 3 && length != 4) {
        length = 6;
    }
    // The interrupt hook may move PacketRingWrite while we read; take it once. Every index below is
    // reduced into the ring, so a packet that was written across the end (or a write index that is
    // out of step with the packet length) still reads inside the ring.
    ULONG write = context->PacketRingWrite;
    if (write >= kPacketRingSize) {
        write %= kPacketRingSize;
    }
    // length is at most 6, far below the ring's size: one step back, wrapping once at most.
    const ULONG newest = write >= length ? write - length : write + kPacketRingSize - length;
    ULONG start;
    if (context->PacketRingLastRead >= 0 && static_cast<ULONG>(context->PacketRingLastRead) == newest) {
        // The newest packet was taken already: this report belongs to the packet after the one
        // read last.
        ULONG next = context->PacketRingRead + length;
        if (next > kPacketRingSize - 1) {
            next = 0;
        }
        context->PacketRingRead = next;
        start = next;
    } else {
        context->PacketRingRead = newest;
        context->PacketRingLastRead = static_cast<LONG>(newest);
        start = newest;
    }
    ULONG index = start < kPacketRingSize ? start : 0;
    if (index <= kPacketRingSize - 6) {
        // Six entries from the start are inside the ring: copied in one run.
        const PacketRingEntry* entry = &context->PacketRing[index];
        for (ULONG i = 0; i < 6; ++i) {
            packet[i] = i < length ? entry[i].Data : 0;
        }
        return;
    }
    for (ULONG i = 0; i < 6; ++i) {
        if (i < length) {
            packet[i] = context->PacketRing[index].Data;
            index = index + 1 < kPacketRingSize ? index + 1 : 0;
        } else {
            packet[i] = 0;
        }
    }
}

ULONG IntegerDistance(LONG a, LONG b) {
    const ULONGLONG s = SquaredDistance(a, b);
    if (s == 0) {
        return 0;
    }
    // The largest n with n^2 <= s by Newton's iteration from above. It starts at max + min / 2 of
    // |a| and |b|, which is never below the root (min <= max), and falls to the root in a few steps
    // (the start is at most 6% above it); every step is below 2^33, so nothing overflows.
    const ULONGLONG ua =
        a < 0 ? 0ULL - static_cast<ULONGLONG>(static_cast<LONGLONG>(a)) : static_cast<ULONGLONG>(a);
    const ULONGLONG ub =
        b < 0 ? 0ULL - static_cast<ULONGLONG>(static_cast<LONGLONG>(b)) : static_cast<ULONGLONG>(b);
    ULONGLONG low = ua > ub ? ua + ub / 2 : ub + ua / 2;
    for (;;) {
        const ULONGLONG next = (low + s / low) / 2;
        if (next >= low) {
            break;
        }
        low = next;
    }
    // Nearer of low and low + 1; the upper one on a tie (which whole numbers never make).
    return static_cast<ULONG>(s - low * low <= low ? low : low + 1);
}

namespace {

// The angle of (dx, dy), neither 0, from its angle k to the horizontal.
LONG VectorAngleQuadrant(LONG dx, LONG dy, LONG k) {
    if (dx > 0 && dy > 0) {
        return k;
    }
    if (dx < 0 && dy > 0) {
        return 180 - k;
    }
    if (dx < 0) {
        return 180 + k;
    }
    return 360 - k;
}

} // namespace

LONG VectorAngle(LONG dx, LONG dy) {
    if (dx == 0 && dy == 0) {
        return -1;
    }
    if (dx == 0) {
        return dy > 0 ? 90 : 270;
    }
    if (dy == 0) {
        return dx > 0 ? 0 : 180;
    }
    const ULONGLONG adx =
        dx < 0 ? 0ULL - static_cast<ULONGLONG>(static_cast<LONGLONG>(dx)) : static_cast<ULONGLONG>(dx);
    const ULONGLONG ady =
        dy < 0 ? 0ULL - static_cast<ULONGLONG>(static_cast<LONGLONG>(dy)) : static_cast<ULONGLONG>(dy);
    const ULONGLONG r = ady * 1000 / adx;
    if (r < kTangentTable[0]) {
        return -2; // under one degree from the horizontal
    }
    // The largest degree whose tangent r reaches: its band's degree, or the next one when r reaches
    // that one's tangent too.
    if (r >= kTangentTable[88]) {
        return VectorAngleQuadrant(dx, dy, 89);
    }
    ULONG degree = r < kHighBase ? kTangentBandTable.Low[r / kLowBandWidth]
                                 : kTangentBandTable.High[(r - kHighBase) / kHighBandWidth];
    if (degree < 89 && r >= kTangentTable[degree]) {
        ++degree;
    }
    return VectorAngleQuadrant(dx, dy, static_cast<LONG>(degree));
}

void ComputePointerMotion(DeviceContext* context, PMOUSE_INPUT_DATA report, LONG x, LONG y, LONG prevX,
                          LONG prevY) {
    ReportState& r = context->Report;
    UCHAR* settings = context->SettingsBlock;
    const ModelDescriptor* row = ServedModelRow(context);
    const bool fourByte = row != nullptr && row->PacketLength == 4;
    const bool edgeMotionPossible =
        settings[kCapabilityEdgeMotion] == 1 && context->TapAllowed == 1 && context->TypingGuardGestures == 0;
    const bool slowMode = edgeMotionPossible && settings[kSlEnable] != 0 && settings[kSlowDownActive] == 1;

    // Edge motion: a finger resting at an edge after having been in the centre keeps the pointer
    // going in that direction.
    LONG hx = 0;
    LONG hy = 0;
    const UCHAR smRadio = settings[kSmRadio];
    if (edgeMotionPossible && settings[kSmEnable] == 1 &&
        (smRadio == 0 || (smRadio == 1 && DragRunning(context)))) {
        const PadGeometry& g = context->Geometry;
        const ULONG ux = static_cast<ULONG>(x);
        const ULONG uy = static_cast<ULONG>(y);
        if (static_cast<ULONG>(g.EdgeZoneLeft) < ux && ux < static_cast<ULONG>(g.EdgeZoneRight) &&
            static_cast<ULONG>(g.EdgeZoneBottom) < uy && uy < static_cast<ULONG>(g.EdgeZoneTop)) {
            r.EdgeMotionCount = 0;
            settings[kEdgeMotionArmed] = 1;
        }
        const UCHAR level = settings[kSmRadio2Slider];
        LONG speed = kEdgeMotionSpeed[level < 9 ? level : 8];
        if (settings[kSlEnable] != 0 && settings[kSlowDownActive] == 1) {
            speed = speed > 4 ? speed - 3 : 1;
        }
        if (settings[kEdgeMotionArmed] == 1) {
            const bool atEdge[4] = {
                ux >= static_cast<ULONG>(g.EdgeZoneRight), ux <= static_cast<ULONG>(g.EdgeZoneLeft),
                uy >= static_cast<ULONG>(g.EdgeZoneTop), uy <= static_cast<ULONG>(g.EdgeZoneBottom)};
            for (ULONG i = 0; i < 4; ++i) {
                if (!atEdge[i]) {
                    continue;
                }
                if (r.EdgeMotionCount < kEdgeMotionPackets) {
                    ++r.EdgeMotionCount;
                    continue;
                }
                switch (i) {
                case 0:
                    hx = speed;
                    break;
                case 1:
                    hx = -speed;
                    break;
                case 2:
                    hy = speed;
                    break;
                default:
                    hy = -speed;
                    break;
                }
            }
        }
    }

    // Gain and divisor. Each scaled absolute position is divided on its own (unsigned), so the
    // rounding remainders do not swallow a slow stroke the way dividing the difference would.
    ULONG gain = 1;
    ULONG divisor = 1;
    if (!fourByte) {
        divisor = 16;
        gain = IntegerDistance(x - prevX, y - prevY);
        gain = gain < 4 ? 4 : (gain > 9 ? 9 : gain);
    }
    if (slowMode) {
        gain = 1;
        divisor = fourByte ? 3 : 4;
    }
    const LONG dx = static_cast<LONG>(static_cast<ULONG>(x) * gain / divisor) -
                    static_cast<LONG>(static_cast<ULONG>(prevX) * gain / divisor) + hx;
    const LONG dy = static_cast<LONG>(static_cast<ULONG>(y) * gain / divisor) -
                    static_cast<LONG>(static_cast<ULONG>(prevY) * gain / divisor) + hy;
    r.MotionDx = dx;
    r.MotionDy = dy;
    report->LastX = dx;
    report->LastY = -dy;
}

// Runs once per report: every step it calls is compiled into it (the driver is one unit), so that
// no step pays for a call of its own. Only the event signals and the kernel's calls stay calls.
[[gnu::flatten]] bool HandleTouchpadReport(DeviceContext* context, PMOUSE_INPUT_DATA report) {
    const ModelDescriptor* row = ServedModelRow(context);
    if (row == nullptr) {
        return false;
    }
    ReportState& r = context->Report;
    TwoFingerTrack& t = context->Track;
    const ULONG length = row->PacketLength;
    const bool sixByte = length == 6;

    // The packet, the cleared report and the special packets.
    UCHAR p[6];
    ReadNewestPacket(context, length, p);
    if (AllZero(p, length)) {
        return false;
    }
    report->LastX = 0;
    report->LastY = 0;
    report->Buttons = 0;
    report->Flags = 0;
    static const UCHAR kResetMarker6[6] = {0x3C, 0x00, 0x00, 0x08, 0x00, 0x00};
    static const UCHAR kResetMarker4[6] = {0x3C, 0xF0, 0x00, 0x00, 0x00, 0x00};
    if (Matches(p, sixByte ? kResetMarker6 : kResetMarker4, length)) {
        StartTimerSlot(context, ReinitTimer, kReinitDelayMilliseconds);
        return false;
    }
    // A timer packet comes from the tap timers, not from the pad: its empty button bits and rocker
    // flag say nothing about the buttons, so it goes to the tap engine alone. Read as a pad packet
    // it would let go of a held button or rocker (and press it again on the next packet) and count
    // in model 0x40's button sequence.
    if (IsTimerPacket(context, row->TapMode, p)) {
        return RunTapEngine(context, report, row->TapMode, kFingerNone, r.PrevFingerCode, p);
    }
    // The tap-permit pattern is also what these pads send for every packet without finger and
    // buttons, so it must still end the touch: it goes through the steps below as a packet without
    // a finger and gives the permit back once the tap engine has decided on this packet (a button
    // still latched is released instead, and the permit waits for the next such packet). Returning
    // early here would leave every touch open: no tap at the lift, palm flags and gesture mode
    // never reset.
    static const UCHAR kTapPermitPacket[6] = {0x04, 0x00, 0x00, 0x02, 0x00, 0x00};
    const bool grantsTapPermit =
        sixByte && row->Family != kFamilyModel30 && Matches(p, kTapPermitPacket, 6) && r.LatchedButtons == 0;
    if (row->Family == kFamilyModel4F) {
        SmoothPosition(context, p);
    }

    // Finger code, buttons, width, pressure and the palm rule.
    UCHAR fingerCode = p[0] & 0xC0;
    UCHAR buttons = p[0] & 0x03;
    const UCHAR rocker = sixByte ? (p[3] & 0x01) : 0;
    UCHAR width = 0;
    UCHAR pressure = 0;
    bool palmBit = false;
    bool pressureValid = true;
    if (sixByte && (fingerCode == kFingerOne || fingerCode == kFingerThree)) {
        width = static_cast<UCHAR>(((p[0] >> 4) & 0x03) << 2 | ((p[3] >> 4) & 0x03));
        pressure = static_cast<UCHAR>((p[1] & 0xF0) | (p[4] >> 4));
        palmBit = (p[3] & 0x80) != 0;
        if (fingerCode == kFingerOne) {
            ApplyPalmRule(context, row->Palm, width, palmBit);
        }
        pressure = ApplyPressureRule(context, row->Pressure, pressure, &pressureValid);
    }

    if (row->Family == kFamilyModel40) {
        RunButtonSequence40(context, &fingerCode, &buttons, width);
    }
    if (fingerCode == kFingerTwo || fingerCode == kFingerThree) {
        r.TouchHadManyFingers = 1;
    }

    // On-pad buttons and the rock switch.
    ApplyPadButtonsForModel(context, report, buttons, rocker, sixByte, row->Family == kFamilyModel40);
    if (row->RockSwitch == kRockButtons) {
        RunRockSwitch(context, buttons, rocker);
    } else if (row->RockSwitch == kRockNibble) {
        RunRockSwitchNibble(context, p[1] & 0xF0);
    }

    // Tapping; the tap engine's timer packets end here.
    if (RunTapEngine(context, report, row->TapMode, fingerCode, r.PrevFingerCode, p)) {
        return true;
    }
    if (grantsTapPermit) {
        r.TapPermit = 1;
    }

    // One-finger motion and edge scrolling. A one-finger packet whose pressure the model judges
    // invalid counts as no finger here.
    if (fingerCode == kFingerOne && pressureValid) {
        LONG x;
        LONG y;
        if (!sixByte) {
            x = ((p[1] & 0x0C) << 6) | p[2];
            y = ((p[1] & 0x03) << 8) | p[3];
        } else if (row->Family == kFamilyModel4F) {
            x = ((p[1] & 0x0F) << 8) | p[2];
            y = ((p[4] & 0x0F) << 8) | p[5];
        } else {
            x = ((p[1] & 0x07) << 8) | p[2];
            y = ((p[4] & 0x07) << 8) | p[5];
        }
        if (Settle(context, *row, x, y) && context->MotionAllowed == 1) {
            r.MotionDx = 0;
            r.MotionDy = 0;
            ComputePointerMotion(context, report, x, y, r.OneFingerX, r.OneFingerY);
            if (row->EdgeScroll && RunEdgeScroll(context, x, y)) {
                report->LastX = 0;
                report->LastY = 0;
            }
        }
        r.OneFingerX = x;
        r.OneFingerY = y;
    } else {
        ClearSettling(context);
    }

    // Magnifier.
    if (row->Magnifier) {
        DetectMagnifier(context, fingerCode, r.PrevFingerCode, row->Family != kFamilyModel30);
    }

    // One-finger tracking position, two-finger tracking and the classifier.
    if (fingerCode == kFingerOne) {
        TrackOneFinger(context, *row, p);
    }
    if (row->Family != kFamilyOneFingerOnly) {
        RunTwoFingerTracking(context, *row, fingerCode, p);
    }

    // Three-finger gestures (model 0x63: the two-finger swipe) and the cover test.
    if (row->ThreeFinger == kThreeFingers) {
        RunThreeFingerGestures(context, report, fingerCode, p[1], p[2], p[4], p[5]);
    } else if (row->ThreeFinger == kThreeSwipe63) {
        RunTwoFingerSwipe(context, report, fingerCode, p[0], p[1], p[3], p[4]);
    }
    if (row->CoverRule != kCoverNone) {
        RunCoverTest(context, row->CoverRule, width, palmBit, pressure);
    }

    // Auto scroll and the end of a touch.
    RunAutoScroll(context, fingerCode, row->AutoScrollKind);
    if (fingerCode == kFingerNone) {
        ResetThreeFinger(context, fingerCode);
        ResetTapTouch(context);
        context->MotionAllowed = 1;
        context->TapAllowed = 1;
        context->TwoFinger.GestureMode = kGestureModeNone;
        t.TrackX = 0;
        t.TrackY = 0;
        r.TouchHadManyFingers = 0;
        if (row->PacketLength == 4 || row->Family == kFamilyModel30) {
            r.TapPermit = 1;
        }
    }

    // Leaving a finger count clears what belonged to it.
    if (fingerCode != kFingerOne) {
        t.TrackCount = 0;
        context->Scroll.EdgeScrollActive = 0;
        context->Scroll.EdgeScrollOut = 0;
        if (row->ClearsEdgeMotionArmed) {
            context->SettingsBlock[kEdgeMotionArmed] = 0;
        }
    }
    if (fingerCode != kFingerNone) {
        if (row->ThreeFinger == kThreeSwipe63) {
            // The swipe keeps its counters over two-finger packets instead of three-finger ones.
            if (fingerCode != kFingerTwo) {
                ResetThreeFinger(context, kFingerOne);
            }
        } else if (fingerCode != kFingerThree) {
            ResetThreeFinger(context, fingerCode);
        }
    }

    // Remember this packet, feed the indicator.
    if (row->TapMode == 2) {
        context->Tap.PrevTapMark = (p[3] & 0x40) != 0 ? 1 : 0;
    }
    r.PrevFingerCode = fingerCode;
    r.PrevPressure = (fingerCode == kFingerOne || fingerCode == kFingerThree) ? pressure : 0;
    IndicateSolvaneState(context, fingerCode, buttons, pressure, pressureValid);
    return true;
}
