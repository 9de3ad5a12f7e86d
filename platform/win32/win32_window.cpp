// Forwarding only, with two guards the port promises: a buffer of no size (or none at all) and no
// window (the foreground while the desktop switches) answer 0 before the call. Not every system
// treats a null window as invalid: Wine answers some other window's title for it.
#include "platform/win32/win32_window.h"

#include <windows.h>

static_assert(ports::kGwChild == GW_CHILD && ports::kGwHwndNext == GW_HWNDNEXT && ports::kGwOwner == GW_OWNER,
              "relations pass through");

namespace win32 {

namespace {

HWND ToHwnd(ports::WindowHandle window) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
}

ports::WindowHandle FromHwnd(HWND window) {
    return ports::WindowHandle{reinterpret_cast<std::uintptr_t>(window)};
}

} // namespace

ports::WindowHandle Win32Windows::GetForegroundWindow() {
    return FromHwnd(::GetForegroundWindow());
}

int Win32Windows::GetClassNameA(ports::WindowHandle window, char* buffer, int maxCount) {
    if (buffer == nullptr || maxCount <= 0 || window == ports::kNoWindow) {
        return 0;
    }
    return ::GetClassNameA(ToHwnd(window), buffer, maxCount);
}

int Win32Windows::GetWindowTextA(ports::WindowHandle window, char* buffer, int maxCount) {
    if (buffer == nullptr || maxCount <= 0 || window == ports::kNoWindow) {
        return 0;
    }
    return ::GetWindowTextA(ToHwnd(window), buffer, maxCount);
}

ports::WindowHandle Win32Windows::GetWindow(ports::WindowHandle window, std::uint32_t command) {
    return FromHwnd(::GetWindow(ToHwnd(window), command));
}

ports::WindowHandle Win32Windows::GetDesktopWindow() {
    return FromHwnd(::GetDesktopWindow());
}

ports::WindowHandle Win32Windows::GetTopWindow(ports::WindowHandle window) {
    return FromHwnd(::GetTopWindow(ToHwnd(window)));
}

bool Win32Windows::IsWindowVisible(ports::WindowHandle window) {
    return ::IsWindowVisible(ToHwnd(window)) != FALSE;
}

Win32Windows& DefaultWindows() {
    // Never destroyed: the command library's object closes its driver handle through these ports
    // while the module unloads, after function-local statics would already be gone.
    static Win32Windows* const windows = new Win32Windows();
    return *windows;
}

} // namespace win32
