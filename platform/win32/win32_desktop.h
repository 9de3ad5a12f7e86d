// The desktop port over Win32: the notification-area icon, menus from resources, the pointer,
// system metrics and parameters, the Windows folder, message boxes and session notifications.
//
// Resources named with no module (kNoModule) are the running program's own: menus, icons and
// cursors are looked up in the executable first. Icons and cursors it does not have fall back to
// the system's (so kIdcArrow with no module is still the standard arrow, as LoadCursor(NULL, ...)
// gives it).
#pragma once

#include "platform/ports/desktop.h"

namespace win32 {

class Win32Desktop final : public ports::Desktop {
public:
    ports::Bool Shell_NotifyIconA(std::uint32_t message, const ports::NotifyIconDataA* data) override;
    ports::IconHandle LoadIconA(ports::ModuleHandle instance, int resource) override;
    ports::MenuHandle LoadMenuA(ports::ModuleHandle instance, int resource) override;
    ports::MenuHandle GetSubMenu(ports::MenuHandle menu, int position) override;
    ports::Bool TrackPopupMenu(ports::MenuHandle menu, std::uint32_t flags, int x, int y, int reserved,
                               ports::WindowHandle owner, const void* rect) override;
    ports::Bool DestroyMenu(ports::MenuHandle menu) override;
    ports::Bool SetForegroundWindow(ports::WindowHandle window) override;
    ports::Bool GetCursorPos(ports::Point* point) override;
    ports::CursorHandle LoadCursorA(ports::ModuleHandle instance, int resource) override;
    ports::CursorHandle SetCursor(ports::CursorHandle cursor) override;
    ports::Bool SetWindowPos(ports::WindowHandle window, ports::WindowHandle insertAfter, int x, int y,
                             int cx, int cy, std::uint32_t flags) override;
    int GetSystemMetrics(int index) override;
    ports::Bool SystemParametersInfoA(std::uint32_t action, std::uint32_t parameter, void* value,
                                      std::uint32_t winIni) override;
    std::uint32_t GetWindowsDirectoryA(char* buffer, std::uint32_t size) override;
    int MultiByteToWideChar(std::uint32_t codePage, std::uint32_t flags, const char* text, int length,
                            wchar_t* buffer, int size) override;
    int MessageBoxA(ports::WindowHandle owner, const char* text, const char* caption,
                    std::uint32_t type) override;
    ports::Bool WTSRegisterSessionNotification(ports::WindowHandle window, std::uint32_t flags) override;
};

Win32Desktop& DefaultDesktop();

} // namespace win32
