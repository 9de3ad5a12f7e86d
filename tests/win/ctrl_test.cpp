// The control center program under Wine, started from the package folder without the driver: it
// comes up and waits in its message loop, a second instance ends at once and leaves the first
// running, and the broadcast close message ends the first. Every wait is on the processes
// themselves (bounded, so a hang fails the test instead of stopping the run).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

constexpr const char* kInstanceMutex = "{5D2A7C41-8E3F-4b6d-A1C9-3F07E2B5D864}";
constexpr DWORD kBound = 60000;

std::string WindowsPath(std::string path) {
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

bool Start(PROCESS_INFORMATION* process) {
    const std::string folder = WindowsPath(ZYR_WINE_PACKAGE_DIR);
    const std::string exe = folder + "\\ZYRCtrl.exe";
    std::string commandLine = "\"" + exe + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    return ::CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            folder.c_str(), &startup, process) != 0;
}

void Close(PROCESS_INFORMATION* process) {
    if (::WaitForSingleObject(process->hProcess, 0) == WAIT_TIMEOUT) {
        ::TerminateProcess(process->hProcess, 1);
        ::WaitForSingleObject(process->hProcess, kBound);
    }
    ::CloseHandle(process->hThread);
    ::CloseHandle(process->hProcess);
}

TEST(ControlCenter, SingleInstanceAndCloseMessage) {
    PROCESS_INFORMATION first = {};
    ASSERT_TRUE(Start(&first)) << "error " << ::GetLastError();
    // Up once its message loop waits for input; by then the instance mutex exists.
    ASSERT_EQ(::WaitForInputIdle(first.hProcess, kBound), 0u);
    const HANDLE mutex = ::OpenMutexA(SYNCHRONIZE, FALSE, kInstanceMutex);
    EXPECT_NE(mutex, nullptr);
    if (mutex != nullptr) {
        ::CloseHandle(mutex);
    }

    PROCESS_INFORMATION second = {};
    ASSERT_TRUE(Start(&second));
    EXPECT_EQ(::WaitForSingleObject(second.hProcess, kBound), WAIT_OBJECT_0);
    DWORD code = 1234;
    ::GetExitCodeProcess(second.hProcess, &code);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(::WaitForSingleObject(first.hProcess, 0),
              static_cast<DWORD>(WAIT_TIMEOUT)); // the first runs on
    Close(&second);

    const UINT closeMessage = ::RegisterWindowMessageA("RegZYRCloseWM");
    ASSERT_NE(closeMessage, 0u);
    ASSERT_TRUE(::PostMessageA(HWND_BROADCAST, closeMessage, 0, 0));
    EXPECT_EQ(::WaitForSingleObject(first.hProcess, kBound), WAIT_OBJECT_0);
    Close(&first);

    // Gone with its mutex.
    const HANDLE after = ::OpenMutexA(SYNCHRONIZE, FALSE, kInstanceMutex);
    EXPECT_EQ(after, nullptr);
    if (after != nullptr) {
        ::CloseHandle(after);
    }
}

} // namespace
