// The window port over the Win32 window manager.
#pragma once

#include "platform/ports/window.h"

namespace win32 {

// Implements the window port; handles are converted to and from HWND.
class Win32Windows final : public ports::Windows {
public:
    ports::WindowHandle GetForegroundWindow() override;
    // A null buffer, a count of 0 or less, or no window answers 0 before any system call.
    int GetClassNameA(ports::WindowHandle window, char* buffer, int maxCount) override;
    int GetWindowTextA(ports::WindowHandle window, char* buffer, int maxCount) override;
    ports::WindowHandle GetWindow(ports::WindowHandle window, std::uint32_t command) override;
    ports::WindowHandle GetDesktopWindow() override;
    ports::WindowHandle GetTopWindow(ports::WindowHandle window) override;
    bool IsWindowVisible(ports::WindowHandle window) override;
};

// The one instance, never destroyed, so it can still be used while the module unloads.
Win32Windows& DefaultWindows();

} // namespace win32
