// The exports and the one library object behind them.
//
// The object is made on the first export call (so no static-initialisation order with the
// platform's own objects matters) and destroyed when the module is unloaded, which closes the driver
// handle. LoadLibraryOn and UnloadLibrary repeat that life cycle for tests and the simulator. Each
// export runs under the object's call lock (see qor_cmds_app.h), so the control center's threads
// never see a record half rewritten.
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

// The boundary of every export: an exception (the standard library's, when memory runs out) must
// not unwind into the caller, which is C code or another module; the export returns its failure
// value instead. Locks taken inside are released by the unwinding up to here.
template <typename Call>
std::int32_t Guarded(std::int32_t failure, Call call) noexcept {
    try {
        return call();
    } catch (...) {
        return failure;
    }
}

// Runs one export under the call lock, guarded; the failure value is 0.
template <typename Call>
std::int32_t Locked(Call call) noexcept {
    return Guarded(0, [&] {
        CQorCmdsApp& app = App();
        std::lock_guard<std::recursive_mutex> lock(app.CallLock());
        return call(app);
    });
}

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
using zyrcmds::CQorCmdsApp;
using zyrcmds::Guarded;
using zyrcmds::Locked;

extern "C" {

std::int32_t DispatchCreate() {
    return Locked([&](CQorCmdsApp& app) { return app.DispatchCreate(); });
}

std::int32_t CreateZYRGestureEventToKernel() {
    return Locked([&](CQorCmdsApp& app) { return app.OpenEventGroup(zyr::CmdOpenGestureEvents); });
}

std::int32_t CreateZYRScrollEventToKernel() {
    return Locked([&](CQorCmdsApp& app) { return app.OpenEventGroup(zyr::CmdOpenScrollEvents); });
}

std::int32_t CreateZYRSolvaneEventToKernel() {
    return Locked([&](CQorCmdsApp& app) { return app.OpenEventGroup(zyr::CmdOpenSolvaneEvents); });
}

std::int32_t GetZYRGestureEventData(std::int32_t* action, std::string* path, std::int32_t n) {
    return Guarded(0, [&] { return App().GetZYRGestureEventData(action, path, n); });
}

std::int32_t SwapButton(std::int32_t value) {
    return Locked(
        [&](CQorCmdsApp& app) { return app.SendByte(zyr::CmdSwapButton, static_cast<std::uint8_t>(value)); });
}

std::int32_t UpdateRegistry(zyrcmds::MainSettings* main, zyrcmds::PadSettings* pad, zyrcmds::AuxSettings* aux,
                            zyrcmds::FavoriteList* favorites) {
    return Locked([&](CQorCmdsApp& app) { return app.UpdateRegistry(main, pad, aux, favorites); });
}

std::int32_t DisableWhenUSBMouse(std::int32_t value) {
    return Locked([&](CQorCmdsApp& app) {
        return app.SendByte(zyr::CmdDisableWhenUSBMouse, static_cast<std::uint8_t>(value));
    });
}

std::int32_t SetOsVersion(std::int32_t version) {
    return Locked([&](CQorCmdsApp& app) { return app.SetOsVersion(version); });
}

std::int32_t DisableWhenType(std::int32_t ignored) {
    (void)ignored;
    return Locked([&](CQorCmdsApp& app) { return app.DisableWhenType(); });
}

std::int32_t NotifyEnable(std::int32_t value) {
    return Locked([&](CQorCmdsApp& app) { return app.SendByte(zyr::CmdNotifyEnable, value == 1 ? 1 : 0); });
}

std::int32_t WriteMainRegistry() {
    return Locked([&](CQorCmdsApp& app) { return app.WriteMainRegistry(); });
}

std::int32_t GetDebugData() {
    return Locked([&](CQorCmdsApp& app) { return app.GetDebugData(); });
}

std::int32_t SuspendEnableKernelData() {
    return Locked([&](CQorCmdsApp& app) { return app.SuspendEnableKernelData(); });
}

std::int32_t GetUIDisplay(zyrcmds::DisplayFlags* flags) {
    return Locked([&](CQorCmdsApp& app) { return app.GetUIDisplay(flags); });
}

std::int32_t GetKBCData() {
    return Locked([&](CQorCmdsApp& app) { return app.GetKBCData(); });
}

std::int32_t SmartMotionSlowDown(std::int32_t value) {
    return Locked([&](CQorCmdsApp& app) {
        return app.SendByte(zyr::CmdSmartMotionSlowDown, static_cast<std::uint8_t>(value));
    });
}

std::int32_t APGestureSelect(ports::WindowHandle window) {
    return Guarded(0, [&] { return App().APGestureSelect(window); });
}

std::int32_t LightSetting(std::int32_t mode, std::int32_t value) {
    return Locked([&](CQorCmdsApp& app) { return app.LightSetting(mode, value); });
}

std::int32_t ABS_ModeSetting(std::int32_t subCode, std::int32_t ignored) {
    (void)ignored;
    return Locked([&](CQorCmdsApp& app) { return app.ABS_ModeSetting(subCode); });
}

std::int32_t GetHIDMouseIgnore(zyrcmds::HidIgnoreList* list) {
    return Locked([&](CQorCmdsApp& app) { return app.GetHIDMouseIgnore(list); });
}

} // extern "C"
