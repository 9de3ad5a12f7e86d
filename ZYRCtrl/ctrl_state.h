// The control center's shared state: program state, the libraries' entry points, the named events,
// the settings records and the workers' bookkeeping. One CtrlState lives per control center (the
// host runs several in one process for tests); workers reach it through their start parameter.
//
// Who writes what, and how readers stay safe:
// - Program state (Ready, OsClass, ...) and the library bindings are written by the UI thread during
//   start-up, before any worker runs, and at shutdown after the workers were stopped.
// - WorkerRunning and FavoritesIdle are read and written from several threads: atomics. A worker's
//   running flag is set when its thread is started and cleared by the worker itself as it ends, on
//   every way out.
// - The hand-over (current action, path, published steps) is written by GestureWorker, ScrollWorker
//   and the UI thread's repeat timers and read by ApiWorker. The auto-reset API event orders each
//   write before the read it is meant for, but a second hand-over may be written while ApiWorker
//   still copies the first, and the path is a string: HandOverMutex covers every access. Nothing
//   blocking runs under it.
// - The settings records are rewritten by whichever thread refreshes (UI thread, RegistryWorker,
//   SolvaneWorker) and read by the others. A refresh fills its own copies through the command
//   library and then swaps them in under SettingsMutex, so a reader copies complete records.
// - The scroll collection belongs to ScrollWorker; the Solvane bookkeeping to SolvaneWorker (and
//   SuspendWorkers, hence its mutex); the gesture cursor and RepeatStarted are shared (atomics).
#pragma once

#include "ZYRCmds/cmds_records.h"
#include "ZYRCmds/zyr_cmds.h"
#include "ZYRCtrl/ctrl_events.h"
#include "ZYRCtrl/ctrl_logic.h"
#include "ZYRCtrl/ctrl_platform.h"
#include "apix/zyr_apix.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace zyrctrl {

// Entry points of the command library, as bound by name (null when missing or not loaded).
struct CmdsEntries {
    decltype(&::DispatchCreate) DispatchCreate = nullptr;
    decltype(&::CreateZYRGestureEventToKernel) CreateZYRGestureEventToKernel = nullptr;
    decltype(&::CreateZYRScrollEventToKernel) CreateZYRScrollEventToKernel = nullptr;
    decltype(&::CreateZYRSolvaneEventToKernel) CreateZYRSolvaneEventToKernel = nullptr;
    decltype(&::GetZYRGestureEventData) GetZYRGestureEventData = nullptr;
    decltype(&::UpdateRegistry) UpdateRegistry = nullptr;
    decltype(&::GetKBCData) GetKBCData = nullptr;
    decltype(&::WriteMainRegistry) WriteMainRegistry = nullptr;
    decltype(&::GetDebugData) GetDebugData = nullptr;
    decltype(&::SuspendEnableKernelData) SuspendEnableKernelData = nullptr;
    decltype(&::GetUIDisplay) GetUIDisplay = nullptr;
    decltype(&::SetOsVersion) SetOsVersion = nullptr;
    decltype(&::NotifyEnable) NotifyEnable = nullptr;
    decltype(&::SwapButton) SwapButton = nullptr;
    decltype(&::DisableWhenUSBMouse) DisableWhenUSBMouse = nullptr;
    decltype(&::SmartMotionSlowDown) SmartMotionSlowDown = nullptr;
    decltype(&::DisableWhenType) DisableWhenType = nullptr;
    decltype(&::APGestureSelect) APGestureSelect = nullptr;
    decltype(&::LightSetting) LightSetting = nullptr;
    decltype(&::GetHIDMouseIgnore) GetHIDMouseIgnore = nullptr;
};

struct ApixEntries {
    decltype(&::SetHwnd) SetHwnd = nullptr;
    decltype(&::SetApixOSVersion) SetApixOSVersion = nullptr;
    decltype(&::SetMouseHookEx) SetMouseHookEx = nullptr;
    decltype(&::SetKBHookEx) SetKBHookEx = nullptr;
    decltype(&::UnMouseHookEx) UnMouseHookEx = nullptr;
    decltype(&::UnKBHookEx) UnKBHookEx = nullptr;
    decltype(&::UpdateApixData) UpdateApixData = nullptr;
    decltype(&::SetHookFlag) SetHookFlag = nullptr;
    decltype(&::ProcessMessage) ProcessMessage = nullptr;
};

// The favourites library's three entry points.
using SetFavoriteHWndFn = std::int32_t (*)(ports::WindowHandle window);
using FavoriteShowFn = std::int32_t (*)();
using FavoriteSettingFn = std::int32_t (*)();
struct FavoriteEntries {
    SetFavoriteHWndFn SetFavoriteHWnd = nullptr;
    FavoriteShowFn FavoriteShow = nullptr;
    FavoriteSettingFn FavoriteSetting = nullptr;
};

constexpr const char* kCmdsFile = "ZYRCmds.dll";
constexpr const char* kApixFile = "ZYRApix.dll";
constexpr const char* kFavoriteFile = "ZYRFavorite.dll";

struct Settings {
    zyrcmds::MainSettings Main;
    zyrcmds::PadSettings Pad;
    zyrcmds::AuxSettings Aux;
    zyrcmds::FavoriteList Favorites;
    zyrcmds::DisplayFlags Display;
    zyrcmds::HidIgnoreList HidIgnore;
};

struct HandOver {
    std::int32_t CurrentAction = 0;
    std::int32_t PreviousAction = 0;
    std::string ActionPath;
    std::int32_t PublishedH = 0;
    std::int32_t PublishedV = 0;
};

struct CtrlState;

// Where a worker thread stands. Only the UI thread moves a worker from running to stopping (and
// back, when a reconnect comes before the worker took its stop); only the worker moves itself from
// stopping to ending and, as its very last step, to idle.
constexpr int kWorkerIdle = 0;     // no thread, or its thread has left the loop for good
constexpr int kWorkerRunning = 1;  // serving its group
constexpr int kWorkerStopping = 2; // its stop event is set and it has not taken it yet
constexpr int kWorkerEnding = 3;   // it took the stop and is returning

// What one worker thread starts with: its state, its group and the group's handles. While the thread
// lives, these handles are the stored ones of its group and neither is replaced or closed; a worker
// context is given a new thread only once the previous one has ended and its handle is closed.
struct WorkerContext {
    CtrlState* State = nullptr;
    Group WorkerGroup = Group::Api;
    ports::Handle Events[kMaxGroupSize] = {};
    // Open until the thread is known to have ended.
    ports::Handle Thread = ports::kNullHandle;
    std::atomic<int> Phase{kWorkerIdle};
    // 1 when a reconnect took back a stop that the worker has not taken yet: the stop event, still
    // set, is then passed over once.
    std::atomic<int> StopWithdrawn{0};
};

// The registered window messages.
struct RegisteredMessages {
    std::uint32_t AcpiHotKey = 0;   // "DunmarAcpiHotKeyEvent"
    std::uint32_t LightHotKey = 0;  // "DunmarLightHotKeyEvent"
    std::uint32_t Solvane = 0;      // "SolvaneMessageEvent"
    std::uint32_t McplHwnd = 0;     // "UpdateMcplHwnd"
    std::uint32_t TrayId = 0;       // "ZYRWare" (tray icon identifier)
    std::uint32_t TrayCallback = 0; // "ZYRWare" again (tray callback message)
    std::uint32_t Close = 0;        // "RegZYRCloseWM"
};

// The desktop side: tray, gesture cursor window, polling and the settings sheet. The tray and cursor
// fields are touched by workers and the UI thread at once (atomics; the last writer wins, as the
// tray itself does); the rest belongs to the UI thread.
constexpr int kTrayIconCount = 34;

struct DesktopBook {
    // Loaded once at start-up, in the order of kTrayIcons; written before any worker starts.
    ports::IconHandle TrayIcons[kTrayIconCount] = {};
    std::atomic<int> TrayMode{0};
    std::atomic<int> ErrorLatched{0};
    int MenuResource = 161;
    ports::WindowHandle SettingsSheet = ports::kNoWindow;
    int LastScreenSaver = 0;
    ports::WindowHandle LastForeground = ports::kNoWindow;
    std::atomic<int> WindowState{0}; // 0 not created, 1 visible, 2 created and hidden
    std::atomic<int> ShownCursor{0};
    std::atomic<int> GestureCursor{0};
    std::atomic<ports::WindowHandle> GestureWindow{ports::kNoWindow};
};

struct CtrlState {
    Platform Ports;
    DesktopBook Desk;

    // Program state.
    int Ready = 1;
    int LibrariesLoaded = 0;
    int OsClass = 0;
    std::int64_t StartSession = -1;
    int SessionState = 0;
    int LastSwap = -1;
    std::atomic<int> UsbMouse{-1}; // read by the tray code on workers
    bool SecondInstance = false;
    ports::Handle InstanceMutex = ports::kNullHandle;
    ports::CriticalSection RefreshLock{};
    bool RefreshLockOk = false;
    ports::WindowHandle MainWindow = ports::kNoWindow;
    RegisteredMessages Messages;
    bool SessionNotifications = false;

    // Libraries.
    ports::ModuleHandle CmdsModule = ports::kNoModule;
    ports::ModuleHandle ApixModule = ports::kNoModule;
    ports::ModuleHandle FavoriteModule = ports::kNoModule;
    CmdsEntries Cmds;
    ApixEntries Apix;
    FavoriteEntries Favorite;
    // Set at shutdown before the libraries go: a worker still running calls no library any more.
    std::atomic<bool> Closing{false};

    // Events and workers.
    ports::Handle Events[kGroupCount][kMaxGroupSize] = {};
    WorkerContext Workers[kGroupCount];
    std::atomic<int> WorkerRunning[kGroupCount] = {};

    // Settings records (under SettingsMutex).
    std::mutex SettingsMutex;
    Settings Records;

    // The hand-over to ApiWorker (under HandOverMutex).
    std::mutex HandOverMutex;
    HandOver Hand;

    std::atomic<int> FavoritesIdle{1};
    std::atomic<std::uint8_t> RepeatStarted{0};
    // The two repeating hand-overs (auto scroll, timer 3; a held button, timer 6) and whether the
    // control center listens at all (workers created and not stopped). Workers start the repeats, the
    // UI thread ends them: the flags and the starting and killing of timers 3 and 6 are under
    // RepeatMutex, so no repeat can start after the control center stopped listening, and a tick
    // whose repeat has ended hands nothing on.
    std::mutex RepeatMutex;
    bool Listening = false;
    bool AutoScrollActive = false;
    bool RepeatActive = false;
    std::atomic<int> GestureCursor{kNoCursor};
    ScrollCollection Scroll; // ScrollWorker only
    // SolvaneWorker's, but cleared by SuspendWorkers on the UI thread while the worker may still be
    // finishing its last event: under BookMutex.
    std::mutex BookMutex;
    SolvaneBook Solvane;
};

} // namespace zyrctrl
