// Dialogs from descriptions, their controls, owner-drawn lists, image lists and the open-file
// dialog, as package code sees them.
//
// A dialog is described once, as data (DialogTemplate below): the Windows build turns each
// description into a resource script, the host build (platform/host/host_dialogs.h) into a dialog
// that tests and the simulator drive (list rows, button clicks, activation, the open-file answer).
// Package code runs it with DialogBoxParamW and talks to its controls only through the calls of
// this port, each with the name, parameter order and result of the Win32 call it stands for, so the
// Windows implementation forwards every call unchanged. Strings are wide.
//
// Constants carry the values of their Win32 counterparts (named in each comment) under names of
// their own, because the Win32 names are macros in the Windows headers.
//
// Threads: a dialog belongs to the thread that runs it; its procedure runs only on that thread,
// inside DialogBoxParamW.
#pragma once

#include "platform/ports/messages.h"
#include "platform/ports/modules.h"
#include "platform/ports/window.h"

#include <cstdint>

namespace ports {

// ---- Handles ------------------------------------------------------------------------------------

enum class ImageListHandle : std::uintptr_t {}; // HIMAGELIST
constexpr ImageListHandle kNoImageList = ImageListHandle{0};
enum class IconHandle : std::uintptr_t {}; // HICON
constexpr IconHandle kNoIcon = IconHandle{0};
enum class DcHandle : std::uintptr_t {}; // HDC
constexpr DcHandle kNoDc = DcHandle{0};

using ColorRef = std::uint32_t; // COLORREF: 0x00BBGGRR

// ---- Styles -------------------------------------------------------------------------------------

constexpr std::uint32_t kWsBorder = 0x00800000;  // WS_BORDER
constexpr std::uint32_t kWsVScroll = 0x00200000; // WS_VSCROLL
constexpr std::uint32_t kWsGroup = 0x00020000;   // WS_GROUP
constexpr std::uint32_t kWsTabStop = 0x00010000; // WS_TABSTOP

constexpr std::uint32_t kDsSetFont = 0x0040;                     // DS_SETFONT
constexpr std::uint32_t kDsModalFrame = 0x0080;                  // DS_MODALFRAME
constexpr std::uint32_t kWsExLayoutRtl = 0x00400000;             // WS_EX_LAYOUTRTL: a mirrored window
constexpr std::uint32_t kDsFixedSys = 0x0008;                    // DS_FIXEDSYS
constexpr std::uint32_t kDsShellFont = kDsSetFont | kDsFixedSys; // DS_SHELLFONT

constexpr std::uint32_t kBsPushButton = 0x0000;    // BS_PUSHBUTTON
constexpr std::uint32_t kBsDefPushButton = 0x0001; // BS_DEFPUSHBUTTON
constexpr std::uint32_t kBsGroupBox = 0x0007;      // BS_GROUPBOX
constexpr std::uint32_t kBsFlat = 0x8000;          // BS_FLAT

constexpr std::uint32_t kSsCenter = 0x0001; // SS_CENTER

constexpr std::uint32_t kLbsNotify = 0x0001;            // LBS_NOTIFY
constexpr std::uint32_t kLbsOwnerDrawVariable = 0x0020; // LBS_OWNERDRAWVARIABLE
constexpr std::uint32_t kLbsHasStrings = 0x0040;        // LBS_HASSTRINGS
constexpr std::uint32_t kLbsNoIntegralHeight = 0x0100;  // LBS_NOINTEGRALHEIGHT

// ---- Dialog descriptions ------------------------------------------------------------------------

// The predefined control classes a description uses (a resource script's BUTTON, LISTBOX, STATIC).
enum class ControlClass : std::uint8_t { Button, ListBox, Static };

// One control: a DLGITEMTEMPLATE with its class and text. Positions and sizes are dialog units.
// Id -1 is a control that is never addressed (IDC_STATIC). Text is null for none.
struct DialogItemTemplate {
    ControlClass Class;
    int Id;
    std::int16_t X;
    std::int16_t Y;
    std::int16_t Cx;
    std::int16_t Cy;
    std::uint32_t Style; // besides WS_CHILD | WS_VISIBLE, which every control has
    const wchar_t* Text;
};

// One dialog: a DLGTEMPLATE with its caption, font and controls in tab order.
struct DialogTemplate {
    int ResourceId;
    std::int16_t Cx;
    std::int16_t Cy;
    std::uint32_t Style;
    const wchar_t* Caption;
    const wchar_t* FontName;
    std::int16_t FontSize;
    const DialogItemTemplate* Items;
    int ItemCount;
    std::uint32_t ExStyle = 0; // kWsExLayoutRtl for the right-to-left languages
};

// ---- Messages and notifications -----------------------------------------------------------------

constexpr std::uint32_t kWmActivateApp = 0x001C; // WM_ACTIVATEAPP: wParam nonzero when activated
constexpr std::uint32_t kWmDrawItem = 0x002B;    // WM_DRAWITEM: lParam a DrawItemStruct*
constexpr std::uint32_t kWmMeasureItem = 0x002C; // WM_MEASUREITEM: lParam a MeasureItemStruct*
constexpr std::uint32_t kWmDeleteItem = 0x002D;  // WM_DELETEITEM: lParam a DeleteItemStruct*

constexpr std::uint16_t kBnClicked = 0;    // BN_CLICKED
constexpr std::uint16_t kLbnSelChange = 1; // LBN_SELCHANGE

// WM_COMMAND's wParam: the control id in the low word, the notification in the high word.
constexpr WParam MakeCommandWParam(int id, std::uint16_t code) {
    return static_cast<WParam>(static_cast<std::uint16_t>(id)) | (static_cast<WParam>(code) << 16);
}

constexpr std::uint32_t kLbAddString = 0x0180;    // LB_ADDSTRING: the new row's index
constexpr std::uint32_t kLbDeleteString = 0x0182; // LB_DELETESTRING
constexpr std::uint32_t kLbResetContent = 0x0184; // LB_RESETCONTENT
constexpr std::uint32_t kLbSetCurSel = 0x0186;    // LB_SETCURSEL: -1 clears the selection
constexpr std::uint32_t kLbGetCurSel = 0x0188;    // LB_GETCURSEL: kLbErr for none
constexpr std::uint32_t kLbGetText = 0x0189;      // LB_GETTEXT
constexpr std::uint32_t kLbGetTextLen = 0x018A;   // LB_GETTEXTLEN
constexpr std::uint32_t kLbGetCount = 0x018B;     // LB_GETCOUNT
constexpr std::uint32_t kLbGetItemData = 0x0199;  // LB_GETITEMDATA
constexpr std::uint32_t kLbSetItemData = 0x019A;  // LB_SETITEMDATA
constexpr LResult kLbErr = -1;                    // LB_ERR

constexpr std::uint32_t kOdtListBox = 2; // ODT_LISTBOX

constexpr std::uint32_t kOdaDrawEntire = 0x0001; // ODA_DRAWENTIRE
constexpr std::uint32_t kOdaSelect = 0x0002;     // ODA_SELECT
constexpr std::uint32_t kOdaFocus = 0x0004;      // ODA_FOCUS
constexpr std::uint32_t kOdsSelected = 0x0001;   // ODS_SELECTED
constexpr std::uint32_t kOdsFocus = 0x0010;      // ODS_FOCUS

// MEASUREITEMSTRUCT, DRAWITEMSTRUCT, DELETEITEMSTRUCT.
struct MeasureItemStruct {
    std::uint32_t CtlType = 0;
    std::uint32_t CtlID = 0;
    std::uint32_t ItemID = 0;
    std::uint32_t ItemWidth = 0;
    std::uint32_t ItemHeight = 0;
    std::uintptr_t ItemData = 0;
};
struct DrawItemStruct {
    std::uint32_t CtlType = 0;
    std::uint32_t CtlID = 0;
    std::uint32_t ItemID = 0;
    std::uint32_t ItemAction = 0;
    std::uint32_t ItemState = 0;
    WindowHandle HwndItem = kNoWindow;
    DcHandle Hdc = kNoDc;
    Rect RcItem;
    std::uintptr_t ItemData = 0;
};
struct DeleteItemStruct {
    std::uint32_t CtlType = 0;
    std::uint32_t CtlID = 0;
    std::uint32_t ItemID = 0;
    WindowHandle HwndItem = kNoWindow;
    std::uintptr_t ItemData = 0;
};

// ---- Placement, metrics, colours ----------------------------------------------------------------

constexpr std::uint32_t kSwpNoSize = 0x0001;     // SWP_NOSIZE
constexpr std::uint32_t kSwpNoZOrder = 0x0004;   // SWP_NOZORDER
constexpr std::uint32_t kSwpShowWindow = 0x0040; // SWP_SHOWWINDOW

constexpr int kSmCxScreen = 0;    // SM_CXSCREEN
constexpr int kSmCyScreen = 1;    // SM_CYSCREEN
constexpr int kSmCxIcon = 11;     // SM_CXICON
constexpr int kSmCyIcon = 12;     // SM_CYICON
constexpr int kSmSwapButton = 23; // SM_SWAPBUTTON: nonzero when the primary button is the right one

constexpr int kColorWindow = 5;         // COLOR_WINDOW
constexpr int kColorWindowText = 8;     // COLOR_WINDOWTEXT
constexpr int kColorHighlight = 13;     // COLOR_HIGHLIGHT
constexpr int kColorHighlightText = 14; // COLOR_HIGHLIGHTTEXT

// DrawTextW formats.
constexpr std::uint32_t kDtLeft = 0x0000;      // DT_LEFT
constexpr std::uint32_t kDtVCenter = 0x0004;   // DT_VCENTER
constexpr std::uint32_t kDtNoPrefix = 0x0800;  // DT_NOPREFIX
constexpr std::uint32_t kDtCalcRect = 0x0400;  // DT_CALCRECT: measure only
constexpr std::uint32_t kDtWordBreak = 0x0010; // DT_WORDBREAK

// SetBkMode.
constexpr int kTransparent = 1; // TRANSPARENT

// ---- Image lists --------------------------------------------------------------------------------

constexpr std::uint32_t kIlcMask = 0x0001;        // ILC_MASK
constexpr std::uint32_t kIlcColor32 = 0x0020;     // ILC_COLOR32
constexpr std::uint32_t kIldNormal = 0x0000;      // ILD_NORMAL
constexpr std::uint32_t kIldTransparent = 0x0001; // ILD_TRANSPARENT

// ---- The open-file dialog -----------------------------------------------------------------------

constexpr std::uint32_t kOfnReadOnly = 0x00000001;           // OFN_READONLY
constexpr std::uint32_t kOfnHideReadOnly = 0x00000004;       // OFN_HIDEREADONLY
constexpr std::uint32_t kOfnPathMustExist = 0x00000800;      // OFN_PATHMUSTEXIST
constexpr std::uint32_t kOfnFileMustExist = 0x00001000;      // OFN_FILEMUSTEXIST
constexpr std::uint32_t kOfnExplorer = 0x00080000;           // OFN_EXPLORER
constexpr std::uint32_t kOfnNoDereferenceLinks = 0x00100000; // OFN_NODEREFERENCELINKS

// OPENFILENAMEW with the fields the package uses; the Windows implementation copies them into the
// Win32 record. Filter is the Win32 form: pairs of zero-terminated strings, ended by an empty one.
// File is the caller's buffer of MaxFile characters; on acceptance it holds the chosen full path
// (FileOffset and FileExtension index the name and extension in it, 0 when there is none).
struct OpenFileNameW {
    WindowHandle Owner = kNoWindow;
    const wchar_t* Filter = nullptr;
    std::uint32_t FilterIndex = 0;
    wchar_t* File = nullptr;
    std::uint32_t MaxFile = 0;
    const wchar_t* InitialDir = nullptr;
    const wchar_t* Title = nullptr;
    std::uint32_t Flags = 0;
    std::uint16_t FileOffset = 0;
    std::uint16_t FileExtension = 0;
    const wchar_t* DefExt = nullptr;
};

// ---- The calls ----------------------------------------------------------------------------------

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // -- Modal dialogs. Runs the dialog `templateId` of `instance` owned by `parent`: the procedure
    // gets WM_INITDIALOG with initParam, then every message of the dialog until EndDialog; returns
    // the EndDialog result, -1 when the dialog cannot be made (no such description). Closing the
    // dialog from its system menu sends WM_COMMAND IDCANCEL.
    virtual IntPtr DialogBoxParamW(ModuleHandle instance, int templateId, WindowHandle parent,
                                   DialogProc proc, LParam initParam) = 0;
    virtual Bool EndDialog(WindowHandle dialog, IntPtr result) = 0;

    // -- Controls and the dialog window. SendDlgItemMessageW sends to the control `id` of `dialog`
    // (0 when there is none). EnableWindow returns nonzero when the window was disabled before.
    virtual WindowHandle GetDlgItem(WindowHandle dialog, int id) = 0;
    virtual LResult SendDlgItemMessageW(WindowHandle dialog, int id, std::uint32_t message, WParam wParam,
                                        LParam lParam) = 0;
    virtual Bool EnableWindow(WindowHandle window, Bool enable) = 0;
    virtual Bool IsWindowEnabled(WindowHandle window) = 0;
    virtual Bool SetWindowTextW(WindowHandle window, const wchar_t* text) = 0;
    virtual Bool GetWindowRect(WindowHandle window, Rect* rect) = 0;
    virtual Bool SetWindowPos(WindowHandle window, WindowHandle insertAfter, int x, int y, int cx, int cy,
                              std::uint32_t flags) = 0;
    // Timers of dialog windows: WM_TIMER with wParam = id inside the dialog's modal loop.
    virtual std::uintptr_t SetTimer(WindowHandle window, std::uintptr_t id, std::uint32_t elapse) = 0;
    virtual Bool KillTimer(WindowHandle window, std::uintptr_t id) = 0;

    // -- The pointer and the screen.
    virtual Bool GetCursorPos(Point* point) = 0;
    virtual int GetSystemMetrics(int index) = 0;

    // -- Drawing an owner-drawn row (the device context of WM_DRAWITEM). DrawTextW returns the
    // height of the text drawn (with kDtCalcRect it only measures: *rect's right and bottom grow to
    // fit and nothing is drawn); a length of -1 means up to the zero.
    // GetDC gives a device context of a window for measuring (release it with ReleaseDC).
    virtual DcHandle GetDC(WindowHandle window) = 0;
    virtual int ReleaseDC(WindowHandle window, DcHandle dc) = 0;
    virtual std::uint32_t GetSysColor(int index) = 0;
    virtual Bool FillSolidRect(DcHandle dc, const Rect* rect,
                               ColorRef color) = 0; // FillRect with a solid brush
    virtual ColorRef SetTextColor(DcHandle dc, ColorRef color) = 0;
    virtual int SetBkMode(DcHandle dc, int mode) = 0;
    virtual int DrawTextW(DcHandle dc, const wchar_t* text, int length, Rect* rect, std::uint32_t format) = 0;
    virtual Bool DrawFocusRect(DcHandle dc, const Rect* rect) = 0;

    // -- Image lists (comctl32). ImageList_AddIcon is ImageList_ReplaceIcon(list, -1, icon): the new
    // image's index, -1 on failure. ImageList_RemoveAll is ImageList_Remove(list, -1).
    virtual ImageListHandle ImageList_Create(int cx, int cy, std::uint32_t flags, int initial, int grow) = 0;
    virtual int ImageList_ReplaceIcon(ImageListHandle list, int index, IconHandle icon) = 0;
    virtual Bool ImageList_Remove(ImageListHandle list, int index) = 0;
    virtual int ImageList_GetImageCount(ImageListHandle list) = 0;
    virtual Bool ImageList_Draw(ImageListHandle list, int index, DcHandle dc, int x, int y,
                                std::uint32_t style) = 0;
    virtual Bool ImageList_Destroy(ImageListHandle list) = 0;
    virtual Bool DestroyIcon(IconHandle icon) = 0;

    // -- The open-file dialog (comdlg32), modal on the calling thread. Nonzero when the user chose a
    // file; zero when cancelled or when the buffer is too small for the path.
    virtual Bool GetOpenFileNameW(OpenFileNameW* ofn) = 0;
};

} // namespace ports
