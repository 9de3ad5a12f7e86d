// The dialogs port over the Win32 dialog manager, GDI, the image lists of comctl32 and the
// open-file dialog of comdlg32.
#pragma once

#include "platform/ports/dialogs.h"

namespace win32 {

class Win32Dialogs final : public ports::Dialogs {
public:
    ports::IntPtr DialogBoxParamW(ports::ModuleHandle instance, int templateId, ports::WindowHandle parent,
                                  ports::DialogProc proc, ports::LParam initParam) override;
    ports::Bool EndDialog(ports::WindowHandle dialog, ports::IntPtr result) override;
    ports::WindowHandle GetDlgItem(ports::WindowHandle dialog, int id) override;
    ports::LResult SendDlgItemMessageW(ports::WindowHandle dialog, int id, std::uint32_t message,
                                       ports::WParam wParam, ports::LParam lParam) override;
    ports::Bool EnableWindow(ports::WindowHandle window, ports::Bool enable) override;
    ports::Bool IsWindowEnabled(ports::WindowHandle window) override;
    ports::Bool SetWindowTextW(ports::WindowHandle window, const wchar_t* text) override;
    ports::Bool GetWindowRect(ports::WindowHandle window, ports::Rect* rect) override;
    ports::Bool SetWindowPos(ports::WindowHandle window, ports::WindowHandle insertAfter, int x, int y,
                             int cx, int cy, std::uint32_t flags) override;
    std::uintptr_t SetTimer(ports::WindowHandle window, std::uintptr_t id, std::uint32_t elapse) override;
    ports::Bool KillTimer(ports::WindowHandle window, std::uintptr_t id) override;
    ports::Bool GetCursorPos(ports::Point* point) override;
    int GetSystemMetrics(int index) override;
    ports::DcHandle GetDC(ports::WindowHandle window) override;
    int ReleaseDC(ports::WindowHandle window, ports::DcHandle dc) override;
    std::uint32_t GetSysColor(int index) override;
    ports::Bool FillSolidRect(ports::DcHandle dc, const ports::Rect* rect, ports::ColorRef color) override;
    ports::ColorRef SetTextColor(ports::DcHandle dc, ports::ColorRef color) override;
    int SetBkMode(ports::DcHandle dc, int mode) override;
    int DrawTextW(ports::DcHandle dc, const wchar_t* text, int length, ports::Rect* rect,
                  std::uint32_t format) override;
    ports::Bool DrawFocusRect(ports::DcHandle dc, const ports::Rect* rect) override;
    ports::ImageListHandle ImageList_Create(int cx, int cy, std::uint32_t flags, int initial,
                                            int grow) override;
    int ImageList_ReplaceIcon(ports::ImageListHandle list, int index, ports::IconHandle icon) override;
    ports::Bool ImageList_Remove(ports::ImageListHandle list, int index) override;
    int ImageList_GetImageCount(ports::ImageListHandle list) override;
    ports::Bool ImageList_Draw(ports::ImageListHandle list, int index, ports::DcHandle dc, int x, int y,
                               std::uint32_t style) override;
    ports::Bool ImageList_Destroy(ports::ImageListHandle list) override;
    ports::Bool DestroyIcon(ports::IconHandle icon) override;
    ports::Bool GetOpenFileNameW(ports::OpenFileNameW* ofn) override;
};

Win32Dialogs& DefaultDialogs();

} // namespace win32
