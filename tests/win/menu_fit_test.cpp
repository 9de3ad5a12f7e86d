// The control center's tray menus as users of each of the 30 languages see them, under Wine with
// real fonts: every menu is loaded from ZYRCtrl.exe's own resources and opened as the control
// center opens it (right to left where the resource says so). While it is on the screen each item's
// text is measured in the menu font against the item's rectangle, every character must have a
// glyph, and a picture of it goes to the gallery folder (screenshots/languages/tray_menu).
// The Arabic and Hebrew menus are right-to-left resources and open mirrored; the others do not.
#include "ZYRCtrl/ctrl_desktop.h"
#include "tests/win/text_fit.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool IsRightToLeft(std::uint16_t language) {
    const std::uint16_t primary = language & 0x3FF;
    return primary == LANG_ARABIC || primary == LANG_HEBREW;
}

// What the owner window does while one menu is open.
struct OpenMenu {
    HMENU Popup = nullptr;
    std::string What;
    std::wstring Picture; // file
    std::vector<std::string>* Problems = nullptr;
    bool Seen = false;
    bool MirroredWindow = false;
    bool Saved = false;
};
OpenMenu* g_open = nullptr;

void MeasureOpenMenu(HWND owner, HWND menuWindow) {
    OpenMenu& open = *g_open;
    open.Seen = true;
    open.MirroredWindow = (::GetWindowLongW(menuWindow, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof(metrics);
    ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
    const HFONT font = ::CreateFontIndirectW(&metrics.lfMenuFont);
    const int count = ::GetMenuItemCount(open.Popup);
    for (int i = 0; i < count; ++i) {
        wchar_t text[256] = {};
        ::GetMenuStringW(open.Popup, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
        if (text[0] == L'\0') {
            continue; // the separator
        }
        const std::string item =
            open.What + " item " + std::to_string(i) + " \"" + textfit::Printable(text) + "\"";
        const std::wstring absent = textfit::MissingGlyphs(font, text);
        if (!absent.empty()) {
            open.Problems->push_back(item + ": no glyph for " + textfit::Printable(absent));
        }
        RECT rect = {};
        if (!::GetMenuItemRect(owner, open.Popup, static_cast<UINT>(i), &rect)) {
            open.Problems->push_back(item + ": no rectangle");
            continue;
        }
        // A pop-up's items span its client area; the text lies between the check-mark column and the
        // sub-menu arrow column.
        RECT client = {};
        ::GetClientRect(menuWindow, &client);
        const int width = (client.right - client.left) - 2 * ::GetSystemMetrics(SM_CXMENUCHECK);
        const int height = std::abs(rect.bottom - rect.top);
        const SIZE extent = textfit::TextExtent(font, text);
        if (extent.cx > width || extent.cy > height) {
            open.Problems->push_back(item + ": needs " + std::to_string(extent.cx) + " x " +
                                     std::to_string(extent.cy) + " pixels, has " + std::to_string(width) +
                                     " x " + std::to_string(height) + " (item " + std::to_string(rect.left) +
                                     "," + std::to_string(rect.top) + "," + std::to_string(rect.right) + "," +
                                     std::to_string(rect.bottom) + ")");
        }
    }
    ::DeleteObject(font);
    ::RedrawWindow(menuWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW);
    open.Saved = textfit::SavePng(textfit::CaptureWindow(menuWindow), open.Picture);
}

LRESULT CALLBACK OwnerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ENTERIDLE && wParam == MSGF_MENU && g_open != nullptr && !g_open->Seen) {
        MeasureOpenMenu(window, reinterpret_cast<HWND>(lParam));
        ::EndMenu();
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

class TrayMenusInEveryLanguage : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string exe = ZYR_WINE_PACKAGE_DIR "/ZYRCtrl.exe";
        module_ = ::LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module_, nullptr) << "error " << ::GetLastError();
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = OwnerProcedure;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"ZYRMenuFitOwner";
        ::RegisterClassW(&windowClass);
        owner_ = ::CreateWindowExW(0, L"ZYRMenuFitOwner", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                   ::GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(owner_, nullptr);
    }
    void TearDown() override {
        if (owner_ != nullptr) {
            ::DestroyWindow(owner_);
        }
        if (module_ != nullptr) {
            ::FreeLibrary(module_);
        }
    }
    HMODULE module_ = nullptr;
    HWND owner_ = nullptr;
};

// Opens each menu as the control center does and measures it while it is open.
TEST_F(TrayMenusInEveryLanguage, EveryItemFitsAndHasItsGlyphs) {
    const std::wstring gallery = textfit::GalleryFolder(ZYR_WINE_SCREENSHOT_DIR, "tray_menu");
    std::vector<std::string> problems;
    for (const zyrctrl::MenuLanguage& entry : zyrctrl::kMenuLanguages) {
        const std::string what =
            "menu " + std::to_string(entry.Resource) + " in " + textfit::NameOf(entry.Language);
        const HMENU menu = ::LoadMenuW(module_, MAKEINTRESOURCEW(entry.Resource));
        if (menu == nullptr) {
            problems.push_back(what + ": not in ZYRCtrl.exe");
            continue;
        }
        OpenMenu open;
        open.Popup = ::GetSubMenu(menu, 0);
        open.What = what;
        open.Problems = &problems;
        wchar_t name[64];
        ::wsprintfW(name, L"\\%04u-", static_cast<unsigned>(entry.Language));
        const std::string language = textfit::NameOf(entry.Language);
        open.Picture = gallery + name + std::wstring(language.begin(), language.end()) + L".png";
        g_open = &open;
        ::SetForegroundWindow(owner_);
        const UINT flags = zyrctrl::TrayMenuFlags(entry.Resource) | TPM_RETURNCMD | TPM_NONOTIFY;
        ::TrackPopupMenu(open.Popup, flags, 200, 120, 0, owner_, nullptr);
        g_open = nullptr;
        ::DestroyMenu(menu);
        textfit::Pump();
        if (!open.Seen) {
            problems.push_back(what + ": never on the screen");
            continue;
        }
        EXPECT_TRUE(open.Saved) << what;
        EXPECT_EQ(open.MirroredWindow, IsRightToLeft(entry.Language)) << what;
    }
    std::string all;
    for (const std::string& problem : problems) {
        all += "\n  " + problem;
    }
    EXPECT_TRUE(problems.empty()) << problems.size() << " menu texts do not show whole:" << all;
}

// The Arabic and Hebrew menus are right-to-left pop-ups in the resources and open mirrored; no other
// menu is either.
TEST_F(TrayMenusInEveryLanguage, ArabicAndHebrewMenusAreRightToLeft) {
    int rightToLeftMenus = 0;
    for (const zyrctrl::MenuLanguage& entry : zyrctrl::kMenuLanguages) {
        SCOPED_TRACE("menu " + std::to_string(entry.Resource));
        const HMENU menu = ::LoadMenuW(module_, MAKEINTRESOURCEW(entry.Resource));
        ASSERT_NE(menu, nullptr);
        const bool wanted = IsRightToLeft(entry.Language);
        rightToLeftMenus += wanted ? 1 : 0;
        MENUITEMINFOW info = {};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_FTYPE;
        ASSERT_TRUE(::GetMenuItemInfoW(menu, 0, TRUE, &info));
        EXPECT_EQ((info.fType & MFT_RIGHTORDER) != 0, wanted) << "the pop-up";
        ASSERT_EQ(::GetMenuItemCount(::GetSubMenu(menu, 0)), 3);
        EXPECT_EQ((zyrctrl::TrayMenuFlags(entry.Resource) & TPM_LAYOUTRTL) != 0, wanted);
        ::DestroyMenu(menu);
    }
    EXPECT_EQ(rightToLeftMenus, 2);
}

} // namespace
