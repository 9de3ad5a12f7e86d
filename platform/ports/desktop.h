// The user's desktop as the control center sees it beyond its own windows: the notification-area
// icon, pop-up menus from resources, the pointer (position and shape), system metrics and
// parameters, the foreground window, the Windows folder, message boxes and session notifications.
//
// Each member has the name, parameter order and result of the Win32 call it stands for (narrow
// strings, the "A" calls), so the Windows implementation forwards every call unchanged and the host
// build answers from a simulated desktop with real state.
#pragma once

#include "platform/ports/dialogs.h"
#include "platform/ports/messages.h"
#include "platform/ports/modules.h"
#include "platform/ports/window.h"

#include <cstdint>

namespace ports {

// Code pages of MultiByteToWideChar.
constexpr std::uint32_t kCpAcp = 0;      // CP_ACP
constexpr std::uint32_t kCpUtf8 = 65001; // CP_UTF8

enum class MenuHandle : std::uintptr_t {};
enum class CursorHandle : std::uintptr_t {};
constexpr MenuHandle kNoMenu = MenuHandle{0};
constexpr CursorHandle kNoCursorHandle = CursorHandle{0};

// Shell_NotifyIcon operations (NIM_*) and record flags (NIF_*).
constexpr std::uint32_t kNimAdd = 0x0;
constexpr std::uint32_t kNimModify = 0x1;
constexpr std::uint32_t kNimDelete = 0x2;
constexpr std::uint32_t kNifMessage = 0x1;
constexpr std::uint32_t kNifIcon = 0x2;
constexpr std::uint32_t kNifTip = 0x4;
constexpr int kNotifyTipLength = 128;

// NOTIFYICONDATAA, the members the package fills.
struct NotifyIconDataA {
    std::uint32_t Size = 0;
    WindowHandle Window = kNoWindow;
    std::uint32_t Id = 0;
    std::uint32_t Flags = 0;
    std::uint32_t CallbackMessage = 0;
    IconHandle Icon = kNoIcon;
    char Tip[kNotifyTipLength] = {};
};

// The system's standard arrow (IDC_ARROW, loaded with no module).
constexpr int kIdcArrow = 32512;

// TrackPopupMenu flags.
constexpr std::uint32_t kTpmLeftAlign = 0x0000;
constexpr std::uint32_t kTpmRightButton = 0x0002;

// Mouse messages of the notification-area callback.
constexpr std::uint32_t kWmMouseMove = 0x0200;
constexpr std::uint32_t kWmLButtonDown = 0x0201;
constexpr std::uint32_t kWmLButtonUp = 0x0202;
constexpr std::uint32_t kWmLButtonDblClk = 0x0203;
constexpr std::uint32_t kWmRButtonDown = 0x0204;
constexpr std::uint32_t kWmRButtonUp = 0x0205;
constexpr std::uint32_t kWmSetCursor = 0x0020;

// GetSystemMetrics and SystemParametersInfoA.
constexpr std::uint32_t kSpiGetScreenSaverRunning = 0x0072; // SPI_GETSCREENSAVERRUNNING

// MessageBoxA types and answers.
constexpr std::uint32_t kMbOkOnly = 0x00000000;          // MB_OK
constexpr std::uint32_t kMbIconExclamation = 0x00000030; // MB_ICONEXCLAMATION
constexpr int kIdOkAnswer = 1;

// SetWindowPos flags and insert-after values.
constexpr std::uint32_t kSwpHideWindow = 0x0080;
constexpr WindowHandle kHwndTop = WindowHandle{0};

// WM_SYSCOMMAND close.
constexpr std::uintptr_t kScClose = 0xF060;

// WTSRegisterSessionNotification flags and the session-change events (WTS_*).
constexpr std::uint32_t kNotifyForThisSession = 0;
constexpr std::uintptr_t kWtsConsoleConnect = 0x1;
constexpr std::uintptr_t kWtsConsoleDisconnect = 0x2;
constexpr std::uintptr_t kWtsSessionLogon = 0x5;
constexpr std::uintptr_t kWtsSessionLogoff = 0x6;
constexpr std::uintptr_t kWtsSessionLock = 0x7;
constexpr std::uintptr_t kWtsSessionUnlock = 0x8;

// WM_POWERBROADCAST events and WM_QUERYENDSESSION's logoff flag.
constexpr std::uintptr_t kPbtApmSuspend = 0x4;
constexpr std::uintptr_t kPbtApmResumeSuspend = 0x7;
constexpr std::uintptr_t kPbtApmResumeAutomatic = 0x12;
constexpr std::intptr_t kEndSessionLogoff = static_cast<std::intptr_t>(0x80000000u);

class Desktop {
public:
    virtual ~Desktop() = default;

    // ---- Notification area ----
    virtual Bool Shell_NotifyIconA(std::uint32_t message, const NotifyIconDataA* data) = 0;
    virtual IconHandle LoadIconA(ModuleHandle instance, int resource) = 0;

    // ---- Menus ----
    // kNoMenu when the module has no such menu resource.
    virtual MenuHandle LoadMenuA(ModuleHandle instance, int resource) = 0;
    virtual MenuHandle GetSubMenu(MenuHandle menu, int position) = 0;
    // Without TPM_RETURNCMD the chosen item is posted to `owner` as WM_COMMAND; the result is
    // nonzero when the menu was shown.
    virtual Bool TrackPopupMenu(MenuHandle menu, std::uint32_t flags, int x, int y, int reserved,
                                WindowHandle owner, const void* rect) = 0;
    virtual Bool DestroyMenu(MenuHandle menu) = 0;
    virtual Bool SetForegroundWindow(WindowHandle window) = 0;

    // ---- Pointer ----
    virtual Bool GetCursorPos(Point* point) = 0;
    virtual CursorHandle LoadCursorA(ModuleHandle instance, int resource) = 0;
    // The previous cursor.
    virtual CursorHandle SetCursor(CursorHandle cursor) = 0;
    virtual Bool SetWindowPos(WindowHandle window, WindowHandle insertAfter, int x, int y, int cx, int cy,
                              std::uint32_t flags) = 0;

    // ---- System ----
    virtual int GetSystemMetrics(int index) = 0;
    virtual Bool SystemParametersInfoA(std::uint32_t action, std::uint32_t parameter, void* value,
                                       std::uint32_t winIni) = 0;
    // Characters copied without the zero; the needed size when the buffer is too small; 0 on failure.
    virtual std::uint32_t GetWindowsDirectoryA(char* buffer, std::uint32_t size) = 0;
    // Narrow text of `codePage` (kCpAcp: the system's ANSI code page, in which every "A" call
    // speaks) as UTF-16 (MultiByteToWideChar): `length` bytes, or up to and with the zero when it is
    // -1. Writes at most `size` characters and returns how many; with `size` 0 writes nothing and
    // returns how many are needed; 0 on failure (a buffer too small included).
    virtual int MultiByteToWideChar(std::uint32_t codePage, std::uint32_t flags, const char* text, int length,
                                    wchar_t* buffer, int size) = 0;
    virtual int MessageBoxA(WindowHandle owner, const char* text, const char* caption,
                            std::uint32_t type) = 0;
    virtual Bool WTSRegisterSessionNotification(WindowHandle window, std::uint32_t flags) = 0;
};

} // namespace ports
