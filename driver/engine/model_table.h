// The model table: one descriptor per touchpad model code, and routing by model code.
//
// The standard handler (report.cpp) reads everything that differs between models from the model's
// row; the few behaviours that cannot be a column are named hooks (model_hooks.cpp), chosen by the
// row's Family.
#pragma once

#include "driver/device_context.h"

// A report handler: rewrites the record in place; true when the record holds a touchpad report
// that needs the common button post-processing.
typedef bool (*ReportHandler)(DeviceContext* context, PMOUSE_INPUT_DATA report);

// The handler for a model code: HandleTouchpadReport for the models of the table,
// HandlePlainMouseReport for the plain-mouse codes 1 and 2, null for a code without a handler.
ReportHandler ReportHandlerForModel(UCHAR modelCode);

// Palm rules (width against Palm_Slider).
enum PalmRule : UCHAR { kPalmNone = 0, kPalmA, kPalmB, kPalmC, kPalmD };

// Pressure rules: what the handler passes on as the packet's pressure and whether it is valid.
enum PressureRule : UCHAR {
    kPressureRaw = 0, // the packet's own pressure, always valid
    kPressureZero,    // the model has no usable pressure: 0, valid
    kPressureDrop,    // a sudden fall invalidates the packet, otherwise averaged
    kPressureMinimum, // averaged; invalid below the STV_Slider minimum when capability 65 is set
};

enum RockSwitchForm : UCHAR { kRockNone = 0, kRockButtons, kRockNibble };

enum ThreeFingerForm : UCHAR { kThreeNone = 0, kThreeFingers, kThreeSwipe63 };

// Classifier of a model: the two modes of ClassifyTwoFingers and the model 0x63 variant.
constexpr UCHAR kClassifyVariant63 = 2;

// Settling of a touch-down before the pointer moves.
enum SettleForm : UCHAR { kSettleStandard = 0, kSettleFourByte, kSettleFirstPacket };

// Where a model departs from the standard handler.
enum ModelFamily : UCHAR {
    kFamilyStandard = 0,
    kFamilyFourByte,      // 0x20, 0x21: 4-byte layout, nibble rock switch, special two-finger start
    kFamilyModel30,       // 0x30: no tap-permit packet, short settling, short magnifier window
    kFamilyModel40,       // 0x40: the button sequence with its register writes
    kFamilyModel4F,       // 0x4F: SmoothPosition, 12-bit pointer motion
    kFamilyOneFingerOnly, // 0x51, 0x53: no two- or three-finger mechanisms
    kFamilyModel63,       // 0x63: classifier variant, two-finger swipe
};

struct ModelDescriptor {
    UCHAR ModelCode;
    ModelFamily Family;
    UCHAR PacketLength; // 6 or 4
    PalmRule Palm;
    PressureRule Pressure;
    UCHAR TapMode;
    RockSwitchForm RockSwitch;
    bool EdgeScroll;
    bool Magnifier;
    UCHAR StartCount;     // two-finger packets before tracking; 0: no two-finger tracking
    UCHAR SampleA;        // newer compared sample
    UCHAR SampleB;        // older compared sample
    UCHAR ClassifierMode; // kClassifyFull, kClassifyScroll or kClassifyVariant63
    UCHAR ZoomStep;
    UCHAR RotateStep;
    ThreeFingerForm ThreeFinger;
    UCHAR CoverRule;      // kCover* (engine.h)
    UCHAR AutoScrollKind; // kAutoScroll* (engine.h)
    bool ClearsEdgeMotionArmed;
    SettleForm Settle;
};

// The row of a touchpad model code; null for codes without one.
const ModelDescriptor* FindModelDescriptor(UCHAR modelCode);

// ---- Hooks of the models that depart from the standard handler (model_hooks.cpp) ----------------

// Model 0x40: the button sequence, run between the palm step and the buttons; may take the finger
// code or the button bits as 0 for the rest of the packet.
void RunButtonSequence40(DeviceContext* context, UCHAR* fingerCode, UCHAR* buttons, UCHAR width);
// Model 0x40: the tail run after every button release of its ApplyPadButtons form.
void ButtonSequenceRelease40(DeviceContext* context);
// Model 0x4F: filters the positions of the packet in place.
void SmoothPosition(DeviceContext* context, UCHAR packet[6]);
// Models 0x20, 0x21: watches the two-finger point; true once tracking may start.
bool FourByteTwoFingerStart(DeviceContext* context, LONG x, LONG y);
// Models 0x20, 0x21: clears the start watch (packet that is not a two-finger packet).
void ClearFourByteTwoFingerStart(DeviceContext* context);

// ApplyPadButtons with the model 0x40 differences (chord released when the bits are no longer 3;
// every release runs ButtonSequenceRelease40).
void ApplyPadButtonsForModel(DeviceContext* context, PMOUSE_INPUT_DATA report, UCHAR buttons, UCHAR rocker,
                             bool rockerAware, bool model40);
