// Synthesized input and the few shell, window and magnifier calls that carry out an action.
//
// The hook library turns action codes into key strokes, wheel steps, clicks, window commands, a
// started program or a magnifier change, and installs the low-level mouse and keyboard hooks. Each
// member has the name, parameter order and result of the Win32 call it stands for (SendInput,
// keybd_event, mouse_event, ShellExecuteA, Set/GetCurrentDirectoryA, SetWindowsHookExA,
// UnhookWindowsHookEx and the magnification calls), so the Windows implementation forwards every call
// unchanged and the host build (platform/host/host_input.h) records what would have reached the system.
// Window commands (ShowWindow) belong to the messages port (platform/ports/messages.h).
//
// Constants carry the values of their Win32 counterparts (named in each comment) under names of
// their own, because the Win32 names are macros in the Windows headers.
#pragma once

#include "platform/ports/window.h"

#include <cstdint>

namespace ports {

using Bool = std::int32_t; // Win32 BOOL

// INPUT.type
constexpr std::uint32_t kInputMouse = 0;    // INPUT_MOUSE
constexpr std::uint32_t kInputKeyboard = 1; // INPUT_KEYBOARD

// KEYBDINPUT.dwFlags / keybd_event flags
constexpr std::uint32_t kKeyEventExtendedKey = 0x0001; // KEYEVENTF_EXTENDEDKEY
constexpr std::uint32_t kKeyEventKeyUp = 0x0002;       // KEYEVENTF_KEYUP

// MOUSEINPUT.dwFlags / mouse_event flags
constexpr std::uint32_t kMouseEventMove = 0x0001;       // MOUSEEVENTF_MOVE
constexpr std::uint32_t kMouseEventLeftDown = 0x0002;   // MOUSEEVENTF_LEFTDOWN
constexpr std::uint32_t kMouseEventLeftUp = 0x0004;     // MOUSEEVENTF_LEFTUP
constexpr std::uint32_t kMouseEventRightDown = 0x0008;  // MOUSEEVENTF_RIGHTDOWN
constexpr std::uint32_t kMouseEventRightUp = 0x0010;    // MOUSEEVENTF_RIGHTUP
constexpr std::uint32_t kMouseEventMiddleDown = 0x0020; // MOUSEEVENTF_MIDDLEDOWN
constexpr std::uint32_t kMouseEventMiddleUp = 0x0040;   // MOUSEEVENTF_MIDDLEUP
constexpr std::uint32_t kMouseEventWheel = 0x0800;      // MOUSEEVENTF_WHEEL
constexpr std::uint32_t kMouseEventHWheel = 0x1000;     // MOUSEEVENTF_HWHEEL
constexpr std::int32_t kWheelDelta = 120;               // WHEEL_DELTA

// Virtual-key codes the hook library sends (VK_*).
constexpr std::uint8_t kVkTab = 0x09;
constexpr std::uint8_t kVkShift = 0x10;
constexpr std::uint8_t kVkControl = 0x11;
constexpr std::uint8_t kVkMenu = 0x12; // Alt
constexpr std::uint8_t kVkPrior = 0x21;
constexpr std::uint8_t kVkNext = 0x22;
constexpr std::uint8_t kVkEnd = 0x23;
constexpr std::uint8_t kVkHome = 0x24;
constexpr std::uint8_t kVkLeft = 0x25;
constexpr std::uint8_t kVkUp = 0x26;
constexpr std::uint8_t kVkRight = 0x27;
constexpr std::uint8_t kVkDown = 0x28;
constexpr std::uint8_t kVkD = 0x44;
constexpr std::uint8_t kVkLWin = 0x5B;
constexpr std::uint8_t kVkF4 = 0x73;
constexpr std::uint8_t kVkBrowserBack = 0xA6;
constexpr std::uint8_t kVkBrowserForward = 0xA7;
constexpr std::uint8_t kVkOemPlus = 0xBB;
constexpr std::uint8_t kVkOemComma = 0xBC;
constexpr std::uint8_t kVkOemMinus = 0xBD;
constexpr std::uint8_t kVkOemPeriod = 0xBE;

// The show command ShellExecuteA starts programs with (SW_SHOWNORMAL).
constexpr std::int32_t kShellShowNormal = 1;

// SetWindowsHookExA hook kinds.
constexpr std::int32_t kWhKeyboardLl = 13; // WH_KEYBOARD_LL
constexpr std::int32_t kWhMouseLl = 14;    // WH_MOUSE_LL

struct MouseInput { // MOUSEINPUT
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::uint32_t mouseData = 0; // wheel amount (signed, in WHEEL_DELTA units) for the wheel flags
    std::uint32_t dwFlags = 0;
    std::uint32_t time = 0;
    std::uintptr_t dwExtraInfo = 0;
};

struct KeyboardInput { // KEYBDINPUT
    std::uint16_t wVk = 0;
    std::uint16_t wScan = 0;
    std::uint32_t dwFlags = 0;
    std::uint32_t time = 0;
    std::uintptr_t dwExtraInfo = 0;
};

struct InputEvent { // INPUT
    std::uint32_t type = kInputKeyboard;
    union {
        MouseInput mi;
        KeyboardInput ki;
    };
    InputEvent() : ki() {}
};

// A module instance as ShellExecuteA returns it: values above 32 mean success, the others are the
// error codes below.
enum class InstanceHandle : std::uintptr_t {};
constexpr std::uintptr_t kSeErrFileNotFound = 2; // ERROR_FILE_NOT_FOUND
constexpr std::uintptr_t kSeErrPathNotFound = 3; // ERROR_PATH_NOT_FOUND

// A hook as SetWindowsHookExA returns it; zero on failure.
enum class HookHandle : std::uintptr_t {};
constexpr HookHandle kNoHook = HookHandle{0};
using HookProc = std::intptr_t (*)(std::int32_t code, std::uintptr_t wParam, std::intptr_t lParam);

class Input {
public:
    virtual ~Input() = default;

    // Queues `count` inputs in order as one uninterruptible sequence; returns how many were queued
    // (0 when `size` is not sizeof(InputEvent) or the input is blocked).
    virtual std::uint32_t SendInput(std::uint32_t count, const InputEvent* inputs, std::int32_t size) = 0;
    virtual void keybd_event(std::uint8_t vk, std::uint8_t scan, std::uint32_t flags,
                             std::uintptr_t extraInfo) = 0;
    virtual void mouse_event(std::uint32_t flags, std::uint32_t dx, std::uint32_t dy, std::uint32_t data,
                             std::uintptr_t extraInfo) = 0;

    // Opens or runs `file` with `operation` ("open", or null for the default verb) in `directory`
    // (null: the caller's current directory).
    virtual InstanceHandle ShellExecuteA(WindowHandle owner, const char* operation, const char* file,
                                         const char* parameters, const char* directory,
                                         std::int32_t showCommand) = 0;

    // The process's current folder, which ShellExecuteA starts a program in when given no folder.
    // GetCurrentDirectoryA returns the length without the zero, or the size needed (with the zero)
    // when the buffer is too small.
    virtual Bool SetCurrentDirectoryA(const char* path) = 0;
    virtual std::uint32_t GetCurrentDirectoryA(std::uint32_t bufferLength, char* buffer) = 0;

    // Low-level hooks are global (module and thread 0 in the package's calls, left out here).
    virtual HookHandle SetWindowsHookExA(std::int32_t hookKind, HookProc proc) = 0;
    virtual Bool UnhookWindowsHookEx(HookHandle hook) = 0;

    // Full-screen magnification: level 1.0 is none; offsets are the magnified area's top-left corner.
    virtual Bool MagInitialize() = 0;
    virtual Bool MagUninitialize() = 0;
    virtual Bool MagSetFullscreenTransform(float level, std::int32_t xOffset, std::int32_t yOffset) = 0;
    virtual Bool MagGetFullscreenTransform(float* level, std::int32_t* xOffset, std::int32_t* yOffset) = 0;
};

} // namespace ports
