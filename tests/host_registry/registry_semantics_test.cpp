// The host registry through the port: keys, values, handles, rights and the change log.
#include "tests/host_registry/hive_dump.h"

#include "platform/host/host_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ports;
using host::HostRegistry;
using host::RegChange;
using host::test::Bytes;
using host::test::DwordBytes;

// Fixture with a fresh HostRegistry for each test; every handle obtained through Create or Open is
// recorded in opened so TearDown can close it. This is why the tests that count open keys see only
// the handles they made themselves.
class RegistryTest : public ::testing::Test {
protected:
    // Creates (or opens) a key with all access; the fixture closes it at the end.
    RegKey Create(RegKey root, const char* path) {
        RegKey key = kNoKey;
        // EXPECT rather than ASSERT, so a failed create is reported with its path and the test
        // goes on. The handle is recorded in opened whatever the status.
        EXPECT_EQ(reg.RegCreateKeyExA(root, path, kKeyAllAccess, &key, nullptr), kErrorSuccess) << path;
        opened.push_back(key);
        return key;
    }
    RegKey Open(RegKey root, const char* path, RegSam access) {
        RegKey key = kNoKey;
        // The status is kept in a local so the path can be attached to the failure message; access
        // decides which later calls the handle may make.
        RegStatus status = reg.RegOpenKeyExA(root, path, access, &key);
        EXPECT_EQ(status, kErrorSuccess) << path;
        opened.push_back(key);
        return key;
    }
    RegStatus Set(RegKey key, const char* name, std::uint32_t type, const std::vector<std::uint8_t>& data) {
        // Passes the vector's byte count as the value size, so an empty vector stores a
        // zero-length value, which the "Empty" row relies on.
        return reg.RegSetValueExA(key, name, type, data.data(), static_cast<std::uint32_t>(data.size()));
    }
    void TearDown() override {
        // Handles are closed in the order they were opened; root keys are never pushed here, and
        // the close status is ignored.
        for (RegKey key : opened) {
            reg.RegCloseKey(key);
        }
    }

    HostRegistry reg;
    // Every handle returned by Create and Open, including ones from failed calls.
    std::vector<RegKey> opened;
};

// Each row is written and then read back both by name and by index, so type and bytes must survive
// exactly: no terminator is added ("Unterminated"), none is stripped ("Terminated" keeps its 4
// bytes "abc" plus zero), a 2-byte DWORD is stored as given, and the empty name is an ordinary
// value.
TEST_F(RegistryTest, ValuesKeepTheirTypeAndExactBytes) {
    struct Row {
        const char* name;
        std::uint32_t type;
        std::vector<std::uint8_t> data;
    };
    const std::vector<Row> rows = {
        {"Terminated", kRegSz, Bytes(std::string("abc", 4))},
        {"Unterminated", kRegSz, Bytes("C:\\Program Files\\Morvanta")}, // the library's byte count
        {"Empty", kRegSz, {}},
        {"Dword", kRegDword, DwordBytes(0x0000001E)},
        {"ShortDword", kRegDword, {0x01, 0x02}},
        {"Binary", kRegBinary, {0x00, 0xFF, 0x00, 0x7F}},
        {"Multi", kRegMultiSz, Bytes(std::string("one\0two\0\0", 9))},
        {"Expand", kRegExpandSz, Bytes(std::string("%SystemRoot%\\x\0", 16))},
        {"", kRegSz, Bytes(std::string("default\0", 8))},
    };
    RegKey key = Create(kHkeyCurrentUser, "Software\\Morvanta");
    for (const Row& row : rows) {
        ASSERT_EQ(Set(key, row.name, row.type, row.data), kErrorSuccess) << row.name;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        std::uint32_t type = 0;
        std::uint32_t size = 0;
        // Null data with size 0 asks only for type and length. The call succeeds and sets size to
        // the stored length, e.g. 4 for "Terminated" and 0 for "Empty".
        ASSERT_EQ(reg.RegQueryValueExA(key, row.name, &type, nullptr, &size), kErrorSuccess);
        EXPECT_EQ(type, row.type);
        EXPECT_EQ(size, row.data.size());
        // 64 bytes of 0xCC is larger than any row's data, so the read succeeds, and the byte at
        // buffer[size] proves no terminator or padding was written after the value.
        std::vector<std::uint8_t> buffer(64, 0xCC);
        size = static_cast<std::uint32_t>(buffer.size());
        ASSERT_EQ(reg.RegQueryValueExA(key, row.name, &type, buffer.data(), &size), kErrorSuccess);
        EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + size), row.data);
        EXPECT_EQ(buffer[size], 0xCC) << "nothing is written past the value";

        // Enumeration sees the same value at the position it was first written.
        char name[32];
        // nameSize goes in as the buffer capacity (32) and comes back as the name length without
        // its terminator, e.g. 10 for "Terminated" and 0 for the default value.
        std::uint32_t nameSize = sizeof(name);
        size = static_cast<std::uint32_t>(buffer.size());
        // Index i matches row i only because values enumerate in the order they were first
        // created; size must be reset because the previous read shrank it.
        ASSERT_EQ(reg.RegEnumValueA(key, static_cast<std::uint32_t>(i), name, &nameSize, &type, buffer.data(),
                                    &size),
                  kErrorSuccess);
        EXPECT_STREQ(name, row.name);
        EXPECT_EQ(nameSize, std::strlen(row.name));
        EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + size), row.data);
    }
    char name[32];
    std::uint32_t nameSize = sizeof(name);
    // Index equal to the value count is one past the end and gives kErrorNoMoreItems; null type,
    // data and size are accepted when only the name is asked for.
    EXPECT_EQ(reg.RegEnumValueA(key, static_cast<std::uint32_t>(rows.size()), name, &nameSize, nullptr,
                                nullptr, nullptr),
              kErrorNoMoreItems);
}

// The command library reads every DWORD through a zeroed buffer: a missing value must fail without
// touching it, so the value reads as 0.
TEST_F(RegistryTest, MissingValueIsFileNotFoundAndLeavesTheBufferAlone) {
    RegKey key = Create(kHkeyCurrentUser, "Software\\Morvanta\\MainOption");
    ASSERT_EQ(Set(key, "IconType", kRegDword, DwordBytes(3)), kErrorSuccess);
    std::uint8_t buffer[256] = {};
    std::uint32_t size = sizeof(buffer);
    std::uint32_t type = 99;
    // The failed read leaves type at 99 and every byte of the zeroed buffer at 0.
    EXPECT_EQ(reg.RegQueryValueExA(key, "Mag_Enable", &type, buffer, &size), kErrorFileNotFound);
    EXPECT_EQ(type, 99u);
    for (std::uint8_t b : buffer) {
        ASSERT_EQ(b, 0);
    }
    // After deletion the value is missing again.
    EXPECT_EQ(reg.RegDeleteValueA(key, "ICONTYPE"), kErrorSuccess);
    // The value was deleted as "ICONTYPE" and is missing as "IconType", so deletion matches names
    // regardless of case; the second delete then finds nothing.
    EXPECT_EQ(reg.RegQueryValueExA(key, "IconType", &type, buffer, &size), kErrorFileNotFound);
    EXPECT_EQ(reg.RegDeleteValueA(key, "IconType"), kErrorFileNotFound);
}

// path is stored without a terminator, so exact is its character count. Each row checks the
// status, and size always comes back as exact, whether the read is refused or the buffer is
// larger.
TEST_F(RegistryTest, BufferTooSmallGivesMoreDataAndTheSizeNeeded) {
    RegKey key = Create(kHkeyCurrentUser, "Software\\Morvanta\\Favorite");
    const std::vector<std::uint8_t> path = Bytes("C:\\Program Files\\Internet Explorer\\iexplore.exe");
    ASSERT_EQ(Set(key, "0", kRegSz, path), kErrorSuccess);
    struct Row {
        std::uint32_t bufferSize;
        RegStatus status;
    };
    const std::uint32_t exact = static_cast<std::uint32_t>(path.size());
    for (const Row& row : {Row{0, kErrorMoreData}, Row{exact - 1, kErrorMoreData}, Row{exact, kErrorSuccess},
                           Row{exact + 10, kErrorSuccess}}) {
        SCOPED_TRACE(row.bufferSize);
        // One extra byte keeps buffer[0] valid even for the zero-size row, so the untouched-buffer
        // check works there too.
        std::vector<std::uint8_t> buffer(row.bufferSize + 1, 0xAB);
        std::uint32_t size = row.bufferSize;
        // A null type pointer is allowed when only data and size are wanted.
        EXPECT_EQ(reg.RegQueryValueExA(key, "0", nullptr, buffer.data(), &size), row.status);
        EXPECT_EQ(size, exact);
        if (row.status == kErrorMoreData) {
            EXPECT_EQ(buffer[0], 0xAB) << "a refused read copies nothing";
        }
    }
    // The same rule for enumeration: the name is returned, the data size is the size needed.
    char name[8];
    std::uint32_t nameSize = sizeof(name);
    std::uint8_t small[4];
    std::uint32_t size = sizeof(small);
    // The 4-byte data buffer is smaller than the stored path, so the enumeration fails with
    // kErrorMoreData and reports the full data length, as the query did.
    EXPECT_EQ(reg.RegEnumValueA(key, 0, name, &nameSize, nullptr, small, &size), kErrorMoreData);
    EXPECT_EQ(size, exact);
    // A name buffer without room for the terminator is refused too.
    char tiny[1];
    nameSize = sizeof(tiny);
    // The name "0" needs 2 chars with its terminator, and the buffer has 1.
    EXPECT_EQ(reg.RegEnumValueA(key, 0, tiny, &nameSize, nullptr, nullptr, nullptr), kErrorMoreData);
}

TEST_F(RegistryTest, NamesCompareCaseInsensitivelyAndKeepTheirFirstCase) {
    RegKey key = Create(kHkeyCurrentUser, "Software\\Morvanta\\DeviceType");
    ASSERT_EQ(Set(key, "Port0_MasterEnable", kRegDword, DwordBytes(1)), kErrorSuccess);

    RegKey other = kNoKey;
    std::uint32_t disposition = 0;
    // A different casing of an existing path opens the same key, and the disposition reports it as
    // existing rather than new.
    ASSERT_EQ(reg.RegCreateKeyExA(kHkeyCurrentUser, "SOFTWARE\\morvanta\\devicetype", kKeyAllAccess, &other,
                                  &disposition),
              kErrorSuccess);
    opened.push_back(other);
    EXPECT_EQ(disposition, kRegOpenedExistingKey);
    // The upper-case name overwrites the existing value instead of adding a second one; the read
    // through the first handle in a third casing sees the 0.
    ASSERT_EQ(Set(other, "PORT0_MASTERENABLE", kRegDword, DwordBytes(0)), kErrorSuccess);

    std::uint32_t value = 7;
    std::uint32_t size = sizeof(value);
    ASSERT_EQ(reg.RegQueryValueExA(key, "port0_masterenable", nullptr,
                                   reinterpret_cast<std::uint8_t*>(&value), &size),
              kErrorSuccess);
    EXPECT_EQ(value, 0u);
    std::uint32_t values = 0;
    ASSERT_EQ(reg.RegQueryInfoKeyA(key, nullptr, nullptr, &values, nullptr, nullptr), kErrorSuccess);
    EXPECT_EQ(values, 1u) << "one value, not two";
    // Stored names keep the casing from their first creation ("DeviceType", "Port0_MasterEnable"),
    // not the casing of later calls.
    EXPECT_EQ(reg.SubKeyNames("HKEY_CURRENT_USER\\Software\\Morvanta"),
              std::vector<std::string>{"DeviceType"});
    EXPECT_EQ(reg.Values("HKEY_CURRENT_USER\\Software\\Morvanta\\DeviceType")[0].name, "Port0_MasterEnable");
}

TEST_F(RegistryTest, CreateMakesTheWholePathAndReportsIt) {
    RegKey key = kNoKey;
    std::uint32_t disposition = 0;
    // The path creates three missing keys at once, and the disposition covers the whole call.
    ASSERT_EQ(reg.RegCreateKeyExA(kHkeyCurrentUser, "Software\\Morvanta\\DeviceType\\Master_0", kKeyAllAccess,
                                  &key, &disposition),
              kErrorSuccess);
    opened.push_back(key);
    EXPECT_EQ(disposition, kRegCreatedNewKey);
    EXPECT_TRUE(reg.KeyExists("HKEY_CURRENT_USER\\Software\\Morvanta\\DeviceType"));
    EXPECT_FALSE(reg.KeyExists("HKEY_LOCAL_MACHINE\\Software\\Morvanta"));

    // missing starts as a nonzero handle so the test can prove that a failed open writes kNoKey
    // back.
    RegKey missing = RegKey{12345};
    EXPECT_EQ(reg.RegOpenKeyExA(kHkeyCurrentUser, "Software\\Morvanta\\Favorite", kKeyRead, &missing),
              kErrorFileNotFound);
    EXPECT_EQ(missing, kNoKey) << "a failed open returns no key";
    // A leading backslash or an empty component ("\\\\") is a malformed path, reported as
    // kErrorBadPathname rather than kErrorFileNotFound.
    EXPECT_EQ(reg.RegOpenKeyExA(kHkeyCurrentUser, "\\Software", kKeyRead, &missing), kErrorBadPathname);
    EXPECT_EQ(reg.RegOpenKeyExA(kHkeyCurrentUser, "Software\\\\Morvanta", kKeyRead, &missing),
              kErrorBadPathname);
}

// Keys are deleted one at a time from the bottom; a key with subkeys stays (the uninstaller's rule).
TEST_F(RegistryTest, KeyWithSubkeysCannotBeDeleted) {
    Create(kHkeyCurrentUser, "Software\\Morvanta\\DeviceType\\Master_0");
    // This handle stays open across the deletions below to show that an open handle does not block
    // deleting its key.
    RegKey deviceType = Open(kHkeyCurrentUser, "Software\\Morvanta\\DeviceType", kKeyRead);
    struct Row {
        const char* path;
        RegStatus status;
        bool existsAfter;
    };
    // Rows run in order and depend on each other: DeviceType and its parent are refused while they
    // have subkeys, a missing leaf is not found, the leaf then goes, DeviceType can then go, and a
    // second delete finds nothing.
    const Row rows[] = {
        {"Software\\Morvanta\\DeviceType", kErrorAccessDenied, true},
        {"Software\\Morvanta", kErrorAccessDenied, true},
        {"Software\\Morvanta\\DeviceType\\Slave_0", kErrorFileNotFound, false},
        {"Software\\Morvanta\\DeviceType\\Master_0", kErrorSuccess, false},
        {"Software\\Morvanta\\DeviceType", kErrorSuccess, false},
        {"Software\\Morvanta\\DeviceType", kErrorFileNotFound, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(reg.RegDeleteKeyA(kHkeyCurrentUser, row.path), row.status);
        EXPECT_EQ(reg.KeyExists(std::string("HKEY_CURRENT_USER\\") + row.path), row.existsAfter);
    }
    // The handle opened before the deletion now names a deleted key.
    std::uint32_t size = 0;
    // A handle to a deleted key gives kErrorKeyDeleted, not kErrorInvalidHandle, for reads and
    // writes alike.
    EXPECT_EQ(reg.RegQueryValueExA(deviceType, "DevicePort", nullptr, nullptr, &size), kErrorKeyDeleted);
    EXPECT_EQ(Set(deviceType, "DevicePort", kRegDword, DwordBytes(0)), kErrorKeyDeleted);
    // An empty subpath names the root itself, which is refused.
    EXPECT_EQ(reg.RegDeleteKeyA(kHkeyCurrentUser, ""), kErrorAccessDenied) << "a root cannot go";
}

TEST_F(RegistryTest, HandlesCarryTheRightsTheyWereOpenedWith) {
    RegKey writable = Create(kHkeyCurrentUser, "Software\\Morvanta");
    ASSERT_EQ(Set(writable, "Uninstalled", kRegDword, DwordBytes(1)), kErrorSuccess);
    // Two more handles to the same key with different rights. Rights belong to the handle, not the
    // key: kKeyRead allows queries only, and kKeySetValue allows sets but not queries.
    RegKey readOnly = Open(kHkeyCurrentUser, "Software\\Morvanta", kKeyRead);
    RegKey writeOnly = Open(kHkeyCurrentUser, "Software\\Morvanta", kKeySetValue);

    std::uint32_t size = 0;
    EXPECT_EQ(reg.RegQueryValueExA(readOnly, "Uninstalled", nullptr, nullptr, &size), kErrorSuccess);
    EXPECT_EQ(Set(readOnly, "Uninstalled", kRegDword, DwordBytes(0)), kErrorAccessDenied);
    EXPECT_EQ(reg.RegDeleteValueA(readOnly, "Uninstalled"), kErrorAccessDenied);
    RegKey child = kNoKey;
    // Creating a subkey through a read-only handle is refused even though the caller asks for all
    // access on the child.
    EXPECT_EQ(reg.RegCreateKeyExA(readOnly, "Favorite", kKeyAllAccess, &child, nullptr), kErrorAccessDenied);

    EXPECT_EQ(reg.RegQueryValueExA(writeOnly, "Uninstalled", nullptr, nullptr, &size), kErrorAccessDenied);
    EXPECT_EQ(Set(writeOnly, "Uninstalled", kRegDword, DwordBytes(0)), kErrorSuccess);

    // ReadValue takes a full path and needs no handle, so it shows that the write-only set did
    // change the stored data to 0.
    EXPECT_EQ(reg.ReadValue("HKEY_CURRENT_USER\\Software\\Morvanta", "Uninstalled")->data, DwordBytes(0));
}

// Without administrator rights the machine keys can be read but not changed.
TEST_F(RegistryTest, MachineKeysAreReadOnlyForAUserWithoutAdministratorRights) {
    RegKey service = Create(kHkeyLocalMachine, "System\\CurrentControlSet\\Services\\Morvanta\\MainOption");
    // The value is written while the machine keys are still writable; the switch below turns
    // writes off.
    ASSERT_EQ(Set(service, "IconType", kRegDword, DwordBytes(0)), kErrorSuccess);
    reg.SetMachineWritable(false);

    RegKey key = kNoKey;
    const char* mainOption = "System\\CurrentControlSet\\Services\\Morvanta\\MainOption";
    // A request for all access is refused outright, not reduced to read access.
    EXPECT_EQ(reg.RegOpenKeyExA(kHkeyLocalMachine, mainOption, kKeyAllAccess, &key), kErrorAccessDenied);
    EXPECT_EQ(reg.RegCreateKeyExA(kHkeyLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                                  kKeyAllAccess, &key, nullptr),
              kErrorAccessDenied);
    EXPECT_EQ(reg.RegDeleteKeyA(kHkeyLocalMachine, mainOption), kErrorAccessDenied);
    // Rights are checked at each call, so the all-access handle from before the switch can no
    // longer set values.
    EXPECT_EQ(Set(service, "IconType", kRegDword, DwordBytes(1)), kErrorAccessDenied)
        << "a handle opened earlier loses the right too";
    RegKey readable = Open(kHkeyLocalMachine, mainOption, kKeyRead);
    std::uint32_t size = 0;
    EXPECT_EQ(reg.RegQueryValueExA(readable, "IconType", nullptr, nullptr, &size), kErrorSuccess);
    // The user's own keys stay writable.
    RegKey user = Create(kHkeyCurrentUser, "Software\\Morvanta");
    EXPECT_EQ(Set(user, "Uninstalled", kRegDword, DwordBytes(1)), kErrorSuccess);
    // The machine value still holds the 0 written before the switch.
    EXPECT_EQ(reg.ReadValue("HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Morvanta\\MainOption",
                            "IconType")
                  ->data,
              DwordBytes(0));
}

// Longest lengths come from the names and data: "LongerName" and "IndexCount" are 10 chars, and
// "C:\\Tools\\longest.exe" is 20 bytes.
TEST_F(RegistryTest, InfoKeyReportsCountsAndLongestLengths) {
    RegKey key = Create(kHkeyCurrentUser, "Software\\Morvanta\\Favorite");
    Create(kHkeyCurrentUser, "Software\\Morvanta\\Favorite\\Sub");
    Create(kHkeyCurrentUser, "Software\\Morvanta\\Favorite\\LongerName");
    ASSERT_EQ(Set(key, "IndexCount", kRegDword, DwordBytes(2)), kErrorSuccess);
    ASSERT_EQ(Set(key, "0", kRegSz, Bytes("C:\\a.exe")), kErrorSuccess);
    ASSERT_EQ(Set(key, "1", kRegSz, Bytes("C:\\Tools\\longest.exe")), kErrorSuccess);
    std::uint32_t subKeys = 0, maxSubKey = 0, values = 0, maxName = 0, maxData = 0;
    ASSERT_EQ(reg.RegQueryInfoKeyA(key, &subKeys, &maxSubKey, &values, &maxName, &maxData), kErrorSuccess);
    EXPECT_EQ(subKeys, 2u);
    EXPECT_EQ(maxSubKey, 10u);
    EXPECT_EQ(values, 3u);
    EXPECT_EQ(maxName, 10u); // "IndexCount"
    EXPECT_EQ(maxData, 20u); // the longest string, written without a terminator

    ASSERT_EQ(reg.RegDeleteValueA(key, "1"), kErrorSuccess);
    ASSERT_EQ(reg.RegQueryInfoKeyA(key, nullptr, nullptr, &values, nullptr, &maxData), kErrorSuccess);
    EXPECT_EQ(values, 2u);
    // After "1" is deleted the longest data is recomputed: "C:\\a.exe" is 8 bytes, more than the
    // 4-byte DWORD.
    EXPECT_EQ(maxData, 8u);
}

// This test does not go through Create, so the fixture has nothing to close and the counts reflect
// only this handle.
TEST_F(RegistryTest, HandlesAreClosedOnceAndRootsNeedNoClosing) {
    RegKey key = kNoKey;
    ASSERT_EQ(reg.RegCreateKeyExA(kHkeyCurrentUser, "Software\\Morvanta", kKeyAllAccess, &key, nullptr),
              kErrorSuccess);
    EXPECT_EQ(reg.OpenKeyCount(), 1u);
    EXPECT_EQ(reg.RegCloseKey(key), kErrorSuccess);
    // A second close of the same handle is kErrorInvalidHandle, and the count stays at 0.
    EXPECT_EQ(reg.RegCloseKey(key), kErrorInvalidHandle);
    EXPECT_EQ(reg.OpenKeyCount(), 0u);
    // Closing a root succeeds and never counts as an open key.
    EXPECT_EQ(reg.RegCloseKey(kHkeyCurrentUser), kErrorSuccess);
    std::uint32_t size = 0;
    EXPECT_EQ(reg.RegQueryValueExA(key, "x", nullptr, nullptr, &size), kErrorInvalidHandle);
}

// The change log records creates, sets and deletes in order, each with a sequence number starting
// at 1; reads are not logged.
TEST_F(RegistryTest, EveryChangeIsLogged) {
    RegKey key = Create(kHkeyCurrentUser, "Software\\Morvanta");
    ASSERT_EQ(Set(key, "IconType", kRegDword, DwordBytes(1)), kErrorSuccess);
    ASSERT_EQ(Set(key, "InstallDir", kRegSz, Bytes("C:\\P")), kErrorSuccess);
    std::uint32_t size = 0;
    ASSERT_EQ(reg.RegQueryValueExA(key, "IconType", nullptr, nullptr, &size), kErrorSuccess); // not a change
    ASSERT_EQ(reg.RegDeleteValueA(key, "IconType"), kErrorSuccess);
    ASSERT_EQ(reg.RegDeleteKeyA(kHkeyCurrentUser, "Software\\Morvanta"), kErrorSuccess);

    // Creating Software\\Morvanta logs both missing keys from the top down. Describe shows the
    // string value as eight bytes, while the stored data stays the four bytes from Bytes("C:\\P").
    const std::vector<std::string> expected = {
        "create [HKEY_CURRENT_USER\\Software]",
        "create [HKEY_CURRENT_USER\\Software\\Morvanta]",
        "set [HKEY_CURRENT_USER\\Software\\Morvanta] \"IconType\"=dword:00000001",
        "set [HKEY_CURRENT_USER\\Software\\Morvanta] \"InstallDir\"=hex(1):43,00,3a,00,5c,00,50,00",
        "delete [HKEY_CURRENT_USER\\Software\\Morvanta] \"IconType\"",
        "delete [HKEY_CURRENT_USER\\Software\\Morvanta]",
    };
    std::vector<RegChange> changes = reg.Changes();
    ASSERT_EQ(changes.size(), expected.size());
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(changes[i].Describe(), expected[i]);
        EXPECT_EQ(changes[i].sequence, i + 1);
    }
    EXPECT_EQ(changes[3].value.data, Bytes("C:\\P"));
    // ClearChanges empties the log.
    reg.ClearChanges();
    EXPECT_TRUE(reg.Changes().empty());
}

// The control center's threads share one hive.
TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
    // Each thread creates or opens the same key and writes 100 values named t*100+i, e.g. "205"
    // for thread 2 and i 5. The names never collide, so exactly 400 values must remain.
    constexpr int kThreads = 4;
    constexpr int kValuesEach = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            RegKey key = kNoKey;
            ASSERT_EQ(reg.RegCreateKeyExA(kHkeyCurrentUser, "Software\\Morvanta\\DeviceMsg", kKeyAllAccess,
                                          &key, nullptr),
                      kErrorSuccess);
            for (int i = 0; i < kValuesEach; ++i) {
                std::string name = std::to_string(t * kValuesEach + i);
                std::uint32_t v = static_cast<std::uint32_t>(i);
                ASSERT_EQ(
                    reg.RegSetValueExA(key, name.c_str(), kRegDword, reinterpret_cast<std::uint8_t*>(&v), 4),
                    kErrorSuccess);
            }
            // Each thread closes its own handle, which is why OpenKeyCount must return to 0 after
            // the joins.
            reg.RegCloseKey(key);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(reg.Values("HKEY_CURRENT_USER\\Software\\Morvanta\\DeviceMsg").size(),
              static_cast<std::size_t>(kThreads * kValuesEach));
    EXPECT_EQ(reg.OpenKeyCount(), 0u);
}

} // namespace
