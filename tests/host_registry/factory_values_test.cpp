// The factory values file: it loads, it holds the keys the installation writes, and every value
// has a name and type the command library reads.
#include "tests/host_registry/hive_dump.h"

#include "platform/host/host_registry.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace ports;
using host::HostRegistry;
using host::RegTextError;
using host::RegValue;
using host::test::DwordBytes;

// ZYR_SOURCE_DIR must be defined by the build, and the file is read from the source tree.
const std::string kFactoryFile = std::string(ZYR_SOURCE_DIR) + "/data/factory.reg";
// The full path is spelled with the root's long name, which is the form ReadValue, Values and
// SubKeyNames take.
const std::string kService = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Morvanta";

// The pad values the library seeds from the "Solvane" key, in its reading order ("DeviceType" and
// "RSMode" are read but never seeded, so the factory key has neither).
const std::vector<std::string> kPadValues = {"Button_Enable",
                                             "Button_Left",
                                             "Button_Left_Ex",
                                             "Button_Left_Path",
                                             "Button_Middle",
                                             "Button_Middle_Ex",
                                             "Button_Middle_Path",
                                             "Button_Right",
                                             "Button_Right_Ex",
                                             "Button_Right_Path",
                                             "RS_Enable",
                                             "RS_Left",
                                             "RS_Left_Ex",
                                             "RS_Left_Path",
                                             "RS_Up",
                                             "RS_Up_Ex",
                                             "RS_Up_Path",
                                             "RS_Down",
                                             "RS_Down_Ex",
                                             "RS_Down_Path",
                                             "RS_Right",
                                             "RS_Right_Ex",
                                             "RS_Right_Path",
                                             "SF_Zoom_Enable",
                                             "SF_Zoom_STV",
                                             "SF_Rotation_Enable",
                                             "SF_Rotation_STV",
                                             "Drag_Enable",
                                             "Drag_Radio",
                                             "Drag_Radio2_Slider",
                                             "SC_V_Enable",
                                             "SC_H_Enable",
                                             "SC_AutoScroll_Enable",
                                             "SC_Speed",
                                             "SC_STV",
                                             "Tap_Enable",
                                             "Tap_Two_Finger",
                                             "Tap_Two_Finger_Ex",
                                             "Tap_Two_Finger_Path",
                                             "Tap_Three_Finger",
                                             "Tap_Three_Finger_Ex",
                                             "Tap_Three_Finger_Path",
                                             "Cover_Enable",
                                             "Cover_Func",
                                             "Cover_Func_Ex",
                                             "Cover_Func_Path",
                                             "Cover_STV",
                                             "STV_Slider",
                                             "Palm_Slider",
                                             "PageUpDown_Enable",
                                             "ThreeFingerMoveUp",
                                             "ThreeFingerMoveDown",
                                             "ThreeFingerMoveLeft",
                                             "ThreeFingerMoveRight",
                                             "SM_Enable",
                                             "SM_Radio",
                                             "SM_Radio2_Slider",
                                             "SL_Enable",
                                             "SL_Key",
                                             "EGS_V_Enable",
                                             "EGS_H_Enable",
                                             "EGS_AutoScroll_Enable",
                                             "EGS_V_Area",
                                             "EGS_H_Area",
                                             "EGS_Speed",
                                             "Light_Enable"};

// The size check comes first, so compare never gets a position before the start; an empty tail
// always matches.
bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Each test imports a fresh hive in SetUp. A parse failure ends the test with the error text.
class FactoryValues : public ::testing::Test {
protected:
    void SetUp() override {
        RegTextError error;
        ASSERT_TRUE(reg.ImportFile(kFactoryFile, &error)) << error.ToString();
    }

    // Reads a REG_DWORD as a little-endian number, for example bytes 1e 00 00 00 give 30. On a
    // missing value, another type or another size, it records a failure and returns 0xFFFFFFFF, so
    // the caller's comparison fails as well.
    std::uint32_t Dword(const std::string& key, const std::string& name) {
        std::optional<RegValue> value = reg.ReadValue(key, name);
        EXPECT_TRUE(value.has_value()) << name;
        if (!value || value->type != kRegDword || value->data.size() != 4) {
            ADD_FAILURE() << name << " is not a 4-byte REG_DWORD";
            return 0xFFFFFFFF;
        }
        // Bytes 0 to 2 promote to int and stay small after shifting. Byte 3 is widened to 32 bits
        // first so its top bit does not land in an int's sign bit.
        return value->data[0] | (value->data[1] << 8) | (value->data[2] << 16) |
               (static_cast<std::uint32_t>(value->data[3]) << 24);
    }

    HostRegistry reg;
};

TEST_F(FactoryValues, HoldsTheServiceKeysAndNothingElse) {
    // Exactly these four subkeys, listed in alphabetical order.
    EXPECT_EQ(reg.SubKeyNames(kService),
              (std::vector<std::string>{"HIDMouseIgnore", "MainOption", "PointStick", "Solvane"}));
    // No key at all lies under HKEY_CURRENT_USER.
    EXPECT_TRUE(reg.SubKeyNames("HKEY_CURRENT_USER").empty()) << "the installation writes no user key";
    // PointStick exists but holds neither values nor subkeys.
    EXPECT_TRUE(reg.Values(kService + "\\PointStick").empty());
    EXPECT_TRUE(reg.SubKeyNames(kService + "\\PointStick").empty());
    std::optional<RegValue> installDir = reg.ReadValue(kService, "InstallDir");
    ASSERT_TRUE(installDir.has_value());
    EXPECT_EQ(installDir->type, kRegSz);
    // The string is kept with its terminator: 25 characters plus NUL give 26 bytes.
    EXPECT_EQ(std::string(installDir->data.begin(), installDir->data.end()),
              std::string("C:\\Program Files\\Morvanta\0", 26));
    // InstallDir is the service key's only value.
    EXPECT_EQ(reg.Values(kService).size(), 1u);
}

TEST_F(FactoryValues, SolvaneHoldsEveryPadValueWithItsType) {
    const std::string solvane = kService + "\\Solvane";
    std::vector<RegValue> values = reg.Values(solvane);
    std::vector<std::string> names;
    for (const RegValue& value : values) {
        SCOPED_TRACE(value.name);
        names.push_back(value.name);
        // Names ending in _Ex or _Path are strings, and every other pad value is a 4-byte DWORD.
        const bool isString = EndsWith(value.name, "_Ex") || EndsWith(value.name, "_Path");
        EXPECT_EQ(value.type, isString ? kRegSz : kRegDword);
        if (!isString) {
            EXPECT_EQ(value.data.size(), 4u);
        }
    }
    // Values lists them in enumeration order, so this checks both the set of names and their order
    // against kPadValues.
    EXPECT_EQ(names, kPadValues) << "exactly the seeded pad values, in the library's reading order";
}

TEST_F(FactoryValues, AFreshInstallHasTapsScrollingAndPlainButtons) {
    const std::string solvane = kService + "\\Solvane";
    struct Row {
        const char* name;
        std::uint32_t value;
    };
    // Only these defaults are pinned; every other DWORD is checked only for type and size above.
    const Row rows[] = {
        {"Button_Enable", 1},  {"Button_Left", 0},    {"Button_Right", 1}, {"Tap_Enable", 1},
        {"Tap_Two_Finger", 1}, {"Drag_Enable", 1},    {"SC_V_Enable", 1},  {"SC_H_Enable", 1},
        {"EGS_V_Enable", 1},   {"SF_Zoom_Enable", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Dword(solvane, row.name), row.value);
    }
    // Sliders within the ranges the engine knows.
    EXPECT_LE(Dword(solvane, "Palm_Slider"), 5u);
    EXPECT_LE(Dword(solvane, "Cover_STV"), 4u);
    EXPECT_LE(Dword(solvane, "SM_Radio2_Slider"), 8u);
    EXPECT_LE(Dword(solvane, "EGS_V_Area"), 4u);
    EXPECT_LE(Dword(solvane, "EGS_H_Area"), 4u);
}

TEST_F(FactoryValues, MainOptionsAndIgnoredDevices) {
    const std::string mainOption = kService + "\\MainOption";
    std::set<std::string> names;
    for (const RegValue& value : reg.Values(mainOption)) {
        names.insert(value.name);
        // Of the main options, DriverVersion alone is a string, and all the others are DWORDs.
        EXPECT_EQ(value.type, value.name == "DriverVersion" ? kRegSz : kRegDword) << value.name;
    }
    EXPECT_EQ(names,
              (std::set<std::string>{"DriverVersion", "IconType", "OSVersion", "DisableWhenDetectUSBMouse",
                                     "Mag_Enable", "Mag_P", "Mag_X", "Mag_Y"}));
    std::optional<RegValue> version = reg.ReadValue(mainOption, "DriverVersion");
    ASSERT_TRUE(version.has_value());
    // More than one byte means more than just the terminator.
    EXPECT_GT(version->data.size(), 1u) << "a version change must be detectable, so it is not empty";
    EXPECT_EQ(Dword(mainOption, "IconType"), 0u);

    // Ignore fragments are "0", "1", ... without gaps, each a non-empty string.
    std::vector<RegValue> ignore = reg.Values(kService + "\\HIDMouseIgnore");
    ASSERT_FALSE(ignore.empty());
    ASSERT_LE(ignore.size(), 100u);
    for (std::size_t i = 0; i < ignore.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ignore[i].name, std::to_string(i));
        EXPECT_EQ(ignore[i].type, kRegSz);
        // Each fragment holds more than its terminator.
        EXPECT_GT(ignore[i].data.size(), 1u);
    }
}

// The library reads the factory values through the port like any other key.
TEST_F(FactoryValues, ReadableThroughThePortAsTheLibraryReadsThem) {
    RegKey key = kNoKey;
    // The port takes the root as a handle and a path relative to it. "SYSTEM" finds the file's
    // "System" because key names match without regard to case.
    ASSERT_EQ(reg.RegOpenKeyExA(kHkeyLocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Morvanta\\Solvane",
                                kKeyRead, &key),
              kErrorSuccess);
    std::uint8_t buffer[256] = {};
    // The size is in/out: it states the buffer's room and comes back as the data length, so it is
    // reset before each query.
    std::uint32_t size = sizeof(buffer);
    // DeviceType is read by the library but never seeded, so the query reports file not found.
    EXPECT_EQ(reg.RegQueryValueExA(key, "DeviceType", nullptr, buffer, &size), kErrorFileNotFound);
    size = sizeof(buffer);
    // The value name also matches without regard to case.
    ASSERT_EQ(reg.RegQueryValueExA(key, "tap_enable", nullptr, buffer, &size), kErrorSuccess);
    EXPECT_EQ(size, 4u);
    // The value 1 is the bytes 01 00 00 00.
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 4), DwordBytes(1));
    EXPECT_EQ(reg.RegCloseKey(key), kErrorSuccess);
}

TEST_F(FactoryValues, SurvivesASaveAndLoad) {
    HostRegistry copy;
    RegTextError error;
    // The text form must carry the whole imported hive: loading it gives the same dump, and saving
    // again gives the same text.
    const std::string text = reg.SaveText();
    ASSERT_TRUE(copy.LoadText(text, &error)) << error.ToString();
    EXPECT_EQ(host::test::DumpHive(copy), host::test::DumpHive(reg));
    EXPECT_EQ(copy.SaveText(), text);
}

} // namespace
