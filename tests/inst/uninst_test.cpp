// The uninstaller: the removal sequence on an installed machine, the marker, rights, the restart
// question, the program's single instance, presence check and command line, its texts, and the
// deferred-deletion library.
#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "ZYRUninst/delete_entry.h"
#include "ZYRUninst/driver_store_host.h"
#include "ZYRUninst/package_files.h"
#include "ZYRUninst/uninst_app.h"
#include "ZYRUninst/uninst_logic.h"
#include "ZYRUninst/uninst_texts.h"
#include "inst_fixture.h"
#include "platform/host/host_user_desktop.h"

namespace insttest {
namespace {

// Per-user key that the uninstaller keeps: it holds the "Uninstalled" marker read by Marker() and
// the "Keep" value, which must survive a full removal.
constexpr const char* kHkcuMorvanta = "HKEY_CURRENT_USER\\Software\\Morvanta";
// Machine key that a successful removal deletes entirely, along with its three known subkeys.
constexpr const char* kServices = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Morvanta";
// Base for the Run, RunOnce and Shell Extensions\Approved paths that the tests build by appending
// a subkey.
constexpr const char* kCv = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion";
// Temporary folder given to the file port in SetUp; the RunOnce command expects the deletion
// library to have been copied here. It ends in a backslash, so file names are appended directly.
constexpr const char* kTemp = "C:\\Documents and Settings\\Pat Doe\\Local Settings\\Temp\\";
// Install folder, equal to the hive's ProgramFilesDir plus "\Morvanta"; SetUp writes every package
// file here.
constexpr const char* kFolder = "C:\\Program Files\\Morvanta";

// Installed machine state in .reg form. Besides the keys and values removal must delete, it
// carries things removal must leave: the "Keep" value, the second Approved extension, the "Other"
// Run entry and the CurrentVersion key itself. ProgramFilesDir is how the program and the deletion
// library find the install folder.
const char* const kInstalledHive = R"(Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Morvanta]
"Keep"=dword:00000001

[HKEY_CURRENT_USER\Software\Morvanta\DeviceType\Master_0]
"Tap_Enable"=dword:00000001

[HKEY_CURRENT_USER\Software\Morvanta\DeviceType\Slave_2]

[HKEY_CURRENT_USER\Software\Morvanta\DeviceMsg]

[HKEY_CURRENT_USER\Software\Morvanta\MainOption]
"IconType"=dword:00000001

[HKEY_CURRENT_USER\Software\Morvanta\Favorite]

[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Morvanta\DeviceType]

[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Morvanta\MainOption]
"IconType"=dword:00000001

[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Morvanta\HIDMouseIgnore]

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion]
"ProgramFilesDir"="C:\\Program Files"

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Shell Extensions\Approved]
"{3F8B6E21-C74A-4E95-B6D2-0A9C5E17F4B3}"="ZYR pages"
"{00000000-0000-0000-0000-000000000001}"="another extension"

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Controls Folder\Mouse\shellex\PropertySheetHandlers\ZYR]

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Controls Folder\Mouse\shellex\PropertySheetHandlers\DriverPages]

[HKEY_CLASSES_ROOT\CLSID\{3F8B6E21-C74A-4E95-B6D2-0A9C5E17F4B3}\InProcServer32]
@="C:\\Program Files\\Morvanta\\ZYRPages.dll"

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Run]
"ZYRCtrl"="C:\\Program Files\\Morvanta\\ZYRCtrl.exe"
"ZYRWare"="C:\\Program Files\\Morvanta\\ZYRCtrl.exe"
"Other"="other.exe"

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall\Morvanta]
"DisplayName"="ZYR Ware"
"UninstallString"="C:\\Program Files\\Morvanta\\ZYRUninst.exe"
)";

// Fixture for a machine with the product installed; the registry, files, devices, session,
// processes and desktop it uses come from InstallMachine.
class Uninstaller : public InstallMachine {
protected:
    // User-side host on the shared desktop with deterministic scheduling, so threads started by
    // RunProgram run inside RunUntilIdle; TearDown stops its scheduler.
    host::UserDesktop user{host::SchedulerMode::Deterministic, &desktop};
    // Driver store built over the same devices, registry and files, so driver removal changes
    // exactly the state the tests inspect.
    zyruninst::HostDriverStore drivers{devices, registry, files};
    // Filled in SetUp; tests copy it and swap a single port (registry or session) to isolate a
    // case without disturbing the fixture.
    zyruninst::Context context;

    void SetUp() override {
        // ClearChanges right after the import makes Changes() record only what the uninstaller
        // does; DeletedKeys() and the "nothing changed" checks rely on this.
        ASSERT_TRUE(registry.ImportText(kInstalledHive, nullptr));
        registry.ClearChanges();
        files.SetTempPath(kTemp);
        // The temporary folder must exist, since removal copies the deletion library into it.
        ASSERT_TRUE(files.MakeDirectory(kTemp));
        // Each wide name is copied character by character into a narrow string; the list includes
        // ZYRUninst.dll, the presence file whose absence stops the program.
        for (const wchar_t* name : zyruninst::kPackageFiles) {
            std::wstring wide(name);
            ASSERT_TRUE(files.WriteFile(std::string(kFolder) + "\\" + std::string(wide.begin(), wide.end()),
                                        "image"));
        }
        // The PS/2 device then carries the "ZYR" upper filter and the package INF, so removal has
        // a filter to take off and a driver to switch back to the standard INF.
        InstallPackages();
        auto node = Ps2Device();
        node.upperFilters = {"ZYR"};
        node.inf = kPackageInf;
        devices.AddDevice(node);
        context.Ports = Ports();
        // Registered under the same name that Broadcast() looks for in the message log.
        context.CloseMessage = user.Messages().RegisterWindowMessageW(L"RegZYRCloseWM");
        // Binds the deferred-deletion library to this fixture's ports, so later ZYR_DeleteFile
        // calls act on the simulated machine; one test binds it again to an empty registry.
        zyruninst::LoadDeleteLibraryOn(Ports());
    }
    void TearDown() override { user.Scheduler().Shutdown(); }

    // Wires every port to the fixture's simulated host. Each call returns a fresh value, so a
    // caller can change one pointer without touching context.
    zyruninst::Platform Ports() {
        zyruninst::Platform p;
        p.Registry = &registry;
        p.Messages = &user.Messages();
        p.Sync = &user.Sync();
        p.Processes = &processes;
        p.Files = &files;
        p.Setup = &devices;
        p.Session = &session;
        p.System = &user.System();
        p.Drivers = &drivers;
        return p;
    }

    // Reads the marker as a little-endian number from its first two bytes; a missing value, or one
    // shorter than four bytes, counts as 0. Example: dword:00000001 is stored as 01 00 00 00,
    // giving 1.
    std::uint32_t Marker() {
        auto value = registry.ReadValue(kHkcuMorvanta, "Uninstalled");
        if (!value || value->data.size() < 4) {
            return 0;
        }
        return static_cast<std::uint32_t>(value->data[0]) | (static_cast<std::uint32_t>(value->data[1]) << 8);
    }

    // Keeps only the key deletions from the change log, in the order they happened, so the
    // expected list below also checks the order of removal.
    std::vector<std::string> DeletedKeys() {
        std::vector<std::string> out;
        for (const host::RegChange& c : registry.Changes()) {
            if (c.kind == host::RegChange::Kind::DeleteKey) {
                out.push_back(c.key);
            }
        }
        return out;
    }

    // True when the close message was posted, not sent, to the broadcast window with both
    // parameters zero.
    bool Broadcast() {
        for (const host::MessageRecord& r : user.Messages().Log()) {
            if (!r.Sent && r.Window == ports::kHwndBroadcast && r.Name == "RegZYRCloseWM" && r.wParam == 0 &&
                r.lParam == 0) {
                return true;
            }
        }
        return false;
    }

    // Runs the program as its own thread with this command line; the message boxes answer in order.
    void RunProgram(const std::string& commandLine, std::vector<int> answers = {}) {
        // UninstMain reads its command line from the process port.
        processes.SetCommandLine(commandLine);
        // Each message box takes the next queued answer, so the order of answers must match the
        // order of boxes.
        for (int a : answers) {
            session.QueueAnswer(a);
        }
        // The thread procedure is a lambda without captures, so the Platform reaches it through a
        // static pointer. Because p is local, the thread must finish inside RunUntilIdle; the
        // pointer is cleared afterwards.
        static zyruninst::Platform* platform = nullptr;
        zyruninst::Platform p = Ports();
        platform = &p;
        user.Sync().CreateThread(
            [](void*) -> std::uint32_t {
                // The exit code of UninstMain becomes the thread's exit code, which no caller
                // reads; ProgramWithoutRightsEndsWithAccessDenied collects it another way.
                return static_cast<std::uint32_t>(zyruninst::UninstMain(*platform));
            },
            nullptr, 0, nullptr);
        user.RunUntilIdle();
        platform = nullptr;
    }
};

TEST_F(Uninstaller, RemovesEverythingInOrder) {
    // Not silent, so the only box is the restart question; the queued No keeps
    // session.ExitRequests() empty. A return of 1 means the removal went through.
    session.QueueAnswer(ports::kIdBoxNo);
    EXPECT_EQ(zyruninst::RunUninstall(context, false), 1);

    EXPECT_TRUE(Broadcast());
    // Children go before their parent: DeviceType's two subkeys before DeviceType, and
    // InProcServer32 before its CLSID key. The HKCU Morvanta key itself is not in the list,
    // because it keeps the marker and "Keep".
    const std::vector<std::string> expected = {
        "HKEY_CURRENT_USER\\Software\\Morvanta\\DeviceType\\Master_0",
        "HKEY_CURRENT_USER\\Software\\Morvanta\\DeviceType\\Slave_2",
        "HKEY_CURRENT_USER\\Software\\Morvanta\\DeviceType",
        "HKEY_CURRENT_USER\\Software\\Morvanta\\DeviceMsg",
        "HKEY_CURRENT_USER\\Software\\Morvanta\\MainOption",
        "HKEY_CURRENT_USER\\Software\\Morvanta\\Favorite",
        "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Morvanta\\DeviceType",
        "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Morvanta\\MainOption",
        "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Morvanta\\HIDMouseIgnore",
        "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Morvanta",
        "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Controls Folder\\Mouse\\shellex\\"
        "PropertySheetHandlers\\DriverPages",
        "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Controls Folder\\Mouse\\shellex\\"
        "PropertySheetHandlers\\ZYR",
        "HKEY_CLASSES_ROOT\\CLSID\\{3F8B6E21-C74A-4E95-B6D2-0A9C5E17F4B3}\\InProcServer32",
        "HKEY_CLASSES_ROOT\\CLSID\\{3F8B6E21-C74A-4E95-B6D2-0A9C5E17F4B3}",
        "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Morvanta",
    };
    EXPECT_EQ(DeletedKeys(), expected);
    EXPECT_TRUE(registry.KeyExists(kHkcuMorvanta));
    EXPECT_EQ(Marker(), 1u);
    EXPECT_TRUE(registry.ReadValue(kHkcuMorvanta, "Keep").has_value());
    // Unlike the HKCU key, the Services key goes completely once its known subkeys are gone.
    EXPECT_FALSE(registry.KeyExists(kServices));

    const std::string approved = std::string(kCv) + "\\Shell Extensions\\Approved";
    // Only the package's entries are removed from the shared Approved and Run lists; the other
    // extension and "Other" stay.
    EXPECT_FALSE(registry.ReadValue(approved, "{3F8B6E21-C74A-4E95-B6D2-0A9C5E17F4B3}").has_value());
    EXPECT_TRUE(registry.ReadValue(approved, "{00000000-0000-0000-0000-000000000001}").has_value());
    const std::string run = std::string(kCv) + "\\Run";
    EXPECT_FALSE(registry.ReadValue(run, "ZYRCtrl").has_value());
    EXPECT_FALSE(registry.ReadValue(run, "ZYRWare").has_value());
    EXPECT_TRUE(registry.ReadValue(run, "Other").has_value());

    // The standard driver is back, and the library waits in the temporary folder.
    EXPECT_EQ(Filters(), std::vector<std::string>{});
    // The device is switched back to the standard INF with no upper filters.
    EXPECT_EQ(devices.Device(kPs2Id)->inf, kStandardInf);
    // The library is copied to the temporary folder while the original stays in the install
    // folder: deletion of the folder is deferred to the RunOnce entry.
    EXPECT_TRUE(files.Exists(std::string(kTemp) + "ZYRUninst.dll"));
    EXPECT_TRUE(files.Exists(std::string(kFolder) + "\\ZYRUninst.dll"));
    auto once = registry.ReadValue(std::string(kCv) + "\\RunOnce", "ZYRUnst");
    ASSERT_TRUE(once.has_value());
    EXPECT_EQ(once->type, ports::kRegSz);
    const std::string command(once->data.begin(), once->data.end());
    // RUNDLL32 takes everything after the comma as the entry's name: no blank may follow it.
    EXPECT_EQ(command, "RUNDLL32.EXE \"" + std::string(kTemp) + "ZYRUninst.dll\",ZYR_DeleteFile");

    // Only the restart question, answered No: no restart.
    const auto boxes = session.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Finish");
    EXPECT_NE(boxes[0].text.find("ZYR Ware"), std::string::npos);
    // The restart question is a Yes/No warning box whose text names the product.
    EXPECT_EQ(boxes[0].type, ports::kMbYesNo | ports::kMbIconWarning);
    EXPECT_TRUE(session.ExitRequests().empty());
    // Every registry key the uninstaller opened has been closed again.
    EXPECT_EQ(registry.OpenKeyCount(), 0u);
}

TEST_F(Uninstaller, RestartAnswer) {
    struct Case {
        const char* name;
        int answer;
        bool privilegeHeld;
        std::vector<std::uint32_t> restarts;
    };
    // Without the shutdown privilege a Yes produces no exit request and no box reporting the
    // failure.
    const Case cases[] = {
        {"yes restarts", ports::kIdBoxYes, true, {ports::kEwxReboot}},
        {"no does nothing", ports::kIdBoxNo, true, {}},
        {"yes without the privilege fails silently", ports::kIdBoxYes, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh session control, so its queued answer, exit requests and handle
        // count do not mix with the fixture's session.
        host::HostSessionControl fresh;
        fresh.SetShutdownPrivilegeHeld(c.privilegeHeld);
        fresh.QueueAnswer(c.answer);
        zyruninst::Context ctx = context;
        ctx.Ports.Session = &fresh;
        // Called directly, with no removal before it; OpenHandleCount of 0 shows that any handle
        // opened for the privilege check is closed on every path.
        zyruninst::AskForRestart(ctx);
        EXPECT_EQ(fresh.ExitRequests(), c.restarts);
        EXPECT_EQ(fresh.OpenHandleCount(), 0u);
    }
}

TEST_F(Uninstaller, SilentRunShowsNothingAndNeverRestarts) {
    // The queued Yes stays unused: a silent run asks nothing and so never restarts.
    session.QueueAnswer(ports::kIdBoxYes);
    EXPECT_EQ(zyruninst::RunUninstall(context, true), 1);
    EXPECT_TRUE(session.Boxes().empty());
    EXPECT_TRUE(session.ExitRequests().empty());
    EXPECT_EQ(Marker(), 1u);
    EXPECT_EQ(Filters(), std::vector<std::string>{});
}

TEST_F(Uninstaller, MarkerStopsASecondRun) {
    // After the first run sets the marker, the logs are cleared, so whatever the later runs change
    // would show up.
    ASSERT_EQ(zyruninst::RunUninstall(context, true), 1);
    registry.ClearChanges();
    devices.ClearChanges();
    user.Messages().ClearLog();

    EXPECT_EQ(zyruninst::RunUninstall(context, true), 1);
    EXPECT_TRUE(session.Boxes().empty());

    session.QueueAnswer(ports::kIdBoxNo);
    // A non-silent second run still asks the restart question, but it removes nothing and
    // broadcasts nothing.
    EXPECT_EQ(zyruninst::RunUninstall(context, false), 1);
    ASSERT_EQ(session.Boxes().size(), 1u);
    EXPECT_EQ(session.Boxes()[0].caption, "Finish");

    EXPECT_TRUE(registry.Changes().empty());
    EXPECT_TRUE(devices.UpdateCalls().empty());
    EXPECT_FALSE(Broadcast());
}

TEST_F(Uninstaller, MarkerIsTheFirstFourBytesWhateverTheType) {
    struct Case {
        const char* value; // .reg text of the value
        bool removes;
    };
    // Only a value whose first four bytes read as 1 stops removal, whatever its type.
    // hex:01,00,00,00,ff reads as 1 because the fifth byte is ignored. A string "1" starts with
    // the character code of '1', not 1, so removal proceeds.
    const Case cases[] = {
        {"dword:00000001", false}, {"dword:00000002", true}, {"hex:01,00,00,00,ff", false},
        {"hex:01,00", false}, // shorter than four bytes: padded with zeros, so 1
        {"\"1\"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // A fresh hive per case keeps one case's removal from affecting the next; the second
        // import adds the marker under test.
        host::HostRegistry hive;
        ASSERT_TRUE(hive.ImportText(kInstalledHive, nullptr));
        ASSERT_TRUE(hive.ImportText(std::string("Windows Registry Editor Version 5.00\n\n[") + kHkcuMorvanta +
                                        "]\n\"Uninstalled\"=" + c.value + "\n",
                                    nullptr));
        hive.ClearChanges();
        zyruninst::Context ctx = context;
        ctx.Ports.Registry = &hive;
        zyruninst::RunUninstall(ctx, true);
        // Presence of MainOption shows whether removal ran.
        EXPECT_EQ(hive.KeyExists(std::string(kHkcuMorvanta) + "\\MainOption"), !c.removes);
    }
}

TEST_F(Uninstaller, WithoutAdministratorRightsNothingIsRemovedAndTheMarkerStaysUnset) {
    struct Case {
        const char* name;
        bool silent;
        std::size_t boxes;
    };
    // Silent runs fail without a box; runs with boxes show the refusal notice. Both return 0.
    const Case cases[] = {{"silent", true, 0}, {"with boxes", false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Neither the machine keys nor the devices may be changed, so the refusal must come before
        // any change, including the marker.
        registry.SetMachineWritable(false);
        devices.SetAdministrator(false);
        registry.ClearChanges();
        session.ClearLogs();
        user.Messages().ClearLog();
        EXPECT_EQ(zyruninst::RunUninstall(context, c.silent), 0);
        EXPECT_EQ(Marker(), 0u);
        EXPECT_TRUE(registry.Changes().empty());
        EXPECT_TRUE(registry.KeyExists(std::string(kHkcuMorvanta) + "\\DeviceType"));
        EXPECT_TRUE(devices.UpdateCalls().empty());
        EXPECT_FALSE(Broadcast());
        EXPECT_EQ(Filters(), std::vector<std::string>{"ZYR"});
        const auto boxes = session.Boxes();
        ASSERT_EQ(boxes.size(), c.boxes);
        if (!boxes.empty()) {
            EXPECT_NE(boxes[0].text.find("administrator"), std::string::npos) << boxes[0].text;
            EXPECT_TRUE(session.ExitRequests().empty());
        }
    }

    // With rights later, the same user's run removes everything.
    registry.SetMachineWritable(true);
    devices.SetAdministrator(true);
    EXPECT_EQ(zyruninst::RunUninstall(context, true), 1);
    EXPECT_EQ(Marker(), 1u);
    EXPECT_FALSE(registry.KeyExists(kServices));
    EXPECT_FALSE(registry.ReadValue(std::string(kCv) + "\\Run", "ZYRCtrl").has_value());
    EXPECT_TRUE(registry.ReadValue(std::string(kCv) + "\\RunOnce", "ZYRUnst").has_value());
    EXPECT_EQ(Filters(), std::vector<std::string>{});
}

TEST_F(Uninstaller, ProgramWithoutRightsEndsWithAccessDenied) {
    registry.SetMachineWritable(false);
    // The lambda cannot capture, so the exit code is passed out through a static pointer to this
    // local, just as the Platform is.
    int code = -1;
    processes.SetCommandLine("\"C:\\Program Files\\Morvanta\\ZYRUninst.exe\" /s");
    static zyruninst::Platform* platform = nullptr;
    static int* exitCode = nullptr;
    zyruninst::Platform p = Ports();
    platform = &p;
    exitCode = &code;
    user.Sync().CreateThread(
        [](void*) -> std::uint32_t {
            *exitCode = zyruninst::UninstMain(*platform);
            return 0;
        },
        nullptr, 0, nullptr);
    user.RunUntilIdle();
    platform = nullptr;
    exitCode = nullptr;
    // With "/s" and no write access to machine keys, the program's exit code is kExitNoRights and
    // the marker stays unset.
    EXPECT_EQ(code, zyruninst::kExitNoRights);
    EXPECT_EQ(Marker(), 0u);
}

TEST_F(Uninstaller, NoUserKeyMeansNoMarker) {
    host::HostRegistry hive;
    // The hive has the Services key but no per-user key.
    ASSERT_TRUE(hive.ImportText(std::string("Windows Registry Editor Version 5.00\n\n[") + kServices + "]\n",
                                nullptr));
    zyruninst::Context ctx = context;
    ctx.Ports.Registry = &hive;
    // Removal still succeeds and does not create the per-user key just to hold the marker.
    EXPECT_EQ(zyruninst::RunUninstall(ctx, true), 1);
    EXPECT_FALSE(hive.KeyExists(kHkcuMorvanta));
    EXPECT_FALSE(hive.KeyExists(kServices));
}

TEST_F(Uninstaller, KeysWithUnknownSubkeysStay) {
    // An unknown subkey under a parent keeps that parent alive, while the known siblings next to
    // it are still removed.
    ASSERT_TRUE(registry.ImportText(std::string("Windows Registry Editor Version 5.00\n\n[") + kServices +
                                        "\\Extra]\n\n[" + kHkcuMorvanta + "\\DeviceMsg\\Extra]\n",
                                    nullptr));
    zyruninst::RunUninstall(context, true);
    EXPECT_TRUE(registry.KeyExists(std::string(kServices) + "\\Extra"));
    EXPECT_FALSE(registry.KeyExists(std::string(kServices) + "\\MainOption"));
    EXPECT_TRUE(registry.KeyExists(std::string(kHkcuMorvanta) + "\\DeviceMsg"));
    EXPECT_FALSE(registry.KeyExists(std::string(kHkcuMorvanta) + "\\DeviceType"));
}

TEST(UninstCommandLine, SilentOnlyWhenTheTrimmedLineEndsInSlashS) {
    struct Case {
        const wchar_t* line;
        bool silent;
    };
    // Trailing blanks and tabs are ignored, "/s" matches in either case, and it must be the whole
    // last word: "/sx", "/s /q", "\s" and a bare "s" do not count. A quoted path containing spaces
    // is allowed before it.
    const Case cases[] = {
        {L"ZYRUninst.exe /s", true},
        {L"ZYRUninst.exe /S", true},
        {L"ZYRUninst.exe /S  \t ", true},
        {L"  /s  ", true},
        {L"/s", true},
        {L"ZYRUninst.exe /sx", false},
        {L"ZYRUninst.exe /s /q", false},
        {L"ZYRUninst.exe", false},
        {L"", false},
        {L"s", false},
        {L"ZYRUninst.exe \\s", false},
        {L"\"C:\\Program Files\\Morvanta\\ZYRUninst.exe\" /s", true},
    };
    for (const Case& c : cases) {
        // The streamed length tells a failing case apart, since wide strings do not print
        // readably.
        EXPECT_EQ(zyruninst::IsSilentCommandLine(c.line), c.silent) << std::wstring(c.line).size();
    }
    // A null command line counts as not silent.
    EXPECT_FALSE(zyruninst::IsSilentCommandLine(nullptr));
}

TEST_F(Uninstaller, ProgramRunsConfirmsAndEnds) {
    // OK confirms the removal and No declines the restart, giving exactly two boxes.
    RunProgram("ZYRUninst.exe", {ports::kIdBoxOk, ports::kIdBoxNo});
    const auto boxes = session.Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "You have chosen to remove the program from your system.");
    EXPECT_EQ(boxes[0].caption, "Remove the Program");
    EXPECT_EQ(boxes[0].type, ports::kMbOkCancel | ports::kMbIconWarning);
    EXPECT_NE(boxes[0].owner, ports::kNoWindow); // owned by the hidden dialog
    EXPECT_EQ(boxes[1].caption, "Finish");
    EXPECT_EQ(Marker(), 1u);
    EXPECT_TRUE(Broadcast());
    // The program has ended: its single-instance mutex is gone, and its dialog never showed.
    EXPECT_EQ(user.Sync().OpenMutexW(ports::kMutexAllAccess, 0, zyruninst::kInstanceMutex),
              ports::kNullHandle);
    // No top-level window the program created was ever shown.
    for (ports::WindowHandle w : desktop.TopLevelWindows()) {
        EXPECT_FALSE(user.Messages().Visible(w));
    }
}

TEST_F(Uninstaller, ProgramCommandLines) {
    struct Case {
        const char* line;
        std::vector<int> answers;
        std::size_t boxes;
        bool removed;
    };
    // Only a silent line skips the confirmation; every other line shows it, and Cancel leaves the
    // registry and devices untouched.
    const Case cases[] = {
        {"ZYRUninst.exe /s", {}, 0, true},
        {"ZYRUninst.exe /S   ", {}, 0, true},
        {"ZYRUninst.exe /sx", {ports::kIdBoxCancel}, 1, false},
        {"ZYRUninst.exe /s /q", {ports::kIdBoxCancel}, 1, false},
        {"ZYRUninst.exe", {ports::kIdBoxCancel}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The registry is saved before each case and restored after it, so every case starts from
        // the installed state.
        host::HostRegistry saved;
        ASSERT_TRUE(saved.LoadText(registry.SaveText(), nullptr));
        session.ClearLogs();
        registry.ClearChanges();
        devices.ClearChanges();
        RunProgram(c.line, c.answers);
        EXPECT_EQ(session.Boxes().size(), c.boxes);
        EXPECT_EQ(Marker(), c.removed ? 1u : 0u);
        if (!c.removed) {
            EXPECT_TRUE(registry.Changes().empty()); // Cancel leaves everything as it was
            EXPECT_TRUE(devices.UpdateCalls().empty());
        }
        EXPECT_TRUE(session.ExitRequests().empty());
        ASSERT_TRUE(registry.LoadText(saved.SaveText(), nullptr));
    }
}

TEST_F(Uninstaller, ProgramDoesNothingWithoutPresenceFileOrAsSecondInstance) {
    // Another instance holds the mutex.
    auto other = user.OpenProcess(host::Identity::LoggedOnUser(0x777, "ZYRUninst.exe"));
    const ports::Handle held = other->CreateMutexW(0, zyruninst::kInstanceMutex);
    ASSERT_NE(held, ports::kNullHandle);
    RunProgram("ZYRUninst.exe /s");
    EXPECT_TRUE(registry.Changes().empty());
    EXPECT_TRUE(session.Boxes().empty());
    other->CloseHandle(held);

    // No presence file.
    ASSERT_TRUE(files.DeleteFileA((std::string(kFolder) + "\\ZYRUninst.dll").c_str()));
    RunProgram("ZYRUninst.exe", {ports::kIdBoxOk});
    EXPECT_TRUE(registry.Changes().empty());
    EXPECT_TRUE(session.Boxes().empty());
    EXPECT_EQ(session.PendingAnswers(), 1u);
}

TEST_F(Uninstaller, UnreadableProgramFilesLooksAtTheDrivesRoot) {
    // Without "ProgramFilesDir" the presence file is looked for at the root of the current drive.
    ports::RegKey key = ports::kNoKey;
    // Deleting ProgramFilesDir sends the presence check to C:\Morvanta at the root of the current
    // drive.
    ASSERT_EQ(registry.RegOpenKeyExA(ports::kHkeyLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion",
                                     ports::kKeyAllAccess, &key),
              ports::kErrorSuccess);
    ASSERT_EQ(registry.RegDeleteValueA(key, "ProgramFilesDir"), ports::kErrorSuccess);
    registry.RegCloseKey(key);
    RunProgram("ZYRUninst.exe", {ports::kIdBoxCancel});
    EXPECT_TRUE(session.Boxes().empty()); // no presence file there: nothing shown

    // Once the presence file exists at the drive root, the program goes on to its confirmation.
    ASSERT_TRUE(files.WriteFile("C:\\Morvanta\\ZYRUninst.dll", "image"));
    RunProgram("ZYRUninst.exe", {ports::kIdBoxCancel});
    ASSERT_EQ(session.Boxes().size(), 1u);
    EXPECT_EQ(session.Boxes()[0].caption, "Remove the Program");
}

TEST_F(Uninstaller, ProgramSpeaksTheUsersLanguage) {
    struct Case {
        std::uint16_t language;
        const char* caption; // of the confirmation, UTF-8
    };
    // An exact match wins (0x0407). Otherwise the primary language, the low 10 bits, decides:
    // 0x0C07 & 0x3FF = 0x07 gives German. A language with no table, here 0x0436, falls back to US
    // English.
    const Case cases[] = {
        {0x0407, "Programm entfernen"},
        {0x0414, "Fjern programmet"},   // Norwegian by its primary language
        {0x0C07, "Programm entfernen"}, // German (Austria) by the primary language
        {0x0436, "Remove the Program"}, // a language without texts: US English
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        session.ClearLogs();
        user.System().SetUiLanguage(c.language);
        RunProgram("ZYRUninst.exe", {ports::kIdBoxCancel});
        ASSERT_EQ(session.Boxes().size(), 1u);
        EXPECT_EQ(session.Boxes()[0].caption, c.caption);
    }
}

TEST_F(Uninstaller, NoRightsNoticeSpeaksTheUsersLanguageToo) {
    // The refusal for want of rights comes in the same language as the confirmation before it.
    struct Case {
        std::uint16_t language;
        const char* caption; // UTF-8
        const char* words;   // a part of the notice's text
    };
    const Case cases[] = {
        {0x0407, "Programm entfernen", "Administratorrechte"},
        {0x0C0A, "Quitar el programa", "derechos de administrador"},
        {0x0411, "プログラムの削除", "管理者権限"},
        {0x0436, "Remove the Program", "administrator rights"}, // no texts: US English
    };
    // With machine keys unwritable, OK on the confirmation leads to a second box: the refusal,
    // with the same caption and language, naming the product.
    registry.SetMachineWritable(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        session.ClearLogs();
        user.System().SetUiLanguage(c.language);
        RunProgram("ZYRUninst.exe", {ports::kIdBoxOk});
        const auto boxes = session.Boxes();
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].caption, c.caption);
        EXPECT_EQ(boxes[1].caption, c.caption);
        EXPECT_NE(boxes[1].text.find(c.words), std::string::npos) << boxes[1].text;
        EXPECT_NE(boxes[1].text.find("ZYR Ware"), std::string::npos) << boxes[1].text;
    }
    // After all four refused runs, the marker is still unset.
    EXPECT_EQ(Marker(), 0u);
}

TEST(UninstTexts, ThirtyLanguagesEachNamingTheProduct) {
    std::vector<std::uint16_t> seen;
    // Each language may appear only once, and every message id from 1 to kMessageCount must have
    // non-empty text.
    for (const zyruninst::LanguageTexts& t : zyruninst::kTexts) {
        EXPECT_EQ(std::count(seen.begin(), seen.end(), t.Language), 0) << std::hex << t.Language;
        seen.push_back(t.Language);
        for (int id = 1; id <= zyruninst::kMessageCount; ++id) {
            ASSERT_NE(t.Text[id - 1], nullptr);
            EXPECT_GT(std::wcslen(t.Text[id - 1]), 0u);
        }
        // The restart question and the missing-rights notice name the product.
        EXPECT_NE(std::wstring(t.Text[2]).find(L"ZYR Ware"), std::wstring::npos) << std::hex << t.Language;
        EXPECT_NE(std::wstring(t.Text[4]).find(L"ZYR Ware"), std::wstring::npos) << std::hex << t.Language;
        // EXPECT_EQ compares the pointers, so LoadText must return the table's own string and not
        // a copy.
        EXPECT_EQ(zyruninst::LoadText(t.Language, 3), t.Text[2]);
        EXPECT_EQ(zyruninst::LoadText(t.Language, 5), t.Text[4]);
    }
    EXPECT_EQ(seen.size(), 30u);
    // Ids 0 and 6 lie outside the table's ids and give null.
    EXPECT_EQ(zyruninst::LoadText(0x0409, 0), nullptr);
    EXPECT_EQ(zyruninst::LoadText(0x0409, 6), nullptr);
}

TEST_F(Uninstaller, DeferredDeletionRemovesOnlyThePackagesFiles) {
    // Same names elsewhere, and a user's own file in the folder.
    ASSERT_TRUE(files.WriteFile("C:\\Program Files\\Other\\ZYRCtrl.exe", "x"));
    ASSERT_TRUE(files.WriteFile(std::string(kFolder) + "\\notes.txt", "mine"));
    ASSERT_TRUE(files.WriteFile(std::string(kTemp) + "ZYRUninst.dll", "x"));
    // Called with RUNDLL32-style arguments (window, module, command line, show). Only the
    // package's own files in the install folder are removed; same-named files elsewhere and the
    // library's copy in the temporary folder stay.
    ZYR_DeleteFile(ports::kNoWindow, ports::kNoModule, "", 1);
    EXPECT_EQ(files.List(kFolder), std::vector<std::string>{"notes.txt"});
    EXPECT_TRUE(files.Exists("C:\\Program Files\\Other\\ZYRCtrl.exe"));
    EXPECT_TRUE(files.Exists(std::string(kTemp) + "ZYRUninst.dll"));

    // Without the user's file the folder goes as well.
    ASSERT_TRUE(files.DeleteFileA((std::string(kFolder) + "\\notes.txt").c_str()));
    // Once the folder holds nothing but package files, the folder itself is removed, but its
    // parent stays.
    ZYR_DeleteFile(ports::kNoWindow, ports::kNoModule, "", 1);
    EXPECT_FALSE(files.Exists(kFolder));
    EXPECT_TRUE(files.Exists("C:\\Program Files"));
}

// The driver's traces: its service key (with the key Windows adds under it), its image, the driver
// store's copies of the package's INF (under a published name, and under its own name as Wine keeps
// it) and other INFs: another package's, and one that quotes the package's section but is neither.
void PutDriverInPlace(host::HostRegistry& registry, host::HostFiles& files) {
    // Service key with the Enum subkey beneath it, so removal must delete a key that has a child.
    ASSERT_TRUE(registry.ImportText("Windows Registry Editor Version 5.00\n\n"
                                    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\ZYR\\Enum]\n"
                                    "\"Count\"=dword:00000001\n",
                                    nullptr));
    ASSERT_TRUE(files.WriteFile("C:\\Windows\\System32\\drivers\\ZYR.sys", "driver"));
    // Published copy of the package INF: it installs service ZYR from the ZYR_Service_Inst
    // section.
    ASSERT_TRUE(files.WriteFile("C:\\Windows\\inf\\oem3.inf", "[ZYR_Inst.NT.Services]\nAddService = ZYR, , "
                                                              "ZYR_Service_Inst\n[ZYR_Service_Inst]\n"));
    // The package INF under its own name, carrying only the section.
    ASSERT_TRUE(files.WriteFile("C:\\Windows\\inf\\ZYR.inf", "[ZYR_Service_Inst]\n"));
    // Another package's INF, and one that names the section only in a comment; both must survive.
    ASSERT_TRUE(files.WriteFile("C:\\Windows\\inf\\oem4.inf", "[Version]\nClass = Net\n"));
    ASSERT_TRUE(files.WriteFile("C:\\Windows\\inf\\notes.inf", "; see ZYR_Service_Inst\n"));
}

TEST_F(Uninstaller, DeferredDeletionRemovesTheDriverOnlyOnceTheFilterIsOutOfUse) {
    PutDriverInPlace(registry, files);
    ASSERT_TRUE(files.WriteFile(std::string(kTemp) + "ZYRUninst.dll", "x"));
    const std::string runOnce = std::string(kCv) + "\\RunOnce";
    const std::string service = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\ZYR";

    // Still on the device's stack: the driver stays and the entry runs again at the next logon.
    ZYR_DeleteFile(ports::kNoWindow, ports::kNoModule, "", 1);
    EXPECT_FALSE(files.Exists(kFolder));
    EXPECT_TRUE(registry.KeyExists(service));
    EXPECT_TRUE(files.Exists("C:\\Windows\\System32\\drivers\\ZYR.sys"));
    EXPECT_TRUE(files.Exists("C:\\Windows\\inf\\oem3.inf"));
    auto again = registry.ReadValue(runOnce, "ZYRUnst");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(std::string(again->data.begin(), again->data.end()),
              "RUNDLL32.EXE \"" + std::string(kTemp) + "ZYRUninst.dll\",ZYR_DeleteFile");

    // The standard driver in place and Windows restarted: everything of the driver goes, and
    // nothing is scheduled any more.
    ASSERT_TRUE(registry.RegDeleteKeyA(ports::kHkeyLocalMachine,
                                       "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce") ==
                ports::kErrorSuccess);
    std::int32_t restart = 0;
    ASSERT_TRUE(devices.UpdateDriverForPlugAndPlayDevicesA(ports::kNoWindow, "*PNP0F03", kStandardInf,
                                                           ports::kInstallFlagForce, &restart));
    // After Boot, the device loads the standard driver without the filter, as after a restart.
    devices.Boot();
    ASSERT_EQ(Filters(), std::vector<std::string>{});
    ZYR_DeleteFile(ports::kNoWindow, ports::kNoModule, "", 1);
    EXPECT_FALSE(registry.KeyExists(service));
    EXPECT_FALSE(files.Exists("C:\\Windows\\System32\\drivers\\ZYR.sys"));
    EXPECT_FALSE(files.Exists("C:\\Windows\\inf\\oem3.inf"));
    EXPECT_FALSE(files.Exists("C:\\Windows\\inf\\ZYR.inf"));
    // Only INFs that install the ZYR service are removed; the unrelated INF and the one that
    // merely mentions the section stay.
    EXPECT_TRUE(files.Exists("C:\\Windows\\inf\\oem4.inf"));
    EXPECT_TRUE(files.Exists("C:\\Windows\\inf\\notes.inf"));
    EXPECT_FALSE(registry.ReadValue(runOnce, "ZYRUnst").has_value());
}

TEST_F(Uninstaller, DeferredDeletionKeepsTheDriverWhileAnAbsentDeviceStillListsTheFilter) {
    PutDriverInPlace(registry, files);
    // A device that is not present still lists the filter, in lowercase.
    auto other = Ps2Device("ACPI\\PNP0F13\\1", {"ACPI\\PNP0F13", "*PNP0F13"});
    other.present = false;
    other.upperFilters = {"zyr"};
    devices.AddDevice(other);
    std::int32_t restart = 0;
    ASSERT_TRUE(devices.UpdateDriverForPlugAndPlayDevicesA(ports::kNoWindow, "*PNP0F03", kStandardInf,
                                                           ports::kInstallFlagForce, &restart));
    devices.Boot();
    // The filter still counts as in use, so the driver's service key and image stay.
    ZYR_DeleteFile(ports::kNoWindow, ports::kNoModule, "", 1);
    EXPECT_TRUE(registry.KeyExists("HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\ZYR"));
    EXPECT_TRUE(files.Exists("C:\\Windows\\System32\\drivers\\ZYR.sys"));
}

TEST_F(Uninstaller, DeferredDeletionWithoutProgramFilesValueDoesNothing) {
    host::HostRegistry empty;
    zyruninst::Platform p = Ports();
    // An empty registry has no ProgramFilesDir.
    p.Registry = &empty;
    zyruninst::LoadDeleteLibraryOn(p);
    files.WriteFile("C:\\Morvanta\\ZYRCtrl.exe", "x");
    // Clearing the change log after creating the file at the drive root means only the library's
    // own changes are checked.
    files.ClearChanges();
    // Without ProgramFilesDir the library deletes nothing, not even the matching file at the drive
    // root where the program itself would look.
    ZYR_DeleteFile(ports::kNoWindow, ports::kNoModule, "", 1);
    EXPECT_TRUE(files.Changes().empty());
}

} // namespace
} // namespace insttest
