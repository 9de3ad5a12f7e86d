/*
 * Handles the control center's desktop side on the UI thread: the tray icon and its menu, the
 * hotkey, power, session and end-session messages, the small window that shows the gesture cursor,
 * and the timers for polling, the light, the settings sheet and session registration. Every
 * function works on one shared CtrlState; settings are read as whole snapshots through
 * CopySettings, and calls into the command library go through Call, which skips null entry points
 * and stops once Closing is set. Timers are started with StartTimer and come back through
 * OnDesktopTimer, which owns only the ids it lists. Gesture windows find their CtrlState through a
 * map guarded by a mutex.
 */
#include "ZYRCtrl/ctrl_desktop.h"

#include "ZYRCtrl/ctrl_core.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace zyrctrl {

// Only Language and Resource are read here, by MenuResourceFor. The first entry with a matching
// language wins, so a language listed twice would always get its first resource.
const MenuLanguage kMenuLanguages[kMenuLanguageCount] = {
    {1033, 161, "My Favorites Setting", "Property of Solvane"},
    {1028, 162, "我的程式集設定", "Solvane 內容"},
    {2052, 163, "我的程序设置", "触摸板的属性"},
    {1031, 164, "Eigene Programme einstellen", "Eigenschaften von Solvane"},
    {1036, 168, "Paramètre Mes programmes", "Propriété du Solvane"},
    {3082, 169, "Configuración de Mis programas", "Propiedad de Solvane"},
    {1040, 172, "Impostazioni programmi", "Proprietà dello Solvane"},
    {1041, 174, "マイプログラム設定", "Solvane のプロパティ"},
    {1042, 175, "내 프로그램 설정", "Solvane 속성"},
    {1043, 176, "Instellingen Mijn Programma's", "Eigenschap van Solvane"},
    {1025, 177, "ضبط برامجي", "ملكية Solvane"},
    {2070, 178, "Ajustes de Meus Programas", "Propriedade do Solvane"},
    {1049, 179, "Настройка моих программ", "Свойства Solvane"},
    {1054, 180, "การตั้งค่าโปรแกรมของฉัน", "คุณสมบัติของ Solvane"},
    {1053, 181, "Mina programinställningar", "Tillhör Solvane"},
    {1046, 182, "Configurando Meus Programas", "Propriedade de Solvane"},
    {1055, 260, "Sık Kullanılanlarım ayarı", "Solvane Mülkiyetindedir"},
    {1030, 261, "Indstillinger af Mine favoritter", "Ejendom af Solvane"},
    {1038, 262, "Kedvencek beállítása", "A Solvane tulajdona"},
    {1037, 263, "הגדרות המועדפים שלי", "מאפייני Solvane"},
    {1032, 264, "Ρύθμιση Αγαπημένα", "Ιδιοκτησία της Solvane"},
    {1045, 265, "Moje ulubione ustawienia", "Własność płytki dotykowej Solvane"},
    {1035, 266, "Suosikit-asetus", "Solvane-ohjauslevyn ominaisuudet"},
    {1044, 267, "Mine favoritter-innstilling", "Egenskap ved Solvane"},
    {1029, 268, "Moje oblíbené nastavení", "Vlastnost dotykového panelu Solvane"},
    {1051, 269, "Moje obľúbené nastavenia", "Vlastnosť Solvane"},
    {1050, 270, "Postavke Mojih favorita", "Svojstva Solvane-a"},
    {3076, 271, "我的最愛設定", "Solvane 內容"},
    {1060, 272, "Nastavitev mojih priljubljenih", "Lastnosti Solvane-a"},
    {1048, 273, "Setările mele favorite", "Proprietate a Solvane"},
};

// LoadDesktopIcons loads these resources into Desk.TrayIcons at the same indexes, and
// LoadedTrayIcon maps a resource back to its handle by that index, so the two arrays must stay
// parallel. Every icon TrayIconFor can return, including its fallback 230, is in this set.
const int kTrayIcons[kTrayIconCount] = {227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238,
                                        239, 240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250,
                                        251, 252, 253, 254, 255, 256, 257, 258, 259, 173};

const int kGestureCursors[kGestureCursorCount] = {189, 190, 184, 186, 188, 183};

// Linear scan over the table. A UI language with no entry gets kDefaultMenuResource, so the tray
// menu always has a resource to load.
int MenuResourceFor(std::uint16_t language) {
    for (const MenuLanguage& entry : kMenuLanguages) {
        if (entry.Language == language) {
            return entry.Resource;
        }
    }
    return kDefaultMenuResource;
}

// The state must match an entry exactly; no bits are masked. For example, 0x710 and 0x10 both give
// 233, but 0x711 is not listed and gets the fallback 230.
int TrayIconFor(std::int32_t state) {
    struct Entry {
        std::int32_t State;
        int Icon;
    };
    // Pairs of tray state and icon resource; several states can share one icon.
    static const Entry kTable[] = {
        {1, 173},     {2, 228},     {3, 229},     {4, 227},     {0x10, 233},  {0x710, 233},
        {0x20, 234},  {0x720, 234}, {0x40, 235},  {0x740, 235}, {0x800, 232}, {0x900, 231},
        {0x100, 236}, {0x110, 252}, {0x120, 255}, {0x140, 258}, {0x200, 237}, {0x210, 240},
        {0x220, 241}, {0x240, 242}, {0x300, 238}, {0x310, 253}, {0x320, 256}, {0x340, 259},
        {0x400, 239}, {0x410, 254}, {0x420, 257}, {0x440, 251}, {0x500, 243}, {0x510, 244},
        {0x520, 245}, {0x540, 246}, {0x600, 247}, {0x610, 248}, {0x620, 249}, {0x640, 250},
    };
    for (const Entry& entry : kTable) {
        if (entry.State == state) {
            return entry.Icon;
        }
    }
    return 230;
}

namespace {

bool HasDesktop(const CtrlState& state) {
    return state.Ports.Desktop != nullptr;
}

// The handle loaded at start-up for a tray icon resource; none for a number outside the set.
ports::IconHandle LoadedTrayIcon(const CtrlState& state, int resource) {
    for (int i = 0; i < kTrayIconCount; ++i) {
        if (kTrayIcons[i] == resource) {
            return state.Desk.TrayIcons[i];
        }
    }
    return ports::kNoIcon;
}

// False once Closing is set, so no library entry point is called while the control center shuts
// down.
bool Open(const CtrlState& state) {
    return !state.Closing.load();
}

// Entry points may be null when a library or export was not bound. The returned value is dropped,
// so callers cannot see a failure.
void Call(CtrlState& state, std::int32_t (*entry)(std::int32_t), std::int32_t value) {
    if (entry != nullptr && Open(state)) {
        entry(value);
    }
}

// Same guard as above, for entry points that take no argument.
void Call(CtrlState& state, std::int32_t (*entry)()) {
    if (entry != nullptr && Open(state)) {
        entry();
    }
}

// True only while this control center's session is the one on the console. The cast compares the
// unsigned session id with the stored signed value without a sign change. When another session
// holds the console, hotkeys and polling do nothing.
bool OnStartSession(CtrlState& state) {
    return static_cast<std::int64_t>(state.Ports.System->WTSGetActiveConsoleSessionId()) ==
           state.StartSession;
}

// The active port when it is 0 to 3, else -1.
int ActivePort(const zyrcmds::MainSettings& main) {
    // Guards every indexing of the per-port arrays; for example, a DevicePort of 5 or -1 gives -1,
    // and callers then skip the per-port work.
    return main.DevicePort >= 0 && main.DevicePort < 4 ? main.DevicePort : -1;
}

// A missing value, a failed read, or a value of the wrong type or size all read as 0. A missing
// Count therefore means no devices.
std::uint32_t ReadDword(ports::Registry& registry, ports::RegKey key, const char* name) {
    std::uint32_t type = 0;
    std::uint32_t value = 0;
    std::uint32_t size = sizeof value;
    if (registry.RegQueryValueExA(key, name, &type, reinterpret_cast<std::uint8_t*>(&value), &size) !=
            ports::kErrorSuccess ||
        type != ports::kRegDword || size != sizeof value) {
        return 0;
    }
    return value;
}

// The first query only asks for the size, the second reads the text. The buffer is trimmed to the
// size the second query reports and then cut at the first zero, since stored strings usually
// include their terminator. For example, "abc" stored with its zero has size 4 and comes back as
// "abc". A wrong type or a zero size gives an empty string.
std::string ReadString(ports::Registry& registry, ports::RegKey key, const char* name) {
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    if (registry.RegQueryValueExA(key, name, &type, nullptr, &size) != ports::kErrorSuccess ||
        (type != ports::kRegSz && type != ports::kRegExpandSz) || size == 0) {
        return {};
    }
    std::string buffer(size, '\0');
    if (registry.RegQueryValueExA(key, name, &type, reinterpret_cast<std::uint8_t*>(&buffer[0]), &size) !=
        ports::kErrorSuccess) {
        return {};
    }
    buffer.resize(std::min<std::size_t>(size, buffer.size()));
    const std::size_t zero = buffer.find('\0');
    if (zero != std::string::npos) {
        buffer.resize(zero);
    }
    return buffer;
}

// The write result is ignored; a failed write leaves the old value in place.
void WriteDword(ports::Registry& registry, ports::RegKey key, const char* name, std::uint32_t value) {
    registry.RegSetValueExA(key, name, ports::kRegDword, reinterpret_cast<const std::uint8_t*>(&value),
                            sizeof value);
}

// The size includes the terminating zero, so the stored string reads back complete.
void WriteString(ports::Registry& registry, ports::RegKey key, const char* name, const std::string& value) {
    registry.RegSetValueExA(key, name, ports::kRegSz, reinterpret_cast<const std::uint8_t*>(value.c_str()),
                            static_cast<std::uint32_t>(value.size() + 1));
}

// Each char goes to tolower as an unsigned char, because a negative value other than EOF would be
// outside its allowed range.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Narrow text of the system's code page as wide text; empty when it cannot be converted.
std::wstring WidenSystemText(ports::Desktop& desktop, const std::string& text) {
    const int needed = desktop.MultiByteToWideChar(ports::kCpAcp, 0, text.c_str(), -1, nullptr, 0);
    if (needed <= 0) {
        return std::wstring();
    }
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    const int written = desktop.MultiByteToWideChar(ports::kCpAcp, 0, text.c_str(), -1, &wide[0], needed);
    wide.resize(written > 0 ? static_cast<std::size_t>(written - 1) : 0); // without the zero
    return wide;
}

// Starts "<Windows folder>\System32\<file>"; a failure says so in a message box.
void StartSystemFile(CtrlState& state, const char* file) {
    ports::Desktop& desktop = *state.Ports.Desktop;
    char folder[ports::kMaxPath] = {};
    const std::uint32_t length = desktop.GetWindowsDirectoryA(folder, sizeof folder);
    bool ok = false;
    if (length > 0 && length < sizeof folder && state.Ports.Shell != nullptr) {
        const std::string path = std::string(folder) + "\\System32\\" + file;
        const std::wstring wide = WidenSystemText(desktop, path);
        ports::ShellExecuteInfoW info;
        info.Size = sizeof info;
        info.Owner = state.MainWindow;
        info.File = wide.c_str();
        info.Show = static_cast<int>(ports::kSwShowNormal);
        ok = state.Ports.Shell->ShellExecuteExW(&info) != 0 && static_cast<std::uintptr_t>(info.InstApp) > 32;
    }
    if (!ok) {
        desktop.MessageBoxA(state.MainWindow, "Open Failed!", "ERR",
                            ports::kMbOkOnly | ports::kMbIconExclamation);
    }
}

// Which control center a gesture window belongs to.
std::mutex g_gestureMutex;
// The dialog procedure gets its CtrlState only with the init message, so later messages look it up
// here by the window handle. The map is shared by every control center in the process.
std::map<std::uintptr_t, CtrlState*> g_gestureWindows;

CtrlState* GestureStateOf(ports::WindowHandle window) {
    std::lock_guard<std::mutex> lock(g_gestureMutex);
    const auto found = g_gestureWindows.find(static_cast<std::uintptr_t>(window));
    return found == g_gestureWindows.end() ? nullptr : found->second;
}

// Puts the 1 x 1 window under the pointer's hot spot and shows it. The cursor request is posted
// right away so the shape changes without waiting for the next pointer move.
void PlaceAtCursor(CtrlState& state, ports::WindowHandle window) {
    ports::Desktop& desktop = *state.Ports.Desktop;
    ports::Point point;
    desktop.GetCursorPos(&point);
    desktop.SetWindowPos(window, ports::kHwndTop, point.X, point.Y, 1, 1, ports::kSwpHideWindow);
    state.Ports.Messages->ShowWindow(window, ports::kSwShowNormal);
    state.Ports.Messages->PostMessageA(window, ports::kWmSetCursor, static_cast<ports::WParam>(window), 0);
}

// Registers the window with the CtrlState passed through CreateDialogParamA. Messages that arrive
// before the init message or after the nonclient destroy find no entry and return 0, which leaves
// them to the default dialog handling. Returning 1 for the cursor message stops the system from
// setting its own cursor afterwards. With kNoCursor stored, the cursor is left as it is.
ports::IntPtr GestureProcedure(ports::WindowHandle window, std::uint32_t message, ports::WParam /*wParam*/,
                               ports::LParam lParam) {
    if (message == ports::kWmInitDialog) {
        auto* state = reinterpret_cast<CtrlState*>(lParam);
        {
            std::lock_guard<std::mutex> lock(g_gestureMutex);
            g_gestureWindows[static_cast<std::uintptr_t>(window)] = state;
        }
        PlaceAtCursor(*state, window);
        return 1;
    }
    CtrlState* state = GestureStateOf(window);
    if (state == nullptr) {
        return 0;
    }
    if (message == ports::kWmNcDestroy) {
        std::lock_guard<std::mutex> lock(g_gestureMutex);
        g_gestureWindows.erase(static_cast<std::uintptr_t>(window));
        return 0;
    }
    if (message == ports::kWmSetCursor) {
        const int cursor = state->Desk.GestureCursor.load();
        if (cursor != kNoCursor) {
            ports::Desktop& desktop = *state->Ports.Desktop;
            desktop.SetCursor(desktop.LoadCursorA(ports::kNoModule, cursor));
        }
        return 1;
    }
    return 0;
}

// The timer is stopped first so that it fires only once. WindowState is 0 until a window exists, 1
// while it is shown and 2 while it is hidden, so a window is created only from 0. The handle is
// stored even when creation failed.
void CreateGestureWindow(CtrlState& state) {
    StopTimer(state, kTimerGestureWindow);
    if (state.Desk.WindowState.load() != 0) {
        return;
    }
    // A window that cannot be created leaves the state at 1: no feedback, nothing reported.
    state.Desk.WindowState.store(1);
    const ports::WindowHandle window =
        state.Ports.Messages->CreateDialogParamA(ports::kNoModule, kGestureDialogTemplate, state.MainWindow,
                                                 &GestureProcedure, reinterpret_cast<ports::LParam>(&state));
    state.Desk.GestureWindow.store(window);
}

// Runs on each light timer tick until LightSetting reports 1, or until the light flag goes off.
// The pad's own light setting is sent only when the active port is enabled and no USB mouse has
// switched the pad off; otherwise 0 is sent.
void LightTick(CtrlState& state) {
    Settings copy = CopySettings(state);
    if (copy.Display.Flags[kLightDisplayFlag] != 1) {
        StopTimer(state, kTimerLight);
        return;
    }
    const int port = ActivePort(copy.Main);
    const bool enabled = port >= 0 && copy.Main.MasterEnable[port] != 0 && state.UsbMouse.load() != 1;
    const std::int32_t value = enabled ? copy.Pad.Light_Enable : 0;
    if (state.Cmds.LightSetting != nullptr && Open(state) && state.Cmds.LightSetting(0, value) == 1) {
        StopTimer(state, kTimerLight);
    }
}

// A property sheet with a page is in the foreground: remember it.
void SettingsSheetTick(CtrlState& state) {
    if (state.Ports.Windows == nullptr) {
        return;
    }
    ports::Windows& windows = *state.Ports.Windows;
    const ports::WindowHandle foreground = windows.GetForegroundWindow();
    if (foreground == ports::kNoWindow) {
        return;
    }
    char name[64] = {};
    windows.GetClassNameA(foreground, name, sizeof name);
    if (std::strstr(name, ports::kDialogClassName) == nullptr) {
        return;
    }
    const ports::WindowHandle child = windows.GetWindow(foreground, ports::kGwChild);
    char childName[64] = {};
    if (child == ports::kNoWindow || windows.GetClassNameA(child, childName, sizeof childName) <= 0 ||
        std::strstr(childName, ports::kDialogClassName) == nullptr) {
        return;
    }
    state.Desk.SettingsSheet = foreground;
    StopTimer(state, kTimerSettingsSheet);
}

} // namespace

// ---- Window messages (UI thread) ----

void OnTrayCallback(CtrlState& state, ports::LParam lParam) {
    if (!HasDesktop(state)) {
        return;
    }
    ports::Desktop& desktop = *state.Ports.Desktop;
    switch (static_cast<std::uint32_t>(lParam)) {
    case ports::kWmLButtonDblClk:
        StartSystemFile(state, "ZYRUI.cpl");
        break;
    case ports::kWmRButtonUp: {
        const ports::MenuHandle menu = desktop.LoadMenuA(ports::kNoModule, state.Desk.MenuResource);
        if (menu == ports::kNoMenu) {
            break;
        }
        const ports::MenuHandle popup = desktop.GetSubMenu(menu, 0);
        if (popup != ports::kNoMenu) {
            ports::Point point;
            desktop.GetCursorPos(&point);
            desktop.SetForegroundWindow(state.MainWindow);
            desktop.TrackPopupMenu(popup, ports::kTpmLeftAlign | ports::kTpmRightButton, point.X, point.Y, 0,
                                   state.MainWindow, nullptr);
        }
        desktop.DestroyMenu(menu);
        break;
    }
    default:
        break;
    }
}

// Only the two hotkey values count, and only on the start session. The key is first opened for
// reading so that a hotkey never creates the device key when it does not exist; only then is it
// opened for writing. For example, with DevicePort 2 the value Port2_MasterEnable gets 1 or 0.
// RefreshForUI runs even when no port is active.
void OnHotKey(CtrlState& state, ports::LParam lParam) {
    if (!OnStartSession(state) || (lParam != kHotKeyEnable && lParam != kHotKeyDisable) ||
        state.Ports.Registry == nullptr) {
        return;
    }
    ports::Registry& registry = *state.Ports.Registry;
    ports::RegKey probe = ports::kNoKey;
    if (registry.RegOpenKeyExA(ports::kHkeyCurrentUser, kDeviceTypeKey, ports::kKeyRead, &probe) !=
        ports::kErrorSuccess) {
        return;
    }
    registry.RegCloseKey(probe);
    ports::RegKey key = ports::kNoKey;
    if (registry.RegCreateKeyExA(ports::kHkeyCurrentUser, kDeviceTypeKey, ports::kKeyAllAccess, &key,
                                 nullptr) != ports::kErrorSuccess) {
        return;
    }
    const int port = ActivePort(CopySettings(state).Main);
    if (port >= 0) {
        const std::string name = "Port" + std::to_string(port) + "_MasterEnable";
        WriteDword(registry, key, name.c_str(), lParam == kHotKeyEnable ? 1 : 0);
    }
    if (lParam == kHotKeyDisable) {
        EndRepeats(state); // the pad is off: no button up or touch will end them
    }
    RefreshForUI(state);
    registry.RegCloseKey(key);
}

// On suspend, repeats end and the tray icon is reset. The Solvane state and the last shown state
// are cleared under BookMutex, so the tray does not keep an old state after resume. A resume
// refreshes everything only when the OS class allows it, the session is the start session, the
// control center is ready and RefreshLock was created.
void OnPowerBroadcast(CtrlState& state, ports::WParam event) {
    if (event == ports::kPbtApmSuspend) {
        PrepareForSleep(state);
        Call(state, state.Cmds.NotifyEnable, 0);
        EndRepeats(state);
        SetTrayState(state, kTrayStateNone, kTrayAdd);
        Call(state, state.Cmds.SuspendEnableKernelData);
        std::lock_guard<std::mutex> lock(state.BookMutex);
        state.Solvane.SolvaneState = 0;
        state.Solvane.LastShownState = 0;
        return;
    }
    if (event != ports::kPbtApmResumeSuspend) {
        return;
    }
    const bool classAllows =
        state.OsClass == 1 || ((state.OsClass == 2 || state.OsClass == 3) && state.SessionState == 0);
    if (classAllows && OnStartSession(state) && state.Ready == 1 && state.RefreshLockOk) {
        state.Ports.Sync->EnterCriticalSection(&state.RefreshLock);
        RefreshAll(state, kRefreshResume);
        state.Ports.Sync->LeaveCriticalSection(&state.RefreshLock);
    }
}

// On OS class 1 the workers are suspended on lock and resumed on unlock or console connect. On
// classes 2 and 3 the workers follow console connect and disconnect instead, and SessionState
// records 0, 2 or 7. OnPowerBroadcast only refreshes on resume when that value is 0. Any other
// class ignores session changes.
void OnSessionChange(CtrlState& state, ports::WParam event) {
    if (state.OsClass == 1) {
        if (event == ports::kWtsConsoleConnect || event == ports::kWtsSessionUnlock) {
            if (OnStartSession(state)) {
                ResumeWorkers(state);
            }
        } else if (event == ports::kWtsSessionLock) {
            Call(state, state.Cmds.NotifyEnable, 0);
            SuspendWorkers(state);
        }
        return;
    }
    if (state.OsClass != 2 && state.OsClass != 3) {
        return;
    }
    switch (event) {
    case ports::kWtsConsoleConnect:
        state.SessionState = 0;
        ResumeWorkers(state);
        break;
    case ports::kWtsConsoleDisconnect:
        state.SessionState = 2;
        Call(state, state.Cmds.NotifyEnable, 0);
        SuspendWorkers(state);
        break;
    case ports::kWtsSessionLock:
        state.SessionState = 7;
        EndRepeats(state); // the workers go on, but nobody at the pad will end a repeat
        break;
    case ports::kWtsSessionUnlock:
        state.SessionState = 0;
        if (OnStartSession(state) && state.Ready == 1 && state.RefreshLockOk) {
            state.Ports.Sync->EnterCriticalSection(&state.RefreshLock);
            RefreshAll(state, kRefreshReconnect);
            state.Ports.Sync->LeaveCriticalSection(&state.RefreshLock);
        }
        break;
    default:
        break;
    }
}

// An lParam of 0 means the system is shutting down or restarting; that path only leaves the pad
// quiet. A logoff also resets the button swap, the kernel data and the USB-mouse disable, and
// restarts the light timer after 50 ms.
void OnQueryEndSession(CtrlState& state, ports::LParam lParam) {
    if (lParam == 0) {
        PrepareForSleep(state);
        Call(state, state.Cmds.NotifyEnable, 0);
        EndRepeats(state);
        SetTrayState(state, kTrayStateNone, kTrayAdd);
    } else if (lParam == ports::kEndSessionLogoff ||
               static_cast<std::uint32_t>(lParam) == static_cast<std::uint32_t>(ports::kEndSessionLogoff)) {
        PrepareForSleep(state);
        Call(state, state.Cmds.SwapButton, 0);
        Call(state, state.Cmds.NotifyEnable, 0);
        EndRepeats(state);
        SetTrayState(state, kTrayStateNone, kTrayAdd);
        Call(state, state.Cmds.SuspendEnableKernelData);
        Call(state, state.Cmds.DisableWhenUSBMouse, 0);
        RestartLightTimer(state, 50);
    }
}

// The remembered sheet is forgotten, and SettingsSheetTick polls again until a new one is in the
// foreground.
void OnSettingsSheetNotice(CtrlState& state, ports::LParam lParam) {
    if (lParam == kMcplHwndReset) {
        state.Desk.SettingsSheet = ports::kNoWindow;
        StartTimer(state, kTimerSettingsSheet, kSettingsSheetMs);
    }
}

// The set event of the Favorite group is signalled only while FavoritesIdle is 1, so a second
// command while it is not idle is dropped. A missing event is skipped.
void OnFavoritesCommand(CtrlState& state) {
    if (state.FavoritesIdle.load() == 1) {
        const ports::Handle event = state.Events[static_cast<int>(Group::Favorite)][kFavoriteSet];
        if (event != ports::kNullHandle) {
            state.Ports.Sync->SetEvent(event);
        }
    }
}

void OnPropertyCommand(CtrlState& state) {
    if (HasDesktop(state)) {
        StartSystemFile(state, "Main.cpl");
    }
}

// ---- Tray, gesture cursor, light and the applet's pages ----

void SetTrayState(CtrlState& s, std::int32_t trayState, int operation) {
    if (!HasDesktop(s)) {
        return;
    }
    if (s.Desk.ErrorLatched.load() == 1 && operation != kTrayDelete) {
        return;
    }
    ports::NotifyIconDataA data;
    data.Size = sizeof data;
    data.Window = s.MainWindow;
    data.Id = s.Messages.TrayId;
    data.Flags = ports::kNifMessage | ports::kNifIcon | ports::kNifTip;
    data.CallbackMessage = s.Messages.TrayCallback;
    std::strncpy(data.Tip, kTrayTip, sizeof data.Tip - 1);
    data.Icon = LoadedTrayIcon(s, TrayIconFor(trayState));
    if (trayState == kTrayStateError) {
        s.Desk.ErrorLatched.store(1);
    }
    if (operation == kTrayDelete) {
        s.Ports.Desktop->Shell_NotifyIconA(ports::kNimDelete, &data);
        return;
    }
    s.Ports.Desktop->Shell_NotifyIconA(ports::kNimAdd, &data);
    s.Ports.Desktop->Shell_NotifyIconA(ports::kNimModify, &data);
}

// Type 0 shows the disabled icon when the active port is switched off or a USB mouse has disabled
// the pad, and otherwise the current Solvane state, read under BookMutex. TrayMode records the
// choice: 0 deleted, 1 state, 2 disabled, 3 logo, 4 touch. An unknown type changes nothing.
void ApplyIconType(CtrlState& s, std::int32_t iconType) {
    switch (iconType) {
    case 0: {
        const zyrcmds::MainSettings main = CopySettings(s).Main;
        const int port = ActivePort(main);
        const bool disabled = (port >= 0 && main.MasterEnable[port] == 0) || s.UsbMouse.load() == 1;
        if (disabled) {
            s.Desk.TrayMode.store(2);
            SetTrayState(s, kTrayStateDisabled, kTrayAdd);
        } else {
            s.Desk.TrayMode.store(1);
            std::int32_t solvane = 0;
            {
                std::lock_guard<std::mutex> lock(s.BookMutex);
                solvane = s.Solvane.SolvaneState;
            }
            SetTrayState(s, solvane, kTrayAdd);
        }
        break;
    }
    case 1:
        s.Desk.TrayMode.store(3);
        SetTrayState(s, kTrayStateLogo, kTrayAdd);
        break;
    case 2:
        s.Desk.TrayMode.store(0);
        SetTrayState(s, kTrayStateNone, kTrayDelete);
        break;
    case 3:
        s.Desk.TrayMode.store(4);
        SetTrayState(s, kTrayStateTouch, kTrayAdd);
        break;
    default:
        break;
    }
}

// Reads the mode ApplyIconType last stored.
int TrayMode(const CtrlState& state) {
    return state.Desk.TrayMode.load();
}

// The cursor is stored first, because the window procedure reads it on the next cursor message.
// When the window is shown with another cursor, it is hidden and then placed again, which posts a
// new cursor request. For example, with A shown and B requested: ShownCursor becomes B, the state
// goes 1 to 2, then back to 1 through PlaceAtCursor. With no window yet, a 1 ms timer creates it
// on the UI thread.
void ShowGestureCursor(CtrlState& s, int cursor) {
    if (!HasDesktop(s) || cursor == kNoCursor) {
        return;
    }
    s.Desk.GestureCursor.store(cursor);
    if (s.Desk.WindowState.load() == 1 && cursor != s.Desk.ShownCursor.load()) {
        s.Desk.ShownCursor.store(cursor);
        HideGestureCursor(s);
    }
    switch (s.Desk.WindowState.load()) {
    case 0:
        StartTimer(s, kTimerGestureWindow, 1);
        break;
    case 2: {
        s.Desk.WindowState.store(1);
        const ports::WindowHandle window = s.Desk.GestureWindow.load();
        if (window != ports::kNoWindow) {
            PlaceAtCursor(s, window);
        }
        break;
    }
    default:
        break;
    }
}

// The compare-exchange changes only a shown window (1) to hidden (2), so repeated hides, or a hide
// before the window exists, do nothing.
void HideGestureCursor(CtrlState& s) {
    int visible = 1;
    if (!HasDesktop(s) || !s.Desk.WindowState.compare_exchange_strong(visible, 2)) {
        return;
    }
    const ports::WindowHandle window = s.Desk.GestureWindow.load();
    if (window != ports::kNoWindow) {
        s.Ports.Messages->ShowWindow(window, ports::kSwHide);
        // The pointer is no longer over the window: the standard arrow returns. (A null cursor
        // would take the pointer off the screen.)
        s.Ports.Desktop->SetCursor(s.Ports.Desktop->LoadCursorA(ports::kNoModule, ports::kIdcArrow));
    }
}

// Does nothing while the light display flag is off. Stopping before starting restarts the period,
// so the next tick comes the full interval after this call.
void RestartLightTimer(CtrlState& s, std::uint32_t milliseconds) {
    if (CopySettings(s).Display.Flags[kLightDisplayFlag] != 1) {
        return;
    }
    StopTimer(s, kTimerLight);
    StartTimer(s, kTimerLight, milliseconds);
}

// Only pages 0 and 1 have events. The event is opened by name with modify rights only and closed
// again each time; when no one has created it, nothing happens.
void SignalUIPage(CtrlState& s, int page) {
    const char* name = page == 0   ? "Global\\ZYRMainPageUpdateUIRealtimeEvent"
                       : page == 1 ? "Global\\ZYRButtonPageUpdateUIRealtimeEvent"
                                   : nullptr;
    if (name == nullptr) {
        return;
    }
    const ports::Handle event = s.Ports.Sync->OpenEventA(ports::kEventModifyState, 0, name);
    if (event != ports::kNullHandle) {
        s.Ports.Sync->SetEvent(event);
        s.Ports.Sync->CloseHandle(event);
    }
}

// ---- Start-up ----

void LoadDesktopIcons(CtrlState& state) {
    if (!HasDesktop(state)) {
        return;
    }
    ports::Desktop& desktop = *state.Ports.Desktop;
    for (int i = 0; i < kTrayIconCount; ++i) {
        state.Desk.TrayIcons[i] = desktop.LoadIconA(ports::kNoModule, kTrayIcons[i]);
    }
    const ports::IconHandle windowIcon = desktop.LoadIconA(ports::kNoModule, kWindowIcon);
    const auto lParam = static_cast<ports::LParam>(static_cast<std::uintptr_t>(windowIcon));
    state.Ports.Messages->SendMessageA(state.MainWindow, ports::kWmSetIcon, ports::kIconBig, lParam);
    state.Ports.Messages->SendMessageA(state.MainWindow, ports::kWmSetIcon, ports::kIconSmall, lParam);
}

// The menu resource is chosen once, from the user's UI language at start-up; a later language
// change does not reach the tray menu.
void LoadDesktopResources(CtrlState& state) {
    if (!HasDesktop(state)) {
        return;
    }
    state.Desk.MenuResource = MenuResourceFor(state.Ports.System->GetUserDefaultUILanguage());
}

// When registration fails, OnDesktopTimer retries it every kSessionRetryMs until it succeeds.
void RegisterSessionNotifications(CtrlState& state) {
    if (!HasDesktop(state)) {
        return;
    }
    state.SessionNotifications = state.Ports.Desktop->WTSRegisterSessionNotification(
                                     state.MainWindow, ports::kNotifyForThisSession) == 1;
    if (!state.SessionNotifications) {
        StartTimer(state, kTimerSessionRetry, kSessionRetryMs);
    }
}

// ---- Procedures ----

void SwapButtonAssignments(CtrlState& state) {
    const Settings copy = CopySettings(state);
    const int port = ActivePort(copy.Main);
    if (port >= 0) {
        const std::int32_t type = copy.Main.MasterDeviceType[port];
        if (type >= 64 && type <= 67) {
            return;
        }
        if (state.Ports.Registry != nullptr) {
            ports::Registry& registry = *state.Ports.Registry;
            const std::string path = std::string(kDeviceTypeKey) + "\\Master_" + std::to_string(port);
            ports::RegKey key = ports::kNoKey;
            if (registry.RegOpenKeyExA(ports::kHkeyCurrentUser, path.c_str(), ports::kKeyWrite, &key) ==
                ports::kErrorSuccess) {
                const zyrcmds::PadSettings& pad = copy.Pad;
                WriteDword(registry, key, "Button_Left", static_cast<std::uint32_t>(pad.Button_Right));
                WriteString(registry, key, "Button_Left_Ex", pad.Button_Right_Ex);
                WriteString(registry, key, "Button_Left_Path", pad.Button_Right_Path);
                WriteDword(registry, key, "Button_Right", static_cast<std::uint32_t>(pad.Button_Left));
                WriteString(registry, key, "Button_Right_Ex", pad.Button_Left_Ex);
                WriteString(registry, key, "Button_Right_Path", pad.Button_Left_Path);
                registry.RegCloseKey(key);
            }
        }
    }
    if (state.Cmds.UpdateRegistry != nullptr && Open(state)) {
        Settings fresh = CopySettings(state);
        state.Cmds.UpdateRegistry(&fresh.Main, &fresh.Pad, &fresh.Aux, &fresh.Favorites);
        std::lock_guard<std::mutex> lock(state.SettingsMutex);
        state.Records.Main = fresh.Main;
        state.Records.Pad = fresh.Pad;
        state.Records.Aux = fresh.Aux;
        state.Records.Favorites = fresh.Favorites;
    }
    if (state.Apix.UpdateApixData != nullptr && Open(state)) {
        const Settings fresh = CopySettings(state);
        state.Apix.UpdateApixData(fresh.Main, fresh.Pad);
    }
    SignalUIPage(state, 1);
}

// Count is the number the mouse HID list reports, minus each listed path that contains an ignored
// fragment, compared case-insensitively. For example, Count 2 with one ignored path leaves 1, so a
// mouse is present. The library, the light timer and the tray are updated only when presence
// changes. When the option is off, a previous detection is undone once.
void CheckUsbMouse(CtrlState& state) {
    const Settings copy = CopySettings(state);
    if (copy.Main.DisableWhenDetectUSBMouse == 1) {
        std::int64_t count = 0;
        if (state.Ports.Registry != nullptr) {
            ports::Registry& registry = *state.Ports.Registry;
            ports::RegKey key = ports::kNoKey;
            if (registry.RegOpenKeyExA(ports::kHkeyLocalMachine, kMouHidEnumKey, ports::kKeyRead, &key) ==
                ports::kErrorSuccess) {
                const std::uint32_t listed = ReadDword(registry, key, "Count");
                count = listed;
                // Only as many entries as a key can name are read; a huge Count from a damaged key
                // still counts, as the device list says so, but is not walked value by value.
                const std::uint32_t walk = std::min<std::uint32_t>(listed, 1024);
                const int ignoreCount =
                    std::clamp<std::int32_t>(copy.HidIgnore.Count, 0, zyrcmds::kHidIgnoreCapacity);
                for (std::uint32_t i = 0; i < walk; ++i) {
                    const std::string path = Lower(ReadString(registry, key, std::to_string(i).c_str()));
                    if (path.empty()) {
                        continue;
                    }
                    // A path that holds several listed fragments is still one device: it leaves the
                    // count once, so it cannot hide a real mouse listed beside it.
                    for (int n = 0; n < ignoreCount; ++n) {
                        const std::string fragment = Lower(copy.HidIgnore.Names[n]);
                        if (!fragment.empty() && path.find(fragment) != std::string::npos) {
                            --count;
                            break;
                        }
                    }
                }
                registry.RegCloseKey(key);
            }
        }
        const int present = count >= 1 ? 1 : 0;
        if (present != state.UsbMouse.load()) {
            state.UsbMouse.store(present);
            Call(state, state.Cmds.DisableWhenUSBMouse, present);
            if (present == 1) {
                EndRepeats(state); // the pad is off while the mouse is attached
            }
            RestartLightTimer(state, 300);
            ApplyIconType(state, copy.Main.IconType);
        }
    } else if (state.UsbMouse.load() != 0) {
        state.UsbMouse.store(0);
        Call(state, state.Cmds.DisableWhenUSBMouse, 0);
        RestartLightTimer(state, 300);
        ApplyIconType(state, copy.Main.IconType);
    }
}

// GetTempMainData is set to 0 under the device key, creating the key if needed. A remembered
// settings sheet is asked to close and then forgotten, so a later close request does not go to a
// stale window.
void PrepareForSleep(CtrlState& state) {
    if (state.Ports.Registry != nullptr) {
        ports::Registry& registry = *state.Ports.Registry;
        ports::RegKey key = ports::kNoKey;
        if (registry.RegCreateKeyExA(ports::kHkeyCurrentUser, kDeviceTypeKey, ports::kKeyAllAccess, &key,
                                     nullptr) == ports::kErrorSuccess) {
            WriteDword(registry, key, "GetTempMainData", 0);
            registry.RegCloseKey(key);
        }
    }
    if (state.Desk.SettingsSheet != ports::kNoWindow) {
        state.Ports.Messages->SendMessageA(state.Desk.SettingsSheet, ports::kWmSysCommand, ports::kScClose,
                                           0);
        state.Desk.SettingsSheet = ports::kNoWindow;
    }
}

// Runs only on the start session. When the system button swap changes, the registry assignments
// are swapped only if the last value was 0 or 1; any other stored value is just replaced. The new
// value goes to the library either way. The screen saver starting sends LightSetting(1, 1); it
// ending restores the pad's light value. Each change of foreground window is passed to
// APGestureSelect.
void Poll(CtrlState& state) {
    if (!HasDesktop(state) || !OnStartSession(state)) {
        return;
    }
    ports::Desktop& desktop = *state.Ports.Desktop;
    const int swap = desktop.GetSystemMetrics(ports::kSmSwapButton);
    if (swap != state.LastSwap) {
        if (state.LastSwap == 0 || state.LastSwap == 1) {
            SwapButtonAssignments(state);
        }
        state.LastSwap = swap;
        Call(state, state.Cmds.SwapButton, swap);
    }
    CheckUsbMouse(state);
    const Settings copy = CopySettings(state);
    if (copy.Display.Flags[kLightDisplayFlag] == 1) {
        ports::Bool running = 0;
        desktop.SystemParametersInfoA(ports::kSpiGetScreenSaverRunning, 0, &running, 0);
        const int saver = running != 0 ? 1 : 0;
        if (saver != state.Desk.LastScreenSaver) {
            state.Desk.LastScreenSaver = saver;
            if (state.Cmds.LightSetting != nullptr && Open(state)) {
                if (saver == 1) {
                    state.Cmds.LightSetting(1, 1);
                } else {
                    state.Cmds.LightSetting(2, copy.Pad.Light_Enable);
                }
            }
        }
    }
    if (state.Ports.Windows != nullptr) {
        const ports::WindowHandle foreground = state.Ports.Windows->GetForegroundWindow();
        if (foreground != state.Desk.LastForeground) {
            state.Desk.LastForeground = foreground;
            if (state.Cmds.APGestureSelect != nullptr && Open(state)) {
                state.Cmds.APGestureSelect(foreground);
            }
        }
    }
}

// Returns false for ids this file does not own, so the caller can hand them on.
bool OnDesktopTimer(CtrlState& state, std::uintptr_t id) {
    switch (id) {
    case kTimerPoll:
        Poll(state);
        return true;
    // Retries the session registration; the timer stops only after a successful registration.
    case kTimerSessionRetry:
        if (HasDesktop(state) && state.Ports.Desktop->WTSRegisterSessionNotification(
                                     state.MainWindow, ports::kNotifyForThisSession) == 1) {
            state.SessionNotifications = true;
            StopTimer(state, kTimerSessionRetry);
        }
        return true;
    case kTimerLight:
        LightTick(state);
        return true;
    // Without a desktop the one-shot gesture timer is simply stopped.
    case kTimerGestureWindow:
        if (HasDesktop(state)) {
            CreateGestureWindow(state);
        } else {
            StopTimer(state, kTimerGestureWindow);
        }
        return true;
    case kTimerSettingsSheet:
        SettingsSheetTick(state);
        return true;
    default:
        return false;
    }
}

} // namespace zyrctrl
