// Settings that leave the package through a second implementation and come back:
//   - a hive saved by the host registry is imported by Wine's own regedit, and regedit's export of
//     those keys loads back into a host registry with the same keys, values and types;
//   - the INF's factory section, installed by the system's setup library, writes exactly the values
//     of the factory file the simulator imports.
// Values are compared through the registry port on both sides, byte for byte.
#include "platform/host/host_registry.h"
#include "platform/host/reg_text.h"
#include "platform/win32/win32_registry.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <setupapi.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace ports;

std::string WindowsPath(std::string path) {
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

// Runs a program of the Wine installation to its end; its exit code, or -1 when it did not start.
long RunToEnd(const std::string& commandLine) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    std::string line = commandLine;
    if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process)) {
        return -1;
    }
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return static_cast<long>(code);
}

struct Value {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> bytes;
};

// A key's values as the port reads them: name (case-folded) -> type and bytes.
std::map<std::string, Value> ReadValues(Registry& registry, RegKey root, const std::string& path,
                                        bool* exists) {
    std::map<std::string, Value> values;
    RegKey key = kNoKey;
    *exists = registry.RegOpenKeyExA(root, path.c_str(), kKeyRead, &key) == kErrorSuccess;
    if (!*exists) {
        return values;
    }
    for (std::uint32_t index = 0;; ++index) {
        char name[256] = {};
        std::uint32_t nameSize = sizeof(name);
        std::uint32_t type = 0;
        std::uint8_t data[1024] = {};
        std::uint32_t dataSize = sizeof(data);
        if (registry.RegEnumValueA(key, index, name, &nameSize, &type, data, &dataSize) != kErrorSuccess) {
            break;
        }
        values[host::FoldRegName(name)] = Value{type, std::vector<std::uint8_t>(data, data + dataSize)};
    }
    registry.RegCloseKey(key);
    return values;
}

// Every key of `keys` has the same values, with the same types and bytes, on both sides.
void ExpectSameKeys(Registry& expected, Registry& actual, RegKey root, const std::vector<std::string>& keys) {
    for (const std::string& path : keys) {
        SCOPED_TRACE(path);
        bool expectedExists = false;
        bool actualExists = false;
        const auto want = ReadValues(expected, root, path, &expectedExists);
        const auto got = ReadValues(actual, root, path, &actualExists);
        ASSERT_TRUE(expectedExists);
        ASSERT_TRUE(actualExists);
        EXPECT_EQ(got.size(), want.size());
        for (const auto& [name, value] : want) {
            SCOPED_TRACE("value \"" + name + "\"");
            const auto found = got.find(name);
            ASSERT_NE(found, got.end());
            EXPECT_EQ(found->second.type, value.type);
            EXPECT_EQ(found->second.bytes, value.bytes);
        }
    }
}

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

constexpr const char* kExchangeKey = "Software\\ZYRExchange";

class SettingsExchange : public ::testing::Test {
protected:
    void SetUp() override { ::RegDeleteTreeA(HKEY_CURRENT_USER, kExchangeKey); }
    void TearDown() override { ::RegDeleteTreeA(HKEY_CURRENT_USER, kExchangeKey); }
};

TEST_F(SettingsExchange, HostHiveGoesThroughRegeditAndBack) {
    struct Case {
        const char* key;
        const char* name;
        std::uint32_t type;
        std::vector<std::uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {"Software\\ZYRExchange", "IconType", kRegDword, {1, 0, 0, 0}},
        {"Software\\ZYRExchange", "", kRegSz, Bytes(std::string("default", 8))},
        {"Software\\ZYRExchange", "Quote \"and\" back\\slash", kRegSz,
         Bytes(std::string("C:\\Program Files\\x", 19))},
        {"Software\\ZYRExchange", "Empty", kRegSz, {0}},
        {"Software\\ZYRExchange\\Solvane", "Tap_Two_Finger_Path", kRegSz,
         Bytes(std::string("notepad.exe", 12))},
        {"Software\\ZYRExchange\\Solvane", "Mag_X", kRegDword, {0x90, 0x01, 0, 0}},
        {"Software\\ZYRExchange\\Solvane", "Blob", kRegBinary, {0, 1, 2, 0xFE, 0xFF}},
        {"Software\\ZYRExchange\\Solvane", "Expand", kRegExpandSz, Bytes(std::string("%SystemRoot%\\x", 15))},
        {"Software\\ZYRExchange\\Solvane", "List", kRegMultiSz, Bytes(std::string("a\0bc\0\0", 6))},
        {"Software\\ZYRExchange\\Solvane", "Big", kRegQword, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"Software\\ZYRExchange\\Favorite", "0", kRegSz, Bytes(std::string("calc.exe", 9))},
        {"Software\\ZYRExchange\\Favorite", "Caf\xE9", kRegSz, Bytes(std::string("\xE0 la carte", 11))},
        {"Software\\ZYRExchange\\Empty Key", nullptr, 0, {}},
    };
    const std::vector<std::string> keys = {"Software\\ZYRExchange", "Software\\ZYRExchange\\Solvane",
                                           "Software\\ZYRExchange\\Favorite",
                                           "Software\\ZYRExchange\\Empty Key"};

    host::HostRegistry original;
    for (const Case& c : cases) {
        RegKey key = kNoKey;
        ASSERT_EQ(original.RegCreateKeyExA(kHkeyCurrentUser, c.key, kKeyAllAccess, &key, nullptr),
                  kErrorSuccess);
        if (c.name != nullptr) {
            ASSERT_EQ(original.RegSetValueExA(key, c.name, c.type, c.bytes.data(),
                                              static_cast<std::uint32_t>(c.bytes.size())),
                      kErrorSuccess);
        }
        original.RegCloseKey(key);
    }
    const std::string hivePath = WindowsPath(ZYR_WINE_WORK_DIR "/exchange_hive.reg");
    std::string error;
    ASSERT_TRUE(original.SaveFile(hivePath, &error)) << error;

    // Wine's regedit imports the host's file, as saved, into the Windows registry: the host writes
    // UTF-16LE with its byte-order mark, as regedit's own files of this version are (from an 8-bit
    // file it would read hex(2) and hex(7) lists as 8-bit strings and widen them a second time).
    std::string text;
    ASSERT_TRUE(host::ReadWholeFile(hivePath, &text, &error)) << error;
    ASSERT_EQ(text.compare(0, 2, "\xFF\xFE"), 0);
    ASSERT_EQ(RunToEnd("regedit.exe /s \"" + hivePath + "\""), 0);
    win32::Win32Registry system;
    ExpectSameKeys(original, system, kHkeyCurrentUser, keys);

    // And exports it again; the export loads into a fresh host hive with the same content.
    const std::string exportPath = WindowsPath(ZYR_WINE_WORK_DIR "/exchange_export.reg");
    ::DeleteFileA(exportPath.c_str());
    ASSERT_EQ(RunToEnd("regedit.exe /e \"" + exportPath + "\" \"HKEY_CURRENT_USER\\Software\\ZYRExchange\""),
              0);
    host::HostRegistry reloaded;
    host::RegTextError loadError;
    ASSERT_TRUE(reloaded.LoadFile(exportPath, &loadError)) << loadError.ToString();
    ExpectSameKeys(original, reloaded, kHkeyCurrentUser, keys);
    EXPECT_TRUE(reloaded.KeyExists("HKEY_CURRENT_USER\\Software\\ZYRExchange\\Empty Key"));
}

constexpr const char* kFactoryKey = "System\\CurrentControlSet\\Services\\Morvanta";

class InfFactorySection : public ::testing::Test {
protected:
    void SetUp() override { ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, kFactoryKey); }
    void TearDown() override { ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, kFactoryKey); }
};

TEST_F(InfFactorySection, SetupLibraryWritesTheFactoryFile) {
    const std::string infPath = WindowsPath(ZYR_WINE_PACKAGE_DIR "/ZYR.inf");
    UINT errorLine = 0;
    const HINF inf = ::SetupOpenInfFileA(infPath.c_str(), nullptr, INF_STYLE_WIN4, &errorLine);
    ASSERT_NE(inf, INVALID_HANDLE_VALUE) << "line " << errorLine << ", error " << ::GetLastError();
    const BOOL installed =
        ::SetupInstallFromInfSectionA(nullptr, inf, "ZYR_Factory", SPINST_REGISTRY, nullptr, nullptr, 0,
                                      nullptr, nullptr, nullptr, nullptr);
    const DWORD installError = ::GetLastError();
    ::SetupCloseInfFile(inf);
    ASSERT_TRUE(installed) << "error " << installError;

    // The factory file, read by the host hive as the simulator reads it.
    std::string text;
    std::string error;
    ASSERT_TRUE(host::ReadWholeFile(WindowsPath(ZYR_WINE_SOURCE_DIR "/data/factory.reg"), &text, &error))
        << error;
    std::vector<host::RegTextOp> ops;
    host::RegTextError parseError;
    ASSERT_TRUE(host::ParseRegText(text, &ops, &parseError)) << parseError.ToString();
    host::HostRegistry factory;
    ASSERT_TRUE(factory.ImportText(text, &parseError)) << parseError.ToString();

    std::vector<std::string> keys;
    std::size_t valueCount = 0;
    for (const host::RegTextOp& op : ops) {
        ASSERT_EQ(op.root, host::RegRoot::LocalMachine);
        if (op.kind == host::RegTextOp::Kind::CreateKey) {
            std::string path;
            for (const std::string& part : op.path) {
                path += (path.empty() ? "" : "\\") + part;
            }
            keys.push_back(path);
        } else if (op.kind == host::RegTextOp::Kind::SetValue) {
            ++valueCount;
        }
    }
    ASSERT_FALSE(keys.empty());
    ASSERT_GT(valueCount, 20u); // the file really was read
    win32::Win32Registry system;
    ExpectSameKeys(factory, system, kHkeyLocalMachine, keys);
}

} // namespace
