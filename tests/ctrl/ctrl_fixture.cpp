/*
 * Builds a private simulated session for the ctrl tests. Scripted command and favourites libraries
 * export plain functions that record each call through file-level globals, and the real hook
 * library reports each ProcessMessage it receives to an observer. A Platform built from the
 * session's services is handed to every control center that Start runs on its own package thread.
 * SetUp sets the globals and TearDown clears them, so the scripted exports may run only between
 * those two calls. The event and broadcast helpers run the session until idle, so a test sees the
 * reaction as soon as the helper returns.
 */
#include "ctrl_fixture.h"

#include "apix/apix_host.h"
#include "apix/zyr_apix.h"
#include "ZYRCtrl/ctrl_desktop.h"
#include "shared/event_names.h"

#include <string>

namespace zyrctrl::test {

namespace {

// The exports are bare function pointers that cannot capture the fixture, so they reach its state
// through these pointers; the fixture owns the two scripted objects from SetUp to TearDown.
ScriptedCmds* g_cmds = nullptr;
ScriptedFavorites* g_favorites = nullptr;
host::HostModules* g_modules = nullptr;
host::HostSync* g_sync = nullptr;

// Appends the call in order; it also counts the call as made while unloaded when the module
// registry is known and does not list "ZYRCmds.dll" as loaded.
void Called(const std::string& call) {
    if (g_modules != nullptr && !g_modules->Loaded("ZYRCmds.dll")) {
        ++g_cmds->CallsWhileUnloaded;
    }
    g_cmds->Calls.push_back(call);
}

std::int32_t S_DispatchCreate() {
    Called("DispatchCreate");
    return g_cmds->DispatchResult;
}
// The three hand-over exports answer with HandOverResult entries 0, 1 and 2, in the gesture,
// scroll, Solvane order noted on the field.
std::int32_t S_Gesture() {
    Called("CreateZYRGestureEventToKernel");
    return g_cmds->HandOverResult[0];
}
std::int32_t S_Scroll() {
    Called("CreateZYRScrollEventToKernel");
    return g_cmds->HandOverResult[1];
}
std::int32_t S_Solvane() {
    Called("CreateZYRSolvaneEventToKernel");
    return g_cmds->HandOverResult[2];
}
// An index missing from Actions gives action -1 and leaves *path as it was; it always returns the
// index. With Actions {3: (101, "a")}, n=3 sets 101 and "a", n=4 sets -1, and both return n.
std::int32_t S_GetZYRGestureEventData(std::int32_t* action, std::string* path, std::int32_t n) {
    Called("GetZYRGestureEventData(" + std::to_string(n) + ")");
    const auto found = g_cmds->Actions.find(n);
    *action = found == g_cmds->Actions.end() ? -1 : found->second.first;
    if (found != g_cmds->Actions.end()) {
        *path = found->second.second;
    }
    return n;
}
// Copies the scripted main and pad settings out, but sets only the favourite count; aux and the
// rest of the list are left untouched.
std::int32_t S_UpdateRegistry(zyrcmds::MainSettings* main, zyrcmds::PadSettings* pad,
                              zyrcmds::AuxSettings* aux, zyrcmds::FavoriteList* favorites) {
    Called("UpdateRegistry");
    (void)aux;
    *main = g_cmds->Main;
    *pad = g_cmds->Pad;
    favorites->Count = g_cmds->FavoriteCount;
    return 1;
}
std::int32_t S_GetKBCData() {
    Called("GetKBCData");
    return 1;
}
std::int32_t S_WriteMainRegistry() {
    Called("WriteMainRegistry");
    return 1;
}
std::int32_t S_GetDebugData() {
    Called("GetDebugData");
    return 1;
}
std::int32_t S_SuspendEnableKernelData() {
    Called("SuspendEnableKernelData");
    return 1;
}
std::int32_t S_GetUIDisplay(zyrcmds::DisplayFlags* flags) {
    Called("GetUIDisplay");
    *flags = g_cmds->Display;
    return 1;
}
std::int32_t S_SetOsVersion(std::int32_t v) {
    Called("SetOsVersion(" + std::to_string(v) + ")");
    return 1;
}
std::int32_t S_NotifyEnable(std::int32_t v) {
    Called("NotifyEnable(" + std::to_string(v) + ")");
    return 1;
}
std::int32_t S_SwapButton(std::int32_t v) {
    Called("SwapButton(" + std::to_string(v) + ")");
    return 1;
}
std::int32_t S_DisableWhenUSBMouse(std::int32_t v) {
    Called("DisableWhenUSBMouse(" + std::to_string(v) + ")");
    return 1;
}
std::int32_t S_SmartMotionSlowDown(std::int32_t v) {
    Called("SmartMotionSlowDown(" + std::to_string(v) + ")");
    return 1;
}
std::int32_t S_DisableWhenType(std::int32_t v) {
    Called("DisableWhenType(" + std::to_string(v) + ")");
    return 1;
}
std::int32_t S_APGestureSelect(ports::WindowHandle) {
    Called("APGestureSelect");
    return 1;
}
// Records both arguments and answers LightResult, so a test can script a failing light setting.
std::int32_t S_LightSetting(std::int32_t mode, std::int32_t value) {
    Called("LightSetting(" + std::to_string(mode) + ", " + std::to_string(value) + ")");
    return g_cmds->LightResult;
}
std::int32_t S_GetHIDMouseIgnore(zyrcmds::HidIgnoreList* list) {
    Called("GetHIDMouseIgnore");
    *list = g_cmds->HidIgnore;
    return 1;
}

std::int32_t F_SetFavoriteHWnd(ports::WindowHandle) {
    g_favorites->Calls.push_back("SetFavoriteHWnd");
    return 1;
}
// With StayOpen set, the calling worker blocks without timeout on the event named
// kFavoriteCloseEvent until the test sets it, then records "<name> closed", so Calls shows the
// open and the close in order.
std::int32_t OpenWindow(const char* name) {
    g_favorites->Calls.push_back(name);
    if (g_favorites->StayOpen) {
        const ports::Handle closed = g_sync->CreateEventA(0, 0, kFavoriteCloseEvent);
        g_sync->WaitForSingleObject(closed, ports::kInfinite);
        g_sync->CloseHandle(closed);
        g_favorites->Calls.push_back(std::string(name) + " closed");
    }
    return 1;
}
std::int32_t F_FavoriteShow() {
    return OpenWindow("FavoriteShow");
}
std::int32_t F_FavoriteSetting() {
    return OpenWindow("FavoriteSetting");
}

// Entry of each UI thread: runs InitInstance, then sets the app's ended flag that ProgramEnded and
// UiThreadsAlive read; InitInstance's result becomes the thread's exit code.
std::uint32_t UiThreadMain(void* parameter) {
    auto* start = static_cast<UiStart*>(parameter);
    const int code = start->App->InitInstance();
    *start->Ended = true;
    return static_cast<std::uint32_t>(code);
}

} // namespace

ScriptedCmds& Cmds() {
    return *g_cmds;
}

ScriptedFavorites& Favorites() {
    return *g_favorites;
}

// The scripted objects are created before any module is installed, and g_modules and g_sync are
// taken only after desktop_ exists, since they point into it.
void ControlCenterTest::SetUp() {
    actions_.clear();
    timers_.clear();
    apixCallsWhileUnloaded_ = 0;
    input_.Reset();
    g_cmds = new ScriptedCmds();
    g_favorites = new ScriptedFavorites();
    g_cmds->Main.DevicePort = 0;
    g_cmds->Main.MasterEnable[0] = 1;
    desktop_ = std::make_unique<host::UserDesktop>(host::SchedulerMode::Deterministic, &windows_);
    other_ = desktop_->OpenProcess(host::Identity::OtherUser());
    g_modules = &desktop_->Modules();
    g_sync = &desktop_->Sync();

    host::HostModules& modules = desktop_->Modules();
    // Installed under the file name the control center loads; each entry maps an export name to
    // its scripted function.
    modules.Install("ZYRCmds.dll", {
                                       {"DispatchCreate", host::Export(&S_DispatchCreate)},
                                       {"CreateZYRGestureEventToKernel", host::Export(&S_Gesture)},
                                       {"CreateZYRScrollEventToKernel", host::Export(&S_Scroll)},
                                       {"CreateZYRSolvaneEventToKernel", host::Export(&S_Solvane)},
                                       {"GetZYRGestureEventData", host::Export(&S_GetZYRGestureEventData)},
                                       {"UpdateRegistry", host::Export(&S_UpdateRegistry)},
                                       {"GetKBCData", host::Export(&S_GetKBCData)},
                                       {"WriteMainRegistry", host::Export(&S_WriteMainRegistry)},
                                       {"GetDebugData", host::Export(&S_GetDebugData)},
                                       {"SuspendEnableKernelData", host::Export(&S_SuspendEnableKernelData)},
                                       {"GetUIDisplay", host::Export(&S_GetUIDisplay)},
                                       {"SetOsVersion", host::Export(&S_SetOsVersion)},
                                       {"NotifyEnable", host::Export(&S_NotifyEnable)},
                                       {"SwapButton", host::Export(&S_SwapButton)},
                                       {"DisableWhenUSBMouse", host::Export(&S_DisableWhenUSBMouse)},
                                       {"SmartMotionSlowDown", host::Export(&S_SmartMotionSlowDown)},
                                       {"DisableWhenType", host::Export(&S_DisableWhenType)},
                                       {"APGestureSelect", host::Export(&S_APGestureSelect)},
                                       {"LightSetting", host::Export(&S_LightSetting)},
                                       {"GetHIDMouseIgnore", host::Export(&S_GetHIDMouseIgnore)},
                                   });
    modules.Install("ZYRFavorite.dll", {
                                           {"SetFavoriteHWnd", host::Export(&F_SetFavoriteHWnd)},
                                           {"FavoriteShow", host::Export(&F_FavoriteShow)},
                                           {"FavoriteSetting", host::Export(&F_FavoriteSetting)},
                                       });
    // The hook library goes into the same module registry and is loaded on the fixture's input
    // recorder, windows and messages.
    zyrapix::InstallZyrApixLibrary(modules);
    zyrapix::LoadLibraryOn({&input_, &windows_, &desktop_->Messages()});
    // Counts calls arriving while "ZYRApix.dll" is not loaded, then keeps only ProcessMessage
    // calls as action, quoted path, steps and virtual time. Action 4097, empty path, h 0, v 2 at
    // 350ms becomes: 4097 "" 0 2 @350.
    zyrapix::SetCallObserver([this](const zyrapix::ReceivedCall& call) {
        if (!g_modules->Loaded("ZYRApix.dll")) {
            ++apixCallsWhileUnloaded_;
        }
        if (call.kind != zyrapix::ReceivedCall::Kind::ProcessMessage) {
            return;
        }
        actions_.push_back(std::to_string(call.action) + " \"" + call.path + "\" " +
                           std::to_string(call.horizontalStep) + " " + std::to_string(call.verticalStep) +
                           " @" + std::to_string(desktop_->Scheduler().Now() / vclock::kMillisecond));
    });

    // Every app that Start creates is given this Platform, so all of them share the session's
    // services and the one input recorder.
    platform_.Sync = &desktop_->Sync();
    platform_.Modules = &desktop_->Modules();
    platform_.Messages = &desktop_->Messages();
    platform_.System = &desktop_->System();
    platform_.Input = &input_;
    shell_ = std::make_unique<host::HostUserShell>(&desktop_->Messages());
    // Each menu language gets a menu of the favourites command, an entry with id 0 and empty text,
    // and the property command.
    for (const MenuLanguage& entry : kMenuLanguages) {
        shell_->AddMenu(entry.Resource,
                        {{kCommandFavorites, entry.Favorites}, {0, ""}, {kCommandProperty, entry.Property}});
    }
    // The window icon is registered beside the tray icons so the shell can show either.
    std::vector<int> icons(std::begin(kTrayIcons), std::end(kTrayIcons));
    icons.push_back(kWindowIcon);
    shell_->AddIcons(icons);
    shell_->AddCursors(std::vector<int>(std::begin(kGestureCursors), std::end(kGestureCursors)));
    platform_.Desktop = shell_.get();
    // Only "timer" traces are kept, each stamped with the virtual time in milliseconds.
    platform_.Trace = [this](const std::string& kind, const std::string& text) {
        if (kind == "timer") {
            timers_.push_back(text + " @" +
                              std::to_string(desktop_->Scheduler().Now() / vclock::kMillisecond));
        }
    };
}

// The scheduler is shut down before the observer, the hook library and the apps go away; the
// scripted objects are deleted only after that, and the globals are reset so a later test cannot
// reach freed objects.
void ControlCenterTest::TearDown() {
    desktop_->Scheduler().Shutdown();
    zyrapix::SetCallObserver(nullptr);
    zyrapix::UnloadLibrary();
    apps_.clear();
    starts_.clear();
    ended_.clear();
    other_.reset();
    desktop_.reset();
    shell_.reset();
    delete g_cmds;
    delete g_favorites;
    g_cmds = nullptr;
    g_favorites = nullptr;
    g_modules = nullptr;
    g_sync = nullptr;
}

// App, ended flag and start record live in parallel vectors until TearDown, because the UI thread
// holds pointers to the start record and the flag. Returns once the session is idle.
CQorCtrlApp& ControlCenterTest::Start() {
    apps_.push_back(std::make_unique<CQorCtrlApp>(platform_));
    ended_.push_back(std::make_unique<bool>(false));
    starts_.push_back(std::make_unique<UiStart>(UiStart{apps_.back().get(), ended_.back().get()}));
    desktop_->Sync().CreateThread(&UiThreadMain, starts_.back().get(), 0, nullptr);
    desktop_->RunUntilIdle();
    return *apps_.back();
}

// Same path as Start; the new app lands at the next index of apps_, while State() always reads the
// first app.
CQorCtrlApp& ControlCenterTest::StartAnother() {
    return Start();
}

// Goes through the other user's process with modify-state access only; if the open fails,
// ASSERT_NE fails the test and returns before anything is set or run.
void ControlCenterTest::Set(const std::string& name) {
    const ports::Handle event = other_->OpenEventA(ports::kEventModifyState, 0, name.c_str());
    ASSERT_NE(event, ports::kNullHandle) << name;
    other_->SetEvent(event);
    other_->CloseHandle(event);
    desktop_->RunUntilIdle();
}

// Same steps through the control center's own process, for events that the other user's process
// should not be used for.
void ControlCenterTest::SetOwn(const std::string& name) {
    const ports::Handle event = desktop_->Sync().OpenEventA(ports::kEventModifyState, 0, name.c_str());
    ASSERT_NE(event, ports::kNullHandle) << name;
    desktop_->Sync().SetEvent(event);
    desktop_->Sync().CloseHandle(event);
    desktop_->RunUntilIdle();
}

void ControlCenterTest::SetGesture(int index) {
    Set(EventName(Group::Gesture, index));
}

void ControlCenterTest::SetScroll(int index) {
    Set(EventName(Group::Scroll, index));
}

void ControlCenterTest::SetSolvane(int index) {
    Set(EventName(Group::Solvane, index));
}

// Registers the name to get the message id and posts it to the broadcast handle, then runs until
// idle so every receiver has handled it.
void ControlCenterTest::Broadcast(const char* registeredName, ports::WParam wParam, ports::LParam lParam) {
    ports::Messages& messages = desktop_->Messages();
    messages.PostMessageA(ports::kHwndBroadcast, messages.RegisterWindowMessageA(registeredName), wParam,
                          lParam);
    desktop_->RunUntilIdle();
}

std::vector<std::string> ControlCenterTest::DesktopEvents() const {
    std::vector<std::string> events;
    for (const host::DesktopEvent& event : shell_->Events()) {
        events.push_back(event.Kind + " " + event.Text);
    }
    return events;
}

// Reports 0 whenever the shell says no tray icon is present, whatever resource it last held.
int ControlCenterTest::TrayIcon() const {
    const host::TrayIconState tray = shell_->Tray();
    return tray.Present ? tray.IconResource : 0;
}

// The start index is clamped to the call count, so a stale index gives an empty list instead of
// running past the end. With 5 calls, from=3 gives the last 2 and from=9 gives none.
std::vector<std::string> ControlCenterTest::CmdsCallsSince(std::size_t from) const {
    const std::vector<std::string>& calls = g_cmds->Calls;
    return std::vector<std::string>(calls.begin() + static_cast<long>(std::min(from, calls.size())),
                                    calls.end());
}

// at() throws std::out_of_range for an index no Start has created.
bool ControlCenterTest::ProgramEnded(std::size_t app) const {
    return *ended_.at(app);
}

// Counts the apps whose UiThreadMain has not yet set its ended flag.
std::size_t ControlCenterTest::UiThreadsAlive() {
    std::size_t alive = 0;
    for (const auto& ended : ended_) {
        alive += *ended ? 0 : 1;
    }
    return alive;
}

} // namespace zyrctrl::test
