// The simulated user session the scenario runner starts the real control center in.
//
// `control-center on` makes the runner create one DesktopSession at power-on: a deterministic user
// session (scheduler of package threads on the notebook's virtual clock, named objects shared with
// the kernel stand-in, window manager, installed libraries) on the runner's window list, with the
// real command library ("ZYRCmds.dll", on the runner's hive and device channel), the real hook
// library ("ZYRApix.dll", on a recording input port) and the real favourites library
// ("ZYRFavorite.dll"), whose dialogs wait in the session for the scenario's `fav` steps. The control
// center's UI thread and its six workers are package threads; they run whenever the runner lets
// time pass through RunUntil, so what the driver signals is handled at the virtual instant it is
// signalled.
//
// What the session adds to the notebook's timeline, at the virtual time it happens:
//   action     what ProcessMessage received: code, path, horizontal and vertical step
//   input      what the hook library synthesized (keys, wheel, clicks, window commands, programs)
//   broadcast  the pad state the control center posted to every window
//   timer      a control-center timer started, killed or firing (the 200 ms poll's ticks excepted)
//   tray       the notification-area icon added, changed (its icon resource) or deleted
//   cursor     the pointer's shape: a gesture cursor resource, or normal again
//   menu       the tray menu shown (resource, items) and what the user chose
//   msgbox     a message box: text, caption and type
//   dialog     a favourites dialog opened, closed, acted on, or looked at (rows, enabled buttons)
//   shell      a program the favourites pop-up started
//   library    a call the control center made into the command library, once it returned
//
// Hazards: the hook library and the command library are process-wide objects, so one session at a
// time. The session must end (its threads are unwound at their waits) before the notebook and the
// command library go, which the runner's destructor arranges.
#pragma once

#include "ZYRCmds/cmds_records.h"
#include "platform/host/host_desktop.h"
#include "platform/ports/registry.h"
#include "platform/kernel/virtual_clock.h"

#include <cstdint>
#include <memory>
#include <string>

namespace sim {
class Notebook;
}
namespace host {
class HostDialogs;
class HostShell;
class HostUserShell;
} // namespace host

namespace sim::scenario {

class DesktopSession {
public:
    // `registry` is the hive the favourites library keeps its list in (the runner's, which the
    // command library reads too); null: the process-wide default hive.
    DesktopSession(Notebook& notebook, host::HostDesktop& windows, ports::Registry* registry = nullptr);
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // Starts the control center and runs its start-up to the end. True when it came up ready (the
    // driver open, every event group handed over, the start-up refresh made).
    bool Start();
    // Lets time pass with the control center's threads reacting as it does.
    void RunUntil(vclock::Time when);
    // Lets the threads react to what just happened, without moving the clock.
    void Settle();
    // Asks the control center to close ("RegZYRCloseWM" to every window) and lets it finish.
    void Close();
    bool Running() const;
    // Copies of the settings records the control center holds (complete records).
    void Records(zyrcmds::MainSettings* main, zyrcmds::PadSettings* pad, zyrcmds::AuxSettings* aux,
                 zyrcmds::FavoriteList* favorites);
    int ActionCount() const;
    // The session's dialog manager (the favourites dialogs' user acts here) and shell.
    host::HostDialogs& Dialogs();
    host::HostShell& Shell();
    // The tray, menus, pointer, button swap and screen saver the user and the system act on.
    host::HostUserShell& UserShell();
    // A system notification to the control center's main window, handled before this returns.
    void PostToControlCenter(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
    // A registered message to the control center's main window, handled before this returns.
    void PostRegistered(const std::string& name, std::uintptr_t wParam, std::intptr_t lParam);
    // The driver sets one of its named events (short name): the control center's workers react at
    // this instant.
    void SignalDriverEvent(const std::string& name);
    // Sets one of the control center's named events ("Global\\QorWaitDisableWhenTypeEvent"), as
    // the program that owns it does; the control center reacts before this returns.
    void SetNamedEvent(const std::string& name);
    // Before Start: the installation lacks `file`, or only its entry point `entry`.
    void BreakLibrary(const std::string& file, const std::string& entry);
    // A registered message to every window ("DunmarAcpiHotKeyEvent", "UpdateMcplHwnd").
    void Broadcast(const char* registeredName, std::intptr_t lParam);
    // Stored settings changed: what the settings applet does after writing them (sets
    // "Global\QorWaitRegistryEvent"), handled before this returns.
    void SignalSettingsChanged();
    // The user's UI language (read by a control center started after this).
    void SetUiLanguage(std::uint16_t language);
    // The Windows version the session reports (read by a control center started after this).
    void SetOsVersion(std::uint32_t major, std::uint32_t minor);
    // Whether the session's user has the console (false: another session is the active console).
    void SetConsole(bool console);
    // The user starts the control center's program again while it runs: the new instance runs its
    // start-up to its end. Returns what it did, for the timeline ("exited at once with code 0; it
    // loaded no library").
    std::string StartAnotherInstance();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace sim::scenario
