// Conversions between the ports' handle types and the Win32 ones (user-mode Win32 ports only).
// Every handle type of the ports is an unsigned integer of pointer width holding the system's value.
#pragma once

#include "platform/ports/sync.h"
#include "platform/ports/window.h"

#include <windows.h>

namespace win32 {

inline HANDLE ToHandle(ports::Handle handle) {
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(handle));
}
inline ports::Handle FromHandle(HANDLE handle) {
    return ports::Handle{reinterpret_cast<std::uintptr_t>(handle)};
}
inline HWND ToHwnd(ports::WindowHandle window) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
}
inline ports::WindowHandle FromHwnd(HWND window) {
    return ports::WindowHandle{reinterpret_cast<std::uintptr_t>(window)};
}

} // namespace win32
