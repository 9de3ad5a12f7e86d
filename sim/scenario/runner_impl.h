// The scenario runner's state, shared by the files of its sides (the runner is one object; each
// side's steps and helpers are in the file of that side):
//   runner.cpp            the steps in order, the expectation windows, the timeline's registry lines
//   runner_driver.cpp     the pad, the wire and the driver's stack; the replay of captured bytes
//   runner_desktop.cpp    the control center on its desktop, the system it watches, the hive's steps
//   runner_favorites.cpp  the user of the favourites dialogs
//   runner_install.cpp    the installation and the machine it runs on
// Only these files include this header.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ZYRCmds/cmds_records.h"
#include "driver/device_context.h"
#include "platform/host/host_desktop.h"
#include "platform/host/host_device_channel.h"
#include "platform/host/host_registry.h"
#include "sim/scenario/expect.h"
#include "sim/scenario/runner_desktop.h"
#include "sim/scenario/runner_install.h"
#include "sim/scenario/scenario.h"

namespace sim::scenario {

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
    std::vector<Step> pendingSettings;
    std::vector<Step> missingLibraries; // `library missing` steps, applied at each start
    zyrcmds::MainSettings main;
    zyrcmds::PadSettings pad;
    zyrcmds::AuxSettings aux;
    zyrcmds::FavoriteList favorites;

    // The machine and the user as the scenario describes them.
    bool osGiven = false;
    std::uint32_t osMajor = 0;
    std::uint32_t osMinor = 0;
    bool console = true;       // the user's session has the console
    bool administrator = true; // the user's programs have administrator rights
    std::string tempFolder;    // empty: the installation's default
    std::vector<InstallSide::ExtraDevice> extraDevices;
    bool refusedGroups[3] = {}; // the driver refuses the gesture, scroll, Solvane hand-over

    // The system as the user changes it, and the control center's memory of it.
    bool systemSwap = false; // the swap-mouse-buttons setting
    int sessionState = 0;    // 0 normal, 7 locked
    bool asleep = false;
    bool sessionEnded = false; // logged off: the control center is gone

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

    // The expectations of the current window, counting as the window goes by.
    std::vector<Tally> tallies;
    std::function<void(const FrameRecord&)> frameSink;
    vclock::Time runStart = 0;
    // Where the steps go on: the next step to run, whether the one before was an expectation, and
    // the first expectation of the open window (the tallies count for it and the ones after it).
    std::size_t nextStep = 0;
    bool stepsBegun = false;
    bool afterExpect = false;
    std::size_t windowFirst = 0;

    Impl(const Scenario& s, RunOptions o) : scenario(s), options(std::move(o)) {}

    void RunTo(vclock::Time until) { Advance(until); }
    void RunFor(vclock::Time duration) { RunTo(vclock::Now() + duration); }

    // ---- runner.cpp
    void OpenWindow(std::size_t from);
    Notebook& Nb();
    void RecordRegistryChange(const host::RegChange& change);
    void FlushRegistry();
    void ConsumeEvents();
    void Advance(vclock::Time until);
    bool Check(std::size_t index, const Step& step);
    void Execute(const Step& step);

    // ---- runner_driver.cpp
    void SendToHost(std::uint8_t value);
    bool WaitForWire(std::size_t backlog);
    DeviceContext* Context();
    void SendFrame();
    void MoveFrames(const std::vector<Point>& targets, vclock::Time duration, const Point* centre,
                    int degrees);
    void EdgeScroll(const Step& step);
    bool DriverSideStep(const Step& step);

    // ---- runner_desktop.cpp
    std::string PadKey() const;
    void WriteSetting(const Step& step);
    void StartControlCenter();
    void StopControlCenter(bool closeMessage);
    void ChangeUsbMouse(const Step& step);
    void DesktopStep(const Step& step);
    void StartAnother();
    void SleepNotebook();
    void WakeNotebook(const Step& step);
    bool DesktopSideStep(const Step& step);

    // ---- runner_install.cpp
    InstallSide& Install();
    bool InstallationStep(const Step& step);
};

} // namespace sim::scenario
