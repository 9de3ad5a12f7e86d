// The command library object: the driver handle, the settings records and the per-application
// switches last sent, with one member per export.
//
// One object exists while the library is loaded (cmds_exports.cpp); it is created on the first
// export call and its destructor closes the driver handle, which is all the library does at unload.
// Its records are filled by GetKBCData (device report), GetUIDisplay (capability flags) and
// UpdateRegistry (everything else) and copied out by UpdateRegistry; WriteMainRegistry seeds the
// registry from the device report last read.
//
// The control center calls the library from its UI thread and its worker threads at once (a
// registry refresh on a worker while the UI thread runs a full refresh, a gesture lookup while
// either rewrites the pad record). The records hold strings, so a rewrite that overlaps a copy would
// corrupt memory; every export therefore runs under CallLock(). Window text is read before the lock
// is taken: reading the title of a window of the caller's own process sends it a message, and the
// thread that owns that window may itself be waiting for the lock. The lock is recursive because a
// request to the driver can run callbacks of the caller's thread (window messages on Windows, clock
// callbacks in the simulated notebook) that call the library again.
#pragma once

#include "ZYRCmds/cmds_platform.h"
#include "ZYRCmds/cmds_records.h"
#include "shared/command_buffer.h"

#include <cstdint>
#include <mutex>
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

    // Held by every export for the whole call, except APGestureSelect and GetZYRGestureEventData,
    // which take it themselves once they have read the windows they look at.
    std::recursive_mutex& CallLock() { return callLock_; }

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

    std::recursive_mutex callLock_;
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
