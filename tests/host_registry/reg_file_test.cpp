// The hive's export text: the written form, reading every data form, round trips, malformed files
// and the crash-safe save.
#include "tests/host_registry/hive_dump.h"

#include "platform/host/atomic_file.h"
#include "platform/host/host_registry.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace ports;
using host::HostRegistry;
using host::RegTextError;
using host::RegValue;
using host::WriteFault;
using host::test::Bytes;
using host::test::DumpHive;
using host::test::DwordBytes;

// The header as SaveText writes it: the version line, CRLF line ends and a blank line.
const std::string kHeader = "Windows Registry Editor Version 5.00\r\n\r\n";

// A failed read is recorded, and whatever contents holds is returned, so the later comparison
// fails too.
std::string ReadFile(const std::string& path) {
    std::string contents;
    std::string error;
    EXPECT_TRUE(host::ReadWholeFile(path, &contents, &error)) << error;
    return contents;
}

// A folder of this test's own under the test temp directory: created new (never one that another
// run of the same test, at the same time, is using), removed at the end.
class TempFolder {
public:
    TempFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name goes into the folder name; mkdtemp replaces the six X's in place with a
        // unique suffix.
        std::string pattern = ::testing::TempDir() + "zyr_reg_" + info->name() + "_XXXXXX";
        // &pattern[0] is the writable buffer mkdtemp needs. On failure the path keeps the
        // unreplaced pattern.
        EXPECT_NE(::mkdtemp(&pattern[0]), nullptr) << pattern;
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        // The error_code overload keeps the destructor from throwing if removal fails.
        std::filesystem::remove_all(path_, ignored);
    }
    // Joins a name onto the folder path without creating anything.
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// RegCreateKeyExA creates any missing keys along the path. An ASSERT here returns only from this
// helper, so the calling test goes on.
void SetValue(HostRegistry& reg, RegKey root, const char* path, const char* name, std::uint32_t type,
              const std::vector<std::uint8_t>& data) {
    RegKey key = kNoKey;
    ASSERT_EQ(reg.RegCreateKeyExA(root, path, kKeyAllAccess, &key, nullptr), kErrorSuccess);
    ASSERT_EQ(reg.RegSetValueExA(key, name, type, data.data(), static_cast<std::uint32_t>(data.size())),
              kErrorSuccess);
    reg.RegCloseKey(key);
}

// A hive with every kind of value and key the writer has to handle.
void FillVariedHive(HostRegistry& reg) {
    const char* solvane = "System\\CurrentControlSet\\Services\\Morvanta\\Solvane";
    SetValue(reg, kHkeyLocalMachine, solvane, "Tap_Enable", kRegDword, DwordBytes(1));
    // An embedded quote and a backslash must be escaped in the text form. The 13 bytes include the
    // terminator.
    SetValue(reg, kHkeyLocalMachine, solvane, "Cover_Func_Path", kRegSz,
             Bytes(std::string("C:\\a \"b\".exe\0", 13)));
    // A string stored without a terminator must come back exactly as these bytes.
    SetValue(reg, kHkeyLocalMachine, solvane, "Button_Left_Ex", kRegSz, Bytes("unterminated"));
    // The empty name is the key's default value, written as @.
    SetValue(reg, kHkeyLocalMachine, solvane, "", kRegSz, Bytes(std::string("default\0", 8)));
    // A value name holding a quote and a backslash must be escaped in the name too.
    SetValue(reg, kHkeyLocalMachine, solvane, "quote\"and\\slash", kRegDword, DwordBytes(0xDEADBEEF));
    // Two strings and the closing double terminator make 6 bytes.
    SetValue(reg, kHkeyLocalMachine, solvane, "Multi", kRegMultiSz, Bytes(std::string("a\0bc\0\0", 6)));
    SetValue(reg, kHkeyLocalMachine, solvane, "Expand", kRegExpandSz, Bytes(std::string("%TEMP%\0", 7)));
    SetValue(reg, kHkeyLocalMachine, solvane, "Qword", kRegQword, {1, 2, 3, 4, 5, 6, 7, 8});
    // A REG_DWORD with only 1 byte of data is one that the 8-digit dword: form could not carry.
    SetValue(reg, kHkeyLocalMachine, solvane, "OddDword", kRegDword, {9});
    // CR and LF inside a string value.
    SetValue(reg, kHkeyLocalMachine, solvane, "NewLine", kRegSz, Bytes(std::string("a\r\nb\0", 5)));
    std::vector<std::uint8_t> big(100);
    for (std::size_t i = 0; i < big.size(); ++i) {
        // i*7 wraps modulo 256. 100 bytes are enough to need several wrapped hex lines.
        big[i] = static_cast<std::uint8_t>(i * 7);
    }
    SetValue(reg, kHkeyCurrentUser, "Software\\Morvanta\\DeviceMsg", "Blob", kRegBinary, big);
    SetValue(reg, kHkeyCurrentUser, "Software\\Morvanta\\DeviceMsg", "EmptyBlob", kRegBinary, {});
    // An empty path puts the value on the root itself.
    SetValue(reg, kHkeyCurrentUser, "", "AtTheRoot", kRegDword, DwordBytes(0));
    // Siblings created out of order, and an empty key.
    RegKey key = kNoKey;
    // The siblings are created in the order zeta, Alpha, beta, so the writer's order of keys is
    // tested.
    for (const char* path :
         {"Software\\Morvanta\\zeta", "Software\\Morvanta\\Alpha", "Software\\Morvanta\\beta"}) {
        ASSERT_EQ(reg.RegCreateKeyExA(kHkeyCurrentUser, path, kKeyAllAccess, &key, nullptr), kErrorSuccess);
        reg.RegCloseKey(key);
    }
}

// Concatenates count copies of s; a count of zero or less gives an empty string.
std::string Repeat(const std::string& s, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += s;
    }
    return out;
}

TEST(RegFileText, WritesTheExportFormat) {
    HostRegistry reg;
    const char* path = "System\\CurrentControlSet\\Services\\Morvanta";
    SetValue(reg, kHkeyLocalMachine, path, "InstallDir", kRegSz,
             Bytes(std::string("C:\\Program Files\\Morvanta\0", 26)));
    SetValue(reg, kHkeyLocalMachine, path, "Count", kRegDword, DwordBytes(0x1E));
    std::vector<std::uint8_t> bytes(30, 0xAB);
    SetValue(reg, kHkeyLocalMachine, path, "Blob", kRegBinary, bytes);
    SetValue(reg, kHkeyLocalMachine, path, "", kRegMultiSz, Bytes(std::string("x\0\0", 3)));

    // Each parent key gets its own section even with no values, and each section ends with a blank
    // line. Strings lose their NUL and have their backslashes doubled.
    const std::string expected = kHeader +
                                 "[HKEY_LOCAL_MACHINE\\System]\r\n\r\n"
                                 "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet]\r\n\r\n"
                                 "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services]\r\n\r\n"
                                 "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Morvanta]\r\n"
                                 "\"InstallDir\"=\"C:\\\\Program Files\\\\Morvanta\"\r\n"
                                 "\"Count\"=dword:0000001e\r\n"
                                 "\"Blob\"=hex:" +
                                 Repeat("ab,", 22) + "\\\r\n" + // 78 columns with the backslash
                                 "  " + Repeat("ab,", 7) + "ab\r\n" +
                                 "@=hex(7):78,00,00,00,00,00\r\n"
                                 "\r\n";
    EXPECT_EQ(reg.SaveText(), expected);
}

// Each data form read from a file gives the bytes an "A" call would read.
TEST(RegFileText, ReadsEveryDataForm) {
    struct Row {
        const char* line;
        const char* name;
        std::uint32_t type;
        std::vector<std::uint8_t> data;
    };
    const std::vector<Row> rows = {
        {"\"s\"=\"a\\\\b\\\"c\"", "s", kRegSz, Bytes(std::string("a\\b\"c\0", 6))},
        {"\"e\"=\"\"", "e", kRegSz, {0}},
        {"@=\"d\"", "", kRegSz, {'d', 0}},
        {"\"d\"=dword:0000001e", "d", kRegDword, DwordBytes(30)},
        {"\"D\"=DWORD:FFFFFFFF", "D", kRegDword, DwordBytes(0xFFFFFFFF)},
        {"\"short\"=dword:7", "short", kRegDword, DwordBytes(7)},
        {"\"b\"=hex:00,ff,7F", "b", kRegBinary, {0x00, 0xFF, 0x7F}},
        {"\"empty\"=hex:", "empty", kRegBinary, {}},
        {"\"wrapped\"=hex:01,02,\\\r\n  03,\\\n  04", "wrapped", kRegBinary, {1, 2, 3, 4}},
        {"\"m\"=hex(7):61,00,00,00,62,00,00,00,00,00", "m", kRegMultiSz, Bytes(std::string("a\0b\0\0", 5))},
        {"\"x\"=hex(2):25,00,54,00,25,00,00,00", "x", kRegExpandSz, Bytes(std::string("%T%\0", 4))},
        {"\"u\"=hex(1):61,00,62,00", "u", kRegSz, Bytes("ab")},
        {"\"q\"=hex(b):01,00,00,00,00,00,00,00", "q", kRegQword, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"\"spaced\" = \"v\"", "spaced", kRegSz, {'v', 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        HostRegistry reg;
        RegTextError error;
        // The header with LF only, a blank line and a line starting with ';' are all accepted
        // before the first key.
        std::string text = "Windows Registry Editor Version 5.00\n\n; comment\n[HKEY_CURRENT_USER\\K]\n" +
                           std::string(row.line) + "\n";
        ASSERT_TRUE(reg.LoadText(text, &error)) << error.ToString();
        std::vector<RegValue> values = reg.Values("HKEY_CURRENT_USER\\K");
        ASSERT_EQ(values.size(), 1u);
        EXPECT_EQ(values[0].name, row.name);
        EXPECT_EQ(values[0].type, row.type);
        EXPECT_EQ(values[0].data, row.data);
    }
}

TEST(RegFileText, ReadsUtf16FilesAsRegeditWritesThem) {
    const std::string narrow =
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\K]\r\n\"v\"=\"\xE9t\xE9\"\r\n";
    // Each narrow byte becomes one little-endian code unit with a zero high byte, after the FF FE
    // byte-order mark.
    std::string wide = "\xFF\xFE";
    for (char c : narrow) {
        wide.push_back(c);
        wide.push_back('\0');
    }
    HostRegistry reg;
    RegTextError error;
    ASSERT_TRUE(reg.LoadText(wide, &error)) << error.ToString();
    EXPECT_EQ(reg.ReadValue("HKEY_CURRENT_USER\\K", "v")->data, Bytes(std::string("\xE9t\xE9\0", 4)));

    // A character the narrow code page lacks is refused with its line.
    std::string bad = wide;
    bad.replace(bad.size() - 8, 2, std::string("\x3A\x04", 2)); // U+043A in the string value
    EXPECT_FALSE(reg.LoadText(bad, &error));
    EXPECT_EQ(error.line, 4);
}

TEST(RegFileText, ImportMergesAndDeletes) {
    HostRegistry reg;
    SetValue(reg, kHkeyCurrentUser, "Software\\Morvanta\\Favorite", "0", kRegSz, Bytes("a"));
    SetValue(reg, kHkeyCurrentUser, "Software\\Morvanta\\MainOption", "IconType", kRegDword, DwordBytes(1));
    SetValue(reg, kHkeyCurrentUser, "Software\\Morvanta\\MainOption", "OSVersion", kRegDword, DwordBytes(2));
    RegTextError error;
    // A [-key] line deletes the key, and deleting an absent key is no error. "name"=- removes one
    // value, values not named stay, and new ones are added.
    ASSERT_TRUE(reg.ImportText("Windows Registry Editor Version 5.00\n"
                               "[-HKEY_CURRENT_USER\\Software\\Morvanta\\Favorite]\n"
                               "[-HKEY_CURRENT_USER\\Software\\Morvanta\\NotThere]\n"
                               "[HKEY_CURRENT_USER\\Software\\Morvanta\\MainOption]\n"
                               "\"IconType\"=-\n"
                               "\"Mag_P\"=dword:00000003\n",
                               &error))
        << error.ToString();
    EXPECT_FALSE(reg.KeyExists("HKEY_CURRENT_USER\\Software\\Morvanta\\Favorite"));
    EXPECT_FALSE(reg.ReadValue("HKEY_CURRENT_USER\\Software\\Morvanta\\MainOption", "IconType").has_value());
    EXPECT_EQ(reg.ReadValue("HKEY_CURRENT_USER\\Software\\Morvanta\\MainOption", "OSVersion")->data,
              DwordBytes(2));
    EXPECT_EQ(reg.ReadValue("HKEY_CURRENT_USER\\Software\\Morvanta\\MainOption", "Mag_P")->data,
              DwordBytes(3));
}

TEST(RegFileRoundTrip, SaveLoadSaveIsByteIdentical) {
    HostRegistry original;
    FillVariedHive(original);
    const std::string first = original.SaveText();

    HostRegistry copy;
    RegTextError error;
    ASSERT_TRUE(copy.LoadText(first, &error)) << error.ToString();
    EXPECT_EQ(DumpHive(copy), DumpHive(original));
    // A second save of the loaded copy must give the very same text.
    EXPECT_EQ(copy.SaveText(), first);
}

TEST(RegFileRoundTrip, LoadChangeSaveLoadThroughFiles) {
    TempFolder folder;
    const std::string file = folder.File("hive.reg");
    HostRegistry first;
    FillVariedHive(first);
    std::string error;
    ASSERT_TRUE(first.SaveFile(file, &error)) << error;

    HostRegistry second;
    RegTextError loadError;
    ASSERT_TRUE(second.LoadFile(file, &loadError)) << loadError.ToString();
    SetValue(second, kHkeyCurrentUser, "Software\\Morvanta\\DeviceType", "DevicePort", kRegDword,
             DwordBytes(0));
    SetValue(second, kHkeyLocalMachine, "System\\CurrentControlSet\\Services\\Morvanta\\Solvane",
             "Tap_Enable", kRegDword, DwordBytes(0));
    // Deletes one of the empty sibling keys.
    ASSERT_EQ(second.RegDeleteKeyA(kHkeyCurrentUser, "Software\\Morvanta\\beta"), kErrorSuccess);
    ASSERT_TRUE(second.SaveFile(file, &error)) << error;
    const std::string saved = ReadFile(file);

    HostRegistry third;
    ASSERT_TRUE(third.LoadFile(file, &loadError)) << loadError.ToString();
    EXPECT_EQ(DumpHive(third), DumpHive(second));
    ASSERT_TRUE(third.SaveFile(file, &error)) << error;
    EXPECT_EQ(ReadFile(file), saved);
    // After a successful save, no temporary file is left beside the file.
    EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));
}

// A saved file is UTF-16LE with its byte-order mark, as regedit writes and reads it, so non-ASCII
// names and text and the UTF-16 of expandable and multi-string values reach another implementation
// as they are; it loads back to the same hive. A file saved earlier as 8-bit text still loads.
TEST(RegFileRoundTrip, FilesAreUtf16WithAByteOrderMarkAndOlder8BitFilesStillLoad) {
    TempFolder folder;
    HostRegistry original;
    FillVariedHive(original);
    // Non-ASCII bytes in a key name, a value name and string data.
    SetValue(original, kHkeyCurrentUser, "Software\\Caf\xE9", "Gr\xFC\xDF", kRegSz,
             Bytes(std::string("\xE0 \xFF\0", 4)));
    const std::string file = folder.File("hive.reg");
    std::string error;
    ASSERT_TRUE(original.SaveFile(file, &error)) << error;
    const std::string bytes = ReadFile(file);
    ASSERT_GE(bytes.size(), 4u);
    // The mark FF FE, then "W" as one little-endian code unit.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFEW\0", 4)); // the mark, then "Windows ..."
    // A UTF-16 file has an even number of bytes.
    EXPECT_EQ(bytes.size() % 2, 0u);
    // The non-ASCII key name appears as its UTF-16LE code units.
    EXPECT_NE(bytes.find(std::string("C\0a\0f\0\xE9\0", 8)), std::string::npos);
    RegTextError loadError;
    HostRegistry reloaded;
    ASSERT_TRUE(reloaded.LoadFile(file, &loadError)) << loadError.ToString();
    EXPECT_EQ(DumpHive(reloaded), DumpHive(original));

    const std::string older = folder.File("older.reg");
    // Writing SaveText's 8-bit text directly, with no encoding step, produces the older form of
    // file.
    ASSERT_TRUE(host::WriteFileAtomically(older, original.SaveText(), WriteFault::None, &error)) << error;
    HostRegistry fromOlder;
    ASSERT_TRUE(fromOlder.LoadFile(older, &loadError)) << loadError.ToString();
    EXPECT_EQ(DumpHive(fromOlder), DumpHive(original));
}

TEST(RegFileLoad, LoadReplacesTheHiveAndStalesOpenHandles) {
    HostRegistry reg;
    SetValue(reg, kHkeyCurrentUser, "Software\\Old", "v", kRegDword, DwordBytes(1));
    RegKey old = kNoKey;
    ASSERT_EQ(reg.RegOpenKeyExA(kHkeyCurrentUser, "Software\\Old", kKeyRead, &old), kErrorSuccess);
    // Clears the change record, so the load below is the only change counted.
    reg.ClearChanges();
    RegTextError error;
    ASSERT_TRUE(
        reg.LoadText("Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software\\New]\n", &error));
    EXPECT_FALSE(reg.KeyExists("HKEY_CURRENT_USER\\Software\\Old"));
    EXPECT_TRUE(reg.KeyExists("HKEY_CURRENT_USER\\Software\\New"));
    std::uint32_t size = 0;
    // The handle opened before the load names a key the load removed, so it answers
    // kErrorKeyDeleted; closing it still succeeds.
    EXPECT_EQ(reg.RegQueryValueExA(old, "v", nullptr, nullptr, &size), kErrorKeyDeleted);
    EXPECT_EQ(reg.RegCloseKey(old), kErrorSuccess);
    ASSERT_EQ(reg.Changes().size(), 1u);
    EXPECT_EQ(reg.Changes()[0].Describe(), "load registry text");
}

// Malformed text is refused as a whole, with the line at fault, and the hive is not touched.
TEST(RegFileLoad, MalformedTextIsRejectedWithItsLineAndChangesNothing) {
    struct Row {
        const char* text;
        int line;
        const char* what;
    };
    // Each row gives the text, the line expected in the error, and a fragment the message must
    // contain.
    const Row rows[] = {
        {"REGEDIT4\n[HKEY_CURRENT_USER\\K]\n", 1, "first line"},
        {"", 1, "first line"},
        {"Windows Registry Editor Version 5.00\n\n\"v\"=dword:1\n", 3, "before the first key"},
        {"Windows Registry Editor Version 5.00\n[HKEY_NOWHERE\\K]\n", 2, "unknown root"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K\n", 2, "closing ]"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\a\\\\b]\n", 2, "empty key name"},
        {"Windows Registry Editor Version 5.00\n[-HKEY_CURRENT_USER]\n", 2, "root key cannot be deleted"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n\"v\"=dword:xyz\n", 3, "hexadecimal"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n\"v\"=dword:123456789\n", 3,
         "1 to 8"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n\"v\"=\"open\n", 3, "closing quote"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n\"v\"=\"a\\nb\"\n", 3,
         "unknown escape"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n\"v\"=\"a\" x\n", 3,
         "after the closing"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n\"v\"\n", 3, "not followed by ="},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n\"v\"=word:1\n", 3,
         "unknown value data"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\nv=1\n", 3, "neither a key"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n\"v\"=hex:01,02,\\\n  03,zz\n", 4,
         "\"zz\""},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n\"v\"=hex:01,\\\n", 3,
         "end of the file"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n\"v\"=hex:01,02,\n", 3,
         "ends in a comma"},
        {"Windows Registry Editor Version "
         "5.00\n[HKEY_CURRENT_USER\\K]\n\"v\"=hex:01,\\\n\n[HKEY_CURRENT_USER\\L]\n",
         3, "ends in a comma"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n\"v\"=hex:01\\\n 02\n", 3,
         "without a comma"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n\"v\"=hex:1,2\n", 3, "\"1\""},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n\"v\"=hex(7):61,00,62\n", 3,
         "odd number"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n\"v\"=hex(1):3a,04\n", 3,
         "code page"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n\"v\"=hex(zz):00\n", 3,
         "hexadecimal"},
        {"Windows Registry Editor Version 5.00\n[-HKEY_CURRENT_USER\\K]\n\"v\"=dword:1\n", 3, "deleted key"},
        // Good lines before the fault must not be applied either.
        {"Windows Registry Editor Version 5.00\n[-HKEY_CURRENT_USER\\Software]\n[HKEY_CURRENT_USER\\New]\n"
         "\"ok\"=dword:1\n\"bad\"=dword:\n",
         5, "1 to 8"},
    };
    // Both the replacing LoadText and the merging ImportText must refuse every row and leave both
    // the dump and the change count as they were.
    HostRegistry reg;
    SetValue(reg, kHkeyCurrentUser, "Software\\Morvanta\\MainOption", "IconType", kRegDword, DwordBytes(1));
    const std::string before = DumpHive(reg);
    const std::size_t changesBefore = reg.Changes().size();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        RegTextError loadError;
        EXPECT_FALSE(reg.LoadText(row.text, &loadError));
        EXPECT_EQ(loadError.line, row.line);
        EXPECT_NE(loadError.what.find(row.what), std::string::npos) << loadError.what;
        // rfind with position 0 tests whether ToString starts with "line N: ".
        EXPECT_EQ(loadError.ToString().rfind("line " + std::to_string(row.line) + ": ", 0), 0u);
        RegTextError importError;
        EXPECT_FALSE(reg.ImportText(row.text, &importError));
        EXPECT_EQ(importError.line, row.line);
        EXPECT_EQ(DumpHive(reg), before);
        EXPECT_EQ(reg.Changes().size(), changesBefore);
    }
}

TEST(RegFileLoad, MissingFileIsAnErrorWithoutALine) {
    TempFolder folder;
    HostRegistry reg;
    SetValue(reg, kHkeyCurrentUser, "Software\\Morvanta", "Uninstalled", kRegDword, DwordBytes(0));
    const std::string before = DumpHive(reg);
    RegTextError error;
    EXPECT_FALSE(reg.LoadFile(folder.File("absent.reg"), &error));
    EXPECT_EQ(error.line, 0);
    EXPECT_NE(error.what.find("absent.reg"), std::string::npos);
    EXPECT_EQ(DumpHive(reg), before);
}

// A save that dies before the new file replaces the old one leaves the old file whole and
// loadable; the next save succeeds over the leftover temporary file.
TEST(RegFileSave, InterruptedSaveLeavesTheOldFileWhole) {
    // The save is broken at two points: while writing, and after writing but before the rename.
    for (WriteFault fault : {WriteFault::DuringWrite, WriteFault::BeforeRename}) {
        SCOPED_TRACE(static_cast<int>(fault));
        TempFolder folder;
        const std::string file = folder.File("hive.reg");
        HostRegistry reg;
        FillVariedHive(reg);
        std::string error;
        ASSERT_TRUE(reg.SaveFile(file, &error)) << error;
        const std::string oldText = ReadFile(file);
        const std::string oldDump = DumpHive(reg);

        SetValue(reg, kHkeyCurrentUser, "Software\\Morvanta\\MainOption", "IconType", kRegDword,
                 DwordBytes(2));
        // The fault hits the next save only: the save later in this loop succeeds without clearing
        // it.
        reg.InjectSaveFault(fault);
        EXPECT_FALSE(reg.SaveFile(file, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(ReadFile(file), oldText);
        EXPECT_TRUE(std::filesystem::exists(file + ".tmp")) << "the crash leaves its temporary file";
        HostRegistry reloaded;
        RegTextError loadError;
        ASSERT_TRUE(reloaded.LoadFile(file, &loadError)) << loadError.ToString();
        EXPECT_EQ(DumpHive(reloaded), oldDump);

        ASSERT_TRUE(reg.SaveFile(file, &error)) << error;
        // The file holds EncodeRegFile applied to the text form.
        EXPECT_EQ(ReadFile(file), host::EncodeRegFile(reg.SaveText()));
        EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));
    }
}

TEST(RegFileSave, UnwritableFolderFailsAndReportsIt) {
    TempFolder folder;
    HostRegistry reg;
    std::string error;
    EXPECT_FALSE(reg.SaveFile(folder.File("no/such/folder/hive.reg"), &error));
    // The error names hive.reg.tmp, because the save writes that temporary file first, and it is
    // the first write to fail.
    EXPECT_NE(error.find("hive.reg.tmp"), std::string::npos) << error;
}

} // namespace
