// Forwarding, with three conversions:
//   - SendInput: the port's INPUT record is converted entry by entry (the size argument must be the
//     port record's, as the port promises), so no layout is assumed.
//   - Low-level hooks: the system calls a trampoline per hook kind, which calls the port procedure
//     and passes the event on (CallNextHookEx) unless the procedure swallowed it. One port procedure
//     per kind at a time, which is all the package installs.
//   - Magnification: Magnification.dll is loaded on first use, so a system without it (Wine) gets
//     failures rather than a program that does not start.
#include "platform/win32/win32_input.h"

#include "platform/win32/win32_handles.h"

#include <windows.h>

#include <shellapi.h>

#include <atomic>
#include <vector>

namespace win32 {

namespace {

std::atomic<ports::HookProc> g_keyboardHook{nullptr};
std::atomic<ports::HookProc> g_mouseHook{nullptr};

LRESULT CALLBACK Forward(const std::atomic<ports::HookProc>& slot, int code, WPARAM wParam, LPARAM lParam) {
    const ports::HookProc proc = slot.load();
    if (code >= 0 && proc != nullptr) {
        const std::intptr_t result = proc(code, wParam, lParam);
        if (result != 0) {
            return result;
        }
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK KeyboardTrampoline(int code, WPARAM wParam, LPARAM lParam) {
    return Forward(g_keyboardHook, code, wParam, lParam);
}

LRESULT CALLBACK MouseTrampoline(int code, WPARAM wParam, LPARAM lParam) {
    return Forward(g_mouseHook, code, wParam, lParam);
}

struct Magnifier {
    using Init = BOOL(WINAPI*)();
    using SetTransform = BOOL(WINAPI*)(float, int, int);
    using GetTransform = BOOL(WINAPI*)(float*, int*, int*);
    Init Initialize = nullptr;
    Init Uninitialize = nullptr;
    SetTransform Set = nullptr;
    GetTransform Get = nullptr;
};

const Magnifier& Magnification() {
    static const Magnifier magnifier = [] {
        Magnifier m;
        const HMODULE module = ::LoadLibraryA("Magnification.dll");
        if (module != nullptr) {
            m.Initialize = reinterpret_cast<Magnifier::Init>(
                reinterpret_cast<void*>(::GetProcAddress(module, "MagInitialize")));
            m.Uninitialize = reinterpret_cast<Magnifier::Init>(
                reinterpret_cast<void*>(::GetProcAddress(module, "MagUninitialize")));
            m.Set = reinterpret_cast<Magnifier::SetTransform>(
                reinterpret_cast<void*>(::GetProcAddress(module, "MagSetFullscreenTransform")));
            m.Get = reinterpret_cast<Magnifier::GetTransform>(
                reinterpret_cast<void*>(::GetProcAddress(module, "MagGetFullscreenTransform")));
        }
        return m;
    }();
    return magnifier;
}

} // namespace

std::uint32_t Win32Input::SendInput(std::uint32_t count, const ports::InputEvent* inputs, std::int32_t size) {
    if (inputs == nullptr || count == 0 || size != static_cast<std::int32_t>(sizeof(ports::InputEvent))) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::vector<INPUT> native(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        native[i] = INPUT{};
        native[i].type = inputs[i].type;
        if (inputs[i].type == ports::kInputMouse) {
            native[i].mi.dx = inputs[i].mi.dx;
            native[i].mi.dy = inputs[i].mi.dy;
            native[i].mi.mouseData = inputs[i].mi.mouseData;
            native[i].mi.dwFlags = inputs[i].mi.dwFlags;
            native[i].mi.time = inputs[i].mi.time;
            native[i].mi.dwExtraInfo = inputs[i].mi.dwExtraInfo;
        } else {
            native[i].ki.wVk = inputs[i].ki.wVk;
            native[i].ki.wScan = inputs[i].ki.wScan;
            native[i].ki.dwFlags = inputs[i].ki.dwFlags;
            native[i].ki.time = inputs[i].ki.time;
            native[i].ki.dwExtraInfo = inputs[i].ki.dwExtraInfo;
        }
    }
    return ::SendInput(count, native.data(), sizeof(INPUT));
}

void Win32Input::keybd_event(std::uint8_t vk, std::uint8_t scan, std::uint32_t flags,
                             std::uintptr_t extraInfo) {
    ::keybd_event(vk, scan, flags, extraInfo);
}

void Win32Input::mouse_event(std::uint32_t flags, std::uint32_t dx, std::uint32_t dy, std::uint32_t data,
                             std::uintptr_t extraInfo) {
    ::mouse_event(flags, dx, dy, data, extraInfo);
}

ports::InstanceHandle Win32Input::ShellExecuteA(ports::WindowHandle owner, const char* operation,
                                                const char* file, const char* parameters,
                                                const char* directory, std::int32_t showCommand) {
    const HINSTANCE result =
        ::ShellExecuteA(ToHwnd(owner), operation, file, parameters, directory, showCommand);
    return ports::InstanceHandle{reinterpret_cast<std::uintptr_t>(result)};
}

ports::Bool Win32Input::SetCurrentDirectoryA(const char* path) {
    return ::SetCurrentDirectoryA(path);
}

std::uint32_t Win32Input::GetCurrentDirectoryA(std::uint32_t bufferLength, char* buffer) {
    return ::GetCurrentDirectoryA(bufferLength, buffer);
}

ports::HookHandle Win32Input::SetWindowsHookExA(std::int32_t hookKind, ports::HookProc proc) {
    HOOKPROC trampoline = nullptr;
    if (hookKind == WH_KEYBOARD_LL) {
        g_keyboardHook.store(proc);
        trampoline = KeyboardTrampoline;
    } else if (hookKind == WH_MOUSE_LL) {
        g_mouseHook.store(proc);
        trampoline = MouseTrampoline;
    } else {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return ports::kNoHook;
    }
    const HHOOK hook = ::SetWindowsHookExA(hookKind, trampoline, ::GetModuleHandleA(nullptr), 0);
    return ports::HookHandle{reinterpret_cast<std::uintptr_t>(hook)};
}

ports::Bool Win32Input::UnhookWindowsHookEx(ports::HookHandle hook) {
    return ::UnhookWindowsHookEx(reinterpret_cast<HHOOK>(static_cast<std::uintptr_t>(hook)));
}

ports::Bool Win32Input::MagInitialize() {
    const Magnifier& m = Magnification();
    return m.Initialize != nullptr ? m.Initialize() : FALSE;
}

ports::Bool Win32Input::MagUninitialize() {
    const Magnifier& m = Magnification();
    return m.Uninitialize != nullptr ? m.Uninitialize() : FALSE;
}

ports::Bool Win32Input::MagSetFullscreenTransform(float level, std::int32_t xOffset, std::int32_t yOffset) {
    const Magnifier& m = Magnification();
    return m.Set != nullptr ? m.Set(level, xOffset, yOffset) : FALSE;
}

ports::Bool Win32Input::MagGetFullscreenTransform(float* level, std::int32_t* xOffset,
                                                  std::int32_t* yOffset) {
    const Magnifier& m = Magnification();
    int x = 0;
    int y = 0;
    if (m.Get == nullptr || level == nullptr || !m.Get(level, &x, &y)) {
        return FALSE;
    }
    if (xOffset != nullptr) {
        *xOffset = x;
    }
    if (yOffset != nullptr) {
        *yOffset = y;
    }
    return TRUE;
}

Win32Input& DefaultInput() {
    static Win32Input* const instance = new Win32Input();
    return *instance;
}

} // namespace win32
