// The control center's operations over its shared state: binding the libraries, the named events
// and their workers, the settings refreshes, suspend and resume, and the shutdown. The UI thread
// (qor_ctrl_app.cpp) calls them from its start-up and its message function; some of them also run
// on workers (the refreshes).
#pragma once

#include "ZYRCtrl/ctrl_state.h"

namespace zyrctrl {

// Loads each library by name and binds its entry points (missing ones stay null).
void BindFavorite(CtrlState& state);
void BindApix(CtrlState& state);
void BindCmds(CtrlState& state);

// Merges a Users-group entry allowing wait and set (and nothing else) into the named object's
// access list. 0 on success, else the first failing step's error code.
std::uint32_t GrantUsersAccess(ports::Sync& sync, const char* name);
// The rights GrantUsersAccess gives the Users group.
constexpr std::uint32_t kUsersEventRights = ports::kSynchronize | ports::kEventModifyState;

bool CreateEventsAndWorkers(CtrlState& state);
// Sets the stop events; the control center stops listening, so auto scroll and a button repeat end.
void StopWorkers(CtrlState& state);
// Ends auto scroll and a button repeat if either runs.
void EndRepeats(CtrlState& state);

// Refreshes; RefreshAll's caller holds RefreshLock.
constexpr int kRefreshStartUp = 2;
constexpr int kRefreshResume = 1;
constexpr int kRefreshReconnect = 7;
void RefreshAll(CtrlState& state, int reason);
void RefreshFromRegistry(CtrlState& state);
void RefreshForUI(CtrlState& state);
void BroadcastPadState(CtrlState& state);
// The Detect_UI refresh of SolvaneWorker.
void RefreshForDetect(CtrlState& state);

void SuspendWorkers(CtrlState& state);
void ResumeWorkers(CtrlState& state);

// Waits (bounded) until every worker thread started so far has ended; false when one has not.
bool WaitForWorkers(CtrlState& state);

// Steps after the window is gone is the caller's: returns the result of the window's destruction.
ports::Bool ShutDown(CtrlState& state);

// Timers of the main window, traced.
void StartTimer(CtrlState& state, std::uintptr_t id, std::uint32_t milliseconds);
void StopTimer(CtrlState& state, std::uintptr_t id);
// A main-window timer fired (on the UI thread).
void OnTimer(CtrlState& state, std::uintptr_t id);

// Sets the API event: the current action is handed to the hook library.
void HandOn(CtrlState& state);
// A copy of the settings records, complete.
Settings CopySettings(CtrlState& state);

// The worker thread procedure; the parameter is the worker's WorkerContext.
std::uint32_t WorkerMain(void* parameter);

} // namespace zyrctrl
