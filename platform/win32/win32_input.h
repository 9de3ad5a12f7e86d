// The input port over Win32: synthesized input, window show states, starting programs, the current
// folder, low-level hooks and full-screen magnification.
#pragma once

#include "platform/ports/input.h"

namespace win32 {

class Win32Input final : public ports::Input {
public:
    std::uint32_t SendInput(std::uint32_t count, const ports::InputEvent* inputs, std::int32_t size) override;
    void keybd_event(std::uint8_t vk, std::uint8_t scan, std::uint32_t flags,
                     std::uintptr_t extraInfo) override;
    void mouse_event(std::uint32_t flags, std::uint32_t dx, std::uint32_t dy, std::uint32_t data,
                     std::uintptr_t extraInfo) override;
    ports::InstanceHandle ShellExecuteA(ports::WindowHandle owner, const char* operation, const char* file,
                                        const char* parameters, const char* directory,
                                        std::int32_t showCommand) override;
    ports::Bool SetCurrentDirectoryA(const char* path) override;
    std::uint32_t GetCurrentDirectoryA(std::uint32_t bufferLength, char* buffer) override;
    ports::HookHandle SetWindowsHookExA(std::int32_t hookKind, ports::HookProc proc) override;
    ports::Bool UnhookWindowsHookEx(ports::HookHandle hook) override;
    ports::Bool MagInitialize() override;
    ports::Bool MagUninitialize() override;
    ports::Bool MagSetFullscreenTransform(float level, std::int32_t xOffset, std::int32_t yOffset) override;
    ports::Bool MagGetFullscreenTransform(float* level, std::int32_t* xOffset,
                                          std::int32_t* yOffset) override;
};

Win32Input& DefaultInput();

} // namespace win32
