// The control center's decisions as plain functions over its bookkeeping records.
//
// Each worker's reaction to an event index is split in two: a function here decides (which action,
// which cursor, whether to hand on, what the tray shows), the worker then carries the decision out
// through the ports. The records below are each written by one worker only (the scroll collection
// by ScrollWorker, the Solvane bookkeeping by SolvaneWorker), so the functions need no lock.
#pragma once

#include "ZYRCmds/cmds_records.h"

#include <cstdint>
#include <string>

namespace zyrctrl {

// ---- Start-up ----

// The Windows version class from the major and minor version; a failed query gives 0.
int OsClassFromVersion(bool queried, std::uint32_t major, std::uint32_t minor);

// What BroadcastPadState posts as lParam: 288 when the active port's pad is enabled, else 289.
constexpr std::int32_t kPadStateEnabled = 288;
constexpr std::int32_t kPadStateDisabled = 289;
std::int32_t PadStateValue(const zyrcmds::MainSettings& main);

// The folder part of a program path (everything before the last backslash); empty when there is
// none.
std::string FolderOfPath(const std::string& path);

// The command of a WM_COMMAND: the low word of wParam (the high word is the notification code).
constexpr std::uint32_t CommandId(std::uintptr_t wParam) {
    return static_cast<std::uint32_t>(wParam & 0xFFFF);
}

// ---- Gesture cursors (resource numbers of the gesture cursor window) ----

constexpr int kNoCursor = 0;
constexpr int kCursorZoomIn = 189;
constexpr int kCursorZoomOut = 190;
constexpr int kCursorRotateRight = 186;
constexpr int kCursorRotateLeft = 184;
constexpr int kCursorScrollVertical = 188;
constexpr int kCursorScrollHorizontal = 183;

// ---- Action codes the control center interprets ----

constexpr std::int32_t kActionStartProgram = 10;
constexpr std::int32_t kActionFavorites = 20;
constexpr std::int32_t kActionPagePrevious = 300;
constexpr std::int32_t kActionPageNext = 301;
bool IsRepeatableAction(std::int32_t action); // 11 to 14

// Gesture event indices the worker treats specially.
constexpr int kGestureAutoScrollStart = 26;
constexpr int kGestureAutoScrollEnd = 27;

// Timers of the main window.
constexpr std::uintptr_t kTimerPoll = 1;
constexpr std::uintptr_t kTimerSessionRetry = 2;
constexpr std::uintptr_t kTimerAutoScroll = 3;
constexpr std::uintptr_t kTimerButtonRepeat = 6;
constexpr std::uint32_t kPollPeriodMs = 200;
constexpr std::uint32_t kSessionRetryMs = 500;
constexpr std::uint32_t kAutoScrollPeriodMs = 100;
constexpr std::uint32_t kRepeatFirstMs = 1000;
constexpr std::uint32_t kRepeatNextMs = 100;

// What GestureWorker does for gesture index `index` whose lookup gave `action`.
struct GestureFacts {
    bool FavoritesIdle = true;
    std::int32_t FavoriteCount = 0;
    bool Scroll2Display = false;    // DisplayFlags entry 3
    bool EdgeScrollDisplay = false; // DisplayFlags entry 14
};

struct GesturePlan {
    bool AutoScrollOn = false;    // SetHookFlag (2, 1), timer 3 at 100 ms
    bool AutoScrollOff = false;   // SetHookFlag (2, 0), kill timer 3, hide the cursor
    bool SetCursor = false;       // gestureCursor = Cursor (kNoCursor: none)
    int Cursor = kNoCursor;       // with SetCursor; shown when not kNoCursor
    bool RepeatStart = false;     // currentAction = action, timer 6 at 1000 ms
    bool RepeatStop = false;      // repeatStarted = 0, kill timer 6
    bool OpenFavorites = false;   // set "Global\QorWaitFavoriteEvent"
    bool Record = false;          // previousAction = currentAction; currentAction = action; path
    bool HandOn = false;          // set "Global\QorWaitApiEvent"
    bool ChangeDirectory = false; // before the hand-over: current folder = folder of the path
};
GesturePlan PlanGesture(int index, std::int32_t action, const GestureFacts& facts);

// Timer 6: every tick hands the action on; the first tick after a down event switches to the fast
// period. Returns true when the timer must be restarted with kRepeatNextMs.
bool RepeatTick(std::uint8_t* repeatStarted);

// ---- Scroll collection ----

struct ScrollCollection {
    std::int32_t Flags = 0;
    std::int32_t H = 0;
    std::int32_t V = 0;
};

constexpr std::int32_t kScrollMark = 0x1000;
constexpr std::int32_t kScrollUp = 0x1001;
constexpr std::int32_t kScrollDown = 0x1002;
constexpr std::int32_t kScrollLeft = 0x1004;
constexpr std::int32_t kScrollRight = 0x1008;
constexpr int kScrollFinishTwoFinger = 61;
constexpr int kScrollFinishEdge = 62;

// The step of scroll index 1..60 (1..12, 15, 20, 40 in each run of 15); 0 for any other index.
std::int32_t ScrollStepOf(int index);

struct ScrollOutcome {
    bool HandOn = false; // currentAction = Action, publishedH/V = H/V, set the API event
    std::int32_t Action = 0;
    std::int32_t H = 0;
    std::int32_t V = 0;
    bool ShowCursor = false; // gestureCursor is set after the finish: ShowGestureCursor
};
// Applies scroll index `index` to the collection; `gestureCursor` is the worker's cursor variable.
ScrollOutcome CollectScroll(ScrollCollection* collection, int index, int* gestureCursor);

// ---- Solvane tray bookkeeping ----

struct SolvaneBook {
    std::int32_t SolvaneState = 0;
    std::int32_t LastShownState = 0;
    std::int32_t EdgeState = 0;
};

constexpr std::int32_t kEdgeVertical = 0x800;
constexpr std::int32_t kEdgeHorizontal = 0x900;
constexpr int kSolvaneDetectUI = 1;

struct SolvaneOutcome {
    bool DetectUI = false;   // the Detect_UI refresh
    bool HideCursor = false; // HideGestureCursor
    bool ShowTray = false;   // SetTrayState (TrayState, add)
    std::int32_t TrayState = 0;
};
// Applies Solvane index `index`; the tray is only updated while `trayDynamic` (tray mode 1).
SolvaneOutcome TrackSolvane(SolvaneBook* book, int index, bool trayDynamic);

} // namespace zyrctrl
