// The Win32 dialogs port under Wine: a port procedure driving a real dialog (made from the
// favourites library's resources), the owner-draw records converted both ways, and the arguments
// the host port refuses refused here the same way instead of reaching the system.
#include "platform/win32/win32_dialogs.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kSettingsDialog = 4000;
constexpr int kList = 2487;

struct Seen {
    std::vector<std::uint32_t> messages;
    ports::LParam initParam = 0;
    std::vector<ports::MeasureItemStruct> measured;
    std::vector<ports::DrawItemStruct> drawn;
    std::vector<ports::DeleteItemStruct> deleted;
};
Seen g_seen;
std::function<void(ports::WindowHandle)> g_onInit;

ports::IntPtr PortProcedure(ports::WindowHandle dialog, std::uint32_t message, ports::WParam,
                            ports::LParam lParam) {
    g_seen.messages.push_back(message);
    switch (message) {
    case ports::kWmInitDialog:
        g_seen.initParam = lParam;
        if (g_onInit) {
            g_onInit(dialog);
        }
        return 1;
    case ports::kWmMeasureItem: {
        auto* measure = reinterpret_cast<ports::MeasureItemStruct*>(lParam);
        g_seen.measured.push_back(*measure);
        measure->ItemHeight = 37 + measure->ItemID; // goes back to the list box
        return 1;
    }
    case ports::kWmDrawItem:
        g_seen.drawn.push_back(*reinterpret_cast<const ports::DrawItemStruct*>(lParam));
        return 1;
    case ports::kWmDeleteItem:
        g_seen.deleted.push_back(*reinterpret_cast<const ports::DeleteItemStruct*>(lParam));
        return 1;
    default:
        return 0;
    }
}

class Win32DialogsPort : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = ::LoadLibraryA(ZYR_WINE_PACKAGE_DIR "/ZYRFavorite.dll");
        ASSERT_NE(module_, nullptr);
        instance_ = ports::ModuleHandle{reinterpret_cast<std::uintptr_t>(module_)};
        g_seen = Seen();
        g_onInit = nullptr;
    }
    void TearDown() override {
        g_onInit = nullptr;
        if (module_ != nullptr) {
            ::FreeLibrary(module_);
        }
    }
    win32::Win32Dialogs& port_ = win32::DefaultDialogs();
    HMODULE module_ = nullptr;
    ports::ModuleHandle instance_ = ports::kNoModule;
};

TEST_F(Win32DialogsPort, RunsAPortProcedureWithItsInitParameterAndEndResult) {
    g_onInit = [&](ports::WindowHandle dialog) {
        EXPECT_NE(port_.GetDlgItem(dialog, kList), ports::kNoWindow);
        EXPECT_EQ(port_.GetDlgItem(dialog, 999), ports::kNoWindow);
        port_.EndDialog(dialog, 0x1234);
    };
    EXPECT_EQ(port_.DialogBoxParamW(instance_, kSettingsDialog, ports::kNoWindow, &PortProcedure, 0x5A5A),
              0x1234);
    EXPECT_EQ(g_seen.initParam, 0x5A5A);
    // The dialog font arrives before WM_INITDIALOG and reaches the port procedure too.
    ASSERT_FALSE(g_seen.messages.empty());
    EXPECT_EQ(g_seen.messages.front(), static_cast<std::uint32_t>(WM_SETFONT));
}

TEST_F(Win32DialogsPort, NoSuchDialogOrNoProcedureGivesMinusOne) {
    EXPECT_EQ(port_.DialogBoxParamW(instance_, 4999, ports::kNoWindow, &PortProcedure, 0), -1);
    EXPECT_EQ(port_.DialogBoxParamW(instance_, kSettingsDialog, ports::kNoWindow, nullptr, 0), -1);
}

// Rows added to the owner-drawn list are measured through the port's record (the height set there
// is the row's height), drawn with the port's record and deleted with their item data.
TEST_F(Win32DialogsPort, OwnerDrawRecordsCrossBothWays) {
    LRESULT heights[2] = {};
    std::wstring nullRow = L"x";
    LRESULT nullText = 0;
    g_onInit = [&](ports::WindowHandle dialog) {
        EXPECT_EQ(port_.SendDlgItemMessageW(dialog, kList, ports::kLbAddString, 0,
                                            reinterpret_cast<ports::LParam>(L"first\nline")),
                  0);
        EXPECT_EQ(port_.SendDlgItemMessageW(dialog, kList, ports::kLbAddString, 0, 0),
                  1); // null: an empty row
        port_.SendDlgItemMessageW(dialog, kList, ports::kLbSetItemData, 0, 0xABC0);
        for (int row = 0; row < 2; ++row) {
            heights[row] = port_.SendDlgItemMessageW(dialog, kList, LB_GETITEMHEIGHT, row, 0);
        }
        nullText = port_.SendDlgItemMessageW(dialog, kList, ports::kLbGetText, 0, 0);
        wchar_t text[8] = {L'?'};
        port_.SendDlgItemMessageW(dialog, kList, ports::kLbGetText, 1, reinterpret_cast<ports::LParam>(text));
        nullRow = text;
        const HWND list = ::GetDlgItem(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(dialog)), kList);
        ::ShowWindow(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(dialog)), SW_SHOW);
        ::UpdateWindow(list);
        port_.SendDlgItemMessageW(dialog, kList, ports::kLbResetContent, 0, 0);
        port_.EndDialog(dialog, 1);
    };
    EXPECT_EQ(port_.DialogBoxParamW(instance_, kSettingsDialog, ports::kNoWindow, &PortProcedure, 0), 1);
    ASSERT_EQ(g_seen.measured.size(), 2u);
    EXPECT_EQ(g_seen.measured[0].CtlType, ports::kOdtListBox);
    EXPECT_EQ(g_seen.measured[0].CtlID, static_cast<std::uint32_t>(kList));
    EXPECT_EQ(g_seen.measured[1].ItemID, 1u);
    EXPECT_EQ(heights[0], 37);
    EXPECT_EQ(heights[1], 38);
    EXPECT_EQ(nullText, LB_ERR);
    EXPECT_EQ(nullRow, L"");
    ASSERT_FALSE(g_seen.drawn.empty());
    bool drewFirstRow = false;
    for (const ports::DrawItemStruct& draw : g_seen.drawn) {
        EXPECT_EQ(draw.CtlID, static_cast<std::uint32_t>(kList));
        EXPECT_NE(draw.Hdc, ports::kNoDc);
        if (draw.ItemID == 0) {
            drewFirstRow = true;
            EXPECT_EQ(draw.ItemData, 0xABC0u);
            EXPECT_EQ(draw.RcItem.Bottom - draw.RcItem.Top, 37);
        }
    }
    EXPECT_TRUE(drewFirstRow);
    // Each row once, with its own item data (the list may delete from either end).
    ASSERT_EQ(g_seen.deleted.size(), 2u);
    for (const ports::DeleteItemStruct& item : g_seen.deleted) {
        EXPECT_EQ(item.CtlID, static_cast<std::uint32_t>(kList));
        EXPECT_EQ(item.ItemData, item.ItemID == 0 ? 0xABC0u : 0u) << item.ItemID;
    }
    EXPECT_NE(g_seen.deleted[0].ItemID, g_seen.deleted[1].ItemID);
}

// What the host port refuses (null records, rectangles and buffers, impossible sizes) is refused
// here before the system sees it.
TEST_F(Win32DialogsPort, RefusesWhatTheHostPortRefuses) {
    ports::Rect rect{0, 0, 100, 0};
    const ports::DcHandle dc = port_.GetDC(ports::kNoWindow); // the screen
    ASSERT_NE(dc, ports::kNoDc);
    EXPECT_EQ(port_.DrawTextW(dc, nullptr, -1, &rect, ports::kDtCalcRect), 0);
    EXPECT_EQ(port_.DrawTextW(dc, L"text", -1, nullptr, ports::kDtCalcRect), 0);
    EXPECT_EQ(port_.FillSolidRect(dc, nullptr, 0), 0);
    EXPECT_EQ(port_.DrawFocusRect(dc, nullptr), 0);
    // Measuring: two lines are taller than one, and only the given length is measured.
    ports::Rect one{0, 0, 200, 0};
    ports::Rect two{0, 0, 200, 0};
    const int oneLine = port_.DrawTextW(dc, L"one\ntwo", 3, &one, ports::kDtCalcRect | ports::kDtNoPrefix);
    const int twoLines = port_.DrawTextW(dc, L"one\ntwo", -1, &two, ports::kDtCalcRect | ports::kDtNoPrefix);
    EXPECT_GT(oneLine, 0);
    EXPECT_GT(twoLines, oneLine);
    EXPECT_EQ(two.Bottom, twoLines);
    port_.ReleaseDC(ports::kNoWindow, dc);

    EXPECT_EQ(port_.GetWindowRect(ports::kNoWindow, nullptr), 0);
    EXPECT_EQ(port_.GetCursorPos(nullptr), 0);
    EXPECT_EQ(port_.ImageList_Create(-1, 32, ports::kIlcColor32, 0, 1), ports::kNoImageList);
    EXPECT_EQ(port_.ImageList_Create(32, 32, ports::kIlcColor32, -1, 1), ports::kNoImageList);

    ports::OpenFileNameW ofn;
    EXPECT_EQ(port_.GetOpenFileNameW(nullptr), 0);
    EXPECT_EQ(port_.GetOpenFileNameW(&ofn), 0); // no buffer
    wchar_t buffer[4] = {L'a', L'b', L'c', L'd'};
    ofn.File = buffer;
    ofn.MaxFile = 0;
    EXPECT_EQ(port_.GetOpenFileNameW(&ofn), 0); // a buffer of no size
    EXPECT_EQ(buffer[0], L'a');
}

TEST_F(Win32DialogsPort, ImageListsTakeCopiesOfIcons) {
    const ports::ImageListHandle list =
        port_.ImageList_Create(32, 32, ports::kIlcColor32 | ports::kIlcMask, 0, 1);
    ASSERT_NE(list, ports::kNoImageList);
    const HICON icon = ::CopyIcon(::LoadIconW(nullptr, MAKEINTRESOURCEW(32512))); // IDI_APPLICATION
    ASSERT_NE(icon, nullptr);
    const ports::IconHandle handle{reinterpret_cast<std::uintptr_t>(icon)};
    EXPECT_EQ(port_.ImageList_ReplaceIcon(list, -1, handle), 0);
    EXPECT_EQ(port_.ImageList_ReplaceIcon(list, -1, handle), 1);
    EXPECT_NE(port_.DestroyIcon(handle), 0);
    EXPECT_EQ(port_.ImageList_GetImageCount(list), 2);
    EXPECT_EQ(port_.ImageList_ReplaceIcon(list, 5, handle), -1); // no such image (and the icon is gone)
    EXPECT_NE(port_.ImageList_Remove(list, -1), 0);
    EXPECT_EQ(port_.ImageList_GetImageCount(list), 0);
    EXPECT_NE(port_.ImageList_Destroy(list), 0);
}

} // namespace
