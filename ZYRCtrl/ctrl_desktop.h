// The control center's desktop side: the notification-area icon and its menu, the registered
// messages of the hot-key utility and the settings applet, the gesture cursor window, the poll and
// light timers, and the power, session and end-of-session notifications.
//
// The message handlers run on the UI thread from the main window's message function; the tray,
// cursor and light procedures also on workers. The tray, cursor and shell steps are skipped when the
// platform brings no desktop.
#pragma once

#include "ZYRCtrl/ctrl_state.h"

#include <cstdint>

namespace zyrctrl {

// Tray menu resources by UI language; both item texts are UTF-8.
struct MenuLanguage {
    std::uint16_t Language;
    int Resource;
    const char* Favorites; // command 32852
    const char* Property;  // command 32773
};
constexpr int kMenuLanguageCount = 30;
extern const MenuLanguage kMenuLanguages[kMenuLanguageCount];
constexpr int kDefaultMenuResource = 161;
constexpr std::uint32_t kCommandFavorites = 32852;
constexpr std::uint32_t kCommandProperty = 32773;
int MenuResourceFor(std::uint16_t language);

// SetTrayState operations.
constexpr int kTrayAdd = 0;
constexpr int kTrayDelete = 1;
// Tray states and icons.
constexpr std::int32_t kTrayStateNone = 0;
constexpr std::int32_t kTrayStateLogo = 1;
constexpr std::int32_t kTrayStateError = 2;
constexpr std::int32_t kTrayStateTouch = 3;
constexpr std::int32_t kTrayStateDisabled = 4;
extern const int kTrayIcons[kTrayIconCount];
constexpr int kWindowIcon = 144;
constexpr int kGestureCursorCount = 6;
extern const int kGestureCursors[kGestureCursorCount];
int TrayIconFor(std::int32_t state);
constexpr const char* kTrayTip = "Oruna Solvane";

// Timers of this side.
constexpr std::uintptr_t kTimerLight = 4;
constexpr std::uintptr_t kTimerGestureWindow = 5;
constexpr std::uintptr_t kTimerSettingsSheet = 7;
constexpr std::uint32_t kSettingsSheetMs = 50;
constexpr int kGestureDialogTemplate = 193;
// The display flag that says the pad has a light.
constexpr int kLightDisplayFlag = 16;

constexpr std::intptr_t kHotKeyEnable = 288;
constexpr std::intptr_t kHotKeyDisable = 289;
constexpr std::intptr_t kMcplHwndReset = 0xFFFF;
constexpr const char* kDeviceTypeKey = "Software\\Morvanta\\DeviceType";
constexpr const char* kMouHidEnumKey = "SYSTEM\\CurrentControlSet\\Services\\mouhid\\Enum";

// The tray icon, the gesture cursor window, the light timer and the applet's page events, as the
// workers and the refresh procedures use them (any thread). Without a desktop the tray and cursor
// steps do nothing.
void SetTrayState(CtrlState& state, std::int32_t trayState, int operation);
void ApplyIconType(CtrlState& state, std::int32_t iconType);
// The tray mode ApplyIconType chose; 1 is the dynamic mode that shows the Solvane state.
int TrayMode(const CtrlState& state);
void ShowGestureCursor(CtrlState& state, int cursor);
void HideGestureCursor(CtrlState& state);
void RestartLightTimer(CtrlState& state, std::uint32_t milliseconds);
void SignalUIPage(CtrlState& state, int page);

// Start-up steps of the desktop side: the 34 tray icons and the window icon 144 (set as the main
// window's big and small icon), the menu language, session registration (timer 2 on failure).
void LoadDesktopIcons(CtrlState& state);
void LoadDesktopResources(CtrlState& state);
void RegisterSessionNotifications(CtrlState& state);

// Handlers of the main window's messages (UI thread), called from its message function.
void OnTrayCallback(CtrlState& state, ports::LParam lParam);        // "ZYRWare"
void OnHotKey(CtrlState& state, ports::LParam lParam);              // "DunmarAcpiHotKeyEvent"
void OnSettingsSheetNotice(CtrlState& state, ports::LParam lParam); // "UpdateMcplHwnd"
void OnFavoritesCommand(CtrlState& state);                          // menu command 32852
void OnPropertyCommand(CtrlState& state);                           // menu command 32773
void OnPowerBroadcast(CtrlState& state, ports::WParam event);
void OnSessionChange(CtrlState& state, ports::WParam event);
void OnQueryEndSession(CtrlState& state, ports::LParam lParam);
// Timers 1, 2, 4, 5 and 7; false for other ids.
bool OnDesktopTimer(CtrlState& state, std::uintptr_t id);

void SwapButtonAssignments(CtrlState& state);
void CheckUsbMouse(CtrlState& state);
void PrepareForSleep(CtrlState& state);
void Poll(CtrlState& state);

} // namespace zyrctrl
