// The install step in both forms, on the simulated device manager: which identifiers are tried in
// which order, what the result says, when the error box appears, and that a device's property
// buffers are never read past.
#include <cstring>

#include "ZYRInst/inst_platform.h"
#include "ZYRInst/zyr_inst.h"
#include "inst_fixture.h"
#include "platform/host/host_last_error.h"
#include "platform/host/host_user_desktop.h"
#include "shared/update_mouse_driver.h"

namespace insttest {
namespace {

// One row of the parameterised table. Rows use positional aggregate initialisation, so the fields
// must keep this order; most rows leave out the last field, which defaults to no message box.
struct StepCase {
    const char* name;
    std::vector<host::DeviceNode> devices;
    std::vector<std::string> packageIds; // what the INF offers a driver for
    // Selects the wide-string entry point in Run instead of the narrow install path.
    bool wide = false;
    // Makes the simulated device manager fail to build a device set, so each entry point's
    // behaviour with no listable devices can be checked.
    bool classDevsFail = false;
    // Expected return value: the rows and tests use 0 when an identifier was accepted, 1 when the
    // device needs a restart, and 2 when every attempt was refused or the package file is missing.
    std::uint32_t result;
    // Compared whole against CalledIds(), so an extra, missing or reordered attempt fails the row.
    std::vector<std::string> calls; // identifiers tried, in order
    int boxes = 0;
};

// Each helper takes the node by value and returns the changed copy, so table rows can build
// variants of one base node without altering it.
host::DeviceNode WithCompat(host::DeviceNode node, std::vector<std::string> compat) {
    node.compatibleIds = std::move(compat);
    return node;
}

host::DeviceNode Unstoppable(host::DeviceNode node) {
    node.stoppable = false;
    return node;
}

host::DeviceNode OfClass(host::DeviceNode node, const ports::Guid& guid) {
    node.classGuid = guid;
    return node;
}

// Its 300 characters let the rows named after the buffer overflow the identifier list the step
// reads; those rows expect the derived identifier to be skipped and only the fallback tried.
const std::string kLongId(300, 'X');

std::vector<StepCase> Cases() {
    // The first hardware identifier "ACPI\\PNP0F13" derives to "*PNP0F13": an asterisk plus the
    // seven characters starting at position five.
    const auto dev13 = Ps2Device(kPs2Id, {"ACPI\\PNP0F13", "*PNP0F13"});
    // Adds "*PNP0F03" as a compatible identifier, so the refusal row has a fallback to try.
    const auto dev13compat = WithCompat(dev13, {"*PNP0F03"});
    // In each row the derived identifier is tried first and "*PNP0F03" second; a first identifier
    // as short as "ABC" still derives "*" and is tried before the fallback, and the two
    // NoDeviceSet rows differ only in wide, which decides whether the failure shows a box.
    return {
        {"DerivedIdentifierOnlyWhenItSucceeds", {dev13}, {"*PNP0F13"}, false, false, 0, {"*PNP0F13"}},
        {"DerivedFromTheSpecExampleIsTheFallbackText",
         {Ps2Device()},
         {"*PNP0F03"},
         false,
         false,
         0,
         {"*PNP0F03"}},
        {"NarrowMatchesServiceInCapitals",
         {WithCompat(Ps2Device(kPs2Id, {"ACPI\\PNP0F13", "*PNP0F13"}, "I8042PRT"), {"*PNP0F03"})},
         {"*PNP0F13", "*PNP0F03"},
         false,
         false,
         0,
         {"*PNP0F13"}},
        {"WideIgnoresServiceInCapitals",
         {WithCompat(Ps2Device(kPs2Id, {"ACPI\\PNP0F13", "*PNP0F13"}, "I8042PRT"), {"*PNP0F03"})},
         {"*PNP0F13", "*PNP0F03"},
         true,
         false,
         0,
         {"*PNP0F03"}},
        {"WideMatchesExactService", {dev13}, {"*PNP0F13"}, true, false, 0, {"*PNP0F13"}},
        {"FirstOfTwoPortDeviceesCounts",
         {Ps2Device("HID\\VID_0001\\1", {"HID\\VID_0001&PID_0002"}, "mouhid"), dev13,
          Ps2Device("ACPI\\PNP0F12\\0", {"ACPI\\PNP0F12", "*PNP0F12"})},
         {"*PNP0F12", "*PNP0F13"},
         false,
         false,
         0,
         {"*PNP0F13"}},
        {"OtherSetupClassIsNotSearched",
         {OfClass(Ps2Device("ACPI\\PNP0303\\0", {"ACPI\\PNP0303"}), ports::kGuidDevClassKeyboard),
          Ps2Device()},
         {"*PNP0F03"},
         false,
         false,
         0,
         {"*PNP0F03"}},
        {"RefusedDerivedFallsBack", {dev13compat}, {"*PNP0F03"}, false, false, 0, {"*PNP0F13", "*PNP0F03"}},
        {"BothRefused", {dev13}, {"*PNP0F99"}, false, false, 2, {"*PNP0F13", "*PNP0F03"}},
        {"RestartNeededIsReportedOnly", {Unstoppable(dev13)}, {"*PNP0F13"}, false, false, 1, {"*PNP0F13"}},
        {"NoPortDeviceTriesFallbackOnly",
         {WithCompat(Ps2Device(kPs2Id, {"ACPI\\PNP0F13"}, "mouclass"), {"*PNP0F03"})},
         {"*PNP0F03"},
         false,
         false,
         0,
         {"*PNP0F03"}},
        {"IdListTooLongForTheBuffer",
         {WithCompat(Ps2Device(kPs2Id, {"ACPI\\PNP0F13", kLongId}), {"*PNP0F03"})},
         {"*PNP0F13", "*PNP0F03"},
         false,
         false,
         0,
         {"*PNP0F03"}},
        {"WideIdListTooLongForTheBuffer",
         {WithCompat(Ps2Device(kPs2Id, {"ACPI\\PNP0F13", kLongId}), {"*PNP0F03"})},
         {"*PNP0F13", "*PNP0F03"},
         true,
         false,
         0,
         {"*PNP0F03"}},
        {"ShortFirstIdentifier",
         {WithCompat(Ps2Device(kPs2Id, {"ACPI\\PNP"}), {"*PNP0F03"})},
         {"*PNP0F03"},
         false,
         false,
         0,
         {"*PNP", "*PNP0F03"}},
        {"FirstIdentifierShorterThanThePosition",
         {WithCompat(Ps2Device(kPs2Id, {"ABC"}), {"*PNP0F03"})},
         {"*PNP0F03"},
         false,
         false,
         0,
         {"*", "*PNP0F03"}},
        {"NoDeviceSetNarrowShowsTheBox", {Ps2Device()}, {"*PNP0F03"}, false, true, 0, {"*PNP0F03"}, 1},
        {"NoDeviceSetWideShowsNothing", {Ps2Device()}, {"*PNP0F03"}, true, true, 0, {"*PNP0F03"}, 0},
    };
}

// gtest calls this to print a failing parameter, so reports show the case name instead of a raw
// byte dump of the struct.
void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.name;
}

// Combines the InstallMachine fixture's simulated registry, desktop, device manager, files and
// session with a StepCase parameter.
class InstallStep : public InstallMachine, public ::testing::WithParamInterface<StepCase> {
protected:
    // Runs the deterministic scheduler on the fixture's desktop; its message queue is the one
    // handed to the library's platform in SetUp.
    host::UserDesktop user{host::SchedulerMode::Deterministic, &desktop};

    // Points the library at the simulated services before each case runs; LoadLibraryOn here is
    // paired with UnloadLibrary in TearDown, so each case loads it anew.
    void SetUp() override {
        zyrinst::Platform p;
        p.Registry = &registry;
        p.Windows = &desktop;
        p.Messages = &user.Messages();
        p.Processes = &processes;
        p.Files = &files;
        p.Setup = &devices;
        p.Session = &session;
        zyrinst::LoadLibraryOn(p);
    }
    void TearDown() override { zyrinst::UnloadLibrary(); }

    // The narrow form goes through the fixture's InstallINF with the library loaded in SetUp; the
    // wide form calls zyr::UpdateMouseDriver directly with only files, device manager and session.
    std::uint32_t Run(bool wide, const char* inf) {
        if (!wide) {
            return InstallINF(inf);
        }
        zyr::InstallPorts ports;
        ports.Files = &files;
        ports.Setup = &devices;
        ports.Session = &session;
        const std::string text(inf);
        // Widens each char to one wchar_t, which keeps the path intact only while it is plain
        // ASCII.
        const std::wstring path(text.begin(), text.end());
        return zyr::UpdateMouseDriver(ports, path.c_str());
    }
};

// Devices must be added and the package file written before Run, since the step enumerates the
// simulated devices and reads the INF during the call.
TEST_P(InstallStep, TriesIdentifiersInOrder) {
    const StepCase& c = GetParam();
    for (const host::DeviceNode& node : c.devices) {
        devices.AddDevice(node);
    }
    devices.SetClassDevsFail(c.classDevsFail);
    // The INF offers drivers only for packageIds, so an identifier outside that list is refused
    // and the next one is tried, as BothRefused shows with "*PNP0F99".
    ASSERT_TRUE(files.WriteFile(kPackageInf, PackageText(c.packageIds, true)));

    EXPECT_EQ(Run(c.wide, kPackageInf), c.result);
    EXPECT_EQ(CalledIds(), c.calls);
    const std::vector<host::MessageBoxRecord> boxes = session.Boxes();
    ASSERT_EQ(static_cast<int>(boxes.size()), c.boxes);
    // Caption, flags, owner and text are checked only when exactly one box is expected; rows
    // expecting two boxes check just the count.
    if (c.boxes == 1) {
        EXPECT_EQ(boxes[0].caption, "GetClassDev Present");
        EXPECT_EQ(boxes[0].type, ports::kMbOk | ports::kMbIconInformation);
        EXPECT_EQ(boxes[0].owner, ports::kNoWindow);
        EXPECT_NE(boxes[0].text.find("class installer"), std::string::npos) << boxes[0].text;
    }
    // The step never restarts and leaves no set or text behind.
    EXPECT_TRUE(session.ExitRequests().empty());
    // Success and failure paths alike must destroy every device set they opened and free every
    // text allocation.
    EXPECT_EQ(devices.OpenSetCount(), 0u);
    EXPECT_EQ(session.LiveAllocations(), 0u);
    // Checked only for result 2: any cleanup after the final refused attempt must keep that
    // attempt's nonzero error on the thread.
    if (c.result == 2) {
        // The last error is what the second attempt left.
        ASSERT_FALSE(devices.UpdateCalls().empty());
        EXPECT_EQ(host::ThreadLastError(), devices.UpdateCalls().back().error);
        EXPECT_NE(host::ThreadLastError(), 0u);
    }
}

// The generator names each instance after the row's name; gtest accepts only unique names of
// letters, digits and underscores, so any new row needs such a name.
INSTANTIATE_TEST_SUITE_P(Cases, InstallStep, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<StepCase>& info) {
                             return std::string(info.param.name);
                         });

// Both entry points get a path to a file that does not exist; each must return 2 without calling
// the device manager, showing a box or adding a filter.
TEST_F(InstallMachine, MissingInfTouchesNothing) {
    devices.AddDevice(Ps2Device());
    for (bool wide : {false, true}) {
        // Positional initialisation with the same three services Run assigns by name; the narrow
        // overload takes a third argument, passed as nullptr here.
        zyr::InstallPorts ports{&files, &devices, &session};
        const std::uint32_t result = wide ? zyr::UpdateMouseDriver(ports, L"C:\\nowhere\\ZYR.inf")
                                          : zyr::UpdateMouseDriver(ports, "C:\\nowhere\\ZYR.inf", nullptr);
        EXPECT_EQ(result, 2u);
    }
    EXPECT_TRUE(devices.UpdateCalls().empty());
    EXPECT_TRUE(devices.Changes().empty());
    EXPECT_TRUE(session.Boxes().empty());
    EXPECT_EQ(Filters(), std::vector<std::string>{});
}

// The INF names factory.reg, so a successful install is expected to apply its registry value, add
// the ZYR upper filter and restart the port device once.
TEST_F(InstallMachine, InstalledPackageSetsTheStackAndFactoryValues) {
    devices.AddDevice(Ps2Device());
    ASSERT_TRUE(
        files.WriteFile("C:\\Pkg\\factory.reg",
                        "Windows Registry Editor Version 5.00\n\n"
                        "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Morvanta\\MainOption]\n"
                        "\"IconType\"=dword:00000001\n"));
    ASSERT_TRUE(files.WriteFile("C:\\Pkg\\ZYR.inf", PackageText({"*PNP0F03"}, true, "factory.reg")));
    std::vector<std::string> restarted;
    // Records each restart so the test can count one per successful install.
    devices.OnRestart([&](const host::DeviceNode& node) { restarted.push_back(node.instanceId); });
    zyr::InstallPorts ports{&files, &devices, &session};

    EXPECT_EQ(zyr::UpdateMouseDriver(ports, "C:\\Pkg\\ZYR.inf", nullptr), 0u);
    EXPECT_EQ(Filters(), std::vector<std::string>{"ZYR"});
    EXPECT_EQ(devices.Device(kPs2Id)->activeUpperFilters, std::vector<std::string>{"ZYR"});
    EXPECT_EQ(restarted, std::vector<std::string>{kPs2Id});
    auto value = registry.ReadValue(
        "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Morvanta\\MainOption", "IconType");
    ASSERT_TRUE(value.has_value());

    // The standard package takes the filter away again.
    ASSERT_TRUE(files.WriteFile(kStandardInf, PackageText({"*PNP0F03"}, false)));
    // The wide call names the standard INF by literal path while the file was written under
    // kStandardInf, so the two must agree; this second install brings the restart count to 2.
    EXPECT_EQ(zyr::UpdateMouseDriver(ports, L"C:\\Windows\\inf\\msmouse.inf"), 0u);
    EXPECT_EQ(devices.Device(kPs2Id)->activeUpperFilters, std::vector<std::string>{});
    EXPECT_EQ(restarted.size(), 2u);
}

// With stoppable false the install returns 1 and leaves the filter inactive with a restart
// pending; only Boot makes the ZYR filter active and clears the flag.
TEST_F(InstallMachine, UnstoppableDeviceChangesAtBoot) {
    auto node = Ps2Device();
    node.stoppable = false;
    devices.AddDevice(node);
    InstallPackages();
    zyr::InstallPorts ports{&files, &devices, &session};
    EXPECT_EQ(zyr::UpdateMouseDriver(ports, kPackageInf, nullptr), 1u);
    EXPECT_EQ(devices.Device(kPs2Id)->activeUpperFilters, std::vector<std::string>{});
    EXPECT_TRUE(devices.Device(kPs2Id)->restartPending);
    devices.Boot();
    EXPECT_EQ(devices.Device(kPs2Id)->activeUpperFilters, std::vector<std::string>{"ZYR"});
    EXPECT_FALSE(devices.Device(kPs2Id)->restartPending);
}

// Without administrator rights the narrow form returns 2, installs no filter and leaves last error
// 5 on the thread.
TEST_F(InstallMachine, WithoutAdministratorNothingIsInstalled) {
    devices.AddDevice(Ps2Device());
    InstallPackages();
    devices.SetAdministrator(false);
    zyr::InstallPorts ports{&files, &devices, &session};
    EXPECT_EQ(zyr::UpdateMouseDriver(ports, kPackageInf, nullptr), 2u);
    EXPECT_EQ(Filters(), std::vector<std::string>{});
    EXPECT_EQ(host::ThreadLastError(), 5u);
}

// Input row for DeriveHardwareId; an explicit length is used instead of strlen so rows can hold
// embedded zeros and a buffer with no terminator.
struct DeriveCase {
    const char* list;   // the buffer's content; '|' stands for a zero
    std::size_t length; // characters of the buffer used
    const char* derived;
};

// The rows trace the rule: "ACPI\\PNP0F0312345" gives "*PNP0F03" because only seven characters are
// taken, "ACPI\\PNP|..." gives "*PNP" because the first string ends at index 8, and "ABC" gives
// "*" because it ends before index 5.
TEST(DeriveHardwareId, TakesSevenCharactersFromPositionFiveWithinTheFirstString) {
    const DeriveCase cases[] = {
        {"ACPI\\PNP0F03||", 14, "*PNP0F03"},
        {"ACPI\\PNP0F0312345||", 19, "*PNP0F03"},
        {"ACPI\\PNP|*PNP0F03||", 19, "*PNP"},
        {"ABC|ACPI\\PNP0F03||", 18, "*"},
        {"|", 1, "*"},
        {"ACPI\\PNP0F", 10, "*PNP0F"}, // no zero within the buffer: the buffer's end bounds the scan
    };
    for (const DeriveCase& c : cases) {
        SCOPED_TRACE(c.list);
        // Copies exactly length chars, so the literal's own terminator is excluded and the last
        // row really has no zero in its buffer.
        std::vector<char> narrow(c.list, c.list + c.length);
        for (char& ch : narrow) {
            ch = ch == '|' ? '\0' : ch;
        }
        char out[9];
        // Filling the output with 0x7F first means EXPECT_STREQ passes only if DeriveHardwareId
        // writes its own terminator.
        std::memset(out, 0x7F, sizeof out);
        zyr::DeriveHardwareId(narrow.data(), narrow.size(), out);
        EXPECT_STREQ(out, c.derived);

        // The wide overload gets the same characters widened one for one and must give the same
        // result.
        std::vector<wchar_t> wide(narrow.begin(), narrow.end());
        wchar_t wout[9];
        zyr::DeriveHardwareId(wide.data(), wide.size(), wout);
        const std::string back(wout, wout + std::wcslen(wout));
        EXPECT_EQ(back, c.derived);
    }
}

} // namespace
} // namespace insttest
