// The gesture engine's mechanisms and the calls between them.
//
// A touchpad handler (report.cpp, one standard handler driven by the model table) takes the newest
// packet and calls the mechanisms below in a fixed order: on-pad buttons and rock switch, tap
// engine, one-finger motion with edge scrolling, magnifier, two-finger tracking and classifier,
// three-finger gestures and cover, then the end-of-touch resets and the indicator. Everything runs
// in the class service callback at DISPATCH_LEVEL, one report at a time per device; timer DPCs
// only clear flags or inject a packet that comes back through the same path. No lock, no
// allocation, integer arithmetic only.
#pragma once

#include "driver/device_context.h"

// Finger codes (P0 AND 0xC0).
constexpr UCHAR kFingerNone = 0x00;
constexpr UCHAR kFingerOne = 0x40;
constexpr UCHAR kFingerTwo = 0x80;
constexpr UCHAR kFingerThree = 0xC0;

// Report button flags.
constexpr USHORT kLeftDown = 0x0001;
constexpr USHORT kLeftUp = 0x0002;
constexpr USHORT kRightDown = 0x0004;
constexpr USHORT kRightUp = 0x0008;
constexpr USHORT kMiddleDown = 0x0010;
constexpr USHORT kMiddleUp = 0x0020;

// Auto-scroll column of the model table.
constexpr UCHAR kAutoScrollNone = 0; // never starts auto scroll
constexpr UCHAR kAutoScrollYes = 1;  // signals start and end
constexpr UCHAR kAutoScrollMark = 2; // also sets and clears AutoScrollEnded

// Cover column of the model table.
constexpr UCHAR kCoverNone = 0;
constexpr UCHAR kCoverWidth = 1;
constexpr UCHAR kCoverWidthPalmPressure = 2;

// ---- Set-up (engine_init.cpp) -------------------------------------------------------------------

// Engine fields that do not start at zero; called when the device context is created.
void SetEngineStartingValues(DeviceContext* context);

// ---- Report path, buttons, indicator (report.cpp, buttons.cpp) ----------------------------------

// One per model through the model table (model_table.h); true when the record now holds a
// touchpad report for the common post-processing.
bool HandleTouchpadReport(DeviceContext* context, PMOUSE_INPUT_DATA report);
// Plain 3-byte relative mouse (model codes 1 and 2).
bool HandlePlainMouseReport(DeviceContext* context, PMOUSE_INPUT_DATA report);
// Copies the newest packet of `length` bytes (6, 4 or 3) into packet; see the ring rule there.
void ReadNewestPacket(DeviceContext* context, ULONG length, UCHAR packet[6]);
// Pointer motion of a one-finger packet; leaves dx, dy in context->Report.MotionDx/MotionDy.
void ComputePointerMotion(DeviceContext* context, PMOUSE_INPUT_DATA report, LONG x, LONG y, LONG prevX,
                          LONG prevY);
// The length of (a, b) rounded to the nearest whole number (the upper one on a tie).
ULONG IntegerDistance(LONG a, LONG b);
// a^2 + b^2, exact for every pair (at most 2^63).
inline ULONGLONG SquaredDistance(LONG a, LONG b) {
    const ULONGLONG ua =
        a < 0 ? 0ULL - static_cast<ULONGLONG>(static_cast<LONGLONG>(a)) : static_cast<ULONGLONG>(a);
    const ULONGLONG ub =
        b < 0 ? 0ULL - static_cast<ULONGLONG>(static_cast<LONGLONG>(b)) : static_cast<ULONGLONG>(b);
    return ua * ua + ub * ub;
}
// IntegerDistance(a, b) <= limit exactly when SquaredDistance(a, b) <= DistanceLimitSquared(limit):
// the rounded root stays at most limit up to limit^2 + limit (a tie cannot occur in whole numbers).
constexpr ULONGLONG DistanceLimitSquared(ULONG limit) {
    return static_cast<ULONGLONG>(limit) * limit + limit;
}
// The smoothing weight of a step whose squared length is in (DistanceLimitSquared(6),
// DistanceLimitSquared(20)]: half its rounded length (3 to 10), told by the square alone. Half the
// length reaches k exactly when the length exceeds 2k - 1.
inline ULONG SmoothingWeight(ULONGLONG squared) {
    return 3 + (squared > DistanceLimitSquared(7) ? 1 : 0) + (squared > DistanceLimitSquared(9) ? 1 : 0) +
           (squared > DistanceLimitSquared(11) ? 1 : 0) + (squared > DistanceLimitSquared(13) ? 1 : 0) +
           (squared > DistanceLimitSquared(15) ? 1 : 0) + (squared > DistanceLimitSquared(17) ? 1 : 0) +
           (squared > DistanceLimitSquared(19) ? 1 : 0);
}
LONG VectorAngle(LONG dx, LONG dy);
void ApplyPadButtons(DeviceContext* context, PMOUSE_INPUT_DATA report, UCHAR buttons, UCHAR rocker,
                     bool rockerAware);
void IndicateSolvaneState(DeviceContext* context, UCHAR fingerCode, UCHAR buttons, UCHAR pressure,
                          bool pressureValid);

// ---- Tapping and dragging (tap.cpp) -------------------------------------------------------------

// True when the packet is one of the three timer packets the tap timers inject (nothing is taken).
bool IsTimerPacket(const DeviceContext* context, UCHAR tapMode, const UCHAR packet[6]);
// True when the packet was one of the three timer packets and the report now carries its buttons.
bool RunTapEngine(DeviceContext* context, PMOUSE_INPUT_DATA report, UCHAR tapMode, UCHAR fingerCode,
                  UCHAR prevFingerCode, const UCHAR packet[6]);
// Clears the tap engine's per-touch fields (packet without a finger).
void ResetTapTouch(DeviceContext* context);
// Ends a drag and its drag lock (and the lock's time-out).
void ResetDrag(DeviceContext* context);

// ---- Scrolling and auto scroll (scroll.cpp) -----------------------------------------------------

// Edge scrolling for a one-finger packet, right after ComputePointerMotion; true when the finger
// is in an edge zone and the packet's pointer motion must not be reported.
bool RunEdgeScroll(DeviceContext* context, LONG x, LONG y);
// One two-finger scroll step of the classifier (gesture mode 1). s1, s2: the fingers' steps between
// the compared samples; d1, d2: their displacements since the stroke began. verticalOnly for the
// model 0x63 variant. True when a scroll event was signalled (the classifier returns at once).
bool RunTwoFingerScroll(DeviceContext* context, LONG s1x, LONG s1y, LONG s2x, LONG s2y, LONG d1x, LONG d1y,
                        LONG d2x, LONG d2y, bool verticalOnly);
// Clears the two-finger scroll remainders and confirmations (end of a two-finger stroke).
void ClearTwoFingerScroll(DeviceContext* context);
// Auto-scroll start (packet without a finger) and end (packet with a finger) for the model's
// auto-scroll kind (kAutoScroll*); called by the handler at every packet.
void RunAutoScroll(DeviceContext* context, UCHAR fingerCode, UCHAR autoScrollKind);

// ---- Two-finger classifier: scroll, zoom, rotate (two_finger.cpp) -------------------------------

void CheckFingerOrder(DeviceContext* context, LONG x1, LONG y1, LONG x2, LONG y2);
void TakeTwoFingerSnapshot(DeviceContext* context);
// a: index of the newer compared sample in the history, b: of the older; mode kClassify*.
void ClassifyTwoFingers(DeviceContext* context, ULONG a, ULONG b, UCHAR mode);
// The model 0x63 variant.
void ClassifyTwoFingersVariant63(DeviceContext* context, ULONG a, ULONG b);
// Clears the zoom and rotate accumulators, the last results, the moved flags, the scroll
// confirmations, FingerMatchX/Y and SwapY (packet that is not a two-finger packet).
void ClearTwoFingerStroke(DeviceContext* context);

// ---- Three-finger gestures, cover, magnifier, rock switch, swipe (gestures.cpp) -----------------

void RunThreeFingerGestures(DeviceContext* context, PMOUSE_INPUT_DATA report, UCHAR fingerCode, UCHAR p1,
                            UCHAR p2, UCHAR p4, UCHAR p5);
// The cover test of the models that have one (coverRule kCoverWidth or kCoverWidthPalmPressure).
void RunCoverTest(DeviceContext* context, UCHAR coverRule, UCHAR width, bool palmBit, UCHAR pressure);
// Three-finger resets of the handler: no finger signals the held fast key's release and clears
// everything; any other count but three clears the accumulators and, unless fast key down is
// held, the state.
void ResetThreeFinger(DeviceContext* context, UCHAR fingerCode);
void DetectMagnifier(DeviceContext* context, UCHAR fingerCode, UCHAR prevFingerCode, bool longWindow);
void RunRockSwitch(DeviceContext* context, UCHAR buttons, UCHAR rocker);
void RunRockSwitchNibble(DeviceContext* context, UCHAR nibble);
void RunTwoFingerSwipe(DeviceContext* context, PMOUSE_INPUT_DATA report, UCHAR fingerCode, UCHAR p0, UCHAR p1,
                       UCHAR p3, UCHAR p4);
