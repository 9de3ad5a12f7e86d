// Loading and saving the favourites list: counts, paths, value types and the signal to the control
// center.
#include "fav_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using favtest::FavoritesDesktop;
using zyrfav::FavoriteList;

// Copies the characters without a terminating zero, so cases that want one append it themselves.
std::vector<std::uint8_t> Bytes(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Yields C:\Apps\app0.exe, app1.exe and so on; the save tests compare against the first twenty of
// these.
std::vector<std::string> Numbered(int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        paths.push_back("C:\\Apps\\app" + std::to_string(i) + ".exe");
    }
    return paths;
}

class FavoriteListTest : public ::testing::Test {
protected:
    // Loads into a freshly made list, so the result shows only what the registry gave.
    FavoriteList Load() {
        FavoriteList list;
        zyrfav::LoadFavorites(desktop_.registry, &list);
        return list;
    }
    FavoritesDesktop desktop_;
};

TEST_F(FavoriteListTest, CountsAreCappedAndMissingValuesGiveEmptyPaths) {
    struct Case {
        const char* name;
        int stored;         // values "0" .. stored-1 written
        std::int64_t count; // "IndexCount"; -2: not written
        int expectedCount;
    };
    // A count above 20 reads as 20. A count larger than the values written yields empty paths for
    // the missing ones, as with count 2 and only value 0. No count, 0, 0xFFFFFFFF and 0x80000000
    // all read as an empty list.
    const Case cases[] = {
        {"25 values, count 25", 25, 25, 20}, {"20 values, count 20", 20, 20, 20},
        {"3 values, count 3", 3, 3, 3},      {"count 2, only value 0", 1, 2, 2},
        {"no count value", 3, -2, 0},        {"count 0", 3, 0, 0},
        {"count -1", 3, 0xFFFFFFFF, 0},      {"count 0x80000000", 3, 0x80000000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Deleting the key first gives each case a clean hive, so values left by a bigger earlier
        // case cannot fill the gaps.
        desktop_.registry.RegDeleteKeyA(ports::kHkeyCurrentUser, "Software\\Morvanta\\Favorite");
        const std::vector<std::string> paths = Numbered(c.stored);
        for (int i = 0; i < c.stored; ++i) {
            desktop_.hive.Path(i, paths[static_cast<std::size_t>(i)]);
        }
        // -2 marks a case with no IndexCount value at all.
        if (c.count != -2) {
            desktop_.hive.Count(static_cast<std::uint32_t>(c.count));
        }
        const FavoriteList list = Load();
        ASSERT_EQ(list.count, c.expectedCount);
        for (int i = 0; i < list.count; ++i) {
            // Entries past the values written must come back empty.
            const std::wstring expected = i < c.stored
                                              ? std::wstring(paths[static_cast<std::size_t>(i)].begin(),
                                                             paths[static_cast<std::size_t>(i)].end())
                                              : std::wstring();
            EXPECT_EQ(list.entries[i].path, expected) << "entry " << i;
        }
    }
}

TEST_F(FavoriteListTest, MissingKeyKeepsWhatTheListHeld) {
    FavoriteList list;
    list.count = 1;
    list.entries[0].path = L"C:\\kept.exe";
    // With no favourites key on a fresh desktop the load changes nothing and leaves no key open.
    zyrfav::LoadFavorites(desktop_.registry, &list);
    EXPECT_EQ(list.count, 1);
    EXPECT_EQ(list.entries[0].path, L"C:\\kept.exe");
    EXPECT_EQ(desktop_.registry.OpenKeyCount(), 0u);
}

TEST_F(FavoriteListTest, CountOfAnotherTypeReadsAsNone) {
    struct Case {
        const char* name;
        std::uint32_t type;
        std::vector<std::uint8_t> data;
    };
    // Each of these reads as no count, even when its first byte is 5: strings, binary data of
    // either size, and dwords of 8 or 2 bytes.
    const Case cases[] = {
        {"string \"5\"", ports::kRegSz, {'5', 0}},
        {"string \"7\" (4 bytes wide)", ports::kRegSz, {'7', 0, 0, 0}},
        {"binary of 2 bytes", ports::kRegBinary, {5, 0}},
        {"binary of 4 bytes", ports::kRegBinary, {5, 0, 0, 0}},
        {"dword of 8 bytes", ports::kRegDword, {5, 0, 0, 0, 0, 0, 0, 0}},
        {"dword of 2 bytes", ports::kRegDword, {5, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktop_.hive.Path(0, "C:\\a.exe");
        desktop_.hive.Raw("IndexCount", c.type, c.data);
        EXPECT_EQ(Load().count, 0);
    }
}

TEST_F(FavoriteListTest, PathsAreReadWithinTheirBuffer) {
    const std::string p260 = "C:\\" + std::string(253, 'p') + ".exe"; // 260 characters
    ASSERT_EQ(p260.size(), 260u);
    const std::string p261 = "C:\\" + std::string(254, 'p') + ".exe";
    struct Case {
        const char* name;
        std::uint32_t type;
        std::vector<std::uint8_t> data;
        std::wstring expected;
    };
    std::vector<std::uint8_t> inner = Bytes("C:\\a.exe");
    inner.push_back(0);
    for (char c : std::string("garbage")) {
        inner.push_back(static_cast<std::uint8_t>(c));
    }
    // A narrow string value is cut at its first zero, or taken to its end when it has none. Values
    // that are not strings, and strings longer than 260 characters, give an empty path.
    const Case cases[] = {
        {"no terminating zero", ports::kRegSz, Bytes("C:\\noz.exe"), L"C:\\noz.exe"},
        {"an inner zero", ports::kRegSz, inner, L"C:\\a.exe"},
        {"expandable string", ports::kRegExpandSz, Bytes(std::string("C:\\x.exe") + '\0'), L"C:\\x.exe"},
        {"empty value", ports::kRegSz, {}, L""},
        {"a dword", ports::kRegDword, {1, 2, 3, 4}, L""},
        {"binary", ports::kRegBinary, Bytes("C:\\bin.exe"), L""},
        {"260 characters", ports::kRegSz, Bytes(p260), std::wstring(p260.begin(), p260.end())},
        {"261 characters", ports::kRegSz, Bytes(p261), L""},
        {"5000 characters, no zero", ports::kRegSz, Bytes(std::string(5000, 'x')), L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Value 1 is a normal path in every case, which shows that a bad value 0 does not spill
        // into the next entry.
        desktop_.hive.Count(2);
        desktop_.hive.Raw("0", c.type, c.data);
        desktop_.hive.Path(1, "C:\\second.exe");
        const FavoriteList list = Load();
        ASSERT_EQ(list.count, 2);
        EXPECT_EQ(list.entries[0].path, c.expected);
        EXPECT_EQ(list.entries[1].path, L"C:\\second.exe");
    }
}

TEST_F(FavoriteListTest, WideStringWithoutZeroIsTakenWhole) {
    ports::RegKey key = desktop_.hive.Key();
    const std::wstring path = L"C:\\wide.exe";
    // Written through the wide call with a size that leaves out the terminating zero; the load
    // must still return the whole path.
    desktop_.registry.RegSetValueExW(key, L"0", ports::kRegSz,
                                     reinterpret_cast<const std::uint8_t*>(path.data()),
                                     static_cast<std::uint32_t>(path.size() * sizeof(wchar_t)));
    desktop_.registry.RegCloseKey(key);
    desktop_.hive.Count(1);
    const FavoriteList list = Load();
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.entries[0].path, path);
}

class SaveTest : public FavoriteListTest {
protected:
    // Sets count to the number of paths even past 20, while only the first 20 entries are filled.
    FavoriteList Working(const std::vector<std::string>& paths) {
        FavoriteList list;
        list.count = static_cast<std::int32_t>(paths.size());
        for (std::size_t i = 0; i < paths.size() && i < 20; ++i) {
            list.entries[i].path = std::wstring(paths[i].begin(), paths[i].end());
        }
        return list;
    }
    bool Save(const FavoriteList& working, FavoriteList* stored) {
        return zyrfav::SaveFavorites(desktop_.registry, desktop_.session.Sync(), working, stored);
    }
};

TEST_F(SaveTest, TwentyFiveStoredSaveAsTwenty) {
    desktop_.hive.List(Numbered(25));
    // The load already caps the 25 stored values at 20. Saving that list must then remove values
    // 20 to 24, leaving IndexCount and 0 to 19 in that order.
    FavoriteList stored = Load();
    ASSERT_EQ(stored.count, 20);
    FavoriteList working = stored;
    ASSERT_TRUE(Save(working, &stored));
    EXPECT_EQ(desktop_.hive.CountValue(), 20u);
    std::vector<std::string> expectedNames = {"IndexCount"};
    for (int i = 0; i < 20; ++i) {
        expectedNames.push_back(std::to_string(i));
        EXPECT_EQ(desktop_.hive.PathValue(i), Numbered(20)[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(desktop_.hive.Names(), expectedNames);
}

TEST_F(SaveTest, WrittenValuesAreWideStringsWithTheirZero) {
    FavoriteList stored;
    ASSERT_TRUE(Save(Working({"C:\\Tools\\one.exe", "C:\\two.exe"}), &stored));
    ports::RegKey key = ports::kNoKey;
    ASSERT_EQ(desktop_.registry.RegOpenKeyExW(ports::kHkeyCurrentUser, L"Software\\Morvanta\\Favorite",
                                              ports::kKeyRead, &key),
              ports::kErrorSuccess);
    wchar_t buffer[64] = {};
    std::uint32_t size = sizeof(buffer);
    std::uint32_t type = 0;
    ASSERT_EQ(
        desktop_.registry.RegQueryValueExW(key, L"0", &type, reinterpret_cast<std::uint8_t*>(buffer), &size),
        ports::kErrorSuccess);
    desktop_.registry.RegCloseKey(key);
    EXPECT_EQ(type, ports::kRegSz);
    // C:\Tools\one.exe has 16 characters, so with its zero the value is 17 * sizeof(wchar_t)
    // bytes, which is 34 when wchar_t is 2 bytes.
    EXPECT_EQ(size, (std::wcslen(L"C:\\Tools\\one.exe") + 1) * sizeof(wchar_t));
    EXPECT_EQ(std::wstring(buffer), L"C:\\Tools\\one.exe");
    // The narrow reader (the command library) sees the same path.
    EXPECT_EQ(desktop_.hive.PathValue(1), "C:\\two.exe");
    // A successful save also copies the working list into stored.
    EXPECT_EQ(stored.count, 2);
    EXPECT_EQ(stored.entries[1].path, L"C:\\two.exe");
    EXPECT_EQ(desktop_.registry.OpenKeyCount(), 0u);
}

TEST_F(SaveTest, EmptyListLeavesOnlyTheCount) {
    desktop_.hive.List(Numbered(4));
    FavoriteList stored = Load();
    ASSERT_TRUE(Save(FavoriteList(), &stored));
    EXPECT_EQ(desktop_.hive.CountValue(), 0u);
    EXPECT_EQ(desktop_.hive.Names(), std::vector<std::string>{"IndexCount"});
    EXPECT_EQ(stored.count, 0);
}

TEST_F(SaveTest, CountOutsideItsRangeIsClamped) {
    FavoriteList working = Working(Numbered(20));
    // 37 is saved as 20 and -3 as 0, and stored takes the clamped count.
    working.count = 37;
    FavoriteList stored;
    ASSERT_TRUE(Save(working, &stored));
    EXPECT_EQ(desktop_.hive.CountValue(), 20u);
    EXPECT_EQ(stored.count, 20);
    working.count = -3;
    ASSERT_TRUE(Save(working, &stored));
    EXPECT_EQ(desktop_.hive.CountValue(), 0u);
    EXPECT_EQ(desktop_.hive.Names(), std::vector<std::string>{"IndexCount"});
}

TEST_F(SaveTest, SignalsTheControlCenterWhenItListens) {
    // The event must exist, and be unsignalled, before the save for the signal to be seen.
    const ports::Handle event = desktop_.session.Sync().CreateEventW(0, 0, L"Global\\QorWaitRegistryEvent");
    ASSERT_NE(event, ports::kNullHandle);
    ASSERT_EQ(desktop_.session.Sync().WaitForSingleObject(event, 0), ports::kWaitTimeout);
    FavoriteList stored;
    ASSERT_TRUE(Save(Working({"C:\\a.exe"}), &stored));
    EXPECT_EQ(desktop_.session.Sync().WaitForSingleObject(event, 0), ports::kWaitObject0);
    desktop_.session.Sync().CloseHandle(event);
}

// A save succeeds even when no event with that name exists.
TEST_F(SaveTest, SavesWithoutAListener) {
    FavoriteList stored;
    EXPECT_TRUE(Save(Working({"C:\\a.exe"}), &stored));
    EXPECT_EQ(desktop_.hive.CountValue(), 1u);
}

// A subkey under the favourites key must not stop the save. Afterwards only the two new paths are
// read back.
TEST_F(SaveTest, KeyWithASubkeyIsRewrittenInPlace) {
    desktop_.hive.List(Numbered(5));
    ports::RegKey sub = ports::kNoKey;
    desktop_.registry.RegCreateKeyExA(ports::kHkeyCurrentUser, "Software\\Morvanta\\Favorite\\Extra",
                                      ports::kKeyAllAccess, &sub, nullptr);
    desktop_.registry.RegCloseKey(sub);
    FavoriteList stored;
    ASSERT_TRUE(Save(Working({"C:\\new.exe", "C:\\other.exe"}), &stored));
    EXPECT_EQ(desktop_.hive.CountValue(), 2u);
    EXPECT_EQ(desktop_.hive.PathValue(0), "C:\\new.exe");
    EXPECT_EQ(desktop_.hive.PathValue(1), "C:\\other.exe");
    // Readers see exactly the new list.
    const FavoriteList loaded = Load();
    ASSERT_EQ(loaded.count, 2);
    EXPECT_EQ(loaded.entries[0].path, L"C:\\new.exe");
}

// A hive in which the favourites key can be deleted but not made again (a policy, a full hive).
class NoRecreateRegistry final : public ports::Registry {
public:
    // Each method the FORWARD macro defines calls the same method on inner_. Only RegCreateKeyExW
    // is refused, so the key can be deleted but not created again through the wide call.
    explicit NoRecreateRegistry(host::HostRegistry& inner) : inner_(inner) {}
// Expands to an override that returns whatever the wrapped registry's method of the same name
// returns for the same arguments.
#define FORWARD(name, params, args)                                                                          \
    ports::RegStatus name params override {                                                                  \
        return inner_.name args;                                                                             \
    }
    FORWARD(RegOpenKeyExA, (ports::RegKey k, const char* s, ports::RegSam d, ports::RegKey* r), (k, s, d, r))
    FORWARD(RegCreateKeyExA,
            (ports::RegKey k, const char* s, ports::RegSam d, ports::RegKey* r, std::uint32_t* x),
            (k, s, d, r, x))
    FORWARD(RegCloseKey, (ports::RegKey k), (k))
    FORWARD(RegQueryValueExA,
            (ports::RegKey k, const char* n, std::uint32_t* t, std::uint8_t* d, std::uint32_t* s),
            (k, n, t, d, s))
    FORWARD(RegSetValueExA,
            (ports::RegKey k, const char* n, std::uint32_t t, const std::uint8_t* d, std::uint32_t s),
            (k, n, t, d, s))
    FORWARD(RegDeleteValueA, (ports::RegKey k, const char* n), (k, n))
    FORWARD(RegDeleteKeyA, (ports::RegKey k, const char* s), (k, s))
    FORWARD(RegEnumValueA,
            (ports::RegKey k, std::uint32_t i, char* n, std::uint32_t* ns, std::uint32_t* t, std::uint8_t* d,
             std::uint32_t* s),
            (k, i, n, ns, t, d, s))
    FORWARD(RegQueryInfoKeyA,
            (ports::RegKey k, std::uint32_t* a, std::uint32_t* b, std::uint32_t* c, std::uint32_t* d,
             std::uint32_t* e),
            (k, a, b, c, d, e))
    FORWARD(RegOpenKeyExW, (ports::RegKey k, const wchar_t* s, ports::RegSam d, ports::RegKey* r),
            (k, s, d, r))
    FORWARD(RegQueryValueExW,
            (ports::RegKey k, const wchar_t* n, std::uint32_t* t, std::uint8_t* d, std::uint32_t* s),
            (k, n, t, d, s))
    FORWARD(RegSetValueExW,
            (ports::RegKey k, const wchar_t* n, std::uint32_t t, const std::uint8_t* d, std::uint32_t s),
            (k, n, t, d, s))
    FORWARD(RegDeleteValueW, (ports::RegKey k, const wchar_t* n), (k, n))
    FORWARD(RegDeleteKeyW, (ports::RegKey k, const wchar_t* s), (k, s))
    FORWARD(RegQueryInfoKeyW,
            (ports::RegKey k, std::uint32_t* a, std::uint32_t* b, std::uint32_t* c, std::uint32_t* d,
             std::uint32_t* e),
            (k, a, b, c, d, e))
#undef FORWARD
    ports::RegStatus RegCreateKeyExW(ports::RegKey, const wchar_t*, ports::RegSam, ports::RegKey* result,
                                     std::uint32_t*) override {
        *result = ports::kNoKey;
        // Access denied, with no key handed back.
        return ports::kErrorAccessDenied;
    }

private:
    host::HostRegistry& inner_;
};

TEST_F(SaveTest, KeyThatCannotBeMadeAgainLosesTheListQuietly) {
    desktop_.hive.List(Numbered(3));
    FavoriteList stored = Load();
    const ports::Handle event = desktop_.session.Sync().CreateEventW(0, 0, L"Global\\QorWaitRegistryEvent");
    NoRecreateRegistry refusing(desktop_.registry);
    // The save is expected to fail after the old key was deleted. The key is gone, stored keeps
    // its three entries, no signal is sent and no key stays open.
    EXPECT_FALSE(zyrfav::SaveFavorites(refusing, desktop_.session.Sync(), Working({"C:\\new.exe"}), &stored));
    EXPECT_FALSE(desktop_.registry.KeyExists(favtest::kKeyPath));
    EXPECT_EQ(stored.count, 3); // nothing was written, so nothing was stored
    EXPECT_EQ(stored.entries[0].path, L"C:\\Apps\\app0.exe");
    EXPECT_EQ(desktop_.session.Sync().WaitForSingleObject(event, 0), ports::kWaitTimeout);
    EXPECT_EQ(desktop_.registry.OpenKeyCount(), 0u);
    desktop_.session.Sync().CloseHandle(event);
}

TEST(RemoveFavoriteAtTest, MovesLaterEntriesUpAndEmptiesTheLastSlot) {
    FavoriteList list;
    list.count = 20;
    for (int i = 0; i < 20; ++i) {
        list.entries[i].path = std::to_wstring(i);
        list.entries[i].displayName = L"d" + std::to_wstring(i);
    }
    // Removing index 0 moves both the path and the display name of every later entry up by one.
    zyrfav::RemoveFavoriteAt(&list, 0);
    EXPECT_EQ(list.count, 19);
    EXPECT_EQ(list.entries[0].path, L"1");
    EXPECT_EQ(list.entries[0].displayName, L"d1");
    EXPECT_EQ(list.entries[18].path, L"19");
    EXPECT_TRUE(list.entries[19].path.empty());
    // After the first removal the count is 19, so index 19 is already out of range. Negative and
    // large indices likewise leave the count at 19.
    for (int bad : {-1, 19, 20, 1000}) {
        SCOPED_TRACE(bad);
        zyrfav::RemoveFavoriteAt(&list, bad);
        EXPECT_EQ(list.count, 19);
    }
}

} // namespace
