// Forwarding, with one layer the port's types make necessary: window and dialog procedures of the
// port take a WindowHandle, not an HWND, so the system calls a trampoline of ours that finds the
// port procedure and calls it.
//   - Window classes: RegisterClassA registers the trampoline and remembers the port procedure by
//     class atom (and the module by class name, which CreateWindowExA needs to find the class).
//     WM_NCCREATE and WM_CREATE carry a CREATESTRUCT; the port procedure gets the port's record.
//   - Dialogs: the port procedure and its init parameter travel to WM_INITDIALOG in a record on the
//     caller's stack (both calls deliver WM_INITDIALOG before they return); from then on a window
//     property holds the procedure. Messages that arrive before WM_INITDIALOG (WM_SETFONT) are left
//     to the dialog manager.
#include "platform/win32/win32_messages.h"

#include "platform/win32/win32_handles.h"

#include <windows.h>

#include <cctype>
#include <map>
#include <mutex>
#include <string>

// The port's message constants must equal the system's, so message numbers are forwarded to and
// from the system without translation.
static_assert(ports::kWmCreate == WM_CREATE && ports::kWmTimer == WM_TIMER &&
                  ports::kWmInitDialog == WM_INITDIALOG && ports::kWmCommand == WM_COMMAND,
              "message numbers pass through");
// The window data indexes are handed to GetWindowLongA, SetWindowLongA and the Ptr variants
// unchanged, so they must match the system's values.
static_assert(ports::kGwlpUserData == GWLP_USERDATA && ports::kGwlStyle == GWL_STYLE,
              "window data indexes pass through");
// PeekMessageA's removeMessage and ShowWindow's command are forwarded raw, so these flags must
// keep their system values.
static_assert(ports::kPmRemove == PM_REMOVE && ports::kSwShow == SW_SHOW, "flags pass through");

namespace win32 {

namespace {

// Name of the per-dialog window property that holds the port dialog procedure from WM_INITDIALOG
// through WM_NCDESTROY.
constexpr const char* kDialogProcProperty = "ZYRPortDialogProc";

// Guards both maps below, since RegisterClassA, CreateWindowExA and the window trampoline may
// touch them from different threads.
std::mutex g_classMutex;
// Keyed by the atom the system returned, which is what GetClassWord(GCW_ATOM) yields for any
// window of that class. Entries are only added or overwritten here.
std::map<ATOM, ports::WindowProc> g_classProcs;
// Win32 class names are case-insensitive, so "MyWnd" and "MYWND" must find the same module.
std::map<std::string, HINSTANCE> g_classModules; // by case-folded class name

// Lowercases byte by byte in the C locale of std::tolower, and treats a null name as the empty
// string. The unsigned char cast keeps bytes above 0x7F from reaching tolower as negative values.
std::string Fold(const char* name) {
    std::string folded = name != nullptr ? name : "";
    for (char& c : folded) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return folded;
}

// Returns nullptr for a class not registered through this port. The lock is released on return,
// before the caller runs the port procedure, so that procedure may itself register classes or
// create windows.
ports::WindowProc ProcOf(HWND window) {
    const ATOM atom = static_cast<ATOM>(::GetClassWord(window, GCW_ATOM));
    std::lock_guard<std::mutex> lock(g_classMutex);
    const auto found = g_classProcs.find(atom);
    return found != g_classProcs.end() ? found->second : nullptr;
}

// Native procedure of every class registered here. It turns the HWND into a WindowHandle and hands
// each message to the port procedure found by class atom.
LRESULT CALLBACK WindowTrampoline(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const ports::WindowProc proc = ProcOf(window);
    // Without a known port procedure, the message gets default handling instead of being dropped.
    if (proc == nullptr) {
        return ::DefWindowProcA(window, message, wParam, lParam);
    }
    // Only these two messages carry a CREATESTRUCTA pointer in lParam. Every other message's
    // lParam passes through untouched.
    if ((message == WM_NCCREATE || message == WM_CREATE) && lParam != 0) {
        const CREATESTRUCTA& native = *reinterpret_cast<const CREATESTRUCTA*>(lParam);
        // Built on this frame, so the address the port procedure receives is valid only for that
        // call. Changes the procedure makes to it are not copied back to the native structure.
        ports::CreateStruct create;
        create.CreateParams = native.lpCreateParams;
        create.Parent = FromHwnd(native.hwndParent);
        create.Cy = native.cy;
        create.Cx = native.cx;
        create.Y = native.y;
        create.X = native.x;
        create.Style = native.style;
        create.Name = native.lpszName;
        // A class named by atom (MAKEINTATOM) arrives as a small integer whose high word is zero,
        // for example 0x0000C001. Such a value is not a string, so the port record gets nullptr.
        create.ClassName =
            HIWORD(reinterpret_cast<std::uintptr_t>(native.lpszClass)) != 0 ? native.lpszClass : nullptr;
        create.ExStyle = native.dwExStyle;
        // The procedure's result is returned as is. For WM_NCCREATE, FALSE makes the system abort
        // the window's creation.
        return proc(FromHwnd(window), message, wParam, reinterpret_cast<LPARAM>(&create));
    }
    return proc(FromHwnd(window), message, wParam, lParam);
}

// Filled by DialogBoxParamA or CreateDialogParamA and read only by DialogTrampoline's
// WM_INITDIALOG branch. Its address travels as the dialog's init parameter.
struct DialogStart {
    ports::DialogProc Proc = nullptr;
    ports::LParam InitParam = 0;
};

// Native procedure of every dialog created here. It routes messages to the port dialog procedure
// once WM_INITDIALOG has stored that procedure on the window.
INT_PTR CALLBACK DialogTrampoline(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // On this message lParam is the DialogStart address passed to the dialog creation call, not
    // the caller's init parameter.
    if (message == WM_INITDIALOG) {
        const DialogStart* start = reinterpret_cast<const DialogStart*>(lParam);
        // With no procedure, TRUE lets the dialog manager set the default focus. No property is
        // stored, so every later message falls to the FALSE branch below.
        if (start == nullptr || start->Proc == nullptr) {
            return TRUE;
        }
        ::SetPropA(dialog, kDialogProcProperty, reinterpret_cast<HANDLE>(start->Proc));
        // The property is set first, so messages the port procedure sends to its own dialog during
        // WM_INITDIALOG already reach it. The procedure sees the caller's initParam in place of
        // the DialogStart address.
        return start->Proc(FromHwnd(dialog), message, wParam, start->InitParam);
    }
    // GetPropA yields null when no property exists, for example for WM_SETFONT before
    // WM_INITDIALOG, or after WM_NCDESTROY.
    const auto proc = reinterpret_cast<ports::DialogProc>(::GetPropA(dialog, kDialogProcProperty));
    if (proc == nullptr) {
        // FALSE tells the dialog manager the message was not handled, so it applies its default
        // processing.
        return FALSE;
    }
    const INT_PTR result = proc(FromHwnd(dialog), message, wParam, lParam);
    // WM_NCDESTROY is the last message a window receives. The property is removed only after the
    // port procedure has seen it.
    if (message == WM_NCDESTROY) {
        ::RemovePropA(dialog, kDialogProcProperty);
    }
    return result;
}

// ModuleHandle holds the module's address as an integer. Widening through uintptr_t restores the
// pointer bit for bit.
HINSTANCE ToInstance(ports::ModuleHandle module) {
    return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(module));
}

// Zeroing first leaves every MSG field that has no ports::Msg counterpart at zero rather than
// indeterminate.
void ToNative(const ports::Msg& from, MSG* to) {
    *to = MSG{};
    to->hwnd = ToHwnd(from.Window);
    to->message = from.Message;
    to->wParam = from.wParam;
    to->lParam = from.lParam;
    to->time = from.Time;
    to->pt.x = from.Pt.X;
    to->pt.y = from.Pt.Y;
}

// Writes only the seven fields it names. Any other member of ports::Msg keeps its previous value.
void FromNative(const MSG& from, ports::Msg* to) {
    to->Window = FromHwnd(from.hwnd);
    to->Message = from.message;
    to->wParam = from.wParam;
    to->lParam = from.lParam;
    to->Time = from.time;
    to->Pt.X = from.pt.x;
    to->Pt.Y = from.pt.y;
}

} // namespace

// Returns the system's message number, or 0 on failure, with the last error set by the system.
std::uint32_t Win32Messages::RegisterWindowMessageA(const char* name) {
    return ::RegisterWindowMessageA(name);
}

std::uint32_t Win32Messages::RegisterWindowMessageW(const wchar_t* name) {
    return ::RegisterWindowMessageW(name);
}

// Returns the class atom, or 0 on failure. A missing class record or procedure is reported like a
// system failure, through the last error.
std::uint16_t Win32Messages::RegisterClassA(const ports::WindowClass* windowClass) {
    if (windowClass == nullptr || windowClass->WndProc == nullptr) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Zero-initialised, so class and window extra bytes, icon, background brush and menu are all
    // left empty. Only the cursor is set, always to the arrow.
    WNDCLASSA native = {};
    native.style = windowClass->Style;
    // All port classes share one native procedure. Which port procedure runs is decided per
    // message from the window's class atom.
    native.lpfnWndProc = WindowTrampoline;
    native.hInstance = ToInstance(windowClass->Instance);
    native.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
    native.lpszClassName = windowClass->ClassName;
    // On failure, for example a duplicate class name in the same module, the atom is 0 and neither
    // map is touched.
    const ATOM atom = ::RegisterClassA(&native);
    if (atom != 0) {
        std::lock_guard<std::mutex> lock(g_classMutex);
        g_classProcs[atom] = windowClass->WndProc;
        // Stores the module from the native record, the same value just registered, keyed by the
        // folded name for CreateWindowExA's lookup.
        g_classModules[Fold(windowClass->ClassName)] = native.hInstance;
    }
    return atom;
}

// Finds the module the class was registered under. A name not registered here, including a null
// one, falls back to the executable's module.
ports::WindowHandle Win32Messages::CreateWindowExA(std::uint32_t exStyle, const char* className,
                                                   const char* windowName, std::uint32_t style, int x, int y,
                                                   int width, int height, ports::WindowHandle parent,
                                                   void* param) {
    HINSTANCE instance = nullptr;
    {
        // The lock is scoped to the lookup and released before the system call. Creation sends
        // WM_NCCREATE and WM_CREATE synchronously to WindowTrampoline, which takes the same
        // non-recursive mutex in ProcOf.
        std::lock_guard<std::mutex> lock(g_classMutex);
        const auto found = g_classModules.find(Fold(className));
        instance = found != g_classModules.end() ? found->second : ::GetModuleHandleA(nullptr);
    }
    // No menu handle is passed. param reaches the port procedure as CreateStruct::CreateParams,
    // and a failed creation maps a null HWND through FromHwnd.
    return FromHwnd(::CreateWindowExA(exStyle, className, windowName, style, x, y, width, height,
                                      ToHwnd(parent), nullptr, instance, param));
}

ports::LResult Win32Messages::DefWindowProcA(ports::WindowHandle window, std::uint32_t message,
                                             ports::WParam wParam, ports::LParam lParam) {
    return ::DefWindowProcA(ToHwnd(window), message, wParam, lParam);
}

ports::Bool Win32Messages::DestroyWindow(ports::WindowHandle window) {
    return ::DestroyWindow(ToHwnd(window));
}

// The port's no-window value answers FALSE without a system call.
ports::Bool Win32Messages::IsWindow(ports::WindowHandle window) {
    return window != ports::kNoWindow && ::IsWindow(ToHwnd(window));
}

// processId is optional. The thread id is returned, and the system returns 0 for an invalid
// window.
std::uint32_t Win32Messages::GetWindowThreadProcessId(ports::WindowHandle window, std::uint32_t* processId) {
    DWORD process = 0;
    const DWORD thread = ::GetWindowThreadProcessId(ToHwnd(window), &process);
    if (processId != nullptr) {
        *processId = process;
    }
    return thread;
}

// Modal: returns the value given to EndDialog, or the system's failure value. start stays alive on
// this frame for the whole modal loop. MAKEINTRESOURCEA limits templates to numeric resource ids.
ports::IntPtr Win32Messages::DialogBoxParamA(ports::ModuleHandle instance, int templateId,
                                             ports::WindowHandle parent, ports::DialogProc proc,
                                             ports::LParam initParam) {
    DialogStart start{proc, initParam};
    return ::DialogBoxParamA(ToInstance(instance), MAKEINTRESOURCEA(templateId), ToHwnd(parent),
                             DialogTrampoline, reinterpret_cast<LPARAM>(&start));
}

// Modeless: returns once the dialog exists. By then WM_INITDIALOG has copied the procedure into
// the window property, so start can go out of scope.
ports::WindowHandle Win32Messages::CreateDialogParamA(ports::ModuleHandle instance, int templateId,
                                                      ports::WindowHandle parent, ports::DialogProc proc,
                                                      ports::LParam initParam) {
    DialogStart start{proc, initParam};
    return FromHwnd(::CreateDialogParamA(ToInstance(instance), MAKEINTRESOURCEA(templateId), ToHwnd(parent),
                                         DialogTrampoline, reinterpret_cast<LPARAM>(&start)));
}

ports::Bool Win32Messages::EndDialog(ports::WindowHandle dialog, ports::IntPtr result) {
    return ::EndDialog(ToHwnd(dialog), result);
}

// The system sees a local copy, so any change it makes to the message is not reflected in msg.
ports::Bool Win32Messages::IsDialogMessageA(ports::WindowHandle dialog, ports::Msg* msg) {
    if (msg == nullptr) {
        return FALSE;
    }
    MSG native;
    ToNative(*msg, &native);
    return ::IsDialogMessageA(ToHwnd(dialog), &native);
}

// The raw BOOL is returned: nonzero for a message, 0 for WM_QUIT (still copied out), and -1 on
// error, in which case msg is left unchanged.
ports::Bool Win32Messages::GetMessageA(ports::Msg* msg, ports::WindowHandle window, std::uint32_t filterMin,
                                       std::uint32_t filterMax) {
    MSG native = {};
    const BOOL result = ::GetMessageA(&native, ToHwnd(window), filterMin, filterMax);
    if (result != -1 && msg != nullptr) {
        FromNative(native, msg);
    }
    return result;
}

// msg is filled only when a message was available. removeMessage is forwarded unchanged, for
// example kPmRemove.
ports::Bool Win32Messages::PeekMessageA(ports::Msg* msg, ports::WindowHandle window, std::uint32_t filterMin,
                                        std::uint32_t filterMax, std::uint32_t removeMessage) {
    MSG native = {};
    const BOOL result = ::PeekMessageA(&native, ToHwnd(window), filterMin, filterMax, removeMessage);
    if (result && msg != nullptr) {
        FromNative(native, msg);
    }
    return result;
}

ports::Bool Win32Messages::TranslateMessage(const ports::Msg* msg) {
    if (msg == nullptr) {
        return FALSE;
    }
    MSG native;
    ToNative(*msg, &native);
    return ::TranslateMessage(&native);
}

// For a window of a port class, dispatching reaches WindowTrampoline and from there the port
// procedure.
ports::LResult Win32Messages::DispatchMessageA(const ports::Msg* msg) {
    if (msg == nullptr) {
        return 0;
    }
    MSG native;
    ToNative(*msg, &native);
    return ::DispatchMessageA(&native);
}

void Win32Messages::PostQuitMessage(int exitCode) {
    ::PostQuitMessage(exitCode);
}

ports::Bool Win32Messages::PostMessageA(ports::WindowHandle window, std::uint32_t message,
                                        ports::WParam wParam, ports::LParam lParam) {
    return ::PostMessageA(ToHwnd(window), message, wParam, lParam);
}

ports::LResult Win32Messages::SendMessageA(ports::WindowHandle window, std::uint32_t message,
                                           ports::WParam wParam, ports::LParam lParam) {
    return ::SendMessageA(ToHwnd(window), message, wParam, lParam);
}

ports::Bool Win32Messages::PostThreadMessageA(std::uint32_t threadId, std::uint32_t message,
                                              ports::WParam wParam, ports::LParam lParam) {
    return ::PostThreadMessageA(threadId, message, wParam, lParam);
}

// With no timer procedure, each expiry posts WM_TIMER to the window. The return value is the timer
// id, or 0 on failure.
std::uintptr_t Win32Messages::SetTimer(ports::WindowHandle window, std::uintptr_t id, std::uint32_t elapse) {
    return ::SetTimer(ToHwnd(window), id, elapse, nullptr);
}

ports::Bool Win32Messages::KillTimer(ports::WindowHandle window, std::uintptr_t id) {
    return ::KillTimer(ToHwnd(window), id);
}

// index passes through unchanged, so kGwlStyle selects GWL_STYLE.
std::int32_t Win32Messages::GetWindowLongA(ports::WindowHandle window, int index) {
    return ::GetWindowLongA(ToHwnd(window), index);
}

std::int32_t Win32Messages::SetWindowLongA(ports::WindowHandle window, int index, std::int32_t value) {
    return ::SetWindowLongA(ToHwnd(window), index, value);
}

// With kGwlpUserData, this reads the pointer-sized slot that SetWindowLongPtrA writes.
std::intptr_t Win32Messages::GetWindowLongPtrA(ports::WindowHandle window, int index) {
    return ::GetWindowLongPtrA(ToHwnd(window), index);
}

std::intptr_t Win32Messages::SetWindowLongPtrA(ports::WindowHandle window, int index, std::intptr_t value) {
    return ::SetWindowLongPtrA(ToHwnd(window), index, value);
}

// The system requires length to be set before the call. On failure placement is left unchanged.
ports::Bool Win32Messages::GetWindowPlacement(ports::WindowHandle window, ports::WindowPlacement* placement) {
    if (placement == nullptr) {
        return FALSE;
    }
    WINDOWPLACEMENT native = {};
    native.length = sizeof(native);
    if (!::GetWindowPlacement(ToHwnd(window), &native)) {
        return FALSE;
    }
    placement->Flags = native.flags;
    placement->ShowCmd = native.showCmd;
    placement->MinPosition = {native.ptMinPosition.x, native.ptMinPosition.y};
    placement->MaxPosition = {native.ptMaxPosition.x, native.ptMaxPosition.y};
    placement->NormalPosition = {native.rcNormalPosition.left, native.rcNormalPosition.top,
                                 native.rcNormalPosition.right, native.rcNormalPosition.bottom};
    return TRUE;
}

// Every field is converted into a zeroed native record whose length is set, as the system
// requires.
ports::Bool Win32Messages::SetWindowPlacement(ports::WindowHandle window,
                                              const ports::WindowPlacement* placement) {
    if (placement == nullptr) {
        return FALSE;
    }
    WINDOWPLACEMENT native = {};
    native.length = sizeof(native);
    native.flags = placement->Flags;
    native.showCmd = placement->ShowCmd;
    native.ptMinPosition = {placement->MinPosition.X, placement->MinPosition.Y};
    native.ptMaxPosition = {placement->MaxPosition.X, placement->MaxPosition.Y};
    native.rcNormalPosition = {placement->NormalPosition.Left, placement->NormalPosition.Top,
                               placement->NormalPosition.Right, placement->NormalPosition.Bottom};
    return ::SetWindowPlacement(ToHwnd(window), &native);
}

ports::Bool Win32Messages::ShowWindow(ports::WindowHandle window, int command) {
    return ::ShowWindow(ToHwnd(window), command);
}

// Heap-allocated and never deleted, so the object outlives static destruction and stays usable
// while the process ends.
Win32Messages& DefaultMessages() {
    static Win32Messages* const instance = new Win32Messages();
    return *instance;
}

} // namespace win32
