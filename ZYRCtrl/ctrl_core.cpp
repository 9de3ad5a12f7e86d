// The control center's operations over its shared state.
//
// Library calls: every entry point is called only when it was bound, so a missing library or entry
// leaves its steps out. Workers also check Closing before each call: at shutdown the libraries are
// unloaded only after every worker has ended, and a worker that did not end in time finds Closing
// set and calls nothing more.
//
// Hazards: the refreshes run on the UI thread and on two workers at once; they fill private copies
// of the settings records and swap them in under SettingsMutex. Nothing blocking (no port call, no
// library call) runs under SettingsMutex, HandOverMutex or BookMutex: the host's deterministic
// scheduler only switches threads at port waits, so a thread holding one of them while blocked
// would stall every other.
#include "ZYRCtrl/ctrl_core.h"

#include "ZYRCtrl/ctrl_desktop.h"

#include <cstring>
#include <string>

namespace zyrctrl {

namespace {

template <typename F>
void Bind(ports::Modules& modules, ports::ModuleHandle module, const char* name, F* entry) {
    *entry = reinterpret_cast<F>(modules.GetProcAddress(module, name));
}

void Trace(CtrlState& state, const char* kind, const std::string& text) {
    if (state.Ports.Trace) {
        state.Ports.Trace(kind, text);
    }
}

bool Open(const CtrlState& state) {
    return !state.Closing.load();
}

ports::Handle EventOf(CtrlState& state, Group group, int index) {
    return state.Events[static_cast<int>(group)][index];
}

void SetGroupEvent(CtrlState& state, Group group, int index) {
    const ports::Handle event = EventOf(state, group, index);
    if (event != ports::kNullHandle) {
        state.Ports.Sync->SetEvent(event);
    }
}

// UpdateRegistry into private copies, then swapped in whole.
void UpdateRecords(CtrlState& state) {
    if (state.Cmds.UpdateRegistry == nullptr || !Open(state)) {
        return;
    }
    Settings fresh = CopySettings(state);
    state.Cmds.UpdateRegistry(&fresh.Main, &fresh.Pad, &fresh.Aux, &fresh.Favorites);
    std::lock_guard<std::mutex> lock(state.SettingsMutex);
    state.Records.Main = fresh.Main;
    state.Records.Pad = fresh.Pad;
    state.Records.Aux = fresh.Aux;
    state.Records.Favorites = fresh.Favorites;
}

void UpdateDisplay(CtrlState& state) {
    if (state.Cmds.GetUIDisplay == nullptr || !Open(state)) {
        return;
    }
    zyrcmds::DisplayFlags flags;
    {
        std::lock_guard<std::mutex> lock(state.SettingsMutex);
        flags = state.Records.Display;
    }
    state.Cmds.GetUIDisplay(&flags);
    std::lock_guard<std::mutex> lock(state.SettingsMutex);
    state.Records.Display = flags;
}

void UpdateApix(CtrlState& state) {
    if (state.Apix.UpdateApixData == nullptr || !Open(state)) {
        return;
    }
    Settings copy = CopySettings(state);
    state.Apix.UpdateApixData(copy.Main, copy.Pad);
}

void CallCmds(CtrlState& state, std::int32_t (*entry)()) {
    if (entry != nullptr && Open(state)) {
        entry();
    }
}

void CallCmds(CtrlState& state, std::int32_t (*entry)(std::int32_t), std::int32_t value) {
    if (entry != nullptr && Open(state)) {
        entry(value);
    }
}

void SetHookFlag(CtrlState& state, std::int32_t kind, std::int32_t value) {
    if (state.Apix.SetHookFlag != nullptr && Open(state)) {
        state.Apix.SetHookFlag(kind, value);
    }
}

std::int32_t IconTypeOf(CtrlState& state) {
    std::lock_guard<std::mutex> lock(state.SettingsMutex);
    return state.Records.Main.IconType;
}

// ---- The repeating hand-overs ----
//
// Auto scroll (timer 3) and a held button (timer 6) hand the current action on again and again
// until an event ends them. When the control center stops listening (workers stopped, suspend,
// lock, end of session, the pad switched off) or another action takes the hand-over, that event
// may never come: these end them instead.

void StartAutoScroll(CtrlState& state) {
    SetHookFlag(state, zyrapix::kHookFlagAutoScroll, 1);
    bool started = false;
    {
        std::lock_guard<std::mutex> lock(state.RepeatMutex);
        if (state.Listening) {
            state.AutoScrollActive = true;
            StartTimer(state, kTimerAutoScroll, kAutoScrollPeriodMs);
            started = true;
        }
    }
    if (!started) {
        SetHookFlag(state, zyrapix::kHookFlagAutoScroll, 0);
    }
}

// With `always` the steps run even when no auto scroll was running (the end event and the mouse
// status event do so).
void EndAutoScroll(CtrlState& state, bool always) {
    bool running = false;
    {
        std::lock_guard<std::mutex> lock(state.RepeatMutex);
        running = state.AutoScrollActive;
        state.AutoScrollActive = false;
        if (running || always) {
            StopTimer(state, kTimerAutoScroll);
        }
    }
    if (running || always) {
        SetHookFlag(state, zyrapix::kHookFlagAutoScroll, 0);
        HideGestureCursor(state);
    }
}

void StartButtonRepeat(CtrlState& state, std::int32_t action) {
    {
        std::lock_guard<std::mutex> lock(state.HandOverMutex);
        state.Hand.CurrentAction = action;
    }
    std::lock_guard<std::mutex> lock(state.RepeatMutex);
    if (!state.Listening) {
        return;
    }
    state.RepeatActive = true;
    state.RepeatStarted.store(0);
    StartTimer(state, kTimerButtonRepeat, kRepeatFirstMs);
}

void EndButtonRepeat(CtrlState& state, bool always) {
    std::lock_guard<std::mutex> lock(state.RepeatMutex);
    const bool running = state.RepeatActive;
    state.RepeatActive = false;
    state.RepeatStarted.store(0);
    if (running || always) {
        StopTimer(state, kTimerButtonRepeat);
    }
}

// ---- The six workers ----

void ApiReact(CtrlState& state) {
    HandOver hand;
    {
        std::lock_guard<std::mutex> lock(state.HandOverMutex);
        hand = state.Hand;
    }
    if (state.Apix.ProcessMessage == nullptr || !Open(state)) {
        return;
    }
    char path[zyrapix::kPathBufferSize] = {};
    std::strncpy(path, hand.ActionPath.c_str(), sizeof path - 1);
    state.Apix.ProcessMessage(hand.CurrentAction, path, 0, hand.PublishedH, hand.PublishedV, 0, 0);
}

void RegistryReact(CtrlState& state, int index) {
    switch (index) {
    case kRegistryWait:
        RefreshFromRegistry(state);
        break;
    case kRegistryDisableWhenType:
        CallCmds(state, state.Cmds.DisableWhenType, 1);
        break;
    case kRegistryUIUpdate:
        RefreshForUI(state);
        break;
    case kRegistrySlowDownDown:
        CallCmds(state, state.Cmds.SmartMotionSlowDown, 1);
        break;
    case kRegistrySlowDownUp:
        CallCmds(state, state.Cmds.SmartMotionSlowDown, 0);
        break;
    case kRegistryMouseStatus:
        EndAutoScroll(state, true);
        break;
    default:
        break;
    }
}

void GestureReact(CtrlState& state, int index) {
    std::int32_t action = 0;
    std::string path;
    if (state.Cmds.GetZYRGestureEventData == nullptr || !Open(state)) {
        // Without the lookup no gesture has an action (the preset 0 would be a left click).
        action = -1;
    } else {
        state.Cmds.GetZYRGestureEventData(&action, &path, index);
    }
    GestureFacts facts;
    facts.FavoritesIdle = state.FavoritesIdle.load() == 1;
    {
        std::lock_guard<std::mutex> lock(state.SettingsMutex);
        facts.FavoriteCount = state.Records.Favorites.Count;
        facts.Scroll2Display = state.Records.Display.Flags[3] == 1;
        facts.EdgeScrollDisplay = state.Records.Display.Flags[14] == 1;
    }
    const GesturePlan plan = PlanGesture(index, action, facts);
    if (plan.AutoScrollOn) {
        StartAutoScroll(state);
    }
    if (plan.AutoScrollOff) {
        EndAutoScroll(state, true);
    }
    if (plan.SetCursor) {
        state.GestureCursor.store(plan.Cursor);
        if (plan.Cursor != kNoCursor) {
            ShowGestureCursor(state, plan.Cursor);
        }
    }
    if (plan.Record) {
        // A new current action: a running repeat would hand it on in place of its own.
        EndAutoScroll(state, false);
        if (!plan.RepeatStart) {
            EndButtonRepeat(state, false);
        }
    }
    if (plan.RepeatStart) {
        StartButtonRepeat(state, action);
    }
    if (plan.RepeatStop) {
        EndButtonRepeat(state, true);
    }
    if (plan.OpenFavorites) {
        SetGroupEvent(state, Group::Favorite, kFavoriteWait);
    }
    if (plan.Record) {
        std::lock_guard<std::mutex> lock(state.HandOverMutex);
        state.Hand.PreviousAction = state.Hand.CurrentAction;
        state.Hand.CurrentAction = action;
        state.Hand.ActionPath = path;
    }
    if (plan.ChangeDirectory) {
        state.Ports.Input->SetCurrentDirectoryA(FolderOfPath(path).c_str());
    }
    if (plan.HandOn) {
        HandOn(state);
    }
}

void ScrollReact(CtrlState& state, int index) {
    int cursor = state.GestureCursor.load();
    const ScrollOutcome outcome = CollectScroll(&state.Scroll, index, &cursor);
    state.GestureCursor.store(cursor);
    if (!outcome.HandOn) {
        return;
    }
    EndButtonRepeat(state, false);
    {
        std::lock_guard<std::mutex> lock(state.HandOverMutex);
        state.Hand.CurrentAction = outcome.Action;
        state.Hand.PublishedH = outcome.H;
        state.Hand.PublishedV = outcome.V;
    }
    HandOn(state);
    if (outcome.ShowCursor) {
        ShowGestureCursor(state, cursor);
    }
}

void SolvaneReact(CtrlState& state, int index) {
    const bool trayDynamic = TrayMode(state) == 1;
    SolvaneOutcome outcome;
    {
        std::lock_guard<std::mutex> lock(state.BookMutex);
        outcome = TrackSolvane(&state.Solvane, index, trayDynamic);
    }
    if (outcome.DetectUI) {
        RefreshForDetect(state);
    }
    if (outcome.HideCursor) {
        HideGestureCursor(state);
    }
    if (outcome.ShowTray) {
        SetTrayState(state, outcome.TrayState, kTrayAdd);
    }
}

void FavoriteReact(CtrlState& state, int index) {
    FavoriteShowFn call = nullptr;
    if (index == kFavoriteWait) {
        call = state.Favorite.FavoriteShow;
    } else if (index == kFavoriteSet) {
        call = state.Favorite.FavoriteSetting;
    }
    if (call == nullptr || !Open(state)) {
        return;
    }
    state.FavoritesIdle.store(0);
    call();
    state.FavoritesIdle.store(1);
}

} // namespace

// ---- Libraries ----

void BindFavorite(CtrlState& state) {
    ports::Modules& modules = *state.Ports.Modules;
    state.FavoriteModule = modules.LoadLibraryA(kFavoriteFile);
    if (state.FavoriteModule == ports::kNoModule) {
        return;
    }
    Bind(modules, state.FavoriteModule, "SetFavoriteHWnd", &state.Favorite.SetFavoriteHWnd);
    Bind(modules, state.FavoriteModule, "FavoriteShow", &state.Favorite.FavoriteShow);
    Bind(modules, state.FavoriteModule, "FavoriteSetting", &state.Favorite.FavoriteSetting);
}

void BindApix(CtrlState& state) {
    ports::Modules& modules = *state.Ports.Modules;
    state.ApixModule = modules.LoadLibraryA(kApixFile);
    if (state.ApixModule == ports::kNoModule) {
        return;
    }
    const ports::ModuleHandle m = state.ApixModule;
    ApixEntries& e = state.Apix;
    Bind(modules, m, "SetHwnd", &e.SetHwnd);
    Bind(modules, m, "SetApixOSVersion", &e.SetApixOSVersion);
    Bind(modules, m, "SetMouseHookEx", &e.SetMouseHookEx);
    Bind(modules, m, "SetKBHookEx", &e.SetKBHookEx);
    Bind(modules, m, "UnMouseHookEx", &e.UnMouseHookEx);
    Bind(modules, m, "UnKBHookEx", &e.UnKBHookEx);
    Bind(modules, m, "UpdateApixData", &e.UpdateApixData);
    Bind(modules, m, "SetHookFlag", &e.SetHookFlag);
    Bind(modules, m, "ProcessMessage", &e.ProcessMessage);
}

void BindCmds(CtrlState& state) {
    ports::Modules& modules = *state.Ports.Modules;
    state.CmdsModule = modules.LoadLibraryA(kCmdsFile);
    if (state.CmdsModule == ports::kNoModule) {
        return;
    }
    const ports::ModuleHandle m = state.CmdsModule;
    CmdsEntries& e = state.Cmds;
    Bind(modules, m, "DispatchCreate", &e.DispatchCreate);
    Bind(modules, m, "CreateZYRGestureEventToKernel", &e.CreateZYRGestureEventToKernel);
    Bind(modules, m, "CreateZYRScrollEventToKernel", &e.CreateZYRScrollEventToKernel);
    Bind(modules, m, "CreateZYRSolvaneEventToKernel", &e.CreateZYRSolvaneEventToKernel);
    Bind(modules, m, "GetZYRGestureEventData", &e.GetZYRGestureEventData);
    Bind(modules, m, "UpdateRegistry", &e.UpdateRegistry);
    Bind(modules, m, "GetKBCData", &e.GetKBCData);
    Bind(modules, m, "WriteMainRegistry", &e.WriteMainRegistry);
    Bind(modules, m, "GetDebugData", &e.GetDebugData);
    Bind(modules, m, "SuspendEnableKernelData", &e.SuspendEnableKernelData);
    Bind(modules, m, "GetUIDisplay", &e.GetUIDisplay);
    Bind(modules, m, "SetOsVersion", &e.SetOsVersion);
    Bind(modules, m, "NotifyEnable", &e.NotifyEnable);
    Bind(modules, m, "SwapButton", &e.SwapButton);
    Bind(modules, m, "DisableWhenUSBMouse", &e.DisableWhenUSBMouse);
    Bind(modules, m, "SmartMotionSlowDown", &e.SmartMotionSlowDown);
    Bind(modules, m, "DisableWhenType", &e.DisableWhenType);
    Bind(modules, m, "APGestureSelect", &e.APGestureSelect);
    Bind(modules, m, "LightSetting", &e.LightSetting);
    Bind(modules, m, "GetHIDMouseIgnore", &e.GetHIDMouseIgnore);
}

// ---- Events and workers ----

std::uint32_t GrantUsersAccess(ports::Sync& sync, const char* name) {
    ports::Sid* users = nullptr;
    if (sync.AllocateAndInitializeSid(&ports::kSecurityNtAuthority, 2, ports::kSecurityBuiltinDomainRid,
                                      ports::kDomainAliasRidUsers, 0, 0, 0, 0, 0, 0, &users) == 0) {
        const std::uint32_t error = sync.GetLastError();
        return error != 0 ? error : ports::kErrorInvalidParameter;
    }
    ports::Acl* oldAcl = nullptr;
    ports::SecurityDescriptor* descriptor = nullptr;
    std::uint32_t error = sync.GetNamedSecurityInfoA(name, ports::kSeKernelObject,
                                                     ports::kDaclSecurityInformation, &oldAcl, &descriptor);
    if (error == 0) {
        // Wait and set only: GENERIC_ALL would also let any user rewrite the access list or take
        // ownership of the control center's events.
        ports::ExplicitAccess entry;
        entry.AccessPermissions = kUsersEventRights;
        entry.AccessMode = ports::kGrantAccess;
        entry.Inheritance = ports::kSubContainersAndObjectsInherit;
        entry.Trustee.TrusteeForm = ports::kTrusteeIsSid;
        entry.Trustee.TrusteeType = ports::kTrusteeIsGroup;
        entry.Trustee.Name = users;
        ports::Acl* newAcl = nullptr;
        error = sync.SetEntriesInAclA(1, &entry, oldAcl, &newAcl);
        if (error == 0) {
            error = sync.SetNamedSecurityInfoA(name, ports::kSeKernelObject, ports::kDaclSecurityInformation,
                                               newAcl);
        }
        if (newAcl != nullptr) {
            sync.LocalFree(newAcl);
        }
    }
    if (descriptor != nullptr) {
        sync.LocalFree(descriptor);
    }
    sync.FreeSid(users);
    return error;
}

namespace {

// Whether the worker of `context` still runs and goes on serving its group. A worker that was asked
// to stop and has not taken its stop yet -- it is busy in a favourites window or in the hook
// library -- is kept: the stop is taken back, and no second thread is ever started on its context.
// A worker that is ending is waited for (its last steps block on nothing) and its handle closed.
bool KeepOrReapWorker(CtrlState& state, WorkerContext& context) {
    if (context.Thread == ports::kNullHandle) {
        return false;
    }
    int phase = context.Phase.load();
    if (phase == kWorkerRunning) {
        return true;
    }
    if (phase == kWorkerStopping) {
        context.StopWithdrawn.store(1);
        if (context.Phase.compare_exchange_strong(phase, kWorkerRunning)) {
            return true;
        }
        context.StopWithdrawn.store(0);
    }
    ports::Sync& sync = *state.Ports.Sync;
    sync.WaitForSingleObject(context.Thread, ports::kInfinite);
    sync.CloseHandle(context.Thread);
    context.Thread = ports::kNullHandle;
    return false;
}

} // namespace

bool CreateEventsAndWorkers(CtrlState& state) {
    ports::Sync& sync = *state.Ports.Sync;
    {
        std::lock_guard<std::mutex> lock(state.RepeatMutex);
        state.Listening = true;
    }
    bool allGood = true;
    for (const Group group : kGroupOrder) {
        const int g = static_cast<int>(group);
        const int size = GroupSize(group);
        WorkerContext& context = state.Workers[g];
        const bool alive = KeepOrReapWorker(state, context);
        bool allExist = true;
        bool allGranted = true;
        for (int i = 0; i < size; ++i) {
            const std::string name = EventName(group, i);
            const ports::Handle handle = sync.CreateEventA(0, 0, name.c_str());
            if (handle == ports::kNullHandle) {
                allExist = false;
            } else if (GrantUsersAccess(sync, name.c_str()) != 0) {
                allGranted = false;
            }
            if (alive) {
                // The running worker waits on the stored handles; the new one names the same event.
                if (handle != ports::kNullHandle) {
                    sync.CloseHandle(handle);
                }
                continue;
            }
            if (state.Events[g][i] != ports::kNullHandle) {
                sync.CloseHandle(state.Events[g][i]); // replaced; its worker has ended
            }
            state.Events[g][i] = handle;
        }
        bool good = false;
        switch (group) {
        case Group::Api:
        case Group::Registry:
        case Group::Favorite:
            good = allExist && allGranted;
            break;
        case Group::Gesture:
        case Group::Scroll:
        case Group::Solvane: {
            std::int32_t (*handOver)() = group == Group::Gesture  ? state.Cmds.CreateZYRGestureEventToKernel
                                         : group == Group::Scroll ? state.Cmds.CreateZYRScrollEventToKernel
                                                                  : state.Cmds.CreateZYRSolvaneEventToKernel;
            good = allExist && handOver != nullptr && handOver() != 0;
            break;
        }
        }
        const bool start = good || group == Group::Favorite;
        if (start && !alive) {
            context.State = &state;
            context.WorkerGroup = group;
            for (int i = 0; i < kMaxGroupSize; ++i) {
                context.Events[i] = i < size ? state.Events[g][i] : ports::kNullHandle;
            }
            context.StopWithdrawn.store(0);
            context.Phase.store(kWorkerRunning);
            state.WorkerRunning[g].store(1);
            context.Thread = sync.CreateThread(&WorkerMain, &context, 0, nullptr);
            if (context.Thread == ports::kNullHandle) {
                state.WorkerRunning[g].store(0);
                context.Phase.store(kWorkerIdle);
                good = false;
            } else {
                sync.SetThreadPriority(context.Thread, ports::kThreadPriorityHighest);
            }
        }
        if (!good) {
            allGood = false;
        }
    }
    return allGood;
}

void EndRepeats(CtrlState& state) {
    EndAutoScroll(state, false);
    EndButtonRepeat(state, false);
}

void StopWorkers(CtrlState& state) {
    {
        std::lock_guard<std::mutex> lock(state.RepeatMutex);
        state.Listening = false;
    }
    EndRepeats(state);
    for (const Group group : kStopOrder) {
        int running = kWorkerRunning;
        state.Workers[static_cast<int>(group)].Phase.compare_exchange_strong(running, kWorkerStopping);
        SetGroupEvent(state, group, StopIndex(group));
    }
    // Each worker clears its running flag itself once its thread has really left: one still busy in
    // a library call is still running.
}

namespace {

// Whether a worker that got its stop event leaves. A stop the UI thread asked for is taken; one that
// a reconnect took back is passed over once; one set by anybody else ends the worker, as ever.
bool TakeStop(WorkerContext& context) {
    int phase = kWorkerStopping;
    if (context.Phase.compare_exchange_strong(phase, kWorkerEnding)) {
        return true;
    }
    if (context.StopWithdrawn.exchange(0) == 1) {
        return false;
    }
    context.Phase.store(kWorkerEnding);
    return true;
}

std::uint32_t ServeGroup(WorkerContext& context) {
    CtrlState& state = *context.State;
    const Group group = context.WorkerGroup;
    const int size = GroupSize(group);
    const int stop = StopIndex(group);
    for (;;) {
        const std::uint32_t result = state.Ports.Sync->WaitForMultipleObjects(
            static_cast<std::uint32_t>(size), context.Events, 0, ports::kInfinite);
        if (result >= ports::kWaitObject0 + static_cast<std::uint32_t>(size)) {
            // A failed wait (a handle that was never created) would fail again at once: end
            // rather than spin.
            return 1;
        }
        const int index = static_cast<int>(result - ports::kWaitObject0);
        if (index == stop) {
            if (TakeStop(context)) {
                return 0;
            }
            continue;
        }
        switch (group) {
        case Group::Api:
            ApiReact(state);
            break;
        case Group::Registry:
            RegistryReact(state, index);
            break;
        case Group::Gesture:
            GestureReact(state, index);
            break;
        case Group::Scroll:
            ScrollReact(state, index);
            break;
        case Group::Solvane:
            SolvaneReact(state, index);
            break;
        case Group::Favorite:
            FavoriteReact(state, index);
            break;
        }
    }
}

} // namespace

std::uint32_t WorkerMain(void* parameter) {
    WorkerContext& context = *static_cast<WorkerContext*>(parameter);
    const std::uint32_t code = ServeGroup(context);
    // Every way out: the worker is no longer running, so a later start may give its context a new
    // thread (after this one has ended). The context is not touched after the phase is idle.
    context.State->WorkerRunning[static_cast<int>(context.WorkerGroup)].store(0);
    context.Phase.store(kWorkerIdle);
    return code;
}

// ---- Hand-over and timers ----

void HandOn(CtrlState& state) {
    SetGroupEvent(state, Group::Api, kApiWait);
}

Settings CopySettings(CtrlState& state) {
    std::lock_guard<std::mutex> lock(state.SettingsMutex);
    return state.Records;
}

void StartTimer(CtrlState& state, std::uintptr_t id, std::uint32_t milliseconds) {
    state.Ports.Messages->SetTimer(state.MainWindow, id, milliseconds);
    Trace(state, "timer", "start " + std::to_string(id) + " " + std::to_string(milliseconds) + "ms");
}

void StopTimer(CtrlState& state, std::uintptr_t id) {
    state.Ports.Messages->KillTimer(state.MainWindow, id);
    Trace(state, "timer", "kill " + std::to_string(id));
}

void OnTimer(CtrlState& state, std::uintptr_t id) {
    switch (id) {
    case kTimerAutoScroll: {
        {
            std::lock_guard<std::mutex> lock(state.RepeatMutex);
            if (!state.AutoScrollActive) {
                StopTimer(state, kTimerAutoScroll); // a tick left over from an ended auto scroll
                break;
            }
            Trace(state, "timer", "fire 3");
        }
        HandOn(state);
        ShowGestureCursor(state, state.GestureCursor.load());
        break;
    }
    case kTimerButtonRepeat: {
        {
            std::lock_guard<std::mutex> lock(state.RepeatMutex);
            if (!state.RepeatActive) {
                StopTimer(state, kTimerButtonRepeat); // a tick left over from an ended repeat
                break;
            }
            Trace(state, "timer", "fire 6");
            std::uint8_t started = state.RepeatStarted.load();
            if (RepeatTick(&started)) {
                state.RepeatStarted.store(started);
                StartTimer(state, kTimerButtonRepeat, kRepeatNextMs);
            }
        }
        HandOn(state);
        break;
    }
    default:
        // The poll's ticks are too many to be worth a trace line each.
        if (OnDesktopTimer(state, id) && id != kTimerPoll) {
            Trace(state, "timer", "fire " + std::to_string(id));
        }
        break;
    }
}

// ---- Refreshes ----

void BroadcastPadState(CtrlState& state) {
    std::int32_t value = kPadStateDisabled;
    {
        std::lock_guard<std::mutex> lock(state.SettingsMutex);
        value = PadStateValue(state.Records.Main);
    }
    ports::Messages& messages = *state.Ports.Messages;
    messages.PostMessageA(ports::kHwndBroadcast, state.Messages.LightHotKey, 0, value);
    messages.PostMessageA(ports::kHwndBroadcast, state.Messages.Solvane, 0, value);
    Trace(state, "broadcast", "DunmarLightHotKeyEvent " + std::to_string(value));
    Trace(state, "broadcast", "SolvaneMessageEvent " + std::to_string(value));
}

void RefreshAll(CtrlState& state, int reason) {
    CallCmds(state, state.Cmds.GetKBCData);
    UpdateDisplay(state);
    if (reason == kRefreshStartUp) {
        CallCmds(state, state.Cmds.WriteMainRegistry);
        CallCmds(state, state.Cmds.SetOsVersion, state.OsClass);
    }
    UpdateRecords(state);
    BroadcastPadState(state);
    UpdateApix(state);
    SetHookFlag(state, zyrapix::kHookFlagRefresh, 2);
    ApplyIconType(state, IconTypeOf(state));
    RestartLightTimer(state, 300);
    CallCmds(state, state.Cmds.NotifyEnable, 1);
    if (reason == kRefreshStartUp || reason == kRefreshResume) {
        CallCmds(state, state.Cmds.GetDebugData);
    }
}

void RefreshFromRegistry(CtrlState& state) {
    UpdateRecords(state);
    BroadcastPadState(state);
    UpdateApix(state);
    SetHookFlag(state, zyrapix::kHookFlagRefresh, 2);
    ApplyIconType(state, IconTypeOf(state));
    RestartLightTimer(state, 50);
}

void RefreshForUI(CtrlState& state) {
    UpdateRecords(state);
    BroadcastPadState(state);
    UpdateApix(state);
    ApplyIconType(state, IconTypeOf(state));
    SignalUIPage(state, 0);
    RestartLightTimer(state, 300);
}

void RefreshForDetect(CtrlState& state) {
    CallCmds(state, state.Cmds.GetKBCData);
    UpdateDisplay(state);
    UpdateRecords(state);
    BroadcastPadState(state);
    UpdateApix(state);
    RestartLightTimer(state, 300);
}

void SuspendWorkers(CtrlState& state) {
    SetTrayState(state, kTrayStateNone, kTrayAdd);
    CallCmds(state, state.Cmds.SuspendEnableKernelData);
    CallCmds(state, state.Cmds.DisableWhenUSBMouse, 0);
    RestartLightTimer(state, 50);
    StopWorkers(state);
    std::lock_guard<std::mutex> lock(state.BookMutex);
    state.Solvane.SolvaneState = 0;
    state.Solvane.LastShownState = 0;
}

void ResumeWorkers(CtrlState& state) {
    state.LastSwap = -1;
    state.UsbMouse = -1;
    if (state.Ready != 1) {
        return;
    }
    CreateEventsAndWorkers(state);
    if (state.RefreshLockOk) {
        state.Ports.Sync->EnterCriticalSection(&state.RefreshLock);
        RefreshAll(state, kRefreshReconnect);
        state.Ports.Sync->LeaveCriticalSection(&state.RefreshLock);
    }
}

// ---- Shutdown ----

namespace {

// How long the shutdown waits for the workers before it gives up unloading the libraries (a
// favourites window still open keeps its worker inside the favourites library).
constexpr std::uint32_t kWorkerEndWaitMs = 2000;

} // namespace

bool WaitForWorkers(CtrlState& state) {
    ports::Handle threads[kGroupCount];
    std::uint32_t count = 0;
    for (const WorkerContext& context : state.Workers) {
        if (context.Thread != ports::kNullHandle) {
            threads[count++] = context.Thread;
        }
    }
    if (count == 0) {
        return true;
    }
    const std::uint32_t result =
        state.Ports.Sync->WaitForMultipleObjects(count, threads, 1, kWorkerEndWaitMs);
    return result < ports::kWaitObject0 + count;
}

namespace {

void Unload(CtrlState& state, ports::ModuleHandle* module) {
    if (*module != ports::kNoModule) {
        state.Ports.Modules->FreeLibrary(*module);
        *module = ports::kNoModule;
    }
}

} // namespace

ports::Bool ShutDown(CtrlState& state) {
    StopTimer(state, kTimerPoll);
    CallCmds(state, state.Cmds.NotifyEnable, 0);
    SetTrayState(state, kTrayStateNone, kTrayDelete);
    if (state.RefreshLockOk) {
        state.Ports.Sync->DeleteCriticalSection(&state.RefreshLock);
        state.RefreshLockOk = false;
    }
    if (state.Apix.UnMouseHookEx != nullptr) {
        state.Apix.UnMouseHookEx();
    }
    if (state.Apix.UnKBHookEx != nullptr) {
        state.Apix.UnKBHookEx();
    }
    StopWorkers(state);
    const bool workersEnded = WaitForWorkers(state);
    state.Closing.store(true);
    if (workersEnded) {
        state.Apix = ApixEntries();
        state.Cmds = CmdsEntries();
        state.Favorite = FavoriteEntries();
        Unload(state, &state.ApixModule);
        Unload(state, &state.CmdsModule);
        Unload(state, &state.FavoriteModule);
    }
    return state.Ports.Messages->DestroyWindow(state.MainWindow);
}

} // namespace zyrctrl
