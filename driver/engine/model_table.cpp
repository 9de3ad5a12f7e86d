// The model table: what each touchpad model's handler does differently, one row per model code.
//
// The rows are constant data read at DISPATCH_LEVEL by the one standard handler; nothing here
// changes after load. A model code that detection can assign but that has no row gets no handler,
// so its reports pass to the class driver as the port driver queued them.
#include "driver/engine/model_table.h"

#include "driver/engine/engine.h"

namespace {

constexpr UCHAR kNoPair = 0;

// Short aliases so that a row fits on one line.
constexpr ModelFamily Std = kFamilyStandard;
constexpr RockSwitchForm Rk = kRockButtons;
constexpr ThreeFingerForm Tf = kThreeFingers;

// clang-format off
constexpr ModelDescriptor kModelTable[] = {
//   code  family                 len palm    pressure          tap rock         edge   mag    start a  b  classifier           zoom rot three        cover                     auto scroll       clears settle
    {0x20, kFamilyFourByte,       4,  kPalmNone, kPressureZero,    0, kRockNibble, false, false, 0,    3, 4, kClassifyScroll,    5,   9,  kThreeNone,   kCoverNone,               kAutoScrollNone,  false, kSettleFourByte},
    {0x21, kFamilyFourByte,       4,  kPalmNone, kPressureZero,    0, kRockNibble, false, false, 0,    3, 4, kClassifyScroll,    5,   9,  kThreeNone,   kCoverNone,               kAutoScrollNone,  false, kSettleFourByte},
    {0x30, kFamilyModel30,        6,  kPalmNone, kPressureZero,    1, Rk,          false, true,  3,    0, 1, kClassifyFull,      6,   9,  Tf,           kCoverNone,               kAutoScrollNone,  false, kSettleFirstPacket},
    {0x31, Std,                   6,  kPalmC,    kPressureRaw,     1, Rk,          true,  true,  3,    3, 4, kClassifyFull,      5,   9,  Tf,           kCoverNone,               kAutoScrollMark,  true,  kSettleStandard},
    {0x40, kFamilyModel40,        6,  kPalmA,    kPressureRaw,     1, Rk,          true,  true,  2,    3, 4, kClassifyFull,      5,   9,  Tf,           kCoverWidth,              kAutoScrollMark,  true,  kSettleStandard},
    {0x41, Std,                   6,  kPalmB,    kPressureDrop,    2, Rk,          true,  true,  2,    3, 4, kClassifyFull,      5,   9,  Tf,           kCoverWidth,              kAutoScrollMark,  true,  kSettleStandard},
    {0x42, Std,                   6,  kPalmD,    kPressureDrop,    2, Rk,          true,  true,  2,    3, 4, kClassifyFull,      5,   9,  Tf,           kCoverWidthPalmPressure,  kAutoScrollMark,  true,  kSettleStandard},
    {0x43, Std,                   6,  kPalmD,    kPressureDrop,    2, Rk,          true,  true,  2,    3, 4, kClassifyFull,      5,   9,  Tf,           kCoverNone,               kAutoScrollMark,  true,  kSettleStandard},
    {0x4F, kFamilyModel4F,        6,  kPalmD,    kPressureDrop,    2, Rk,          true,  true,  2,    3, 4, kClassifyFull,      5,   9,  Tf,           kCoverWidthPalmPressure,  kAutoScrollMark,  true,  kSettleStandard},
    {0x50, Std,                   6,  kPalmA,    kPressureRaw,     1, Rk,          false, false, 3,    3, 4, kClassifyScroll,    7,   9,  kThreeNone,   kCoverNone,               kAutoScrollYes,   false, kSettleStandard},
    {0x51, kFamilyOneFingerOnly,  6,  kPalmA,    kPressureRaw,     1, Rk,          true,  false, 0,    kNoPair, kNoPair, kClassifyFull, 0, 0, kThreeNone, kCoverNone,            kAutoScrollYes,   false, kSettleStandard},
    {0x52, Std,                   6,  kPalmB,    kPressureRaw,     1, Rk,          false, false, 3,    3, 4, kClassifyScroll,    7,   9,  kThreeNone,   kCoverNone,               kAutoScrollYes,   false, kSettleStandard},
    {0x53, kFamilyOneFingerOnly,  6,  kPalmA,    kPressureRaw,     1, Rk,          true,  false, 0,    kNoPair, kNoPair, kClassifyFull, 0, 0, kThreeNone, kCoverNone,            kAutoScrollYes,   false, kSettleStandard},
    {0x54, Std,                   6,  kPalmB,    kPressureMinimum, 1, kRockNone,   false, false, 3,    3, 4, kClassifyScroll,    7,   9,  kThreeNone,   kCoverNone,               kAutoScrollYes,   false, kSettleStandard},
    {0x61, Std,                   6,  kPalmA,    kPressureRaw,     1, Rk,          true,  true,  3,    3, 4, kClassifyFull,      7,   9,  Tf,           kCoverNone,               kAutoScrollYes,   true,  kSettleStandard},
    {0x62, Std,                   6,  kPalmB,    kPressureRaw,     1, Rk,          true,  true,  3,    3, 4, kClassifyFull,      7,   9,  Tf,           kCoverNone,               kAutoScrollYes,   true,  kSettleStandard},
    {0x63, kFamilyModel63,        6,  kPalmB,    kPressureMinimum, 1, Rk,          true,  false, 3,    3, 4, kClassifyVariant63, 25,  9,  kThreeSwipe63, kCoverNone,              kAutoScrollYes,   true,  kSettleStandard},
    {0x64, Std,                   6,  kPalmB,    kPressureMinimum, 1, kRockNone,   true,  true,  3,    3, 4, kClassifyFull,      7,   9,  Tf,           kCoverNone,               kAutoScrollYes,   true,  kSettleStandard},
    {0x70, Std,                   6,  kPalmA,    kPressureRaw,     1, Rk,          true,  true,  3,    3, 4, kClassifyFull,      7,   9,  Tf,           kCoverNone,               kAutoScrollMark,  true,  kSettleStandard},
    {0x71, Std,                   6,  kPalmB,    kPressureRaw,     1, Rk,          true,  true,  3,    3, 4, kClassifyFull,      7,   9,  Tf,           kCoverNone,               kAutoScrollMark,  true,  kSettleStandard},
    {0x72, Std,                   6,  kPalmB,    kPressureRaw,     1, Rk,          true,  true,  3,    3, 4, kClassifyFull,      7,   9,  Tf,           kCoverNone,               kAutoScrollMark,  true,  kSettleStandard},
};
// clang-format on

constexpr ULONG kModelCount = sizeof(kModelTable) / sizeof(kModelTable[0]);

// Row of each model code plus one (0: no row), so that the handler finds its row with one load per
// report instead of a search. The first row of a code wins, as the search did.
struct ModelIndex {
    UCHAR RowPlusOne[256];
};

constexpr ModelIndex BuildModelIndex() {
    ModelIndex index{};
    for (ULONG i = kModelCount; i-- > 0;) {
        index.RowPlusOne[kModelTable[i].ModelCode] = static_cast<UCHAR>(i + 1);
    }
    return index;
}

constexpr ModelIndex kModelIndex = BuildModelIndex();
static_assert(kModelCount < 255, "a row number fits the index");

} // namespace

const ModelDescriptor* FindModelDescriptor(UCHAR modelCode) {
    const UCHAR row = kModelIndex.RowPlusOne[modelCode];
    return row != 0 ? &kModelTable[row - 1] : nullptr;
}

ReportHandler ReportHandlerForModel(UCHAR modelCode) {
    if (modelCode == 1 || modelCode == 2) {
        return HandlePlainMouseReport;
    }
    return FindModelDescriptor(modelCode) != nullptr ? HandleTouchpadReport : nullptr;
}
