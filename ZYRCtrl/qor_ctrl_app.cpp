#include "ZYRCtrl/qor_ctrl_app.h"

#include "ZYRCtrl/ctrl_core.h"
#include "ZYRCtrl/ctrl_desktop.h"

#include <map>
#include <mutex>

namespace zyrctrl {

// ---- CQorCtrlDlg ----

// The creation of the mutex decides, in one step: of two control centers started at the same moment,
// only the one that made the mutex runs (an open followed by a create would let both run). A mutex
// that exists but may not be opened is another control center's too.
bool CQorCtrlDlg::PreInitDialog() {
    ports::Sync& sync = *state_.Ports.Sync;
    const ports::Handle mutex = sync.CreateMutexA(0, kInstanceMutexName);
    const std::uint32_t error = sync.GetLastError();
    const bool another = mutex != ports::kNullHandle ? error == ports::kErrorAlreadyExists
                                                     : error == ports::kErrorAccessDenied;
    if (another) {
        if (mutex != ports::kNullHandle) {
            sync.CloseHandle(mutex);
        }
        state_.SecondInstance = true;
        state_.Ports.Messages->PostQuitMessage(0);
        return false;
    }
    state_.InstanceMutex = mutex;
    return true;
}

void CQorCtrlDlg::OnInitDialog(ports::WindowHandle window) {
    CtrlState& s = state_;
    ports::Messages& messages = *s.Ports.Messages;
    ports::Sync& sync = *s.Ports.Sync;
    s.MainWindow = window;

    // 1. No taskbar button; hidden.
    const std::uint32_t exStyle =
        static_cast<std::uint32_t>(messages.GetWindowLongA(window, ports::kGwlExStyle));
    messages.SetWindowLongA(
        window, ports::kGwlExStyle,
        static_cast<std::int32_t>((exStyle & ~ports::kWsExAppWindow) | ports::kWsExToolWindow));
    ports::WindowPlacement placement;
    messages.GetWindowPlacement(window, &placement);
    placement.Length = sizeof placement;
    placement.ShowCmd = ports::kSwHide;
    placement.Flags = ports::kWpfRestoreToMaximized;
    messages.SetWindowPlacement(window, &placement);
    // 2. The tray icons, and the window's own icon.
    LoadDesktopIcons(s);

    // 3. A second instance stops here; its posted quit ends it.
    if (s.SecondInstance) {
        return;
    }

    // 4. The refresh lock and the Windows version class.
    s.RefreshLockOk = sync.InitializeCriticalSectionAndSpinCount(&s.RefreshLock, kRefreshLockSpinCount) != 0;
    ports::OsVersionInfoA version;
    version.OsVersionInfoSize = sizeof version;
    const bool queried = s.Ports.System->GetVersionExA(&version) != 0;
    s.OsClass = OsClassFromVersion(queried, version.MajorVersion, version.MinorVersion);
    LoadDesktopResources(s);
    // 5.
    RegisterSessionNotifications(s);

    // 6. The favourites library.
    BindFavorite(s);
    if (s.FavoriteModule != ports::kNoModule && s.Favorite.SetFavoriteHWnd != nullptr) {
        s.Favorite.SetFavoriteHWnd(window);
    }
    // 7. The hook library.
    BindApix(s);
    if (s.ApixModule != ports::kNoModule) {
        if (s.Apix.SetHwnd != nullptr) {
            s.Apix.SetHwnd(window);
        }
        if (s.Apix.SetApixOSVersion != nullptr) {
            s.Apix.SetApixOSVersion(s.OsClass);
        }
        if (s.Apix.SetMouseHookEx != nullptr) {
            s.Apix.SetMouseHookEx();
        }
        if (s.Apix.SetKBHookEx != nullptr) {
            s.Apix.SetKBHookEx();
        }
    }
    // 8. The command library.
    BindCmds(s);
    if (s.CmdsModule != ports::kNoModule && s.Cmds.GetHIDMouseIgnore != nullptr) {
        zyrcmds::HidIgnoreList ignore;
        s.Cmds.GetHIDMouseIgnore(&ignore);
        std::lock_guard<std::mutex> lock(s.SettingsMutex);
        s.Records.HidIgnore = ignore;
    }
    // 9.
    s.LibrariesLoaded = (s.FavoriteModule != ports::kNoModule && s.ApixModule != ports::kNoModule &&
                         s.CmdsModule != ports::kNoModule)
                            ? 1
                            : 0;
    // 10. The driver, the events and workers, the start-up refresh.
    if (s.CmdsModule != ports::kNoModule) {
        const bool driverOpen = s.Cmds.DispatchCreate != nullptr && s.Cmds.DispatchCreate() == 1;
        bool started = false;
        if (driverOpen && s.LibrariesLoaded == 1) {
            started = CreateEventsAndWorkers(s);
            if (started && s.RefreshLockOk) {
                sync.EnterCriticalSection(&s.RefreshLock);
                RefreshAll(s, kRefreshStartUp);
                sync.LeaveCriticalSection(&s.RefreshLock);
            }
        }
        if (!driverOpen || s.LibrariesLoaded != 1 || !started || !s.RefreshLockOk) {
            s.Ready = 0;
        }
    } else {
        s.Ready = 0;
    }
    // 11.
    if (s.Ready == 1) {
        StartTimer(s, kTimerPoll, kPollPeriodMs);
    } else {
        SetTrayState(s, kTrayStateError, kTrayAdd);
    }
    // 12.
    s.StartSession = s.Ports.System->WTSGetActiveConsoleSessionId();
}

bool CQorCtrlDlg::PreTranslateMessage(const ports::Msg& msg) const {
    return msg.Window == state_.MainWindow &&
           (msg.Message == ports::kWmKeyDown || msg.Message == ports::kWmSysKeyDown);
}

ports::IntPtr CQorCtrlDlg::OnMessage(std::uint32_t message, ports::WParam wParam, ports::LParam lParam) {
    CtrlState& s = state_;
    const RegisteredMessages& m = s.Messages;
    // Registered messages have no fixed numbers; they all lie above the fixed ones.
    if (message >= ports::kRegisteredMessageFirst) {
        if (message == m.Close) {
            return ShutDown(s);
        }
        if (message == m.TrayCallback) {
            OnTrayCallback(s, lParam);
        } else if (message == m.AcpiHotKey) {
            OnHotKey(s, lParam);
        } else if (message == m.McplHwnd) {
            OnSettingsSheetNotice(s, lParam);
        }
        return 0;
    }
    switch (message) {
    case ports::kWmTimer:
        OnTimer(s, wParam);
        return 1;
    case ports::kWmKeyDown:
    case ports::kWmSysKeyDown:
        return 1;
    case ports::kWmClose:
        // Not handled specially: ends the dialog as a cancel, without the shutdown steps.
        s.Ports.Messages->DestroyWindow(s.MainWindow);
        return 1;
    case ports::kWmCommand:
        // The command is the low word; the high word says where it came from (menu, accelerator or
        // a control's notification).
        switch (CommandId(wParam)) {
        case kCommandFavorites:
            OnFavoritesCommand(s);
            return 1;
        case kCommandProperty:
            OnPropertyCommand(s);
            return 1;
        case ports::kIdOk:
        case ports::kIdCancel:
            s.Ports.Messages->DestroyWindow(s.MainWindow);
            return 1;
        default:
            return 0;
        }
    case ports::kWmPowerBroadcast:
        OnPowerBroadcast(s, wParam);
        return 1;
    case ports::kWmWtsSessionChange:
        OnSessionChange(s, wParam);
        return 0;
    case ports::kWmQueryEndSession:
        OnQueryEndSession(s, lParam);
        return 1;
    default:
        return 0;
    }
}

namespace {

// Which dialog object a window belongs to. A process-wide table rather than the window's user data,
// so the window procedure needs no port to find its object (the host runs several control centers
// in one process).
std::mutex g_dialogsMutex;
std::map<std::uintptr_t, CQorCtrlDlg*> g_dialogs;

CQorCtrlDlg* DialogOf(ports::WindowHandle window) {
    std::lock_guard<std::mutex> lock(g_dialogsMutex);
    const auto found = g_dialogs.find(static_cast<std::uintptr_t>(window));
    return found == g_dialogs.end() ? nullptr : found->second;
}

} // namespace

CQorCtrlDlg::~CQorCtrlDlg() {
    std::lock_guard<std::mutex> lock(g_dialogsMutex);
    for (auto it = g_dialogs.begin(); it != g_dialogs.end();) {
        it = it->second == this ? g_dialogs.erase(it) : std::next(it);
    }
}

ports::IntPtr CQorCtrlDlg::DialogProcedure(ports::WindowHandle window, std::uint32_t message,
                                           ports::WParam wParam, ports::LParam lParam) {
    if (message == ports::kWmInitDialog) {
        auto* dialog = reinterpret_cast<CQorCtrlDlg*>(lParam);
        {
            std::lock_guard<std::mutex> lock(g_dialogsMutex);
            g_dialogs[static_cast<std::uintptr_t>(window)] = dialog;
        }
        dialog->OnInitDialog(window);
        return 1;
    }
    CQorCtrlDlg* dialog = DialogOf(window);
    if (dialog == nullptr) {
        return 0;
    }
    if (message == ports::kWmNcDestroy) {
        std::lock_guard<std::mutex> lock(g_dialogsMutex);
        g_dialogs.erase(static_cast<std::uintptr_t>(window));
        return 0;
    }
    return dialog->OnMessage(message, wParam, lParam);
}

// ---- CQorCtrlApp ----

CQorCtrlApp::CQorCtrlApp(const Platform& platform) : state_(std::make_unique<CtrlState>()) {
    state_->Ports = platform;
}

CQorCtrlApp::~CQorCtrlApp() = default;

void CQorCtrlApp::RegisterMessages() {
    ports::Messages& messages = *state_->Ports.Messages;
    RegisteredMessages& m = state_->Messages;
    m.AcpiHotKey = messages.RegisterWindowMessageA("DunmarAcpiHotKeyEvent");
    m.LightHotKey = messages.RegisterWindowMessageA("DunmarLightHotKeyEvent");
    m.Solvane = messages.RegisterWindowMessageA("SolvaneMessageEvent");
    m.McplHwnd = messages.RegisterWindowMessageA("UpdateMcplHwnd");
    m.TrayId = messages.RegisterWindowMessageA("ZYRWare");
    m.TrayCallback = messages.RegisterWindowMessageA("ZYRWare");
    m.Close = messages.RegisterWindowMessageA("RegZYRCloseWM");
}

int CQorCtrlApp::InitInstance() {
    CtrlState& s = *state_;
    ports::Messages& messages = *s.Ports.Messages;
    RegisterMessages();
    CQorCtrlDlg dialog(s);
    dialog.PreInitDialog();
    const ports::WindowHandle window =
        messages.CreateDialogParamA(ports::kNoModule, kMainDialogTemplate, ports::kNoWindow,
                                    &CQorCtrlDlg::DialogProcedure, reinterpret_cast<ports::LParam>(&dialog));
    if (window == ports::kNoWindow) {
        ReleaseAtExit();
        return 1;
    }
    ports::Msg msg;
    while (messages.IsWindow(window) != 0) {
        if (messages.GetMessageA(&msg, ports::kNoWindow, 0, 0) <= 0) {
            break; // the quit of a second instance, or an error
        }
        if (dialog.PreTranslateMessage(msg)) {
            continue;
        }
        if (messages.IsDialogMessageA(window, &msg) == 0) {
            messages.TranslateMessage(&msg);
            messages.DispatchMessageA(&msg);
        }
    }
    if (messages.IsWindow(window) != 0) {
        messages.DestroyWindow(window);
    }
    ReleaseAtExit();
    return 0;
}

// What process exit does on Windows: the workers end and every handle the program still holds is
// closed. The window can go without the shutdown steps (a plain close request), so the workers are
// stopped here if they still run. A worker that does not end (one inside a favourites window) keeps
// the state: it is left alive rather than freed under that worker.
void CQorCtrlApp::ReleaseAtExit() {
    CtrlState& s = *state_;
    ports::Sync& sync = *s.Ports.Sync;
    StopWorkers(s);
    s.Closing.store(true);
    if (!WaitForWorkers(s)) {
        (void)state_.release();
        return;
    }
    for (WorkerContext& context : s.Workers) {
        if (context.Thread != ports::kNullHandle) {
            sync.CloseHandle(context.Thread);
            context.Thread = ports::kNullHandle;
        }
    }
    for (auto& group : s.Events) {
        for (ports::Handle& handle : group) {
            if (handle != ports::kNullHandle) {
                sync.CloseHandle(handle);
                handle = ports::kNullHandle;
            }
        }
    }
    if (s.InstanceMutex != ports::kNullHandle) {
        sync.CloseHandle(s.InstanceMutex);
        s.InstanceMutex = ports::kNullHandle;
    }
}

int RunControlCenter(const Platform& platform) {
    CQorCtrlApp app(platform);
    return app.InitInstance();
}

} // namespace zyrctrl
