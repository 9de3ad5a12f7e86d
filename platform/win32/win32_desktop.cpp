// Forwarding, with the guards the host desktop gives the same calls: a notification record whose
// size is not the port's fails (so a record from another build cannot be read past its end), its
// tip is copied only up to its zero and always ends in one, resource numbers outside what
// MAKEINTRESOURCE can carry fail before the call, and a missing out-parameter answers 0 rather than
// letting the system write through a null pointer.
#include "platform/win32/win32_desktop.h"

#include "platform/win32/win32_handles.h"

#include <windows.h>

#include <shellapi.h>
#include <wtsapi32.h>

#include <cstring>

// Each port constant must equal the system's own value, so flags and operations are handed to the
// system unchanged; if the two ever differ, the build fails instead of the call misbehaving.
static_assert(ports::kNimAdd == NIM_ADD && ports::kNimModify == NIM_MODIFY && ports::kNimDelete == NIM_DELETE,
              "notification operations pass through");
static_assert(ports::kNifMessage == NIF_MESSAGE && ports::kNifIcon == NIF_ICON && ports::kNifTip == NIF_TIP,
              "notification flags pass through");
// Tip sizes must match, so a port tip that fits its own length also fits the system record's
// szTip.
static_assert(ports::kNotifyTipLength == sizeof(NOTIFYICONDATAA{}.szTip), "tip sizes agree");
static_assert(ports::kTpmRightButton == TPM_RIGHTBUTTON && ports::kSwpHideWindow == SWP_HIDEWINDOW,
              "menu and placement flags pass through");
static_assert(ports::kSpiGetScreenSaverRunning == SPI_GETSCREENSAVERRUNNING &&
                  ports::kSmSwapButton == SM_SWAPBUTTON,
              "system queries pass through");
static_assert(ports::kNotifyForThisSession == NOTIFY_FOR_THIS_SESSION, "session flags pass through");
// kIdcArrow must be the system's integer id for the arrow, so LoadCursorA with no module finds the
// standard arrow through the system fallback.
static_assert(ports::kIdcArrow == 32512, "the standard arrow");

namespace win32 {

namespace {

// The largest value a WORD holds, which is all MAKEINTRESOURCE keeps of an integer id.
constexpr int kLargestResource = 0xFFFF;

// Rejects ids the macro would mangle: 0x10001 would be cut to 1 and load the wrong resource. Zero
// and negatives fail too. Each failure sets ERROR_RESOURCE_NAME_NOT_FOUND so the caller sees a
// load that found nothing.
bool ValidResource(int resource) {
    if (resource <= 0 || resource > kLargestResource) {
        ::SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return false;
    }
    return true;
}

// Port handles are converted through std::uintptr_t in both directions, so the bits of the native
// pointer pass through unchanged.
HINSTANCE ToInstance(ports::ModuleHandle module) {
    return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(module));
}

// The module a resource of `module` is looked up in: the program itself for no module.
HINSTANCE OwnerOf(ports::ModuleHandle module) {
    // GetModuleHandleA(nullptr) is the executable's handle. A null instance would make LoadIcon
    // and LoadCursor look among system resources instead, which is why the loaders below fall back
    // to null separately.
    return module == ports::kNoModule ? ::GetModuleHandleA(nullptr) : ToInstance(module);
}

// Same round trip through std::uintptr_t, for menus.
HMENU ToMenu(ports::MenuHandle menu) {
    return reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(menu));
}

ports::MenuHandle FromMenu(HMENU menu) {
    return ports::MenuHandle{reinterpret_cast<std::uintptr_t>(menu)};
}

HCURSOR ToCursor(ports::CursorHandle cursor) {
    return reinterpret_cast<HCURSOR>(static_cast<std::uintptr_t>(cursor));
}

ports::CursorHandle FromCursor(HCURSOR cursor) {
    return ports::CursorHandle{reinterpret_cast<std::uintptr_t>(cursor)};
}

} // namespace

// Refuses a null record or one of another size with ERROR_INVALID_PARAMETER. Otherwise it rebuilds
// a native record field by field and passes the message code through.
ports::Bool Win32Desktop::Shell_NotifyIconA(std::uint32_t message, const ports::NotifyIconDataA* data) {
    if (data == nullptr || data->Size != sizeof(ports::NotifyIconDataA)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The record is zeroed so every native field not copied below stays empty.
    NOTIFYICONDATAA native = {};
    // The native size goes here, not the port's, because the system reads the native layout.
    native.cbSize = sizeof(native);
    native.hWnd = ToHwnd(data->Window);
    native.uID = data->Id;
    // Flag bits other than message, icon and tip are dropped, so the system reads only the fields
    // filled in here.
    native.uFlags = data->Flags & (NIF_MESSAGE | NIF_ICON | NIF_TIP);
    native.uCallbackMessage = data->CallbackMessage;
    native.hIcon = reinterpret_cast<HICON>(static_cast<std::uintptr_t>(data->Icon));
    // memchr searches only inside the tip buffer, so an unterminated tip is never read past its
    // end.
    const void* end = std::memchr(data->Tip, 0, sizeof data->Tip);
    // With "Hi" followed by a zero, length is 2. With no zero anywhere, length is one less than
    // the buffer, dropping the last character to leave room for the terminator.
    const std::size_t length = end == nullptr
                                   ? sizeof data->Tip - 1
                                   : static_cast<std::size_t>(static_cast<const char*>(end) - data->Tip);
    std::memcpy(native.szTip, data->Tip, length);
    native.szTip[length] = '\0';
    return ::Shell_NotifyIconA(message, &native);
}

// The id is checked first. Then the lookup is in the owning module, and only with no module given
// is the system tried.
ports::IconHandle Win32Desktop::LoadIconA(ports::ModuleHandle instance, int resource) {
    if (!ValidResource(resource)) {
        return ports::kNoIcon;
    }
    HICON icon = ::LoadIconA(OwnerOf(instance), MAKEINTRESOURCEA(resource));
    // An explicit module that lacks the icon gets no fallback; its null result is returned as a
    // handle.
    if (icon == nullptr && instance == ports::kNoModule) {
        icon = ::LoadIconA(nullptr, MAKEINTRESOURCEA(resource));
    }
    return ports::IconHandle{reinterpret_cast<std::uintptr_t>(icon)};
}

ports::MenuHandle Win32Desktop::LoadMenuA(ports::ModuleHandle instance, int resource) {
    if (!ValidResource(resource)) {
        return ports::kNoMenu;
    }
    return FromMenu(::LoadMenuA(OwnerOf(instance), MAKEINTRESOURCEA(resource)));
}

// A null menu answers kNoMenu without calling the system.
ports::MenuHandle Win32Desktop::GetSubMenu(ports::MenuHandle menu, int position) {
    if (menu == ports::kNoMenu) {
        return ports::kNoMenu;
    }
    return FromMenu(::GetSubMenu(ToMenu(menu), position));
}

ports::Bool Win32Desktop::TrackPopupMenu(ports::MenuHandle menu, std::uint32_t flags, int x, int y,
                                         int reserved, ports::WindowHandle owner, const void* /*rect*/) {
    // The rectangle argument is ignored by the system; it is passed as null.
    return ::TrackPopupMenu(ToMenu(menu), flags, x, y, reserved, ToHwnd(owner), nullptr);
}

ports::Bool Win32Desktop::DestroyMenu(ports::MenuHandle menu) {
    return ::DestroyMenu(ToMenu(menu));
}

ports::Bool Win32Desktop::SetForegroundWindow(ports::WindowHandle window) {
    return ::SetForegroundWindow(ToHwnd(window));
}

// A null out-parameter fails without calling the system. The point is written only after the
// system succeeds, so on failure the caller's value is untouched.
ports::Bool Win32Desktop::GetCursorPos(ports::Point* point) {
    if (point == nullptr) {
        return FALSE;
    }
    POINT native = {};
    if (!::GetCursorPos(&native)) {
        return FALSE;
    }
    point->X = native.x;
    point->Y = native.y;
    return TRUE;
}

// Same order as LoadIconA. With no module and 32512, the executable usually has no such cursor, so
// the second call returns the system arrow.
ports::CursorHandle Win32Desktop::LoadCursorA(ports::ModuleHandle instance, int resource) {
    if (!ValidResource(resource)) {
        return ports::kNoCursorHandle;
    }
    HCURSOR cursor = ::LoadCursorA(OwnerOf(instance), MAKEINTRESOURCEA(resource));
    if (cursor == nullptr && instance == ports::kNoModule) {
        cursor = ::LoadCursorA(nullptr, MAKEINTRESOURCEA(resource));
    }
    return FromCursor(cursor);
}

// The system returns the cursor that was current before, converted back to a port handle.
ports::CursorHandle Win32Desktop::SetCursor(ports::CursorHandle cursor) {
    return FromCursor(::SetCursor(ToCursor(cursor)));
}

ports::Bool Win32Desktop::SetWindowPos(ports::WindowHandle window, ports::WindowHandle insertAfter, int x,
                                       int y, int cx, int cy, std::uint32_t flags) {
    return ::SetWindowPos(ToHwnd(window), ToHwnd(insertAfter), x, y, cx, cy, flags);
}

int Win32Desktop::GetSystemMetrics(int index) {
    return ::GetSystemMetrics(index);
}

// SPI_GETSCREENSAVERRUNNING writes a BOOL through value, so a null value is refused for that
// action. Other actions pass through unchecked.
ports::Bool Win32Desktop::SystemParametersInfoA(std::uint32_t action, std::uint32_t parameter, void* value,
                                                std::uint32_t winIni) {
    if (action == ports::kSpiGetScreenSaverRunning && value == nullptr) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return ::SystemParametersInfoA(action, parameter, value, winIni);
}

std::uint32_t Win32Desktop::GetWindowsDirectoryA(char* buffer, std::uint32_t size) {
    // No buffer asks only for the size, as a buffer too small does.
    return ::GetWindowsDirectoryA(buffer, buffer == nullptr ? 0 : size);
}

int Win32Desktop::MultiByteToWideChar(std::uint32_t codePage, std::uint32_t flags, const char* text,
                                      int length, wchar_t* buffer, int size) {
    return ::MultiByteToWideChar(codePage, flags, text, length, buffer, size);
}

// A null text is shown as an empty message; the caption is passed as given.
int Win32Desktop::MessageBoxA(ports::WindowHandle owner, const char* text, const char* caption,
                              std::uint32_t type) {
    return ::MessageBoxA(ToHwnd(owner), text != nullptr ? text : "", caption, type);
}

// A null window is refused with ERROR_INVALID_WINDOW_HANDLE before the system sees it.
ports::Bool Win32Desktop::WTSRegisterSessionNotification(ports::WindowHandle window, std::uint32_t flags) {
    if (window == ports::kNoWindow) {
        ::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return ::WTSRegisterSessionNotification(ToHwnd(window), flags);
}

// Created on first call and never deleted, so it is still usable while other static objects are
// being destroyed.
Win32Desktop& DefaultDesktop() {
    static Win32Desktop* const instance = new Win32Desktop();
    return *instance;
}

} // namespace win32
