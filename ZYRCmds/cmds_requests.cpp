// Requests to the driver's control device: one cleared command buffer per request, the command code,
// and for commands with a payload its bytes, its length and both payload markers. Results come back
// in the same buffer. The handle is opened once by DispatchCreate and closed only when the library
// object goes; while it is invalid no request is sent and every such export fails.
#include "ZYRCmds/qor_cmds_app.h"

#include <memory>

namespace zyrcmds {

namespace {

// The low byte of a 32-bit setting, as the driver's settings block holds it.
std::uint8_t Low(std::int32_t value) {
    // Two's-complement truncation: -1 becomes 0xFF and 300 (0x12C) becomes 0x2C.
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) & 0xFF);
}

std::uint8_t Button(std::int32_t value) {
    // Button fields go through ButtonWireValue with the full unsigned value instead of being cut
    // to their low byte.
    return zyr::ButtonWireValue(static_cast<std::uint32_t>(value));
}

// The 41-byte pad block of the settings download.
void BuildPadBlock(const PadSettings& pad, const MainSettings& main, std::uint8_t* p) {
    // p must hold kPadSettingsLength bytes. Each field lands at its named offset, so the order of
    // these assignments does not matter.
    p[zyr::Pad_Button_Enable] = Low(pad.Button_Enable);
    p[zyr::Pad_Button_Left] = Button(pad.Button_Left);
    p[zyr::Pad_Button_Middle] = Button(pad.Button_Middle);
    p[zyr::Pad_Button_Right] = Button(pad.Button_Right);
    p[zyr::Pad_Tap_Enable] = Low(pad.Tap_Enable);
    p[zyr::Pad_Reserved5] = 0;
    p[zyr::Pad_Tap_Two_Finger] = Button(pad.Tap_Two_Finger);
    p[zyr::Pad_Tap_Three_Finger] = Button(pad.Tap_Three_Finger);
    p[zyr::Pad_RS_Enable] = Low(pad.RS_Enable);
    p[zyr::Pad_SC_V_Enable] = Low(pad.SC_V_Enable);
    p[zyr::Pad_SC_H_Enable] = Low(pad.SC_H_Enable);
    p[zyr::Pad_SC_AutoScroll_Enable] = Low(pad.SC_AutoScroll_Enable);
    p[zyr::Pad_SC_STV] = Low(pad.SC_STV);
    p[zyr::Pad_SF_Zoom_Enable] = Low(pad.SF_Zoom_Enable);
    p[zyr::Pad_SF_Zoom_STV] = Low(pad.SF_Zoom_STV);
    p[zyr::Pad_SF_Rotation_Enable] = Low(pad.SF_Rotation_Enable);
    p[zyr::Pad_SF_Rotation_STV] = Low(pad.SF_Rotation_STV);
    p[zyr::Pad_Drag_Enable] = Low(pad.Drag_Enable);
    p[zyr::Pad_Drag_Radio] = Low(pad.Drag_Radio);
    p[zyr::Pad_Drag_Radio2_Slider] = Low(pad.Drag_Radio2_Slider);
    p[zyr::Pad_PageUpDown_Enable] = Low(pad.PageUpDown_Enable);
    p[zyr::Pad_ThreeFingerMoveUp] = Low(pad.ThreeFingerMoveUp);
    p[zyr::Pad_ThreeFingerMoveDown] = Low(pad.ThreeFingerMoveDown);
    p[zyr::Pad_ThreeFingerMoveLeft] = Low(pad.ThreeFingerMoveLeft);
    p[zyr::Pad_ThreeFingerMoveRight] = Low(pad.ThreeFingerMoveRight);
    p[zyr::Pad_Cover_Enable] = Low(pad.Cover_Enable);
    p[zyr::Pad_Cover_STV] = Low(pad.Cover_STV);
    p[zyr::Pad_Palm_Slider] = Low(pad.Palm_Slider);
    p[zyr::Pad_STV_Slider] = Low(pad.STV_Slider);
    p[zyr::Pad_SM_Enable] = Low(pad.SM_Enable);
    p[zyr::Pad_SM_Radio] = Low(pad.SM_Radio);
    p[zyr::Pad_SM_Radio2_Slider] = Low(pad.SM_Radio2_Slider);
    p[zyr::Pad_SL_Enable] = Low(pad.SL_Enable);
    p[zyr::Pad_EGS_V_Enable] = Low(pad.EGS_V_Enable);
    p[zyr::Pad_EGS_H_Enable] = Low(pad.EGS_H_Enable);
    p[zyr::Pad_EGS_AutoScroll_Enable] = Low(pad.EGS_AutoScroll_Enable);
    p[zyr::Pad_EGS_V_Area] = Low(pad.EGS_V_Area);
    p[zyr::Pad_EGS_H_Area] = Low(pad.EGS_H_Area);
    p[zyr::Pad_EGS_Speed] = Low(pad.EGS_Speed);
    // The one pad-block byte taken from the main record, which is why the builder needs `main`.
    p[zyr::Pad_Mag_Enable] = Low(main.Mag_Enable);
    p[zyr::Pad_Light_Enable] = Low(pad.Light_Enable);
}

// Guards every indexing by DevicePort, which GetKBCData can set to -1.
bool PortInRange(std::int32_t port) {
    return port >= 0 && port < kPortCount;
}

} // namespace

CQorCmdsApp::CQorCmdsApp(const Platform& platform) : platform_(platform) {}

// Unloading the library is the only place the handle is closed.
CQorCmdsApp::~CQorCmdsApp() {
    // Checks Device too, because the handle can only have come from it.
    if (handle_ != ports::kInvalidHandleValue && platform_.Device != nullptr) {
        platform_.Device->CloseHandle(handle_);
    }
}

bool CQorCmdsApp::Send(zyr::CommandBuffer& buffer) {
    if (handle_ == ports::kInvalidHandleValue || platform_.Device == nullptr) {
        return false;
    }
    std::uint32_t returned = 0;
    // The same buffer is both input and output at full size, so results overwrite the request in
    // place. The returned byte count is not used.
    return platform_.Device->DeviceIoControl(handle_, zyr::kCommandIoControlCode, buffer.Bytes,
                                             zyr::kCommandBufferSize, buffer.Bytes, zyr::kCommandBufferSize,
                                             &returned) != 0;
}

bool CQorCmdsApp::Request(zyr::CommandBuffer& buffer, std::uint8_t command, std::uint8_t subCode,
                          const std::uint8_t* payload, std::uint32_t length) {
    // The buffer is reset before each request, which lets SendSettingsToDriver reuse one buffer
    // for four requests.
    zyr::PrepareRequest(buffer, command, subCode);
    // A zero length skips SetPayload, so `payload` may be null. A rejected payload means nothing
    // is sent.
    if (length > 0 && !zyr::SetPayload(buffer, payload, length)) {
        return false;
    }
    return Send(buffer);
}

std::int32_t CQorCmdsApp::ReportedModel() const {
    // Reads the cache that GetKBCData fills, so the result is 0 until a report names a valid port.
    return PortInRange(main_.DevicePort) ? main_.MasterDeviceType[main_.DevicePort] : 0;
}

std::int32_t CQorCmdsApp::ReportedSlaveType() const {
    return PortInRange(main_.DevicePort) ? main_.SlaveDeviceType[main_.DevicePort] : 0;
}

std::int32_t CQorCmdsApp::DispatchCreate() {
    // Without a device the handle is left as it was and 0 is returned.
    if (platform_.Device == nullptr) {
        return 0;
    }
    // A second call replaces the handle; the first one would otherwise stay open until exit.
    if (handle_ != ports::kInvalidHandleValue) {
        platform_.Device->CloseHandle(handle_);
        handle_ = ports::kInvalidHandleValue;
    }
    handle_ =
        platform_.Device->CreateFileA(zyr::kControlDeviceUserPath, ports::kGenericRead | ports::kGenericWrite,
                                      ports::kNoSharing, ports::kOpenExisting, ports::kNoFlags);
    return handle_ != ports::kInvalidHandleValue ? 1 : 0;
}

std::int32_t CQorCmdsApp::OpenEventGroup(std::uint8_t command) {
    auto buffer = std::make_unique<zyr::CommandBuffer>();
    // Sends only the command code, with sub-code 0 and no payload.
    return Request(*buffer, command, 0, nullptr, 0) ? 1 : 0;
}

std::int32_t CQorCmdsApp::SendByte(std::uint8_t command, std::uint8_t value) {
    auto buffer = std::make_unique<zyr::CommandBuffer>();
    return Request(*buffer, command, 0, &value, zyr::kSwitchLength) ? 1 : 0;
}

std::int32_t CQorCmdsApp::DisableWhenType() {
    auto buffer = std::make_unique<zyr::CommandBuffer>();
    return Request(*buffer, zyr::CmdDisableWhenType, 0, nullptr, 0) ? 1 : 0;
}

std::int32_t CQorCmdsApp::SendSettingsToDriver() {
    auto buffer = std::make_unique<zyr::CommandBuffer>();
    bool ok = true;

    std::uint8_t masters[zyr::kMasterEnablesLength];
    std::uint8_t slaves[zyr::kSlaveEnablesLength];
    for (int port = 0; port < kPortCount; ++port) {
        masters[port] = Low(main_.MasterEnable[port]);
        slaves[port] = Low(main_.SlaveEnable[port]);
    }
    // Placing `&& ok` after the call keeps every request going out after an earlier one fails. The
    // result is 1 only when all four succeed.
    ok = Request(*buffer, zyr::CmdSetMasterEnables, 0, masters, sizeof(masters)) && ok;
    ok = Request(*buffer, zyr::CmdSetSlaveEnables, 0, slaves, sizeof(slaves)) && ok;

    // Zero-initialised, so any offset BuildPadBlock does not write goes out as 0.
    std::uint8_t padBlock[zyr::kPadSettingsLength] = {};
    BuildPadBlock(pad_, main_, padBlock);
    ok = Request(*buffer, zyr::CmdSetPadSettings, 0, padBlock, sizeof(padBlock)) && ok;

    std::uint8_t auxBlock[zyr::kAuxSettingsLength];
    auxBlock[zyr::Aux_Enable] = Low(aux_.Enable);
    auxBlock[zyr::Aux_Left] = Button(aux_.Left);
    auxBlock[zyr::Aux_Middle] = Button(aux_.Middle);
    auxBlock[zyr::Aux_Right] = Button(aux_.Right);
    ok = Request(*buffer, zyr::CmdSetAuxSettings, 0, auxBlock, sizeof(auxBlock)) && ok;
    return ok ? 1 : 0;
}

// Safe settings for the time the control center cannot follow the pad (sleep, lock, log-off): the
// pad and its buttons on, plain clicks, taps on. Only the records change, so the next
// UpdateRegistry brings the user's settings back.
std::int32_t CQorCmdsApp::SuspendEnableKernelData() {
    // With no valid port the enables stay as they were, but the pad and aux defaults are still
    // sent.
    if (PortInRange(main_.DevicePort)) {
        main_.MasterEnable[main_.DevicePort] = 1;
        main_.SlaveEnable[main_.DevicePort] = 1;
    }
    pad_.Button_Enable = 1;
    pad_.Button_Left = 0;
    pad_.Button_Right = 1;
    pad_.Tap_Enable = 1;
    pad_.Tap_Three_Finger = 1;
    aux_.Enable = 1;
    aux_.Left = 0;
    aux_.Right = 1;
    return SendSettingsToDriver();
}

std::int32_t CQorCmdsApp::GetUIDisplay(DisplayFlags* flags) {
    auto buffer = std::make_unique<zyr::CommandBuffer>();
    const bool ok = Request(*buffer, zyr::CmdReadDeviceInfo, zyr::SubDisplayFlags, nullptr, 0);
    // The cached flags change only when the driver returns at least kDisplayFlagCount bytes.
    // Otherwise the previous flags remain.
    if (ok && zyr::ResultLengthOf(*buffer) >= zyr::kDisplayFlagCount) {
        for (int i = 0; i < kDisplayFlagCount; ++i) {
            display_.Flags[i] = zyr::ResultByte(*buffer, static_cast<std::uint32_t>(i));
        }
    }
    // *flags receives the cache whether or not the request succeeded, so a return of 0 can still
    // come with older flags.
    if (flags != nullptr) {
        *flags = display_;
    }
    return ok ? 1 : 0;
}

std::int32_t CQorCmdsApp::GetKBCData() {
    auto buffer = std::make_unique<zyr::CommandBuffer>();
    // On failure main_ is left untouched.
    if (!Request(*buffer, zyr::CmdReadDeviceInfo, zyr::SubDeviceReport, nullptr, 0)) {
        return 0;
    }
    const zyr::CommandBuffer& r = *buffer;
    main_.KBCSupportMode = zyr::ReadByte(r, zyr::offset::ReportControllerMode);
    main_.KBCMode = zyr::ReadByte(r, zyr::offset::ReportMultiplexed);
    // Read as 32 bits, so "no touchpad" (0xFFFFFFFF) arrives as -1.
    main_.DevicePort = static_cast<std::int32_t>(zyr::ReadU32(r, zyr::offset::ReportActivePort));
    // Each per-port array is filled from its own base offset plus the port index, one byte per
    // port.
    for (std::uint32_t port = 0; port < zyr::kReportPortCount; ++port) {
        main_.MasterDeviceType[port] = zyr::ReadByte(r, zyr::offset::ReportModelCode + port);
        main_.MasterIsConnected[port] = zyr::ReadByte(r, zyr::offset::ReportPresent + port);
        main_.RockSwitch[port] = zyr::ReadByte(r, zyr::offset::ReportRockSwitch + port);
        main_.SlaveDeviceType[port] = zyr::ReadByte(r, zyr::offset::ReportSlaveDeviceType + port);
        main_.SlaveIsConnected[port] = zyr::ReadByte(r, zyr::offset::ReportCapabilityFlags + port);
    }
    return 1;
}

std::int32_t CQorCmdsApp::LightSetting(std::int32_t mode, std::int32_t value) {
    auto buffer = std::make_unique<zyr::CommandBuffer>();
    // Both arguments travel as their low bytes, so a mode of 257 is sent as 1.
    const std::uint8_t payload[zyr::kLightSettingLength] = {Low(mode), Low(value)};
    if (!Request(*buffer, zyr::CmdLightSetting, 0, payload, sizeof(payload))) {
        return 0;
    }
    // Returns the driver's first result byte, so a result of 0 looks the same as a failed request.
    return zyr::ResultByte(*buffer, 0);
}

std::int32_t CQorCmdsApp::ABS_ModeSetting(std::int32_t subCode) {
    auto buffer = std::make_unique<zyr::CommandBuffer>();
    // The mode goes in the sub-code slot, with no payload. The return works as in LightSetting.
    if (!Request(*buffer, zyr::CmdABS_ModeSetting, Low(subCode), nullptr, 0)) {
        return 0;
    }
    return zyr::ResultByte(*buffer, 0);
}

} // namespace zyrcmds
