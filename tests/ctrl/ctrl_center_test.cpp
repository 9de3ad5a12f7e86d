// The control center on a simulated user session: start-up and its failure paths, the six workers
// and their tables, suspend and resume, the shutdown, the access it grants, hostile messages.
#include "ctrl_fixture.h"

#include "ZYRCtrl/ctrl_desktop.h"

#include <algorithm>

namespace zyrctrl::test {
namespace {

using Lines = std::vector<std::string>;

bool Contains(const Lines& lines, const std::string& line) {
    // Matches whole lines only, never a substring.
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

int CountOf(const Lines& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// Counts the workers whose atomic running flag is set; load() reads each flag as written by the
// worker threads.
int RunningWorkers(CtrlState& state) {
    int running = 0;
    for (const auto& flag : state.WorkerRunning) {
        running += flag.load();
    }
    return running;
}

TEST_F(ControlCenterTest, StartUpBindsTheLibrariesHandsOverTheEventsAndRefreshes) {
    Start();
    CtrlState& s = State();
    EXPECT_EQ(s.Ready, 1);
    EXPECT_EQ(s.LibrariesLoaded, 1);
    EXPECT_EQ(s.OsClass, 3); // the simulated machine is 6.1
    // All six workers are running.
    EXPECT_EQ(RunningWorkers(s), 6);
    EXPECT_EQ(s.StartSession, 1);
    EXPECT_FALSE(ProgramEnded());

    // This pins the whole start-up order. The device opens before the three event hand-overs, the
    // device data and display flags are read before the registry is written, and NotifyEnable(1)
    // follows the first UpdateRegistry. Moving any step fails this check.
    EXPECT_EQ(Cmds().Calls, (Lines{"GetHIDMouseIgnore", "DispatchCreate", "CreateZYRGestureEventToKernel",
                                   "CreateZYRScrollEventToKernel", "CreateZYRSolvaneEventToKernel",
                                   "GetKBCData", "GetUIDisplay", "WriteMainRegistry", "SetOsVersion(3)",
                                   "UpdateRegistry", "NotifyEnable(1)", "GetDebugData"}));
    EXPECT_EQ(Favorites().Calls, (Lines{"SetFavoriteHWnd"}));
    // The hook library received the main window, the OS class and both hooks, plus one data update
    // and one refresh.
    const zyrapix::LibraryState apix = zyrapix::CurrentState();
    EXPECT_EQ(apix.Window, s.MainWindow);
    EXPECT_EQ(apix.OsClass, 3);
    EXPECT_TRUE(apix.MouseHook);
    EXPECT_TRUE(apix.KeyboardHook);
    EXPECT_EQ(apix.UpdateCount, 1);
    EXPECT_EQ(apix.RefreshCount, 1);
    EXPECT_EQ(apix.ActivePortEnable, 1);
    // The dynamic tray icon with no finger on the pad; no light timer for a pad without a light.
    EXPECT_EQ(TrayIcon(), 230);
    EXPECT_EQ(TrayMode(s), 1);
    // Timer 1 at 200 ms starts at time 0, and it is the only timer.
    EXPECT_EQ(timers_, (Lines{"start 1 200ms @0"}));

    // The libraries in their order, by name.
    Lines loads;
    for (const std::string& line : desktop_->Modules().Log()) {
        // rfind at position 0 only matches at the start of the line, so this is a starts-with
        // test.
        if (line.rfind("load ", 0) == 0) {
            loads.push_back(line);
        }
    }
    // The libraries load in this order; the shutdown test checks the order in which they are
    // freed.
    ASSERT_EQ(loads.size(), 3u);
    EXPECT_NE(loads[0].find("ZYRFavorite"), std::string::npos);
    EXPECT_NE(loads[1].find("ZYRApix"), std::string::npos);
    EXPECT_NE(loads[2].find("ZYRCmds"), std::string::npos);

    // The pad state went to every window: light first, then Solvane, with 288 for an enabled pad.
    Lines broadcasts;
    for (const host::MessageRecord& record : desktop_->Messages().Log()) {
        if (record.Window == ports::kHwndBroadcast) {
            // Each broadcast is flattened to its name, wParam and lParam, so all of them compare
            // in one check.
            broadcasts.push_back(record.Name + " " + std::to_string(record.wParam) + " " +
                                 std::to_string(record.lParam));
        }
    }
    EXPECT_EQ(broadcasts, (Lines{"DunmarLightHotKeyEvent 0 288", "SolvaneMessageEvent 0 288"}));

    // The hidden window: no taskbar button, hidden placement, no title.
    ports::Messages& messages = desktop_->Messages();
    const auto exStyle =
        static_cast<std::uint32_t>(messages.GetWindowLongA(s.MainWindow, ports::kGwlExStyle));
    // A tool window without the app-window style keeps the window off the taskbar.
    EXPECT_NE(exStyle & ports::kWsExToolWindow, 0u);
    EXPECT_EQ(exStyle & ports::kWsExAppWindow, 0u);
    ports::WindowPlacement placement;
    messages.GetWindowPlacement(s.MainWindow, &placement);
    EXPECT_EQ(placement.ShowCmd, ports::kSwHide);
    EXPECT_EQ(placement.Flags, ports::kWpfRestoreToMaximized);
    // Pre-filled with 'x', so the zero return shows that the title is empty.
    char title[16] = {'x'};
    EXPECT_EQ(windows_.GetWindowTextA(s.MainWindow, title, sizeof title), 0);
}

TEST_F(ControlCenterTest, ADisabledPadBroadcasts289) {
    // Set before Start, so the start-up broadcasts see port 0's pad disabled.
    Cmds().Main.MasterEnable[0] = 0;
    Start();
    int seen = 0;
    for (const host::MessageRecord& record : desktop_->Messages().Log()) {
        if (record.Window == ports::kHwndBroadcast) {
            EXPECT_EQ(record.lParam, 289);
            ++seen;
        }
    }
    // Two broadcasts, the same pair as for an enabled start-up, each carrying 289.
    EXPECT_EQ(seen, 2);
}

TEST_F(ControlCenterTest, ASecondControlCenterExitsAtOnceAndTheFirstKeepsWorking) {
    // Preset so that a gesture after the second start shows which instance serves it.
    Cmds().Actions[14] = {101, ""};
    Start();
    const std::size_t callsBefore = Cmds().Calls.size();
    const std::size_t modulesBefore = desktop_->Modules().Log().size();
    // The second instance finds the mutex and ends.
    StartAnother();
    EXPECT_TRUE(ProgramEnded(1));
    EXPECT_FALSE(ProgramEnded(0));
    EXPECT_TRUE(apps_[1]->State().SecondInstance);
    // The second instance made no library call and loaded no module, so the counts stay where the
    // first instance left them.
    EXPECT_EQ(Cmds().Calls.size(), callsBefore);
    EXPECT_EQ(desktop_->Modules().Log().size(), modulesBefore);
    EXPECT_EQ(RunningWorkers(apps_[1]->State()), 0);
    SetGesture(14);
    // The gesture is served once, by the first instance.
    EXPECT_EQ(Actions(), (Lines{"101 \"\" 0 0 @0"}));
    // The first one still owns the single-instance mutex.
    EXPECT_TRUE(desktop_->Objects().MutexExists(kInstanceMutexName));
}

// The control center's own sync port, with a rival control center that makes the single-instance
// mutex in the moment between a look for it and its creation: two starts at the same time.
class RivalBetweenLookAndCreate final : public ports::Sync {
public:
    // Everything forwards to own_. Only the two mutex calls let the rival act, which places the
    // race at a fixed point.
    RivalBetweenLookAndCreate(ports::Sync& own, ports::Sync& rival) : own_(own), rival_(rival) {}
    ports::Handle RivalMutex() const { return rivalMutex_; }

    // The look runs before the rival creates the mutex, so it reports none, and the create that
    // follows finds the mutex taken.
    ports::Handle OpenMutexA(std::uint32_t access, ports::Bool inherit, const char* name) override {
        const ports::Handle found = own_.OpenMutexA(access, inherit, name);
        RivalStarts(name);
        return found;
    }
    // A create without an earlier look still lets the rival get in first.
    ports::Handle CreateMutexA(ports::Bool owner, const char* name) override {
        RivalStarts(name);
        return own_.CreateMutexA(owner, name);
    }

    ports::Handle CreateEventA(ports::Bool m, ports::Bool i, const char* n) override {
        return own_.CreateEventA(m, i, n);
    }
    ports::Handle CreateEventW(ports::Bool m, ports::Bool i, const wchar_t* n) override {
        return own_.CreateEventW(m, i, n);
    }
    ports::Handle OpenEventA(std::uint32_t a, ports::Bool i, const char* n) override {
        return own_.OpenEventA(a, i, n);
    }
    ports::Handle OpenEventW(std::uint32_t a, ports::Bool i, const wchar_t* n) override {
        return own_.OpenEventW(a, i, n);
    }
    ports::Bool SetEvent(ports::Handle e) override { return own_.SetEvent(e); }
    ports::Bool ResetEvent(ports::Handle e) override { return own_.ResetEvent(e); }
    ports::Handle CreateMutexW(ports::Bool o, const wchar_t* n) override { return own_.CreateMutexW(o, n); }
    ports::Handle OpenMutexW(std::uint32_t a, ports::Bool i, const wchar_t* n) override {
        return own_.OpenMutexW(a, i, n);
    }
    ports::Bool ReleaseMutex(ports::Handle m) override { return own_.ReleaseMutex(m); }
    std::uint32_t WaitForSingleObject(ports::Handle o, std::uint32_t ms) override {
        return own_.WaitForSingleObject(o, ms);
    }
    std::uint32_t WaitForMultipleObjects(std::uint32_t c, const ports::Handle* h, ports::Bool all,
                                         std::uint32_t ms) override {
        return own_.WaitForMultipleObjects(c, h, all, ms);
    }
    void Sleep(std::uint32_t ms) override { own_.Sleep(ms); }
    ports::Bool CloseHandle(ports::Handle o) override { return own_.CloseHandle(o); }
    ports::Handle CreateThread(ports::ThreadStartRoutine r, void* p, std::uint32_t f,
                               std::uint32_t* id) override {
        return own_.CreateThread(r, p, f, id);
    }
    ports::Bool SetThreadPriority(ports::Handle t, int p) override { return own_.SetThreadPriority(t, p); }
    int GetThreadPriority(ports::Handle t) override { return own_.GetThreadPriority(t); }
    std::uint32_t GetCurrentThreadId() override { return own_.GetCurrentThreadId(); }
    ports::Bool GetExitCodeThread(ports::Handle t, std::uint32_t* c) override {
        return own_.GetExitCodeThread(t, c);
    }
    std::uint32_t GetLastError() override { return own_.GetLastError(); }
    void SetLastError(std::uint32_t e) override { own_.SetLastError(e); }
    ports::Bool InitializeCriticalSectionAndSpinCount(ports::CriticalSection* c, std::uint32_t n) override {
        return own_.InitializeCriticalSectionAndSpinCount(c, n);
    }
    void EnterCriticalSection(ports::CriticalSection* c) override { own_.EnterCriticalSection(c); }
    void LeaveCriticalSection(ports::CriticalSection* c) override { own_.LeaveCriticalSection(c); }
    void DeleteCriticalSection(ports::CriticalSection* c) override { own_.DeleteCriticalSection(c); }
    ports::Bool AllocateAndInitializeSid(const ports::SidIdentifierAuthority* a, std::uint8_t n,
                                         std::uint32_t s0, std::uint32_t s1, std::uint32_t s2,
                                         std::uint32_t s3, std::uint32_t s4, std::uint32_t s5,
                                         std::uint32_t s6, std::uint32_t s7, ports::Sid** sid) override {
        return own_.AllocateAndInitializeSid(a, n, s0, s1, s2, s3, s4, s5, s6, s7, sid);
    }
    void* FreeSid(ports::Sid* sid) override { return own_.FreeSid(sid); }
    std::uint32_t GetNamedSecurityInfoA(const char* n, std::uint32_t t, std::uint32_t i, ports::Acl** d,
                                        ports::SecurityDescriptor** sd) override {
        return own_.GetNamedSecurityInfoA(n, t, i, d, sd);
    }
    std::uint32_t SetEntriesInAclA(std::uint32_t c, const ports::ExplicitAccess* e, ports::Acl* o,
                                   ports::Acl** n) override {
        return own_.SetEntriesInAclA(c, e, o, n);
    }
    std::uint32_t SetNamedSecurityInfoA(const char* n, std::uint32_t t, std::uint32_t i,
                                        ports::Acl* d) override {
        return own_.SetNamedSecurityInfoA(n, t, i, d);
    }
    void* LocalFree(void* m) override { return own_.LocalFree(m); }

private:
    // The rival starts once, at the first look at the instance mutex, and wins the race to make it.
    void RivalStarts(const char* name) {
        // Fires once, and only for the instance mutex name. The null check comes first because a
        // std::string cannot be built from a null pointer.
        if (rivalMutex_ == ports::kNullHandle && name != nullptr && std::string(name) == kInstanceMutexName) {
            rivalMutex_ = rival_.CreateMutexA(0, name);
        }
    }

    ports::Sync& own_;
    ports::Sync& rival_;
    // Kept so the test can close the rival's mutex and then see whether any handle remains.
    ports::Handle rivalMutex_ = ports::kNullHandle;
};

TEST_F(ControlCenterTest, OfTwoControlCentersStartedAtOnceOnlyTheOneThatMadeTheMutexRuns) {
    // A second process of a logged-on user, with its own sync port.
    std::unique_ptr<host::HostSync> rival = desktop_->OpenProcess(host::Identity::LoggedOnUser(0x777));
    RivalBetweenLookAndCreate sync(desktop_->Sync(), *rival);
    // Installed before Start, so the start-up's mutex calls go through the wrapper.
    platform_.Sync = &sync;
    Start();
    ASSERT_NE(sync.RivalMutex(), ports::kNullHandle);
    EXPECT_TRUE(ProgramEnded());
    EXPECT_TRUE(State().SecondInstance);
    // The losing instance makes no library call and loads no module.
    EXPECT_EQ(Cmds().Calls, Lines{});
    EXPECT_EQ(desktop_->Modules().Log(), Lines{});
    // After the rival's handle is closed, whether the mutex still exists depends on the losing
    // instance alone.
    rival->CloseHandle(sync.RivalMutex());
    EXPECT_FALSE(desktop_->Objects().MutexExists(kInstanceMutexName)) << "the loser keeps no handle on it";
}

// One failed start-up case. breakIt damages the installed modules before Start, and dispatch and
// gestureHandOver are the fake results of DispatchCreate and of the gesture hand-over. The two
// flags say whether DispatchCreate must be called and whether the API events must be created.
struct DegradedRow {
    const char* what;
    std::function<void(host::HostModules&)> breakIt;
    int dispatch;
    int gestureHandOver;
    int expectedWorkers;
    bool dispatchCalled;
    bool eventsCreated;
};

TEST_F(ControlCenterTest, FailedStartUpsLeaveTheErrorIconAndNoPollOrRefresh) {
    const DegradedRow rows[] = {
        {"ZYRApix missing", [](host::HostModules& m) { m.Uninstall("ZYRApix.dll"); }, 1, 1, 0, true, false},
        {"ZYRCmds missing", [](host::HostModules& m) { m.Uninstall("ZYRCmds.dll"); }, 1, 1, 0, false, false},
        {"ZYRFavorite missing", [](host::HostModules& m) { m.Uninstall("ZYRFavorite.dll"); }, 1, 1, 0, true,
         false},
        {"driver absent", [](host::HostModules&) {}, 0, 1, 0, true, false},
        {"driver refuses the gesture events", [](host::HostModules&) {}, 1, 0, 5, true, true},
    };
    for (const DegradedRow& row : rows) {
        SCOPED_TRACE(row.what);
        // TearDown then SetUp gives each row a fresh session; the fixture's own SetUp has already
        // run before the first row.
        TearDown();
        SetUp();
        row.breakIt(desktop_->Modules());
        // Set after breakIt and before Start. The rows that remove a library use 1, so the removed
        // library is the only thing that fails.
        Cmds().DispatchResult = row.dispatch;
        Cmds().HandOverResult[0] = row.gestureHandOver;
        Start();
        CtrlState& s = State();
        // Every row leaves Ready at 0, yet the program keeps running with the error icon.
        EXPECT_EQ(s.Ready, 0);
        EXPECT_FALSE(ProgramEnded());
        EXPECT_EQ(RunningWorkers(s), row.expectedWorkers);
        // Without ZYRCmds there is nothing to call DispatchCreate on; the other rows reach it.
        EXPECT_EQ(Contains(Cmds().Calls, "DispatchCreate"), row.dispatchCalled);
        EXPECT_FALSE(Contains(Cmds().Calls, "UpdateRegistry")) << "no start-up refresh";
        EXPECT_FALSE(Contains(Cmds().Calls, "NotifyEnable(1)"));
        // Only the row whose gesture hand-over is refused creates the events; the other rows stop
        // before that step.
        EXPECT_EQ(s.Events[static_cast<int>(Group::Api)][0] != ports::kNullHandle, row.eventsCreated);
        EXPECT_EQ(TrayIcon(), 228) << "the error icon";
        EXPECT_TRUE(timers_.empty()) << "no poll timer";
        if (row.expectedWorkers == 5) {
            EXPECT_EQ(s.WorkerRunning[static_cast<int>(Group::Gesture)].load(), 0);
            // The gesture events exist but nobody waits on them; the others are served.
            Cmds().Actions[14] = {101, ""};
            SetGesture(14);
            EXPECT_TRUE(Actions().empty());
            SetScroll(1);
            // Step 1 and then finish 61 still give one up-scroll of 1 through the scroll worker.
            SetScroll(61);
            EXPECT_EQ(Actions(), (Lines{"4097 \"\" 0 1 @0"}));
        }
        // Only the ZYRApix row checks the hooks, since without that library none can be installed.
        if (std::string(row.what) == "ZYRApix missing") {
            EXPECT_FALSE(input_.HookInstalled(ports::kWhMouseLl));
            EXPECT_FALSE(input_.HookInstalled(ports::kWhKeyboardLl));
        }
    }
}

TEST_F(ControlCenterTest, AnEventThatCannotBeCreatedFailsItsGroupOnly) {
    // Another user's process took the API event's name first; its default access list keeps the
    // control center out.
    host::Identity intruder = host::Identity::OtherUser(0xB00, "intruder.exe");
    // An identity with no groups, so only the default access list of its event applies.
    intruder.GroupSids.clear();
    std::unique_ptr<host::HostSync> squatter = desktop_->OpenProcess(intruder);
    // Made before Start, so the control center's creation of this name fails.
    ASSERT_NE(squatter->CreateEventA(0, 0, "Global\\QorWaitApiEvent"), ports::kNullHandle);
    Start();
    CtrlState& s = State();
    EXPECT_EQ(s.Ready, 0);
    EXPECT_EQ(s.WorkerRunning[static_cast<int>(Group::Api)].load(), 0);
    // Only the API worker is missing; the other five run.
    EXPECT_EQ(RunningWorkers(s), 5);
    EXPECT_EQ(TrayIcon(), 228) << "the error icon";
    // A gesture still gets its bookkeeping, but there is nobody to hand it on.
    Cmds().Actions[14] = {101, ""};
    SetGesture(14);
    EXPECT_TRUE(Actions().empty());
    // The gesture worker still records the action.
    EXPECT_EQ(s.Hand.CurrentAction, 101);
}

TEST_F(ControlCenterTest, MissingEntryPointsAreNeverCalled) {
    // The entries are hidden before Start; the control center must look each one up and skip calls
    // to those it cannot find.
    desktop_->Modules().HideEntry("ZYRApix.dll", "ProcessMessage");
    desktop_->Modules().HideEntry("ZYRApix.dll", "SetMouseHookEx");
    desktop_->Modules().HideEntry("ZYRCmds.dll", "GetZYRGestureEventData");
    desktop_->Modules().HideEntry("ZYRCmds.dll", "NotifyEnable");
    Start();
    CtrlState& s = State();
    // Entry points that cannot be found do not fail the start-up.
    EXPECT_EQ(s.Ready, 1);
    EXPECT_FALSE(input_.HookInstalled(ports::kWhMouseLl));
    EXPECT_TRUE(input_.HookInstalled(ports::kWhKeyboardLl));
    EXPECT_FALSE(Contains(Cmds().Calls, "NotifyEnable(1)"));
    // Without the lookup a gesture has no action (not the preset 0, a left click).
    SetGesture(1);
    // The action lookup is one of the hidden entries, so no action is recorded for the gesture.
    EXPECT_EQ(s.Hand.CurrentAction, 0);
    SetScroll(1);
    // With ProcessMessage hidden, the finished scroll is not handed on.
    SetScroll(62);
    EXPECT_TRUE(Actions().empty());
    // At most the keyboard hook's install record remains; no input was synthesized.
    EXPECT_TRUE(input_.Records().size() <= 1u); // only the keyboard hook
}

TEST_F(ControlCenterTest, GrantedAccessLetsAnotherUserWaitAndSetButNotRewriteTheList) {
    Start();
    // Index 0 of every group is checked, and the Users entry must allow exactly wait and set.
    for (const Group group : kGroupOrder) {
        const std::string name = EventName(group, 0);
        SCOPED_TRACE(name);
        bool found = false;
        for (const host::AccessEntry& entry : desktop_->Objects().AccessList(name)) {
            if (entry.Sid == host::kSidUsers) {
                found = true;
                EXPECT_TRUE(entry.Allow);
                // Only kSynchronize | kEventModifyState, so another user can wait on and set the
                // event but not change its access list or owner.
                EXPECT_EQ(entry.Mask, ports::kSynchronize | ports::kEventModifyState);
            }
        }
        EXPECT_TRUE(found);
    }
    // A test event of the other user: wait and set work with the granted rights.
    const ports::Handle both =
        other_->OpenEventA(ports::kSynchronize | ports::kEventModifyState, 0, "Global\\QorWaitRegistryEvent");
    ASSERT_NE(both, ports::kNullHandle);
    // The event is not set yet, so a zero-time wait times out; the open itself succeeded with both
    // rights.
    EXPECT_EQ(other_->WaitForSingleObject(both, 0), ports::kWaitTimeout);
    // Rights beyond those are refused.
    for (const std::uint32_t right :
         {ports::kWriteDac, ports::kWriteOwner, ports::kDelete, ports::kEventAllAccess}) {
        // Each right beyond those granted makes the whole open fail with access denied.
        EXPECT_EQ(other_->OpenEventA(right, 0, "Global\\QorWaitRegistryEvent"), ports::kNullHandle) << right;
        EXPECT_EQ(other_->GetLastError(), ports::kErrorAccessDenied);
    }
    const std::size_t before = Cmds().Calls.size();
    // Setting the registry event as the other user drives exactly one settings reload.
    other_->SetEvent(both);
    desktop_->RunUntilIdle();
    EXPECT_EQ(CmdsCallsSince(before), (Lines{"UpdateRegistry"}));
    other_->CloseHandle(both);
}

TEST_F(ControlCenterTest, GesturesBecomeActionsWithTheirCursor) {
    // Gesture 7 maps to -1, and gesture 9 maps to action 5000 with a path.
    Cmds().Actions = {{14, {101, ""}}, {15, {100, ""}}, {16, {201, ""}},
                      {17, {200, ""}}, {7, {-1, ""}},   {9, {5000, "C:\\x"}}};
    Start();
    for (const int index : {14, 15, 16, 17, 7, 9}) {
        SetGesture(index);
        // Each gesture gets 10 ms, so the action times step by 10.
        desktop_->RunFor(10 * vclock::kMillisecond); // the cursor window comes up on its timer
    }
    // There is no @40 line, because the -1 action of gesture 7 is not handed on.
    EXPECT_EQ(Actions(), (Lines{"101 \"\" 0 0 @0", "100 \"\" 0 0 @10", "201 \"\" 0 0 @20", "200 \"\" 0 0 @30",
                                "5000 \"C:\\x\" 0 0 @50"}));
    Lines shapes;
    for (const std::string& event : DesktopEvents()) {
        if (event.rfind("cursor shape", 0) == 0) {
            shapes.push_back(event);
        }
    }
    // Only four shapes appear for the six gestures.
    EXPECT_EQ(shapes,
              (Lines{"cursor shape 189", "cursor shape 190", "cursor shape 184", "cursor shape 186"}));
    // The -1 gesture did not become current: the previous action is 200, not -1.
    EXPECT_EQ(State().Hand.PreviousAction, 200);
    EXPECT_EQ(State().Hand.CurrentAction, 5000);
}

TEST_F(ControlCenterTest, StartProgramSetsTheCurrentFolderBeforeTheHandOver) {
    Cmds().Actions[8] = {10, "C:\\Apps\\Tool\\tool.exe"};
    Start();
    SetGesture(8);
    // The folder of the path becomes the current folder, and the start passes it as its directory.
    EXPECT_EQ(input_.CurrentDirectory(), "C:\\Apps\\Tool");
    ASSERT_EQ(input_.StartedPrograms().size(), 1u);
    EXPECT_EQ(input_.StartedPrograms()[0].file, "C:\\Apps\\Tool\\tool.exe");
    EXPECT_EQ(input_.StartedPrograms()[0].directory, "C:\\Apps\\Tool");
}

TEST_F(ControlCenterTest, ScrollStepsAreCollectedUntilTheFinish) {
    Start();
    SetScroll(3);  // up 3
    // A later step replaces an earlier one: 3 then 12 sends v=12, not 15.
    SetScroll(12); // up 12
    EXPECT_TRUE(Actions().empty());
    SetScroll(62); // edge finish
    // 4097 is an up scroll, and the cursor shape appears only after its 10 ms timer.
    EXPECT_EQ(Actions(), (Lines{"4097 \"\" 0 12 @0"}));
    desktop_->RunFor(10 * vclock::kMillisecond);
    EXPECT_TRUE(Contains(DesktopEvents(), "cursor shape 188"));
    // 12 steps of 30 units each.
    EXPECT_EQ(input_.Records().back().text, "wheel +360");

    SetScroll(2);      // up 2
    // Left steps start at index 31 (left 1), so 31 + 4 is left 5, just as 16 + 2 further on is
    // down 3.
    SetScroll(31 + 4); // left 5
    SetScroll(61);
    // Up and left together: 4101 is 0x1005 with h=5 and v=2, at time 10 after the earlier 10 ms
    // run.
    EXPECT_EQ(Actions().back(), "4101 \"\" 5 2 @10");
    SetScroll(61); // nothing collected: nothing handed on
    // A finish with nothing collected hands nothing on.
    EXPECT_EQ(Actions().size(), 2u);
}

TEST_F(ControlCenterTest, EventsSetTogetherAreServedLowestIndexFirst) {
    Start();
    // Both set before the scroll worker runs: the step (index 5) before the finish (61).
    for (const int index : {61, 5}) {
        const ports::Handle event =
            other_->OpenEventA(ports::kEventModifyState, 0, EventName(Group::Scroll, index).c_str());
        other_->SetEvent(event);
        other_->CloseHandle(event);
    }
    // Serving step 5 first leaves it collected when the finish is served, which gives one action.
    // Serving the finish first would hand nothing on.
    desktop_->RunUntilIdle();
    EXPECT_EQ(Actions(), (Lines{"4097 \"\" 0 5 @0"}));
}

TEST_F(ControlCenterTest, AHeldRepeatableButtonRepeatsAfterOneSecondThenEveryTenth) {
    Cmds().Actions[1] = {12, ""};
    Start();
    // Action 12 presses Down and is repeatable.
    SetGesture(1); // left button down
    // Held for 1350 ms: after the first action at 0, repeats come at 1000, 1100, 1200 and 1300.
    desktop_->RunFor(1350 * vclock::kMillisecond);
    SetGesture(2); // up
    desktop_->RunFor(1000 * vclock::kMillisecond);
    EXPECT_EQ(Actions(), (Lines{"12 \"\" 0 0 @0", "12 \"\" 0 0 @1000", "12 \"\" 0 0 @1100",
                                "12 \"\" 0 0 @1200", "12 \"\" 0 0 @1300"}));
    Lines keys;
    for (const host::InputRecord& record : input_.Records()) {
        keys.push_back(record.text);
    }
    EXPECT_EQ(CountOf(keys, "key Down down"), 5);
    // Releasing at 1350 kills repeat timer 6.
    EXPECT_TRUE(Contains(timers_, "kill 6 @1350"));
}

TEST_F(ControlCenterTest, AButtonWithAPlainActionDoesNotRepeat) {
    // Action 1 is not repeatable, so there is one action over 3 s.
    Cmds().Actions[5] = {1, ""};
    Start();
    SetGesture(5);
    desktop_->RunFor(3000 * vclock::kMillisecond);
    EXPECT_EQ(Actions(), (Lines{"1 \"\" 0 0 @0"}));
}

TEST_F(ControlCenterTest, AutoScrollRepeatsTheLastScrollUntilItEnds) {
    // Display flag 3 enables auto-scroll.
    Cmds().Display.Flags[3] = 1;
    Start();
    // Down 3 (16 + 2) and a finish give action 4098, a down scroll, with v=3.
    SetScroll(16 + 2); // down 3
    SetScroll(61);
    // Gesture 26 starts repeating the last scroll every 100 ms, and gesture 27 stops it.
    SetGesture(26);
    EXPECT_TRUE(zyrapix::CurrentState().AutoScroll);
    // 350 ms gives repeats at 100, 200 and 300.
    desktop_->RunFor(350 * vclock::kMillisecond);
    SetGesture(27);
    desktop_->RunFor(500 * vclock::kMillisecond);
    EXPECT_EQ(Actions(),
              (Lines{"4098 \"\" 0 3 @0", "4098 \"\" 0 3 @100", "4098 \"\" 0 3 @200", "4098 \"\" 0 3 @300"}));
    EXPECT_FALSE(zyrapix::CurrentState().AutoScroll);

    // Started again, and stopped by the mouse status event this time.
    SetGesture(26);
    // 150 ms gives one repeat at 100, which brings the total to 5; no more follow after the mouse
    // status event.
    desktop_->RunFor(150 * vclock::kMillisecond);
    Set("Global\\ZYRMouseStatusEvent");
    desktop_->RunFor(500 * vclock::kMillisecond);
    EXPECT_EQ(Actions().size(), 5u);
    EXPECT_FALSE(zyrapix::CurrentState().AutoScroll);
}

TEST_F(ControlCenterTest, AutoScrollNeedsADisplaySwitch) {
    // Without display flag 3, gesture 26 repeats nothing.
    Start();
    SetScroll(1);
    SetScroll(61);
    SetGesture(26);
    desktop_->RunFor(500 * vclock::kMillisecond);
    EXPECT_EQ(Actions().size(), 1u);
    EXPECT_FALSE(zyrapix::CurrentState().AutoScroll);
}

TEST_F(ControlCenterTest, FavouritesOpenOnlyWithEntriesAndHoldBackPageSwipesWhileOpen) {
    Cmds().Actions = {{20, {20, ""}}, {19, {301, ""}}};
    Start();
    // An empty list: nothing at all.
    SetGesture(20);
    EXPECT_EQ(Favorites().Calls, (Lines{"SetFavoriteHWnd"}));
    EXPECT_TRUE(Actions().empty());

    Cmds().FavoriteCount = 2;
    // FavoriteCount is read with the settings, so the registry event reloads them before the next
    // gesture.
    Set("Global\\QorWaitRegistryEvent"); // the settings are read again
    // StayOpen keeps FavoriteShow from returning until the close event.
    Favorites().StayOpen = true;
    SetGesture(20);
    EXPECT_EQ(Favorites().Calls, (Lines{"SetFavoriteHWnd", "FavoriteShow"}));
    EXPECT_EQ(State().FavoritesIdle.load(), 0);
    SetGesture(19);
    // While the window is open, the page swipe is recorded but held back from the hook library.
    EXPECT_EQ(State().Hand.CurrentAction, 301);
    EXPECT_TRUE(Actions().empty());
    // A second request while open waits for the window to close.
    SetGesture(20);
    // The close event ends the call, and FavoritesIdle goes back to 1.
    SetOwn(kFavoriteCloseEvent);
    EXPECT_EQ(Favorites().Calls, (Lines{"SetFavoriteHWnd", "FavoriteShow", "FavoriteShow closed"}));
    EXPECT_EQ(State().FavoritesIdle.load(), 1);
    Favorites().StayOpen = false;
    SetGesture(19);
    // Once the window is closed, the swipe is handed on.
    EXPECT_EQ(Actions(), (Lines{"301 \"\" 0 0 @0"}));
}

TEST_F(ControlCenterTest, SolvaneEventsDriveTheTrayAndTheCursor) {
    Start();
    // SetTrayState by the Solvane state: the icon of each.
    const struct {
        int Index;
        int Icon;
    } steps[] = {
        {13, 232}, // vertical edge scroll in
        {2, 232},  // Finger1_0: the tray keeps the edge icon
        {6, 243},  // Finger2 (0x500): the edge display ends
        {9, 244},  // left button (0x510)
        {12, 243}, // released
    };
    // The steps apply in order to one state, so each icon depends on the steps before it.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Index);
        SetSolvane(step.Index);
        EXPECT_EQ(TrayIcon(), step.Icon);
    }
}

TEST_F(ControlCenterTest, DetectUiRefreshesSettingsAndApix) {
    Cmds().Display.Flags[16] = 1; // a pad with a light: the light timer shows its restarts
    Start();
    const std::size_t before = Cmds().Calls.size();
    // Cleared so that only this event's timer changes are seen.
    timers_.clear();
    // Solvane index 1 rereads the device data and flags, rewrites the settings, updates the hook
    // library again and restarts the light timer at 300 ms.
    SetSolvane(1);
    EXPECT_EQ(CmdsCallsSince(before), (Lines{"GetKBCData", "GetUIDisplay", "UpdateRegistry"}));
    EXPECT_EQ(zyrapix::CurrentState().UpdateCount, 2);
    EXPECT_EQ(timers_, (Lines{"kill 4 @0", "start 4 300ms @0"}));
}

TEST_F(ControlCenterTest, RegistryWorkerReactsByIndex) {
    Cmds().Display.Flags[16] = 1; // a pad with a light: the light timer shows its restarts
    Start();
    // The settings applet's main page (a stand-in in the user's session), to see it told to refresh.
    ports::Sync& own = desktop_->Sync();
    // Created by this process as auto-reset, so the wait below both checks the event and clears it
    // for the next row.
    const ports::Handle mainPage = own.CreateEventA(0, 0, "Global\\ZYRMainPageUpdateUIRealtimeEvent");
    struct Row {
        const char* event;
        Lines cmds;
        Lines timers;
        bool trayShown; // the tray icon was shown again (ApplyIconType)
        bool mainPage;
        // How many times the hook library's refresh count rose.
        int refreshFlags;
    };
    // The registry and UI events both reload the settings and show the tray again. The registry
    // event restarts light timer 4 at 50 ms and counts a hook-library refresh; the UI event
    // restarts it at 300 ms and sets the main page event. The mouse status event only kills timer
    // 3.
    const Row rows[] = {
        {"Global\\QorWaitRegistryEvent",
         {"UpdateRegistry"},
         {"kill 4 @0", "start 4 50ms @0"},
         true,
         false,
         1},
        {"Global\\QorWaitDisableWhenTypeEvent", {"DisableWhenType(1)"}, {}, false, false, 0},
        {"Global\\QorWaitUIUpdateEvent",
         {"UpdateRegistry"},
         {"kill 4 @0", "start 4 300ms @0"},
         true,
         true,
         0},
        {"Global\\ZYRSmartMotionSlowDownDownEvent", {"SmartMotionSlowDown(1)"}, {}, false, false, 0},
        {"Global\\ZYRSmartMotionSlowDownUpEvent", {"SmartMotionSlowDown(0)"}, {}, false, false, 0},
        {"Global\\ZYRMouseStatusEvent", {}, {"kill 3 @0"}, false, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.event);
        const std::size_t cmdsBefore = Cmds().Calls.size();
        const std::size_t desktopBefore = DesktopEvents().size();
        const int refreshBefore = zyrapix::CurrentState().RefreshCount;
        // Cleared per row, so each row lists only its own kills and starts.
        timers_.clear();
        Set(row.event);
        EXPECT_EQ(CmdsCallsSince(cmdsBefore), row.cmds);
        EXPECT_EQ(timers_, row.timers);
        EXPECT_EQ(DesktopEvents().size() > desktopBefore, row.trayShown);
        // A zero-time wait returns kWaitObject0 only if this row set the event, and it consumes
        // the signal.
        EXPECT_EQ(own.WaitForSingleObject(mainPage, 0) == ports::kWaitObject0, row.mainPage);
        EXPECT_EQ(zyrapix::CurrentState().RefreshCount - refreshBefore, row.refreshFlags);
    }
    own.CloseHandle(mainPage);
}

TEST_F(ControlCenterTest, SuspendStopsAllWorkersAndResumeRestartsThemAndHandsOverAgain) {
    Start();
    CtrlState& s = State();
    // The UI thread plus six workers.
    const std::size_t liveBefore = desktop_->Scheduler().LiveThreads();
    EXPECT_EQ(liveBefore, 7u);
    // The workers end on their own turn; RunUntilIdle lets them finish, which leaves only the UI
    // thread.
    SuspendWorkers(s);
    desktop_->RunUntilIdle();
    EXPECT_EQ(desktop_->Scheduler().LiveThreads(), 1u);
    EXPECT_EQ(RunningWorkers(s), 0);
    Cmds().Actions[14] = {101, ""};
    // No worker is waiting, so the gesture stays set in its event.
    SetGesture(14);
    EXPECT_TRUE(Actions().empty());

    const std::size_t before = Cmds().Calls.size();
    // Resume repeats the start-up's hand-overs and refresh steps without opening the device again.
    ResumeWorkers(s);
    desktop_->RunUntilIdle();
    EXPECT_EQ(desktop_->Scheduler().LiveThreads(), 7u);
    EXPECT_EQ(RunningWorkers(s), 6);
    // The restarted gesture worker serves the pending gesture whenever it gets its turn.
    Lines resumed = CmdsCallsSince(before);
    // The pending gesture's lookup can fall anywhere among the resume calls, so it is counted and
    // removed before the ordered comparison.
    EXPECT_EQ(CountOf(resumed, "GetZYRGestureEventData(14)"), 1);
    resumed.erase(std::remove(resumed.begin(), resumed.end(), "GetZYRGestureEventData(14)"), resumed.end());
    EXPECT_EQ(resumed, (Lines{"CreateZYRGestureEventToKernel", "CreateZYRScrollEventToKernel",
                              "CreateZYRSolvaneEventToKernel", "GetKBCData", "GetUIDisplay", "UpdateRegistry",
                              "NotifyEnable(1)"}));
    // The gesture set while the workers were stopped stayed pending in its auto-reset event.
    EXPECT_EQ(Actions(), (Lines{"101 \"\" 0 0 @0"}));
    SetGesture(14);
    // Later gestures are served as usual.
    EXPECT_EQ(Actions().size(), 2u);
}

// A disconnect while the favourites window is open cannot stop its worker: the worker is inside the
// favourites library until the window closes. The reconnect keeps that worker (no second thread on
// its context, nothing left untracked), which goes on serving once the window closes; the shutdown
// then waits for it before the libraries go.
TEST_F(ControlCenterTest, AReconnectWhileAWorkerIsBusyKeepsThatWorkerAndStartsNoTwin) {
    Favorites().StayOpen = true;
    Start();
    CtrlState& s = State();
    // Opens the favourites settings window; with StayOpen set, the worker stays inside the library
    // call.
    Set("Global\\QorSetFavoriteEvent");
    ASSERT_EQ(Favorites().Calls, (Lines{"SetFavoriteHWnd", "FavoriteSetting"}));
    ASSERT_EQ(desktop_->Scheduler().LiveThreads(), 7u);

    SuspendWorkers(s);
    desktop_->RunUntilIdle();
    EXPECT_EQ(desktop_->Scheduler().LiveThreads(), 2u) << "the UI thread and the busy favourites worker";
    EXPECT_EQ(RunningWorkers(s), 1) << "a worker inside a library call is still running";

    // Resume starts five fresh workers and keeps the busy one, which is counted as running, giving
    // seven threads and six running workers.
    ResumeWorkers(s);
    desktop_->RunUntilIdle();
    EXPECT_EQ(desktop_->Scheduler().LiveThreads(), 7u);
    EXPECT_EQ(RunningWorkers(s), 6);

    // Closing the window returns the worker to its loop, and the stop that resume took back must
    // not end it now.
    SetOwn(kFavoriteCloseEvent);
    EXPECT_EQ(desktop_->Scheduler().LiveThreads(), 7u) << "the stop taken back is not taken later";
    Set("Global\\QorSetFavoriteEvent");
    // The kept worker serves the next request.
    EXPECT_EQ(Favorites().Calls,
              (Lines{"SetFavoriteHWnd", "FavoriteSetting", "FavoriteSetting closed", "FavoriteSetting"}));
    SetOwn(kFavoriteCloseEvent);

    // Disconnected again while it is busy, and shut down after the window closed.
    Set("Global\\QorSetFavoriteEvent");
    // Suspend, resume and suspend again while the worker is busy: only the last request, a stop,
    // must apply when the window closes.
    SuspendWorkers(s);
    desktop_->RunUntilIdle();
    ResumeWorkers(s);
    desktop_->RunUntilIdle();
    SuspendWorkers(s);
    desktop_->RunUntilIdle();
    EXPECT_EQ(desktop_->Scheduler().LiveThreads(), 2u);
    SetOwn(kFavoriteCloseEvent);
    EXPECT_EQ(desktop_->Scheduler().LiveThreads(), 1u) << "the stop asked for last is taken";
    EXPECT_EQ(RunningWorkers(s), 0);
    // The shutdown comes after every worker has ended, so the favourites library unloads with no
    // calls into freed libraries.
    Broadcast("RegZYRCloseWM");
    EXPECT_TRUE(ProgramEnded());
    EXPECT_EQ(desktop_->Scheduler().LiveThreads(), 0u);
    EXPECT_EQ(Cmds().CallsWhileUnloaded, 0);
    EXPECT_FALSE(desktop_->Modules().Loaded("ZYRFavorite.dll"));
}

// Reconnecting again and again opens no handle that is not closed: the events made anew replace the
// old ones, and every ended worker's thread handle is closed.
TEST_F(ControlCenterTest, ReconnectsLeaveNoHandlesBehind) {
    Start();
    CtrlState& s = State();
    // The number of open handles after start-up, used as the baseline.
    const std::size_t open = desktop_->Sync().OpenHandles();
    for (int round = 0; round < 3; ++round) {
        SuspendWorkers(s);
        desktop_->RunUntilIdle();
        ResumeWorkers(s);
        desktop_->RunUntilIdle();
    }
    // After three rounds the count is unchanged.
    EXPECT_EQ(desktop_->Sync().OpenHandles(), open);
    EXPECT_EQ(RunningWorkers(s), 6);
    Cmds().Actions[14] = {101, ""};
    SetGesture(14);
    EXPECT_EQ(Actions(), (Lines{"101 \"\" 0 0 @0"}));
}

// A worker whose wait fails (its group's event could not be made) ends and says so, so the next
// creation of the events starts it again.
TEST_F(ControlCenterTest, AWorkerWhoseWaitFailedIsStartedAgain) {
    host::Identity intruder = host::Identity::OtherUser(0xB00, "intruder.exe");
    intruder.GroupSids.clear();
    std::unique_ptr<host::HostSync> squatter = desktop_->OpenProcess(intruder);
    // The favourites event's name is taken before Start, so that group's event cannot be made.
    const ports::Handle taken = squatter->CreateEventA(0, 0, "Global\\QorSetFavoriteEvent");
    ASSERT_NE(taken, ports::kNullHandle);
    Start();
    CtrlState& s = State();
    EXPECT_EQ(s.WorkerRunning[static_cast<int>(Group::Favorite)].load(), 0);
    // The UI thread plus five workers, since the favourites worker ended after its failed wait.
    EXPECT_EQ(desktop_->Scheduler().LiveThreads(), 6u);

    squatter->CloseHandle(taken);
    // With the name free again, the events are made anew and the ended worker starts; the other
    // workers are not doubled.
    EXPECT_TRUE(CreateEventsAndWorkers(s));
    desktop_->RunUntilIdle();
    EXPECT_EQ(RunningWorkers(s), 6);
    EXPECT_EQ(desktop_->Scheduler().LiveThreads(), 7u);
    Set("Global\\QorSetFavoriteEvent");
    EXPECT_EQ(Favorites().Calls, (Lines{"SetFavoriteHWnd", "FavoriteSetting"}));
}

TEST_F(ControlCenterTest, ShutdownOnTheCloseMessageRunsItsStepsAndUnloadsAfterTheWorkers) {
    Cmds().Actions[14] = {101, ""};
    Start();
    const std::size_t before = Cmds().Calls.size();
    // A gesture arrives together with the close request.
    const ports::Handle zoom = other_->OpenEventA(ports::kEventModifyState, 0, "Global\\ZYRGesture_Zoom_In");
    other_->SetEvent(zoom);
    other_->CloseHandle(zoom);
    // The parameters are arbitrary; the close runs whatever they are.
    Broadcast("RegZYRCloseWM", 0xDEAD, -77);
    EXPECT_TRUE(ProgramEnded());
    EXPECT_EQ(desktop_->Scheduler().LiveThreads(), 0u);
    // The close message turns notifications off, which the plain WM_CLOSE below does not.
    EXPECT_TRUE(Contains(CmdsCallsSince(before), "NotifyEnable(0)"));
    // Neither library is called after it has been freed, because the workers end before the
    // unloading.
    EXPECT_EQ(Cmds().CallsWhileUnloaded, 0);
    EXPECT_EQ(apixCallsWhileUnloaded_, 0);
    EXPECT_FALSE(input_.HookInstalled(ports::kWhMouseLl));
    EXPECT_FALSE(input_.HookInstalled(ports::kWhKeyboardLl));
    EXPECT_EQ(TrayIcon(), 0) << "the tray icon is gone";
    Lines frees;
    for (const std::string& line : desktop_->Modules().Log()) {
        if (line.rfind("free ", 0) == 0) {
            frees.push_back(line);
        }
    }
    // The libraries are freed in this order, which is not the reverse of the load order.
    EXPECT_EQ(frees, (Lines{"free ZYRApix.dll", "free ZYRCmds.dll", "free ZYRFavorite.dll"}));
    EXPECT_FALSE(desktop_->Messages().IsWindow(State().MainWindow));
    // The single-instance mutex goes away with the program.
    EXPECT_FALSE(desktop_->Objects().MutexExists(kInstanceMutexName));
    EXPECT_TRUE(Contains(timers_, "kill 1 @0"));
}

TEST_F(ControlCenterTest, KeysAreSwallowedAndAPlainCloseEndsWithoutTheShutdownSteps) {
    Start();
    CtrlState& s = State();
    ports::Messages& messages = desktop_->Messages();
    // Key downs, including system keys, are swallowed, and none of them ends the program.
    for (const std::uint32_t message : {ports::kWmKeyDown, ports::kWmSysKeyDown}) {
        for (const ports::WParam key :
             {ports::WParam{ports::kVkEscape}, ports::WParam{ports::kVkReturn}, ports::WParam{0x73}}) {
            messages.PostMessageA(s.MainWindow, message, key, 0);
            desktop_->RunUntilIdle();
            EXPECT_FALSE(ProgramEnded()) << message << " " << key;
        }
    }
    const std::size_t before = Cmds().Calls.size();
    // A plain WM_CLOSE ends the program without the steps of the close broadcast, so
    // NotifyEnable(0) is not sent.
    messages.PostMessageA(s.MainWindow, ports::kWmClose, 0, 0);
    desktop_->RunUntilIdle();
    EXPECT_TRUE(ProgramEnded());
    EXPECT_FALSE(Contains(CmdsCallsSince(before), "NotifyEnable(0)"));
    EXPECT_EQ(desktop_->Scheduler().LiveThreads(), 0u) << "the workers end with the program";
}

TEST_F(ControlCenterTest, AnyOtherMessageWithAnyParametersLeavesItRunning) {
    Cmds().Actions[14] = {101, ""};
    Start();
    CtrlState& s = State();
    ports::Messages& messages = desktop_->Messages();
    // Parameter edges: small values, the largest unsigned wParam, and negative and sign-bit
    // lParams.
    const ports::WParam wParams[] = {0, 1, 2, 3, 6, 0xFFFF, ~ports::WParam{0}};
    const ports::LParam lParams[] = {0, -1, 0x7FFFFFFF, static_cast<ports::LParam>(0x8000000000000000ull)};
    for (const std::uint32_t message :
         {ports::kWmTimer, ports::kWmCommand, ports::kWmUser, ports::kWmApp, ports::kWmNull,
          ports::kWmSettingChange, messages.RegisterWindowMessageA("DunmarAcpiHotKeyEvent"),
          messages.RegisterWindowMessageA("ZYRWare"),
          messages.RegisterWindowMessageA("SolvaneMessageEvent")}) {
        for (const ports::WParam w : wParams) {
            for (const ports::LParam l : lParams) {
                // IDOK and IDCANCEL sent as WM_COMMAND end the dialog, so they are left out.
                if (message == ports::kWmCommand && (w == ports::kIdOk || w == ports::kIdCancel)) {
                    continue; // the dialog's own end
                }
                messages.PostMessageA(s.MainWindow, message, w, l);
            }
        }
    }
    desktop_->RunUntilIdle();
    EXPECT_FALSE(ProgramEnded());
    // Timer 3 and 6 ticks posted by hand hand the current action on; nothing else happened.
    const std::size_t handed = Actions().size();
    SetGesture(14);
    EXPECT_EQ(Actions().size(), handed + 1);
    EXPECT_EQ(Actions().back(), "101 \"\" 0 0 @0");
}

} // namespace
} // namespace zyrctrl::test
