// The command library as the simulated desktop has it installed: "ZYRCmds.dll" with its exports,
// each reported to the call observer once it returns.
#include "sim/installation/zyrcmds_library.h"

#include "ZYRCmds/zyr_cmds.h"
#include "platform/host/host_modules.h"

#include <mutex>
#include <string>

namespace host {
namespace {

// One mutex guards the observer. As a function-local static it is built on first use, so it exists
// whenever an export is first called, whatever the order of static initialisation.
std::mutex& ObserverMutex() {
    static std::mutex mutex;
    return mutex;
}

// The process-wide observer, empty until SetZyrCmdsCallObserver stores one. It is read and written
// only under ObserverMutex.
std::function<void(const std::string&)>& Observer() {
    static std::function<void(const std::string&)> observer;
    return observer;
}

// Hands back a library call's result unchanged after telling the observer the call text with its
// result. For example, NotifyEnable(0) returning 1 is heard as "NotifyEnable(0) -> 1". The library
// call has already run when this is entered, since its result is an argument.
std::int32_t Told(const std::string& call, std::int32_t result) {
    std::function<void(const std::string&)> observer;
    {
        // The observer is copied under the lock and called outside it. An observer that calls
        // SetZyrCmdsCallObserver therefore does not relock this non-recursive mutex, and a
        // concurrent replacement cannot destroy the function while it runs.
        std::lock_guard<std::mutex> lock(ObserverMutex());
        observer = Observer();
    }
    // An empty observer means nobody listens; the result is returned just the same.
    if (observer) {
        observer(call + " -> " + std::to_string(result));
    }
    return result;
}

// Argument text of a reported call, in decimal: SwapButton(-1) reads "SwapButton(-1)".
std::string Arg(std::int32_t value) {
    return std::to_string(value);
}

// Each wrapper below calls the library function of the same name and reports it under that name.
// Only integer arguments appear in the text; pointer and window arguments are passed on but left
// out.
std::int32_t CallCreateGesture() {
    return Told("CreateZYRGestureEventToKernel()", CreateZYRGestureEventToKernel());
}
std::int32_t CallCreateScroll() {
    return Told("CreateZYRScrollEventToKernel()", CreateZYRScrollEventToKernel());
}
std::int32_t CallCreateSolvane() {
    return Told("CreateZYRSolvaneEventToKernel()", CreateZYRSolvaneEventToKernel());
}
std::int32_t CallSwapButton(std::int32_t value) {
    return Told("SwapButton(" + Arg(value) + ")", SwapButton(value));
}
std::int32_t CallUpdateRegistry(zyrcmds::MainSettings* main, zyrcmds::PadSettings* pad,
                                zyrcmds::AuxSettings* aux, zyrcmds::FavoriteList* favorites) {
    return Told("UpdateRegistry()", UpdateRegistry(main, pad, aux, favorites));
}
std::int32_t CallDisableWhenUSBMouse(std::int32_t value) {
    return Told("DisableWhenUSBMouse(" + Arg(value) + ")", DisableWhenUSBMouse(value));
}
std::int32_t CallSetOsVersion(std::int32_t version) {
    return Told("SetOsVersion(" + Arg(version) + ")", SetOsVersion(version));
}
std::int32_t CallDisableWhenType(std::int32_t value) {
    return Told("DisableWhenType(" + Arg(value) + ")", DisableWhenType(value));
}
std::int32_t CallNotifyEnable(std::int32_t value) {
    return Told("NotifyEnable(" + Arg(value) + ")", NotifyEnable(value));
}
std::int32_t CallWriteMainRegistry() {
    return Told("WriteMainRegistry()", WriteMainRegistry());
}
std::int32_t CallGetDebugData() {
    return Told("GetDebugData()", GetDebugData());
}
std::int32_t CallSuspendEnableKernelData() {
    return Told("SuspendEnableKernelData()", SuspendEnableKernelData());
}
std::int32_t CallGetUIDisplay(zyrcmds::DisplayFlags* flags) {
    return Told("GetUIDisplay()", GetUIDisplay(flags));
}
std::int32_t CallGetKBCData() {
    return Told("GetKBCData()", GetKBCData());
}
std::int32_t CallSmartMotionSlowDown(std::int32_t value) {
    return Told("SmartMotionSlowDown(" + Arg(value) + ")", SmartMotionSlowDown(value));
}
// The window handle reaches the library but not the reported text.
std::int32_t CallAPGestureSelect(ports::WindowHandle window) {
    return Told("APGestureSelect()", APGestureSelect(window));
}
std::int32_t CallLightSetting(std::int32_t mode, std::int32_t value) {
    return Told("LightSetting(" + Arg(mode) + ", " + Arg(value) + ")", LightSetting(mode, value));
}
// Both arguments are passed on and reported in order, as in "ABS_ModeSetting(3, 0) -> 1".
std::int32_t CallAbsModeSetting(std::int32_t subCode, std::int32_t ignored) {
    return Told("ABS_ModeSetting(" + Arg(subCode) + ", " + Arg(ignored) + ")",
                ABS_ModeSetting(subCode, ignored));
}
std::int32_t CallGetHIDMouseIgnore(zyrcmds::HidIgnoreList* list) {
    return Told("GetHIDMouseIgnore()", GetHIDMouseIgnore(list));
}

} // namespace

// Each export name maps to its wrapper, so calls through the installed module pass through Told.
// DispatchCreate and GetZYRGestureEventData map straight to the library functions and bypass it.
void InstallZyrCmdsLibrary(HostModules& modules) {
    modules.Install("ZYRCmds.dll", {
                                       {"DispatchCreate", Export(&DispatchCreate)},
                                       {"CreateZYRGestureEventToKernel", Export(&CallCreateGesture)},
                                       {"CreateZYRScrollEventToKernel", Export(&CallCreateScroll)},
                                       {"CreateZYRSolvaneEventToKernel", Export(&CallCreateSolvane)},
                                       {"GetZYRGestureEventData", Export(&GetZYRGestureEventData)},
                                       {"SwapButton", Export(&CallSwapButton)},
                                       {"UpdateRegistry", Export(&CallUpdateRegistry)},
                                       {"DisableWhenUSBMouse", Export(&CallDisableWhenUSBMouse)},
                                       {"SetOsVersion", Export(&CallSetOsVersion)},
                                       {"DisableWhenType", Export(&CallDisableWhenType)},
                                       {"NotifyEnable", Export(&CallNotifyEnable)},
                                       {"WriteMainRegistry", Export(&CallWriteMainRegistry)},
                                       {"GetDebugData", Export(&CallGetDebugData)},
                                       {"SuspendEnableKernelData", Export(&CallSuspendEnableKernelData)},
                                       {"GetUIDisplay", Export(&CallGetUIDisplay)},
                                       {"GetKBCData", Export(&CallGetKBCData)},
                                       {"SmartMotionSlowDown", Export(&CallSmartMotionSlowDown)},
                                       {"APGestureSelect", Export(&CallAPGestureSelect)},
                                       {"LightSetting", Export(&CallLightSetting)},
                                       {"ABS_ModeSetting", Export(&CallAbsModeSetting)},
                                       {"GetHIDMouseIgnore", Export(&CallGetHIDMouseIgnore)},
                                   });
}

// Replaces the observer under the lock. A call already inside Told keeps the copy it took and
// reports to the old observer. An empty function turns reporting off.
void SetZyrCmdsCallObserver(std::function<void(const std::string&)> observer) {
    std::lock_guard<std::mutex> lock(ObserverMutex());
    Observer() = std::move(observer);
}

} // namespace host
