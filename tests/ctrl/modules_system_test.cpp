// The modules port over the libraries the simulated desktop has installed, and the system facts.
#include "ZYRCmds/zyr_cmds.h"
#include "platform/host/host_modules.h"
#include "platform/host/host_sync.h"
#include "platform/host/host_system.h"
#include "sim/installation/zyrcmds_library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Exported as SetHwnd. Its fixed 42 shows that the resolved pointer calls this very function.
std::int32_t Answer() {
    return 42;
}
// Exported as ProcessMessage, so 7 gives 14.
std::int32_t Twice(std::int32_t v) {
    return 2 * v;
}

// setup picks the library's state before the load. loads and resolves say whether LoadLibraryA and
// the ProcessMessage lookup succeed.
struct LoadCase {
    const char* name;
    const char* setup; // "installed", "missing", "entry-hidden"
    const char* fileName;
    bool loads;
    bool resolves;
    std::uint32_t error; // last error after the failing call
};

class ModuleLoadTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(ModuleLoadTest, LoadingByFileNameAndLookingUpByEntryName) {
    const LoadCase& c = GetParam();
    host::HostModules modules;
    modules.Install("ZYRApix.dll",
                    {{"SetHwnd", host::Export(&Answer)}, {"ProcessMessage", host::Export(&Twice)}});
    if (std::string(c.setup) == "missing") {
        modules.Uninstall("ZYRApix.dll");
    } else if (std::string(c.setup) == "entry-hidden") {
        modules.HideEntry("ZYRApix.dll", "ProcessMessage");
    }
    // Cleared first, so a failing call's error is the only value that can show up here.
    host::SetThreadLastErrorValue(0);
    ports::ModuleHandle module = modules.LoadLibraryA(c.fileName);
    EXPECT_EQ(c.loads, module != ports::kNoModule);
    if (!c.loads) {
        EXPECT_EQ(c.error, host::ThreadLastErrorValue());
        EXPECT_FALSE(modules.Loaded("ZYRApix.dll"));
        return;
    }
    // Only ProcessMessage can be hidden, so SetHwnd must resolve in every case that loads.
    ports::FarProc process = modules.GetProcAddress(module, "ProcessMessage");
    EXPECT_EQ(c.resolves, process != nullptr);
    if (c.resolves) {
        EXPECT_EQ(14, reinterpret_cast<std::int32_t (*)(std::int32_t)>(process)(7));
    } else {
        EXPECT_EQ(c.error, host::ThreadLastErrorValue());
    }
    ports::FarProc other = modules.GetProcAddress(module, "SetHwnd");
    ASSERT_NE(nullptr, other);
    EXPECT_EQ(42, reinterpret_cast<std::int32_t (*)()>(other)());
    EXPECT_EQ(nullptr, modules.GetProcAddress(module, "NoSuchEntry"));
    // One load means one free unloads the library. A second free on the stale handle returns 0.
    EXPECT_EQ(1, modules.FreeLibrary(module));
    EXPECT_FALSE(modules.Loaded("ZYRApix.dll"));
    EXPECT_EQ(nullptr, modules.GetProcAddress(module, "SetHwnd")) << "an unloaded library has no entries";
    EXPECT_EQ(0, modules.FreeLibrary(module));
}

// The three loading names show that the lookup ignores case and directory and accepts a name
// without .dll. A never-installed name fails like an uninstalled one, and a hidden entry loads but
// fails only the lookup.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModuleLoadTest,
    ::testing::Values(
        LoadCase{"BareName", "installed", "ZYRApix.dll", true, true, 0},
        LoadCase{"NoExtensionOtherCase", "installed", "zyrapix", true, true, 0},
        LoadCase{"FullPath", "installed", "C:\\Program Files\\Morvanta\\ZYRAPIX.DLL", true, true, 0},
        LoadCase{"Missing", "missing", "ZYRApix.dll", false, false, ports::kErrorModNotFound},
        LoadCase{"NeverInstalled", "installed", "ZYRFavorite.dll", false, false, ports::kErrorModNotFound},
        LoadCase{"EntryMissing", "entry-hidden", "ZYRApix.dll", true, false, ports::kErrorProcNotFound}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST(Modules, LoadsAreCountedAndTheLastFreeUnloads) {
    host::HostModules modules;
    modules.Install("ZYRFavorite.dll", {{"FavoriteShow", host::Export(&Answer)}});
    ports::ModuleHandle first = modules.LoadLibraryA("ZYRFavorite.dll");
    // Different case and the W form still give the same handle and raise the count, which
    // LoadCount takes by the base name.
    ports::ModuleHandle second = modules.LoadLibraryW(L"zyrfavorite.dll");
    EXPECT_EQ(first, second) << "one library, one handle";
    EXPECT_EQ(2, modules.LoadCount("ZYRFavorite"));
    // Uninstalling leaves the loaded copy alone, and its entries still resolve until the count
    // reaches zero.
    modules.Uninstall("ZYRFavorite.dll");
    EXPECT_NE(nullptr, modules.GetProcAddress(first, "FavoriteShow")) << "a loaded copy stays usable";
    EXPECT_EQ(1, modules.FreeLibrary(first));
    EXPECT_TRUE(modules.Loaded("ZYRFavorite.dll"));
    EXPECT_EQ(1, modules.FreeLibrary(second));
    EXPECT_FALSE(modules.Loaded("ZYRFavorite.dll"));
    // Once the library is unloaded and uninstalled, a new load fails.
    EXPECT_EQ(ports::kNoModule, modules.LoadLibraryA("ZYRFavorite.dll")) << "and now it is gone";
    // The log keeps each name as passed, including the failing load, plus one proc line for the
    // single lookup.
    EXPECT_EQ((std::vector<std::string>{"load ZYRFavorite.dll", "load zyrfavorite.dll",
                                        "proc ZYRFavorite.dll FavoriteShow", "free ZYRFavorite.dll",
                                        "free ZYRFavorite.dll", "load ZYRFavorite.dll"}),
              modules.Log());
}

TEST(Modules, TheCommandLibraryIsInstalledWithItsTwentyOneExports) {
    host::HostModules modules;
    host::InstallZyrCmdsLibrary(modules);
    ports::ModuleHandle cmds = modules.LoadLibraryA("ZYRCmds.dll");
    ASSERT_NE(ports::kNoModule, cmds);
    const char* names[] = {"DispatchCreate",
                           "CreateZYRGestureEventToKernel",
                           "CreateZYRScrollEventToKernel",
                           "CreateZYRSolvaneEventToKernel",
                           "GetZYRGestureEventData",
                           "SwapButton",
                           "UpdateRegistry",
                           "DisableWhenUSBMouse",
                           "SetOsVersion",
                           "DisableWhenType",
                           "NotifyEnable",
                           "WriteMainRegistry",
                           "GetDebugData",
                           "SuspendEnableKernelData",
                           "GetUIDisplay",
                           "GetKBCData",
                           "SmartMotionSlowDown",
                           "APGestureSelect",
                           "LightSetting",
                           "ABS_ModeSetting",
                           "GetHIDMouseIgnore"};
    // Each of the 21 names must resolve, and the name is streamed so a failure says which one.
    for (const char* name : names) {
        EXPECT_NE(nullptr, modules.GetProcAddress(cmds, name)) << name;
    }
    // These two entries must be the very functions declared in zyr_cmds.h.
    EXPECT_EQ(reinterpret_cast<ports::FarProc>(&DispatchCreate),
              modules.GetProcAddress(cmds, "DispatchCreate"));
    EXPECT_EQ(reinterpret_cast<ports::FarProc>(&GetZYRGestureEventData),
              modules.GetProcAddress(cmds, "GetZYRGestureEventData"));
}

// ---- System facts -------------------------------------------------------------------------------

struct VersionCase {
    std::uint32_t major;
    std::uint32_t minor;
};

class VersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionTest, GetVersionExReportsTheSetVersion) {
    host::HostSystem system;
    // Build 2600 is fixed for every case, and only major and minor vary. The platform is reported
    // as NT.
    system.SetVersion(GetParam().major, GetParam().minor, 2600);
    ports::OsVersionInfoA info;
    ASSERT_EQ(1, system.GetVersionExA(&info));
    EXPECT_EQ(GetParam().major, info.MajorVersion);
    EXPECT_EQ(GetParam().minor, info.MinorVersion);
    EXPECT_EQ(2600u, info.BuildNumber);
    EXPECT_EQ(ports::kVerPlatformWin32Nt, info.PlatformId);
}

INSTANTIATE_TEST_SUITE_P(Versions, VersionTest,
                         ::testing::Values(VersionCase{5, 1}, VersionCase{5, 0}, VersionCase{6, 0},
                                           VersionCase{6, 1}, VersionCase{6, 2}, VersionCase{10, 0}));

TEST(System, AWrongRecordSizeOrAFailedQueryFailsTheCall) {
    host::HostSystem system;
    ports::OsVersionInfoA info;
    info.OsVersionInfoSize = 156; // the extended record is not what the package passes
    EXPECT_EQ(0, system.GetVersionExA(&info));
    // The refused call leaves MajorVersion at 0.
    EXPECT_EQ(0u, info.MajorVersion);
    EXPECT_EQ(0, system.GetVersionExA(nullptr));
    info.OsVersionInfoSize = sizeof(info);
    // While switched on, FailVersionQuery makes the call fail even with the right size.
    system.FailVersionQuery(true);
    EXPECT_EQ(0, system.GetVersionExA(&info));
    system.FailVersionQuery(false);
    EXPECT_EQ(1, system.GetVersionExA(&info));
    EXPECT_EQ(6u, info.MajorVersion) << "the default machine";
    EXPECT_EQ(1u, info.MinorVersion);
}

TEST(System, LanguageAndConsoleSessionAreTheMachinesFacts) {
    host::HostSystem system;
    // A fresh HostSystem starts with language 0x0409 and console session 1. The setters replace
    // both, including with the no-session value.
    EXPECT_EQ(0x0409, system.GetUserDefaultUILanguage());
    EXPECT_EQ(1u, system.WTSGetActiveConsoleSessionId());
    system.SetUiLanguage(0x0407);
    system.SetActiveConsoleSession(ports::kNoConsoleSession);
    EXPECT_EQ(0x0407, system.GetUserDefaultUILanguage());
    EXPECT_EQ(ports::kNoConsoleSession, system.WTSGetActiveConsoleSessionId());
}

} // namespace
