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
#include "sim/scenario/timeline_format.h"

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
    // The hook library's window commands on the window in front, as input lines.
    s.session.Messages().SetForeignShowObserver([nb, &windows = s.windows](ports::WindowHandle window,
                                                                           int command) {
        char title[256] = {};
        windows.GetWindowTextA(window, title, static_cast<int>(sizeof title));
        const std::string name = command == static_cast<int>(ports::kSwMinimize)   ? "minimize"
                                 : command == static_cast<int>(ports::kSwMaximize) ? "maximize"
                                 : command == static_cast<int>(ports::kSwRestore)  ? "restore"
                                                                                   : std::to_string(command);
        nb->Record("input", "window " + name + " \"" + title + "\"");
    });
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
    s.session.Messages().SetForeignShowObserver(nullptr);
    s.userShell.SetObserver(nullptr);
    s.dialogs.SetLogObserver(nullptr);
    s.shell.SetStartObserver(nullptr);
    zyrapix::UnloadLibrary();
    zyrfav::UnloadLibrary();
}

bool DesktopSession::Start() {
    Impl& s = *impl_;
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
    s.app = std::make_unique<zyrctrl::CQorCtrlApp>(platform);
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

} // namespace sim::scenario
