// The uninstaller program under Wine, run silently ("/s") as a setup program runs it: it removes the
// package's keys from the Windows registry, leaves the per-user marker, schedules the deferred
// deletion in RunOnce, and a second run by the same user removes nothing more.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

// The per-user key; the uninstaller leaves its marker value here.
constexpr const char* kUserKey = "Software\\Morvanta";
constexpr const char* kServiceKey = "System\\CurrentControlSet\\Services\\Morvanta";
constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kRunOnceKey = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

// The package directory comes with forward slashes, and Windows calls get backslashes.
std::string WindowsPath(std::string path) {
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

// A failed ASSERT here returns only from this helper, not from the calling test. The create call
// also makes any missing parent keys.
void SetDword(HKEY root, const char* key, const char* name, DWORD value) {
    HKEY opened = nullptr;
    ASSERT_EQ(::RegCreateKeyExA(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(
        ::RegSetValueExA(opened, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)),
        ERROR_SUCCESS);
    ::RegCloseKey(opened);
}

bool KeyExists(HKEY root, const char* key) {
    HKEY opened = nullptr;
    if (::RegOpenKeyExA(root, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) {
        return false;
    }
    ::RegCloseKey(opened);
    return true;
}

bool ValueExists(HKEY root, const char* key, const char* name) {
    // RRF_RT_ANY with no data buffer tests only for presence, whatever the value's type.
    return ::RegGetValueA(root, key, name, RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// Returns the exit code, -1 when the program cannot start, or 0xDEAD when it is still running
// after 60 seconds and is killed. The path is quoted in the command line in case it holds blanks.
long RunUninstaller() {
    const std::string exe = WindowsPath(ZYR_WINE_PACKAGE_DIR "/ZYRUninst.exe");
    std::string commandLine = "\"" + exe + "\" /s";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!::CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process)) {
        return -1;
    }
    const DWORD waited = ::WaitForSingleObject(process.hProcess, 60000);
    DWORD code = 0xDEAD;
    if (waited == WAIT_OBJECT_0) {
        ::GetExitCodeProcess(process.hProcess, &code);
    } else {
        ::TerminateProcess(process.hProcess, 0xDEAD);
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return static_cast<long>(code);
}

class SilentUninstall : public ::testing::Test {
protected:
    void SetUp() override {
        // Leftovers of an earlier interrupted run are removed first, so they cannot satisfy or
        // spoil the checks.
        Clean();
        // The presence file: the uninstaller does nothing unless the package is in its folder.
        char programFiles[MAX_PATH] = {};
        DWORD size = sizeof(programFiles);
        ASSERT_EQ(::RegGetValueA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion",
                                 "ProgramFilesDir", RRF_RT_REG_SZ, nullptr, programFiles, &size),
                  ERROR_SUCCESS);
        folder_ = std::string(programFiles) + "\\Morvanta";
        ::CreateDirectoryA(folder_.c_str(), nullptr);
        // FALSE lets the copy overwrite a file left from an earlier run.
        ASSERT_TRUE(::CopyFileA(WindowsPath(ZYR_WINE_PACKAGE_DIR "/ZYRUninst.dll").c_str(),
                                (folder_ + "\\ZYRUninst.dll").c_str(), FALSE));
    }
    void TearDown() override {
        Clean();
        ::DeleteFileA((folder_ + "\\ZYRUninst.dll").c_str());
        ::RemoveDirectoryA(folder_.c_str());
    }
    // Removes only the package's own RunOnce value, since other programs share that key.
    static void Clean() {
        ::RegDeleteTreeA(HKEY_CURRENT_USER, kUserKey);
        ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, kServiceKey);
        HKEY runOnce = nullptr;
        if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRunOnceKey, 0, KEY_ALL_ACCESS, &runOnce) == ERROR_SUCCESS) {
            ::RegDeleteValueA(runOnce, "ZYRUnst");
            ::RegCloseKey(runOnce);
        }
    }
    std::string folder_;
};

TEST_F(SilentUninstall, RemovesTheKeysAndSchedulesTheDeletionOnce) {
    SetDword(HKEY_CURRENT_USER, "Software\\Morvanta\\MainOption", "IconType", 1);
    SetDword(HKEY_CURRENT_USER, "Software\\Morvanta\\Favorite", "Count", 2);
    SetDword(HKEY_CURRENT_USER, "Software\\Morvanta\\DeviceType\\Master_0", "Type", 3);
    SetDword(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\Morvanta\\MainOption", "Mag_P", 2);
    SetDword(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\Morvanta\\HIDMouseIgnore", "0", 0);
    SetDword(HKEY_LOCAL_MACHINE, kRunKey, "ZYRCtrl", 1);
    SetDword(HKEY_LOCAL_MACHINE, kRunKey, "ZYRWare", 1);

    ASSERT_EQ(RunUninstaller(), 0);

    struct Gone {
        HKEY root;
        const char* key;
    };
    // The per-user root key is not listed: it must survive to hold the marker.
    const Gone gone[] = {
        {HKEY_CURRENT_USER, "Software\\Morvanta\\MainOption"},
        {HKEY_CURRENT_USER, "Software\\Morvanta\\Favorite"},
        {HKEY_CURRENT_USER, "Software\\Morvanta\\DeviceType"},
        {HKEY_LOCAL_MACHINE, kServiceKey},
    };
    for (const Gone& g : gone) {
        EXPECT_FALSE(KeyExists(g.root, g.key)) << g.key;
    }
    EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, kRunKey, "ZYRCtrl"));
    EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, kRunKey, "ZYRWare"));

    DWORD marker = 0;
    DWORD size = sizeof(marker);
    ASSERT_EQ(
        ::RegGetValueA(HKEY_CURRENT_USER, kUserKey, "Uninstalled", RRF_RT_REG_DWORD, nullptr, &marker, &size),
        ERROR_SUCCESS);
    EXPECT_EQ(marker, 1u);

    char command[MAX_PATH * 2] = {};
    size = sizeof(command);
    ASSERT_EQ(
        ::RegGetValueA(HKEY_LOCAL_MACHINE, kRunOnceKey, "ZYRUnst", RRF_RT_REG_SZ, nullptr, command, &size),
        ERROR_SUCCESS);
    // The temporary folder's path may hold blanks, so the path may be quoted; compare without quotes.
    std::string text;
    // Quotes are dropped, so the prefix and suffix checks hold whether or not the paths were
    // quoted.
    for (const char* c = command; *c != '\0'; ++c) {
        if (*c != '"') {
            text.push_back(*c);
        }
    }
    // rfind from position 0 is a starts-with test.
    EXPECT_EQ(text.rfind("RUNDLL32.EXE ", 0), 0u) << text;
    // No blank after the comma: RUNDLL32 would take it as part of the entry's name.
    const std::string tail = "ZYRUninst.dll,ZYR_DeleteFile";
    // Guards the substr below, which would throw if the text were shorter than the tail.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

    // The same user again: the marker stops the second run before it removes anything.
    SetDword(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\Morvanta\\MainOption", "Mag_P", 2);
    ASSERT_EQ(RunUninstaller(), 0);
    // The key recreated before the second run still exists, so that run removed nothing.
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\Morvanta\\MainOption"));
}

TEST_F(SilentUninstall, DoesNothingWithoutThePackageFolder) {
    ::DeleteFileA((folder_ + "\\ZYRUninst.dll").c_str());
    SetDword(HKEY_CURRENT_USER, "Software\\Morvanta\\MainOption", "IconType", 1);
    ASSERT_EQ(RunUninstaller(), 0);
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\Morvanta\\MainOption"));
    EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, kRunOnceKey, "ZYRUnst"));
}

} // namespace
