// The hook library: every row of its action table, the scroll codes, hooks, the task switcher's held
// key, the magnifier and hostile arguments, on a private input recorder and window list.
#include "apix/apix_actions.h"
#include "apix/apix_platform.h"
#include "apix/zyr_apix.h"
#include "platform/host/host_desktop.h"
#include "platform/host/host_input.h"
#include "platform/host/host_user_desktop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace zyrapix {
namespace {

// The fixture gives the library one recorder for synthesized input, a desktop with its window
// list, and the user session's message port. TearDown undoes all of it.
class ApixTest : public ::testing::Test {
protected:
    void SetUp() override { LoadLibraryOn({&input_, &desktop_, &user_.Messages()}); }
    void TearDown() override {
        // Cleared first, so no observer lambda that captured a finished test's locals by reference
        // stays installed for UnloadLibrary or for the next test. The scheduler shuts down only
        // after the library is unloaded.
        SetCallObserver(nullptr);
        UnloadLibrary();
        user_.Scheduler().Shutdown();
    }

    std::int32_t Process(std::int32_t action, const std::string& path = "", std::int32_t h = 0,
                         std::int32_t v = 0) {
        // The buffer is zero-filled and receives at most size-1 bytes, so the path is always
        // terminated; longer paths are cut at kPathBufferSize - 1.
        char buffer[kPathBufferSize] = {};
        std::strncpy(buffer, path.c_str(), sizeof buffer - 1);
        // h and v go in as the horizontal and vertical steps, in that order, as the observer test
        // shows; the other arguments are 0.
        return ProcessMessage(action, buffer, 0, h, v, 0, 0);
    }

    std::vector<std::string> Texts() {
        // Only the text of each record is kept, so a test can compare a whole ordered sequence of
        // presses in one check.
        std::vector<std::string> texts;
        for (const host::InputRecord& record : input_.Records()) {
            texts.push_back(record.text);
        }
        return texts;
    }

    host::HostInput input_;
    host::HostDesktop desktop_;
    // Declared after desktop_, so &desktop_ points to a constructed object, since members are
    // built in declaration order.
    host::UserDesktop user_{host::SchedulerMode::Deterministic, &desktop_};
};

using Lines = std::vector<std::string>;

TEST_F(ApixTest, EachKeyAndClickActionSendsItsInputAndReleasesEverything) {
    struct Row {
        std::int32_t action;
        Lines expected;
    };
    // Action 3 is a double click made of two full down and up pairs. The modifier combinations
    // press the modifier first and release it last.
    const Row rows[] = {
        {3, {"mouse left down", "mouse left up", "mouse left down", "mouse left up"}},
        {11, {"key Up down", "key Up up"}},
        {12, {"key Down down", "key Down up"}},
        {13, {"key Left down", "key Left up"}},
        {14, {"key Right down", "key Right up"}},
        {15, {"key PageUp down", "key PageUp up"}},
        {16, {"key PageDown down", "key PageDown up"}},
        {17, {"key Home down", "key Home up"}},
        {18, {"key End down", "key End up"}},
        {21, {"key Win down", "key D down", "key D up", "key Win up"}},
        {25, {"key Alt down", "key F4 down", "key F4 up", "key Alt up"}},
        {100, {"key Ctrl down", "wheel -120", "key Ctrl up"}},
        {101, {"key Ctrl down", "wheel +120", "key Ctrl up"}},
        {200, {"key Ctrl down", "key Period down", "key Period up", "key Ctrl up"}},
        {201, {"key Ctrl down", "key Comma down", "key Comma up", "key Ctrl up"}},
        {300, {"key Alt down", "key Left down", "key Left up", "key Alt up"}},
        {301, {"key Alt down", "key Right down", "key Right up", "key Alt up"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.action);
        // Reset per row, so each row's lines start empty and a key left held by one row cannot
        // hide in the next.
        input_.Reset();
        EXPECT_EQ(Process(row.action), 1);
        EXPECT_EQ(Texts(), row.expected);
        // Every key the action pressed was released again by the time ProcessMessage returns.
        EXPECT_TRUE(input_.HeldKeys().empty());
    }
}

// The driver presses and releases the button itself for these values; a click here would be the
// second one of every tap, and an up in the middle of every drag.
TEST_F(ApixTest, TheDriversOwnButtonClicksAreNotClickedAgain) {
    for (const std::int32_t action : {0, 1, 2}) {
        SCOPED_TRACE(action);
        input_.Reset();
        // These values return 0 and produce no input at all.
        EXPECT_EQ(Process(action), 0);
        EXPECT_EQ(Texts(), Lines{});
    }
}

TEST_F(ApixTest, ScrollCodesBecomeWheelStepsWithTheirDirectionAndSize) {
    struct Row {
        std::int32_t action;
        std::int32_t h, v;
        Lines expected;
    };
    // The direction bits sit on top of 0x1000: 1 is up (wheel +), 2 down (wheel -), 4 left (hwheel
    // -) and 8 right (hwheel +). Each step is 30 units, so v=12 gives +360. h counts only with a
    // left or right bit, and v only with up or down, so 0x1008 with v=7 gives just hwheel +30.
    // Combined codes emit the vertical line first, and 40 steps (1200 units) is the most allowed.
    const Row rows[] = {
        {0x1001, 0, 12, {"wheel +360"}},
        {0x1002, 0, 3, {"wheel -90"}},
        {0x1004, 5, 0, {"hwheel -150"}},
        {0x1008, 1, 7, {"hwheel +30"}},
        {0x1005, 5, 2, {"wheel +60", "hwheel -150"}},
        {0x100A, 40, 40, {"wheel -1200", "hwheel +1200"}},
        {0x1001, 0, 1000, {"wheel +1200"}}, // steps beyond the driver's largest are clamped
        {0x1001, 0, -5, {}},                // a negative step scrolls nothing
        {0x1003, 0, 4, {}},                 // up and down cancel
        {0x1001, 0, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.action);
        input_.Reset();
        // The return value is not checked here; only the emitted input is.
        Process(row.action, "", row.h, row.v);
        EXPECT_EQ(Texts(), row.expected);
    }
}

TEST_F(ApixTest, CodesOutsideTheTableDoNothing) {
    // Neighbours of the used ranges: codes just past used ones, 0x1000 with no direction bit,
    // 0x1010 past 0x100F, negatives, and both int32 extremes.
    for (const std::int32_t action : {-1, -4097, 4, 9, 19, 20, 26, 99, 102, 302, 401, 0x1000, 0x1010, 0x2001,
                                      0x7FFFFFFF, static_cast<std::int32_t>(0x80000000)}) {
        SCOPED_TRACE(action);
        // A path and non-zero steps are passed, so no argument alone can make a code act.
        EXPECT_EQ(Process(action, "C:\\x.exe", 5, 5), 0);
    }
    EXPECT_TRUE(Texts().empty());
}

TEST_F(ApixTest, WindowCommandsActOnTheForegroundWindowButNeverOnTheControlCenter) {
    // "#32770" is the standard dialog class name. SetHwnd marks this window as the library's own.
    const ports::WindowHandle own = desktop_.OpenForeground("#32770", "");
    SetHwnd(own);
    EXPECT_EQ(Process(23), 0);
    // -1 means the desktop never received a show command for the library's own window.
    EXPECT_EQ(desktop_.ShowCommand(own), -1);

    // Another program's window: the command reaches the desktop's own window list.
    const ports::WindowHandle editor = desktop_.OpenForeground("Notepad", "notes");
    // 22 minimizes, 310 maximizes and 24 restores the foreground window, each returning 1.
    EXPECT_EQ(Process(22), 1);
    EXPECT_EQ(desktop_.ShowCommand(editor), static_cast<std::int32_t>(ports::kSwMinimize));
    EXPECT_EQ(Process(310), 1);
    EXPECT_EQ(desktop_.ShowCommand(editor), static_cast<std::int32_t>(ports::kSwMaximize));
    EXPECT_EQ(Process(24), 1);
    EXPECT_EQ(desktop_.ShowCommand(editor), static_cast<std::int32_t>(ports::kSwRestore));
    EXPECT_TRUE(desktop_.IsWindowVisible(editor));
    EXPECT_TRUE(input_.Records().empty()); // a window command is no synthesized input

    desktop_.SetForegroundWindow(ports::kNoWindow);
    // With no foreground window there is nothing to act on, and 23 returns 0.
    EXPECT_EQ(Process(23), 0);
}

TEST_F(ApixTest, StartProgramOpensThePathInTheCurrentFolder) {
    // The folder set here is what the start must pass as its directory.
    input_.SetCurrentDirectoryA("C:\\Tools");
    EXPECT_EQ(Process(10, "C:\\Tools\\calc.exe"), 1);
    ASSERT_EQ(input_.StartedPrograms().size(), 1u);
    EXPECT_EQ(input_.StartedPrograms()[0].file, "C:\\Tools\\calc.exe");
    EXPECT_EQ(input_.StartedPrograms()[0].operation, "open");
    EXPECT_EQ(input_.StartedPrograms()[0].directory, "C:\\Tools");

    // An empty path starts nothing and returns 0. The unknown program also returns 0 and adds no
    // entry, leaving the count at 1.
    EXPECT_EQ(Process(10, ""), 0); // nothing to start
    input_.MarkMissingProgram("C:\\gone.exe");
    EXPECT_EQ(Process(10, "C:\\gone.exe"), 0);
    EXPECT_EQ(input_.StartedPrograms().size(), 1u);
}

TEST_F(ApixTest, PathBuffersAreReadWithinTheirSizeOnly) {
    // A buffer filled to its end with no terminating zero: the path is the 260 bytes, no more.
    std::vector<char> bytes(kPathBufferSize + 16, 'A');
    bytes[kPathBufferSize] = '\0';
    // exact copies only the first kPathBufferSize bytes, so even the zero at that index in bytes
    // is left out and exact has no terminator at all.
    std::vector<char> exact(bytes.begin(), bytes.begin() + kPathBufferSize);
    std::string seen;
    // The observer keeps the path as the library read it, so its length shows where the reading
    // stopped.
    SetCallObserver([&](const ReceivedCall& call) { seen = call.path; });
    ProcessMessage(10, exact.data(), 0, 0, 0, 0, 0);
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kPathBufferSize));
    // A null path reads as empty and starts nothing, so the started list still holds only the
    // full-length start.
    ProcessMessage(10, nullptr, 0, 0, 0, 0, 0);
    EXPECT_EQ(seen, "");
    ASSERT_EQ(input_.StartedPrograms().size(), 1u);
    EXPECT_EQ(input_.StartedPrograms()[0].file.size(), static_cast<std::size_t>(kPathBufferSize));
}

TEST_F(ApixTest, TaskSwitcherHoldsAltUntilReleasedOrTheHookGoes) {
    // 311 opens the switcher: Alt goes down and stays held, and Tab is tapped once.
    EXPECT_EQ(Process(311), 1);
    EXPECT_EQ(Texts(), (Lines{"key Alt down", "key Tab down", "key Tab up"}));
    EXPECT_EQ(input_.HeldKeys(), (std::vector<std::uint8_t>{ports::kVkMenu}));
    // Records so far, used below to slice off the opening lines.
    const std::size_t opened = input_.RecordCount();
    // 3111 steps forward with a Tab tap and 3110 steps back with Shift+Tab; neither touches Alt.
    Process(3111);
    Process(3110);
    const Lines all = Texts();
    // The iterator offset is signed, hence the cast from size_t.
    EXPECT_EQ(Lines(all.begin() + static_cast<long>(opened), all.end()),
              (Lines{"key Tab down", "key Tab up", "key Shift down", "key Tab down", "key Tab up",
                     "key Shift up"}));
    EXPECT_EQ(input_.HeldKeys(), (std::vector<std::uint8_t>{ports::kVkMenu}));
    // 3112 releases Alt and closes the switcher; a second 3112 finds none open and returns 0.
    EXPECT_EQ(Process(3112), 1);
    EXPECT_TRUE(input_.HeldKeys().empty());
    EXPECT_EQ(Process(3112), 0); // nothing open any more

    // A step without an open switcher opens it; removing the keyboard hook lets Alt go.
    SetKBHookEx();
    Process(3111);
    EXPECT_EQ(input_.HeldKeys(), (std::vector<std::uint8_t>{ports::kVkMenu}));
    UnKBHookEx();
    EXPECT_TRUE(input_.HeldKeys().empty());

    // ... and so does unloading.
    Process(311);
    UnloadLibrary();
    EXPECT_TRUE(input_.HeldKeys().empty());
}

TEST_F(ApixTest, MagnifierTogglesAndStepsWithinItsLimits) {
    // 1124 steps down, 1125 steps up and 400 toggles. Stepping down while off returns 0 and leaves
    // the magnifier uninitialized.
    EXPECT_EQ(Process(1124), 0); // nothing to make smaller while off
    EXPECT_FALSE(input_.MagnifierInitialized());
    EXPECT_EQ(Process(400), 1);
    EXPECT_TRUE(input_.MagnifierInitialized());
    // Turning the magnifier on starts it at 2.0, and each step moves it by 0.5.
    EXPECT_FLOAT_EQ(input_.MagnifierLevel(), 2.0f);
    Process(1125);
    EXPECT_FLOAT_EQ(input_.MagnifierLevel(), 2.5f);
    // 50 steps would pass any limit, so the level ends at kMagnifierMax.
    for (int i = 0; i < 50; ++i) {
        Process(1125);
    }
    EXPECT_FLOAT_EQ(input_.MagnifierLevel(), kMagnifierMax);
    // Stepping down to 1.0 turns the magnifier off rather than leaving it at no magnification.
    for (int i = 0; i < 50; ++i) {
        Process(1124);
    }
    EXPECT_FALSE(input_.MagnifierInitialized()); // stepped down to no magnification: off
    // Stepping up while off starts from 1.0, so one step gives 1.5, not the 2.0 of the toggle.
    Process(1125);
    EXPECT_FLOAT_EQ(input_.MagnifierLevel(), 1.5f);
    // 400 while on turns it off.
    EXPECT_EQ(Process(400), 1);
    EXPECT_FALSE(input_.MagnifierInitialized());
}

TEST_F(ApixTest, HooksAreInstalledOnceAndRemoved) {
    EXPECT_EQ(SetMouseHookEx(), 1);
    // A second install returns 1 without adding a hook, so the three calls leave only two hook
    // records.
    EXPECT_EQ(SetMouseHookEx(), 1);
    EXPECT_EQ(SetKBHookEx(), 1);
    EXPECT_TRUE(input_.HookInstalled(ports::kWhMouseLl));
    EXPECT_TRUE(input_.HookInstalled(ports::kWhKeyboardLl));
    int hookRecords = 0;
    for (const host::InputRecord& record : input_.Records()) {
        hookRecords += record.kind == host::InputRecord::Kind::Hook ? 1 : 0;
    }
    EXPECT_EQ(hookRecords, 2);
    EXPECT_EQ(UnMouseHookEx(), 1);
    // Removing a hook that is not installed returns 0.
    EXPECT_EQ(UnMouseHookEx(), 0);
    EXPECT_FALSE(input_.HookInstalled(ports::kWhMouseLl));
    SetMouseHookEx();
    // UnloadLibrary removes whichever hooks are still installed.
    UnloadLibrary();
    EXPECT_FALSE(input_.HookInstalled(ports::kWhMouseLl));
    EXPECT_FALSE(input_.HookInstalled(ports::kWhKeyboardLl));
}

TEST_F(ApixTest, KeepsSettingsAndFlags) {
    zyrcmds::MainSettings main;
    // Port 2 is active and its master is enabled, so ActivePortEnable reads MasterEnable[2].
    main.DevicePort = 2;
    main.MasterEnable[2] = 1;
    UpdateApixData(main, zyrcmds::PadSettings());
    EXPECT_EQ(SetHookFlag(kHookFlagAutoScroll, 1), 1);
    EXPECT_EQ(SetHookFlag(kHookFlagRefresh, 2), 1);
    // Unknown flag 7 and auto-scroll value 5 are refused with 0 and change nothing. The refresh
    // flag takes 2 and counts once.
    EXPECT_EQ(SetHookFlag(7, 7), 0);
    EXPECT_EQ(SetHookFlag(kHookFlagAutoScroll, 5), 0);
    SetApixOSVersion(3);
    LibraryState state = CurrentState();
    EXPECT_EQ(state.ActivePortEnable, 1);
    EXPECT_TRUE(state.AutoScroll);
    EXPECT_EQ(state.RefreshCount, 1);
    EXPECT_EQ(state.UpdateCount, 1);
    EXPECT_EQ(state.OsClass, 3);
    // With port -1 there is no port to read, and ActivePortEnable becomes -1.
    main.DevicePort = -1;
    UpdateApixData(main, zyrcmds::PadSettings());
    SetHookFlag(kHookFlagAutoScroll, 0);
    state = CurrentState();
    EXPECT_EQ(state.ActivePortEnable, -1);
    EXPECT_FALSE(state.AutoScroll);
}

TEST_F(ApixTest, ObserverSeesTheCallBeforeItsInput) {
    std::vector<std::string> order;
    // Both observers append to one vector, so its order is the order in which the library reports
    // them.
    input_.SetObserver([&](const host::InputRecord& record) { order.push_back(record.text); });
    SetCallObserver([&](const ReceivedCall& call) {
        if (call.kind == ReceivedCall::Kind::ProcessMessage) {
            order.push_back("action " + std::to_string(call.action) + " h=" +
                            std::to_string(call.horizontalStep) + " v=" + std::to_string(call.verticalStep));
        }
    });
    // 4097 is 0x1001, an up scroll. v=12 gives wheel +360, recorded after the call itself.
    Process(4097, "", 0, 12);
    EXPECT_EQ(order, (Lines{"action 4097 h=0 v=12", "wheel +360"}));
}

TEST(ApixTable, RowsAreAscendingAndFoundByCode) {
    int count = 0;
    // ActionTable returns the table and writes its row count through the pointer.
    const ActionEntry* table = ActionTable(&count);
    ASSERT_GT(count, 0);
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            // Strictly ascending, so equal neighbouring codes fail too.
            EXPECT_LT(table[i - 1].Code, table[i].Code);
        }
        // FindAction must return a pointer into the table itself, not to a copy.
        EXPECT_EQ(FindAction(table[i].Code), &table[i]);
        // No table code may fall in the scroll range, so a code is either a table row or a scroll
        // code.
        EXPECT_FALSE(IsScrollCode(table[i].Code));
    }
    // Scroll codes run from 0x1001 to 0x100F. 0x1000 with no direction bit, 0x1011 past the range,
    // and -4097 are not scroll codes.
    EXPECT_TRUE(IsScrollCode(4097));
    EXPECT_TRUE(IsScrollCode(0x100F));
    EXPECT_FALSE(IsScrollCode(0x1000));
    EXPECT_FALSE(IsScrollCode(0x1011));
    EXPECT_FALSE(IsScrollCode(-4097));
}

} // namespace
} // namespace zyrapix
