// The desktop port's contract on the simulated shell desktop and on Windows (under Wine): the
// notification icon's add, modify and delete, records of the wrong size refused, menus found by
// resource number, the Windows folder's size answers, and null out-parameters answered with 0. On
// Windows also what the host cannot show: the tray menus' item texts as the system reads them from
// the resources (UTF-16, held against the menu table), the pointer, the button-swap metric and a
// message box's text and answer.
//
// The test program carries the control center's own resource script, so resources named with no
// module are found in it exactly as ZYRCtrl.exe finds them in itself.
#include "ZYRCtrl/ctrl_desktop.h"
#include "platform/host/host_user_shell.h"
#include "platform/win32/win32_desktop.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ports;

class DesktopSide {
public:
    virtual ~DesktopSide() = default;
    virtual Desktop& Port() = 0;
    // A window of this desktop that can own a tray icon.
    virtual WindowHandle Owner() = 0;
};

class HostSide final : public DesktopSide {
public:
    HostSide() : shell_(nullptr) {
        for (const zyrctrl::MenuLanguage& entry : zyrctrl::kMenuLanguages) {
            shell_.AddMenu(entry.Resource, {{zyrctrl::kCommandFavorites, entry.Favorites},
                                            {0, ""},
                                            {zyrctrl::kCommandProperty, entry.Property}});
        }
        std::vector<int> icons(std::begin(zyrctrl::kTrayIcons), std::end(zyrctrl::kTrayIcons));
        icons.push_back(zyrctrl::kWindowIcon);
        shell_.AddIcons(icons);
        shell_.AddCursors(
            std::vector<int>(std::begin(zyrctrl::kGestureCursors), std::end(zyrctrl::kGestureCursors)));
    }
    Desktop& Port() override { return shell_; }
    WindowHandle Owner() override { return WindowHandle{0x1234}; }

private:
    host::HostUserShell shell_;
};

class Win32Side final : public DesktopSide {
public:
    Win32Side() {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = ::DefWindowProcA;
        windowClass.hInstance = ::GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "ZYRDesktopPortTest";
        ::RegisterClassA(&windowClass);
        window_ = ::CreateWindowExA(0, "ZYRDesktopPortTest", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                    ::GetModuleHandleA(nullptr), nullptr);
    }
    ~Win32Side() override { ::DestroyWindow(window_); }
    Desktop& Port() override { return port_; }
    WindowHandle Owner() override { return WindowHandle{reinterpret_cast<std::uintptr_t>(window_)}; }

private:
    win32::Win32Desktop port_;
    HWND window_ = nullptr;
};

enum class SideKind { Host, Win32 };

class DesktopContract : public ::testing::TestWithParam<SideKind> {
protected:
    void SetUp() override {
        if (GetParam() == SideKind::Host) {
            side_ = std::make_unique<HostSide>();
        } else {
            side_ = std::make_unique<Win32Side>();
        }
        ASSERT_NE(side_->Owner(), kNoWindow);
    }
    NotifyIconDataA Record(std::uint32_t id) {
        NotifyIconDataA data;
        data.Size = sizeof data;
        data.Window = side_->Owner();
        data.Id = id;
        data.Flags = kNifMessage | kNifTip;
        data.CallbackMessage = kWmApp + 1;
        std::strcpy(data.Tip, "Oruna Solvane");
        return data;
    }
    std::unique_ptr<DesktopSide> side_;
};

INSTANTIATE_TEST_SUITE_P(Sides, DesktopContract, ::testing::Values(SideKind::Host, SideKind::Win32),
                         [](const ::testing::TestParamInfo<SideKind>& info) {
                             return info.param == SideKind::Host ? "Host" : "Win32";
                         });

// A second add of the same icon fails, modify and delete need it to exist: the control center adds
// and then modifies so that both a missing and an existing icon end up showing the state.
TEST_P(DesktopContract, NotifyIconAddModifyDelete) {
    Desktop& port = side_->Port();
    NotifyIconDataA data = Record(0xC101);
    EXPECT_EQ(port.Shell_NotifyIconA(kNimModify, &data), 0) << "no icon yet";
    EXPECT_NE(port.Shell_NotifyIconA(kNimAdd, &data), 0);
    EXPECT_EQ(port.Shell_NotifyIconA(kNimAdd, &data), 0) << "already there";
    std::strcpy(data.Tip, "changed");
    EXPECT_NE(port.Shell_NotifyIconA(kNimModify, &data), 0);
    EXPECT_NE(port.Shell_NotifyIconA(kNimDelete, &data), 0);
    EXPECT_EQ(port.Shell_NotifyIconA(kNimDelete, &data), 0) << "gone";
    EXPECT_EQ(port.Shell_NotifyIconA(kNimModify, &data), 0) << "gone";
}

// A record whose size is not the port's is refused before anything happens; a tip that fills its
// whole array without a zero is cut, never read past.
TEST_P(DesktopContract, NotifyIconRecordsAreChecked) {
    Desktop& port = side_->Port();
    NotifyIconDataA data = Record(0xC102);
    EXPECT_EQ(port.Shell_NotifyIconA(kNimAdd, nullptr), 0);
    for (const std::uint32_t size :
         {0u, static_cast<std::uint32_t>(sizeof data) - 1, static_cast<std::uint32_t>(sizeof data) + 4}) {
        data.Size = size;
        EXPECT_EQ(port.Shell_NotifyIconA(kNimAdd, &data), 0) << size;
    }
    data.Size = sizeof data;
    EXPECT_EQ(port.Shell_NotifyIconA(kNimModify, &data), 0) << "no refused add may have added it";
    std::memset(data.Tip, 'x', sizeof data.Tip);
    EXPECT_NE(port.Shell_NotifyIconA(kNimAdd, &data), 0);
    EXPECT_NE(port.Shell_NotifyIconA(kNimDelete, &data), 0);
}

TEST_P(DesktopContract, MenusAreFoundByNumberOnly) {
    Desktop& port = side_->Port();
    for (const zyrctrl::MenuLanguage& entry : zyrctrl::kMenuLanguages) {
        const MenuHandle menu = port.LoadMenuA(kNoModule, entry.Resource);
        ASSERT_NE(menu, kNoMenu) << entry.Resource;
        EXPECT_NE(port.GetSubMenu(menu, 0), kNoMenu) << entry.Resource;
        EXPECT_NE(port.DestroyMenu(menu), 0);
    }
    for (const int missing : {165, 183, 0, -1, 0x10000, 0x7FFFFFFF}) {
        EXPECT_EQ(port.LoadMenuA(kNoModule, missing), kNoMenu) << missing;
    }
    EXPECT_EQ(port.GetSubMenu(kNoMenu, 0), kNoMenu);
}

// The characters without the zero when the folder fits, the size it needs (zero included) when the
// buffer is too small or absent.
TEST_P(DesktopContract, WindowsFolderSizes) {
    Desktop& port = side_->Port();
    const std::uint32_t needed = port.GetWindowsDirectoryA(nullptr, 0);
    ASSERT_GT(needed, 1u);
    EXPECT_EQ(port.GetWindowsDirectoryA(nullptr, 300), needed);
    std::string small(needed - 1, '\0');
    EXPECT_EQ(port.GetWindowsDirectoryA(&small[0], needed - 1), needed);
    char folder[kMaxPath] = {};
    const std::uint32_t length = port.GetWindowsDirectoryA(folder, sizeof folder);
    EXPECT_EQ(length, needed - 1);
    EXPECT_EQ(std::strlen(folder), length);
    EXPECT_EQ(std::string(folder).substr(1, 2), ":\\");
}

TEST_P(DesktopContract, NullOutputsAndNoWindowAnswerZero) {
    Desktop& port = side_->Port();
    EXPECT_EQ(port.GetCursorPos(nullptr), 0);
    EXPECT_EQ(port.SystemParametersInfoA(kSpiGetScreenSaverRunning, 0, nullptr, 0), 0);
    EXPECT_EQ(port.WTSRegisterSessionNotification(kNoWindow, kNotifyForThisSession), 0);
    Bool running = 7;
    EXPECT_NE(port.SystemParametersInfoA(kSpiGetScreenSaverRunning, 0, &running, 0), 0);
    EXPECT_EQ(running, 0);
    Point point{-5, -5};
    EXPECT_NE(port.GetCursorPos(&point), 0);
}

// The standard arrow is there with no module; numbers no resource can have give nothing.
TEST_P(DesktopContract, ArrowAndImpossibleResources) {
    Desktop& port = side_->Port();
    EXPECT_NE(port.LoadCursorA(kNoModule, kIdcArrow), kNoCursorHandle);
    for (const int impossible : {0, -1, 0x10000}) {
        EXPECT_EQ(port.LoadCursorA(kNoModule, impossible), kNoCursorHandle) << impossible;
        EXPECT_EQ(port.LoadIconA(kNoModule, impossible), kNoIcon) << impossible;
    }
}

// Every icon a tray state shows, the window icon and the six gesture cursors are the program's own.
TEST_P(DesktopContract, EveryIconAndCursorOfTheControlCenterLoads) {
    Desktop& port = side_->Port();
    for (const int icon : zyrctrl::kTrayIcons) {
        EXPECT_NE(port.LoadIconA(kNoModule, icon), kNoIcon) << icon;
    }
    for (const std::int32_t state : {0, 1, 2, 3, 4, 0x10, 0x640, 0x800, 0x900, 0x7FF}) {
        EXPECT_NE(port.LoadIconA(kNoModule, zyrctrl::TrayIconFor(state)), kNoIcon) << state;
    }
    EXPECT_NE(port.LoadIconA(kNoModule, zyrctrl::kWindowIcon), kNoIcon);
    for (const int cursor : zyrctrl::kGestureCursors) {
        EXPECT_NE(port.LoadCursorA(kNoModule, cursor), kNoCursorHandle) << cursor;
    }
    EXPECT_EQ(port.LoadIconA(kNoModule, 226), kNoIcon);
    EXPECT_EQ(port.LoadCursorA(kNoModule, 185), kNoCursorHandle);
}

// ---- Windows only ----

std::wstring Wide(const char* utf8) {
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    std::wstring text(static_cast<std::size_t>(length > 0 ? length : 1), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, &text[0], length);
    text.resize(text.size() - 1);
    return text;
}

std::wstring ItemText(HMENU menu, UINT position) {
    wchar_t text[256] = {};
    ::GetMenuStringW(menu, position, text, 256, MF_BYPOSITION);
    return text;
}

// Every menu as the system reads it from the compiled script: one pop-up, the favourites item, a
// separator and the properties item, with the table's texts to the last UTF-16 unit.
TEST(Win32Desktop, TrayMenuTextsAreTheTablesInUtf16) {
    win32::Win32Desktop port;
    for (const zyrctrl::MenuLanguage& entry : zyrctrl::kMenuLanguages) {
        SCOPED_TRACE(entry.Resource);
        const MenuHandle menu = port.LoadMenuA(kNoModule, entry.Resource);
        ASSERT_NE(menu, kNoMenu);
        const HMENU popup = reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(port.GetSubMenu(menu, 0)));
        ASSERT_NE(popup, nullptr);
        ASSERT_EQ(::GetMenuItemCount(popup), 3);
        EXPECT_EQ(::GetMenuItemID(popup, 0), zyrctrl::kCommandFavorites);
        EXPECT_EQ(::GetMenuState(popup, 1, MF_BYPOSITION) & MF_SEPARATOR, static_cast<UINT>(MF_SEPARATOR));
        EXPECT_EQ(::GetMenuItemID(popup, 2), zyrctrl::kCommandProperty);
        const std::wstring favorites = Wide(entry.Favorites);
        const std::wstring property = Wide(entry.Property);
        ASSERT_FALSE(favorites.empty());
        EXPECT_TRUE(ItemText(popup, 0) == favorites);
        EXPECT_TRUE(ItemText(popup, 2) == property);
        port.DestroyMenu(menu);
    }
}

// The pointer is moved over a window of this program in the foreground: Wine's display driver
// moves the X pointer only for the process the user works in.
TEST(Win32Desktop, PointerPositionAndShape) {
    win32::Win32Desktop port;
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = ::DefWindowProcA;
    windowClass.hInstance = ::GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "ZYRPointerTest";
    ::RegisterClassA(&windowClass);
    const HWND window = ::CreateWindowExA(WS_EX_TOPMOST, "ZYRPointerTest", "", WS_POPUP | WS_VISIBLE, 0, 0,
                                          400, 300, nullptr, nullptr, ::GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    ::SetForegroundWindow(window);
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::DispatchMessageA(&msg);
    }
    ASSERT_TRUE(::SetCursorPos(123, 45));
    Point point;
    ASSERT_NE(port.GetCursorPos(&point), 0);
    EXPECT_EQ(point.X, 123);
    EXPECT_EQ(point.Y, 45);
    const CursorHandle arrow = port.LoadCursorA(kNoModule, kIdcArrow);
    EXPECT_EQ(static_cast<std::uintptr_t>(arrow),
              reinterpret_cast<std::uintptr_t>(::LoadCursor(nullptr, IDC_ARROW)));
    const CursorHandle cross = port.LoadCursorA(kNoModule, 32515); // IDC_CROSS, a system cursor
    ASSERT_NE(cross, kNoCursorHandle);
    port.SetCursor(arrow);
    EXPECT_EQ(port.SetCursor(cross), arrow);
    EXPECT_EQ(port.SetCursor(arrow), cross);
    ::DestroyWindow(window);
}

TEST(Win32Desktop, SwapButtonMetricFollowsTheSystem) {
    win32::Win32Desktop port;
    const BOOL wasSwapped = ::SwapMouseButton(TRUE);
    EXPECT_EQ(port.GetSystemMetrics(kSmSwapButton), 1);
    ::SwapMouseButton(FALSE);
    EXPECT_EQ(port.GetSystemMetrics(kSmSwapButton), 0);
    ::SwapMouseButton(wasSwapped);
}

// The box shows the text and caption given and answers what its user chose (here: a hook on this
// thread reads the box once its initialisation is done and presses OK).
HHOOK g_boxHook = nullptr;
std::string g_boxText;
std::string g_boxCaption;

LRESULT CALLBACK PressOk(int code, WPARAM wParam, LPARAM lParam) {
    const auto* call = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (code == HC_ACTION && call != nullptr && call->message == WM_INITDIALOG) {
        char text[128] = {};
        ::GetDlgItemTextA(call->hwnd, 0xFFFF, text, sizeof text);
        g_boxText = text;
        char caption[64] = {};
        ::GetWindowTextA(call->hwnd, caption, sizeof caption);
        g_boxCaption = caption;
        ::PostMessageA(call->hwnd, WM_COMMAND, IDOK, 0);
    }
    return ::CallNextHookEx(g_boxHook, code, wParam, lParam);
}

TEST(Win32Desktop, MessageBoxShowsItsTextAndAnswers) {
    win32::Win32Desktop port;
    g_boxHook = ::SetWindowsHookExA(WH_CALLWNDPROCRET, PressOk, nullptr, ::GetCurrentThreadId());
    ASSERT_NE(g_boxHook, nullptr);
    const int answer = port.MessageBoxA(kNoWindow, "Open Failed!", "ERR", kMbOkOnly | kMbIconExclamation);
    ::UnhookWindowsHookEx(g_boxHook);
    EXPECT_EQ(answer, kIdOkAnswer);
    EXPECT_EQ(g_boxText, "Open Failed!");
    EXPECT_EQ(g_boxCaption, "ERR");
}

} // namespace
