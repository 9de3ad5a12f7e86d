// The command library's exports: the only way user mode talks to the touchpad driver.
//
// The control center binds these by name at run time. Every export returns a 32-bit integer: 1 for
// success and 0 for failure unless its comment says otherwise; no export says why it failed. The
// exports that talk to the driver fail while no handle is open (before DispatchCreate, or when the
// control device is absent). The control center calls them from several threads at once; the calls
// are serialised inside the library, so a caller's record is always copied whole from one refresh.
#pragma once

#include "ZYRCmds/cmds_records.h"
#include "platform/ports/window.h"

#include <cstdint>
#include <string>

extern "C" {

// Opens "\\.\ZYR" and keeps the handle (closing one opened earlier). 1 when the handle is valid.
std::int32_t DispatchCreate();

// Make the driver open the control center's named events of one group (it must have created them).
std::int32_t CreateZYRGestureEventToKernel();
std::int32_t CreateZYRScrollEventToKernel();
std::int32_t CreateZYRSolvaneEventToKernel();

// The action (and for configurable actions the program path) for gesture event n; *action is -1
// when the gesture has no action, *path is left alone unless the action has one. Returns n.
std::int32_t GetZYRGestureEventData(std::int32_t* action, std::string* path, std::int32_t n);

std::int32_t SwapButton(std::int32_t value);

// Reads the user's settings into the library's records, copies them to the caller's records (any
// may be null) and sends the driver its part. Returns 1.
std::int32_t UpdateRegistry(zyrcmds::MainSettings* main, zyrcmds::PadSettings* pad, zyrcmds::AuxSettings* aux,
                            zyrcmds::FavoriteList* favorites);

std::int32_t DisableWhenUSBMouse(std::int32_t value);
// Writes "OSVersion"; 0 only when the key cannot be opened.
std::int32_t SetOsVersion(std::int32_t version);
std::int32_t DisableWhenType(std::int32_t ignored);
// 1 switches the driver's events on, any other value off.
std::int32_t NotifyEnable(std::int32_t value);
// Seeds the user's settings from the factory values (on first use and after a driver version
// change). Returns 1.
std::int32_t WriteMainRegistry();
// Copies the driver's controller log into the registry; 0 (nothing written) when the request fails.
std::int32_t GetDebugData();
// Puts safe pad settings into the driver before sleep or log-off (the registry keeps the user's).
std::int32_t SuspendEnableKernelData();
// Copies the capability flags to `flags` (stale ones when the request failed).
std::int32_t GetUIDisplay(zyrcmds::DisplayFlags* flags);
// Reads the driver's device report into the library's MainSettings.
std::int32_t GetKBCData();
std::int32_t SmartMotionSlowDown(std::int32_t value);
// Classifies `window` and sends the per-application switches when they changed. 1 when nothing had
// to be sent or the request succeeded.
std::int32_t APGestureSelect(ports::WindowHandle window);
// Returns the driver's R[0] (whether the pad's initialisation completed), 0 on failure.
std::int32_t LightSetting(std::int32_t mode, std::int32_t value);
// Returns R[0] of the device information sub-code, 0 on failure.
std::int32_t ABS_ModeSetting(std::int32_t subCode, std::int32_t ignored);
// Copies the pointing-device names that do not count as an external mouse. Returns 1.
std::int32_t GetHIDMouseIgnore(zyrcmds::HidIgnoreList* list);

} // extern "C"
