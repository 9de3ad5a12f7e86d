// The messages port on the simulated desktop: registered messages, posting and sending across
// threads and to every top-level window, window timers started and stopped from other threads,
// the message loop, modal dialogs and their ends, window styles and placement.
#include "tests/ctrl/session_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace ctrltest {
namespace {

using ports::Handle;
using ports::WindowHandle;

class MessagesTest : public SessionTest {
protected:
    static MessagesTest* current;

    void SetUp() override { current = this; }
    // Shutdown runs first because current must stay set while any spawned thread could still enter
    // Proc.
    void TearDown() override {
        Sched().Shutdown();
        current = nullptr;
    }

    // Window procedures are plain function pointers, so Proc reaches the running test through the
    // static current. It runs on the thread that made the window and tags each note with that
    // thread's id, which lets the tests check where a message was handled. Creation and
    // destruction messages are answered 0 here instead of going to DefWindowProcA.
    static ports::LResult Proc(WindowHandle window, std::uint32_t message, ports::WParam wParam,
                               ports::LParam lParam) {
        MessagesTest& t = *current;
        const std::string who = "thread " + std::to_string(t.Sync().GetCurrentThreadId());
        switch (message) {
        case ports::kWmCreate:
        case ports::kWmDestroy:
        case ports::kWmNcDestroy:
            return 0;
        // Timer 6 is re-armed once, on its first tick, with 100 ms. repeatStarted_ stops later
        // ticks from re-arming it, so a 1000 ms start gives one 1000 ms wait and then 100 ms
        // steps.
        case ports::kWmTimer:
            t.Note(who + " timer " + std::to_string(wParam));
            if (wParam == 6 && !t.repeatStarted_) {
                t.repeatStarted_ = true;
                t.Messages().SetTimer(window, 6, 100);
            }
            return 0;
        // Ends the receiving thread's message loop, and wParam becomes the quit code that the loop
        // logs.
        case ports::kWmUser + 1:
            t.Messages().PostQuitMessage(static_cast<int>(wParam));
            return 0;
        // Doubles wParam, so 21 answers 42.
        case ports::kWmUser + 2:
            return static_cast<ports::LResult>(wParam) * 2;
        // The answer is the other window's doubled wParam plus one, so wParam 5 gives 5 * 2 + 1 =
        // 11.
        case ports::kWmUser + 3:
            // Asks the window in lParam while this thread's own window may be asked meanwhile.
            return t.Messages().SendMessageA(WindowHandle{static_cast<std::uintptr_t>(lParam)},
                                             ports::kWmUser + 2, wParam, 0) +
                   1;
        default:
            // A registered message is logged with its registered name and lParam and answered 1.
            // Anything else goes to the default procedure.
            if (message >= ports::kRegisteredMessageFirst) {
                t.Note(who + " got " + t.Messages().RegisteredName(message) + " " + std::to_string(lParam));
                return 1;
            }
            return t.Messages().DefWindowProcA(window, message, wParam, lParam);
        }
    }

    // A UI thread: one window of class "TestUi", then its message loop until WM_QUIT.
    WindowHandle StartUiThread(const char* title, Handle* thread = nullptr) {
        RegisterOnce();
        // Each call takes the next of the eight slots in windows_. The new thread writes the
        // handle through this pointer.
        WindowHandle* made = &windows_[windowCount_++];
        // The caller waits on ready before it reads the slot, so the handle is in place before it
        // is returned.
        Handle ready = Sync().CreateEventA(0, 0, nullptr);
        Handle t = Spawn([this, title, made, ready] {
            *made = Messages().CreateWindowExA(0, "TestUi", title, ports::kWsPopup, 0, 0, 1, 1,
                                               ports::kNoWindow, nullptr);
            Sync().SetEvent(ready);
            ports::Msg msg;
            // GetMessageA returns 0 for the quit message and a negative value on failure, and
            // either one ends the loop. The last message's wParam is logged as the quit code.
            while (Messages().GetMessageA(&msg, ports::kNoWindow, 0, 0) > 0) {
                Messages().TranslateMessage(&msg);
                Messages().DispatchMessageA(&msg);
            }
            Note("quit " + std::to_string(msg.wParam));
        });
        EXPECT_EQ(ports::kWaitObject0, Sync().WaitForSingleObject(ready, ports::kInfinite));
        if (thread != nullptr) {
            *thread = t;
        }
        return *made;
    }

    // Registers the shared class on first use only. If ASSERT_NE fails, the function returns early
    // and registered_ stays false.
    void RegisterOnce() {
        if (registered_) {
            return;
        }
        ports::WindowClass wc;
        wc.WndProc = &Proc;
        wc.ClassName = "TestUi";
        ASSERT_NE(0, Messages().RegisterClassA(&wc));
        registered_ = true;
    }

    // Set by the first timer-6 tick, so the timer is re-armed only once in each test.
    bool repeatStarted_ = false;
    bool registered_ = false;
    WindowHandle windows_[8] = {};
    int windowCount_ = 0;
};

MessagesTest* MessagesTest::current = nullptr;

// Names match without regard to case and across the A and W forms. The number comes from the
// registered range, and a repeated name gets the same number. Empty or null names get 0, and
// RegisteredName gives back the spelling first registered.
TEST_F(MessagesTest, RegisteredMessagesAreOneNumberPerNameWhateverTheCase) {
    const std::uint32_t close = Messages().RegisterWindowMessageA("RegZYRCloseWM");
    EXPECT_GE(close, ports::kRegisteredMessageFirst);
    EXPECT_LE(close, ports::kRegisteredMessageLast);
    EXPECT_EQ(close, Messages().RegisterWindowMessageA("regzyrclosewm"));
    EXPECT_EQ(close, Messages().RegisterWindowMessageW(L"RegZYRCloseWM"));
    const std::uint32_t ware = Messages().RegisterWindowMessageA("ZYRWare");
    EXPECT_NE(close, ware);
    EXPECT_EQ(ware, Messages().RegisterWindowMessageA("ZYRWare")) << "registered twice, one number";
    EXPECT_EQ(0u, Messages().RegisterWindowMessageA(""));
    EXPECT_EQ(0u, Messages().RegisterWindowMessageA(nullptr));
    EXPECT_EQ("RegZYRCloseWM", Messages().RegisteredName(close));
}

// A held button: a worker starts the window's timer 6 with 1000 ms; its first tick restarts it with
// 100 ms; the worker kills it when the button comes up at 1.35 s. Every tick is on the UI thread.
TEST_F(MessagesTest, TimersSetAndKilledFromAWorkerTickOnTheWindowsThread) {
    Handle ui = ports::kNullHandle;
    WindowHandle window = StartUiThread("", &ui);
    Handle down = Sync().CreateEventA(0, 0, nullptr);
    Handle up = Sync().CreateEventA(0, 0, nullptr);
    // The worker arms timer 6 on the UI window when down is set and kills it when up is set. Every
    // tick still runs on the window's own thread.
    Spawn(
        [&] {
            Sync().WaitForSingleObject(down, ports::kInfinite);
            Messages().SetTimer(window, 6, 1000);
            Sync().WaitForSingleObject(up, ports::kInfinite);
            Messages().KillTimer(window, 6);
            Note("killed");
        },
        ports::kThreadPriorityHighest);
    // Timeline: down at 200 ms arms 1000 ms, so the first tick is at 1200. That tick re-arms with
    // 100 ms, giving 1300, 1400 and 1500. Up comes at 200 + 1350 = 1550, before a 1600 tick can
    // happen.
    Desktop().RunFor(200 * kMs);
    Sync().SetEvent(down);
    Desktop().RunFor(1350 * kMs);
    Sync().SetEvent(up);
    Desktop().RunFor(vclock::kSecond);
    const std::string uiThread = "thread 260"; // the first package thread: 0x104
    EXPECT_EQ((std::vector<std::string>{"1200 " + uiThread + " timer 6", "1300 " + uiThread + " timer 6",
                                        "1400 " + uiThread + " timer 6", "1500 " + uiThread + " timer 6",
                                        "1550 killed"}),
              Log());
    // After KillTimer nothing stays armed, and killing the same id again returns 0.
    EXPECT_TRUE(Messages().Timers(window).empty());
    EXPECT_EQ(0, Messages().KillTimer(window, 6));
    // The quit request is handled at 2550, the end of the extra second. The UI thread then ends,
    // so its handle is already signaled for a zero wait.
    Messages().PostMessageA(window, ports::kWmUser + 1, 4, 0);
    Desktop().RunUntilIdle();
    EXPECT_EQ("2550 quit 4", Log().back());
    EXPECT_EQ(ports::kWaitObject0, Sync().WaitForSingleObject(ui, 0));
}

TEST_F(MessagesTest, ABroadcastReachesEveryTopLevelWindowOnItsOwnThread) {
    WindowHandle first = StartUiThread("first");
    WindowHandle second = StartUiThread("second");
    // This window has no procedure in this program, so nothing logs for it. Only the two UI
    // windows show up below.
    Desktop().Windows().CreateWindow("Shell_TrayWnd", ""); // another program's window: no procedure here
    const std::uint32_t light = Messages().RegisterWindowMessageA("DunmarLightHotKeyEvent");
    // A broadcast post returns 1 at once. The deliveries happen only when the desktop runs.
    EXPECT_EQ(1, Messages().PostMessageA(ports::kHwndBroadcast, light, 0, 288));
    Desktop().RunUntilIdle();
    std::vector<std::string> log = Log();
    // Sorted because the two UI threads may handle the post in either order.
    std::sort(log.begin(), log.end());
    EXPECT_EQ((std::vector<std::string>{"0 thread 260 got DunmarLightHotKeyEvent 288",
                                        "0 thread 264 got DunmarLightHotKeyEvent 288"}),
              log)
        << "one delivery per window, each on the thread that made it";
    const std::uint32_t solvane = Messages().RegisterWindowMessageA("SolvaneMessageEvent");
    // Checked with no run of the desktop in between: the send's return alone must leave both new
    // log lines written.
    EXPECT_EQ(0, Messages().SendMessageA(ports::kHwndBroadcast, solvane, 0, 289));
    EXPECT_EQ(4u, Log().size()) << "a broadcast send returns after every window handled it";
    // The message log holds one record per broadcast call, with the broadcast handle as its
    // window, not one record per receiving window.
    const std::vector<host::MessageRecord> records = Messages().Log();
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ(ports::kHwndBroadcast, records[0].Window);
    EXPECT_EQ("DunmarLightHotKeyEvent", records[0].Name);
    EXPECT_EQ(288, records[0].lParam);
    EXPECT_TRUE(records[1].Sent);
    // Posting to a handle that names no window fails and sets the invalid-handle error.
    EXPECT_EQ(0, Messages().PostMessageA(WindowHandle{0x7777}, light, 0, 0));
    EXPECT_EQ(ports::kErrorInvalidWindowHandle, Sync().GetLastError());
    (void)first;
    (void)second;
}

TEST_F(MessagesTest, ShowWindowOnAnotherProgramsWindowIsToldToTheObserverOnly) {
    WindowHandle own = StartUiThread("own");
    const WindowHandle editor = Desktop().Windows().CreateWindow("Notepad", "notes.txt - Notepad");
    std::vector<std::pair<WindowHandle, int>> seen;
    // The observer hears only ShowWindow calls on windows this program did not make. The own
    // window and an unknown handle are not reported.
    Messages().SetForeignShowObserver(
        [&seen](WindowHandle window, int command) { seen.emplace_back(window, command); });
    // The call still changes the foreign window's show state on the desktop.
    EXPECT_EQ(1, Messages().ShowWindow(editor, static_cast<int>(ports::kSwMinimize)));
    EXPECT_EQ(static_cast<int>(ports::kSwMinimize), Desktop().Windows().ShowCommand(editor));
    Messages().ShowWindow(own, static_cast<int>(ports::kSwHide)); // the program's own window
    EXPECT_EQ(0, Messages().ShowWindow(WindowHandle{0x7777}, static_cast<int>(ports::kSwMaximize)));
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(editor, seen[0].first);
    EXPECT_EQ(static_cast<int>(ports::kSwMinimize), seen[0].second);
    // With the observer cleared, ShowWindow still changes the foreign window, but nothing more is
    // recorded.
    Messages().SetForeignShowObserver(nullptr);
    Messages().ShowWindow(editor, static_cast<int>(ports::kSwRestore));
    EXPECT_EQ(1u, seen.size());
    EXPECT_EQ(static_cast<int>(ports::kSwRestore), Desktop().Windows().ShowCommand(editor));
}

TEST_F(MessagesTest, SendMessageRunsTheProcedureOnTheWindowsThreadAndReturnsItsResult) {
    WindowHandle window = StartUiThread("");
    ports::LResult fromWorker = 0;
    // The worker blocks until the UI thread runs Proc: 21 * 2 = 42.
    Spawn([&] { fromWorker = Messages().SendMessageA(window, ports::kWmUser + 2, 21, 0); });
    Desktop().RunUntilIdle();
    EXPECT_EQ(42, fromWorker);
    // From the simulation's own thread, the call also waits on the UI thread: 42 * 2 = 84.
    EXPECT_EQ(84, Messages().SendMessageA(window, ports::kWmUser + 2, 42, 0))
        << "from the simulation's thread";
    // Two UI threads sending to each other at once: each answers the other while it waits.
    WindowHandle other = StartUiThread("other");
    // Each UI thread, while blocked in its own SendMessageA, must still answer the other's
    // doubling request, or both sends would wait forever. a = 5 * 2 + 1 = 11 and b = 6 * 2 + 1 =
    // 13.
    ports::LResult a = 0;
    ports::LResult b = 0;
    Spawn([&] {
        a = Messages().SendMessageA(window, ports::kWmUser + 3, 5, static_cast<ports::LParam>(other));
    });
    Spawn([&] {
        b = Messages().SendMessageA(other, ports::kWmUser + 3, 6, static_cast<ports::LParam>(window));
    });
    Desktop().RunUntilIdle();
    EXPECT_EQ(11, a);
    EXPECT_EQ(13, b);
}

TEST_F(MessagesTest, AWindowGoesWithItsThreadAndAMessageSentToItThenGetsZero) {
    RegisterOnce();
    WindowHandle window = ports::kNoWindow;
    Handle created = Sync().CreateEventA(0, 0, nullptr);
    Handle finish = Sync().CreateEventA(0, 0, nullptr);
    // The creating thread keeps its window while it waits on finish, but it never calls
    // GetMessageA or PeekMessageA.
    Spawn([&] {
        window = Messages().CreateWindowExA(0, "TestUi", "short-lived", ports::kWsPopup, 0, 0, 1, 1,
                                            ports::kNoWindow, nullptr);
        Sync().SetEvent(created);
        Sync().WaitForSingleObject(finish, ports::kInfinite); // never looks at its queue
    });
    ports::LResult answer = -5;
    Spawn([&] {
        Sync().WaitForSingleObject(created, ports::kInfinite);
        answer = Messages().SendMessageA(window, ports::kWmUser + 2, 1, 0);
        Note("answered");
    });
    Desktop().RunUntilIdle();
    EXPECT_TRUE(Log().empty()) << "the sender waits for a thread that does not pump";
    // Letting the creator end takes its window with it. The waiting send then returns 0 at virtual
    // time 0, and later posts to the handle fail.
    Sync().SetEvent(finish);
    Desktop().RunUntilIdle();
    EXPECT_EQ(0, answer);
    EXPECT_EQ((std::vector<std::string>{"0 answered"}), Log());
    EXPECT_FALSE(Desktop().Windows().IsWindow(window));
    EXPECT_EQ(0, Messages().PostMessageA(window, ports::kWmUser, 0, 0));
}

// ---- Dialogs ------------------------------------------------------------------------------------

class DialogTest : public SessionTest {
protected:
    // DlgProc is a plain function pointer like Proc, so current gives it the test. The mode chosen
    // before a dialog starts decides what its single timer tick does.
    static DialogTest* current;
    void SetUp() override { current = this; }
    void TearDown() override {
        Sched().Shutdown();
        current = nullptr;
    }

    // What the dialog does is chosen by the test through `mode`.
    enum class Mode { DestroyOnTimer, EndOnTimer, CloseOnTimer, QuitOnTimer };
    Mode mode = Mode::DestroyOnTimer;
    // Set by WM_INITDIALOG, so the test thread can post to the newest dialog. A later dialog
    // overwrites it.
    WindowHandle dialog = ports::kNoWindow;

    static ports::IntPtr DlgProc(WindowHandle window, std::uint32_t message, ports::WParam wParam,
                                 ports::LParam) {
        DialogTest& t = *current;
        switch (message) {
        // Records the window and starts timer 1 at 50 ms, which drives each dialog's end.
        case ports::kWmInitDialog:
            t.dialog = window;
            t.Messages().SetTimer(window, 1, 50);
            return 1;
        case ports::kWmTimer:
            // Killed first, so each dialog acts on one tick only.
            t.Messages().KillTimer(window, 1);
            switch (t.mode) {
            case Mode::DestroyOnTimer:
                t.Messages().DestroyWindow(window);
                break;
            case Mode::EndOnTimer:
                t.Messages().EndDialog(window, 7);
                break;
            // The close is posted, not handled here. The CloseIsCancel case shows it coming back
            // as WM_COMMAND 2, which the case below handles.
            case Mode::CloseOnTimer:
                t.Messages().PostMessageA(window, ports::kWmClose, 0, 0);
                break;
            case Mode::QuitOnTimer:
                t.Messages().PostQuitMessage(9);
                break;
            }
            return 1;
        // Logs the command id and ends the dialog with it as the result, so command 2 returns 2.
        case ports::kWmCommand:
            t.Note("command " + std::to_string(wParam));
            t.Messages().EndDialog(window, static_cast<ports::IntPtr>(wParam));
            return 1;
        // Returning 0 leaves the message to the dialog manager.
        default:
            return 0;
        }
    }
};

DialogTest* DialogTest::current = nullptr;

// mode holds a Mode value as an int, in enum order: 0 DestroyOnTimer, 1 EndOnTimer, 2
// CloseOnTimer, 3 QuitOnTimer. log is the whole expected test log.
struct DialogCase {
    const char* name;
    int mode;
    ports::IntPtr result;
    std::vector<std::string> log;
};

class DialogEndTest : public DialogTest, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(DialogEndTest, AModalRunEndsAndItsWindowGoes) {
    const DialogCase& c = GetParam();
    mode = static_cast<Mode>(c.mode);
    Messages().SetDialogTitle(102, "");
    // The dialog runs modal on its own thread. After it returns, one PeekMessageA shows whether a
    // message was left queued.
    Spawn([&] {
        const ports::IntPtr result =
            Messages().DialogBoxParamA(ports::kNoModule, 102, ports::kNoWindow, &DlgProc, 0);
        Note("returned " + std::to_string(result));
        ports::Msg msg;
        if (Messages().PeekMessageA(&msg, ports::kNoWindow, 0, 0, ports::kPmRemove) != 0) {
            Note("then " + std::to_string(msg.Message) + " " + std::to_string(msg.wParam));
        }
    });
    // Time is still 0 after this, before the 50 ms tick, so the dialog exists for the class and
    // window-list checks.
    Desktop().RunUntilIdle();
    ASSERT_NE(ports::kNoWindow, dialog);
    char className[16] = {};
    Desktop().Windows().GetClassNameA(dialog, className, sizeof(className));
    EXPECT_STREQ("#32770", className);
    EXPECT_TRUE(Desktop().Windows().IsWindow(dialog)) << "on the desktop's window list while it runs";
    Desktop().RunFor(vclock::kSecond);
    EXPECT_EQ(c.log, Log());
    EXPECT_FALSE(Desktop().Windows().IsWindow(dialog));
    // No live threads remain: in every case the modal call returned and the spawned thread
    // finished.
    EXPECT_EQ(0u, Sched().LiveThreads());
    (void)c.result;
}

// Destroyed returns 0 and EndDialog returns its 7. A posted close comes back as command 2 and
// returns 2. A quit returns 0, and its message with code 9 is still queued for the peek
// afterwards.
INSTANTIATE_TEST_SUITE_P(
    Ends, DialogEndTest,
    ::testing::Values(DialogCase{"Destroyed", 0, 0, {"50 returned 0"}},
                      DialogCase{"Ended", 1, 7, {"50 returned 7"}},
                      DialogCase{"CloseIsCancel", 2, 2, {"50 command 2", "50 returned 2"}},
                      DialogCase{"QuitEndsItAndStaysQueued", 3, 0, {"50 returned 0", "50 then 18 9"}}),
    [](const ::testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.name); });

TEST_F(DialogTest, EscapeIsCancelButAProgramWithItsOwnLoopCanSwallowKeysFirst) {
    mode = Mode::EndOnTimer;
    // The control center's way: a modeless dialog and its own loop that drops key-downs before
    // the dialog manager sees them, ending when the window is gone.
    Spawn([&] {
        WindowHandle window =
            Messages().CreateDialogParamA(ports::kNoModule, 102, ports::kNoWindow, &DlgProc, 0);
        ports::Msg msg;
        // IsWindow is checked before each GetMessageA, so the loop stops once the dialog is
        // destroyed and needs no quit message.
        while (Messages().IsWindow(window) != 0 && Messages().GetMessageA(&msg, ports::kNoWindow, 0, 0) > 0) {
            // Key-downs never reach IsDialogMessageA, so the Escape posted at 0 ms is only logged
            // as 27.
            if (msg.Message == ports::kWmKeyDown || msg.Message == ports::kWmSysKeyDown) {
                Note("swallowed " + std::to_string(msg.wParam));
                continue;
            }
            if (Messages().IsDialogMessageA(window, &msg) == 0) {
                Messages().DispatchMessageA(&msg);
            }
            // EndDialog on a modeless dialog: the loop owner destroys it.
            if (msg.Message == ports::kWmTimer) {
                // With EndOnTimer, DlgProc called EndDialog on the 50 ms tick. Destroying the
                // window here ends the loop, which logs at 50.
                Messages().DestroyWindow(window);
            }
        }
        Note("loop ended");
    });
    Desktop().RunUntilIdle();
    Messages().PostMessageA(dialog, ports::kWmKeyDown, ports::kVkEscape, 0);
    Desktop().RunFor(vclock::kSecond);
    EXPECT_EQ((std::vector<std::string>{"0 swallowed 27", "50 loop ended"}), Log());

    // Through the dialog manager, Escape is IDCANCEL.
    Spawn([&] {
        // The second dialog's WM_INITDIALOG replaces dialog, so the Escape below goes to it.
        Note("modal " + std::to_string(Messages().DialogBoxParamA(ports::kNoModule, 102, ports::kNoWindow,
                                                                  &DlgProc, 0)));
    });
    Desktop().RunUntilIdle();
    // Posted at 1000 ms, the end of the earlier second. The manager turns it into cancel 2 before
    // this dialog's 50 ms tick, and the modal call returns 2.
    Messages().PostMessageA(dialog, ports::kWmKeyDown, ports::kVkEscape, 0);
    Desktop().RunUntilIdle();
    EXPECT_EQ("1000 modal 2", Log().back());
}

// ---- Styles and placement -----------------------------------------------------------------------

TEST_F(DialogTest, TheHiddenMainDialogLosesItsTaskbarButtonAndStaysHidden) {
    mode = Mode::DestroyOnTimer;
    WindowHandle window = ports::kNoWindow;
    Handle done = Sync().CreateEventA(1, 0, nullptr);
    Spawn([&] {
        window = Messages().CreateDialogParamA(ports::kNoModule, 102, ports::kNoWindow, &DlgProc, 0);
        // Killing timer 1 keeps DestroyOnTimer from ever running. The window lives until done is
        // set.
        Messages().KillTimer(window, 1);
        Messages().SetWindowLongA(window, ports::kGwlExStyle,
                                  static_cast<std::int32_t>(ports::kWsExAppWindow));
        Messages().ShowWindow(window, static_cast<int>(ports::kSwShow));
        // Start-up step 1.
        std::uint32_t ex = static_cast<std::uint32_t>(Messages().GetWindowLongA(window, ports::kGwlExStyle));
        // Swaps the app-window bit for the tool-window bit and keeps any other extended bits.
        ex = (ex & ~ports::kWsExAppWindow) | ports::kWsExToolWindow;
        Messages().SetWindowLongA(window, ports::kGwlExStyle, static_cast<std::int32_t>(ex));
        ports::WindowPlacement placement;
        // A placement whose ShowCmd is hide hides the window, and both fields are read back below.
        placement.Flags = ports::kWpfRestoreToMaximized;
        placement.ShowCmd = ports::kSwHide;
        EXPECT_EQ(1, Messages().SetWindowPlacement(window, &placement));
        ports::WindowPlacement bad;
        // A placement whose Length is 12 is refused with 0.
        bad.Length = 12;
        EXPECT_EQ(0, Messages().SetWindowPlacement(window, &bad));
        Sync().WaitForSingleObject(done, ports::kInfinite); // the window lives as long as its thread
    });
    Desktop().RunUntilIdle();
    // Only the tool-window bit remains. The desktop and the port both report the window hidden,
    // with WS_VISIBLE cleared.
    EXPECT_EQ(static_cast<std::int32_t>(ports::kWsExToolWindow),
              Messages().GetWindowLongA(window, ports::kGwlExStyle));
    EXPECT_FALSE(Desktop().Windows().IsWindowVisible(window));
    EXPECT_FALSE(Messages().Visible(window));
    EXPECT_EQ(0, Messages().GetWindowLongA(window, ports::kGwlStyle) &
                     static_cast<std::int32_t>(ports::kWsVisible));
    ports::WindowPlacement read;
    ASSERT_EQ(1, Messages().GetWindowPlacement(window, &read));
    EXPECT_EQ(ports::kWpfRestoreToMaximized, read.Flags);
    EXPECT_EQ(ports::kSwHide, read.ShowCmd);
    // title starts as 'x', so the title[0] check shows that GetWindowTextA wrote an empty string.
    char title[8] = {'x'};
    EXPECT_EQ(0, Desktop().Windows().GetWindowTextA(window, title, sizeof(title)))
        << "no title to be found by";
    // Called from the test thread, not the dialog's, so it fails and the window survives.
    EXPECT_EQ(0, Messages().DestroyWindow(window)) << "only its own thread may destroy it";
    EXPECT_EQ('\0', title[0]);
    std::uint32_t process = 0;
    // The dialog's thread is the first package thread, id 260, in the process that Who reports.
    EXPECT_EQ(260u, Messages().GetWindowThreadProcessId(window, &process));
    EXPECT_EQ(Desktop().Sync().Who().ProcessId, process);
    // Releasing done lets the thread return, and the window goes with it.
    Sync().SetEvent(done);
    Desktop().RunUntilIdle();
    EXPECT_FALSE(Desktop().Windows().IsWindow(window)) << "gone with its thread";
}

} // namespace
} // namespace ctrltest
