// The shell port on Windows (under Wine): what the favourites library asks of the shell, with the
// port's records and buffer sizes.
#include "platform/win32/win32_shell.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cwchar>
#include <string>

namespace {

using namespace ports;

std::wstring Wide(const char* text) {
    std::wstring wide;
    for (const char* c = text; *c != '\0'; ++c) {
        wide.push_back(*c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*c)));
    }
    return wide;
}

TEST(Win32Shell, FilesAndFolders) {
    win32::Win32Shell shell;
    const std::wstring inf = Wide(ZYR_WINE_PACKAGE_DIR "/ZYR.inf");
    EXPECT_NE(shell.PathFileExistsW(inf.c_str()), 0);
    EXPECT_EQ(shell.PathFileExistsW(Wide(ZYR_WINE_PACKAGE_DIR "/NoSuch.inf").c_str()), 0);

    wchar_t windows[kMaxPath] = {};
    ASSERT_EQ(shell.SHGetFolderPathW(kNoWindow, kCsidlWindows, Handle{0}, 0, windows), kSOk);
    EXPECT_GT(std::wcslen(windows), 2u);
    EXPECT_NE(shell.PathFileExistsW(windows), 0);

    ShFileInfoW info;
    EXPECT_NE(shell.SHGetFileInfoW(inf.c_str(), 0, &info, sizeof(info), kShgfiDisplayName), 0u);
    EXPECT_EQ(std::wstring(info.DisplayName).rfind(L"ZYR", 0), 0u);
    EXPECT_EQ(shell.SHGetFileInfoW(inf.c_str(), 0, &info, sizeof(info) - 1, kShgfiDisplayName), 0u);
}

TEST(Win32Shell, CurrentFolderAndItsBufferSizes) {
    win32::Win32Shell shell;
    wchar_t before[kMaxPath] = {};
    ASSERT_GT(shell.GetCurrentDirectoryW(kMaxPath, before), 0u);
    wchar_t windows[kMaxPath] = {};
    ASSERT_EQ(shell.SHGetFolderPathW(kNoWindow, kCsidlWindows, Handle{0}, 0, windows), kSOk);
    ASSERT_NE(shell.SetCurrentDirectoryW(windows), 0);
    wchar_t now[kMaxPath] = {};
    const std::uint32_t length = shell.GetCurrentDirectoryW(kMaxPath, now);
    EXPECT_EQ(length, std::wcslen(now));
    EXPECT_EQ(_wcsicmp(now, windows), 0);
    wchar_t tiny[2] = {};
    EXPECT_EQ(shell.GetCurrentDirectoryW(2, tiny), length + 1); // the size needed, with the zero
    EXPECT_EQ(shell.SetCurrentDirectoryW(Wide(ZYR_WINE_PACKAGE_DIR "/NoSuchFolder").c_str()), 0);
    shell.SetCurrentDirectoryW(before);
}

// Starting a missing file is left out: the system then shows its own error box, which nobody
// would close here.
TEST(Win32Shell, ExecuteRecordOfAnotherSizeIsRefused) {
    win32::Win32Shell shell;
    ShellExecuteInfoW wrongSize;
    wrongSize.Size = sizeof(wrongSize) + 8;
    wrongSize.File = L"cmd.exe";
    wrongSize.Parameters = L"/c exit 0";
    ::SetLastError(0);
    EXPECT_EQ(shell.ShellExecuteExW(&wrongSize), 0); // refused before anything starts
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(static_cast<std::uintptr_t>(wrongSize.InstApp), 0u);
}

} // namespace
