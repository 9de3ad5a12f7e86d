// The settings schema: seeding per model and driver version, reading into the records, the debug
// capture and the single-key exports.
#include "tests/cmds/cmds_fixture.h"

#include "ZYRFavorite/favorite_list.h"

#include <atomic>
#include <thread>

namespace cmds_test {
namespace {

// The user's pad key for port 0's master device, and the factory pad key that seeding copies its
// values from.
const std::string kPad0 = kUser + "\\DeviceType\\Master_0";
const std::string kSolvane = kService + "\\Solvane";

TEST_F(CmdsTest, FreshInstallSeedsTheUsersCopyFromTheFactoryValues) {
    // The pad is reported on port 0 with type 0x50, as the later Port0_MasterDeviceType check
    // shows.
    StartUp(0, 0x50);
    EXPECT_EQ(Text(kUser, "InstallDir"), "C:\\Program Files\\Morvanta");
    EXPECT_EQ(Text(kUser + "\\MainOption", "DriverVersion"), "8.0.0.0");
    EXPECT_EQ(Dword(kUser + "\\MainOption", "Mag_X"), 400u);
    EXPECT_EQ(Dword(kUser + "\\DefaultByCustomer", "Mag_P"), 2u);
    EXPECT_EQ(Text(kUser + "\\Favorite", "0"), "C:\\Program Files\\Internet Explorer\\iexplore.exe");
    EXPECT_EQ(Dword(kUser + "\\Favorite", "IndexCount"), 1u);
    // Only the reported port is switched on.
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(p);
        const std::string port = "Port" + std::to_string(p) + "_";
        EXPECT_EQ(Dword(kUser + "\\DeviceType", port + "MasterEnable"), p == 0 ? 1u : 0u);
        EXPECT_EQ(Dword(kUser + "\\DeviceType", port + "SlaveEnable"), p == 0 ? 1u : 0u);
    }
    EXPECT_EQ(Dword(kUser + "\\DeviceType", "Port0_MasterDeviceType"), 0x50u);
    EXPECT_EQ(Dword(kUser + "\\DeviceType", "Port0_MasterIsConnected"), 1u);
    // Pad values equal the factory's, in the user's pad key and the defaults, and nothing else
    // (no "DeviceType"/"RSMode") is seeded.
    for (const host::RegValue& v : registry.Values(kSolvane)) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(Text(kPad0, v.name), Text(kSolvane, v.name));
        EXPECT_EQ(Text(kUser + "\\DefaultByCustomer", v.name), Text(kSolvane, v.name));
    }
    EXPECT_FALSE(registry.ReadValue(kPad0, "DeviceType"));
    EXPECT_FALSE(registry.ReadValue(kPad0, "RSMode"));
    EXPECT_FALSE(registry.KeyExists(kUser + "\\DeviceType\\Master_1"));
    // Strings the library writes carry no terminating zero.
    EXPECT_EQ(registry.ReadValue(kUser + "\\MainOption", "DriverVersion")->data.size(), 7u);
}

// One row per model. magEnable is the Mag_Enable value expected in MainOption and
// DefaultByCustomer, and overrides are DWORD values expected in both the pad key and
// DefaultByCustomer.
struct ModelCase {
    std::uint8_t model;
    std::uint32_t magEnable;
    std::vector<std::pair<const char*, std::uint32_t>> overrides;
};

TEST_F(CmdsTest, ModelOverridesAndMagnifierPerModel) {
    const std::vector<ModelCase> cases = {
        {0x40,
         0,
         {{"Tap_Two_Finger", 7},
          {"Tap_Three_Finger", 7},
          {"ThreeFingerMoveUp", 0},
          {"ThreeFingerMoveDown", 0},
          {"SF_Zoom_Enable", 1},
          {"SF_Rotation_Enable", 1}}},
        {0x41,
         0,
         {{"Tap_Two_Finger", 7},
          {"Tap_Three_Finger", 7},
          {"ThreeFingerMoveUp", 0},
          {"ThreeFingerMoveDown", 0},
          {"SF_Rotation_Enable", 1},
          {"Cover_STV", 3}}},
        {0x43, 0, {{"Tap_Two_Finger", 7}, {"Cover_STV", 3}, {"SC_AutoScroll_Enable", 0}}},
        {0x42,
         0,
         {{"Tap_Two_Finger", 7},
          {"Cover_STV", 3},
          {"SC_AutoScroll_Enable", 1},
          {"EGS_V_Enable", 0},
          {"EGS_H_Enable", 0},
          {"ThreeFingerMoveDown", 0}}},
        {0x61, 1, {{"SF_Rotation_Enable", 1}, {"Tap_Two_Finger", 1}}},
        {0x64, 0, {{"SF_Rotation_Enable", 1}}},
        {0x63, 0, {{"Tap_Two_Finger", 7}, {"Tap_Three_Finger", 7}, {"SF_Rotation_Enable", 1}}},
        {0x71,
         1,
         {{"ThreeFingerMoveUp", 0},
          {"ThreeFingerMoveDown", 1},
          {"SF_Rotation_Enable", 1},
          {"Palm_Slider", 2},
          {"Light_Enable", 1}}},
        {0x20, 1, {{"SF_Rotation_Enable", 0}, {"Tap_Two_Finger", 1}}},
        {0x50, 0, {{"SF_Rotation_Enable", 0}, {"Cover_STV", 2}}},
    };
    // Factory values that the overrides must visibly change.
    SetDword(kSolvane, "Palm_Slider", 4);
    // Models whose row expects 0 must change this factory 1, so their override is visible.
    SetDword(kService + "\\MainOption", "Mag_Enable", 1); // so that a forced 0 shows
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "model 0x" << std::hex << int(c.model));
        // Deleting the whole user key with a "[-key]" section before each case makes every model a
        // fresh install. Without it, the same-version rule would keep the previous model's seeded
        // values.
        registry.ImportText("Windows Registry Editor Version 5.00\r\n\r\n[-" + kUser + "]\r\n", nullptr);
        Load();
        StartUp(0, c.model);
        for (const auto& o : c.overrides) {
            EXPECT_EQ(Dword(kPad0, o.first), o.second) << o.first;
            EXPECT_EQ(Dword(kUser + "\\DefaultByCustomer", o.first), o.second) << o.first;
        }
        // Models below 0x70 keep the factory Palm_Slider of 4. 0x71 lists its own value of 2 among
        // its overrides.
        if (c.model < 0x70) {
            EXPECT_EQ(Dword(kPad0, "Palm_Slider"), 4u);
        }
        EXPECT_EQ(Dword(kUser + "\\MainOption", "Mag_Enable"), c.magEnable);
        EXPECT_EQ(Dword(kUser + "\\DefaultByCustomer", "Mag_Enable"), c.magEnable);
    }
}

TEST_F(CmdsTest, NoModelLeavesTheFactoryMagnifierSetting) {
    SetDword(kService + "\\MainOption", "Mag_Enable", 1);
    // With model 0 the factory Mag_Enable of 1 is kept, and the pad key for port 2 is still
    // created.
    StartUp(2, 0);
    EXPECT_EQ(Dword(kUser + "\\MainOption", "Mag_Enable"), 1u);
    EXPECT_TRUE(registry.KeyExists(kUser + "\\DeviceType\\Master_2"));
}

TEST_F(CmdsTest, PlainMouseGetsNoPadKeyAndLeavesPadSettingsUnread) {
    // Model 1 gets no pad key at all.
    StartUp(0, 1);
    EXPECT_FALSE(registry.KeyExists(kPad0));
    zyrcmds::PadSettings pad;
    pad.Button_Left = 42;
    pad.Button_Left_Path = "kept";
    zyrcmds::PadSettings out = pad;
    UpdateRegistry(nullptr, &out, nullptr, nullptr);
    // The caller's record is overwritten with the library's empty one: Button_Left goes from 42 to
    // 0 instead of keeping the value passed in.
    EXPECT_EQ(out.Button_Left, 0) << "the library's own record was never filled";
    EXPECT_EQ(out.Button_Enable, 0);
}

TEST_F(CmdsTest, SameVersionKeepsTheUsersSettingsAndPortSwitches) {
    StartUp(0, 0x50);
    SetDword(kPad0, "Tap_Enable", 0);
    SetDword(kUser + "\\DeviceType", "Port0_MasterEnable", 0);
    Load();
    // A second start with the same driver version keeps the user's Tap_Enable of 0 and their port
    // switch of 0.
    StartUp(0, 0x50);
    EXPECT_EQ(Dword(kPad0, "Tap_Enable"), 0u);
    EXPECT_EQ(Dword(kUser + "\\DeviceType", "Port0_MasterEnable"), 0u);
    // Another pad on the same port: the report values follow the driver, the switches and the pad
    // key stay the user's.
    Load();
    StartUp(0, 0x61);
    EXPECT_EQ(Dword(kUser + "\\DeviceType", "Port0_MasterDeviceType"), 0x61u);
    EXPECT_EQ(Dword(kUser + "\\DeviceType", "Port0_MasterEnable"), 0u);
    EXPECT_EQ(Dword(kPad0, "Tap_Enable"), 0u);
    // 0x61's own override would set SF_Rotation_Enable to 1. Reading 0 shows the pad key was not
    // seeded again for the new model.
    EXPECT_EQ(Dword(kPad0, "SF_Rotation_Enable"), 0u) << "no second seeding with the new model's overrides";
}

TEST_F(CmdsTest, ANewDriverVersionDiscardsAllUserSettings) {
    StartUp(0, 0x50);
    SetDword(kPad0, "Tap_Enable", 0);
    SetDword(kUser + "\\DeviceType\\Slave_0", "X", 1);
    SetDword(kUser + "\\DeviceMsg", "DebugLength", 3);
    SetDword(kUser + "\\Favorite", "IndexCount", 5);
    SetDword(kUser + "\\DeviceType", "Port0_MasterEnable", 0);
    registry.ImportText("Windows Registry Editor Version 5.00\r\n\r\n[" + kService +
                            "\\MainOption]\r\n\"DriverVersion\"=\"8.1.0.0\"\r\n",
                        nullptr);
    Load();
    StartUp(0, 0x50);
    EXPECT_EQ(Text(kUser + "\\MainOption", "DriverVersion"), "8.1.0.0");
    EXPECT_EQ(Dword(kPad0, "Tap_Enable"), 1u);
    EXPECT_EQ(Dword(kUser + "\\DeviceType", "Port0_MasterEnable"), 1u);
    EXPECT_EQ(Dword(kUser + "\\Favorite", "IndexCount"), 1u);
    EXPECT_FALSE(registry.KeyExists(kUser + "\\DeviceMsg"));
    EXPECT_FALSE(registry.KeyExists(kUser + "\\DeviceType\\Slave_0"));
}

TEST_F(CmdsTest, OlderUserCopyWithoutVersionIsDiscardedButAForeignSubkeyKeepsTheRoot) {
    // A user copy from a package that wrote no "DriverVersion", with a key of another program.
    SetDword(kPad0, "Tap_Enable", 0);
    SetDword(kUser + "\\OtherTool", "X", 1);
    // A user copy with no DriverVersion is reseeded as if its version differed: Tap_Enable returns
    // to 1. The unrelated OtherTool key under the user root survives the discard.
    StartUp(0, 0x50);
    EXPECT_EQ(Dword(kPad0, "Tap_Enable"), 1u);
    EXPECT_TRUE(registry.KeyExists(kUser + "\\OtherTool"));
}

TEST_F(CmdsTest, InstallDirFollowsTheFactoryValue) {
    StartUp(0, 0x50);
    registry.ImportText("Windows Registry Editor Version 5.00\r\n\r\n[" + kUser +
                            "]\r\n\"InstallDir\"=\"D:\\\\Old\"\r\n",
                        nullptr);
    // WriteMainRegistry rewrites InstallDir from the factory value, replacing the user's D:\Old.
    WriteMainRegistry();
    EXPECT_EQ(Text(kUser, "InstallDir"), "C:\\Program Files\\Morvanta");
}

TEST_F(CmdsTest, PortOutsideTheRangeSeedsNoPadAndReadsZeros) {
    // With port -1 no pad key is seeded under DeviceType and every port switch reads 0.
    StartUp(-1, 0);
    EXPECT_TRUE(registry.SubKeyNames(kUser + "\\DeviceType").empty());
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(Dword(kUser + "\\DeviceType", "Port" + std::to_string(p) + "_MasterEnable"), 0u);
    }
    zyrcmds::PadSettings pad;
    pad.Button_Left_Path = "old";
    UpdateRegistry(nullptr, &pad, nullptr, nullptr);
    EXPECT_EQ(pad.Button_Enable, 0);
    EXPECT_EQ(pad.SC_STV, 0);
    EXPECT_EQ(pad.Button_Left_Path, "");
    ASSERT_FALSE(driver.Of(6).empty());
    // Reading the pad clears the record (numbers to 0, paths to empty), and the last request
    // recorded under 6 carries 41 zero bytes.
    EXPECT_EQ(Payload(driver.Of(6).back()), Bytes(41, 0));
}

TEST_F(CmdsTest, SettingsReadIntoTheRecords) {
    StartUp(1, 0x50);
    const std::string pad1 = kUser + "\\DeviceType\\Master_1";
    // The imported DeviceType of 9 in the port 1 pad key is read into pad.DeviceType, which the
    // seeding itself does not write.
    registry.ImportText("Windows Registry Editor Version 5.00\r\n\r\n[" + pad1 +
                            "]\r\n\"DeviceType\"=dword:00000009\r\n\"Cover_Func_Path\"=\"C:\\\\x.exe\"\r\n",
                        nullptr);
    SetDword(kUser + "\\Favorite", "IndexCount", 25);
    for (int i = 0; i < 25; ++i) {
        registry.ImportText("Windows Registry Editor Version 5.00\r\n\r\n[" + kUser + "\\Favorite]\r\n\"" +
                                std::to_string(i) + "\"=\"fav" + std::to_string(i) + "\"\r\n",
                            nullptr);
    }
    zyrcmds::MainSettings main;
    zyrcmds::PadSettings pad;
    zyrcmds::AuxSettings aux;
    zyrcmds::FavoriteList favorites;
    ASSERT_EQ(UpdateRegistry(&main, &pad, &aux, &favorites), 1);
    EXPECT_EQ(main.DevicePort, 1);
    EXPECT_EQ(main.MasterDeviceType[1], 0x50);
    EXPECT_EQ(main.MasterEnable[1], 1);
    EXPECT_EQ(main.DriverVersion, "8.0.0.0");
    EXPECT_EQ(main.Mag_Y, 200);
    EXPECT_EQ(pad.DeviceType, 9);
    EXPECT_EQ(pad.RS_Up, 11);
    EXPECT_EQ(pad.Cover_Func, 20);
    EXPECT_EQ(pad.Cover_Func_Path, "C:\\x.exe");
    EXPECT_EQ(pad.Palm_Slider, 2);
    EXPECT_EQ(pad.STV_Slider, 3);
    // 25 favourites in the key are capped at 20. Each favourite takes every third slot, and the
    // slot after it stays empty.
    EXPECT_EQ(favorites.Count, 20);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(favorites.Slots[3 * i], "fav" + std::to_string(i));
        EXPECT_EQ(favorites.Slots[3 * i + 1], "");
    }
    EXPECT_EQ(aux.Enable, 0);
}

// Favourites 0 to 24 ("fav0"...) with "IndexCount" as `data` (export text), as a file to import.
std::string FavoritesWithCount(const std::string& data) {
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n[" + kUser + "\\Favorite]\r\n";
    for (int i = 0; i < 25; ++i) {
        text += "\"" + std::to_string(i) + "\"=\"fav" + std::to_string(i) + "\"\r\n";
    }
    // IndexCount comes last, after the 25 favourite strings, so each row changes only this value.
    return text + "\"IndexCount\"=" + data + "\r\n";
}

// The favourites count is taken only from a 4-byte REG_DWORD, as the favourites library takes it:
// read from its first bytes, the string "3" would count 51 (20 after the cap) favourites of which
// none exists, and the control center would open an empty launcher that the library shows as such.
TEST_F(CmdsTest, AFavouritesCountOfAnotherTypeCountsNone) {
    StartUp(0, 0x50);
    struct Row {
        const char* data; // the value as export text
        std::int32_t count;
    };
    // Only the first row is a REG_DWORD. The others are a string, short and long binary values, a
    // QWORD and an expandable string, and each counts 0 even where its first byte is 3.
    const Row rows[] = {
        {"dword:00000003", 3},
        {"\"3\"", 0},
        {"hex:03", 0},
        {"hex:03,00,00,00,00", 0},
        {"hex(b):03,00,00,00,00,00,00,00", 0},
        {"hex(2):33,00", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.data);
        ASSERT_TRUE(registry.ImportText(FavoritesWithCount(row.data), nullptr));
        zyrcmds::MainSettings main;
        zyrcmds::PadSettings pad;
        zyrcmds::AuxSettings aux;
        zyrcmds::FavoriteList favorites;
        ASSERT_EQ(UpdateRegistry(&main, &pad, &aux, &favorites), 1);
        EXPECT_EQ(favorites.Count, row.count);
        for (int i = 0; i < 20; ++i) {
            // With a count of 0, every slot must be empty even though fav0 to fav19 are in the
            // key.
            EXPECT_EQ(favorites.Slots[3 * i], i < row.count ? "fav" + std::to_string(i) : "");
        }
    }
}

// The command library and the favourites library read one "IndexCount" by one rule: the control
// center opens the pop-up by the command library's count, and the pop-up shows the favourites
// library's rows. A count of 0x80000000 and above is negative: no favourites for either.
TEST_F(CmdsTest, BothReadersOfTheFavouritesCountAgree) {
    StartUp(0, 0x50);
    struct Row {
        const char* data;
        std::int32_t count;
    };
    // Counts above 20, up to 0x7fffffff, are capped at 20. From 0x80000000 up the value reads as a
    // negative 32-bit int and gives 0.
    const Row rows[] = {
        {"dword:00000000", 0},  {"dword:00000001", 1},  {"dword:00000014", 20},
        {"dword:00000015", 20}, {"dword:7fffffff", 20}, {"dword:80000000", 0},
        {"dword:80000003", 0},  {"dword:fffffffe", 0},  {"dword:ffffffff", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.data);
        ASSERT_TRUE(registry.ImportText(FavoritesWithCount(row.data), nullptr));
        zyrcmds::MainSettings main;
        zyrcmds::PadSettings pad;
        zyrcmds::AuxSettings aux;
        zyrcmds::FavoriteList favorites;
        ASSERT_EQ(UpdateRegistry(&main, &pad, &aux, &favorites), 1);
        zyrfav::FavoriteList shown;
        // The favourites library loads the same key on its own path, and its count must match the
        // command library's for every row.
        zyrfav::LoadFavorites(registry, &shown);
        EXPECT_EQ(favorites.Count, row.count);
        EXPECT_EQ(shown.count, row.count);
    }
}

TEST_F(CmdsTest, TempValuesReplaceTheUsersSwitchesWhileRequested) {
    StartUp(0, 0x50);
    // While GetTempMainData is 1, the Temp_ values take the place of the user's switches and
    // IconType. Once it is back at 0, the regular values (MasterEnable 1, IconType 1) are read
    // again.
    SetDword(kUser + "\\DeviceType", "GetTempMainData", 1);
    SetDword(kUser + "\\DeviceType", "Temp_Port0_MasterEnable", 0);
    SetDword(kUser + "\\DeviceType", "Temp_Port2_SlaveEnable", 1);
    SetDword(kUser + "\\MainOption", "Temp_IconType", 3);
    SetDword(kUser + "\\MainOption", "IconType", 1);
    zyrcmds::MainSettings main;
    UpdateRegistry(&main, nullptr, nullptr, nullptr);
    EXPECT_EQ(main.GetTempMainData, 1);
    EXPECT_EQ(main.MasterEnable[0], 0);
    EXPECT_EQ(main.SlaveEnable[2], 1);
    EXPECT_EQ(main.IconType, 3);
    // While the temp values are in force, the last request recorded under 4 carries four zero
    // bytes.
    EXPECT_EQ(Payload(driver.Of(4).back()), (Bytes{0, 0, 0, 0}));

    SetDword(kUser + "\\DeviceType", "GetTempMainData", 0);
    UpdateRegistry(&main, nullptr, nullptr, nullptr);
    EXPECT_EQ(main.MasterEnable[0], 1);
    EXPECT_EQ(main.IconType, 1);
}

TEST_F(CmdsTest, MissingUserKeysFallBackToTheFactoryKeys) {
    // Only the device is opened and its data fetched. No user keys exist yet, so every value here
    // must come from the service keys.
    driver.ReportPad(0, 0x50);
    ASSERT_EQ(DispatchCreate(), 1);
    ASSERT_EQ(GetKBCData(), 1);
    // No WriteMainRegistry: main options and pad values come from the service keys.
    zyrcmds::MainSettings main;
    zyrcmds::PadSettings pad;
    UpdateRegistry(&main, &pad, nullptr, nullptr);
    EXPECT_EQ(main.DriverVersion, "8.0.0.0");
    EXPECT_EQ(main.Mag_X, 400);
    EXPECT_EQ(pad.RS_Left, 13);
    EXPECT_EQ(pad.Tap_Three_Finger, 2);
}

// Without the factory pad key the user's pad key is still seeded in full, as for any model: the
// same names, each missing factory value counting as 0 (an empty text), with the model's own values
// on top.
TEST_F(CmdsTest, WithoutFactoryPadKeyThePadKeyIsSeededFromZeros) {
    struct Case {
        std::uint8_t model;
        // Values this model writes over the zeros. Names not listed must read 0.
        std::vector<std::pair<const char*, std::uint32_t>> own; // the model's own values
    };
    const std::vector<Case> cases = {
        {0x50, {}},
        {0x70, {{"Palm_Slider", 2}, {"Light_Enable", 1}, {"SF_Rotation_Enable", 1}}},
        {0x40,
         {{"Tap_Two_Finger", 7}, {"Tap_Three_Finger", 7}, {"SF_Zoom_Enable", 1}, {"SF_Rotation_Enable", 1}}},
    };
    const std::string emptyUser = "Windows Registry Editor Version 5.00\r\n\r\n[-" + kUser + "]\r\n";
    // The names a seeding with the factory key writes.
    StartUp(0, 0x50);
    std::vector<std::string> names;
    for (const host::RegValue& v : registry.Values(kPad0)) {
        names.push_back(v.name);
    }
    ASSERT_FALSE(names.empty());
    // The factory pad key is deleted only after the names of a normal seeding are collected, so
    // each case below seeds without it.
    registry.ImportText("Windows Registry Editor Version 5.00\r\n\r\n[-" + kSolvane + "]\r\n", nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "model 0x" << std::hex << int(c.model));
        registry.ImportText(emptyUser, nullptr);
        Load();
        StartUp(0, c.model);
        ASSERT_TRUE(registry.KeyExists(kPad0));
        std::vector<std::string> seeded;
        for (const host::RegValue& v : registry.Values(kPad0)) {
            seeded.push_back(v.name);
        }
        // Seeding without the factory key writes the same names in the same order as seeding with
        // it.
        EXPECT_EQ(seeded, names);
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            std::uint32_t expected = 0;
            for (const auto& own : c.own) {
                // expected stays 0 unless the name is among the model's own values.
                expected = name == own.first ? own.second : expected;
            }
            const auto value = registry.ReadValue(kPad0, name);
            ASSERT_TRUE(value);
            // DWORD names must hold 0 or the model's value, in both the pad key and
            // DefaultByCustomer. Every other name must read as an empty text.
            if (value->type == 4) { // REG_DWORD
                EXPECT_EQ(Dword(kPad0, name), expected);
                EXPECT_EQ(Dword(kUser + "\\DefaultByCustomer", name), expected);
            } else {
                EXPECT_EQ(Text(kPad0, name), "");
            }
        }
        // The records read the seeded key.
        zyrcmds::PadSettings pad;
        pad.Button_Right = 42;
        UpdateRegistry(nullptr, &pad, nullptr, nullptr);
        // Button_Right going from 42 to 0 shows the record was filled from the seeded key.
        EXPECT_EQ(pad.Button_Right, 0);
    }
}

TEST_F(CmdsTest, HotKeyUtilityMirrorsThePadSwitchWhenItsKeyExists) {
    const std::string acpi = "HKEY_CURRENT_USER\\Software\\Dunmar\\Kestrel\\DUNMARACPI";
    // With model 0x30, UpdateRegistry never creates the DUNMARACPI key.
    StartUp(0, 0x30);
    UpdateRegistry(nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(registry.KeyExists(acpi)) << "never created";
    SetDword(acpi, "Other", 1);
    UpdateRegistry(nullptr, nullptr, nullptr, nullptr);
    // Once that key exists, its TouchPad value follows Port0_MasterEnable: 1 here, and 0 after the
    // switch is turned off.
    EXPECT_EQ(Dword(acpi, "TouchPad"), 1u);
    SetDword(kUser + "\\DeviceType", "Port0_MasterEnable", 0);
    UpdateRegistry(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(Dword(acpi, "TouchPad"), 0u);
}

TEST_F(CmdsTest, AStringFillingTheLongestValueLengthReadsWhole) {
    StartUp(0, 0x50);
    // The longest value of the key, written as the library writes strings: no terminating zero.
    const std::string path(300, 'p');
    ports::RegKey key = ports::kNoKey;
    ASSERT_EQ(registry.RegOpenKeyExA(ports::kHkeyCurrentUser, "Software\\Morvanta\\DeviceType\\Master_0",
                                     ports::kKeyAllAccess, &key),
              ports::kErrorSuccess);
    // Exactly 300 bytes with no zero, so the value fills the key's longest value length. It must
    // be read in full, not cut by one character.
    registry.RegSetValueExA(key, "Button_Left_Path", ports::kRegSz,
                            reinterpret_cast<const std::uint8_t*>(path.data()), 300);
    // A shorter string with its zero, and one with a zero inside.
    const char withZero[] = "ab\0cd";
    registry.RegSetValueExA(key, "Button_Right_Path", ports::kRegSz,
                            reinterpret_cast<const std::uint8_t*>(withZero), sizeof(withZero));
    registry.RegCloseKey(key);
    zyrcmds::PadSettings pad;
    UpdateRegistry(nullptr, &pad, nullptr, nullptr);
    EXPECT_EQ(pad.Button_Left_Path, path);
    // A string with a zero inside reads only up to that zero, and a path never written reads as
    // empty.
    EXPECT_EQ(pad.Button_Right_Path, "ab");
    EXPECT_EQ(pad.Button_Middle_Path, "");
}

TEST_F(CmdsTest, SetOsVersionWritesTheMainOptionCreatingIt) {
    // The call returns 1 and creates MainOption when it does not yet exist.
    EXPECT_EQ(SetOsVersion(3), 1);
    EXPECT_EQ(Dword(kUser + "\\MainOption", "OSVersion"), 3u);
}

TEST_F(CmdsTest, HidIgnoreListKeepsSlotsAndCountsNonEmptyOnes) {
    registry.ImportText(
        "Windows Registry Editor Version 5.00\r\n\r\n[" + kService +
            "\\HIDMouseIgnore]\r\n\"7\"=\"SEVEN\"\r\n\"99\"=\"LAST\"\r\n\"100\"=\"beyond\"\r\n",
        nullptr);
    zyrcmds::HidIgnoreList list;
    list.Names[5] = "stale";
    ASSERT_EQ(GetHIDMouseIgnore(&list), 1);
    // Count counts the non-empty slots, not the highest slot number. Each name sits at the slot
    // its value name gives, and the stale text in slot 5 is cleared before reading.
    EXPECT_EQ(list.Count, 6);
    EXPECT_EQ(list.Names[0], "&IG_");
    EXPECT_EQ(list.Names[3], "VMBUS");
    EXPECT_EQ(list.Names[5], "");
    EXPECT_EQ(list.Names[7], "SEVEN");
    EXPECT_EQ(list.Names[99], "LAST");
}

// The control center refreshes the settings on one thread while another looks up gesture actions.
// Each lookup must see a path as one refresh left it, never one being rewritten (the paths switch
// between a short and a long text, so a rewrite reallocates the string under the reader).
TEST_F(CmdsTest, ConcurrentRefreshAndLookupSeeWholeRecords) {
    StartUp(0, 0x50);
    const std::string shortPath = "a.exe";
    const std::string longPath = std::string(200, 'L') + ".exe";
    auto setPath = [this](const std::string& text) {
        ASSERT_TRUE(registry.ImportText("Windows Registry Editor Version 5.00\r\n\r\n[" + kPad0 +
                                            "]\r\n\"Button_Left_Path\"=\"" + text + "\"\r\n",
                                        nullptr));
    };
    setPath(shortPath);
    UpdateRegistry(nullptr, nullptr, nullptr, nullptr);

    std::atomic<bool> done{false};
    std::atomic<int> lookups{0};
    std::atomic<int> torn{0};
    // Each pass does a gesture lookup and then a full pad read. Any path that is neither the short
    // nor the long text counts as torn.
    std::thread reader([&] {
        while (!done.load()) {
            std::int32_t action = 0;
            std::string path;
            GetZYRGestureEventData(&action, &path, 1);
            zyrcmds::PadSettings pad;
            UpdateRegistry(nullptr, &pad, nullptr, nullptr);
            if ((path != shortPath && path != longPath) ||
                (pad.Button_Left_Path != shortPath && pad.Button_Left_Path != longPath)) {
                ++torn;
            }
            ++lookups;
        }
    });
    for (int i = 0; i < 300; ++i) {
        // Alternating texts of 5 and 204 characters makes each rewrite change the path's length.
        setPath((i % 2) == 0 ? longPath : shortPath);
        UpdateRegistry(nullptr, nullptr, nullptr, nullptr);
    }
    // Waiting for at least one lookup makes sure the reader has run before done is set, so a torn
    // count of 0 proves something.
    while (lookups.load() == 0) {
        std::this_thread::yield();
    }
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

// The value grows between the library's sizing of its buffer and its read (another thread writing
// it): the read must still give one whole value, never an empty or cut path.
TEST_F(CmdsTest, AValueGrowingBetweenSizingAndReadingIsReadWhole) {
    StartUp(0, 0x50);
    std::size_t length = 200;
    for (const char* name : {"Button_Left_Path", "Button_Right_Path", "Button_Middle_Path"}) {
        SCOPED_TRACE(name);
        // Each name gets a text longer than any value written so far, so a buffer sized before the
        // change is too small for the read after it.
        length += 50; // longer than any value the key held so far
        const std::string longPath = std::string(length, 'L') + ".exe";
        SetText(kPad0, name, "a.exe");
        // The hook rewrites the value once, between the library's size query and its read, so the
        // first read meets a value longer than its buffer.
        registry.ChangeBeforeNextValueRead(name, [&] { SetText(kPad0, name, longPath); });
        zyrcmds::PadSettings pad;
        ASSERT_EQ(UpdateRegistry(nullptr, &pad, nullptr, nullptr), 1);
        const std::string read = std::string(name) == "Button_Left_Path"    ? pad.Button_Left_Path
                                 : std::string(name) == "Button_Right_Path" ? pad.Button_Right_Path
                                                                            : pad.Button_Middle_Path;
        EXPECT_EQ(read, longPath);
    }
}

// ---- Debug capture ----

TEST_F(CmdsTest, DebugDataIsOneCompleteCaptureOfHexRecords) {
    ASSERT_EQ(DispatchCreate(), 1);
    SetDword(kUser + "\\DeviceMsg", "99", 1); // left from an earlier capture
    // The reply for request 3 fills two records of six fields each, with a log count of 2, port
    // kind 3 and mode 0xC1.
    driver.replies[3] = [](zyr::CommandBuffer& b) {
        const std::uint32_t records[2][6] = {{0x1C, 0xD4, 0x1C, 0xF5, 0, 0xFA},
                                             {0x1C, 0xD4, 0x1C, 0xE9, 0, 0x123}};
        for (std::uint32_t r = 0; r < 2; ++r) {
            for (std::uint32_t f = 0; f < 6; ++f) {
                zyr::WriteLogField(b, r, f, records[r][f]);
            }
        }
        zyr::WriteU32(b, zyr::offset::LogCount, 2);
        zyr::WriteU32(b, zyr::offset::LogPortKind, 3);
        zyr::WriteU32(b, zyr::offset::LogModeValue, 0xC1);
    };
    ASSERT_EQ(GetDebugData(), 1);
    ExpectRequest(driver.requests.back(), 3, 6, {});
    const std::string msg = kUser + "\\DeviceMsg";
    // The count, mode and port kind are stored as DebugLength 2, DeviceMode 0xC1 and ReportMode 3.
    EXPECT_EQ(Dword(msg, "DebugLength"), 2u);
    EXPECT_EQ(Dword(msg, "DeviceMode"), 0xC1u);
    EXPECT_EQ(Dword(msg, "ReportMode"), 3u);
    // Each field is written as hex with at least two digits and no separators. 1C D4 1C F5 00 FA
    // gives "1CD41CF500FA", and the last field 0x123 of record 1 takes three digits.
    EXPECT_EQ(Text(msg, "0"), "1CD41CF500FA");
    EXPECT_EQ(Text(msg, "1"), "1CD41CE900123");
    // The leftover "99" is gone: a capture replaces the whole DeviceMsg key.
    EXPECT_EQ(Text(msg, "99"), "<missing>");
    const std::vector<host::RegValue> values = registry.Values(msg);
    ASSERT_FALSE(values.empty());
    // DebugDataSaveComplete is written after every record, so a reader that sees it can trust the
    // capture is complete.
    EXPECT_EQ(values.back().name, "DebugDataSaveComplete");
    EXPECT_EQ(Dword(msg, "DebugDataSaveComplete"), 1u);
}

TEST_F(CmdsTest, DebugCountBeyondTheBufferIsBounded) {
    ASSERT_EQ(DispatchCreate(), 1);
    driver.replies[3] = [](zyr::CommandBuffer& b) { zyr::WriteU32(b, zyr::offset::LogCount, 0xFFFFFFFF); };
    ASSERT_EQ(GetDebugData(), 1);
    // A count of 0xFFFFFFFF is bounded to 2400 records. The last, index 2399, holds six zero
    // fields, which gives twelve zeros.
    EXPECT_EQ(Dword(kUser + "\\DeviceMsg", "DebugLength"), 2400u);
    EXPECT_EQ(Text(kUser + "\\DeviceMsg", "2399"), "000000000000");
    EXPECT_EQ(Text(kUser + "\\DeviceMsg", "2400"), "<missing>");
}

TEST_F(CmdsTest, FailedDebugRequestWritesNothing) {
    ASSERT_EQ(DispatchCreate(), 1);
    SetDword(kUser + "\\DeviceMsg", "DebugLength", 5);
    driver.failing = {3};
    // When request 3 fails, GetDebugData returns 0 and the earlier DebugLength of 5 is left
    // untouched.
    EXPECT_EQ(GetDebugData(), 0);
    EXPECT_EQ(Dword(kUser + "\\DeviceMsg", "DebugLength"), 5u);
}

} // namespace
} // namespace cmds_test
