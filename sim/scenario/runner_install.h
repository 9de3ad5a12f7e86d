// The installation side of a scenario run: the simulated Windows installation's file system,
// process table, device manager and session, and the four commands that use them.
//
//   install package [busy]      the setup program: the package's files into the program folder,
//                               its registrations, then the installer library's ZYRInstall with
//                               the package's INF (busy: the pointing device cannot be stopped,
//                               so the change waits for a restart)
//   install standard [busy]     the installer library's InstallINF with the Windows folder's
//                               standard mouse INF
//   install PATH [busy]         InstallINF with any INF path of the simulated file system
//   uninstall [/s|/S] [answer ok|cancel|yes|no ...]
//                               the uninstaller program with this command line; its message
//                               boxes are answered in the order given (unanswered: OK or Yes)
//   reboot                      Windows restarts: every pending driver change takes effect, the
//                               device's stack is built again, nobody is logged on
//   logon                       the user logs on: RunOnce entries run once (and are deleted),
//                               then the Run entries start the control center
//
// `device add` puts further pointing devices before it in the device manager's enumeration, so
// that the first device served by i8042prt may be another one. `admin off` takes the user's
// administrator rights; `temp-folder` moves the user's temporary folder.
// The device manager's PS/2 pointing device ("ACPI\PNP0F03") starts with the stack the scenario's
// set-up gives it (`filter on`: the package is installed; `filter off`: only the standard driver).
// Whenever the device's driver changes, the notebook's stack is built again from it. A restart the
// uninstaller asks for (Yes to its question) is carried out as a reboot at the end of the step.
//
// Timeline kinds: "device" (driver installed, device restarted), "file" (files written, copied,
// deleted), "process" (started, terminated), "box" (a message box and its answer), "restart"
// (ExitWindowsEx and the reboot), "install" (what the setup program and RUNDLL32 did).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace host {
class HostDesktop;
class HostRegistry;
} // namespace host

namespace sim {
class Notebook;
}

namespace sim::scenario {

struct Step;

// Reads the words after install, uninstall, reboot or logon into `step` (kind, name, text, on,
// answers). False with a message when malformed.
bool ParseInstallCommand(const std::string& verb, const std::vector<std::string>& words, Step* step,
                         std::string* error);

class InstallSide {
public:
    struct Hooks {
        std::function<Notebook&()> Machine;
        std::function<bool()> ControlCenterRunning;
        std::function<void()> StartControlCenter; // at logon, when the Run key names it
        // true: closed by its message; false: its process ended (terminated, or Windows restarted)
        std::function<void(bool closeMessage)> StopControlCenter;
    };

    // A pointing device the device manager enumerates before the notebook's own.
    struct ExtraDevice {
        std::vector<std::string> hardwareIds;
        std::string service;
    };

    // `filterInstalled`: the device's stack as the scenario's set-up builds it; `extra`: devices
    // found before it.
    InstallSide(host::HostRegistry& registry, host::HostDesktop& desktop, bool filterInstalled, Hooks hooks,
                const std::vector<ExtraDevice>& extra = {});
    ~InstallSide();
    InstallSide(const InstallSide&) = delete;
    InstallSide& operator=(const InstallSide&) = delete;

    // Runs an Install, Uninstall, Reboot or Logon step.
    void Execute(const Step& step);
    // The rights of the user's programs: without administrator rights the device manager refuses
    // installations and the machine-wide part of the hive refuses writes while they run.
    void SetAdministrator(bool administrator);
    // The user's temporary folder (created when missing).
    void SetTempFolder(const std::string& path);
    // True when the device's current stack has the filter.
    bool FilterActive() const;
    // True when the last step restarted Windows (a reboot, or the uninstaller's restart).
    bool Rebooted() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace sim::scenario
