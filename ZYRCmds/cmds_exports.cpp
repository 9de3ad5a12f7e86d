// The exports and the one library object behind them.
//
// The object is made on the first export call (so no static-initialisation order with the
// platform's own objects matters) and destroyed when the module is unloaded, which closes the driver
// handle. LoadLibraryOn and UnloadLibrary repeat that life cycle for tests and the simulator. Calls
// are not locked against each other, as the control center's use does not need it; only the
// creation and replacement of the object is.
#include "ZYRCmds/zyr_cmds.h"

#include "ZYRCmds/qor_cmds_app.h"

#include <memory>
#include <mutex>

namespace zyrcmds {

namespace {

std::mutex g_lifeMutex;
std::unique_ptr<CQorCmdsApp> g_app;

Platform WithDefaults(const Platform& platform) {
    const Platform defaults = DefaultPlatform();
    Platform merged = platform;
    if (merged.Registry == nullptr) {
        merged.Registry = defaults.Registry;
    }
    if (merged.Device == nullptr) {
        merged.Device = defaults.Device;
    }
    if (merged.Windows == nullptr) {
        merged.Windows = defaults.Windows;
    }
    return merged;
}

CQorCmdsApp& App() {
    std::lock_guard<std::mutex> lock(g_lifeMutex);
    if (!g_app) {
        g_app = std::make_unique<CQorCmdsApp>(WithDefaults(Platform()));
    }
    return *g_app;
}

} // namespace

void LoadLibraryOn(const Platform& platform) {
    std::lock_guard<std::mutex> lock(g_lifeMutex);
    g_app.reset();
    g_app = std::make_unique<CQorCmdsApp>(WithDefaults(platform));
}

void UnloadLibrary() {
    std::lock_guard<std::mutex> lock(g_lifeMutex);
    g_app.reset();
}

} // namespace zyrcmds

using zyrcmds::App;

extern "C" {

std::int32_t DispatchCreate() {
    return App().DispatchCreate();
}

std::int32_t CreateZYRGestureEventToKernel() {
    return App().OpenEventGroup(zyr::CmdOpenGestureEvents);
}

std::int32_t CreateZYRScrollEventToKernel() {
    return App().OpenEventGroup(zyr::CmdOpenScrollEvents);
}

std::int32_t CreateZYRSolvaneEventToKernel() {
    return App().OpenEventGroup(zyr::CmdOpenSolvaneEvents);
}

std::int32_t GetZYRGestureEventData(std::int32_t* action, std::string* path, std::int32_t n) {
    return App().GetZYRGestureEventData(action, path, n);
}

std::int32_t SwapButton(std::int32_t value) {
    return App().SendByte(zyr::CmdSwapButton, static_cast<std::uint8_t>(value));
}

std::int32_t UpdateRegistry(zyrcmds::MainSettings* main, zyrcmds::PadSettings* pad, zyrcmds::AuxSettings* aux,
                            zyrcmds::FavoriteList* favorites) {
    return App().UpdateRegistry(main, pad, aux, favorites);
}

std::int32_t DisableWhenUSBMouse(std::int32_t value) {
    return App().SendByte(zyr::CmdDisableWhenUSBMouse, static_cast<std::uint8_t>(value));
}

std::int32_t SetOsVersion(std::int32_t version) {
    return App().SetOsVersion(version);
}

std::int32_t DisableWhenType(std::int32_t ignored) {
    (void)ignored;
    return App().DisableWhenType();
}

std::int32_t NotifyEnable(std::int32_t value) {
    return App().SendByte(zyr::CmdNotifyEnable, value == 1 ? 1 : 0);
}

std::int32_t WriteMainRegistry() {
    return App().WriteMainRegistry();
}

std::int32_t GetDebugData() {
    return App().GetDebugData();
}

std::int32_t SuspendEnableKernelData() {
    return App().SuspendEnableKernelData();
}

std::int32_t GetUIDisplay(zyrcmds::DisplayFlags* flags) {
    return App().GetUIDisplay(flags);
}

std::int32_t GetKBCData() {
    return App().GetKBCData();
}

std::int32_t SmartMotionSlowDown(std::int32_t value) {
    return App().SendByte(zyr::CmdSmartMotionSlowDown, static_cast<std::uint8_t>(value));
}

std::int32_t APGestureSelect(ports::WindowHandle window) {
    return App().APGestureSelect(window);
}

std::int32_t LightSetting(std::int32_t mode, std::int32_t value) {
    return App().LightSetting(mode, value);
}

std::int32_t ABS_ModeSetting(std::int32_t subCode, std::int32_t ignored) {
    (void)ignored;
    return App().ABS_ModeSetting(subCode);
}

std::int32_t GetHIDMouseIgnore(zyrcmds::HidIgnoreList* list) {
    return App().GetHIDMouseIgnore(list);
}

} // extern "C"
