// The scenario runner: one notebook, the simulated desktop's registry, device channel and window
// list, and the package's programs started on them as Windows starts them. This file runs the steps
// in order (each side's steps are in the file of that side, runner_impl.h), keeps the expectation
// windows and puts the hive's changes into the timeline.
//
// State lives for one run: the notebook (and through it the driver), the hive (factory values first,
// then whatever the scenario loads), the library object (loaded at power-on, unloaded before the
// notebook goes), the user-mode handles of the 105 named events, and two cursors into the timeline
// that mark where the current expectation window starts.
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
#include "platform/host/host_device_channel.h"
#include "platform/host/host_registry.h"
#include "platform/host/host_user_shell.h"
#include "platform/kernel/km_sim.h"
#include "platform/ports/desktop.h"
#include "shared/command_buffer.h"
#include "shared/event_names.h"
#include "sim/scenario/runner_desktop.h"
#include "sim/scenario/runner_favorites.h"
#include "sim/scenario/scenario.h"
#include "sim/scenario/runner_impl.h"
#include "sim/scenario/runner_install.h"
#include "sim/scenario/timeline_format.h"

namespace sim::scenario {
namespace {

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

// Opens a new window for the expectations that next come in a row from `from` on.
void Runner::Impl::OpenWindow(std::size_t from) {
    tallies.clear();
    const StepList& steps = scenario.steps;
    while (from < steps.size() && steps.Kind(from) != StepKind::Expect) {
        ++from;
    }
    windowFirst = from;
    for (; from < steps.size() && steps.Kind(from) == StepKind::Expect; ++from) {
        tallies.emplace_back(steps[from].expect);
    }
}

Notebook& Runner::Impl::Nb() {
    if (!notebook) {
        notebook = std::make_unique<Notebook>(scenario.config);
        notebook->KeepHistory(options.keepHistory);
        registry.SetChangeObserver([this](const host::RegChange& change) { RecordRegistryChange(change); });
        notebook->AddEntrySink([this](const TimelineEntry& entry) {
            // No expectation counts the checks themselves; a long row of expectations would
            // otherwise show each check to every expectation of the row.
            if (entry.kind == "check") {
                return;
            }
            for (Tally& t : tallies) {
                t.See(entry);
            }
        });
        notebook->AddWireSink([this](const I8042::WireByte& b) {
            crossedToHost += b.toDevice ? 0 : 1;
            for (Tally& t : tallies) {
                t.SeeWire(b);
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

// A registry change goes into the timeline at the virtual time it was made: the hive hands it
// over as it happens, on whichever thread made it (the control center's poll, a worker, the
// runner itself), once the notebook exists. Runs with the hive's lock held.
void Runner::Impl::RecordRegistryChange(const host::RegChange& change) {
    std::string fields =
        "\"op\":\"" + std::string(ChangeOp(change.kind)) + "\",\"key\":\"" + JsonEscape(change.key) + "\"";
    if (change.kind == host::RegChange::Kind::SetValue || change.kind == host::RegChange::Kind::DeleteValue) {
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
void Runner::Impl::FlushRegistry() {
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
void Runner::Impl::ConsumeEvents() {
    for (std::uintptr_t h : eventHandles) {
        km::UserResetEvent(h);
    }
}

// Lets virtual time pass up to `until`, stopping at every poll instant on the way.
// Moves the clock; with the real control center running, its threads react on the way.
// While the notebook sleeps no program runs: the control center's threads stay where they
// are and its timers fire (once) only after the wake, as a suspended desktop's do.
void Runner::Impl::Advance(vclock::Time until) {
    if (session && !asleep) {
        session->RunUntil(until);
    } else {
        km::RunUntil(until);
    }
}

Runner::Runner(const Scenario& scenario, RunOptions options)
    : impl_(std::make_unique<Impl>(scenario, options)) {
    // A group the driver refuses: its hand-over request fails as the driver's refusal does.
    impl_->channel.SetRefusal(
        [impl = impl_.get()](std::uint32_t code, const std::vector<std::uint8_t>& input) {
            static_assert(zyr::CmdOpenGestureEvents == 0 && zyr::CmdOpenScrollEvents == 1 &&
                              zyr::CmdOpenSolvaneEvents == 2,
                          "the hand-over commands index refusedGroups");
            return code == zyr::kCommandIoControlCode && !input.empty() && input[0] < 3 &&
                   impl->refusedGroups[input[0]];
        });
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
    const StepList& steps = n.scenario.steps;
    if (!n.stepsBegun) {
        n.stepsBegun = true;
        n.runStart = vclock::Now();
        n.OpenWindow(0);
    }
    for (; n.nextStep < steps.size(); ++n.nextStep) {
        const std::size_t index = n.nextStep;
        const Step step = steps[index];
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
        if (step.kind == StepKind::Expect && !n.Check(index, step) && n.options.stopAtFirstFailure) {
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

bool Runner::Impl::Check(std::size_t index, const Step& step) {
    Notebook& nb = Nb();
    std::string seen;
    bool ok = false;
    // The window's expectations are consecutive steps, in order: the step's own is found by place.
    if (index >= windowFirst && index - windowFirst < tallies.size()) {
        ok = tallies[index - windowFirst].Holds(registry, &seen);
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
    case StepKind::Note:
        nb.Note(step.text);
        break;
    default:
        // Every other step belongs to one side of the notebook: the driver's, the desktop's
        // or the installation's.
        if (!DriverSideStep(step) && !DesktopSideStep(step)) {
            InstallationStep(step);
        }
        break;
    }
}

} // namespace sim::scenario
