// The window port's contract on the simulated desktop and on the Windows window manager (under
// Wine): names and titles copied with the same truncation for every buffer size, the first child
// through GetWindow, nothing for a window that does not exist.
#include "platform/win32/win32_window.h"
#include "tests/win/window_sides.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace ports;

class Win32WindowSide final : public WindowSide {
public:
    // Windows are destroyed in reverse order of creation, so children made after their parents go
    // first.
    ~Win32WindowSide() override {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
            ::DestroyWindow(*it);
        }
    }
    Windows& Port() override { return port_; }
    WindowHandle Make(const std::string& className, const std::string& title, WindowHandle parent) override {
        // Shared by every instance for the whole test program, so each class name is registered
        // only once per process.
        static std::set<std::string> registered;
        if (registered.insert(className).second) {
            WNDCLASSA windowClass = {};
            windowClass.lpfnWndProc = ::DefWindowProcA;
            windowClass.hInstance = ::GetModuleHandleA(nullptr);
            windowClass.lpszClassName = className.c_str();
            ::RegisterClassA(&windowClass);
        }
        const HWND parentWindow = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(parent));
        const HWND window =
            ::CreateWindowExA(0, className.c_str(), title.c_str(),
                              parentWindow != nullptr ? WS_CHILD | WS_VISIBLE : WS_OVERLAPPEDWINDOW, 0, 0,
                              100, 100, parentWindow, nullptr, ::GetModuleHandleA(nullptr), nullptr);
        made_.push_back(window);
        return WindowHandle{reinterpret_cast<std::uintptr_t>(window)};
    }

private:
    win32::Win32Windows port_;
    std::vector<HWND> made_;
};

enum class SideKind { Host, Win32 };

// Each test runs once per side, each time on a freshly made side.
class WindowContract : public ::testing::TestWithParam<SideKind> {
protected:
    void SetUp() override {
        if (GetParam() == SideKind::Host) {
            side_ = MakeHostWindowSide();
        } else {
            side_ = std::make_unique<Win32WindowSide>();
        }
    }
    std::unique_ptr<WindowSide> side_;
};

INSTANTIATE_TEST_SUITE_P(Sides, WindowContract, ::testing::Values(SideKind::Host, SideKind::Win32),
                         [](const ::testing::TestParamInfo<SideKind>& info) {
                             // Names the instances, so tests appear as
                             // Sides/WindowContract.<test>/Host and /Win32.
                             return info.param == SideKind::Host ? "Host" : "Win32";
                         });

// maxCount - 1 characters and a zero; 0 and an untouched buffer for a buffer of no size.
TEST_P(WindowContract, NamesAndTitlesAreTruncatedAlike) {
    const WindowHandle window = side_->Make("ZYRMagGlassTest", "ZYRMag window", kNoWindow);
    ASSERT_NE(window, kNoWindow);
    struct Case {
        int maxCount;
        int classResult;
        const char* className;
        int titleResult;
        const char* title;
    };
    // The class name has 15 characters and the title 13. A maxCount of n copies at most n - 1 of
    // them, so 16 fits the class name whole, 14 cuts it to 13 characters, and 2 leaves one.
    const Case cases[] = {
        {64, 15, "ZYRMagGlassTest", 13, "ZYRMag window"},
        {16, 15, "ZYRMagGlassTest", 13, "ZYRMag window"},
        {14, 13, "ZYRMagGlassTe", 13, "ZYRMag window"},
        {7, 6, "ZYRMag", 6, "ZYRMag"},
        {2, 1, "Z", 1, "Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxCount);
        char buffer[64];
        // Prefilling with '#' makes any byte the call did not write show up in the comparison.
        std::memset(buffer, '#', sizeof(buffer));
        EXPECT_EQ(side_->Port().GetClassNameA(window, buffer, c.maxCount), c.classResult);
        EXPECT_STREQ(buffer, c.className);
        std::memset(buffer, '#', sizeof(buffer));
        EXPECT_EQ(side_->Port().GetWindowTextA(window, buffer, c.maxCount), c.titleResult);
        EXPECT_STREQ(buffer, c.title);
    }
    char untouched[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(side_->Port().GetClassNameA(window, untouched, 0), 0);
    EXPECT_EQ(side_->Port().GetWindowTextA(window, untouched, 0), 0);
    // Not even a terminator may be written into a buffer of size zero.
    EXPECT_EQ(untouched[0], '#');
}

TEST_P(WindowContract, FirstChildAndNoWindow) {
    const WindowHandle parent = side_->Make("ZYRFrameTest", "Frame", kNoWindow);
    // A window with no children yet has no first child.
    EXPECT_EQ(side_->Port().GetWindow(parent, kGwChild), kNoWindow);
    const WindowHandle child = side_->Make("ZYRChildTest", "Child", parent);
    ASSERT_NE(child, kNoWindow);
    EXPECT_EQ(side_->Port().GetWindow(parent, kGwChild), child);
    char buffer[32] = {};
    // 12 is the length of "ZYRChildTest" without its terminator.
    EXPECT_EQ(side_->Port().GetClassNameA(side_->Port().GetWindow(parent, kGwChild), buffer, sizeof(buffer)),
              12);
    EXPECT_STREQ(buffer, "ZYRChildTest");

    std::memset(buffer, '#', sizeof(buffer));
    // A window that does not exist gives 0 from both text calls and kNoWindow from GetWindow.
    EXPECT_EQ(side_->Port().GetClassNameA(kNoWindow, buffer, sizeof(buffer)), 0);
    EXPECT_EQ(side_->Port().GetWindowTextA(kNoWindow, buffer, sizeof(buffer)), 0);
    EXPECT_EQ(side_->Port().GetWindow(kNoWindow, kGwChild), kNoWindow);
}

} // namespace
