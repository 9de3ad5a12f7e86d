// The installer library as a setup program uses it, loaded from the package folder and bound by name,
// under Wine: Wine lists no PS/2 pointing device, so InstallINF goes straight to the fallback
// identifier, which Wine's device installer accepts; the control-center helpers find, close and
// terminate by title and image name.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>

namespace {

using InstallInf = std::uint32_t (*)(const char*);
using CheckTask = std::int32_t (*)(const char*);
using CloseTask = std::intptr_t (*)(const char*);
using TerminateTask = std::int32_t (*)(const char*);

int g_closeRequests = 0;

LRESULT CALLBACK FakeControlCenter(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        ++g_closeRequests;
        return 0x5A; // what the close request answered travels back to the caller
    }
    return ::DefWindowProcA(window, message, wParam, lParam);
}

class InstallerLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = ::LoadLibraryA(ZYR_WINE_PACKAGE_DIR "/ZYRInst.dll");
        ASSERT_NE(module_, nullptr) << "error " << ::GetLastError();
    }
    void TearDown() override {
        if (module_ != nullptr) {
            ::FreeLibrary(module_);
        }
    }
    template <typename Fn>
    Fn Bind(const char* name) {
        FARPROC proc = ::GetProcAddress(module_, name);
        EXPECT_NE(proc, nullptr) << name;
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
    }
    HMODULE module_ = nullptr;
};

std::string WindowsPath(std::string path) {
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

TEST_F(InstallerLibrary, InstallInfCodes) {
    const auto install = Bind<InstallInf>("InstallINF");
    ASSERT_NE(install, nullptr);
    struct Case {
        std::string path;
        std::uint32_t code;
    };
    const std::string inf = WindowsPath(ZYR_WINE_PACKAGE_DIR "/ZYR.inf");
    const Case cases[] = {
        {inf, 0},                                                 // fallback identifier, no restart
        {WindowsPath(ZYR_WINE_PACKAGE_DIR "/NoSuchFile.inf"), 2}, // no file: nothing tried
        {"\"" + inf + "\"", 2},                                   // a quoted path names no file
    };
    for (const Case& c : cases) {
        EXPECT_EQ(install(c.path.c_str()), c.code) << c.path;
    }
}

TEST_F(InstallerLibrary, FindsAndClosesTheControlCenterWindowByTitle) {
    const auto check = Bind<CheckTask>("CheckTaskApl");
    const auto close = Bind<CloseTask>("CloseTaskApl");
    ASSERT_NE(check, nullptr);
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(check("ZYRCtrl"), 0);
    EXPECT_EQ(close("ZYRCtrl"), 0);

    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = FakeControlCenter;
    windowClass.hInstance = ::GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "ZYRFakeControlCenter";
    ::RegisterClassA(&windowClass);
    const HWND window = ::CreateWindowExA(0, "ZYRFakeControlCenter", "ZYRCtrl", WS_OVERLAPPEDWINDOW, 0, 0, 50,
                                          50, nullptr, nullptr, ::GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    g_closeRequests = 0;
    EXPECT_EQ(check("ZYRCtrl"), 1);
    EXPECT_EQ(check("ZYRCtr"), 0); // the whole title, not a prefix
    EXPECT_EQ(close("ZYRCtrl"), 0x5A);
    EXPECT_EQ(g_closeRequests, 1);
    ::DestroyWindow(window);
}

TEST_F(InstallerLibrary, TerminatesAProcessByImageName) {
    const auto terminate = Bind<TerminateTask>("TerminateTaskApl");
    ASSERT_NE(terminate, nullptr);
    // A process list is taken even when nothing matches.
    EXPECT_NE(terminate("ZYRNoSuchProgram.exe"), 0);

    // A waiting child process with a known image name is terminated.
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    char commandLine[] = "cmd.exe /c pause";
    ASSERT_TRUE(::CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                 nullptr, &startup, &process));
    EXPECT_NE(terminate("cmd.exe"), 0);
    EXPECT_EQ(::WaitForSingleObject(process.hProcess, 10000), WAIT_OBJECT_0);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
}

} // namespace
