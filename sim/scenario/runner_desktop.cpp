#include "sim/scenario/runner_desktop.h"

#include "ZYRCtrl/ctrl_core.h"
#include "ZYRCtrl/qor_ctrl_app.h"
#include "apix/apix_host.h"
#include "apix/apix_platform.h"
#include "platform/host/host_input.h"
#include "platform/host/host_user_desktop.h"
#include "sim/notebook/notebook.h"
#include "sim/scenario/timeline_format.h"

#include <atomic>

namespace sim::scenario {

namespace {

// The favourites library of the session: its windows close as soon as they open. The session's
// Impl is reached through this pointer because library entries are plain functions.
std::atomic<Notebook*> g_favoritesNotebook{nullptr};

std::int32_t FavSetHwnd(ports::WindowHandle) {
    return 1;
}
std::int32_t FavShow() {
    if (Notebook* notebook = g_favoritesNotebook.load()) {
        notebook->Record("ctrl", "favourites pop-up opened and closed");
    }
    return 1;
}
std::int32_t FavSetting() {
    if (Notebook* notebook = g_favoritesNotebook.load()) {
        notebook->Record("ctrl", "favourites settings opened and closed");
    }
    return 1;
}

std::uint32_t UiThread(void* parameter) {
    return static_cast<std::uint32_t>(static_cast<zyrctrl::CQorCtrlApp*>(parameter)->InitInstance());
}

} // namespace

struct DesktopSession::Impl {
    Notebook& notebook;
    host::UserDesktop session;
    host::HostInput input;
    zyrctrl::RecordedLaterParts later;
    std::unique_ptr<zyrctrl::CQorCtrlApp> app;
    ports::Handle uiThread = ports::kNullHandle;
    int actions = 0;

    Impl(Notebook& n, host::HostDesktop& windows)
        : notebook(n), session(host::SchedulerMode::Deterministic, &windows) {}
};

DesktopSession::DesktopSession(Notebook& notebook, host::HostDesktop& windows)
    : impl_(std::make_unique<Impl>(notebook, windows)) {
    Impl& s = *impl_;
    host::HostModules& modules = s.session.Modules();
    host::InstallZyrCmdsLibrary(modules);
    zyrapix::InstallZyrApixLibrary(modules);
    modules.Install("ZYRFavorite.dll", {{"SetFavoriteHWnd", host::Export(&FavSetHwnd)},
                                        {"FavoriteShow", host::Export(&FavShow)},
                                        {"FavoriteSetting", host::Export(&FavSetting)}});
    g_favoritesNotebook.store(&notebook);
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
    s.later.SetObserver([nb](const zyrctrl::LaterCall& call) { nb->Record("ctrl", call.Text()); });
}

DesktopSession::~DesktopSession() {
    Impl& s = *impl_;
    s.session.Scheduler().Shutdown();
    zyrapix::SetCallObserver(nullptr);
    s.input.SetObserver(nullptr);
    s.later.SetObserver(nullptr);
    zyrapix::UnloadLibrary();
    g_favoritesNotebook.store(nullptr);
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
