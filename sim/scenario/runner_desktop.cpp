#include "sim/scenario/runner_desktop.h"

#include "ZYRCtrl/ctrl_core.h"
#include "ZYRCtrl/ctrl_desktop.h"
#include "ZYRCtrl/qor_ctrl_app.h"
#include "ZYRFavorite/favorite_host.h"
#include "ZYRFavorite/favorite_platform.h"
#include "apix/apix_host.h"
#include "apix/apix_platform.h"
#include "platform/host/host_default.h"
#include "platform/host/host_dialogs.h"
#include "platform/host/host_input.h"
#include "platform/host/host_shell.h"
#include "platform/host/host_user_desktop.h"
#include "platform/host/host_user_shell.h"
#include "sim/installation/zyrcmds_library.h"
#include "sim/notebook/notebook.h"
#include "sim/scenario/runner_favorites.h"
#include "sim/scenario/runner_impl.h"
#include "sim/scenario/timeline_format.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ZYRCmds/cmds_platform.h"
#include "ZYRCmds/zyr_cmds.h"
#include "platform/host/host_desktop.h"
#include "platform/host/host_registry.h"
#include "platform/kernel/km_sim.h"
#include "platform/ports/desktop.h"

namespace sim::scenario {

namespace {

std::uint32_t UiThread(void* parameter) {
    return static_cast<std::uint32_t>(static_cast<zyrctrl::CQorCtrlApp*>(parameter)->InitInstance());
}

} // namespace

struct DesktopSession::Impl {
    Notebook& notebook;
    host::UserDesktop session;
    host::HostInput input;
    host::HostDialogs dialogs;
    host::HostShell shell;
    host::HostUserShell userShell; // the tray, menus, pointer and system facts
    host::HostDesktop& windows;
    ports::Registry* registry;
    std::unique_ptr<zyrctrl::CQorCtrlApp> app;
    ports::Handle uiThread = ports::kNullHandle;
    int actions = 0;

    // Lets the control center's threads finish what they were handed at this instant: they run until
    // every one waits, and whatever they started in the kernel at this instant (a control request
    // the driver completes from its queue, a DPC) runs too, until nothing is left for this instant.
    // The clock does not move: a handler that calls into the driver has finished before the next
    // step, and before anything the step does after it (a suspend's D3, an uninstall's removal).
    void Complete() { session.RunUntil(vclock::Now()); }

    zyrctrl::Platform MakePlatform();

    // Further instances the user started while the control center ran; kept until the session
    // ends, since one that did not end may still use its state.
    std::vector<std::unique_ptr<zyrctrl::CQorCtrlApp>> others;

    Impl(Notebook& n, host::HostDesktop& w, ports::Registry* r)
        : notebook(n), session(host::SchedulerMode::Deterministic, &w), dialogs(&w), shell(&dialogs),
          userShell(&session.Messages()), windows(w), registry(r) {}
};

DesktopSession::DesktopSession(Notebook& notebook, host::HostDesktop& windows, ports::Registry* registry)
    : impl_(std::make_unique<Impl>(notebook, windows,
                                   registry != nullptr ? registry : &host::DefaultRegistry())) {
    Impl& s = *impl_;
    host::HostModules& modules = s.session.Modules();
    host::InstallZyrCmdsLibrary(modules);
    zyrapix::InstallZyrApixLibrary(modules);
    // The real favourites library: its dialogs wait in the session for the scenario's user.
    zyrfav::InstallZyrFavoriteLibrary(modules);
    s.dialogs.AttachScheduler(&s.session.Scheduler());
    s.dialogs.SetPathExists(
        [impl = impl_.get()](const std::wstring& path) { return impl->shell.Exists(path); });
    s.dialogs.SetUiLanguageSource(
        [impl = impl_.get()] { return impl->session.System().GetUserDefaultUILanguage(); });
    zyrfav::RegisterFavoriteResources(s.dialogs);
    zyrfav::Platform favorites;
    favorites.Registry = registry != nullptr ? registry : &host::DefaultRegistry();
    favorites.Sync = &s.session.Sync();
    favorites.Dialogs = &s.dialogs;
    favorites.Shell = &s.shell;
    favorites.Input = &s.input;
    favorites.Instance = zyrfav::kHostInstance;
    zyrfav::LoadLibraryOn(favorites);
    zyrapix::LoadLibraryOn({&s.input, &windows, &s.session.Messages()});

    Notebook* nb = &notebook;
    Impl* impl = impl_.get();
    zyrapix::SetCallObserver([nb, impl](const zyrapix::ReceivedCall& call) {
        if (call.kind != zyrapix::ReceivedCall::Kind::ProcessMessage) {
            return;
        }
        ++impl->actions;
        const std::string text = std::to_string(call.action) + " path=\"" + call.path +
                                 "\" h=" + std::to_string(call.horizontalStep) +
                                 " v=" + std::to_string(call.verticalStep);
        nb->Record("action", text,
                   "\"code\":" + std::to_string(call.action) + ",\"path\":\"" + JsonEscape(call.path) +
                       "\",\"h\":" + std::to_string(call.horizontalStep) +
                       ",\"v\":" + std::to_string(call.verticalStep));
    });
    s.input.SetObserver([nb](const host::InputRecord& record) { nb->Record("input", record.text); });
    host::SetZyrCmdsCallObserver([nb](const std::string& call) { nb->Record("library", call); });
    s.dialogs.SetLogObserver([nb](const host::DialogLogEntry& entry) { nb->Record("dialog", entry.text); });
    s.shell.SetStartObserver([nb](const host::ShellStart& start) { nb->Record("shell", start.Describe()); });
    // The control center's resources: the tray menus in every language, the icons and cursors.
    for (const zyrctrl::MenuLanguage& entry : zyrctrl::kMenuLanguages) {
        s.userShell.AddMenu(entry.Resource, {{zyrctrl::kCommandFavorites, entry.Favorites},
                                             {0, ""},
                                             {zyrctrl::kCommandProperty, entry.Property}});
    }
    std::vector<int> icons(std::begin(zyrctrl::kTrayIcons), std::end(zyrctrl::kTrayIcons));
    icons.push_back(zyrctrl::kWindowIcon);
    s.userShell.AddIcons(icons);
    s.userShell.AddCursors(
        std::vector<int>(std::begin(zyrctrl::kGestureCursors), std::end(zyrctrl::kGestureCursors)));
    s.userShell.SetObserver([nb](const host::DesktopEvent& event) { nb->Record(event.Kind, event.Text); });
}

DesktopSession::~DesktopSession() {
    Impl& s = *impl_;
    s.session.Scheduler().Shutdown();
    zyrapix::SetCallObserver(nullptr);
    host::SetZyrCmdsCallObserver(nullptr);
    s.input.SetObserver(nullptr);
    s.userShell.SetObserver(nullptr);
    s.dialogs.SetLogObserver(nullptr);
    s.shell.SetStartObserver(nullptr);
    zyrapix::UnloadLibrary();
    zyrfav::UnloadLibrary();
}

zyrctrl::Platform DesktopSession::Impl::MakePlatform() {
    Impl& s = *this;
    zyrctrl::Platform platform;
    platform.Sync = &s.session.Sync();
    platform.Modules = &s.session.Modules();
    platform.Messages = &s.session.Messages();
    platform.System = &s.session.System();
    platform.Input = &s.input;
    platform.Desktop = &s.userShell;
    platform.Windows = &s.windows;
    platform.Registry = s.registry;
    platform.Shell = &s.shell;
    Notebook* nb = &s.notebook;
    platform.Trace = [nb](const std::string& kind, const std::string& text) {
        // The poll timer's start is worth a line; its ticks are not.
        nb->Record(kind, text);
    };
    return platform;
}

bool DesktopSession::Start() {
    Impl& s = *impl_;
    s.app = std::make_unique<zyrctrl::CQorCtrlApp>(s.MakePlatform());
    s.uiThread = s.session.Sync().CreateThread(&UiThread, s.app.get(), 0, nullptr);
    s.Complete();
    return s.app->State().Ready == 1;
}

host::HostDialogs& DesktopSession::Dialogs() {
    return impl_->dialogs;
}

host::HostShell& DesktopSession::Shell() {
    return impl_->shell;
}

host::HostUserShell& DesktopSession::UserShell() {
    return impl_->userShell;
}

void DesktopSession::PostToControlCenter(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    Impl& s = *impl_;
    if (!s.app) {
        return;
    }
    s.session.Messages().PostMessageA(s.app->State().MainWindow, message, wParam, lParam);
    s.Complete();
}

void DesktopSession::PostRegistered(const std::string& name, std::uintptr_t wParam, std::intptr_t lParam) {
    PostToControlCenter(impl_->session.Messages().RegisterWindowMessageA(name.c_str()), wParam, lParam);
}

void DesktopSession::SignalDriverEvent(const std::string& name) {
    ports::Sync& sync = impl_->session.Sync();
    const ports::Handle event = sync.OpenEventA(ports::kEventModifyState, 0, ("Global\\" + name).c_str());
    if (event == ports::kNullHandle) {
        impl_->notebook.Note("signal " + name + ": nobody has created the event; nothing happens");
        return;
    }
    impl_->notebook.Record("event", name);
    sync.SetEvent(event);
    sync.CloseHandle(event);
    impl_->Complete();
}

void DesktopSession::SetNamedEvent(const std::string& name) {
    ports::Sync& sync = impl_->session.Sync();
    const ports::Handle event = sync.OpenEventA(ports::kEventModifyState, 0, name.c_str());
    if (event != ports::kNullHandle) {
        sync.SetEvent(event);
        sync.CloseHandle(event);
    }
    impl_->Complete();
}

void DesktopSession::BreakLibrary(const std::string& file, const std::string& entry) {
    host::HostModules& modules = impl_->session.Modules();
    if (entry.empty()) {
        modules.Uninstall(file);
    } else {
        modules.HideEntry(file, entry);
    }
}

void DesktopSession::Broadcast(const char* registeredName, std::intptr_t lParam) {
    ports::Messages& messages = impl_->session.Messages();
    messages.PostMessageA(ports::kHwndBroadcast, messages.RegisterWindowMessageA(registeredName), 0, lParam);
    impl_->Complete();
}

void DesktopSession::SignalSettingsChanged() {
    ports::Sync& sync = impl_->session.Sync();
    const ports::Handle event = sync.OpenEventA(ports::kEventModifyState, 0, "Global\\QorWaitRegistryEvent");
    if (event != ports::kNullHandle) {
        sync.SetEvent(event);
        sync.CloseHandle(event);
    }
    impl_->Complete();
}

void DesktopSession::SetUiLanguage(std::uint16_t language) {
    impl_->session.System().SetUiLanguage(language);
}

void DesktopSession::SetOsVersion(std::uint32_t major, std::uint32_t minor) {
    impl_->session.System().SetVersion(major, minor);
}

void DesktopSession::SetConsole(bool console) {
    // The session's user is in session 1; another user's session 2 has the console meanwhile.
    impl_->session.System().SetActiveConsoleSession(console ? 1 : 2);
}

std::string DesktopSession::StartAnotherInstance() {
    Impl& s = *impl_;
    host::HostModules& modules = s.session.Modules();
    const std::size_t logged = modules.Log().size();
    s.others.push_back(std::make_unique<zyrctrl::CQorCtrlApp>(s.MakePlatform()));
    ports::Sync& sync = s.session.Sync();
    const ports::Handle thread = sync.CreateThread(&UiThread, s.others.back().get(), 0, nullptr);
    s.Complete();
    std::string loaded;
    const std::vector<std::string> log = modules.Log();
    for (std::size_t i = logged; i < log.size(); ++i) {
        if (log[i].rfind("load ", 0) == 0) {
            loaded += (loaded.empty() ? "" : ", ") + log[i].substr(5);
        }
    }
    std::uint32_t code = 0;
    const bool ended =
        thread != ports::kNullHandle && sync.GetExitCodeThread(thread, &code) != 0 && code != 259;
    if (thread != ports::kNullHandle) {
        sync.CloseHandle(thread);
    }
    return (ended ? "exited at once with code " + std::to_string(code) : std::string("is still running")) +
           (loaded.empty() ? "; it loaded no library" : "; it loaded " + loaded);
}

void DesktopSession::RunUntil(vclock::Time when) {
    impl_->session.RunUntil(when);
}

void DesktopSession::Settle() {
    impl_->Complete();
}

void DesktopSession::Close() {
    Impl& s = *impl_;
    ports::Messages& messages = s.session.Messages();
    messages.PostMessageA(ports::kHwndBroadcast, messages.RegisterWindowMessageA("RegZYRCloseWM"), 0, 0);
    s.Complete();
}

bool DesktopSession::Running() const {
    std::uint32_t code = 0;
    return impl_->uiThread != ports::kNullHandle &&
           impl_->session.Sync().GetExitCodeThread(impl_->uiThread, &code) != 0 && code == 259;
}

void DesktopSession::Records(zyrcmds::MainSettings* main, zyrcmds::PadSettings* pad,
                             zyrcmds::AuxSettings* aux, zyrcmds::FavoriteList* favorites) {
    const zyrctrl::Settings settings = zyrctrl::CopySettings(impl_->app->State());
    *main = settings.Main;
    *pad = settings.Pad;
    *aux = settings.Aux;
    *favorites = settings.Favorites;
}

int DesktopSession::ActionCount() const {
    return impl_->actions;
}

// ---- The runner's desktop side (runner_impl.h): the control center's start and end, the system it
// watches (the button swap, USB mice, sleep, the session), the user's desktop and the hive's steps.
// The real control center notices the system's changes itself, on its own timers and through its
// own messages; every step that speaks to it is handled to its end before the step goes on. While
// the notebook sleeps its threads and timers rest.

namespace {

// HID mice the USB-mouse check looks at at most: a damaged "Count" must not stall the poll.
constexpr std::uint32_t kUsbMouseScanLimit = 1024;
const char* const kMouHidEnum = "SYSTEM\\CurrentControlSet\\Services\\mouhid\\Enum";

std::string LowerText(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string ReadRegString(ports::Registry& registry, ports::RegKey key, const char* name) {
    std::uint32_t size = 0;
    std::uint32_t type = 0;
    if (registry.RegQueryValueExA(key, name, &type, nullptr, &size) != ports::kErrorSuccess || size == 0) {
        return std::string();
    }
    std::vector<std::uint8_t> bytes(size);
    if (registry.RegQueryValueExA(key, name, &type, bytes.data(), &size) != ports::kErrorSuccess) {
        return std::string();
    }
    const std::string text(bytes.begin(), bytes.begin() + size);
    return text.substr(0, text.find('\0')); // with or without its terminating zero
}

std::uint32_t ReadRegDword(ports::Registry& registry, ports::RegKey key, const char* name) {
    std::uint8_t bytes[4] = {};
    std::uint32_t size = sizeof bytes;
    std::uint32_t type = 0;
    if (registry.RegQueryValueExA(key, name, &type, bytes, &size) != ports::kErrorSuccess) {
        return 0;
    }
    std::uint32_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// With its terminating zero, as a Win32 program stores a string.
void WriteRegString(ports::Registry& registry, ports::RegKey key, const char* name, const std::string& text) {
    registry.RegSetValueExA(key, name, ports::kRegSz, reinterpret_cast<const std::uint8_t*>(text.c_str()),
                            static_cast<std::uint32_t>(text.size() + 1));
}

void WriteRegDword(ports::Registry& registry, ports::RegKey key, const char* name, std::uint32_t value) {
    std::uint8_t bytes[4];
    std::memcpy(bytes, &value, sizeof bytes);
    registry.RegSetValueExA(key, name, ports::kRegDword, bytes, sizeof bytes);
}

} // namespace

std::string Runner::Impl::PadKey() const {
    const int port = main.DevicePort;
    return port >= 0 && port <= 3
               ? std::string("Software\\Morvanta\\DeviceType\\Master_") + std::to_string(port)
               : std::string();
}

void Runner::Impl::WriteSetting(const Step& step) {
    const std::string key = PadKey();
    if (key.empty()) {
        Nb().Note("setting " + step.name + ": no touchpad port is known; nothing written");
        return;
    }
    ports::RegKey handle = ports::kNoKey;
    std::uint32_t disposition = 0;
    if (registry.RegCreateKeyExA(ports::kHkeyCurrentUser, key.c_str(), ports::kKeyAllAccess, &handle,
                                 &disposition) != ports::kErrorSuccess) {
        Nb().Note("setting " + step.name + ": the pad key cannot be opened");
        return;
    }
    if (step.stringValue) {
        registry.RegSetValueExA(handle, step.name.c_str(), ports::kRegSz,
                                reinterpret_cast<const std::uint8_t*>(step.stringText.data()),
                                static_cast<std::uint32_t>(step.stringText.size()));
    } else {
        std::uint8_t bytes[4];
        std::memcpy(bytes, &step.dword, 4);
        registry.RegSetValueExA(handle, step.name.c_str(), ports::kRegDword, bytes, 4);
    }
    registry.RegCloseKey(handle);
}

// The control center's start-up: the command library is loaded on the runner's hive, device
// channel and windows, and the real control center starts on its simulated user session
// (runner_desktop.h). The runner keeps a copy of the settings the control center read (the pad
// key of `setting` steps).
void Runner::Impl::StartControlCenter() {
    Notebook& nb = Nb();
    zyrcmds::Platform platform;
    platform.Registry = &registry;
    platform.Device = &channel;
    platform.Windows = &desktop;
    zyrcmds::LoadLibraryOn(platform);
    libraryLoaded = true;
    if (!pendingSettings.empty()) {
        // Settings the scenario gave before power-on go into the pad key as an earlier session
        // left it: the device report and the seeding first, then the values.
        if (DispatchCreate() == 1) {
            GetKBCData();
            WriteMainRegistry();
            main.DevicePort = -1;
            UpdateRegistry(&main, nullptr, nullptr, nullptr);
            for (const Step& step : pendingSettings) {
                WriteSetting(step);
            }
        }
        pendingSettings.clear();
    }
    // The real control center on the simulated user session (runner_desktop.h).
    session = std::make_unique<DesktopSession>(nb, desktop, &registry);
    for (const Step& broken : missingLibraries) {
        session->BreakLibrary(broken.name, broken.path);
    }
    session->UserShell().SetSwapButton(systemSwap ? 1 : 0);
    if (uiLanguage != 0) {
        session->SetUiLanguage(uiLanguage);
    }
    if (osGiven) {
        session->SetOsVersion(osMajor, osMinor);
    }
    session->SetConsole(console);
    if (!session->Start()) {
        nb.Note("control center: start-up failed; the tray shows the error state");
        return;
    }
    session->Records(&main, &pad, &aux, &favorites);
    // The window in front (an ordinary editor unless the scenario brought another one
    // forward): the control center's first poll sends its per-application gesture switches.
    if (desktop.GetForegroundWindow() == ports::kNoWindow) {
        desktop.OpenForeground("Notepad", "Untitled - Notepad");
    }
    started = true;
    char text[160];
    std::snprintf(text, sizeof text, "control center started: port %d, model 0x%02X, events on",
                  static_cast<int>(main.DevicePort),
                  main.DevicePort >= 0 && main.DevicePort <= 3
                      ? static_cast<unsigned>(main.MasterDeviceType[main.DevicePort])
                      : 0u);
    nb.Note(text);
}

// The control center ends: closed by its message (it shuts down as it does), or its process
// ended; the command library goes with it.
void Runner::Impl::StopControlCenter(bool closeMessage) {
    if (session && closeMessage) {
        session->Close();
    }
    session.reset();
    if (libraryLoaded) {
        zyrcmds::UnloadLibrary();
        libraryLoaded = false;
    }
    started = false;
    Nb().Note(closeMessage ? "control center: closed" : "control center: its process has ended");
}

// The HID mouse `name` appears in or leaves the mouhid enumeration ("Count" and the values
// "0", "1", ... that the plug-and-play manager keeps dense).
void Runner::Impl::ChangeUsbMouse(const Step& step) {
    ports::RegKey handle = ports::kNoKey;
    std::uint32_t disposition = 0;
    if (registry.RegCreateKeyExA(ports::kHkeyLocalMachine, kMouHidEnum, ports::kKeyAllAccess, &handle,
                                 &disposition) != ports::kErrorSuccess) {
        Nb().Note("usb-mouse: the mouhid enumeration key cannot be opened");
        return;
    }
    const std::uint32_t count = ReadRegDword(registry, handle, "Count");
    std::vector<std::string> mice;
    // The new mouse goes to the end (a removed one's successors move up one place).
    for (std::uint32_t i = 0; i < count && i < kUsbMouseScanLimit; ++i) {
        mice.push_back(ReadRegString(registry, handle, std::to_string(i).c_str()));
    }
    const std::string wanted = LowerText(step.name);
    std::size_t at = mice.size();
    for (std::size_t i = 0; i < mice.size(); ++i) {
        at = at == mice.size() && LowerText(mice[i]) == wanted ? i : at;
    }
    std::size_t rewriteFrom = mice.size(); // the values from here on are written anew
    if (step.on) {
        mice.push_back(step.name);
    } else if (at < mice.size()) {
        mice.erase(mice.begin() + static_cast<std::ptrdiff_t>(at));
        registry.RegDeleteValueA(handle, std::to_string(mice.size()).c_str());
        rewriteFrom = at;
    } else {
        Nb().Note("usb-mouse: " + step.name + " is not in the mouhid enumeration");
    }
    for (std::size_t i = rewriteFrom; i < mice.size(); ++i) {
        WriteRegString(registry, handle, std::to_string(i).c_str(), mice[i]);
    }
    WriteRegDword(registry, handle, "Count", static_cast<std::uint32_t>(mice.size()));
    registry.RegCloseKey(handle);
}

// The user and the system on the control center's desktop (the real control center reacts).
void Runner::Impl::DesktopStep(const Step& step) {
    if (step.name == "ui-language") {
        uiLanguage = static_cast<std::uint16_t>(step.number);
        if (session) {
            session->SetUiLanguage(uiLanguage);
        }
        return;
    }
    if (!started || !session) {
        Nb().Note(step.name + ": no control center runs; nothing happens");
        return;
    }
    host::HostUserShell& shell = session->UserShell();
    if (step.name == "tray") {
        const std::uint32_t mouse = step.text == "double-click"  ? ports::kWmLButtonDblClk
                                    : step.text == "right-click" ? ports::kWmRButtonUp
                                                                 : ports::kWmLButtonUp;
        if (step.text == "right-click") {
            shell.PickNextMenuItem(static_cast<std::uint32_t>(step.number));
        }
        if (!shell.ClickTray(mouse)) {
            Nb().Note("tray: no icon shows; the click goes nowhere");
        }
        session->Settle();
    } else if (step.name == "hot-key") {
        session->Broadcast("DunmarAcpiHotKeyEvent", step.on ? 288 : 289);
    } else if (step.name == "screen-saver") {
        shell.SetScreenSaverRunning(step.on); // the poll notices
    } else if (step.name == "disconnect" || step.name == "reconnect") {
        session->PostToControlCenter(
            ports::kWmWtsSessionChange,
            step.name == "disconnect" ? ports::kWtsConsoleDisconnect : ports::kWtsConsoleConnect, 1);
    } else if (step.name == "shutdown") {
        session->PostToControlCenter(ports::kWmQueryEndSession, 0, 0);
    }
    session->Records(&main, &pad, &aux, &favorites);
    FlushRegistry();
}

// The user starts the control center's program: with one running, a second instance; with none
// (it was closed, or its process ended), the control center itself.
void Runner::Impl::StartAnother() {
    if (session && session->Running()) {
        Nb().Record("process", "ZYRCtrl.exe started while the control center runs: the new instance " +
                                   session->StartAnotherInstance());
        return;
    }
    if (session || libraryLoaded) {
        StopControlCenter(false);
    }
    sessionEnded = false;
    Nb().Record("process", "ZYRCtrl.exe started");
    StartControlCenter();
}

// Suspend: the control center prepares the driver while it still runs, then the power manager
// takes the device to D3.
void Runner::Impl::SleepNotebook() {
    if (started) {
        session->PostToControlCenter(ports::kWmPowerBroadcast, ports::kPbtApmSuspend, 0);
        FlushRegistry();
    }
    asleep = true;
    Nb().SetDevicePower(PowerDeviceD3);
}

// Resume: back to D0, where the port driver resets the pad and the driver sets it up again (which
// takes the settle time); then the control center's refresh, unless the session is locked.
void Runner::Impl::WakeNotebook(const Step& step) {
    Notebook& nb = Nb();
    nb.SetDevicePower(PowerDeviceD0);
    asleep = false;
    RunFor(step.duration);
    if (started) {
        session->PostToControlCenter(ports::kWmPowerBroadcast, ports::kPbtApmResumeSuspend, 0);
        session->Records(&main, &pad, &aux, &favorites);
    }
    if (started && sessionState != 0) {
        nb.Note("control center: resumed while the session is locked; the refresh waits for the unlock");
    }
}

// The steps of the user's desktop and the system the control center watches; false for a step of
// another side.
bool Runner::Impl::DesktopSideStep(const Step& step) {
    Notebook& nb = Nb();
    switch (step.kind) {
    case StepKind::Keystroke:
        // The keyboard filter's notice; the control center's registry worker tells the driver.
        if (started && session) {
            session->SetNamedEvent("Global\\QorWaitDisableWhenTypeEvent");
        }
        return true;
    case StepKind::SlowDown:
        if (started && session) {
            session->SetNamedEvent(step.on ? "Global\\ZYRSmartMotionSlowDownDownEvent"
                                           : "Global\\ZYRSmartMotionSlowDownUpEvent");
        }
        return true;
    case StepKind::Foreground:
        desktop.OpenForeground(step.path, step.text); // the control center's poll notices
        return true;
    case StepKind::SwapButtons:
        systemSwap = step.on; // the poll tells the driver
        if (session) {
            session->UserShell().SetSwapButton(step.on ? 1 : 0);
        }
        return true;
    case StepKind::UsbMouse:
        ChangeUsbMouse(step); // the poll decides
        return true;
    case StepKind::Sleep:
        SleepNotebook();
        return true;
    case StepKind::Wake:
        WakeNotebook(step);
        return true;
    case StepKind::Lock:
        // Locking keeps the workers running and the driver as it is; only a resume from suspend
        // now waits for the unlock before it refreshes.
        if (started) {
            sessionState = 7;
            session->PostToControlCenter(ports::kWmWtsSessionChange, ports::kWtsSessionLock, 1);
        }
        return true;
    case StepKind::Unlock:
        if (started) {
            sessionState = 0;
            session->PostToControlCenter(ports::kWmWtsSessionChange, ports::kWtsSessionUnlock, 1);
            session->Records(&main, &pad, &aux, &favorites);
        }
        return true;
    case StepKind::Logoff:
        // The session is about to end: the driver gets the normal button order, its events off,
        // safe settings and the pad on whatever mouse is attached; then the control center ends.
        if (started) {
            session->PostToControlCenter(ports::kWmQueryEndSession, 0, ports::kEndSessionLogoff);
            FlushRegistry();
            nb.Note("control center: end of session; it has left the driver with safe settings and ends");
            StopControlCenter(false); // its process ends with the session
        }
        started = false;
        sessionEnded = true;
        return true;
    case StepKind::Desktop:
        DesktopStep(step);
        return true;
    case StepKind::RegistryLoad:
    case StepKind::RegistryImport: {
        host::RegTextError regError;
        const bool ok = step.kind == StepKind::RegistryLoad ? registry.LoadText(step.text, &regError)
                                                            : registry.ImportText(step.text, &regError);
        if (!ok) {
            error = "the registry file " + step.path + " did not load: " + regError.ToString();
        }
        if (started && session) {
            session->SignalSettingsChanged(); // the control center reads the settings again
            session->Records(&main, &pad, &aux, &favorites);
        }
        return true;
    }
    case StepKind::RegistryEdit: {
        // The hive alone changes, as another program's write does: whoever reads it next sees it.
        host::RegTextError regError;
        if (!registry.ImportText(step.text, &regError)) {
            error = "the registry change did not apply: " + regError.ToString();
        }
        return true;
    }
    case StepKind::RegistryReload:
        if (started && session) {
            session->SignalSettingsChanged(); // the settings applet's notice to the control center
            session->Records(&main, &pad, &aux, &favorites);
        }
        return true;
    case StepKind::Signal:
        if (session) {
            session->SignalDriverEvent(step.name);
        }
        return true;
    case StepKind::Message:
        if (session) {
            if (step.name.empty()) {
                session->PostToControlCenter(static_cast<std::uint32_t>(step.number), step.dword, step.dx);
            } else {
                session->PostRegistered(step.name, step.dword, step.dx);
            }
            session->Records(&main, &pad, &aux, &favorites);
        }
        return true;
    case StepKind::LibraryMissing:
        missingLibraries.push_back(step);
        return true;
    case StepKind::ControlCenterStart:
        StartAnother();
        return true;
    case StepKind::OsVersion:
        osGiven = true;
        osMajor = static_cast<std::uint32_t>(step.number);
        osMinor = static_cast<std::uint32_t>(step.dx);
        return true;
    case StepKind::Session:
        console = step.on;
        if (session) {
            session->SetConsole(console);
        }
        return true;
    case StepKind::RegistrySave: {
        std::string saveError;
        if (!registry.SaveFile(step.path, &saveError)) {
            error = "the hive could not be saved to " + step.path + ": " + saveError;
            saveFailed = true;
        }
        return true;
    }
    case StepKind::Setting:
        if (!started) {
            pendingSettings.push_back(step);
        } else {
            WriteSetting(step);
            session->SignalSettingsChanged(); // as the settings applet does after writing
            session->Records(&main, &pad, &aux, &favorites);
        }
        return true;
    case StepKind::Favorites:
        if (session) {
            RunFavoritesStep(*session, step); // runner_favorites.h
        }
        return true;
    default:
        return false;
    }
}

} // namespace sim::scenario
