// The request and reply record of the driver's control device, and the codes that travel in it.
//
// The command library fills one fixed-size CommandBuffer per request and sends it through the one
// I/O control code of the control device; the driver runs the command on the same bytes and hands
// the whole buffer back with its results. Both sides compile this header: the driver as kernel code
// (no exceptions, no standard library, no heap) and the command library in user mode. The buffer is
// a plain array of bytes with named offsets, because the regions overlap by direction (the device
// report and the debug log are written over the request fields on the way back); every multi-byte
// value is little-endian and is read and written byte by byte, so no packing or alignment rule of
// either compiler can move a field. Every accessor bounds its index and never leaves the buffer.
#pragma once

#include <stdint.h>

namespace zyr {

// ---- The channel --------------------------------------------------------------------------------

// Names of the control device: the driver creates the device and its link, user mode opens the path.
constexpr const wchar_t* kControlDeviceName = L"\\Device\\ZYR";
constexpr const wchar_t* kControlDeviceLink = L"\\DosDevices\\ZYR";
constexpr const char* kControlDeviceUserPath = "\\\\.\\ZYR";

// The one I/O control code: device type 0x9C41, function 0x800, buffered, any access.
constexpr uint32_t kControlDeviceType = 0x9C41;
constexpr uint32_t kCommandFunction = 0x800;
constexpr uint32_t kMethodBuffered = 0;
constexpr uint32_t kFileAnyAccess = 0;
constexpr uint32_t kCommandIoControlCode = 0x9C412000;
static_assert(kCommandIoControlCode == ((kControlDeviceType << 16) | (kFileAnyAccess << 14) |
                                        (kCommandFunction << 2) | kMethodBuffered),
              "control code is composed from device type, access, function and method");

// ---- Layout -------------------------------------------------------------------------------------

// Input and output length of every request; the caller passes the same buffer for both.
constexpr uint32_t kCommandBufferSize = 57614;

constexpr uint32_t kPayloadCapacity = 128; // P[0..127]
constexpr uint32_t kResultCapacity = 128;  // R[0..127]
constexpr uint32_t kLogRecordCapacity = 2400;
constexpr uint32_t kLogRecordSize = 24; // six 32-bit values
constexpr uint32_t kLogRecordFieldCount = 6;
constexpr uint32_t kDeviceReportSize = 26;
constexpr uint32_t kReportPortCount = 4;

// Byte offsets inside the buffer. "in" fields are written by the library, "out" fields by the driver.
namespace offset {
constexpr uint32_t Command = 0;          // in, 1 byte: the command code
constexpr uint32_t SubCode = 1;          // in, 1 byte: sub-code of commands 3 and 15
constexpr uint32_t DeviceReport = 2;     // out, 26 bytes: command 3 sub-code 5
constexpr uint32_t LogRecords = 2;       // out, 2400 x 24 bytes: command 3 sub-code 6
constexpr uint32_t PayloadMarker = 6;    // in, 1 byte: 1 in every request with a payload
constexpr uint32_t Payload = 7;          // in, up to 128 bytes
constexpr uint32_t PayloadLength = 135;  // in, 1 byte: N
constexpr uint32_t PayloadMarker2 = 136; // in, 1 byte: set together with PayloadMarker
constexpr uint32_t Result = 4168;        // out, up to 128 bytes
constexpr uint32_t ResultLength = 4296;  // out, 1 byte (command 3 sub-code 4)
constexpr uint32_t LogCount = 57602;     // out, 32-bit: command 3 sub-code 6
constexpr uint32_t LogPortKind = 57606;  // out, 32-bit: PortKind of the active port
constexpr uint32_t LogModeValue = 57610; // out, 32-bit: ModeValue of the active port

// Inside the device report (absolute offsets in the buffer).
constexpr uint32_t ReportControllerMode = 2; // 1 byte
constexpr uint32_t ReportMultiplexed = 3;    // 1 byte
constexpr uint32_t ReportActivePort = 4;     // 32-bit
constexpr uint32_t ReportModelCode = 8;      // 4 bytes, ports 0..3
constexpr uint32_t ReportPresent = 12;       // 4 bytes, ports 0..3
// Two reserved bytes per port, always 0. The registry keeps them as the rock switch ("PortN_RockSwitch",
// the second reserved byte, at 16..19) and the second device's type ("PortN_SlaveDeviceType", the
// first reserved byte, at 20..23): the order in the report is the reverse of the naming.
constexpr uint32_t ReportRockSwitch = 16;      // 4 bytes, ports 0..3
constexpr uint32_t ReportSlaveDeviceType = 20; // 4 bytes, ports 0..3
constexpr uint32_t ReportCapabilityFlags = 24; // 4 bytes, ports 0..3
} // namespace offset

static_assert(offset::Command == 0 && offset::SubCode == 1, "code and sub-code lead the buffer");
static_assert(offset::DeviceReport == 2 && offset::LogRecords == 2, "results start after the sub-code");
static_assert(offset::PayloadMarker == 6 && offset::Payload == 7, "payload follows its marker");
static_assert(offset::Payload + kPayloadCapacity == offset::PayloadLength, "length byte ends the payload");
static_assert(offset::PayloadLength == 135 && offset::PayloadMarker2 == 136, "length, then second marker");
static_assert(offset::Result == 4168 && offset::Result + kResultCapacity == offset::ResultLength,
              "result length byte ends the results");
static_assert(offset::ResultLength == 4296, "result length offset");
static_assert(offset::LogRecords + kLogRecordCapacity * kLogRecordSize == offset::LogCount,
              "log count follows the last log record");
static_assert(offset::LogCount == 57602 && offset::LogPortKind == 57606 && offset::LogModeValue == 57610,
              "log trailer offsets");
static_assert(offset::LogModeValue + 4 == kCommandBufferSize, "mode value ends the buffer");
static_assert(kLogRecordSize == kLogRecordFieldCount * 4, "log records are six 32-bit values");
static_assert(offset::ReportControllerMode == offset::DeviceReport && offset::ReportMultiplexed == 3 &&
                  offset::ReportActivePort == 4 && offset::ReportModelCode == 8 &&
                  offset::ReportPresent == 12 && offset::ReportRockSwitch == 16 &&
                  offset::ReportSlaveDeviceType == 20 && offset::ReportCapabilityFlags == 24,
              "device report field offsets");
static_assert(offset::ReportCapabilityFlags + kReportPortCount == offset::DeviceReport + kDeviceReportSize,
              "capability flags end the device report");

// The request and reply record. Zero-initialise it or call PrepareRequest before every request:
// every byte the sender does not write must be 0.
struct CommandBuffer {
    uint8_t Bytes[kCommandBufferSize];
};
static_assert(sizeof(CommandBuffer) == kCommandBufferSize, "no padding around the bytes");

// ---- Command codes ------------------------------------------------------------------------------

// The command byte at offset 0. Codes from kCommandCodeCount on are refused by the driver.
enum CommandCode : uint8_t {
    CmdOpenGestureEvents = 0,    // CreateZYRGestureEventToKernel: open the 28 gesture events
    CmdOpenScrollEvents = 1,     // CreateZYRScrollEventToKernel: open the 62 scroll events
    CmdOpenSolvaneEvents = 2,    // CreateZYRSolvaneEventToKernel: open the 15 Solvane events
    CmdReadDeviceInfo = 3,       // GetKBCData, GetUIDisplay, GetDebugData: by sub-code
    CmdSetMasterEnables = 4,     // SettingsBlock[0..3]: Port0_MasterEnable .. Port3_MasterEnable
    CmdSetSlaveEnables = 5,      // SettingsBlock[4..7]: Port0_SlaveEnable .. Port3_SlaveEnable
    CmdSetPadSettings = 6,       // SettingsBlock[8..48]: the 41-byte pad block (PadPayloadIndex)
    CmdSetAuxSettings = 7,       // SettingsBlock[49..52]: the second device's enable and buttons
    CmdDisableWhenType = 8,      // DisableWhenType: keystroke notice, starts the typing guards
    CmdSwapButton = 9,           // SwapButton
    CmdNotifyEnable = 10,        // NotifyEnable: switches all three event groups
    CmdDisableWhenUSBMouse = 11, // DisableWhenUSBMouse
    CmdSmartMotionSlowDown = 12, // SmartMotionSlowDown
    CmdAPGestureSelect = 13,     // APGestureSelect: the five per-application switches
    CmdLightSetting = 14,        // LightSetting
    CmdABS_ModeSetting = 15,     // ABS_ModeSetting: device information by sub-code 1..3
};
constexpr uint32_t kCommandCodeCount = 16;

// Sub-codes at offset 1 for CmdReadDeviceInfo (all of them) and CmdABS_ModeSetting (1..3 only).
enum DeviceInfoSubCode : uint8_t {
    SubCapabilityFlags = 1, // R[0] = CapabilityFlags of the active port
    SubQuery1Reply = 2,     // R[0..2] = Query1Reply
    SubQuery0Reply = 3,     // R[0..2] = Query0Reply
    SubDisplayFlags = 4,    // R[0..19] = SettingsBlock[53..72], result length 20
    SubDeviceReport = 5,    // the device report at offsets 2..27
    SubDebugLog = 6,        // the command log from offset 2, trailer at 57602..57613
};
constexpr uint8_t kLastAbsModeSubCode = SubQuery0Reply;
constexpr uint32_t kDisplayFlagCount = 20;

// Payload lengths N that the command library sends.
constexpr uint8_t kMasterEnablesLength = 4;
constexpr uint8_t kSlaveEnablesLength = 4;
constexpr uint8_t kPadSettingsLength = 41;
constexpr uint8_t kAuxSettingsLength = 4;
constexpr uint8_t kSwitchLength = 1; // commands 9 to 12
constexpr uint8_t kAppGestureSwitchCount = 5;
constexpr uint8_t kLightSettingLength = 2;

// Settings block index of P[0] of the settings commands.
constexpr uint32_t kMasterEnablesBase = 0;
constexpr uint32_t kSlaveEnablesBase = 4;
constexpr uint32_t kPadSettingsBase = 8;
constexpr uint32_t kAuxSettingsBase = 49;

// P[0] of CmdLightSetting.
enum LightMode : uint8_t {
    LightRegisterBit = 0, // P[1] sets (1) or clears bit 6 of register 0x11
    LightOn = 1,          // register 0x26 = 0x80
    LightOff = 2,         // register 0x26 = 0x00
};

// Button values in the pad block are sent as themselves when 0, 1 or 2, and as this otherwise.
constexpr uint8_t kButtonValueOther = 7;
constexpr uint8_t ButtonWireValue(uint32_t value) {
    return value <= 2 ? static_cast<uint8_t>(value) : kButtonValueOther;
}

// Positions in the 41-byte payload of CmdSetPadSettings, named after the setting each carries;
// SettingsBlock index = position + kPadSettingsBase. Each is the low byte of its 32-bit source.
enum PadPayloadIndex : uint8_t {
    Pad_Button_Enable = 0,
    Pad_Button_Left = 1,   // button value
    Pad_Button_Middle = 2, // button value
    Pad_Button_Right = 3,  // button value
    Pad_Tap_Enable = 4,
    Pad_Reserved5 = 5,        // always 0
    Pad_Tap_Two_Finger = 6,   // button value
    Pad_Tap_Three_Finger = 7, // button value
    Pad_RS_Enable = 8,
    Pad_SC_V_Enable = 9,
    Pad_SC_H_Enable = 10,
    Pad_SC_AutoScroll_Enable = 11,
    Pad_SC_STV = 12,
    Pad_SF_Zoom_Enable = 13,
    Pad_SF_Zoom_STV = 14,
    Pad_SF_Rotation_Enable = 15,
    Pad_SF_Rotation_STV = 16,
    Pad_Drag_Enable = 17,
    Pad_Drag_Radio = 18,
    Pad_Drag_Radio2_Slider = 19,
    Pad_PageUpDown_Enable = 20,
    Pad_ThreeFingerMoveUp = 21,
    Pad_ThreeFingerMoveDown = 22,
    Pad_ThreeFingerMoveLeft = 23,
    Pad_ThreeFingerMoveRight = 24,
    Pad_Cover_Enable = 25,
    Pad_Cover_STV = 26,
    Pad_Palm_Slider = 27,
    Pad_STV_Slider = 28,
    Pad_SM_Enable = 29,
    Pad_SM_Radio = 30,
    Pad_SM_Radio2_Slider = 31,
    Pad_SL_Enable = 32,
    Pad_EGS_V_Enable = 33,
    Pad_EGS_H_Enable = 34,
    Pad_EGS_AutoScroll_Enable = 35,
    Pad_EGS_V_Area = 36,
    Pad_EGS_H_Area = 37,
    Pad_EGS_Speed = 38,
    Pad_Mag_Enable = 39,
    Pad_Light_Enable = 40,
};
static_assert(Pad_Light_Enable + 1 == kPadSettingsLength, "the pad block has 41 positions");

// Positions in the 4-byte payload of CmdSetAuxSettings.
enum AuxPayloadIndex : uint8_t {
    Aux_Enable = 0,
    Aux_Left = 1,
    Aux_Middle = 2,
    Aux_Right = 3,
};

// ---- The driver's settings block ----------------------------------------------------------------

// The bytes the driver works from, by index: the port switches, the pad block and the second
// device's buttons as the settings commands above write them, then the capability flags, then two
// bytes the driver keeps for itself. The library writes through the payload names, the driver reads
// through these indices: one layout for both sides.
constexpr uint32_t MasterEnableIndex(uint32_t port) {
    return kMasterEnablesBase + port;
}
constexpr uint32_t SlaveEnableIndex(uint32_t port) {
    return kSlaveEnablesBase + port;
}
constexpr uint32_t PadSettingIndex(PadPayloadIndex position) {
    return kPadSettingsBase + position;
}
constexpr uint32_t AuxSettingIndex(AuxPayloadIndex position) {
    return kAuxSettingsBase + position;
}
// The capability flags of the identified model (flag 0 first), as SubDisplayFlags returns them.
constexpr uint32_t kCapabilityFlagsBase = 53;
constexpr uint32_t CapabilityFlagIndex(uint32_t flag) {
    return kCapabilityFlagsBase + flag;
}
constexpr uint32_t kEdgeMotionArmedIndex = 95; // armed by a model's edge zones, cleared per touch
constexpr uint32_t kSlowDownActiveIndex = 96;  // CmdSmartMotionSlowDown
constexpr uint32_t kSettingsBlockSize = 97;

static_assert(kMasterEnablesBase + kMasterEnablesLength == kSlaveEnablesBase, "switches, then switches");
static_assert(kSlaveEnablesBase + kSlaveEnablesLength == kPadSettingsBase, "then the pad block");
static_assert(kPadSettingsBase + kPadSettingsLength == kAuxSettingsBase, "then the second device");
static_assert(kAuxSettingsBase + kAuxSettingsLength == kCapabilityFlagsBase, "then the capability flags");
static_assert(kCapabilityFlagsBase + kDisplayFlagCount <= kEdgeMotionArmedIndex,
              "the driver's own bytes last");
static_assert(kSlowDownActiveIndex + 1 == kSettingsBlockSize, "97 bytes");

// ---- Byte access --------------------------------------------------------------------------------

inline uint8_t ReadByte(const CommandBuffer& buffer, uint32_t at) {
    return at < kCommandBufferSize ? buffer.Bytes[at] : 0;
}

inline void WriteByte(CommandBuffer& buffer, uint32_t at, uint8_t value) {
    if (at < kCommandBufferSize) {
        buffer.Bytes[at] = value;
    }
}

// Little-endian 32-bit value at `at`; 0 (read) or nothing (write) when it does not fit.
inline uint32_t ReadU32(const CommandBuffer& buffer, uint32_t at) {
    if (at > kCommandBufferSize - 4) {
        return 0;
    }
    return static_cast<uint32_t>(buffer.Bytes[at]) | (static_cast<uint32_t>(buffer.Bytes[at + 1]) << 8) |
           (static_cast<uint32_t>(buffer.Bytes[at + 2]) << 16) |
           (static_cast<uint32_t>(buffer.Bytes[at + 3]) << 24);
}

inline void WriteU32(CommandBuffer& buffer, uint32_t at, uint32_t value) {
    if (at > kCommandBufferSize - 4) {
        return;
    }
    buffer.Bytes[at] = static_cast<uint8_t>(value);
    buffer.Bytes[at + 1] = static_cast<uint8_t>(value >> 8);
    buffer.Bytes[at + 2] = static_cast<uint8_t>(value >> 16);
    buffer.Bytes[at + 3] = static_cast<uint8_t>(value >> 24);
}

// ---- Request side (command library) -------------------------------------------------------------

// Clears the whole buffer and sets the command code and sub-code.
inline void PrepareRequest(CommandBuffer& buffer, uint8_t command, uint8_t subCode = 0) {
    for (uint32_t i = 0; i < kCommandBufferSize; ++i) {
        buffer.Bytes[i] = 0;
    }
    buffer.Bytes[offset::Command] = command;
    buffer.Bytes[offset::SubCode] = subCode;
}

// Stores a payload of `length` bytes with its length and both markers. Refuses (false, buffer
// unchanged) a length above the payload capacity or a missing source for a non-empty payload.
inline bool SetPayload(CommandBuffer& buffer, const uint8_t* bytes, uint32_t length) {
    if (length > kPayloadCapacity || (bytes == nullptr && length != 0)) {
        return false;
    }
    for (uint32_t i = 0; i < length; ++i) {
        buffer.Bytes[offset::Payload + i] = bytes[i];
    }
    buffer.Bytes[offset::PayloadLength] = static_cast<uint8_t>(length);
    buffer.Bytes[offset::PayloadMarker] = 1;
    buffer.Bytes[offset::PayloadMarker2] = 1;
    return true;
}

// ---- Driver side --------------------------------------------------------------------------------

inline uint8_t CommandOf(const CommandBuffer& buffer) {
    return buffer.Bytes[offset::Command];
}

inline uint8_t SubCodeOf(const CommandBuffer& buffer) {
    return buffer.Bytes[offset::SubCode];
}

// The payload length N as sent (0..255). Only the first kPayloadCapacity bytes exist as payload.
inline uint8_t PayloadLengthOf(const CommandBuffer& buffer) {
    return buffer.Bytes[offset::PayloadLength];
}

// P[index]; 0 beyond the payload's capacity.
inline uint8_t PayloadByte(const CommandBuffer& buffer, uint32_t index) {
    return index < kPayloadCapacity ? buffer.Bytes[offset::Payload + index] : 0;
}

// R[index] = value; ignored beyond the result's capacity.
inline void SetResultByte(CommandBuffer& buffer, uint32_t index, uint8_t value) {
    if (index < kResultCapacity) {
        buffer.Bytes[offset::Result + index] = value;
    }
}

inline uint8_t ResultByte(const CommandBuffer& buffer, uint32_t index) {
    return index < kResultCapacity ? buffer.Bytes[offset::Result + index] : 0;
}

inline void SetResultLength(CommandBuffer& buffer, uint8_t length) {
    buffer.Bytes[offset::ResultLength] = length;
}

inline uint8_t ResultLengthOf(const CommandBuffer& buffer) {
    return buffer.Bytes[offset::ResultLength];
}

// Field `field` (0..5) of log record `record` (0..2399): status before the command-port write,
// command-port byte, status before the data-port write, data-port byte, 0, reply byte.
inline bool WriteLogField(CommandBuffer& buffer, uint32_t record, uint32_t field, uint32_t value) {
    if (record >= kLogRecordCapacity || field >= kLogRecordFieldCount) {
        return false;
    }
    WriteU32(buffer, offset::LogRecords + record * kLogRecordSize + field * 4, value);
    return true;
}

inline uint32_t ReadLogField(const CommandBuffer& buffer, uint32_t record, uint32_t field) {
    if (record >= kLogRecordCapacity || field >= kLogRecordFieldCount) {
        return 0;
    }
    return ReadU32(buffer, offset::LogRecords + record * kLogRecordSize + field * 4);
}

} // namespace zyr
