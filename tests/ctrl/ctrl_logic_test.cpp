// The control center's decision tables: gesture reactions, scroll collection, Solvane tray
// bookkeeping, button repeat and the small start-up rules, without threads.
#include "ZYRCtrl/ctrl_events.h"
#include "ZYRCtrl/ctrl_logic.h"

#include <gtest/gtest.h>

#include <set>

namespace zyrctrl {
namespace {

// Each row pins one group's size, the index of its stop event and one name. The loop also expects
// an empty name one past the end and at -1, so EventName answers an out-of-range index with ""
// rather than failing.
TEST(CtrlEvents, GroupsHaveTheirSizesStopEventsAndNames) {
    struct Row {
        Group group;
        int size;
        int stop;
        int index;
        const char* name;
    };
    // The scroll rows agree with ScrollStepOf below: index 13 is run[12] = 15 in the first range,
    // and index 16 opens the second range with step 1.
    const Row rows[] = {
        {Group::Api, 2, 1, 0, "Global\\QorWaitApiEvent"},
        {Group::Api, 2, 1, 1, "Global\\QorStopApiEvent"},
        {Group::Registry, 7, 1, 1, "Global\\QorStopComboEvent"},
        {Group::Registry, 7, 1, 6, "Global\\ZYRMouseStatusEvent"},
        {Group::Gesture, 29, 0, 0, "Global\\ZYRGestureStopEvent"},
        {Group::Gesture, 29, 0, 14, "Global\\ZYRGesture_Zoom_In"},
        {Group::Gesture, 29, 0, 28, "Global\\ZYRGesture_Magnifying_Glass_Start"},
        {Group::Scroll, 63, 0, 13, "Global\\ZYRScroll_V_Scroll_Up_15"},
        {Group::Scroll, 63, 0, 16, "Global\\ZYRScroll_V_Scroll_Down_1"},
        {Group::Scroll, 63, 0, 60, "Global\\ZYRScroll_H_Scroll_Right_40"},
        {Group::Scroll, 63, 0, 62, "Global\\ZYRScroll_Finish_Edge"},
        {Group::Solvane, 16, 0, 0, "Global\\ZYRSolvaneStopEvent"},
        {Group::Solvane, 16, 0, 15, "Global\\ZYRSolvane_EdgeScroll_Out"},
        {Group::Favorite, 3, 1, 2, "Global\\QorSetFavoriteEvent"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(GroupSize(row.group), row.size);
        EXPECT_EQ(StopIndex(row.group), row.stop);
        EXPECT_EQ(EventName(row.group, row.index), row.name);
        EXPECT_EQ(EventName(row.group, row.size), "");
        EXPECT_EQ(EventName(row.group, -1), "");
    }
    // 120 distinct names over all groups.
    std::set<std::string> names;
    // The table's six group sizes add to 2 + 7 + 29 + 63 + 16 + 3 = 120, so a set that reaches 120
    // means no two indices share a name.
    for (const Group group : kGroupOrder) {
        for (int i = 0; i < GroupSize(group); ++i) {
            names.insert(EventName(group, i));
        }
    }
    EXPECT_EQ(names.size(), 120u);
}

// Only 5.1 and 5.2 give class 1. 6.0 gives 2, and 6.1 and 6.3 give 3. 5.0, 4.1 and 10.0 fall to 0,
// and so does any version that was not queried.
TEST(CtrlLogic, OsClassFollowsTheVersionRules) {
    struct Row {
        bool queried;
        std::uint32_t major, minor;
        int expected;
    };
    const Row rows[] = {{true, 5, 1, 1}, {true, 5, 2, 1},  {true, 5, 0, 0}, {true, 6, 0, 2}, {true, 6, 1, 3},
                        {true, 6, 3, 3}, {true, 10, 0, 0}, {true, 4, 1, 0}, {false, 6, 1, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.major) + "." + std::to_string(row.minor));
        EXPECT_EQ(OsClassFromVersion(row.queried, row.major, row.minor), row.expected);
    }
}

// Ports 0 and 3 with enable 1 give 288. An enable of 0 or 2, or a port below 0 or above 3, gives
// 289. Every MasterEnable entry gets the same value, so these rows do not tell which entry
// PadStateValue reads.
TEST(CtrlLogic, PadStateIsEnabledOnlyForAnActivePortWithMasterEnableOne) {
    struct Row {
        std::int32_t port;
        std::int32_t enable;
        std::int32_t expected;
    };
    const Row rows[] = {{0, 1, 288},  {3, 1, 288}, {2, 0, 289},  {1, 2, 289},
                        {-1, 1, 289}, {4, 1, 289}, {100, 1, 289}};
    for (const Row& row : rows) {
        zyrcmds::MainSettings main;
        main.DevicePort = row.port;
        for (auto& enable : main.MasterEnable) {
            enable = row.enable;
        }
        EXPECT_EQ(PadStateValue(main), row.expected) << "port " << row.port;
    }
}

// The cut is made at the last backslash, and the backslash itself is dropped. "C:\run.exe" gives
// "C:", a trailing backslash removes only itself, and a path without one gives an empty folder.
TEST(CtrlLogic, FolderOfPathIsEverythingBeforeTheLastBackslash) {
    EXPECT_EQ(FolderOfPath("C:\\Tools\\bin\\run.exe"), "C:\\Tools\\bin");
    EXPECT_EQ(FolderOfPath("C:\\run.exe"), "C:");
    EXPECT_EQ(FolderOfPath("run.exe"), "");
    EXPECT_EQ(FolderOfPath(""), "");
    EXPECT_EQ(FolderOfPath("C:\\Tools\\"), "C:\\Tools");
}

// Indices 1 to 60 form four ranges of 15, one per direction, each running the same steps. For
// example, index 13 is 1 + 0×15 + 12 and so gives run[12] = 15. Index 0, the finish indices 61 and
// 62, and negative indices carry no step.
TEST(CtrlLogic, ScrollStepsRunOneToTwelveThenFifteenTwentyForty) {
    const std::int32_t run[15] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 20, 40};
    for (int direction = 0; direction < 4; ++direction) {
        for (int n = 0; n < 15; ++n) {
            EXPECT_EQ(ScrollStepOf(1 + direction * 15 + n), run[n]);
        }
    }
    EXPECT_EQ(ScrollStepOf(0), 0);
    EXPECT_EQ(ScrollStepOf(61), 0);
    EXPECT_EQ(ScrollStepOf(62), 0);
    EXPECT_EQ(ScrollStepOf(-5), 0);
}

// Scroll indices for a direction and a step value.
int Up(int step) {
    // Searches the first range for the index whose step equals the argument, so Up(12) = 12 and
    // Up(15) = 13. A step that is not in the run returns 0, and Down, Left and Right shift that 0
    // by 15, 30 and 45 as well.
    for (int i = 1; i <= 15; ++i) {
        if (ScrollStepOf(i) == step) {
            return i;
        }
    }
    return 0;
}
int Down(int step) {
    return Up(step) + 15;
}
int Left(int step) {
    return Up(step) + 30;
}
int Right(int step) {
    return Up(step) + 45;
}

// Each row feeds its indices through one collection and one cursor, and only the last index, a
// finish (61 or 62), may hand an action on. The expected actions read as 0x1000 plus one bit per
// direction seen: up 1, down 2, left 4, right 8. So up and left gives 0x1005 = 4101, and after
// Up(3) then Up(12) V is 12.
TEST(CtrlLogic, ScrollEventsAreCollectedIntoOneActionAtTheFinish) {
    struct Row {
        const char* what;
        std::vector<int> indices; // the last one is the finish
        bool handOn;
        std::int32_t action, h, v;
        int cursorBefore;
        int cursorAfter;
        bool show;
    };
    // Finish 62 picks the horizontal cursor only when H exceeds V (9 over 2), and the vertical one
    // otherwise, ties included; it also asks to show the cursor. Finish 61 leaves kNoCursor and
    // shows nothing. A finish with no steps before it hands nothing on and leaves the cursor as it
    // was.
    const Row rows[] = {
        {"two ups then edge finish",
         {Up(3), Up(12), 62},
         true,
         4097,
         0,
         12,
         kNoCursor,
         kCursorScrollVertical,
         true},
        {"up and left", {Up(2), Left(5), 61}, true, 4101, 5, 2, kCursorZoomIn, kNoCursor, false},
        {"down only, two-finger finish", {Down(40), 61}, true, 4098, 0, 40, kNoCursor, kNoCursor, false},
        {"right then edge: horizontal cursor",
         {Right(7), 62},
         true,
         4104,
         7,
         0,
         kNoCursor,
         kCursorScrollHorizontal,
         true},
        {"up and right, h larger: horizontal",
         {Up(2), Right(9), 62},
         true,
         0x1009,
         9,
         2,
         kNoCursor,
         kCursorScrollHorizontal,
         true},
        {"up and right, v equal: vertical",
         {Up(9), Right(9), 62},
         true,
         0x1009,
         9,
         9,
         kNoCursor,
         kCursorScrollVertical,
         true},
        {"up and down", {Up(1), Down(2), 62}, true, 0x1003, 0, 2, kNoCursor, kCursorScrollVertical, true},
        {"finish without steps", {62}, false, 0, 0, 0, kCursorZoomOut, kCursorZoomOut, false},
        {"finish without steps, two-finger", {61}, false, 0, 0, 0, kCursorZoomOut, kCursorZoomOut, false},
        {"edge finish keeps an unrelated cursor",
         {Up(0 + 1), 62},
         true,
         4097,
         0,
         1,
         kCursorZoomIn,
         kCursorScrollVertical,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScrollCollection collection;
        int cursor = row.cursorBefore;
        ScrollOutcome outcome;
        for (std::size_t i = 0; i < row.indices.size(); ++i) {
            outcome = CollectScroll(&collection, row.indices[i], &cursor);
            if (i + 1 < row.indices.size()) {
                EXPECT_FALSE(outcome.HandOn) << "nothing is handed on before the finish";
            }
        }
        EXPECT_EQ(outcome.HandOn, row.handOn);
        if (row.handOn) {
            EXPECT_EQ(outcome.Action, row.action);
            EXPECT_EQ(outcome.H, row.h);
            EXPECT_EQ(outcome.V, row.v);
        }
        EXPECT_EQ(cursor, row.cursorAfter);
        EXPECT_EQ(outcome.ShowCursor, row.show);
        // Whatever the finish, the collection is back at zero afterwards, so the next gesture
        // starts empty.
        EXPECT_EQ(collection.Flags, 0);
        EXPECT_EQ(collection.H, 0);
        EXPECT_EQ(collection.V, 0);
    }
}

// After one Up(4), index 0, anything above 62 and negative indices are ignored. Nothing is handed
// on, the up flag and V = 4 stay, and the cursor keeps kCursorZoomIn.
TEST(CtrlLogic, ScrollOutsideTheGroupChangesNothing) {
    ScrollCollection collection;
    int cursor = kCursorZoomIn;
    CollectScroll(&collection, Up(4), &cursor);
    for (const int index : {0, 63, 64, -1, 1000}) {
        const ScrollOutcome outcome = CollectScroll(&collection, index, &cursor);
        EXPECT_FALSE(outcome.HandOn);
    }
    EXPECT_EQ(collection.Flags, kScrollUp);
    EXPECT_EQ(collection.V, 4);
    EXPECT_EQ(cursor, kCursorZoomIn);
}

// idle has three favourites. favoritesOpen differs only by clearing FavoritesIdle, so idle relies
// on that field defaulting to true. noFavorites keeps every default and does not set idle's count
// of 3. Each auto-scroll fact set turns on one of the two displays.
TEST(CtrlLogic, GesturePlansFollowTheActionTable) {
    GestureFacts idle;
    idle.FavoriteCount = 3;
    GestureFacts favoritesOpen = idle;
    favoritesOpen.FavoritesIdle = false;
    GestureFacts noFavorites;
    GestureFacts autoAllowed;
    autoAllowed.EdgeScrollDisplay = true;
    GestureFacts autoAllowed2;
    autoAllowed2.Scroll2Display = true;

    struct Row {
        const char* what;
        int index;
        std::int32_t action;
        GestureFacts facts;
        GesturePlan expected;
    };
    // plan() builds an expected plan whose cursor is always set, to kNoCursor unless one is given.
    // Codes 1 to 6 map to Record, HandOn, RepeatStart, RepeatStop, OpenFavorites and
    // ChangeDirectory, and any other code is ignored. So even plan({}) expects the cursor to be
    // set.
    auto plan = [](std::initializer_list<int> flags, int cursor = kNoCursor) {
        GesturePlan p;
        p.SetCursor = true;
        p.Cursor = cursor;
        for (const int f : flags) {
            switch (f) {
            case 1:
                p.Record = true;
                break;
            case 2:
                p.HandOn = true;
                break;
            case 3:
                p.RepeatStart = true;
                break;
            case 4:
                p.RepeatStop = true;
                break;
            case 5:
                p.OpenFavorites = true;
                break;
            case 6:
                p.ChangeDirectory = true;
                break;
            default:
                break;
            }
        }
        return p;
    };
    // The auto-scroll plans are not built with plan(), so for indices 26 and 27 the test expects
    // SetCursor left at GesturePlan's default.
    GesturePlan autoOn;
    autoOn.AutoScrollOn = true;
    GesturePlan autoOff;
    autoOff.AutoScrollOff = true;
    GesturePlan nothingForAuto;

    // The cursor follows the index, not the action: index 14 gives kCursorZoomIn for action 101
    // and 1125 alike. Index 20 opens favourites only when there are entries and the window is
    // idle, and then it neither records nor hands on. Pages 18 and 19 with favourites open are
    // recorded but kept back, while the fast key 21 still goes on.
    const Row rows[] = {
        {"zoom in", 14, 101, idle, plan({1, 2}, kCursorZoomIn)},
        {"zoom out", 15, 100, idle, plan({1, 2}, kCursorZoomOut)},
        {"rotate left", 16, 201, idle, plan({1, 2}, kCursorRotateLeft)},
        {"rotate right", 17, 200, idle, plan({1, 2}, kCursorRotateRight)},
        {"magnifier zoom in", 14, 1125, idle, plan({1, 2}, kCursorZoomIn)},
        {"three-finger tap under the magnifier", 9, -1, idle, plan({})},
        {"button with a repeatable action", 1, 12, idle, plan({3, 1, 2})},
        {"middle button, repeatable", 3, 14, idle, plan({3, 1, 2})},
        {"button with a plain click", 5, 1, idle, plan({1, 2})},
        {"button up stops the repeat", 2, -1, idle, plan({4})},
        {"right button up", 6, -1, idle, plan({4})},
        {"rock switch 11 is not a button", 10, 11, idle, plan({1, 2})},
        {"start a program", 8, 10, idle, plan({1, 2, 6})},
        {"favourites with entries", 20, 20, idle, plan({5})},
        {"favourites, list empty", 20, 20, noFavorites, plan({})},
        {"favourites, window open", 20, 20, favoritesOpen, plan({})},
        {"next page, favourites open", 19, 301, favoritesOpen, plan({1})},
        {"previous page, favourites open", 18, 300, favoritesOpen, plan({1})},
        {"next page, favourites closed", 19, 301, idle, plan({1, 2})},
        {"fast key, favourites open", 21, 310, favoritesOpen, plan({1, 2})},
        {"negative action", 7, -1, idle, plan({})},
        {"action zero is handed on", 1, 0, idle, plan({1, 2})},
        {"auto scroll allowed by edge display", 26, -1, autoAllowed, autoOn},
        {"auto scroll allowed by two-finger display", 26, -1, autoAllowed2, autoOn},
        {"auto scroll not allowed", 26, -1, idle, nothingForAuto},
        {"auto scroll end", 27, -1, idle, autoOff},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const GesturePlan got = PlanGesture(row.index, row.action, row.facts);
        EXPECT_EQ(got.AutoScrollOn, row.expected.AutoScrollOn);
        EXPECT_EQ(got.AutoScrollOff, row.expected.AutoScrollOff);
        EXPECT_EQ(got.SetCursor, row.expected.SetCursor);
        EXPECT_EQ(got.Cursor, row.expected.Cursor);
        EXPECT_EQ(got.RepeatStart, row.expected.RepeatStart);
        EXPECT_EQ(got.RepeatStop, row.expected.RepeatStop);
        EXPECT_EQ(got.OpenFavorites, row.expected.OpenFavorites);
        EXPECT_EQ(got.Record, row.expected.Record);
        EXPECT_EQ(got.HandOn, row.expected.HandOn);
        EXPECT_EQ(got.ChangeDirectory, row.expected.ChangeDirectory);
    }
}

// The first tick reports the switch and sets the flag to 1. Later ticks report nothing and leave
// the flag at 1, so the switch happens once per flag.
TEST(CtrlLogic, RepeatSwitchesToTheFastPeriodOnceAfterTheFirstTick) {
    std::uint8_t started = 0;
    EXPECT_TRUE(RepeatTick(&started));
    EXPECT_EQ(started, 1);
    EXPECT_FALSE(RepeatTick(&started));
    EXPECT_FALSE(RepeatTick(&started));
    EXPECT_EQ(started, 1);
}

// One row per Solvane event in a sequence: the event, then what must come out of it.
struct SolvaneRow {
    // hide and show are the expected HideCursor and ShowTray. show is checked only together with
    // the trayDynamic argument.
    int index;
    bool hide;
    bool show;
    std::int32_t tray;  // when show
    std::int32_t state; // solvaneState afterwards
    std::int32_t edge;  // edgeState afterwards
};

// One book runs through every row, so each row sees what the earlier rows left. ShowTray is
// expected only when the row shows and the tray is dynamic, and TrayState is compared only then.
void RunSolvane(const char* what, const std::vector<SolvaneRow>& rows, bool trayDynamic = true) {
    SCOPED_TRACE(what);
    SolvaneBook book;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const SolvaneRow& row = rows[i];
        SCOPED_TRACE("row " + std::to_string(i) + " index " + std::to_string(row.index));
        const SolvaneOutcome outcome = TrackSolvane(&book, row.index, trayDynamic);
        EXPECT_EQ(outcome.HideCursor, row.hide);
        EXPECT_EQ(outcome.ShowTray, row.show && trayDynamic);
        if (row.show && trayDynamic) {
            EXPECT_EQ(outcome.TrayState, row.tray);
        }
        EXPECT_EQ(book.SolvaneState, row.state);
        EXPECT_EQ(book.EdgeState, row.edge);
    }
}

// Codes 2 and 5 to 8 set the upper part of the state (0x100, 0x400 to 0x700), and all of them
// except 6 hide the cursor. Codes 9, 11 and 10 add 0x10, 0x20 and 0x40 on top of 0x400, and 12
// drops back to 0x400. A repeated 2 leaves the state at 0x100 and does not show the tray again.
TEST(CtrlLogic, SolvaneStateCombinesTouchAndButtonAndShowsOnlyChanges) {
    RunSolvane("touch, press, release, lift", {
                                                  {2, true, true, 0x100, 0x100, 0},
                                                  {2, true, false, 0, 0x100, 0},
                                                  {5, true, true, 0x400, 0x400, 0},
                                                  {9, false, true, 0x410, 0x410, 0},
                                                  {11, false, true, 0x420, 0x420, 0},
                                                  {10, false, true, 0x440, 0x440, 0},
                                                  {12, false, true, 0x400, 0x400, 0},
                                                  {6, false, true, 0x500, 0x500, 0},
                                                  {7, true, true, 0x600, 0x600, 0},
                                                  {8, true, true, 0x700, 0x700, 0},
                                              });
}

// While an edge scroll runs (13 gives 0x800, 14 gives 0x900), the tray shows the edge state and a
// touch code 2 moves only SolvaneState. Code 15 clears EdgeState and shows the touch state again,
// even when it is unchanged. Codes 6, 7 and 8 also clear the edge state and show their own.
TEST(CtrlLogic, EdgeScrollHoldsTheTrayUntilItEnds) {
    RunSolvane("Finger1_0 during an edge scroll keeps the edge icon",
               {
                   {13, false, true, 0x800, 0, 0x800},
                   {2, false, true, 0x800, 0x100, 0x800},
                   {14, false, true, 0x900, 0x100, 0x900},
                   {15, true, true, 0x100, 0x100, 0},
               });
    RunSolvane("Finger2 during an edge scroll clears it and hides the cursor",
               {
                   {13, false, true, 0x800, 0, 0x800},
                   {6, true, true, 0x500, 0x500, 0},
               });
    RunSolvane("Finger3 and Finger0 end it too", {
                                                     {14, false, true, 0x900, 0, 0x900},
                                                     {7, true, true, 0x600, 0x600, 0},
                                                     {13, false, true, 0x800, 0x600, 0x800},
                                                     {8, true, true, 0x700, 0x700, 0},
                                                 });
    RunSolvane("EdgeScroll_Out re-shows the state even when unchanged",
               {
                   {2, true, true, 0x100, 0x100, 0},
                   {13, false, true, 0x800, 0x100, 0x800},
                   {15, true, true, 0x100, 0x100, 0},
               });
}

// With trayDynamic false nothing is shown, yet SolvaneState, EdgeState and LastShownState still
// move. The 0x100 checked here is what index 2 gives.
TEST(CtrlLogic, SolvaneTrayIsLeftAloneOutsideTheDynamicMode) {
    RunSolvane("static tray", {{2, true, false, 0, 0x100, 0}, {13, false, false, 0, 0x100, 0x800}}, false);
    // The bookkeeping still moves: a later switch to the dynamic mode starts from the right state.
    SolvaneBook book;
    TrackSolvane(&book, 2, false);
    EXPECT_EQ(book.LastShownState, 0x100);
}

// kSolvaneDetectUI asks for detection without showing the tray. Indices 0, 16 and 17, and the
// negative and large indices, raise no flag and leave SolvaneState at 0.
TEST(CtrlLogic, DetectUiAndUnknownIndices) {
    SolvaneBook book;
    const SolvaneOutcome detect = TrackSolvane(&book, kSolvaneDetectUI, true);
    EXPECT_TRUE(detect.DetectUI);
    EXPECT_FALSE(detect.ShowTray);
    for (const int index : {0, 16, 17, -3, 99}) {
        const SolvaneOutcome outcome = TrackSolvane(&book, index, true);
        EXPECT_FALSE(outcome.DetectUI || outcome.HideCursor || outcome.ShowTray) << index;
    }
    EXPECT_EQ(book.SolvaneState, 0);
}

} // namespace
} // namespace zyrctrl
