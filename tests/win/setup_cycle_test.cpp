// The package's whole life on one machine, as a Windows user meets it, under Wine: the setup
// program run silently, an upgrade over it, the quiet uninstall command of the Uninstall entry, and
// the RunOnce command run at the next logon exactly as stored (through "cmd /c", as Windows runs
// it). Every step is judged by its effects: files, registry values, the service, the driver store,
// the control center's process and tray icon.
//
// Wine lists no PS/2 pointing device, so the setup's driver installation ends on the fallback
// identifier, and no device node comes to carry the filter: Plug and Play never creates the ZYR
// service there. The test puts the service and the driver image in place itself, as the device's
// installation on a notebook would have, so that the removal of both is checked.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "setup/package_list.h"

namespace {

constexpr const char* kCurrentVersion = "Software\\Microsoft\\Windows\\CurrentVersion";
constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kRunOnceKey = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
constexpr const char* kUserKey = "Software\\Morvanta";
constexpr DWORD kBound = 60000; // ms; a bound on a wait for a process, never a pause

std::string WindowsPath(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Exists(const std::string& path) {
    return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string StringValue(HKEY root, const char* key, const char* name, bool* found = nullptr) {
    char text[2048] = {};
    DWORD size = sizeof text;
    const bool ok = ::RegGetValueA(root, key, name, RRF_RT_REG_SZ, nullptr, text, &size) == ERROR_SUCCESS;
    if (found != nullptr) {
        *found = ok;
    }
    return ok ? std::string(text) : std::string();
}

bool ValueExists(HKEY root, const char* key, const char* name) {
    return ::RegGetValueA(root, key, name, RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool KeyExists(HKEY root, const std::string& key) {
    HKEY opened = nullptr;
    if (::RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) {
        return false;
    }
    ::RegCloseKey(opened);
    return true;
}

void SetDword(HKEY root, const char* key, const char* name, DWORD value) {
    HKEY opened = nullptr;
    ASSERT_EQ(::RegCreateKeyExA(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExA(opened, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    ::RegCloseKey(opened);
}

void SetString(HKEY root, const char* key, const char* name, const std::string& value) {
    HKEY opened = nullptr;
    ASSERT_EQ(::RegCreateKeyExA(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExA(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>(value.size() + 1));
    ::RegCloseKey(opened);
}

// Runs `commandLine` and waits (bounded) for its end; its exit code, or -1.
long RunCommand(std::string commandLine) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process)) {
        return -1;
    }
    DWORD code = static_cast<DWORD>(-1);
    if (::WaitForSingleObject(process.hProcess, kBound) == WAIT_OBJECT_0) {
        ::GetExitCodeProcess(process.hProcess, &code);
    } else {
        ::TerminateProcess(process.hProcess, 1);
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return static_cast<long>(code);
}

std::vector<DWORD> ProcessesNamed(const char* image) {
    std::vector<DWORD> ids;
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return ids;
    }
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32First(snapshot, &entry); more; more = ::Process32Next(snapshot, &entry)) {
        if (_stricmp(entry.szExeFile, image) == 0) {
            ids.push_back(entry.th32ProcessID);
        }
    }
    ::CloseHandle(snapshot);
    return ids;
}

// Waits (bounded) until `done` holds while `process` runs; each round waits on the process itself,
// so a busy machine only makes the wait longer, never the result different.
bool WaitWhileRunning(HANDLE process, const std::function<bool()>& done) {
    for (int round = 0; round < 1200; ++round) {
        if (done()) {
            return true;
        }
        if (::WaitForSingleObject(process, 50) != WAIT_TIMEOUT) {
            return false;
        }
    }
    return done();
}

struct WindowOf {
    DWORD ProcessId;
    HWND Found;
};

BOOL CALLBACK FindDialogOf(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<WindowOf*>(parameter);
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    char name[16] = {};
    ::GetClassNameA(window, name, sizeof name);
    if (process == search->ProcessId && std::string(name) == "#32770") {
        search->Found = window;
        return FALSE;
    }
    return TRUE;
}

// True when the control center `processId` has its tray icon: an empty change of the icon under
// its window and identifier succeeds only for an icon that exists.
bool HasTrayIcon(DWORD processId) {
    WindowOf search = {processId, nullptr};
    ::EnumWindows(FindDialogOf, reinterpret_cast<LPARAM>(&search));
    if (search.Found == nullptr) {
        return false;
    }
    NOTIFYICONDATAA probe = {};
    probe.cbSize = sizeof probe;
    probe.hWnd = search.Found;
    probe.uID = ::RegisterWindowMessageA("ZYRWare");
    return ::Shell_NotifyIconA(NIM_MODIFY, &probe) != FALSE;
}

// The driver store's copies of the package's INF (Windows publishes them as "oem*.inf", Wine under
// their own name).
std::vector<std::string> StoredInfs() {
    char windows[MAX_PATH] = {};
    ::GetWindowsDirectoryA(windows, MAX_PATH);
    const std::string folder = std::string(windows) + "\\inf\\";
    std::vector<std::string> ours;
    WIN32_FIND_DATAA found = {};
    const HANDLE search = ::FindFirstFileA((folder + "*.inf").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return ours;
    }
    do {
        if (ReadText(folder + found.cFileName).find("ZYR_Service_Inst") != std::string::npos) {
            ours.push_back(found.cFileName);
        }
    } while (::FindNextFileA(search, &found));
    ::FindClose(search);
    return ours;
}

bool ServiceExists(const char* name) {
    const SC_HANDLE manager = ::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager == nullptr) {
        return false;
    }
    const SC_HANDLE service = ::OpenServiceA(manager, name, SERVICE_QUERY_STATUS);
    if (service != nullptr) {
        ::CloseServiceHandle(service);
    }
    ::CloseServiceHandle(manager);
    return service != nullptr;
}

class SetupCycle : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(
            zyrsetup::ParsePackageList(ReadText(ZYR_WINE_SOURCE_DIR "/setup/package.list"), &list_, &error))
            << error;
        bool found = false;
        const std::string programFiles =
            StringValue(HKEY_LOCAL_MACHINE, kCurrentVersion, "ProgramFilesDir", &found);
        ASSERT_TRUE(found);
        folder_ = programFiles + "\\" + list_.Folder;
        uninstallKey_ = std::string(kCurrentVersion) + "\\Uninstall\\" + list_.Folder;
        char windows[MAX_PATH] = {};
        ::GetWindowsDirectoryA(windows, MAX_PATH);
        driverImage_ = std::string(windows) + "\\System32\\drivers\\ZYR.sys";
    }
    // Whatever a failed run left behind goes, so that the tests after this one start from the
    // same prefix either way.
    void TearDown() override {
        for (DWORD id : ProcessesNamed("ZYRCtrl.exe")) {
            const HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, id);
            if (process != nullptr) {
                ::TerminateProcess(process, 1);
                ::CloseHandle(process);
            }
        }
        if (ServiceExists("ZYR")) {
            RunCommand("sc delete ZYR");
        }
        ::RegDeleteTreeA(HKEY_CURRENT_USER, kUserKey);
    }

    std::string Expand(const std::string& text) const {
        return zyrsetup::ExpandPackageText(text, folder_, list_.Version);
    }

    // What a finished installation shows, whoever looks.
    void ExpectInstalled() {
        for (const std::string& name : list_.Files) {
            EXPECT_TRUE(Exists(folder_ + "\\" + name)) << name;
        }
        for (const auto& [name, command] : list_.Run) {
            EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, kRunKey, name.c_str()), Expand(command)) << name;
        }
        for (const auto& [name, text] : list_.Uninstall) {
            EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, uninstallKey_.c_str(), name.c_str()), Expand(text))
                << name;
        }
        EXPECT_FALSE(ValueExists(HKEY_CURRENT_USER, kUserKey, "Uninstalled"));
        EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, kRunOnceKey, "ZYRUnst"));
        EXPECT_EQ(StoredInfs().size(), 1u);
        const std::vector<DWORD> running = ProcessesNamed("ZYRCtrl.exe");
        ASSERT_EQ(running.size(), 1u) << "the control center is not running";
        const HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, running[0]);
        ASSERT_NE(process, nullptr);
        ::WaitForInputIdle(process, kBound);
        EXPECT_TRUE(WaitWhileRunning(process, [&] { return HasTrayIcon(running[0]); }))
            << "the control center shows no tray icon";
        ::CloseHandle(process);
    }

    // True when the installed file `name` holds exactly the package's file.
    bool SameAsPackage(const std::string& name) const {
        const std::string installed = ReadText(folder_ + "\\" + name);
        return !installed.empty() && installed == ReadText(WindowsPath(ZYR_WINE_PACKAGE_DIR "/") + name);
    }

    zyrsetup::PackageList list_;
    std::string folder_;
    std::string uninstallKey_;
    std::string driverImage_;
};

TEST_F(SetupCycle, InstallUpgradeUninstallAndTheNextLogon) {
    const std::string setup = WindowsPath(ZYR_WINE_PACKAGE_DIR "/ZYRSetup.exe");
    // An earlier removal by this user left its marker and a deferred deletion not run yet.
    SetDword(HKEY_CURRENT_USER, kUserKey, "Uninstalled", 1);
    SetString(HKEY_LOCAL_MACHINE, kRunOnceKey, "ZYRUnst",
              "RUNDLL32.EXE \"C:\\old\\ZYRUninst.dll\",ZYR_DeleteFile");

    // 1. The setup program, silently.
    ASSERT_EQ(RunCommand("\"" + setup + "\" /S"), 0);
    ExpectInstalled();
    const std::vector<DWORD> first = ProcessesNamed("ZYRCtrl.exe");

    for (const std::string& name : list_.Files) {
        EXPECT_TRUE(SameAsPackage(name)) << name;
    }

    // 2. An upgrade over it: the running control center makes way, every file is replaced, the
    // user's settings stay.
    SetDword(HKEY_CURRENT_USER, "Software\\Morvanta\\MainOption", "SetupCycleMark", 0x5A);
    {
        std::ofstream older(folder_ + "\\factory.reg", std::ios::binary | std::ios::trunc);
        older << "an older file";
    }
    ASSERT_FALSE(SameAsPackage("factory.reg"));
    ASSERT_EQ(RunCommand("\"" + setup + "\" /S"), 0);
    ExpectInstalled();
    const std::vector<DWORD> second = ProcessesNamed("ZYRCtrl.exe");
    ASSERT_EQ(second.size(), 1u);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_NE(second[0], first[0]) << "the control center was not restarted with the new files";
    DWORD mark = 0;
    DWORD size = sizeof mark;
    EXPECT_EQ(::RegGetValueA(HKEY_CURRENT_USER, "Software\\Morvanta\\MainOption", "SetupCycleMark",
                             RRF_RT_REG_DWORD, nullptr, &mark, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(mark, 0x5Au);
    for (const std::string& name : list_.Files) {
        EXPECT_TRUE(SameAsPackage(name)) << name;
    }

    // What Plug and Play puts in place on a notebook with the pad: the service and its image.
    ASSERT_TRUE(::CopyFileA((folder_ + "\\ZYR.sys").c_str(), driverImage_.c_str(), FALSE));
    ASSERT_EQ(RunCommand("sc create ZYR type= kernel start= demand binPath= \"" + driverImage_ + "\""), 0);
    ASSERT_TRUE(ServiceExists("ZYR"));

    // 3. The Uninstall entry's quiet command, as a settings page runs it.
    bool found = false;
    const std::string quiet =
        StringValue(HKEY_LOCAL_MACHINE, uninstallKey_.c_str(), "QuietUninstallString", &found);
    ASSERT_TRUE(found);
    ASSERT_EQ(RunCommand(quiet), 0);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, uninstallKey_));
    for (const auto& [name, command] : list_.Run) {
        EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, kRunKey, name.c_str())) << name;
    }
    // The close message is posted, so the control center ends at its own pace.
    const HANDLE control = ::OpenProcess(SYNCHRONIZE, FALSE, second[0]);
    if (control != nullptr) {
        EXPECT_EQ(::WaitForSingleObject(control, kBound), WAIT_OBJECT_0) << "the control center stays";
        ::CloseHandle(control);
    }
    const std::string once = StringValue(HKEY_LOCAL_MACHINE, kRunOnceKey, "ZYRUnst", &found);
    ASSERT_TRUE(found);
    EXPECT_NE(once.find("\",ZYR_DeleteFile"), std::string::npos) << once;
    EXPECT_TRUE(Exists(folder_)); // nothing is deleted before the next logon

    // 4. The next logon: Windows deletes the value and runs the command through the command
    // interpreter.
    HKEY runOnce = nullptr;
    ASSERT_EQ(::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRunOnceKey, 0, KEY_ALL_ACCESS, &runOnce), ERROR_SUCCESS);
    ::RegDeleteValueA(runOnce, "ZYRUnst");
    ::RegCloseKey(runOnce);
    EXPECT_EQ(RunCommand("cmd /c " + once), 0);
    EXPECT_FALSE(Exists(folder_));
    EXPECT_FALSE(ServiceExists("ZYR"));
    EXPECT_FALSE(Exists(driverImage_));
    EXPECT_TRUE(StoredInfs().empty());
    EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, kRunOnceKey, "ZYRUnst")); // nothing left to finish
}

} // namespace
