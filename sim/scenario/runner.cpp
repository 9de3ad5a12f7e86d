// The scenario runner: one notebook, the simulated desktop's registry, device channel and window
// list, and the command library started on them the way the control center starts it.
//
// State lives for one run: the notebook (and through it the driver), the hive (factory values first,
// then whatever the scenario loads), the library object (loaded at power-on, unloaded before the
// notebook goes), the user-mode handles of the 105 named events, and two cursors into the timeline
// that mark where the current expectation window starts.
//
// The system the control center watches lives here as well: the system's button-swap setting, the
// HID mice in the host hive's mouhid enumeration, sleep and the session. The real control center
// (runner_desktop.h) notices them itself, on its own timers and through its own messages; every step
// that speaks to it is handled to its end before the step goes on. While the notebook sleeps its
// threads and timers rest.
//
// Hazards: the library object is process-wide, so one runner at a time; it must be unloaded (which
// closes the driver handle through the stack) while the notebook still exists. Named events are
// auto-reset; the runner resets them after every step, as the control center's workers consume
// them; the timeline sees every set either way.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ZYRCmds/cmds_platform.h"
#include "ZYRCmds/zyr_cmds.h"
#include "driver/device_context.h"
#include "platform/host/host_desktop.h"
#include "platform/host/host_dialogs.h"
#include "platform/host/host_device_channel.h"
#include "platform/host/host_registry.h"
#include "platform/host/host_user_shell.h"
#include "platform/kernel/km_sim.h"
#include "platform/ports/desktop.h"
#include "shared/event_names.h"
#include "sim/scenario/runner_desktop.h"
#include "sim/scenario/runner_favorites.h"
#include "sim/scenario/scenario.h"
#include "sim/scenario/runner_install.h"
#include "sim/scenario/timeline_format.h"

namespace sim::scenario {
namespace {

// HID mice the USB-mouse check looks at at most: a damaged "Count" must not stall the poll.
constexpr std::uint32_t kUsbMouseScanLimit = 1024;
const char* const kMouHidEnum = "SYSTEM\\CurrentControlSet\\Services\\mouhid\\Enum";

std::string LowerText(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string ReadRegString(ports::Registry& registry, ports::RegKey key, const char* name) {
    std::uint32_t size = 0;
    std::uint32_t type = 0;
    if (registry.RegQueryValueExA(key, name, &type, nullptr, &size) != ports::kErrorSuccess || size == 0) {
        return std::string();
    }
    std::vector<std::uint8_t> bytes(size);
    if (registry.RegQueryValueExA(key, name, &type, bytes.data(), &size) != ports::kErrorSuccess) {
        return std::string();
    }
    const std::string text(bytes.begin(), bytes.begin() + size);
    return text.substr(0, text.find('\0')); // with or without its terminating zero
}

std::uint32_t ReadRegDword(ports::Registry& registry, ports::RegKey key, const char* name) {
    std::uint8_t bytes[4] = {};
    std::uint32_t size = sizeof bytes;
    std::uint32_t type = 0;
    if (registry.RegQueryValueExA(key, name, &type, bytes, &size) != ports::kErrorSuccess) {
        return 0;
    }
    std::uint32_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// With its terminating zero, as a Win32 program stores a string.
void WriteRegString(ports::Registry& registry, ports::RegKey key, const char* name, const std::string& text) {
    registry.RegSetValueExA(key, name, ports::kRegSz, reinterpret_cast<const std::uint8_t*>(text.c_str()),
                            static_cast<std::uint32_t>(text.size() + 1));
}

void WriteRegDword(ports::Registry& registry, ports::RegKey key, const char* name, std::uint32_t value) {
    std::uint8_t bytes[4];
    std::memcpy(bytes, &value, sizeof bytes);
    registry.RegSetValueExA(key, name, ports::kRegDword, bytes, sizeof bytes);
}

const char* ChangeOp(host::RegChange::Kind kind) {
    switch (kind) {
    case host::RegChange::Kind::CreateKey:
        return "create-key";
    case host::RegChange::Kind::DeleteKey:
        return "delete-key";
    case host::RegChange::Kind::SetValue:
        return "set";
    case host::RegChange::Kind::DeleteValue:
        return "delete-value";
    case host::RegChange::Kind::Load:
        return "load";
    }
    return "?";
}

} // namespace

struct Runner::Impl {
    const Scenario& scenario;
    RunOptions options;
    std::unique_ptr<Notebook> notebook;
    PadFrame frame;
    int reportRate = 80;
    std::string error;
    bool saveFailed = false; // a "registry save" did not write its file
    std::vector<std::string> failures;
    int passed = 0;
    std::vector<FrameRecord> frames;

    host::HostRegistry registry;
    std::uint64_t registryRecordedThrough = 0; // the sequence number of the last change in the timeline
    host::HostDeviceChannel channel;
    host::HostDesktop desktop;
    bool libraryLoaded = false;
    bool started = false; // the control center's start-up reached the settings download
    std::vector<std::uintptr_t> eventHandles;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    std::unique_ptr<DesktopSession> session; // the real control center, once started
    std::uint16_t uiLanguage = 0;            // set by the scenario; 0: the session's default
    std::unique_ptr<InstallSide> install;    // files, processes and devices of the installation
    std::vector<const Step*> pendingSettings;
    std::vector<const Step*> missingLibraries; // `library missing` steps, applied at each start
    zyrcmds::MainSettings main;
    zyrcmds::PadSettings pad;
    zyrcmds::AuxSettings aux;
    zyrcmds::FavoriteList favorites;

    // The system as the user changes it, and the control center's memory of it.
    bool systemSwap = false; // the swap-mouse-buttons setting
    int sessionState = 0;    // 0 normal, 7 locked
    bool asleep = false;
    bool sessionEnded = false; // logged off: the control center is gone
    ports::WindowHandle lastForeground = ports::kNoWindow;

    // Bytes on their way to the host: how many have crossed, and how many must have crossed for the
    // last byte a raw step or the feed queued to be through.
    std::uint64_t crossedToHost = 0;
    std::uint64_t rawTarget = 0;
    std::uint64_t rawNotDelivered = 0;
    bool feeding = false;
    bool feedStalled = false;
    vclock::Time feedStart = 0;
    vclock::Time feedFirst = 0;
    std::uint64_t feedTarget = 0;
    std::uint64_t feedSent = 0; // bytes the feed put on the pad's side of the wire
    Runner::FeedResult feed;
    static constexpr std::size_t kFeedBacklog = 64;
    // The host has read nothing for this long: it has stopped reading the aux port.
    static constexpr vclock::Time kWireStall = 2 * vclock::kSecond;

    void SendToHost(std::uint8_t value) {
        if (PadFirmware* p = Nb().Pad()) {
            p->SendRaw({value});
        } else {
            Nb().Controller().DeviceSend(value);
        }
    }

    // Runs the notebook until at most `backlog` bytes wait for the wire to the host. False when the
    // host took no byte for kWireStall or the run reached its virtual time limit.
    bool WaitForWire(std::size_t backlog) {
        I8042& controller = Nb().Controller();
        vclock::Time progress = vclock::Now();
        std::uint64_t crossed = crossedToHost;
        while (controller.BytesToHost() > backlog) {
            if (vclock::Now() - runStart > 2 * kMaxRunTime) {
                return false;
            }
            const std::size_t waiting = controller.BytesToHost() - backlog;
            RunFor(static_cast<vclock::Time>(waiting < 1000 ? waiting : 1000) * vclock::kMillisecond +
                   vclock::kMillisecond);
            if (crossedToHost != crossed) {
                crossed = crossedToHost;
                progress = vclock::Now();
            } else if (vclock::Now() - progress >= kWireStall) {
                return false;
            }
        }
        return true;
    }

    // The expectations of the current window, counting as the window goes by.
    std::vector<std::pair<const Step*, Tally>> tallies;
    std::function<void(const FrameRecord&)> frameSink;
    vclock::Time runStart = 0;
    // Where the steps go on: the next step to run, whether the one before was an expectation, and
    // the first expectation of the open window (its tallies point into the scenario's steps).
    std::size_t nextStep = 0;
    bool stepsBegun = false;
    bool afterExpect = false;
    std::size_t windowFirst = 0;

    // Opens a new window for the expectations that next come in a row from `from` on.
    void OpenWindow(std::size_t from) {
        tallies.clear();
        const std::vector<Step>& steps = scenario.steps;
        while (from < steps.size() && steps[from].kind != StepKind::Expect) {
            ++from;
        }
        windowFirst = from;
        for (; from < steps.size() && steps[from].kind == StepKind::Expect; ++from) {
            tallies.emplace_back(&steps[from], Tally(steps[from].expect));
        }
    }

    Impl(const Scenario& s, RunOptions o) : scenario(s), options(std::move(o)) {}

    Notebook& Nb() {
        if (!notebook) {
            notebook = std::make_unique<Notebook>(scenario.config);
            notebook->KeepHistory(options.keepHistory);
            registry.SetChangeObserver(
                [this](const host::RegChange& change) { RecordRegistryChange(change); });
            notebook->AddEntrySink([this](const TimelineEntry& entry) {
                // No expectation counts the checks themselves; a long row of expectations would
                // otherwise show each check to every expectation of the row.
                if (entry.kind == "check") {
                    return;
                }
                for (auto& t : tallies) {
                    t.second.See(entry);
                }
            });
            notebook->AddWireSink([this](const I8042::WireByte& b) {
                crossedToHost += b.toDevice ? 0 : 1;
                for (auto& t : tallies) {
                    t.second.SeeWire(b);
                }
            });
            // The control center's workers wait on the events and wake at once: an event the
            // driver sets is consumed at the same virtual instant, so that the next signal of the
            // same event is not swallowed as "still set".
            notebook->OnEventSet([this, alive = alive](const std::string&) {
                vclock::After(
                    0,
                    [this, alive] {
                        if (*alive) {
                            ConsumeEvents();
                        }
                    },
                    "control center event worker");
            });
        }
        return *notebook;
    }

    DeviceContext* Context() {
        PDEVICE_OBJECT filter = Nb().FilterDevice();
        return filter == nullptr ? nullptr : static_cast<DeviceContext*>(filter->DeviceExtension);
    }

    void SendFrame() {
        if (PadFirmware* p = Nb().Pad()) {
            p->SetFrame(frame);
            const FrameRecord record{vclock::Now(), frame};
            if (options.keepHistory) {
                frames.push_back(record);
            }
            if (frameSink) {
                frameSink(record);
            }
        }
    }

    // A registry change goes into the timeline at the virtual time it was made: the hive hands it
    // over as it happens, on whichever thread made it (the control center's poll, a worker, the
    // runner itself), once the notebook exists. Runs with the hive's lock held.
    void RecordRegistryChange(const host::RegChange& change) {
        std::string fields = "\"op\":\"" + std::string(ChangeOp(change.kind)) + "\",\"key\":\"" +
                             JsonEscape(change.key) + "\"";
        if (change.kind == host::RegChange::Kind::SetValue ||
            change.kind == host::RegChange::Kind::DeleteValue) {
            fields += ",\"name\":\"" + JsonEscape(change.value.name) + "\"";
        }
        if (change.kind == host::RegChange::Kind::SetValue) {
            fields += ",\"value\":\"" + JsonEscape(RegValueText(change.value)) + "\"";
        }
        notebook->Record("registry", change.Describe(), fields);
        registryRecordedThrough = change.sequence;
    }

    // Changes made before the notebook existed go into the timeline at the current time; the change
    // log is emptied, since the timeline already holds every later change.
    void FlushRegistry() {
        const std::vector<host::RegChange> changes = registry.Changes();
        if (changes.empty() || !notebook) {
            return;
        }
        for (const host::RegChange& change : changes) {
            if (change.sequence > registryRecordedThrough) {
                RecordRegistryChange(change);
            }
        }
        registry.ClearChanges();
    }

    // As the control center's workers do: every signalled event is consumed.
    void ConsumeEvents() {
        for (std::uintptr_t h : eventHandles) {
            km::UserResetEvent(h);
        }
    }

    std::string PadKey() const {
        const int port = main.DevicePort;
        return port >= 0 && port <= 3
                   ? std::string("Software\\Morvanta\\DeviceType\\Master_") + std::to_string(port)
                   : std::string();
    }

    void WriteSetting(const Step& step) {
        const std::string key = PadKey();
        if (key.empty()) {
            Nb().Note("setting " + step.name + ": no touchpad port is known; nothing written");
            return;
        }
        ports::RegKey handle = ports::kNoKey;
        std::uint32_t disposition = 0;
        if (registry.RegCreateKeyExA(ports::kHkeyCurrentUser, key.c_str(), ports::kKeyAllAccess, &handle,
                                     &disposition) != ports::kErrorSuccess) {
            Nb().Note("setting " + step.name + ": the pad key cannot be opened");
            return;
        }
        if (step.stringValue) {
            registry.RegSetValueExA(handle, step.name.c_str(), ports::kRegSz,
                                    reinterpret_cast<const std::uint8_t*>(step.stringText.data()),
                                    static_cast<std::uint32_t>(step.stringText.size()));
        } else {
            std::uint8_t bytes[4];
            std::memcpy(bytes, &step.dword, 4);
            registry.RegSetValueExA(handle, step.name.c_str(), ports::kRegDword, bytes, 4);
        }
        registry.RegCloseKey(handle);
    }

    // The control center's start-up: the command library is loaded on the runner's hive, device
    // channel and windows, and the real control center starts on its simulated user session
    // (runner_desktop.h). The runner keeps a copy of the settings the control center read (the pad
    // key of `setting` steps).
    void StartControlCenter() {
        Notebook& nb = Nb();
        zyrcmds::Platform platform;
        platform.Registry = &registry;
        platform.Device = &channel;
        platform.Windows = &desktop;
        zyrcmds::LoadLibraryOn(platform);
        libraryLoaded = true;
        if (!pendingSettings.empty()) {
            // Settings the scenario gave before power-on go into the pad key as an earlier session
            // left it: the device report and the seeding first, then the values.
            if (DispatchCreate() == 1) {
                GetKBCData();
                WriteMainRegistry();
                main.DevicePort = -1;
                UpdateRegistry(&main, nullptr, nullptr, nullptr);
                for (const Step* step : pendingSettings) {
                    WriteSetting(*step);
                }
            }
            pendingSettings.clear();
        }
        // The real control center on the simulated user session (runner_desktop.h).
        session = std::make_unique<DesktopSession>(nb, desktop, &registry);
        for (const Step* broken : missingLibraries) {
            session->BreakLibrary(broken->name, broken->path);
        }
        session->UserShell().SetSwapButton(systemSwap ? 1 : 0);
        session->Dialogs().SetSwapButtons(systemSwap); // the same system metric for the dialogs
        if (uiLanguage != 0) {
            session->SetUiLanguage(uiLanguage);
        }
        if (!session->Start()) {
            nb.Note("control center: start-up failed; the tray shows the error state");
            return;
        }
        session->Records(&main, &pad, &aux, &favorites);
        // The per-application gesture switches for the window in front (an ordinary editor unless
        // the scenario brought another one forward).
        if (desktop.GetForegroundWindow() == ports::kNoWindow) {
            desktop.OpenForeground("Notepad", "Untitled - Notepad");
        }
        lastForeground = desktop.GetForegroundWindow();
        APGestureSelect(lastForeground);
        started = true;
        char text[160];
        std::snprintf(text, sizeof text, "control center started: port %d, model 0x%02X, events on",
                      static_cast<int>(main.DevicePort),
                      main.DevicePort >= 0 && main.DevicePort <= 3
                          ? static_cast<unsigned>(main.MasterDeviceType[main.DevicePort])
                          : 0u);
        nb.Note(text);
    }

    // The control center ends: closed by its message (it shuts down as it does), or its process
    // ended; the command library goes with it.
    void StopControlCenter(bool closeMessage) {
        if (session && closeMessage) {
            session->Close();
        }
        session.reset();
        if (libraryLoaded) {
            zyrcmds::UnloadLibrary();
            libraryLoaded = false;
        }
        started = false;
        Nb().Note(closeMessage ? "control center: closed" : "control center: its process has ended");
    }

    InstallSide& Install() {
        if (!install) {
            InstallSide::Hooks hooks;
            hooks.Machine = [this]() -> Notebook& { return Nb(); };
            hooks.ControlCenterRunning = [this] { return started || session != nullptr; };
            hooks.StartControlCenter = [this] {
                sessionEnded = false;
                StartControlCenter();
            };
            hooks.StopControlCenter = [this](bool closeMessage) { StopControlCenter(closeMessage); };
            install = std::make_unique<InstallSide>(registry, desktop, scenario.config.loadFilter,
                                                    std::move(hooks));
        }
        return *install;
    }

    // Lets virtual time pass up to `until`, stopping at every poll instant on the way.
    // Moves the clock; with the real control center running, its threads react on the way.
    // While the notebook sleeps no program runs: the control center's threads stay where they
    // are and its timers fire (once) only after the wake, as a suspended desktop's do.
    void Advance(vclock::Time until) {
        if (session && !asleep) {
            session->RunUntil(until);
        } else {
            km::RunUntil(until);
        }
    }

    void RunTo(vclock::Time until) { Advance(until); }
    void RunFor(vclock::Time duration) { RunTo(vclock::Now() + duration); }

    // The HID mouse `name` appears in or leaves the mouhid enumeration ("Count" and the values
    // "0", "1", ... that the plug-and-play manager keeps dense).
    void ChangeUsbMouse(const Step& step) {
        ports::RegKey handle = ports::kNoKey;
        std::uint32_t disposition = 0;
        if (registry.RegCreateKeyExA(ports::kHkeyLocalMachine, kMouHidEnum, ports::kKeyAllAccess, &handle,
                                     &disposition) != ports::kErrorSuccess) {
            Nb().Note("usb-mouse: the mouhid enumeration key cannot be opened");
            return;
        }
        const std::uint32_t count = ReadRegDword(registry, handle, "Count");
        std::vector<std::string> mice;
        // The new mouse goes to the end (a removed one's successors move up one place).
        for (std::uint32_t i = 0; i < count && i < kUsbMouseScanLimit; ++i) {
            mice.push_back(ReadRegString(registry, handle, std::to_string(i).c_str()));
        }
        const std::string wanted = LowerText(step.name);
        std::size_t at = mice.size();
        for (std::size_t i = 0; i < mice.size(); ++i) {
            at = at == mice.size() && LowerText(mice[i]) == wanted ? i : at;
        }
        std::size_t rewriteFrom = mice.size(); // the values from here on are written anew
        if (step.on) {
            mice.push_back(step.name);
        } else if (at < mice.size()) {
            mice.erase(mice.begin() + static_cast<std::ptrdiff_t>(at));
            registry.RegDeleteValueA(handle, std::to_string(mice.size()).c_str());
            rewriteFrom = at;
        } else {
            Nb().Note("usb-mouse: " + step.name + " is not in the mouhid enumeration");
        }
        for (std::size_t i = rewriteFrom; i < mice.size(); ++i) {
            WriteRegString(registry, handle, std::to_string(i).c_str(), mice[i]);
        }
        WriteRegDword(registry, handle, "Count", static_cast<std::uint32_t>(mice.size()));
        registry.RegCloseKey(handle);
    }

    // The user and the system on the control center's desktop (the real control center reacts).
    void DesktopStep(const Step& step) {
        if (step.name == "ui-language") {
            uiLanguage = static_cast<std::uint16_t>(step.number);
            if (session) {
                session->SetUiLanguage(uiLanguage);
            }
            return;
        }
        // A control center whose start-up failed still runs with its error icon: its tray, its
        // window messages and the session's notices reach it.
        if (!session) {
            Nb().Note(step.name + ": no control center runs; nothing happens");
            return;
        }
        host::HostUserShell& shell = session->UserShell();
        if (step.name == "tray") {
            const std::uint32_t mouse = step.text == "double-click"  ? ports::kWmLButtonDblClk
                                        : step.text == "right-click" ? ports::kWmRButtonUp
                                                                     : ports::kWmLButtonUp;
            if (step.text == "right-click") {
                shell.PickNextMenuItem(static_cast<std::uint32_t>(step.number));
            }
            if (!shell.ClickTray(mouse)) {
                Nb().Note("tray: no icon shows; the click goes nowhere");
            }
            session->Settle();
        } else if (step.name == "hot-key") {
            session->Broadcast("DunmarAcpiHotKeyEvent", step.on ? 288 : 289);
        } else if (step.name == "screen-saver") {
            shell.SetScreenSaverRunning(step.on); // the poll notices
        } else if (step.name == "disconnect" || step.name == "reconnect") {
            session->PostToControlCenter(
                ports::kWmWtsSessionChange,
                step.name == "disconnect" ? ports::kWtsConsoleDisconnect : ports::kWtsConsoleConnect, 1);
        } else if (step.name == "shutdown") {
            session->PostToControlCenter(ports::kWmQueryEndSession, 0, 0);
        }
        session->Records(&main, &pad, &aux, &favorites);
        FlushRegistry();
    }

    void SleepNotebook();
    void WakeNotebook(const Step& step);
    void Execute(const Step& step);
    void EdgeScroll(const Step& step);
    void MoveFrames(const std::vector<Point>& targets, vclock::Time duration, const Point* centre,
                    int degrees);
    bool Check(const Step& step);
};

Runner::Runner(const Scenario& scenario, RunOptions options)
    : impl_(std::make_unique<Impl>(scenario, options)) {
    if (!impl_->options.factoryFile.empty()) {
        host::RegTextError error;
        if (!impl_->registry.ImportFile(impl_->options.factoryFile, &error)) {
            impl_->error =
                "the factory values " + impl_->options.factoryFile + " did not load: " + error.ToString();
        }
        impl_->registry.ClearChanges(); // the installation's values are the starting point, not news
    }
}

Runner::~Runner() {
    Impl& n = *impl_;
    *n.alive = false;
    n.session.reset(); // its threads end before the command library and the notebook go
    n.registry.SetChangeObserver(nullptr);
    if (n.libraryLoaded) {
        zyrcmds::UnloadLibrary();
    }
    for (std::uintptr_t h : n.eventHandles) {
        km::UserCloseEvent(h);
    }
}

const std::string& Runner::Error() const {
    return impl_->error;
}
bool Runner::SaveFailed() const {
    return impl_->saveFailed;
}
const std::vector<std::string>& Runner::Failures() const {
    return impl_->failures;
}
int Runner::ExpectationsPassed() const {
    return impl_->passed;
}
Notebook& Runner::Machine() {
    return impl_->Nb();
}
const std::vector<FrameRecord>& Runner::Frames() const {
    return impl_->frames;
}
void Runner::OnFrame(std::function<void(const FrameRecord&)> sink) {
    impl_->frameSink = std::move(sink);
}
std::vector<host::DeviceCall> Runner::DeviceCalls() const {
    return impl_->channel.Calls();
}

bool Runner::Run() {
    if (!Continue()) {
        return false;
    }
    Impl& n = *impl_;
    // Raw bytes still on their way reach the driver before the run ends, at the wire's pace.
    if (n.crossedToHost < n.rawTarget) {
        n.WaitForWire(0);
        n.FlushRegistry();
        n.ConsumeEvents();
        if (n.crossedToHost < n.rawTarget) {
            n.rawNotDelivered = n.rawTarget - n.crossedToHost;
            n.error = n.scenario.file + ": " + std::to_string(n.rawNotDelivered) +
                      " byte(s) of raw steps were not delivered: the host stopped reading the aux port";
            return false;
        }
    }
    n.Nb().FlushTimeline();
    return true;
}

bool Runner::Continue() {
    Impl& n = *impl_;
    if (!n.error.empty()) {
        return false;
    }
    n.Nb();
    const std::vector<Step>& steps = n.scenario.steps;
    if (!n.stepsBegun) {
        n.stepsBegun = true;
        n.runStart = vclock::Now();
        n.OpenWindow(0);
    }
    // Steps added since the last call may have moved the scenario's steps in memory.
    for (std::size_t i = 0; i < n.tallies.size() && n.windowFirst + i < steps.size(); ++i) {
        n.tallies[i].first = &steps[n.windowFirst + i];
    }
    for (; n.nextStep < steps.size(); ++n.nextStep) {
        const std::size_t index = n.nextStep;
        const Step& step = steps[index];
        // Expectations in a row look at the same window; the next action starts a new one.
        if (n.afterExpect && step.kind != StepKind::Expect) {
            n.OpenWindow(index);
        }
        n.afterExpect = step.kind == StepKind::Expect;
        const std::size_t faultsBefore = km::Faults().size();
        n.Execute(step);
        n.FlushRegistry();
        n.ConsumeEvents();
        if (!n.error.empty()) {
            // A step that could not do its work (a hive that was not saved) ends the run.
            n.error = n.scenario.file + ":" + std::to_string(step.line) + ": " + n.error;
            return false;
        }
        if (km::Faults().size() > faultsBefore) {
            n.error = n.scenario.file + ":" + std::to_string(step.line) +
                      ": kernel misuse during this step: " + km::Faults().back();
            return false;
        }
        if (step.kind == StepKind::Expect && !n.Check(step) && n.options.stopAtFirstFailure) {
            n.error = n.failures.back();
            return false;
        }
        if (vclock::Now() - n.runStart > 2 * kMaxRunTime) {
            n.error = n.scenario.file + ":" + std::to_string(step.line) + ": the run passed " +
                      std::to_string(2 * kMaxRunTime / vclock::kSecond) + "s of virtual time; it stops here";
            return false;
        }
    }
    return true;
}

void Runner::FeedByte(vclock::Time time, std::uint8_t value) {
    Impl& n = *impl_;
    Notebook& nb = n.Nb();
    if (!n.feeding) {
        n.feeding = true;
        n.feed = {};
        n.feedSent = 0;
        n.feedTarget = n.crossedToHost;
        n.feedStart = vclock::Now();
        n.feedFirst = time;
    }
    ++n.feed.fed;
    if (n.feedStalled) {
        ++n.feed.notDelivered;
        return;
    }
    const vclock::Time due = n.feedStart + (time > n.feedFirst ? time - n.feedFirst : 0);
    if (due > vclock::Now()) {
        n.RunTo(due);
    }
    // The pad holds what the wire cannot take yet; at a small backlog the feed waits until the wire
    // has taken half of it, so that the backlog (and the memory it takes) stays small whatever the
    // capture and the clock is run once per half backlog rather than once per byte.
    if (nb.Controller().BytesToHost() >= Impl::kFeedBacklog && !n.WaitForWire(Impl::kFeedBacklog / 2)) {
        n.feedStalled = true;
        ++n.feed.notDelivered;
        return;
    }
    n.SendToHost(value);
    ++n.feedSent;
    n.feedTarget = n.crossedToHost + nb.Controller().BytesToHost();
}

Runner::FeedResult Runner::EndFeed() {
    Impl& n = *impl_;
    n.Nb();
    if (!n.feedStalled) {
        n.WaitForWire(0);
    }
    // Of the bytes still queued, at most those the feed sent are its own.
    if (n.crossedToHost < n.feedTarget) {
        n.feed.notDelivered += std::min<std::uint64_t>(n.feedTarget - n.crossedToHost, n.feedSent);
    }
    n.RunFor(500 * vclock::kMillisecond); // the driver's work on the last packet settles
    n.FlushRegistry();
    n.ConsumeEvents();
    n.Nb().FlushTimeline();
    const FeedResult result = n.feed;
    n.feeding = false;
    n.feedStalled = false;
    n.feedTarget = n.crossedToHost;
    return result;
}

Runner::FeedResult Runner::FeedBytes(const std::vector<std::pair<vclock::Time, std::uint8_t>>& bytes) {
    for (const auto& [time, value] : bytes) {
        FeedByte(time, value);
    }
    return EndFeed();
}

std::uint64_t Runner::RawBytesNotDelivered() const {
    return impl_->rawNotDelivered;
}

bool Runner::Impl::Check(const Step& step) {
    Notebook& nb = Nb();
    std::string seen;
    bool ok = false;
    // The window's expectations are consecutive steps, in order: the step's own is found by place.
    if (!tallies.empty() && &step >= tallies.front().first) {
        const std::size_t at = static_cast<std::size_t>(&step - tallies.front().first);
        if (at < tallies.size() && tallies[at].first == &step) {
            ok = tallies[at].second.Holds(registry, &seen);
        }
    }
    const std::string where = scenario.file + ":" + std::to_string(step.line);
    if (ok) {
        ++passed;
        nb.Record("check", "ok    line " + std::to_string(step.line) + ": " + step.source,
                  "\"line\":" + std::to_string(step.line) + ",\"ok\":true");
    } else {
        failures.push_back(where + ": " + step.source + ": failed: " + seen);
        nb.Record(
            "check", "FAIL  line " + std::to_string(step.line) + ": " + step.source + " -- seen " + seen,
            "\"line\":" + std::to_string(step.line) + ",\"ok\":false,\"seen\":\"" + JsonEscape(seen) + "\"");
    }
    return ok;
}

void Runner::Impl::MoveFrames(const std::vector<Point>& targets, vclock::Time duration, const Point* centre,
                              int degrees) {
    const vclock::Time period = vclock::kSecond / static_cast<vclock::Time>(reportRate);
    vclock::Time count = duration / period;
    if (count == 0) {
        count = 1;
    }
    const int fingers = frame.fingers < 1 ? 1 : frame.fingers;
    Point from[3];
    for (int i = 0; i < fingers && i < 3; ++i) {
        from[i] = {frame.f[i].x, frame.f[i].y};
    }
    const vclock::Time start = vclock::Now();
    const double pi = 3.14159265358979323846;
    for (vclock::Time k = 1; k <= count; ++k) {
        const long long kk = static_cast<long long>(k);
        const long long nn = static_cast<long long>(count);
        for (int i = 0; i < fingers && i < 3; ++i) {
            if (centre != nullptr) {
                const double angle = degrees * pi / 180.0 * static_cast<double>(kk) / static_cast<double>(nn);
                const double rx = from[i].x - centre->x;
                const double ry = from[i].y - centre->y;
                const long x = std::lround(centre->x + rx * std::cos(angle) - ry * std::sin(angle));
                const long y = std::lround(centre->y + rx * std::sin(angle) + ry * std::cos(angle));
                const int limit = frame.fingers == 2 ? 511 : 4095;
                frame.f[i].x = static_cast<int>(x < 0 ? 0 : x > limit ? limit : x);
                frame.f[i].y = static_cast<int>(y < 0 ? 0 : y > limit ? limit : y);
            } else {
                const std::size_t t =
                    static_cast<std::size_t>(i) < targets.size() ? static_cast<std::size_t>(i) : 0;
                frame.f[i].x = from[i].x + static_cast<int>((targets[t].x - from[i].x) * kk / nn);
                frame.f[i].y = from[i].y + static_cast<int>((targets[t].y - from[i].y) * kk / nn);
            }
        }
        SendFrame();
        RunTo(start + duration * k / count);
    }
}

// Suspend: the control center prepares the driver while it still runs, then the power manager
// takes the device to D3.
void Runner::Impl::SleepNotebook() {
    if (started) {
        session->PostToControlCenter(ports::kWmPowerBroadcast, ports::kPbtApmSuspend, 0);
        FlushRegistry();
    }
    asleep = true;
    Nb().SetDevicePower(PowerDeviceD3);
}

// Resume: back to D0, where the port driver resets the pad and the driver sets it up again (which
// takes the settle time); then the control center's refresh, unless the session is locked.
void Runner::Impl::WakeNotebook(const Step& step) {
    Notebook& nb = Nb();
    nb.SetDevicePower(PowerDeviceD0);
    asleep = false;
    RunFor(step.duration);
    if (started) {
        session->PostToControlCenter(ports::kWmPowerBroadcast, ports::kPbtApmResumeSuspend, 0);
        session->Records(&main, &pad, &aux, &favorites);
    }
    if (started && sessionState != 0) {
        nb.Note("control center: resumed while the session is locked; the refresh waits for the unlock");
    }
}

void Runner::Impl::EdgeScroll(const Step& step) {
    DeviceContext* c = Context();
    if (c == nullptr || c->Geometry.PadMaxX <= 0) {
        Nb().Note("edge-scroll: the driver knows no pad geometry; nothing done");
        return;
    }
    const PadGeometry& g = c->Geometry;
    // Inside the narrowest zone, so that every area level counts it.
    const int edgeX = static_cast<int>(g.PadMaxX - 16);
    const int edgeY = 8;
    Point start;
    Point end;
    if (step.dy != 0) {
        start = {edgeX, static_cast<int>(g.PadMaxY / 2) - step.dy * step.number / 2};
        end = {edgeX, start.y + step.dy * step.number};
    } else {
        start = {static_cast<int>(g.PadMaxX / 2) - step.dx * step.number / 2, edgeY};
        end = {start.x + step.dx * step.number, edgeY};
    }
    const auto clamp = [](int v) { return v < 0 ? 0 : v > 4095 ? 4095 : v; };
    frame.fingers = 1;
    frame.f[0] = {clamp(start.x), clamp(start.y)};
    frame.width = 1;
    frame.pressure = 60;
    frame.palm = false;
    frame.tapMark = false;
    SendFrame();
    RunFor(40 * vclock::kMillisecond);
    MoveFrames({{clamp(end.x), clamp(end.y)}}, step.duration, nullptr, 0);
    RunFor(300 * vclock::kMillisecond);
    frame.fingers = 0;
    frame.pressure = 0;
    SendFrame();
}

void Runner::Impl::Execute(const Step& step) {
    switch (step.kind) {
    case StepKind::Pad:
    case StepKind::Quirk:
    case StepKind::Filter:
    case StepKind::Batch:
    case StepKind::ControlCenter:
        return; // taken into the configuration by the parser
    default:
        break;
    }
    Notebook& nb = Nb();
    if (step.firstOfLine && step.kind != StepKind::Wait && step.kind != StepKind::Note &&
        step.kind != StepKind::Expect) {
        nb.Note("line " + std::to_string(step.line) + ": " + step.source);
    }
    switch (step.kind) {
    case StepKind::Pad:
    case StepKind::Quirk:
    case StepKind::Filter:
    case StepKind::Batch:
    case StepKind::ControlCenter:
    case StepKind::Expect: // checked by the caller, after the step's registry changes are in
        break;
    case StepKind::PowerOn:
        nb.PowerOn(step.duration);
        if (scenario.controlCenter) {
            StartControlCenter();
        }
        break;
    case StepKind::Wait:
        RunFor(step.duration);
        break;
    case StepKind::Rate:
        reportRate = step.number;
        if (PadFirmware* p = nb.Pad()) {
            p->SetReportRate(step.number);
        }
        break;
    case StepKind::Touch:
        frame.fingers = static_cast<int>(step.fingers.size());
        for (std::size_t i = 0; i < step.fingers.size(); ++i) {
            frame.f[i].x = step.fingers[i].x;
            frame.f[i].y = step.fingers[i].y;
        }
        frame.width = static_cast<std::uint8_t>(step.width);
        frame.pressure = static_cast<std::uint8_t>(step.pressure);
        frame.palm = step.palm;
        frame.tapMark = step.tapMark;
        SendFrame();
        break;
    case StepKind::Move:
        MoveFrames(step.fingers, step.duration, nullptr, 0);
        break;
    case StepKind::Arc:
        MoveFrames({}, step.duration, &step.centre, step.degrees);
        break;
    case StepKind::EdgeScroll:
        EdgeScroll(step);
        break;
    case StepKind::Lift:
        frame.fingers = 0;
        frame.pressure = 0;
        frame.palm = false;
        frame.tapMark = false;
        SendFrame();
        break;
    case StepKind::Button:
        if (step.right) {
            frame.right = step.down;
        } else {
            frame.left = step.down;
        }
        if (PlainMouse* mouse = nb.Mouse()) {
            mouse->Move(0, 0, frame.left, frame.right);
        } else {
            SendFrame();
        }
        break;
    case StepKind::Rocker:
        frame.rocker = step.rocker;
        frame.left = step.rockerLeft;
        frame.rockNibble = step.rockNibble;
        SendFrame();
        break;
    case StepKind::MouseMove:
        if (PlainMouse* mouse = nb.Mouse()) {
            mouse->Move(step.dx, step.dy, frame.left, frame.right);
        }
        break;
    case StepKind::Raw:
        if (PadFirmware* p = nb.Pad()) {
            p->SendRaw(step.bytes);
        } else {
            for (std::uint8_t b : step.bytes) {
                nb.Controller().DeviceSend(b);
            }
        }
        rawTarget = crossedToHost + nb.Controller().BytesToHost();
        break;
    case StepKind::Reset:
        if (PadFirmware* p = nb.Pad()) {
            p->SpontaneousReset();
        } else {
            nb.Controller().DeviceSend(0xAA);
            nb.Controller().DeviceSend(0x00);
        }
        break;
    case StepKind::Power:
        nb.SetDevicePower(step.power);
        break;
    case StepKind::SurpriseRemove:
        nb.SurpriseRemove();
        break;
    case StepKind::Remove:
        nb.Remove();
        break;
    case StepKind::Note:
        nb.Note(step.text);
        break;
    case StepKind::Keystroke:
        // The keyboard filter's notice; the control center's registry worker tells the driver.
        if (started && session) {
            session->SetNamedEvent("Global\\QorWaitDisableWhenTypeEvent");
        }
        break;
    case StepKind::SlowDown:
        if (started && session) {
            session->SetNamedEvent(step.on ? "Global\\ZYRSmartMotionSlowDownDownEvent"
                                           : "Global\\ZYRSmartMotionSlowDownUpEvent");
        }
        break;
    case StepKind::Foreground:
        desktop.OpenForeground(step.path, step.text);
        if (started) {
            // The poll would notice within 200 ms; a gesture right after the switch expects the
            // new window's switches already, so the switch is sent now and the poll told.
            lastForeground = desktop.GetForegroundWindow();
            APGestureSelect(lastForeground);
        }
        break;
    case StepKind::SwapButtons:
        systemSwap = step.on; // the poll tells the driver
        if (session) {
            session->UserShell().SetSwapButton(step.on ? 1 : 0);
            session->Dialogs().SetSwapButtons(step.on);
        }
        break;
    case StepKind::UsbMouse:
        ChangeUsbMouse(step); // the poll decides
        break;
    case StepKind::Sleep:
        SleepNotebook();
        break;
    case StepKind::Wake:
        WakeNotebook(step);
        break;
    case StepKind::Lock:
        // Locking keeps the workers running and the driver as it is; only a resume from suspend
        // now waits for the unlock before it refreshes.
        if (started) {
            sessionState = 7;
            session->PostToControlCenter(ports::kWmWtsSessionChange, ports::kWtsSessionLock, 1);
        }
        break;
    case StepKind::Unlock:
        if (started) {
            sessionState = 0;
            session->PostToControlCenter(ports::kWmWtsSessionChange, ports::kWtsSessionUnlock, 1);
            session->Records(&main, &pad, &aux, &favorites);
        }
        break;
    case StepKind::Logoff:
        // The session is about to end: the driver gets the normal button order, its events off,
        // safe settings and the pad on whatever mouse is attached; then the control center ends.
        if (started) {
            session->PostToControlCenter(ports::kWmQueryEndSession, 0, ports::kEndSessionLogoff);
            FlushRegistry();
            nb.Note("control center: end of session; it has left the driver with safe settings and ends");
            StopControlCenter(false); // its process ends with the session
        }
        started = false;
        sessionEnded = true;
        break;
    case StepKind::Desktop:
        DesktopStep(step);
        break;
    case StepKind::Install:
    case StepKind::Uninstall:
    case StepKind::Reboot:
    case StepKind::Logon:
        Install().Execute(step);
        if (Install().Rebooted()) {
            sessionEnded = true; // nobody is logged on until the next logon
        }
        break;
    case StepKind::RegistryLoad:
    case StepKind::RegistryImport: {
        host::RegTextError regError;
        const bool ok = step.kind == StepKind::RegistryLoad ? registry.LoadText(step.text, &regError)
                                                            : registry.ImportText(step.text, &regError);
        if (!ok) {
            error = "the registry file " + step.path + " did not load: " + regError.ToString();
        }
        if (started && session) {
            session->SignalSettingsChanged(); // the control center reads the settings again
            session->Records(&main, &pad, &aux, &favorites);
        }
        break;
    }
    case StepKind::RegistryEdit: {
        // The hive alone changes, as another program's write does: whoever reads it next sees it.
        host::RegTextError regError;
        if (!registry.ImportText(step.text, &regError)) {
            error = "the registry change did not apply: " + regError.ToString();
        }
        break;
    }
    case StepKind::RegistryReload:
        if (started && session) {
            session->SignalSettingsChanged(); // the settings applet's notice to the control center
            session->Records(&main, &pad, &aux, &favorites);
        }
        break;
    case StepKind::Signal:
        if (session) {
            session->SignalDriverEvent(step.name);
        }
        break;
    case StepKind::Message:
        if (session) {
            if (step.name.empty()) {
                session->PostToControlCenter(static_cast<std::uint32_t>(step.number), step.dword, step.dx);
            } else {
                session->PostRegistered(step.name, step.dword, step.dx);
            }
            session->Records(&main, &pad, &aux, &favorites);
        }
        break;
    case StepKind::LibraryMissing:
        missingLibraries.push_back(&step);
        break;
    case StepKind::RegistrySave: {
        std::string saveError;
        if (!registry.SaveFile(step.path, &saveError)) {
            error = "the hive could not be saved to " + step.path + ": " + saveError;
            saveFailed = true;
        }
        break;
    }
    case StepKind::Setting:
        if (!started) {
            pendingSettings.push_back(&step);
        } else {
            WriteSetting(step);
            session->SignalSettingsChanged(); // as the settings applet does after writing
            session->Records(&main, &pad, &aux, &favorites);
        }
        break;
    case StepKind::Favorites:
        if (session) {
            RunFavoritesStep(*session, step); // runner_favorites.h
        }
        break;
    }
}

} // namespace sim::scenario
