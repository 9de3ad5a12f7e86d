// The installation side of a scenario run (runner_install.h).
//
// The package code runs for real: the setup program's part is the runner's (no such program is part
// of the package), but the installation is the installer library's ZYRInstall or InstallINF, the
// removal the uninstaller's own entry on a thread of its own session, and the deferred deletion
// the library's ZYR_DeleteFile, called as RUNDLL32 calls it. Hazards: the uninstaller's session
// has its own window manager, so its broadcast of the close message reaches the control center's
// session only through the runner (StopControlCenter when the broadcast is in the log). A driver
// change restarts the notebook's stack only after the package call has returned, from the runner's
// own thread: a stack restart runs the kernel's clock, which no package thread may do.
#include "sim/scenario/runner_install.h"
#include "sim/scenario/runner_impl.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "ZYRInst/inst_platform.h"
#include "ZYRInst/zyr_inst.h"
#include "ZYRUninst/delete_entry.h"
#include "ZYRUninst/driver_store_host.h"
#include "ZYRUninst/uninst_app.h"
#include "platform/host/host_desktop.h"
#include "platform/host/host_device_manager.h"
#include "platform/host/host_files.h"
#include "platform/host/host_processes.h"
#include "platform/host/host_registry.h"
#include "platform/host/host_session_control.h"
#include "platform/host/host_user_desktop.h"
#include "setup/package_list.h"
#include "sim/notebook/notebook.h"
#include "sim/scenario/scenario.h"
#include "sim/scenario/timeline_format.h"

namespace sim::scenario {

namespace {

// The one built-in pointing device of every run. ApplyRestarts, Reboot and FilterActive look only
// at this instance.
constexpr const char* kDevice = "ACPI\\PNP0F03\\4&1d401fb5&0";
constexpr const char* kProgramFiles = "C:\\Program Files";
// The uninstaller's command line and the package INF of a device that starts with the filter
// installed both use this folder.
constexpr const char* kFolder = "C:\\Program Files\\Morvanta";
// The constructor writes this file from the host's standard INF, and `install standard` installs
// from it.
constexpr const char* kStandardInf = "C:\\Windows\\inf\\msmouse.inf";
constexpr const char* kCurrentVersion = "Software\\Microsoft\\Windows\\CurrentVersion";

// std::tolower gets an unsigned char so bytes above 0x7F stay defined; only single-byte letters
// change case.
std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Reads a file of the real host machine, in binary, to supply the contents the simulated file
// system is given.
std::string ReadHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Case-insensitive: "ZYR" or "zyr" among the active upper filters means the filter is on the
// device's stack.
bool HasFilter(const std::vector<std::string>& filters) {
    for (const std::string& f : filters) {
        if (Lower(f) == "zyr") {
            return true;
        }
    }
    return false;
}

// Creates the key when missing and writes a REG_SZ whose size counts the terminating NUL
// (value.size() + 1). If the key can't be created, nothing is written and no error is reported.
void SetString(host::HostRegistry& registry, ports::RegKey root, const std::string& key, const char* name,
               const std::string& value) {
    ports::RegKey handle = ports::kNoKey;
    if (registry.RegCreateKeyExA(root, key.c_str(), ports::kKeyAllAccess, &handle, nullptr) ==
        ports::kErrorSuccess) {
        registry.RegSetValueExA(handle, name, ports::kRegSz,
                                reinterpret_cast<const std::uint8_t*>(value.c_str()),
                                static_cast<std::uint32_t>(value.size() + 1));
        registry.RegCloseKey(handle);
    }
}

} // namespace

namespace {

// A word written in double quotes stands for what is between them, blanks included.
std::string Verbatim(const std::string& word) {
    // "\"a b\"" gives "a b". A lone '"' has size 1 and stays as it is. "\"\"" gives an empty
    // string.
    return word.size() >= 2 && word.front() == '"' && word.back() == '"' ? word.substr(1, word.size() - 2)
                                                                         : word;
}

} // namespace

// reboot, logon and install are checked by name; any other verb is parsed as an uninstall.
bool ParseInstallCommand(const std::string& verb, const std::vector<std::string>& words, Step* step,
                         std::string* error) {
    const auto fail = [&](const std::string& message) {
        *error = message;
        return false;
    };
    if (verb == "reboot" || verb == "logon") {
        step->kind = verb == "reboot" ? StepKind::Reboot : StepKind::Logon;
        // reboot and logon take no further words.
        return words.empty() ? true : fail("expected: " + verb);
    }
    if (verb == "install") {
        step->kind = StepKind::Install;
        // install takes one word plus an optional "busy" (any case) as the second word.
        if (words.empty() || words.size() > 2 || (words.size() == 2 && Lower(words[1]) != "busy")) {
            return fail("expected: install package|standard|PATH [busy]");
        }
        step->name = Verbatim(words[0]);
        // `install ""` becomes empty after Verbatim, and no file could be named by it.
        if (step->name.empty()) {
            return fail("expected: install package|standard|PATH [busy] (an empty path names no file)");
        }
        // on means busy: Setup and InstallInf then mark the built-in device as not stoppable.
        step->on = words.size() == 2;
        return true;
    }
    step->kind = StepKind::Uninstall;
    std::size_t i = 0;
    std::string arguments;
    // The words before the first "answer" (any case) form the uninstaller's arguments. For
    // `uninstall /s answer yes no`, text is "/s" and answers are Yes then No.
    while (i < words.size() && Lower(words[i]) != "answer") {
        arguments += (i == 0 ? "" : " ") + Verbatim(words[i]);
        ++i;
    }
    step->text = arguments;
    if (i < words.size()) {
        ++i;
        // "answer" must be followed by at least one button.
        if (i == words.size()) {
            return fail("expected: uninstall [ARGUMENTS] [answer ok|cancel|yes|no ...]");
        }
        for (; i < words.size(); ++i) {
            const std::string a = Lower(words[i]);
            const int button = a == "ok"       ? ports::kIdBoxOk
                               : a == "cancel" ? ports::kIdBoxCancel
                               : a == "yes"    ? ports::kIdBoxYes
                               : a == "no"     ? ports::kIdBoxNo
                                               : 0;
            // 0 marks a word that names no button.
            if (button == 0) {
                return fail("unknown answer '" + words[i] + "' (ok, cancel, yes, no)");
            }
            step->answers.push_back(button);
        }
    }
    return true;
}

struct InstallSide::Impl {
    host::HostRegistry& registry;
    host::HostDesktop& desktop;
    Hooks hooks;
    host::HostFiles files;
    host::HostProcesses processes;
    host::HostSessionControl session;
    // devices is built from files and registry, and drivers from devices. Their declaration order
    // after those members is what makes them constructed after what they use.
    host::HostDeviceManager devices{files, registry};
    zyruninst::HostDriverStore drivers{devices, registry, files};
    host::UserDesktop user;
    // Filled by the device manager's restart callback during a package call, and emptied by
    // ApplyRestarts after the call returns.
    std::vector<std::string> restarts; // devices whose driver changed during the package call
    // 0 means no ZYRCtrl.exe process is tracked.
    std::uint32_t controlCenterPid = 0;
    std::size_t exitRequestsSeen = 0;
    bool rebooted = false;
    bool administrator = true;

    Impl(host::HostRegistry& r, host::HostDesktop& d, Hooks h)
        : registry(r), desktop(d), hooks(std::move(h)), user(host::SchedulerMode::Deterministic, &d) {}

    Notebook& Nb() { return hooks.Machine(); }

    // The installer library gets the registry, desktop, messages, processes, files, device manager
    // and session control. The uninstaller below also gets sync, system and the driver store.
    zyrinst::Platform InstPorts() {
        return {&registry, &desktop, &user.Messages(), &processes, &files, &devices, &session};
    }
    zyruninst::Platform UninstPorts() {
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

    // The changes of the step go into the timeline, in the order of their kinds.
    void Flush() {
        // Each log is cleared right after it is recorded, so the next Flush reports only what
        // happened since.
        Notebook& nb = Nb();
        // An installation the device manager refused changes no device: its call says so. (The
        // calls are cleared with the changes, so each is seen once.)
        for (const host::UpdateCall& call : devices.UpdateCalls()) {
            if (!call.succeeded) {
                char error[16];
                // A 32-bit code always prints as 10 characters, such as error 5 as "0x00000005",
                // which fits the 16-byte buffer with its NUL.
                std::snprintf(error, sizeof error, "0x%08X", static_cast<unsigned>(call.error));
                nb.Record("device",
                          "driver install refused for " + call.hardwareId + " from " + call.inf + " (error " +
                              error + ")",
                          "\"hardwareId\":\"" + JsonEscape(call.hardwareId) + "\"");
            }
        }
        for (const host::DeviceChange& c : devices.Changes()) {
            nb.Record("device", c.Describe(), "\"instance\":\"" + JsonEscape(c.instanceId) + "\"");
        }
        devices.ClearChanges();
        for (const host::FileChange& c : files.Changes()) {
            nb.Record("file", c.Describe(), "\"path\":\"" + JsonEscape(c.path) + "\"");
        }
        files.ClearChanges();
        for (const host::ProcessChange& c : processes.Changes()) {
            nb.Record("process", c.Describe(), "\"pid\":" + std::to_string(c.processId));
        }
        processes.ClearChanges();
        for (const host::MessageBoxRecord& box : session.Boxes()) {
            nb.Record("box", box.Describe(), "\"caption\":\"" + JsonEscape(box.caption) + "\"");
        }
        // Copied before ClearLogs empties the session's logs below.
        const std::vector<std::uint32_t> exits = session.ExitRequests();
        for (std::size_t i = 0; i < exits.size(); ++i) {
            // The request's argument is recorded as a decimal number.
            nb.Record("restart", "ExitWindowsEx(" + std::to_string(exits[i]) + "): Windows restarts");
        }
        exitRequestsSeen += exits.size();
        session.ClearLogs();
    }

    // After a package call: a device whose driver changed gets its stack built again.
    void ApplyRestarts() {
        // The member is taken out and cleared before the loop, so the next package call starts
        // from an empty list.
        const std::vector<std::string> pending = std::move(restarts);
        restarts.clear();
        for (const std::string& instance : pending) {
            const auto node = devices.Device(instance);
            // Only the built-in device has a stack in the notebook. Extra devices, and instances
            // no longer present, are skipped.
            if (node && instance == kDevice) {
                // The stack is rebuilt with the filter if the device's active upper filters now
                // include it, and without it otherwise.
                Nb().RestartStack(HasFilter(node->activeUpperFilters));
            }
        }
    }

    // Ends the tracked process if it is still running, then stops the runner's control center if
    // it runs. closeMessage tells it whether the close broadcast ended it.
    void ControlCenterEnded(bool closeMessage) {
        if (controlCenterPid != 0 && processes.Running(controlCenterPid)) {
            processes.Exit(controlCenterPid, 0);
        }
        controlCenterPid = 0;
        if (hooks.ControlCenterRunning()) {
            hooks.StopControlCenter(closeMessage);
        }
    }

    // The setup program, from the package list the Windows setup script is made from: files,
    // registrations, a fresh marker, no pending deferred deletion, then the installer library.
    void Setup(bool busy) {
        zyrsetup::PackageList list;
        std::string error;
        // If the package list fails to parse, the error is recorded and nothing is installed.
        if (!zyrsetup::ParsePackageList(ReadHostFile(ZYR_PACKAGE_LIST), &list, &error)) {
            Nb().Record("install", "setup: " + error);
            return;
        }
        const std::string folder = std::string(kProgramFiles) + "\\" + list.Folder;
        // Run and Uninstall texts are expanded with the install folder and the list's version
        // before they are written.
        const auto expand = [&](const std::string& text) {
            return zyrsetup::ExpandPackageText(text, folder, list.Version);
        };
        // Written first, so the machine's registry names the same Program Files folder the package
        // files go into.
        SetString(registry, ports::kHkeyLocalMachine, kCurrentVersion, "ProgramFilesDir", kProgramFiles);
        for (const std::string& name : list.Files) {
            const std::string lower = Lower(name);
            // zyr.inf and factory.reg (any case) get their real host contents. Every other file
            // gets a placeholder text.
            files.WriteFile(folder + "\\" + name, lower == "zyr.inf"       ? ReadHostFile(ZYR_DRIVER_INF)
                                                  : lower == "factory.reg" ? ReadHostFile(ZYR_FACTORY_REG)
                                                                           : "package image");
        }
        for (const auto& [name, command] : list.Run) {
            SetString(registry, ports::kHkeyLocalMachine, std::string(kCurrentVersion) + "\\Run",
                      name.c_str(), expand(command));
        }
        const std::string entry = std::string(kCurrentVersion) + "\\Uninstall\\" + list.Folder;
        for (const auto& [name, text] : list.Uninstall) {
            SetString(registry, ports::kHkeyLocalMachine, entry, name.c_str(), expand(text));
        }
        ports::RegKey key = ports::kNoKey;
        // If the key or the value is absent, there is nothing to remove and setup goes on.
        if (registry.RegOpenKeyExA(ports::kHkeyCurrentUser, "Software\\Morvanta", ports::kKeyAllAccess,
                                   &key) == ports::kErrorSuccess) {
            registry.RegDeleteValueA(key, "Uninstalled");
            registry.RegCloseKey(key);
        }
        const std::string runOnce = std::string(kCurrentVersion) + "\\RunOnce";
        if (registry.RegOpenKeyExA(ports::kHkeyLocalMachine, runOnce.c_str(), ports::kKeyAllAccess, &key) ==
            ports::kErrorSuccess) {
            registry.RegDeleteValueA(key, "ZYRUnst");
            registry.RegCloseKey(key);
        }
        // With busy, the device refuses to stop during the installation.
        devices.SetStoppable(kDevice, !busy);
        zyrinst::LoadLibraryOn(InstPorts());
        const std::string inf = folder + "\\" + list.Driver;
        // Called the way RUNDLL32 calls an entry: no window, no module, the INF path as the
        // command line, and show value 1. Result 1 is recorded as restart needed and 2 as failed;
        // any other code is printed bare.
        const std::uint32_t code = ZYRInstall(ports::kNoWindow, ports::kNoModule, inf.c_str(), 1);
        Nb().Record("install", "RUNDLL32 ZYRInstall " + inf + " -> " + std::to_string(code) +
                                   (code == 1   ? " (restart needed)"
                                    : code == 2 ? " (failed)"
                                                : ""));
    }

    void InstallInf(const std::string& path, bool busy) {
        devices.SetStoppable(kDevice, !busy);
        zyrinst::LoadLibraryOn(InstPorts());
        // path is the scenario's own path, or the standard INF for `install standard`.
        const std::uint32_t code = InstallINF(path.c_str());
        Nb().Record("install", "InstallINF " + path + " -> " + std::to_string(code));
    }

    void Uninstall(const Step& step) {
        // The uninstaller's quoted path, followed by the step's arguments when there are any.
        processes.SetCommandLine("\"" + std::string(kFolder) + "\\ZYRUninst.exe\"" +
                                 (step.text.empty() ? std::string() : " " + step.text));
        // Answers are queued in order for the message boxes the uninstaller shows.
        for (int answer : step.answers) {
            session.QueueAnswer(answer);
        }
        // Cleared so the broadcast search below sees only this run's messages.
        user.Messages().ClearLog();
        // The thread function is a captureless lambda used as a plain function pointer, so it
        // reaches the ports through this static. It points to the local p only while RunUntilIdle
        // runs, and is reset afterwards.
        static zyruninst::Platform* current = nullptr;
        zyruninst::Platform p = UninstPorts();
        current = &p;
        const std::uint32_t pid = processes.Start("ZYRUninst.exe");
        user.Sync().CreateThread(
            [](void*) -> std::uint32_t {
                return static_cast<std::uint32_t>(zyruninst::UninstMain(*current));
            },
            nullptr, 0, nullptr);
        // Runs the session's threads until idle; the process exit and the log scan below come
        // after.
        user.RunUntilIdle();
        current = nullptr;
        processes.Exit(pid, 0);
        for (const host::MessageRecord& r : user.Messages().Log()) {
            // Only a posted broadcast named RegZYRCloseWM counts, and the loop stops at the first
            // one, so the control center is stopped at most once.
            if (!r.Sent && r.Window == ports::kHwndBroadcast && r.Name == "RegZYRCloseWM") {
                Nb().Record("install", "the close message reaches the control center");
                ControlCenterEnded(true);
                break;
            }
        }
        // Leftover answers are reported and dropped, so they can't answer boxes of a later step.
        if (session.PendingAnswers() > 0) {
            Nb().Record("install",
                        std::to_string(session.PendingAnswers()) + " answer(s) no message box took");
            session.DropAnswers();
        }
    }

    void Reboot() {
        // Read through Rebooted(); Execute resets it at the start of every step.
        rebooted = true;
        ControlCenterEnded(false);
        Nb().Record("restart", "Windows restarts; nobody is logged on");
        // Boot, then Flush, so the restart's changes are in the timeline before the new stack
        // starts.
        devices.Boot();
        Flush(); // what the restart brings is in the timeline before the new stack's start-up
        const auto node = devices.Device(kDevice);
        // If the device is absent, the stack restarts without the filter.
        Nb().RestartStack(node && HasFilter(node->activeUpperFilters));
    }

    // RUNDLL32 "PATH", ENTRY (or PATH, ENTRY): only the deferred-deletion library's entry is known.
    void RunOnce(const std::string& command) {
        std::string rest = command;
        const std::string lead = "rundll32.exe ";
        // The prefix "rundll32.exe " must match in any case, including its one trailing blank. A
        // bare "rundll32 " is refused.
        if (Lower(rest.substr(0, lead.size())) != lead) {
            Nb().Record("install", "RunOnce: not a RUNDLL32 command: " + command);
            return;
        }
        rest = rest.substr(lead.size());
        std::string path;
        if (!rest.empty() && rest[0] == '"') {
            const std::size_t close = rest.find('"', 1);
            // An unclosed quote leaves both path and rest empty, so the existence check below
            // refuses the command.
            path = close == std::string::npos ? std::string() : rest.substr(1, close - 1);
            rest = close == std::string::npos ? std::string() : rest.substr(close + 1);
        } else {
            // Unquoted, RUNDLL32 takes the path up to the first blank or comma.
            const std::size_t end = rest.find_first_of(" ,");
            path = rest.substr(0, end);
            // rest keeps the blank or comma itself. For `rundll32.exe
            // C:\x\ZYRUninst.dll,ZYR_DeleteFile`, path is "C:\x\ZYRUninst.dll", rest is
            // ",ZYR_DeleteFile" and entry is "ZYR_DeleteFile".
            rest = end == std::string::npos ? std::string() : rest.substr(end);
        }
        const std::size_t comma = rest.find(',');
        std::string entry = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
        // Only leading blanks are trimmed. The entry must then equal "ZYR_DeleteFile" exactly,
        // case included.
        entry.erase(0, entry.find_first_not_of(' '));
        // With no backslash, npos + 1 wraps to 0 and the whole path is the name.
        const std::string name = Lower(path.substr(path.find_last_of('\\') + 1));
        // The DLL must exist in the simulated files and be named zyruninst.dll in any case.
        if (!files.Exists(path) || name != "zyruninst.dll" || entry != "ZYR_DeleteFile") {
            Nb().Record("install", "RunOnce: RUNDLL32 cannot run \"" + path + "\", " + entry);
            return;
        }
        Nb().Record("install", "RunOnce: RUNDLL32 \"" + path + "\", ZYR_DeleteFile");
        zyruninst::LoadDeleteLibraryOn(UninstPorts());
        // Called as RUNDLL32 calls the entry, with an empty command line and show value 1.
        ZYR_DeleteFile(ports::kNoWindow, ports::kNoModule, "", 1);
    }

    void Logon() {
        const std::string runOnce = std::string(kCurrentVersion) + "\\RunOnce";
        ports::RegKey key = ports::kNoKey;
        if (registry.RegOpenKeyExA(ports::kHkeyLocalMachine, runOnce.c_str(), ports::kKeyAllAccess, &key) ==
            ports::kErrorSuccess) {
            // Windows deletes each value before it runs the command.
            std::vector<std::pair<std::string, std::string>> commands;
            // The values are copied first and deleted afterwards, so deleting doesn't disturb the
            // read. Each command ends at its first NUL.
            for (const host::RegValue& v : registry.Values("HKEY_LOCAL_MACHINE\\" + runOnce)) {
                std::string text(v.data.begin(), v.data.end());
                commands.push_back({v.name, text.substr(0, text.find('\0'))});
            }
            for (const auto& [name, command] : commands) {
                registry.RegDeleteValueA(key, name.c_str());
                RunOnce(command);
            }
            registry.RegCloseKey(key);
        }
        // Of the Run key, only the ZYRCtrl value starts anything.
        const auto run =
            registry.ReadValue("HKEY_LOCAL_MACHINE\\" + std::string(kCurrentVersion) + "\\Run", "ZYRCtrl");
        if (run) {
            std::string path(run->data.begin(), run->data.end());
            path = path.substr(0, path.find('\0'));
            if (path.size() >= 2 && path.front() == '"' && path.back() == '"') {
                path = path.substr(1, path.size() - 2); // a quoted command names the same program
            }
            // If the control center already runs, a second one is not started.
            if (hooks.ControlCenterRunning()) {
                Nb().Record("install", "Run: the control center is running already");
            } else if (files.Exists(path)) {
                // The PID is tracked so that a later termination or uninstall ends this control
                // center.
                controlCenterPid = processes.Start("ZYRCtrl.exe");
                hooks.StartControlCenter();
            } else {
                Nb().Record("install", "Run: " + path + " does not exist");
            }
        }
    }
};

// Extra devices get instance ids built from their first hardware id and their index: a first extra
// device "HID\\X" becomes "HID\\X\\5&2c7a1b0&0". DeviceAdd always gives at least one id.
InstallSide::InstallSide(host::HostRegistry& registry, host::HostDesktop& desktop, bool filterInstalled,
                         Hooks hooks, const std::vector<ExtraDevice>& extra)
    : impl_(std::make_unique<Impl>(registry, desktop, std::move(hooks))) {
    Impl& s = *impl_;
    for (std::size_t i = 0; i < extra.size(); ++i) {
        host::DeviceNode added;
        added.instanceId = extra[i].hardwareIds.front() + "\\5&2c7a1b0&" + std::to_string(i);
        added.description = "pointing device";
        added.hardwareIds = extra[i].hardwareIds;
        added.service = extra[i].service;
        s.devices.AddDevice(added);
    }
    host::DeviceNode node;
    node.instanceId = kDevice;
    node.description = "PS/2 pointing device";
    node.hardwareIds = {"ACPI\\PNP0F03", "*PNP0F03"};
    node.compatibleIds = {"*PNP0F13"};
    node.service = "i8042prt";
    // With the filter installed, the built-in device starts with the ZYR upper filter and the
    // package INF. Otherwise it uses the standard INF.
    if (filterInstalled) {
        node.upperFilters = {"ZYR"};
        node.inf = std::string(kFolder) + "\\ZYR.inf";
    } else {
        node.inf = kStandardInf;
    }
    s.devices.AddDevice(node);
    s.files.WriteFile(kStandardInf, ReadHostFile(ZYR_STANDARD_INF));
    s.files.MakeDirectory(kProgramFiles);
    char temp[ports::kMaxPath];
    // The temp folder is created only when its path fits the buffer.
    if (s.files.GetTempPathA(sizeof temp, temp) < sizeof temp) {
        s.files.MakeDirectory(temp);
    }
    // Cleared so the machine's set-up never shows up in the first Flush.
    s.files.ClearChanges();
    // Both callbacks hold s by reference. Impl lives on the heap under impl_, so s stays valid as
    // long as the InstallSide.
    s.devices.OnRestart([&s](const host::DeviceNode& changed) { s.restarts.push_back(changed.instanceId); });
    s.processes.OnTerminate([&s](std::uint32_t pid, const std::string&) {
        // A tracked control center that is terminated stops the runner's control center without
        // the close message.
        if (pid == s.controlCenterPid) {
            s.controlCenterPid = 0;
            if (s.hooks.ControlCenterRunning()) {
                s.hooks.StopControlCenter(false);
            }
        }
    });
}

InstallSide::~InstallSide() {
    // The scheduler is shut down before the installer library is unloaded.
    impl_->user.Scheduler().Shutdown();
    zyrinst::UnloadLibrary();
}

void InstallSide::SetAdministrator(bool administrator) {
    impl_->administrator = administrator;
    // Stored for the registry's writability in Execute, and also passed to the device manager.
    impl_->devices.SetAdministrator(administrator);
}

void InstallSide::SetTempFolder(const std::string& path) {
    Impl& s = *impl_;
    s.files.SetTempPath(path);
    char temp[ports::kMaxPath];
    if (s.files.GetTempPathA(sizeof temp, temp) < sizeof temp) {
        s.files.MakeDirectory(temp);
    }
    s.files.ClearChanges();
}

bool InstallSide::Rebooted() const {
    return impl_->rebooted;
}

bool InstallSide::FilterActive() const {
    const auto node = impl_->devices.Device(kDevice);
    return node && HasFilter(node->activeUpperFilters);
}

void InstallSide::Execute(const Step& step) {
    Impl& s = *impl_;
    s.rebooted = false;
    // A control center started by the scenario's set-up, before this side existed, gets its
    // process here on the first step.
    if (s.hooks.ControlCenterRunning() && s.controlCenterPid == 0) {
        s.controlCenterPid = s.processes.Start("ZYRCtrl.exe"); // started with the scenario's set-up
    }
    // The setup program and the uninstaller run with the user's rights; Windows itself (a restart,
    // the logon's RunOnce and Run) with its own.
    s.registry.SetMachineWritable(s.administrator ||
                                  (step.kind != StepKind::Install && step.kind != StepKind::Uninstall));
    switch (step.kind) {
    case StepKind::Install: {
        const std::string what = Lower(step.name);
        if (what == "package") {
            s.Setup(step.on);
        } else {
            s.InstallInf(what == "standard" ? std::string(kStandardInf) : step.name, step.on);
        }
        break;
    }
    case StepKind::Uninstall:
        s.Uninstall(step);
        break;
    case StepKind::Reboot:
        s.Reboot();
        break;
    case StepKind::Logon:
        s.Logon();
        break;
    default:
        s.registry.SetMachineWritable(true);
        return;
    }
    s.registry.SetMachineWritable(true);
    // Read before Flush clears the logs. A requested restart reboots only after the driver
    // restarts are applied, and then flushes again.
    const bool restartAsked = !s.session.ExitRequests().empty();
    s.Flush();
    s.ApplyRestarts();
    if (restartAsked) {
        s.Reboot();
        s.Flush();
    }
}

// ---- The runner's installation side (runner_impl.h).

InstallSide& Runner::Impl::Install() {
    // Created on first use with the scenario's loadFilter. The administrator flag and temp folder
    // are taken from the runner's state at that moment.
    if (!install) {
        InstallSide::Hooks hooks;
        hooks.Machine = [this]() -> Notebook& { return Nb(); };
        // The control center counts as running once start-up has been reached or a session exists.
        hooks.ControlCenterRunning = [this] { return started || session != nullptr; };
        hooks.StartControlCenter = [this] {
            // A logon clears sessionEnded before the control center starts again.
            sessionEnded = false;
            StartControlCenter();
        };
        hooks.StopControlCenter = [this](bool closeMessage) { StopControlCenter(closeMessage); };
        install = std::make_unique<InstallSide>(registry, desktop, scenario.config.loadFilter,
                                                std::move(hooks), extraDevices);
        install->SetAdministrator(administrator);
        if (!tempFolder.empty()) {
            install->SetTempFolder(tempFolder);
        }
    }
    return *install;
}

// The steps of the installation and of the machine it runs on; false for a step of another side.
bool Runner::Impl::InstallationStep(const Step& step) {
    switch (step.kind) {
    case StepKind::Install:
    case StepKind::Uninstall:
    case StepKind::Reboot:
    case StepKind::Logon:
        Install().Execute(step);
        // True only when this step rebooted, because Execute resets the flag each time.
        if (Install().Rebooted()) {
            sessionEnded = true; // nobody is logged on until the next logon
        }
        return true;
    case StepKind::Admin:
        administrator = step.on;
        if (install) {
            install->SetAdministrator(administrator);
        }
        return true;
    case StepKind::TempFolder:
        tempFolder = step.path;
        if (install) {
            install->SetTempFolder(tempFolder);
        }
        return true;
    case StepKind::DeviceAdd: {
        InstallSide::ExtraDevice device;
        // Splits at ';' and keeps empty pieces, because at <= size always takes the last piece:
        // "A;B" gives {"A","B"}, "" gives {""} and "A;" gives {"A",""}. The list is read only when
        // the install side is first created.
        for (std::size_t at = 0; at <= step.text.size();) {
            const std::size_t end = std::min(step.text.find(';', at), step.text.size());
            device.hardwareIds.push_back(step.text.substr(at, end - at));
            at = end + 1;
        }
        device.service = step.name;
        extraDevices.push_back(device);
        return true;
    }
    default:
        return false;
    }
}

} // namespace sim::scenario
