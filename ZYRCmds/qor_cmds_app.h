// The command library object: the driver handle, the settings records and the per-application
// switches last sent, with one member per export.
//
// One object exists while the library is loaded (cmds_exports.cpp); it is created on the first
// export call and its destructor closes the driver handle, which is all the library does at unload.
// Its records are filled by GetKBCData (device report), GetUIDisplay (capability flags) and
// UpdateRegistry (everything else) and copied out by UpdateRegistry; WriteMainRegistry seeds the
// registry from the device report last read. Nothing is locked: the driver serialises requests, and
// the control center's threads may read a record while another call rewrites it.
#pragma once

#include "ZYRCmds/cmds_platform.h"
#include "ZYRCmds/cmds_records.h"
#include "shared/command_buffer.h"

#include <cstdint>
#include <string>

namespace zyrcmds {

// Where settings live in the registry.
constexpr const char* kUserKey = "Software\\Morvanta";
constexpr const char* kServiceKey = "System\\CurrentControlSet\\Services\\Morvanta";

constexpr int kAppSwitchCount = zyr::kAppGestureSwitchCount;

class CQorCmdsApp {
public:
    explicit CQorCmdsApp(const Platform& platform);
    ~CQorCmdsApp();
    CQorCmdsApp(const CQorCmdsApp&) = delete;
    CQorCmdsApp& operator=(const CQorCmdsApp&) = delete;

    // ---- Exports ----
    std::int32_t DispatchCreate();
    std::int32_t OpenEventGroup(std::uint8_t command);
    std::int32_t GetZYRGestureEventData(std::int32_t* action, std::string* path, std::int32_t n);
    std::int32_t SendByte(std::uint8_t command, std::uint8_t value);
    std::int32_t UpdateRegistry(MainSettings* main, PadSettings* pad, AuxSettings* aux,
                                FavoriteList* favorites);
    std::int32_t SetOsVersion(std::int32_t version);
    std::int32_t DisableWhenType();
    std::int32_t WriteMainRegistry();
    std::int32_t GetDebugData();
    std::int32_t SuspendEnableKernelData();
    std::int32_t GetUIDisplay(DisplayFlags* flags);
    std::int32_t GetKBCData();
    std::int32_t APGestureSelect(ports::WindowHandle window);
    std::int32_t LightSetting(std::int32_t mode, std::int32_t value);
    std::int32_t ABS_ModeSetting(std::int32_t subCode);
    std::int32_t GetHIDMouseIgnore(HidIgnoreList* list);

    // The settings download: master enables, slave enables, pad block, second device, in that order.
    // A failed request does not stop the others; 1 when all four succeeded.
    std::int32_t SendSettingsToDriver();

    // ---- Looking inside (tests) ----
    const MainSettings& Main() const { return main_; }
    const PadSettings& Pad() const { return pad_; }
    const AuxSettings& Aux() const { return aux_; }
    bool HandleValid() const { return handle_ != ports::kInvalidHandleValue; }

private:
    // Sends one prepared buffer; false when no handle is open or the driver failed the request.
    bool Send(zyr::CommandBuffer& buffer);
    // A request with command, optional sub-code and payload; the reply stays in *buffer.
    bool Request(zyr::CommandBuffer& buffer, std::uint8_t command, std::uint8_t subCode,
                 const std::uint8_t* payload, std::uint32_t length);
    // The model code of the reported port; 0 when the port is not 0..3.
    std::int32_t ReportedModel() const;
    std::int32_t ReportedSlaveType() const;

    Platform platform_;
    ports::FileHandle handle_ = ports::kInvalidHandleValue;
    MainSettings main_;
    PadSettings pad_;
    AuxSettings aux_;
    FavoriteList favorites_;
    DisplayFlags display_;
    std::uint8_t appSwitches_[kAppSwitchCount] = {}; // last sent; all 0 so the first call sends
};

} // namespace zyrcmds
