// The control center's desktop side: the notification-area icon and its menu, the registered
// messages of the hot-key utility and the settings applet, the gesture cursor window, the poll and
// light timers, and the power, session and end-of-session notifications.
//
// DesktopParts is the real LaterParts: workers and the refresh procedures reach the tray, cursor and
// light code through it. The handlers below run on the UI thread from the main window's message
// function. Everything is skipped when the platform brings no desktop.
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
// Arabic and Hebrew read right to left: their menus are right-to-left resources and open mirrored.
bool IsRightToLeftLanguage(std::uint16_t language);
// The TrackPopupMenu flags for the tray menu resource `resource`.
std::uint32_t TrayMenuFlags(int resource);

// Tray states and icons.
constexpr std::int32_t kTrayStateLogo = 1;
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

class DesktopParts final : public LaterParts {
public:
    explicit DesktopParts(CtrlState& state) : state_(state) {}
    void SetTrayState(std::int32_t state, int operation) override;
    void ApplyIconType(std::int32_t iconType) override;
    int TrayMode() override;
    void ShowGestureCursor(int cursor) override;
    void HideGestureCursor() override;
    void RestartLightTimer(std::uint32_t milliseconds) override;
    void SignalUIPage(int page) override;

private:
    CtrlState& state_;
};

// Start-up steps of the desktop side: the 34 tray icons and the window icon 144 (set as the main
// window's big and small icon), the menu language, session registration (timer 2 on failure).
void LoadDesktopIcons(CtrlState& state);
void LoadDesktopResources(CtrlState& state);
void RegisterSessionNotifications(CtrlState& state);

// Message handlers (UI thread). Each returns true when it handled the message, with *result set.
bool OnDesktopMessage(CtrlState& state, std::uint32_t message, ports::WParam wParam, ports::LParam lParam,
                      ports::IntPtr* result);
// Timers 1, 2, 4, 5 and 7; false for other ids.
bool OnDesktopTimer(CtrlState& state, std::uintptr_t id);

void SwapButtonAssignments(CtrlState& state);
void CheckUsbMouse(CtrlState& state);
void PrepareForSleep(CtrlState& state);
void Poll(CtrlState& state);

} // namespace zyrctrl
