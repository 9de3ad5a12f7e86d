#include "sim/scenario/runner_desktop.h"

#include "ZYRCtrl/ctrl_core.h"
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
    zyrctrl::RecordedLaterParts later;
    std::unique_ptr<zyrctrl::CQorCtrlApp> app;
    ports::Handle uiThread = ports::kNullHandle;
    int actions = 0;

    Impl(Notebook& n, host::HostDesktop& windows)
        : notebook(n), session(host::SchedulerMode::Deterministic, &windows), dialogs(&windows),
          shell(&dialogs) {}
};

DesktopSession::DesktopSession(Notebook& notebook, host::HostDesktop& windows, ports::Registry* registry)
    : impl_(std::make_unique<Impl>(notebook, windows)) {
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
    zyrapix::LoadLibraryOn({&s.input, &windows});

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
    s.dialogs.SetLogObserver([nb](const host::DialogLogEntry& entry) { nb->Record("dialog", entry.text); });
    s.shell.SetStartObserver([nb](const host::ShellStart& start) { nb->Record("shell", start.Describe()); });
    s.later.SetObserver([nb](const zyrctrl::LaterCall& call) { nb->Record("ctrl", call.Text()); });
}

DesktopSession::~DesktopSession() {
    Impl& s = *impl_;
    s.session.Scheduler().Shutdown();
    zyrapix::SetCallObserver(nullptr);
    s.input.SetObserver(nullptr);
    s.later.SetObserver(nullptr);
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
    platform.Later = &s.later;
    Notebook* nb = &s.notebook;
    platform.Trace = [nb](const std::string& kind, const std::string& text) {
        // The poll timer's start is worth a line; its ticks are not.
        nb->Record(kind, text);
    };
    s.app = std::make_unique<zyrctrl::CQorCtrlApp>(platform);
    s.uiThread = s.session.Sync().CreateThread(&UiThread, s.app.get(), 0, nullptr);
    s.session.RunUntilIdle();
    return s.app->State().Ready == 1;
}

host::HostDialogs& DesktopSession::Dialogs() {
    return impl_->dialogs;
}

host::HostShell& DesktopSession::Shell() {
    return impl_->shell;
}

void DesktopSession::RunUntil(vclock::Time when) {
    impl_->session.RunUntil(when);
}

void DesktopSession::Settle() {
    impl_->session.RunUntilIdle();
}

void DesktopSession::Close() {
    Impl& s = *impl_;
    ports::Messages& messages = s.session.Messages();
    messages.PostMessageA(ports::kHwndBroadcast, messages.RegisterWindowMessageA("RegZYRCloseWM"), 0, 0);
    s.session.RunUntilIdle();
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
