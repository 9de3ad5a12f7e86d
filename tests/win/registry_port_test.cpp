// The registry port's contract, run against the host hive and the Windows registry in one program
// (under Wine in CI): every behaviour the package relies on must come out the same on both, so a
// fault the host tests catch cannot hide on Windows, and the host hive cannot drift from Windows.
#include "platform/host/host_registry.h"
#include "platform/win32/win32_registry.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ports;

// Both sides build the test's keys under this path below the current-user root, and the Win32
// side's Clean deletes the whole tree rooted here.
constexpr const char* kTestRoot = "Software\\ZYRPortContract";

// Make returns a fresh HostRegistry object for every test, and Clean does nothing on this side.
struct HostSide {
    static std::unique_ptr<Registry> Make() { return std::make_unique<host::HostRegistry>(); }
    static void Clean() {}
};

struct Win32Side {
    static std::unique_ptr<Registry> Make() { return std::make_unique<win32::Win32Registry>(); }
    // The Windows registry outlives the test: start and end without the test's keys.
    static void Clean() { ::RegDeleteTreeA(HKEY_CURRENT_USER, kTestRoot); }
};

// Each TYPED_TEST below runs once with HostSide and once with Win32Side, so the same expectations
// bind both implementations.
template <typename Side>
class RegistryContract : public ::testing::Test {
protected:
    // Clean runs before Make so that keys left by an interrupted earlier run cannot make the first
    // Create report an existing key; root_ is then created or opened with full access.
    void SetUp() override {
        Side::Clean();
        registry_ = Side::Make();
        ASSERT_EQ(registry_->RegCreateKeyExA(kHkeyCurrentUser, kTestRoot, kKeyAllAccess, &root_, nullptr),
                  kErrorSuccess);
    }
    // Keys are closed before Clean removes them: first every key handed out by Create, then the
    // root.
    void TearDown() override {
        for (RegKey key : open_) {
            registry_->RegCloseKey(key);
        }
        registry_->RegCloseKey(root_);
        Side::Clean();
    }

    // Every key is recorded in open_ so that TearDown closes it even when the test stops early;
    // disposition is optional and only written when given.
    RegKey Create(const char* subKey, std::uint32_t* disposition = nullptr) {
        RegKey key = kNoKey;
        EXPECT_EQ(registry_->RegCreateKeyExA(root_, subKey, kKeyAllAccess, &key, disposition), kErrorSuccess)
            << subKey;
        // The key is recorded even when creation failed and it is still kNoKey.
        open_.push_back(key);
        return key;
    }

    // Writes the four bytes of value in memory order; an ASSERT failure here leaves only this
    // helper, and the test that called it carries on.
    void SetDword(RegKey key, const char* name, std::uint32_t value) {
        ASSERT_EQ(
            registry_->RegSetValueExA(key, name, kRegDword, reinterpret_cast<const std::uint8_t*>(&value), 4),
            kErrorSuccess);
    }

    std::unique_ptr<Registry> registry_;
    RegKey root_ = kNoKey;
    std::vector<RegKey> open_;
};

using Sides = ::testing::Types<HostSide, Win32Side>;
// Gives the typed tests the suffixes Host and Win32 in place of the type index, which is ignored.
class SideNames {
public:
    template <typename T>
    static std::string GetName(int) {
        return std::is_same<T, HostSide>::value ? "Host" : "Win32";
    }
};
TYPED_TEST_SUITE(RegistryContract, Sides, SideNames);

TYPED_TEST(RegistryContract, CreateReportsNewThenExistingAndMakesIntermediateKeys) {
    std::uint32_t disposition = 0;
    // One call makes A, B and C; the second call, spelled in lower case, must find the same C.
    this->Create("A\\B\\C", &disposition);
    EXPECT_EQ(disposition, kRegCreatedNewKey);
    this->Create("a\\b\\c", &disposition); // names compare without case
    EXPECT_EQ(disposition, kRegOpenedExistingKey);
    RegKey middle = kNoKey;
    ASSERT_EQ(this->registry_->RegOpenKeyExA(this->root_, "A\\B", kKeyRead, &middle), kErrorSuccess);
    // 99 is a sentinel, so a count that was never written shows up as a failure rather than a
    // lucky zero.
    std::uint32_t subKeys = 99;
    EXPECT_EQ(this->registry_->RegQueryInfoKeyA(middle, &subKeys, nullptr, nullptr, nullptr, nullptr),
              kErrorSuccess);
    // A\B holds only C, so its sub-key count is 1.
    EXPECT_EQ(subKeys, 1u);
    this->registry_->RegCloseKey(middle);
}

// A missing key or value gives file-not-found on open, query and both deletes, never some other
// error.
TYPED_TEST(RegistryContract, MissingKeysAndValuesAreFileNotFound) {
    RegKey key = kNoKey;
    EXPECT_EQ(this->registry_->RegOpenKeyExA(this->root_, "Nowhere", kKeyRead, &key), kErrorFileNotFound);
    std::uint32_t size = 4;
    std::uint8_t data[4] = {};
    EXPECT_EQ(this->registry_->RegQueryValueExA(this->root_, "Nothing", nullptr, data, &size),
              kErrorFileNotFound);
    EXPECT_EQ(this->registry_->RegDeleteValueA(this->root_, "Nothing"), kErrorFileNotFound);
    EXPECT_EQ(this->registry_->RegDeleteKeyA(this->root_, "Nowhere"), kErrorFileNotFound);
}

// Type and bytes come back exactly as written, for every type the package stores.
TYPED_TEST(RegistryContract, ValuesKeepTypeAndBytes) {
    struct Case {
        const char* name;
        std::uint32_t type;
        std::vector<std::uint8_t> bytes;
    };
    // Edge cases: Empty is a single zero byte, NoBytes has length zero, List ends in two zeros,
    // and the empty name is the key's default value.
    const std::vector<Case> cases = {
        {"Dword", kRegDword, {0x78, 0x56, 0x34, 0x12}},
        {"Text", kRegSz, {'8', '.', '0', 0}},
        {"Empty", kRegSz, {0}},
        {"Blob", kRegBinary, {0, 1, 0xFF, 0x80, 0}},
        {"NoBytes", kRegBinary, {}},
        {"Qword", kRegQword, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"List", kRegMultiSz, {'a', 0, 'b', 'c', 0, 0}},
        {"", kRegSz, {'d', 'e', 'f', 0}}, // the default value
    };
    const RegKey key = this->Create("Values");
    for (const Case& c : cases) {
        ASSERT_EQ(this->registry_->RegSetValueExA(key, c.name, c.type, c.bytes.data(),
                                                  static_cast<std::uint32_t>(c.bytes.size())),
                  kErrorSuccess)
            << c.name;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t type = 0;
        // 32 bytes exceeds the largest case, eight bytes; size goes in as the capacity and comes
        // back as the stored length.
        std::uint8_t data[32] = {};
        std::uint32_t size = sizeof(data);
        ASSERT_EQ(this->registry_->RegQueryValueExA(key, c.name, &type, data, &size), kErrorSuccess);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(std::vector<std::uint8_t>(data, data + size), c.bytes);
    }
}

TYPED_TEST(RegistryContract, SmallBufferGivesMoreDataAndTheSizeNeeded) {
    const RegKey key = this->Create("Sizes");
    // The array holds 11 bytes, ten characters and the terminating zero, which is the size every
    // query below must report.
    const std::uint8_t text[] = "InstallDir";
    ASSERT_EQ(this->registry_->RegSetValueExA(key, "Path", kRegSz, text, sizeof(text)), kErrorSuccess);

    std::uint32_t size = 0;
    std::uint32_t type = 0;
    // With no data buffer the query succeeds and only reports type and size.
    EXPECT_EQ(this->registry_->RegQueryValueExA(key, "Path", &type, nullptr, &size), kErrorSuccess);
    EXPECT_EQ(size, sizeof(text));
    EXPECT_EQ(type, kRegSz);

    std::uint8_t small[4] = {};
    size = sizeof(small);
    // Four bytes are too few, so the query fails with more-data and still sets size to the 11
    // needed.
    EXPECT_EQ(this->registry_->RegQueryValueExA(key, "Path", nullptr, small, &size), kErrorMoreData);
    EXPECT_EQ(size, sizeof(text));

    std::uint8_t exact[sizeof(text)] = {};
    size = sizeof(exact);
    EXPECT_EQ(this->registry_->RegQueryValueExA(key, "Path", nullptr, exact, &size), kErrorSuccess);
    EXPECT_EQ(std::memcmp(exact, text, sizeof(text)), 0);
}

TYPED_TEST(RegistryContract, KeyWithSubkeysCannotBeDeletedAndDeleteDoesNotDescend) {
    this->Create("Parent\\Child");
    // A key that has a sub-key cannot be deleted, and deletion does not remove children; the child
    // has to go first.
    EXPECT_EQ(this->registry_->RegDeleteKeyA(this->root_, "Parent"), kErrorAccessDenied);
    EXPECT_EQ(this->registry_->RegDeleteKeyA(this->root_, "Parent\\Child"), kErrorSuccess);
    EXPECT_EQ(this->registry_->RegDeleteKeyA(this->root_, "Parent"), kErrorSuccess);
    RegKey gone = kNoKey;
    EXPECT_EQ(this->registry_->RegOpenKeyExA(this->root_, "Parent", kKeyRead, &gone), kErrorFileNotFound);
}

// The expected list also fixes the order: values are enumerated in the order they were written.
TYPED_TEST(RegistryContract, EnumerationListsValuesThenNoMoreItems) {
    const RegKey key = this->Create("Enum");
    this->SetDword(key, "First", 1);
    this->SetDword(key, "Second_Value", 2);
    this->SetDword(key, "Third", 3);

    std::vector<std::string> names;
    for (std::uint32_t index = 0;; ++index) {
        char name[64] = {};
        std::uint32_t nameSize = sizeof(name);
        std::uint32_t type = 0;
        std::uint8_t data[8] = {};
        std::uint32_t dataSize = sizeof(data);
        const RegStatus status =
            this->registry_->RegEnumValueA(key, index, name, &nameSize, &type, data, &dataSize);
        if (status == kErrorNoMoreItems) {
            break;
        }
        ASSERT_EQ(status, kErrorSuccess);
        ASSERT_LT(index, 3u);
        // The returned name size counts characters without the terminating zero.
        EXPECT_EQ(nameSize, std::strlen(name));
        EXPECT_EQ(type, kRegDword);
        EXPECT_EQ(dataSize, 4u);
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"First", "Second_Value", "Third"}));

    // A name buffer too small for "Second_Value" and its zero.
    char shortName[6] = {};
    // Six bytes are fewer than the 13 that "Second_Value" needs, its 12 characters and the zero,
    // so more-data is expected.
    std::uint32_t shortSize = sizeof(shortName);
    EXPECT_EQ(this->registry_->RegEnumValueA(key, 1, shortName, &shortSize, nullptr, nullptr, nullptr),
              kErrorMoreData);

    std::uint32_t values = 0;
    std::uint32_t longestName = 0;
    std::uint32_t longestData = 0;
    // Null pointers skip outputs that are not wanted; the longest name is 12 characters, again
    // without the zero, and each value's data is 4 bytes.
    EXPECT_EQ(this->registry_->RegQueryInfoKeyA(key, nullptr, nullptr, &values, &longestName, &longestData),
              kErrorSuccess);
    EXPECT_EQ(values, 3u);
    EXPECT_EQ(longestName, std::strlen("Second_Value"));
    EXPECT_EQ(longestData, 4u);
}

TYPED_TEST(RegistryContract, ValueNamesCompareWithoutCase) {
    const RegKey key = this->Create("Case");
    this->SetDword(key, "Tap_Enable", 1);
    // The second write replaces the first because the names match without case, so the key holds
    // one value, 7.
    this->SetDword(key, "TAP_ENABLE", 7); // the same value
    std::uint32_t value = 0;
    std::uint32_t size = 4;
    ASSERT_EQ(this->registry_->RegQueryValueExA(key, "tap_enable", nullptr,
                                                reinterpret_cast<std::uint8_t*>(&value), &size),
              kErrorSuccess);
    EXPECT_EQ(value, 7u);
    std::uint32_t values = 0;
    this->registry_->RegQueryInfoKeyA(key, nullptr, nullptr, &values, nullptr, nullptr);
    EXPECT_EQ(values, 1u);
}

// kNoKey passed as a handle is rejected as invalid, not treated as a missing key.
TYPED_TEST(RegistryContract, NoKeyIsAnInvalidHandle) {
    std::uint32_t size = 4;
    std::uint8_t data[4] = {};
    EXPECT_EQ(this->registry_->RegQueryValueExA(kNoKey, "X", nullptr, data, &size), kErrorInvalidHandle);
}

// A string written wide reads back narrow with its zero, and the other way round; sizes in bytes.
TYPED_TEST(RegistryContract, WideAndNarrowStringsMeet) {
    const RegKey key = this->Create("Wide");
    const wchar_t wide[] = L"Favorite";
    // Nine wide characters including the zero are written, sizeof(wide) bytes in all.
    ASSERT_EQ(this->registry_->RegSetValueExW(key, L"0", kRegSz, reinterpret_cast<const std::uint8_t*>(wide),
                                              sizeof(wide)),
              kErrorSuccess);
    char narrow[32] = {};
    std::uint32_t size = sizeof(narrow);
    ASSERT_EQ(
        this->registry_->RegQueryValueExA(key, "0", nullptr, reinterpret_cast<std::uint8_t*>(narrow), &size),
        kErrorSuccess);
    // The narrow read reports 9 bytes, one per character including the zero, not the wide byte
    // count.
    EXPECT_EQ(size, sizeof("Favorite"));
    EXPECT_STREQ(narrow, "Favorite");

    const std::uint8_t text[] = "notepad.exe";
    ASSERT_EQ(this->registry_->RegSetValueExA(key, "1", kRegSz, text, sizeof(text)), kErrorSuccess);
    wchar_t back[32] = {};
    size = sizeof(back);
    ASSERT_EQ(
        this->registry_->RegQueryValueExW(key, L"1", nullptr, reinterpret_cast<std::uint8_t*>(back), &size),
        kErrorSuccess);
    // Read wide, the 12 stored bytes come back as 12 wide characters, so the size is 12 times
    // sizeof(wchar_t).
    EXPECT_EQ(size, sizeof(text) * sizeof(wchar_t));
    EXPECT_EQ(std::wstring(back), L"notepad.exe");
}

} // namespace
