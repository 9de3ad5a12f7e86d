// The host's installation services where package code relies on Windows' behaviour: searches,
// copies and deletions in the file system, the process snapshot, property buffers, the driver
// package description and the shipped packages.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "inst_fixture.h"

namespace insttest {
namespace {

// Runs a FindFirstFileA/FindNextFileA search and returns the matching names in the order they are
// found. No match gives an empty list, and a started search is closed after its last match, so the
// search count can reach zero.
std::vector<std::string> SearchNames(host::HostFiles& files, const char* pattern) {
    std::vector<std::string> names;
    ports::Win32FindDataA data;
    const ports::Handle h = files.FindFirstFileA(pattern, &data);
    if (h == ports::kInvalidObjectHandle) {
        return names;
    }
    do {
        names.push_back(data.cFileName);
    } while (files.FindNextFileA(h, &data));
    files.FindClose(h);
    return names;
}

TEST_F(InstallMachine, FileSearchesAndChanges) {
    ASSERT_TRUE(files.WriteFile("C:\\A\\one.dll", "1"));
    // Forward slashes and a different case name the same folder as "C:\\A".
    ASSERT_TRUE(files.WriteFile("c:/a/Two.txt", "2"));
    ASSERT_TRUE(files.MakeDirectory("C:\\A\\Sub"));
    struct Case {
        const char* pattern;
        std::vector<std::string> names;
    };
    // "." and ".." come first, then names in case-insensitive order: "one.dll", "Sub", "Two.txt",
    // where plain byte order would put "Sub" first. Patterns match regardless of case, "?" stands
    // for one char, and a missing folder gives no names, just as no match does.
    const Case cases[] = {
        {"C:\\A\\*.*", {".", "..", "one.dll", "Sub", "Two.txt"}},
        {"C:\\a\\*.DLL", {"one.dll"}},
        {"C:\\A\\t?o.*", {"Two.txt"}},
        {"C:\\*", {"A"}}, // a drive's root has no "." and ".."
        {"C:\\A\\none*", {}},
        {"C:\\Missing\\*.*", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SearchNames(files, c.pattern), c.names) << c.pattern;
    }
    // A missing folder in the middle of the path gives kInvalidFileAttributes.
    EXPECT_EQ(files.GetFileAttributesA("C:\\A\\Missing\\x"), ports::kInvalidFileAttributes);
    EXPECT_EQ(files.GetFileAttributesW(L"C:\\A\\ONE.DLL"), ports::kFileAttributeNormal);
    EXPECT_EQ(files.GetFileAttributesA("C:\\A"), ports::kFileAttributeDirectory);

    // Copies and deletions refuse what Windows refuses.
    EXPECT_FALSE(files.CopyFileA("C:\\A\\one.dll", "C:\\A\\Two.txt", true));
    EXPECT_TRUE(files.CopyFileA("C:\\A\\one.dll", "C:\\A\\Two.txt", false));
    EXPECT_EQ(files.ReadFile("C:\\A\\two.txt"), std::optional<std::string>("1"));
    EXPECT_FALSE(files.CopyFileA("C:\\A\\one.dll", "C:\\NoFolder\\x.dll", false));
    // A file marked in use cannot be deleted until the mark is cleared.
    files.SetInUse("C:\\A\\one.dll", true);
    EXPECT_FALSE(files.DeleteFileA("C:\\A\\one.dll"));
    files.SetInUse("C:\\A\\one.dll", false);
    // A folder with contents cannot be removed, and DeleteFileA refuses a folder.
    EXPECT_FALSE(files.RemoveDirectoryA("C:\\A"));
    EXPECT_FALSE(files.DeleteFileA("C:\\A\\Sub"));
    EXPECT_TRUE(files.RemoveDirectoryA("C:\\A\\Sub"));
    // Every search started by SearchNames was closed.
    EXPECT_EQ(files.OpenSearchCount(), 0u);
}

TEST_F(InstallMachine, FolderQueriesReportTheNeededSize) {
    files.SetTempPath("C:\\Temp");
    char small[4];
    // A too-small buffer returns the size needed, 9: the 8 chars of "C:\\Temp\\" plus the
    // terminator. The trailing backslash is added to the path set without one.
    EXPECT_EQ(files.GetTempPathA(sizeof small, small), 9u); // "C:\Temp\" and its zero
    char room[32];
    // When the path fits, the length without the terminator is returned.
    EXPECT_EQ(files.GetTempPathA(sizeof room, room), 8u);
    EXPECT_STREQ(room, "C:\\Temp\\");
    wchar_t windows[32];
    EXPECT_EQ(files.GetWindowsDirectoryW(windows, 32), 10u);
    EXPECT_EQ(std::wstring(windows), L"C:\\Windows");
}

TEST_F(InstallMachine, SnapshotIsACopyOfTheMoment) {
    const std::uint32_t a = processes.Start("a.exe");
    // The snapshot is taken after a starts and before b starts, so it holds only a, even after a
    // exits.
    const ports::Handle snap = processes.CreateToolhelp32Snapshot(ports::kTh32csSnapProcess, 0);
    const std::uint32_t b = processes.Start("b.exe");
    processes.Exit(a, 0);
    ports::ProcessEntry32 entry;
    entry.dwSize = sizeof entry;
    ASSERT_TRUE(processes.Process32First(snap, &entry));
    EXPECT_EQ(entry.th32ProcessID, a);
    EXPECT_FALSE(processes.Process32Next(snap, &entry));
    // Entries whose dwSize is too small are refused.
    entry.dwSize = 8;
    EXPECT_FALSE(processes.Process32First(snap, &entry)); // a record too small is refused
    EXPECT_TRUE(processes.CloseHandle(snap));
    // Terminate needs the right, and a process that ended cannot be ended again.
    const ports::Handle query = processes.OpenProcess(ports::kProcessQueryInformation, false, b);
    EXPECT_FALSE(processes.TerminateProcess(query, 1));
    processes.CloseHandle(query);
    // A process that has exited can no longer be opened, and the result is handle 0.
    EXPECT_EQ(processes.OpenProcess(ports::kProcessAllAccess, false, a), ports::Handle{0});
    EXPECT_EQ(processes.OpenHandleCount(), 0u);
}

TEST_F(InstallMachine, PropertyBuffersAreFilledOnlyWhenTheyFit) {
    devices.AddDevice(Ps2Device());
    const ports::DevInfoSet set = devices.SetupDiGetClassDevsA(&ports::kGuidDevClassMouse, nullptr,
                                                               ports::kNoWindow, ports::kDigcfPresent);
    ports::SpDevInfoData data;
    data.cbSize = sizeof data;
    ASSERT_TRUE(devices.SetupDiEnumDeviceInfo(set, 0, &data));
    EXPECT_FALSE(devices.SetupDiEnumDeviceInfo(set, 1, &data));
    std::uint8_t buffer[16];
    std::memset(buffer, 0xEE, sizeof buffer);
    std::uint32_t needed = 0;
    std::uint32_t type = 0;
    // The hardware ID is a list of two strings. It needs 13 + 9 bytes for the terminated strings
    // plus 1 for the list end, so 23 bytes, more than the 16 available; the call fails and writes
    // nothing.
    EXPECT_FALSE(devices.SetupDiGetDeviceRegistryPropertyA(set, &data, ports::kSpdrpHardwareId, &type, buffer,
                                                           sizeof buffer, &needed));
    EXPECT_EQ(needed, sizeof("ACPI\\PNP0F03") + sizeof("*PNP0F03") + 1);
    EXPECT_EQ(buffer[0], 0xEE); // nothing written
    std::uint8_t wide[64 * sizeof(wchar_t)];
    EXPECT_TRUE(devices.SetupDiGetDeviceRegistryPropertyW(set, &data, ports::kSpdrpService, &type, wide,
                                                          sizeof wide, &needed));
    EXPECT_EQ(type, ports::kRegSz);
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(wide)), L"i8042prt");
    // "i8042prt" is 8 wide chars plus the terminator, so needed is 9 wide chars in bytes.
    EXPECT_EQ(needed, 9 * sizeof(wchar_t));
    // A structure whose cbSize is wrong is refused.
    data.cbSize = 4;
    EXPECT_FALSE(devices.SetupDiEnumDeviceInfo(set, 0, &data));
    EXPECT_TRUE(devices.SetupDiDestroyDeviceInfoList(set));
    // A set can be destroyed only once.
    EXPECT_FALSE(devices.SetupDiDestroyDeviceInfoList(set));
}

TEST(DriverPackage, ParserRejectsWhatItDoesNotKnow) {
    struct Case {
        const char* text;
        bool ok;
    };
    // Only the first text has every required piece. The others fail in turn for a missing
    // ClassGuid, a malformed GUID, an unknown key in [Install], a key outside any section, and a
    // lone [Strings] section.
    const Case cases[] = {
        {"[Version]\nClass=Mouse\nClassGuid={4D36E96F-E325-11CE-BFC1-08002BE10318}\n[Models]\nHardwareId=*"
         "PNP0F03\n"
         "[Install]\nService=i8042prt\n",
         true},
        {"[Version]\nClass=Mouse\n[Models]\nHardwareId=*PNP0F03\n[Install]\nService=i8042prt\n", false},
        {"[Version]\nClass=Mouse\nClassGuid={4D36E96F}\n[Models]\nHardwareId=*PNP0F03\n[Install]\nService="
         "x\n",
         false},
        {"[Version]\nClass=Mouse\nClassGuid={4D36E96F-E325-11CE-BFC1-08002BE10318}\n[Models]\nHardwareId=*"
         "PNP0F03\n"
         "[Install]\nService=i8042prt\nUpperFiltre=ZYR\n",
         false},
        {"Class=Mouse\n", false},
        {"[Strings]\n", false},
    };
    for (const Case& c : cases) {
        host::DriverPackage package;
        std::string error;
        EXPECT_EQ(host::ParseDriverPackage(c.text, &package, &error), c.ok) << c.text << " -> " << error;
    }
}

std::string ReadSourceFile(const std::string& relative) {
    // The path is relative to the source tree; if the file cannot be opened, the result is empty
    // text rather than an exception.
    std::ifstream in(std::string(ZYR_SOURCE_DIR) + "/" + relative);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(DriverPackage, ShippedPackagesLoadOrTakeAwayTheFilter) {
    struct Case {
        const char* file;
        std::vector<std::string> filters;
        std::string factory;
    };
    // The first package adds the "ZYR" upper filter and names its factory values; the second has
    // no filter and no factory values. Both must bind i8042prt to the mouse class and list
    // "*PNP0F03".
    const Case cases[] = {
        {"data/zyr_driver.inf", {"ZYR"}, "factory.reg"},
        {"sim/data/msmouse.inf", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        host::DriverPackage package;
        std::string error;
        ASSERT_TRUE(host::ParseDriverPackage(ReadSourceFile(c.file), &package, &error)) << error;
        EXPECT_EQ(package.service, "i8042prt");
        EXPECT_EQ(package.upperFilters, c.filters);
        EXPECT_EQ(package.factoryValues, c.factory);
        EXPECT_NE(std::find(package.hardwareIds.begin(), package.hardwareIds.end(), "*PNP0F03"),
                  package.hardwareIds.end());
        EXPECT_TRUE(ports::SameGuid(package.classGuid, ports::kGuidDevClassMouse));
    }
}

} // namespace
} // namespace insttest
