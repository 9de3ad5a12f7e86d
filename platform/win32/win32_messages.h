// The messages port over the Win32 window manager: registered messages, classes and windows,
// dialogs, the message loop, timers and window data.
#pragma once

#include "platform/ports/messages.h"

namespace win32 {

// The messages port implemented on the Win32 window manager. Window and dialog procedures are
// reached through native trampolines that look up the port procedure, and the other calls forward
// with handle and record conversion.
class Win32Messages final : public ports::Messages {
public:
    std::uint32_t RegisterWindowMessageA(const char* name) override;
    std::uint32_t RegisterWindowMessageW(const wchar_t* name) override;
    // Returns the system class atom, or 0 with the last error set. It also records the port
    // procedure and the class's module for later creation.
    std::uint16_t RegisterClassA(const ports::WindowClass* windowClass) override;
    // Uses the module recorded for className by RegisterClassA, otherwise the executable's module.
    ports::WindowHandle CreateWindowExA(std::uint32_t exStyle, const char* className, const char* windowName,
                                        std::uint32_t style, int x, int y, int width, int height,
                                        ports::WindowHandle parent, void* param) override;
    ports::LResult DefWindowProcA(ports::WindowHandle window, std::uint32_t message, ports::WParam wParam,
                                  ports::LParam lParam) override;
    ports::Bool DestroyWindow(ports::WindowHandle window) override;
    // FALSE for the port's no-window value without asking the system.
    ports::Bool IsWindow(ports::WindowHandle window) override;
    std::uint32_t GetWindowThreadProcessId(ports::WindowHandle window, std::uint32_t* processId) override;
    // Blocks until EndDialog and returns its result. proc receives initParam with WM_INITDIALOG.
    ports::IntPtr DialogBoxParamA(ports::ModuleHandle instance, int templateId, ports::WindowHandle parent,
                                  ports::DialogProc proc, ports::LParam initParam) override;
    // Returns after WM_INITDIALOG has been delivered. Messages must then reach the dialog through
    // IsDialogMessageA in the caller's loop.
    ports::WindowHandle CreateDialogParamA(ports::ModuleHandle instance, int templateId,
                                           ports::WindowHandle parent, ports::DialogProc proc,
                                           ports::LParam initParam) override;
    ports::Bool EndDialog(ports::WindowHandle dialog, ports::IntPtr result) override;
    ports::Bool IsDialogMessageA(ports::WindowHandle dialog, ports::Msg* msg) override;
    // Returns -1 on error, leaving msg unchanged, and 0 on WM_QUIT.
    ports::Bool GetMessageA(ports::Msg* msg, ports::WindowHandle window, std::uint32_t filterMin,
                            std::uint32_t filterMax) override;
    // msg is written only when a message was found.
    ports::Bool PeekMessageA(ports::Msg* msg, ports::WindowHandle window, std::uint32_t filterMin,
                             std::uint32_t filterMax, std::uint32_t removeMessage) override;
    ports::Bool TranslateMessage(const ports::Msg* msg) override;
    ports::LResult DispatchMessageA(const ports::Msg* msg) override;
    void PostQuitMessage(int exitCode) override;
    ports::Bool PostMessageA(ports::WindowHandle window, std::uint32_t message, ports::WParam wParam,
                             ports::LParam lParam) override;
    ports::LResult SendMessageA(ports::WindowHandle window, std::uint32_t message, ports::WParam wParam,
                                ports::LParam lParam) override;
    ports::Bool PostThreadMessageA(std::uint32_t threadId, std::uint32_t message, ports::WParam wParam,
                                   ports::LParam lParam) override;
    std::uintptr_t SetTimer(ports::WindowHandle window, std::uintptr_t id, std::uint32_t elapse) override;
    ports::Bool KillTimer(ports::WindowHandle window, std::uintptr_t id) override;
    std::int32_t GetWindowLongA(ports::WindowHandle window, int index) override;
    std::int32_t SetWindowLongA(ports::WindowHandle window, int index, std::int32_t value) override;
    std::intptr_t GetWindowLongPtrA(ports::WindowHandle window, int index) override;
    std::intptr_t SetWindowLongPtrA(ports::WindowHandle window, int index, std::intptr_t value) override;
    ports::Bool GetWindowPlacement(ports::WindowHandle window, ports::WindowPlacement* placement) override;
    ports::Bool SetWindowPlacement(ports::WindowHandle window,
                                   const ports::WindowPlacement* placement) override;
    ports::Bool ShowWindow(ports::WindowHandle window, int command) override;
};

// A shared instance that is never destroyed.
Win32Messages& DefaultMessages();

} // namespace win32
