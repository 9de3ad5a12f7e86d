// The installer library's exports: finding and closing a window by its exact title, ending a
// process by image name, installing with the control center stopped first, emptying the program
// folder, and the error box.
#include <cstring>
#include <string>
#include <vector>

#include "ZYRInst/inst_platform.h"
#include "ZYRInst/zyr_inst.h"
#include "inst_fixture.h"
#include "platform/host/host_user_desktop.h"

namespace insttest {
namespace {

// SetProgramFiles imports the ProgramFilesDir value under this key. The Vurom_DeleteFile tests
// steer the library only through that value.
constexpr const char* kCurrentVersion = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion";

// Loads the installer library onto the inherited simulated machine, with a deterministic user
// desktop added so that message sends and scheduler threads run in a fixed order. SetUp and
// TearDown give each test a freshly loaded library.
class InstLibrary : public InstallMachine {
protected:
    // Wraps the inherited window list. The library is handed its message log and sync services, so
    // the close requests it sends can be read back from the log afterwards.
    host::UserDesktop user{host::SchedulerMode::Deterministic, &desktop};

    // Binds every port of the library to this fixture's objects. A test that needs a different
    // process table or machine calls LoadLibraryOn again with its own Platform.
    void SetUp() override {
        zyrinst::Platform p;
        p.Registry = &registry;
        p.Windows = &desktop;
        p.Messages = &user.Messages();
        p.Processes = &processes;
        p.Files = &files;
        p.Setup = &devices;
        p.Session = &session;
        p.Sync = &user.Sync();
        zyrinst::LoadLibraryOn(p);
    }
    void TearDown() override {
        // Stops the scheduler first, then unloads the library, reversing the order SetUp set up.
        user.Scheduler().Shutdown();
        zyrinst::UnloadLibrary();
    }

    // Writes ProgramFilesDir through a registry-editor text import. The folder is escaped because
    // that format writes one backslash as two; for example, C:\Program Files appears as
    // C:\\Program Files in the text.
    void SetProgramFiles(const std::string& folder) {
        ASSERT_TRUE(registry.ImportText("Windows Registry Editor Version 5.00\n\n[" +
                                            std::string(kCurrentVersion) + "]\n\"ProgramFilesDir\"=\"" +
                                            Escape(folder) + "\"\n",
                                        nullptr));
    }
    // Doubles each backslash and copies every other character unchanged. Quotes are not escaped,
    // so a folder name passed here must not contain one.
    static std::string Escape(const std::string& text) {
        std::string out;
        for (char c : text) {
            out += c == '\\' ? std::string("\\\\") : std::string(1, c);
        }
        return out;
    }
    // Collects, in log order, the windows that received WM_CLOSE by a send. Posted closes and
    // other messages are ignored. The log is cumulative, so tests clear it before the call they
    // check.
    std::vector<ports::WindowHandle> ClosesSentTo() {
        std::vector<ports::WindowHandle> out;
        for (const host::MessageRecord& r : user.Messages().Log()) {
            if (r.Sent && r.Message == ports::kWmClose) {
                out.push_back(r.Window);
            }
        }
        return out;
    }
};

// One row of the title table. Titles are created bottom first so that index 0 ends up topmost.
// found names the index whose window must receive the one close request.
struct TitleCase {
    const char* name;
    std::vector<std::string> titles; // top-level windows, topmost first
    std::vector<bool> visible;       // empty: all visible
    std::string wanted;
    int found; // index into titles, -1 for none
};

// CloseTaskApl and CheckTaskApl run on the same windows. These windows have no procedure, so the
// close request leaves them open and CheckTaskApl still finds a match afterwards. Case, trailing
// blanks and prefixes all prevent a match, hidden windows count, and only the topmost match is
// closed. Titles compare over at most 254 characters: a 254-character prefix matches a
// 300-character title, but the full 300 characters never do.
TEST_F(InstLibrary, CheckTaskAplComparesTitlesExactly) {
    const std::string long300(300, 'T');
    const std::string long254(254, 'T');
    const TitleCase cases[] = {
        {"exact", {"Untitled - Notepad", "ZYRCtrl"}, {}, "ZYRCtrl", 1},
        {"case differs", {"zyrctrl", "ZYRCTRL"}, {}, "ZYRCtrl", -1},
        {"trailing blank", {"ZYRCtrl "}, {}, "ZYRCtrl", -1},
        {"prefix only", {"ZYRCtrl Settings"}, {}, "ZYRCtrl", -1},
        {"hidden window counts", {"Other", "ZYRCtrl"}, {true, false}, "ZYRCtrl", 1},
        {"higher in z-order wins", {"A", "ZYRCtrl", "ZYRCtrl"}, {}, "ZYRCtrl", 1},
        {"empty title finds an untitled window", {"", "ZYRCtrl"}, {}, "", 0},
        {"long title compares its first 254 characters", {long300}, {}, long254, 0},
        {"a 300-character title is never found", {long300}, {}, long300, -1},
        {"no windows", {}, {}, "ZYRCtrl", -1},
    };
    for (const TitleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // handles[i] lines up with titles[i], whatever order the windows are created in.
        std::vector<ports::WindowHandle> handles(c.titles.size());
        // Each new window is placed above the earlier ones. With titles {A, B, C}, C is created
        // first and A last, so A is topmost.
        for (std::size_t i = c.titles.size(); i-- > 0;) { // bottom first, so the first ends on top
            handles[i] = desktop.CreateWindow("Class" + std::to_string(i), c.titles[i]);
            if (!c.visible.empty() && !c.visible[i]) {
                desktop.SetWindowVisible(handles[i], false);
            }
        }
        // Confirms that the new windows lead the z-order in table order, so found is also the
        // position the library reaches first.
        const std::vector<ports::WindowHandle> all = desktop.TopLevelWindows();
        ASSERT_GE(all.size(), handles.size());
        ASSERT_EQ(
            std::vector<ports::WindowHandle>(all.begin(), all.begin() + static_cast<long>(handles.size())),
            handles);
        // Clears the log so that only the sends made by CloseTaskApl below can show up in
        // ClosesSentTo.
        user.Messages().ClearLog();
        const std::intptr_t closed = CloseTaskApl(c.wanted.c_str());
        EXPECT_EQ(closed, 0); // these windows have no procedure: the close request returns 0
        EXPECT_EQ(CheckTaskApl(c.wanted.c_str()), c.found >= 0 ? 1 : 0);
        const std::vector<ports::WindowHandle> sent = ClosesSentTo();
        // Exactly one close must go to the topmost match. In the "higher in z-order wins" row that
        // is handles[1], not handles[2].
        if (c.found >= 0) {
            EXPECT_EQ(sent, std::vector<ports::WindowHandle>{handles[static_cast<std::size_t>(c.found)]});
        } else {
            EXPECT_TRUE(sent.empty());
        }
        // Destroys the windows between rows so each row starts from the same desktop.
        for (ports::WindowHandle w : handles) {
            desktop.DestroyWindow(w);
        }
    }
}

// options[i] is used when starting images[i]; empty means defaults for all. runningAfter[i] says
// whether process i must survive the call.
struct ProcessCase {
    const char* name;
    std::vector<std::string> images;
    std::vector<host::ProcessOptions> options; // empty: defaults
    std::string wanted;
    std::vector<bool> runningAfter;
};

// TerminateTaskApl compares the argument, case-sensitively, with the name part of each process
// entry and ends only the first match. It returns nonzero in every row, even when nothing ended. A
// match that cannot be opened stops the walk, so a later match survives too. An entry cut to 255
// characters never equals the longer argument.
TEST_F(InstLibrary, TerminateTaskAplEndsTheFirstMatchOnly) {
    const std::string longName = std::string(300, 'x') + ".exe";
    const ProcessCase cases[] = {
        {"bare name", {"explorer.exe", "ZYRCtrl.exe"}, {}, "ZYRCtrl.exe", {true, false}},
        {"entry with a folder matches its name part",
         {"C:\\Program Files\\Morvanta\\ZYRCtrl.exe"},
         {},
         "ZYRCtrl.exe",
         {false}},
        {"argument with a folder never matches",
         {"ZYRCtrl.exe"},
         {},
         "C:\\Program Files\\Morvanta\\ZYRCtrl.exe",
         {true}},
        {"case differs", {"zyrctrl.exe"}, {}, "ZYRCtrl.exe", {true}},
        {"two of them: the first goes", {"ZYRCtrl.exe", "ZYRCtrl.exe"}, {}, "ZYRCtrl.exe", {false, true}},
        {"cannot be opened: left running, walk ends",
         {"ZYRCtrl.exe", "ZYRCtrl.exe"},
         {{true, false}, {}},
         "ZYRCtrl.exe",
         {true, true}},
        {"exit code unreadable: left running", {"ZYRCtrl.exe"}, {{false, true}}, "ZYRCtrl.exe", {true}},
        {"name too long for the buffer matches nothing", {longName.substr(0, 255)}, {}, longName, {true}},
    };
    for (const ProcessCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Uses a fresh table per row, with the library reloaded onto it, so process ids and handle
        // counts start clean.
        host::HostProcesses table;
        zyrinst::Platform p;
        p.Registry = &registry;
        p.Windows = &desktop;
        p.Messages = &user.Messages();
        p.Processes = &table;
        p.Files = &files;
        p.Setup = &devices;
        p.Session = &session;
        p.Sync = &user.Sync();
        zyrinst::LoadLibraryOn(p);
        std::vector<std::uint32_t> ids;
        for (std::size_t i = 0; i < c.images.size(); ++i) {
            ids.push_back(
                table.Start(c.images[i], c.options.empty() ? host::ProcessOptions{} : c.options[i]));
        }
        EXPECT_NE(TerminateTaskApl(c.wanted.c_str()), 0);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            EXPECT_EQ(table.Running(ids[i]), c.runningAfter[i]) << "process " << i;
            if (!c.runningAfter[i]) {
                EXPECT_EQ(table.ExitCodeOf(ids[i]), std::optional<std::uint32_t>(ports::kStillActive));
            }
        }
        // Every handle the library opened must be closed again, on success and on each failure
        // path.
        EXPECT_EQ(table.OpenHandleCount(), 0u);
    }
}

// When no process snapshot can be taken, the call returns 0 and the running process is left alone.
TEST_F(InstLibrary, TerminateTaskAplWithoutSnapshotReturnsZero) {
    const std::uint32_t id = processes.Start("ZYRCtrl.exe");
    processes.SetSnapshotsFail(true);
    EXPECT_EQ(TerminateTaskApl("ZYRCtrl.exe"), 0);
    EXPECT_TRUE(processes.Running(id));
}

// The control center as a package thread: a top-level window titled "ZYRCtrl" whose procedure
// notes the close request and ends the thread's loop.
struct Order {
    // Step names in the order they happen: "close" comes from the window procedure, "terminate"
    // and "install" from the hooks. One vector therefore records the interleaving across both
    // threads.
    std::vector<std::string> steps;
    ports::Messages* messages = nullptr;
    std::string title;
};
// Global because the window procedure and the thread entry receive no context pointer. Each
// iteration sets it before starting the thread and resets it to null before its Order goes out of
// scope.
Order* order = nullptr;

// On a close request it destroys the window and posts quit, which ends the thread's message loop.
// The sender receives 42. All other messages go to the default procedure.
ports::LResult ControlCenterProc(ports::WindowHandle window, std::uint32_t message, ports::WParam wParam,
                                 ports::LParam lParam) {
    if (message == ports::kWmClose) {
        order->steps.push_back("close");
        order->messages->DestroyWindow(window);
        order->messages->PostQuitMessage(0);
        return 42;
    }
    return order->messages->DefWindowProcA(window, message, wParam, lParam);
}

// Registers the class, creates the titled top-level window, then pumps messages until the posted
// quit makes GetMessageA return 0.
std::uint32_t ControlCenterThread(void*) {
    ports::WindowClass cls;
    cls.WndProc = &ControlCenterProc;
    cls.ClassName = "ZYRCtrlTest";
    order->messages->RegisterClassA(&cls);
    order->messages->CreateWindowExA(0, "ZYRCtrlTest", order->title.c_str(), 0, 0, 0, 10, 10,
                                     ports::kNoWindow, nullptr);
    ports::Msg msg;
    while (order->messages->GetMessageA(&msg, ports::kNoWindow, 0, 0) > 0) {
        order->messages->DispatchMessageA(&msg);
    }
    return 0;
}

// result starts at 99 so that a ZYRInstall that never ran differs from the 0 and 2 the tests
// expect.
struct InstallRun {
    std::string commandLine;
    std::uint32_t result = 99;
};

// Runs ZYRInstall on a scheduler thread and stores its result for the test to read after
// RunUntilIdle.
std::uint32_t InstallerThread(void* parameter) {
    auto* run = static_cast<InstallRun*>(parameter);
    run->result = ZYRInstall(ports::kNoWindow, ports::kNoModule, run->commandLine.c_str(), 1);
    return 0;
}

// Each iteration builds its own machine and session. With the window titled "ZYRCtrl", the close
// is handled before the process is terminated and the device installed. With an empty title, no
// window matches and no close happens, but the process is still terminated before installing.
TEST_F(InstLibrary, ZyrInstallStopsTheControlCenterBeforeInstalling) {
    for (const char* title : {"ZYRCtrl", ""}) {
        SCOPED_TRACE(std::string("window title \"") + title + "\"");
        host::HostRegistry hive;
        host::HostFiles disk;
        host::HostProcesses table;
        host::HostSessionControl boxes;
        host::HostDeviceManager manager(disk, hive);
        host::HostDesktop windows;
        host::UserDesktop session(host::SchedulerMode::Deterministic, &windows);
        zyrinst::LoadLibraryOn({&hive, &windows, &session.Messages(), &table, &disk, &manager, &boxes});
        manager.AddDevice(Ps2Device());
        ASSERT_TRUE(disk.WriteFile(kPackageInf, PackageText({"*PNP0F03"}, true)));

        Order o;
        o.messages = &session.Messages();
        o.title = title;
        order = &o;
        const std::uint32_t pid = table.Start("ZYRCtrl.exe");
        // The hooks record the terminate and the device restart into the same step list as the
        // window procedure.
        table.OnTerminate([&](std::uint32_t, const std::string&) { o.steps.push_back("terminate"); });
        manager.OnRestart([&](const host::DeviceNode&) { o.steps.push_back("install"); });
        // RunUntilIdle lets the control-center thread create its window and block in GetMessageA
        // before the installer starts.
        session.Sync().CreateThread(&ControlCenterThread, nullptr, 0, nullptr);
        session.RunUntilIdle();

        InstallRun run;
        run.commandLine = kPackageInf;
        session.Sync().CreateThread(&InstallerThread, &run, 0, nullptr);
        session.RunUntilIdle();

        EXPECT_EQ(run.result, 0u);
        const std::vector<std::string> expected =
            std::string(title) == "ZYRCtrl" ? std::vector<std::string>{"close", "terminate", "install"}
                                            : std::vector<std::string>{"terminate", "install"};
        EXPECT_EQ(o.steps, expected);
        EXPECT_FALSE(table.Running(pid));
        // Shuts down this iteration's scheduler, and clears order because o ends with the
        // iteration.
        session.Scheduler().Shutdown();
        order = nullptr;
    }
}

// With no window or process to stop, ZYRInstall installs straight away: the upper filter lands on
// the device and no close is sent.
TEST_F(InstLibrary, ZyrInstallWithNothingRunningInstallsAtOnce) {
    devices.AddDevice(Ps2Device());
    InstallPackages();
    EXPECT_EQ(ZYRInstall(ports::kNoWindow, ports::kNoModule, kPackageInf, 1), 0u);
    EXPECT_EQ(Filters(), std::vector<std::string>{"ZYR"});
    EXPECT_TRUE(ClosesSentTo().empty());
}

// The quotes stay part of the path, so the name matches no file. Both entry points return 2, no
// device update is attempted, and the filter list stays empty.
TEST_F(InstLibrary, QuotedInfPathNamesNoFile) {
    devices.AddDevice(Ps2Device());
    InstallPackages();
    const std::string quoted = std::string("\"") + kPackageInf + "\"";
    EXPECT_EQ(ZYRInstall(ports::kNoWindow, ports::kNoModule, quoted.c_str(), 1), 2u);
    EXPECT_EQ(InstallINF(quoted.c_str()), 2u);
    EXPECT_TRUE(devices.UpdateCalls().empty());
    EXPECT_EQ(Filters(), std::vector<std::string>{});
}

// Vurom_DeleteFile works on the package folder under ProgramFilesDir. It deletes the files
// directly inside it, keeps subfolders and their files, and leaves sibling folders under the same
// parent untouched.
TEST_F(InstLibrary, VuromDeleteFileDeletesFilesAndKeepsSubfolders) {
    SetProgramFiles("C:\\Program Files");
    const std::string folder = "C:\\Program Files\\Morvanta";
    for (const char* name : {"ZYRCtrl.exe", "ZYRCmds.dll", "readme.txt"}) {
        ASSERT_TRUE(files.WriteFile(folder + "\\" + name, "x"));
    }
    ASSERT_TRUE(files.WriteFile(folder + "\\Drivers\\ZYR.sys", "x"));
    ASSERT_TRUE(files.WriteFile("C:\\Program Files\\Other\\keep.dll", "x"));

    Vurom_DeleteFile(ports::kNoWindow, ports::kNoModule, "", 0);
    EXPECT_EQ(files.List(folder), std::vector<std::string>{"Drivers"});
    EXPECT_TRUE(files.Exists(folder + "\\Drivers\\ZYR.sys"));
    EXPECT_TRUE(files.Exists("C:\\Program Files\\Other\\keep.dll"));
    // Every directory search the library opened must be closed.
    EXPECT_EQ(files.OpenSearchCount(), 0u);

    // Once only files are left, the folder goes too; a read-only file keeps it.
    files.WriteFile(folder + "\\Drivers\\ZYR.sys", "x");
    // Removes the subfolder so that only files remain in the package folder.
    ASSERT_TRUE(files.DeleteFileA((folder + "\\Drivers\\ZYR.sys").c_str()));
    ASSERT_TRUE(files.RemoveDirectoryA((folder + "\\Drivers").c_str()));
    files.WriteFile(folder + "\\a.dll", "x");
    files.WriteFile(folder + "\\locked.dll", "x");
    // A read-only file is not deleted and keeps the folder in place. Once it is writable again,
    // the next call deletes it and then the folder, but not the program-files folder itself.
    files.SetReadOnly(folder + "\\locked.dll", true);
    Vurom_DeleteFile(ports::kNoWindow, ports::kNoModule, "", 0);
    EXPECT_EQ(files.List(folder), std::vector<std::string>{"locked.dll"});
    files.SetReadOnly(folder + "\\locked.dll", false);
    Vurom_DeleteFile(ports::kNoWindow, ports::kNoModule, "", 0);
    EXPECT_FALSE(files.Exists(folder));
    EXPECT_TRUE(files.Exists("C:\\Program Files"));
}

// Three setups in which nothing may change: no ProgramFilesDir value, a value whose package folder
// does not exist, and a 256-byte value with no terminating zero.
TEST_F(InstLibrary, VuromDeleteFileWithoutFolderOrValueDoesNothing) {
    files.WriteFile("C:\\Morvanta\\ZYRCtrl.exe", "x"); // what an empty program-files value would name
    // Clears the change log so that only the library's own changes are counted.
    files.ClearChanges();
    Vurom_DeleteFile(ports::kNoWindow, ports::kNoModule, "", 0); // no value at all
    EXPECT_TRUE(files.Changes().empty());

    SetProgramFiles("C:\\Program Files");
    Vurom_DeleteFile(ports::kNoWindow, ports::kNoModule, "", 0); // no folder
    EXPECT_TRUE(files.Changes().empty());
    EXPECT_EQ(files.OpenSearchCount(), 0u);

    // A value that fills the whole buffer without its zero is no folder name: nothing is touched.
    const std::string full(256, 'C');
    // Imported as raw hex bytes, one pair per byte joined by commas, so the stored value carries
    // no terminating zero.
    ASSERT_TRUE(registry.ImportText(
        "Windows Registry Editor Version 5.00\n\n[" + std::string(kCurrentVersion) +
            "]\n\"ProgramFilesDir\"=hex:" +
            [&] {
                std::string hex;
                for (std::size_t i = 0; i < full.size(); ++i) {
                    hex += (i ? "," : "") + std::string("43");
                }
                return hex;
            }() +
            "\n",
        nullptr));
    Vurom_DeleteFile(ports::kNoWindow, ports::kNoModule, "", 0);
    EXPECT_TRUE(files.Changes().empty());
}

// Paths over the limit are skipped, not truncated. The base is 233 characters and the package
// folder 242. Adding "\a.dll" gives 248, which fits. The 44-character name gives 287, past 259, so
// that file alone remains.
TEST_F(InstLibrary, VuromDeleteFileSkipsPathsThatDoNotFit) {
    const std::string base = "C:\\" + std::string(230, 'p');
    SetProgramFiles(base);
    const std::string folder = base + "\\Morvanta";
    const std::string shortName = "a.dll";
    const std::string longName = std::string(40, 'n') + ".dll"; // folder + name > 259 characters
    ASSERT_TRUE(files.WriteFile(folder + "\\" + shortName, "x"));
    ASSERT_TRUE(files.WriteFile(folder + "\\" + longName, "x"));
    Vurom_DeleteFile(ports::kNoWindow, ports::kNoModule, "", 0);
    EXPECT_EQ(files.List(folder), std::vector<std::string>{longName});
}

// ReportSetupError shows the system text for the current last error in a box with the given
// caption, returns 0, and leaves the last-error value as it was. A code with no system text shows
// no box. Every allocation it makes is freed.
TEST_F(InstLibrary, ReportSetupErrorShowsTheSystemTextAndKeepsTheCode) {
    struct Case {
        std::uint32_t code;
        const char* text; // null: no box
    };
    const Case cases[] = {
        {5, "Access is denied.\r\n"},
        {0xE000020B, "The device instance does not exist in the hardware tree.\r\n"},
        {0x12345678, nullptr},
    };
    for (const Case& c : cases) {
        session.ClearLogs();
        user.Sync().SetLastError(c.code);
        EXPECT_EQ(zyrinst::ReportSetupError("Caption"), 0);
        EXPECT_EQ(user.Sync().GetLastError(), c.code);
        EXPECT_EQ(session.LiveAllocations(), 0u);
        const auto boxes = session.Boxes();
        if (c.text == nullptr) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, c.text);
            EXPECT_EQ(boxes[0].caption, "Caption");
        }
    }
}

} // namespace
} // namespace insttest
