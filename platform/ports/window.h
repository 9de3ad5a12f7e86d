// Top-level windows and their children, as package code sees them.
//
// The command library asks which window is in the foreground, reads its class name and title and
// looks at its first child (the per-application gesture switches and the magnifier test). Each
// member has the name, parameter order and result of the Win32 call it stands for, so the Windows
// implementation forwards every call unchanged and the host build (platform/host) answers from a
// simulated desktop. Strings are narrow (the "A" calls).
#pragma once

#include <cstdint>

namespace ports {

// A window (HWND). Zero is no window.
enum class WindowHandle : std::uintptr_t {};
constexpr WindowHandle kNoWindow = WindowHandle{0};

// Relations for GetWindow (GW_*).
constexpr std::uint32_t kGwHwndFirst = 0; // GW_HWNDFIRST: topmost sibling
constexpr std::uint32_t kGwHwndLast = 1;  // GW_HWNDLAST: bottom sibling
constexpr std::uint32_t kGwHwndNext = 2;  // GW_HWNDNEXT: the sibling below
constexpr std::uint32_t kGwHwndPrev = 3;  // GW_HWNDPREV: the sibling above
constexpr std::uint32_t kGwOwner = 4;     // GW_OWNER
constexpr std::uint32_t kGwChild = 5;     // GW_CHILD: the topmost child

class Windows {
public:
    virtual ~Windows() = default;

    // The window the user works in; kNoWindow when there is none (e.g. while the desktop switches).
    virtual WindowHandle GetForegroundWindow() = 0;

    // Copy at most maxCount - 1 characters and a terminating zero into `buffer`; return the number
    // of characters copied without the zero, 0 for an invalid window or a buffer of no size.
    virtual int GetClassNameA(WindowHandle window, char* buffer, int maxCount) = 0;
    virtual int GetWindowTextA(WindowHandle window, char* buffer, int maxCount) = 0;

    // The window in the relation `command` (kGw*) to `window`; kNoWindow when there is none.
    virtual WindowHandle GetWindow(WindowHandle window, std::uint32_t command) = 0;

    // The desktop window, parent of every top-level window.
    virtual WindowHandle GetDesktopWindow() = 0;
    // The topmost child of `window` in z-order; of the desktop (the topmost top-level window) when
    // `window` is the desktop window or kNoWindow.
    virtual WindowHandle GetTopWindow(WindowHandle window) = 0;
    // Whether the window and its ancestors are visible (shown; nothing about being covered).
    virtual bool IsWindowVisible(WindowHandle window) = 0;
};

} // namespace ports
