// Windows, window messages, timers and the message loop, as package code sees them.
//
// The control center lives in a hidden dialog that receives registered and system messages and its
// timers; its workers start and stop those timers from their own threads; the uninstaller and the
// control center broadcast registered messages to every top-level window. Each member has the name,
// parameter order and result of the Win32 call it stands for, so the Windows implementation forwards
// every call unchanged; the host build (platform/host) runs a simulated window manager whose
// top-level windows are the same z-ordered list the windows port (window.h) enumerates. Parameters
// that the package always passes as null or 0 (the menu and instance of CreateWindowExA, the timer
// procedure of SetTimer) are left out; strings are narrow (the "A" calls) unless a "W" form is given.
//
// Constants carry the values of their Win32 counterparts (named in each comment) under names of
// their own, because the Win32 names are macros in the Windows headers.
//
// Threads: a window belongs to the thread that created it. Posted messages, WM_TIMER and messages
// sent from another thread are delivered on that thread, inside GetMessageA, PeekMessageA, a modal
// dialog run or a SendMessageA it makes itself; these calls are the message side's blocking points.
#pragma once

#include "platform/ports/modules.h"
#include "platform/ports/window.h"

#include <cstdint>

namespace ports {

// ---- Basic types --------------------------------------------------------------------------------

using Bool = std::int32_t;     // BOOL
using WParam = std::uintptr_t; // WPARAM
using LParam = std::intptr_t;  // LPARAM
using LResult = std::intptr_t; // LRESULT
using IntPtr = std::intptr_t;  // INT_PTR, a dialog procedure's and DialogBox's result

// WNDPROC and DLGPROC (64-bit Windows only: one calling convention). A dialog procedure returns
// nonzero when it handled the message (then the dialog's default processing is skipped).
using WindowProc = LResult (*)(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam);
using DialogProc = IntPtr (*)(WindowHandle dialog, std::uint32_t message, WParam wParam, LParam lParam);

// HWND_BROADCAST: PostMessageA and SendMessageA to every top-level window.
constexpr WindowHandle kHwndBroadcast = WindowHandle{0xFFFF};

struct Point {
    std::int32_t X = 0;
    std::int32_t Y = 0;
};

struct Rect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;
};

// MSG.
struct Msg {
    WindowHandle Window = kNoWindow;
    std::uint32_t Message = 0;
    WParam wParam = 0;
    LParam lParam = 0;
    std::uint32_t Time = 0; // milliseconds since start-up
    Point Pt;
};

// WNDCLASSA, with the fields the package uses (icons, cursor and background are set elsewhere).
struct WindowClass {
    std::uint32_t Style = 0;
    WindowProc WndProc = nullptr;
    ModuleHandle Instance = kNoModule;
    const char* ClassName = nullptr;
};

// CREATESTRUCTA, the lParam of WM_CREATE (the fields the package reads).
struct CreateStruct {
    void* CreateParams = nullptr;
    WindowHandle Parent = kNoWindow;
    std::int32_t Cy = 0;
    std::int32_t Cx = 0;
    std::int32_t Y = 0;
    std::int32_t X = 0;
    std::int32_t Style = 0;
    const char* Name = nullptr;
    const char* ClassName = nullptr;
    std::uint32_t ExStyle = 0;
};

// WINDOWPLACEMENT. Length must be sizeof(WindowPlacement) (the Win32 record's size, 44 bytes).
struct WindowPlacement {
    std::uint32_t Length = sizeof(WindowPlacement);
    std::uint32_t Flags = 0;
    std::uint32_t ShowCmd = 0;
    Point MinPosition;
    Point MaxPosition;
    Rect NormalPosition;
};
static_assert(sizeof(WindowPlacement) == 44, "WindowPlacement must match WINDOWPLACEMENT");

// ---- Messages (WM_*) ----------------------------------------------------------------------------

constexpr std::uint32_t kWmNull = 0x0000;             // WM_NULL
constexpr std::uint32_t kWmCreate = 0x0001;           // WM_CREATE
constexpr std::uint32_t kWmDestroy = 0x0002;          // WM_DESTROY
constexpr std::uint32_t kWmClose = 0x0010;            // WM_CLOSE
constexpr std::uint32_t kWmQueryEndSession = 0x0011;  // WM_QUERYENDSESSION
constexpr std::uint32_t kWmQuit = 0x0012;             // WM_QUIT
constexpr std::uint32_t kWmEndSession = 0x0016;       // WM_ENDSESSION
constexpr std::uint32_t kWmSettingChange = 0x001A;    // WM_SETTINGCHANGE
constexpr std::uint32_t kWmSetIcon = 0x0080;          // WM_SETICON: wParam kIconSmall or kIconBig
constexpr std::uint32_t kWmNcDestroy = 0x0082;        // WM_NCDESTROY
constexpr std::uint32_t kWmKeyDown = 0x0100;          // WM_KEYDOWN
constexpr std::uint32_t kWmKeyUp = 0x0101;            // WM_KEYUP
constexpr std::uint32_t kWmChar = 0x0102;             // WM_CHAR
constexpr std::uint32_t kWmSysKeyDown = 0x0104;       // WM_SYSKEYDOWN
constexpr std::uint32_t kWmSysKeyUp = 0x0105;         // WM_SYSKEYUP
constexpr std::uint32_t kWmInitDialog = 0x0110;       // WM_INITDIALOG
constexpr std::uint32_t kWmCommand = 0x0111;          // WM_COMMAND
constexpr std::uint32_t kWmSysCommand = 0x0112;       // WM_SYSCOMMAND
constexpr std::uint32_t kWmTimer = 0x0113;            // WM_TIMER: wParam the timer id
constexpr std::uint32_t kWmPowerBroadcast = 0x0218;   // WM_POWERBROADCAST
constexpr std::uint32_t kWmDeviceChange = 0x0219;     // WM_DEVICECHANGE
constexpr std::uint32_t kWmWtsSessionChange = 0x02B1; // WM_WTSSESSION_CHANGE
constexpr std::uint32_t kWmUser = 0x0400;             // WM_USER
constexpr std::uint32_t kWmApp = 0x8000;              // WM_APP
constexpr WParam kIconSmall = 0;                      // ICON_SMALL
constexpr WParam kIconBig = 1;                        // ICON_BIG
// RegisterWindowMessageA hands out numbers from this range.
constexpr std::uint32_t kRegisteredMessageFirst = 0xC000;
constexpr std::uint32_t kRegisteredMessageLast = 0xFFFF;

// Dialog command identifiers.
constexpr std::uint32_t kIdOk = 1;     // IDOK
constexpr std::uint32_t kIdCancel = 2; // IDCANCEL

// Virtual keys the dialog manager interprets.
constexpr std::uint32_t kVkReturn = 0x0D; // VK_RETURN
constexpr std::uint32_t kVkEscape = 0x1B; // VK_ESCAPE

// PeekMessageA options.
constexpr std::uint32_t kPmNoRemove = 0x0000; // PM_NOREMOVE
constexpr std::uint32_t kPmRemove = 0x0001;   // PM_REMOVE

// ---- Window longs, styles, placement ------------------------------------------------------------

constexpr int kGwlStyle = -16;     // GWL_STYLE
constexpr int kGwlExStyle = -20;   // GWL_EXSTYLE
constexpr int kGwlpUserData = -21; // GWLP_USERDATA

constexpr std::uint32_t kWsOverlapped = 0x00000000; // WS_OVERLAPPED
constexpr std::uint32_t kWsPopup = 0x80000000;      // WS_POPUP
constexpr std::uint32_t kWsChild = 0x40000000;      // WS_CHILD
constexpr std::uint32_t kWsVisible = 0x10000000;    // WS_VISIBLE
constexpr std::uint32_t kWsDisabled = 0x08000000;   // WS_DISABLED
constexpr std::uint32_t kWsCaption = 0x00C00000;    // WS_CAPTION
constexpr std::uint32_t kWsSysMenu = 0x00080000;    // WS_SYSMENU

constexpr std::uint32_t kWsExTopmost = 0x00000008;     // WS_EX_TOPMOST
constexpr std::uint32_t kWsExTransparent = 0x00000020; // WS_EX_TRANSPARENT
constexpr std::uint32_t kWsExToolWindow = 0x00000080;  // WS_EX_TOOLWINDOW: no taskbar button
constexpr std::uint32_t kWsExAppWindow = 0x00040000;   // WS_EX_APPWINDOW: a taskbar button
constexpr std::uint32_t kWsExLayered = 0x00080000;     // WS_EX_LAYERED

// ShowWindow commands and WINDOWPLACEMENT.ShowCmd.
constexpr std::uint32_t kSwHide = 0;           // SW_HIDE
constexpr std::uint32_t kSwShowNormal = 1;     // SW_SHOWNORMAL
constexpr std::uint32_t kSwShowMinimized = 2;  // SW_SHOWMINIMIZED
constexpr std::uint32_t kSwShowMaximized = 3;  // SW_SHOWMAXIMIZED
constexpr std::uint32_t kSwShowNoActivate = 4; // SW_SHOWNOACTIVATE
constexpr std::uint32_t kSwShow = 5;           // SW_SHOW
constexpr std::uint32_t kSwShowNa = 8;         // SW_SHOWNA
constexpr std::uint32_t kSwMaximize = 3;       // SW_MAXIMIZE (same value as SW_SHOWMAXIMIZED)
constexpr std::uint32_t kSwMinimize = 6;       // SW_MINIMIZE
constexpr std::uint32_t kSwRestore = 9;        // SW_RESTORE

// WINDOWPLACEMENT.Flags.
constexpr std::uint32_t kWpfSetMinPosition = 0x0001;     // WPF_SETMINPOSITION
constexpr std::uint32_t kWpfRestoreToMaximized = 0x0002; // WPF_RESTORETOMAXIMIZED

// Dialog boxes have this class name.
constexpr const char* kDialogClassName = "#32770";

// ---- The calls ----------------------------------------------------------------------------------

class Messages {
public:
    virtual ~Messages() = default;

    // -- Registered messages: the same name (compared without case) gives the same number in every
    // process, from kRegisteredMessageFirst up; 0 on failure (null or empty name).
    virtual std::uint32_t RegisterWindowMessageA(const char* name) = 0;
    virtual std::uint32_t RegisterWindowMessageW(const wchar_t* name) = 0;

    // -- Window classes and windows. RegisterClassA returns the class atom (0 on failure, e.g. the
    // name is taken). CreateWindowExA sends WM_CREATE before it returns (a window procedure that
    // returns -1 for it destroys the window and the call returns kNoWindow). A top-level window
    // goes to the top of the desktop's z-order. DestroyWindow sends WM_DESTROY, then WM_NCDESTROY,
    // kills the window's timers and drops its queued messages; only the owning thread may call it.
    virtual std::uint16_t RegisterClassA(const WindowClass* windowClass) = 0;
    virtual WindowHandle CreateWindowExA(std::uint32_t exStyle, const char* className, const char* windowName,
                                         std::uint32_t style, int x, int y, int width, int height,
                                         WindowHandle parent, void* param) = 0;
    virtual LResult DefWindowProcA(WindowHandle window, std::uint32_t message, WParam wParam,
                                   LParam lParam) = 0;
    virtual Bool DestroyWindow(WindowHandle window) = 0;
    virtual Bool IsWindow(WindowHandle window) = 0;
    // The thread that created the window (0 for none); *processId (may be null) gets its process.
    virtual std::uint32_t GetWindowThreadProcessId(WindowHandle window, std::uint32_t* processId) = 0;

    // -- Dialogs. templateId is the dialog resource (MAKEINTRESOURCE) in `instance`. The dialog
    // procedure gets WM_INITDIALOG with initParam first. DialogBoxParamA runs a modal loop on the
    // calling thread until EndDialog is called (its result is returned) or the dialog window is
    // destroyed otherwise (then 0 unless EndDialog had set a result); a WM_QUIT ends the run too
    // and stays queued for the loop outside it. CreateDialogParamA makes a modeless dialog; the
    // caller's loop hands its messages to IsDialogMessageA. A program that must see messages before
    // the dialog manager does (to swallow keys, as a class library's modal run does) makes its modal
    // dialog that way, with its own loop that ends once the window is gone (IsWindow).
    virtual IntPtr DialogBoxParamA(ModuleHandle instance, int templateId, WindowHandle parent,
                                   DialogProc proc, LParam initParam) = 0;
    virtual WindowHandle CreateDialogParamA(ModuleHandle instance, int templateId, WindowHandle parent,
                                            DialogProc proc, LParam initParam) = 0;
    // Ends a modal dialog's loop with `result` (the window is destroyed when the loop ends).
    virtual Bool EndDialog(WindowHandle dialog, IntPtr result) = 0;
    // Dialog keyboard handling for `dialog`'s messages: Escape gives WM_COMMAND IDCANCEL, Return
    // WM_COMMAND IDOK; any other message for the dialog is dispatched. Nonzero when it took the
    // message (the caller then neither translates nor dispatches it).
    virtual Bool IsDialogMessageA(WindowHandle dialog, Msg* msg) = 0;

    // -- The message loop. GetMessageA blocks until a message for the calling thread's windows (or
    // the thread) is there; it returns 0 for WM_QUIT, -1 on error, otherwise nonzero. Sent messages
    // from other threads are delivered (their window procedures run) inside these calls. A filter of
    // kNoWindow and 0, 0 takes every message.
    virtual Bool GetMessageA(Msg* msg, WindowHandle window, std::uint32_t filterMin,
                             std::uint32_t filterMax) = 0;
    virtual Bool PeekMessageA(Msg* msg, WindowHandle window, std::uint32_t filterMin, std::uint32_t filterMax,
                              std::uint32_t removeMessage) = 0;
    virtual Bool TranslateMessage(const Msg* msg) = 0;
    virtual LResult DispatchMessageA(const Msg* msg) = 0;
    // Queues WM_QUIT for the calling thread (delivered once its queue is otherwise empty).
    virtual void PostQuitMessage(int exitCode) = 0;

    // -- Posting and sending. kHwndBroadcast reaches every top-level window. PostMessageA returns at
    // once; SendMessageA runs the window procedure on the window's thread and waits for its result
    // (0 for a broadcast). Both fail (0) for a window that does not exist.
    virtual Bool PostMessageA(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) = 0;
    virtual LResult SendMessageA(WindowHandle window, std::uint32_t message, WParam wParam,
                                 LParam lParam) = 0;
    virtual Bool PostThreadMessageA(std::uint32_t threadId, std::uint32_t message, WParam wParam,
                                    LParam lParam) = 0;

    // -- Timers: WM_TIMER with wParam = id on the window's thread every `elapse` ms (at most one
    // pending per timer). Setting an existing id restarts it with the new period. Any thread may
    // set or kill a window's timer. SetTimer returns the id (0 on failure).
    virtual std::uintptr_t SetTimer(WindowHandle window, std::uintptr_t id, std::uint32_t elapse) = 0;
    virtual Bool KillTimer(WindowHandle window, std::uintptr_t id) = 0;

    // -- Styles and placement.
    virtual std::int32_t GetWindowLongA(WindowHandle window, int index) = 0;
    virtual std::int32_t SetWindowLongA(WindowHandle window, int index,
                                        std::int32_t value) = 0; // the old value
    virtual std::intptr_t GetWindowLongPtrA(WindowHandle window, int index) = 0;
    virtual std::intptr_t SetWindowLongPtrA(WindowHandle window, int index, std::intptr_t value) = 0;
    virtual Bool GetWindowPlacement(WindowHandle window, WindowPlacement* placement) = 0;
    virtual Bool SetWindowPlacement(WindowHandle window, const WindowPlacement* placement) = 0;
    // Nonzero when the window was visible before the call. Any program's window may be given (the
    // hook library's window commands act on the foreground window).
    virtual Bool ShowWindow(WindowHandle window, int command) = 0;
};

} // namespace ports
