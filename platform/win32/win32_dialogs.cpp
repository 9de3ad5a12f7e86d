// Forwarding, with the one layer the port's types make necessary: a port dialog procedure takes a
// WindowHandle and the port's owner-draw records, so the dialog manager calls a trampoline of ours.
//   - The port procedure and its init parameter travel to WM_INITDIALOG in a record on the caller's
//     stack (DialogBoxParamW delivers WM_INITDIALOG before it returns); a window property then
//     holds the procedure. Messages that come before WM_INITDIALOG (WM_SETFONT, and WM_MEASUREITEM
//     of fixed-height owner-drawn lists while the controls are made) reach the procedure through a
//     per-thread pointer to the dialog being started, so none is lost.
//   - WM_MEASUREITEM, WM_DRAWITEM and WM_DELETEITEM carry the system's records; the procedure gets
//     the port's records, and the measured size goes back into the system's record.
// Where the host port refuses an argument (a null record, rectangle or buffer, a negative image
// list size) this port refuses it the same way before the system sees it, so a fault the host tests
// catch cannot turn into an access violation here.
#include "platform/win32/win32_dialogs.h"

#include "platform/win32/win32_handles.h"

#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>

// As in the other ports, each constant must equal the system's value so messages, styles and flags
// pass through without translation.
static_assert(ports::kLbAddString == LB_ADDSTRING && ports::kLbGetText == LB_GETTEXT &&
                  ports::kLbGetItemData == LB_GETITEMDATA && ports::kLbSetCurSel == LB_SETCURSEL,
              "list-box messages pass through");
static_assert(ports::kWmMeasureItem == WM_MEASUREITEM && ports::kWmDrawItem == WM_DRAWITEM &&
                  ports::kWmDeleteItem == WM_DELETEITEM && ports::kWmActivateApp == WM_ACTIVATEAPP,
              "owner-draw and activation messages pass through");
static_assert(ports::kLbsOwnerDrawVariable == LBS_OWNERDRAWVARIABLE && ports::kDsShellFont == DS_SHELLFONT &&
                  ports::kBsFlat == BS_FLAT && ports::kSsCenter == SS_CENTER,
              "styles pass through");
static_assert(ports::kOfnNoDereferenceLinks == OFN_NODEREFERENCELINKS &&
                  ports::kOfnExplorer == OFN_EXPLORER && ports::kOfnFileMustExist == OFN_FILEMUSTEXIST &&
                  ports::kOfnHideReadOnly == OFN_HIDEREADONLY,
              "open-file flags pass through");
static_assert(ports::kIlcColor32 == ILC_COLOR32 && ports::kIldTransparent == ILD_TRANSPARENT,
              "image-list flags pass through");
static_assert(ports::kDtCalcRect == DT_CALCRECT && ports::kDtNoPrefix == DT_NOPREFIX &&
                  ports::kSmSwapButton == SM_SWAPBUTTON && ports::kColorHighlight == COLOR_HIGHLIGHT,
              "drawing constants pass through");

namespace win32 {

namespace {

// The window property holding a dialog's port procedure. Each dialog window stores its own
// procedure under this name until WM_NCDESTROY.
constexpr const wchar_t* kDialogProcProperty = L"ZYRPortDialogProcW";

// Lives on the stack of DialogBoxParamW for the whole modal loop, so pointers to it stay valid
// while the dialog exists.
struct DialogStart {
    ports::DialogProc Proc = nullptr;
    // Handed to the procedure as the WM_INITDIALOG lParam in place of the record's address.
    ports::LParam InitParam = 0;
};

// The dialog DialogBoxParamW is making on this thread, until its procedure is bound.
thread_local const DialogStart* tStarting = nullptr;

HDC ToHdc(ports::DcHandle dc) {
    return reinterpret_cast<HDC>(static_cast<std::uintptr_t>(dc));
}
HIMAGELIST ToImageList(ports::ImageListHandle list) {
    return reinterpret_cast<HIMAGELIST>(static_cast<std::uintptr_t>(list));
}
HICON ToIcon(ports::IconHandle icon) {
    return reinterpret_cast<HICON>(static_cast<std::uintptr_t>(icon));
}
HINSTANCE ToInstance(ports::ModuleHandle module) {
    return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(module));
}
// Field order is left, top, right, bottom in both records.
RECT ToRect(const ports::Rect& rect) {
    return RECT{rect.Left, rect.Top, rect.Right, rect.Bottom};
}
ports::Rect FromRect(const RECT& rect) {
    return ports::Rect{rect.left, rect.top, rect.right, rect.bottom};
}

// Called only for the three owner-draw messages with a non-null lParam. Anything that is neither
// WM_MEASUREITEM nor WM_DRAWITEM is therefore read as WM_DELETEITEM.
INT_PTR OwnerDraw(ports::DialogProc proc, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_MEASUREITEM: {
        auto* native = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        ports::MeasureItemStruct measure;
        measure.CtlType = native->CtlType;
        measure.CtlID = native->CtlID;
        measure.ItemID = native->itemID;
        measure.ItemWidth = native->itemWidth;
        measure.ItemHeight = native->itemHeight;
        measure.ItemData = native->itemData;
        // The procedure fills the port record. Only width and height are copied back, since those
        // are the fields the system reads after WM_MEASUREITEM.
        const INT_PTR result = proc(FromHwnd(dialog), message, wParam, reinterpret_cast<LPARAM>(&measure));
        native->itemWidth = measure.ItemWidth;
        native->itemHeight = measure.ItemHeight;
        return result;
    }
    case WM_DRAWITEM: {
        const auto* native = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        ports::DrawItemStruct draw;
        draw.CtlType = native->CtlType;
        draw.CtlID = native->CtlID;
        draw.ItemID = native->itemID;
        draw.ItemAction = native->itemAction;
        draw.ItemState = native->itemState;
        draw.HwndItem = FromHwnd(native->hwndItem);
        // The device context is passed as a port handle through std::uintptr_t.
        draw.Hdc = ports::DcHandle{reinterpret_cast<std::uintptr_t>(native->hDC)};
        draw.RcItem = FromRect(native->rcItem);
        draw.ItemData = native->itemData;
        return proc(FromHwnd(dialog), message, wParam, reinterpret_cast<LPARAM>(&draw));
    }
    default: { // WM_DELETEITEM
        const auto* native = reinterpret_cast<const DELETEITEMSTRUCT*>(lParam);
        ports::DeleteItemStruct item;
        item.CtlType = native->CtlType;
        item.CtlID = native->CtlID;
        item.ItemID = native->itemID;
        item.HwndItem = FromHwnd(native->hwndItem);
        item.ItemData = native->itemData;
        return proc(FromHwnd(dialog), message, wParam, reinterpret_cast<LPARAM>(&item));
    }
    }
}

// Finds the port procedure for the dialog. If none is bound yet, it binds one from the
// WM_INITDIALOG record, or else from the per-thread starting dialog. Then it calls the procedure
// with port types.
INT_PTR CALLBACK DialogTrampoline(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until the first message that finds a binding.
    auto proc = reinterpret_cast<ports::DialogProc>(::GetPropW(dialog, kDialogProcProperty));
    // Only WM_INITDIALOG carries the start record in lParam; for other messages lParam means
    // something else.
    const DialogStart* start =
        message == WM_INITDIALOG ? reinterpret_cast<const DialogStart*>(lParam) : nullptr;
    if (proc == nullptr) {
        // The record from lParam wins; otherwise a message that arrives before WM_INITDIALOG, such
        // as WM_SETFONT, is bound through tStarting.
        const DialogStart* binding = start != nullptr ? start : tStarting;
        // With nothing to bind, FALSE lets the dialog manager do its default processing.
        if (binding == nullptr || binding->Proc == nullptr) {
            return FALSE;
        }
        proc = binding->Proc;
        ::SetPropW(dialog, kDialogProcProperty, reinterpret_cast<HANDLE>(proc));
        tStarting = nullptr;
    }
    INT_PTR result = FALSE;
    if (message == WM_INITDIALOG) {
        result = proc(FromHwnd(dialog), message, wParam, start != nullptr ? start->InitParam : 0);
    } else if ((message == WM_MEASUREITEM || message == WM_DRAWITEM || message == WM_DELETEITEM) &&
               lParam != 0) {
        result = OwnerDraw(proc, dialog, message, wParam, lParam);
    } else {
        result = proc(FromHwnd(dialog), message, wParam, lParam);
    }
    // WM_NCDESTROY is the last message a window gets, so the property is removed only after the
    // procedure has seen it.
    if (message == WM_NCDESTROY) {
        ::RemovePropW(dialog, kDialogProcProperty);
    }
    return result;
}

} // namespace

// ---- Modal dialogs ------------------------------------------------------------------------------

ports::IntPtr Win32Dialogs::DialogBoxParamW(ports::ModuleHandle instance, int templateId,
                                            ports::WindowHandle parent, ports::DialogProc proc,
                                            ports::LParam initParam) {
    // A null procedure fails with -1 before any dialog is made.
    if (proc == nullptr) {
        return -1;
    }
    const DialogStart start{proc, initParam};
    // The previous pointer is saved and restored, so a dialog started while another on this thread
    // is still unbound leaves that binding in place after it returns.
    const DialogStart* outer = tStarting;
    tStarting = &start;
    const INT_PTR result =
        ::DialogBoxParamW(ToInstance(instance), MAKEINTRESOURCEW(templateId), ToHwnd(parent),
                          DialogTrampoline, reinterpret_cast<LPARAM>(&start));
    tStarting = outer;
    return result;
}

ports::Bool Win32Dialogs::EndDialog(ports::WindowHandle dialog, ports::IntPtr result) {
    return ::EndDialog(ToHwnd(dialog), result);
}

// ---- Controls and the dialog window -------------------------------------------------------------

ports::WindowHandle Win32Dialogs::GetDlgItem(ports::WindowHandle dialog, int id) {
    return FromHwnd(::GetDlgItem(ToHwnd(dialog), id));
}

ports::LResult Win32Dialogs::SendDlgItemMessageW(ports::WindowHandle dialog, int id, std::uint32_t message,
                                                 ports::WParam wParam, ports::LParam lParam) {
    switch (message) {
    // Only these two list-box messages are adjusted; every other message passes through unchanged.
    case LB_GETTEXT:
        if (lParam == 0) {
            // Without a buffer the system would write through a null pointer.
            return LB_ERR; // no buffer: the host list refuses it too
        }
        break;
    case LB_ADDSTRING:
        if (lParam == 0) {
            lParam = reinterpret_cast<LPARAM>(L""); // a null text is an empty row on the host
        }
        break;
    default:
        break;
    }
    return ::SendDlgItemMessageW(ToHwnd(dialog), id, message, wParam, lParam);
}

ports::Bool Win32Dialogs::EnableWindow(ports::WindowHandle window, ports::Bool enable) {
    return ::EnableWindow(ToHwnd(window), enable);
}

ports::Bool Win32Dialogs::IsWindowEnabled(ports::WindowHandle window) {
    return ::IsWindowEnabled(ToHwnd(window));
}

ports::Bool Win32Dialogs::SetWindowTextW(ports::WindowHandle window, const wchar_t* text) {
    // A null text sets an empty title.
    return ::SetWindowTextW(ToHwnd(window), text != nullptr ? text : L"");
}

// A null rectangle fails. The caller's rectangle is written only when the system succeeds.
ports::Bool Win32Dialogs::GetWindowRect(ports::WindowHandle window, ports::Rect* rect) {
    if (rect == nullptr) {
        return FALSE;
    }
    RECT native = {};
    if (!::GetWindowRect(ToHwnd(window), &native)) {
        return FALSE;
    }
    *rect = FromRect(native);
    return TRUE;
}

ports::Bool Win32Dialogs::SetWindowPos(ports::WindowHandle window, ports::WindowHandle insertAfter, int x,
                                       int y, int cx, int cy, std::uint32_t flags) {
    return ::SetWindowPos(ToHwnd(window), ToHwnd(insertAfter), x, y, cx, cy, flags);
}

// With no timer procedure, the system posts WM_TIMER to the window; the result is the timer id, or
// 0 on failure.
std::uintptr_t Win32Dialogs::SetTimer(ports::WindowHandle window, std::uintptr_t id, std::uint32_t elapse) {
    return ::SetTimer(ToHwnd(window), id, elapse, nullptr);
}

ports::Bool Win32Dialogs::KillTimer(ports::WindowHandle window, std::uintptr_t id) {
    return ::KillTimer(ToHwnd(window), id);
}

// ---- The pointer, the screen, drawing -----------------------------------------------------------

ports::Bool Win32Dialogs::GetCursorPos(ports::Point* point) {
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

int Win32Dialogs::GetSystemMetrics(int index) {
    return ::GetSystemMetrics(index);
}

// Each DC obtained here must be given back through ReleaseDC with the same window.
ports::DcHandle Win32Dialogs::GetDC(ports::WindowHandle window) {
    return ports::DcHandle{reinterpret_cast<std::uintptr_t>(::GetDC(ToHwnd(window)))};
}

int Win32Dialogs::ReleaseDC(ports::WindowHandle window, ports::DcHandle dc) {
    return ::ReleaseDC(ToHwnd(window), ToHdc(dc));
}

std::uint32_t Win32Dialogs::GetSysColor(int index) {
    return ::GetSysColor(index);
}

// A brush is made for each call and deleted right after the fill, whether or not the fill
// succeeded.
ports::Bool Win32Dialogs::FillSolidRect(ports::DcHandle dc, const ports::Rect* rect, ports::ColorRef color) {
    if (rect == nullptr) {
        return FALSE;
    }
    HBRUSH brush = ::CreateSolidBrush(color);
    if (brush == nullptr) {
        return FALSE;
    }
    const RECT native = ToRect(*rect);
    const int filled = ::FillRect(ToHdc(dc), &native, brush);
    ::DeleteObject(brush);
    // Any nonzero FillRect result is normalized to TRUE.
    return filled != 0 ? TRUE : FALSE;
}

ports::ColorRef Win32Dialogs::SetTextColor(ports::DcHandle dc, ports::ColorRef color) {
    return ::SetTextColor(ToHdc(dc), color);
}

int Win32Dialogs::SetBkMode(ports::DcHandle dc, int mode) {
    return ::SetBkMode(ToHdc(dc), mode);
}

// The rectangle is copied back after the call, so with DT_CALCRECT the caller receives the
// measured bounds. A null text or rectangle returns 0 without drawing.
int Win32Dialogs::DrawTextW(ports::DcHandle dc, const wchar_t* text, int length, ports::Rect* rect,
                            std::uint32_t format) {
    if (text == nullptr || rect == nullptr) {
        return 0;
    }
    RECT native = ToRect(*rect);
    const int height = ::DrawTextW(ToHdc(dc), text, length, &native, format);
    *rect = FromRect(native);
    return height;
}

ports::Bool Win32Dialogs::DrawFocusRect(ports::DcHandle dc, const ports::Rect* rect) {
    if (rect == nullptr) {
        return FALSE;
    }
    const RECT native = ToRect(*rect);
    return ::DrawFocusRect(ToHdc(dc), &native);
}

// ---- Image lists --------------------------------------------------------------------------------

ports::ImageListHandle Win32Dialogs::ImageList_Create(int cx, int cy, std::uint32_t flags, int initial,
                                                      int grow) {
    // Zero or negative image sizes and negative counts answer kNoImageList before the system is
    // called.
    if (cx <= 0 || cy <= 0 || initial < 0 || grow < 0) {
        return ports::kNoImageList;
    }
    return ports::ImageListHandle{
        reinterpret_cast<std::uintptr_t>(::ImageList_Create(cx, cy, flags, initial, grow))};
}

int Win32Dialogs::ImageList_ReplaceIcon(ports::ImageListHandle list, int index, ports::IconHandle icon) {
    return ::ImageList_ReplaceIcon(ToImageList(list), index, ToIcon(icon));
}

ports::Bool Win32Dialogs::ImageList_Remove(ports::ImageListHandle list, int index) {
    return ::ImageList_Remove(ToImageList(list), index);
}

int Win32Dialogs::ImageList_GetImageCount(ports::ImageListHandle list) {
    return ::ImageList_GetImageCount(ToImageList(list));
}

ports::Bool Win32Dialogs::ImageList_Draw(ports::ImageListHandle list, int index, ports::DcHandle dc, int x,
                                         int y, std::uint32_t style) {
    return ::ImageList_Draw(ToImageList(list), index, ToHdc(dc), x, y, style);
}

ports::Bool Win32Dialogs::ImageList_Destroy(ports::ImageListHandle list) {
    return ::ImageList_Destroy(ToImageList(list));
}

ports::Bool Win32Dialogs::DestroyIcon(ports::IconHandle icon) {
    return ::DestroyIcon(ToIcon(icon));
}

// ---- The open-file dialog -----------------------------------------------------------------------

// The host port neither reads the caller's buffer first nor writes it when the call fails; here
// the system reads it as the initial file name and, when it is too small, writes the size it needs
// into it. So an unterminated buffer starts empty, and a failure puts the first two characters
// back.
ports::Bool Win32Dialogs::GetOpenFileNameW(ports::OpenFileNameW* ofn) {
    // A null record, no buffer or a zero size fails without touching anything.
    if (ofn == nullptr || ofn->File == nullptr || ofn->MaxFile == 0) {
        return FALSE;
    }
    bool terminated = false;
    // The scan stops at the first zero inside MaxFile characters and never reads past the buffer.
    for (std::uint32_t i = 0; i < ofn->MaxFile && !terminated; ++i) {
        terminated = ofn->File[i] == L'\0';
    }
    if (!terminated) {
        ofn->File[0] = L'\0';
    }
    // The second character is saved only when the buffer has one. For MaxFile 1, only File[0] is
    // saved and restored.
    const wchar_t saved[2] = {ofn->File[0], ofn->MaxFile > 1 ? ofn->File[1] : L'\0'};

    // Zeroed so the native fields not copied from the port record stay empty.
    OPENFILENAMEW native = {};
    native.lStructSize = sizeof(native);
    native.hwndOwner = ToHwnd(ofn->Owner);
    native.lpstrFilter = ofn->Filter;
    native.nFilterIndex = ofn->FilterIndex;
    native.lpstrFile = ofn->File;
    native.nMaxFile = ofn->MaxFile;
    native.lpstrInitialDir = ofn->InitialDir;
    native.lpstrTitle = ofn->Title;
    native.Flags = ofn->Flags;
    native.lpstrDefExt = ofn->DefExt;
    // On failure the system may have written the size it needs into the buffer; the first two
    // saved characters are put back.
    if (!::GetOpenFileNameW(&native)) {
        ofn->File[0] = saved[0];
        if (ofn->MaxFile > 1) {
            ofn->File[1] = saved[1];
        }
        return FALSE;
    }
    // The last character is forced to zero, so the result is terminated within MaxFile.
    ofn->File[ofn->MaxFile - 1] = L'\0';
    // The filter index, flags and name offsets are reported back only on success.
    ofn->FilterIndex = native.nFilterIndex;
    ofn->Flags = native.Flags;
    ofn->FileOffset = native.nFileOffset;
    ofn->FileExtension = native.nFileExtension;
    return TRUE;
}

// A function-local static, built on first call and destroyed at program exit.
Win32Dialogs& DefaultDialogs() {
    static Win32Dialogs dialogs;
    return dialogs;
}

} // namespace win32
