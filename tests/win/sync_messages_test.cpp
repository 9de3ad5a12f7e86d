// The sync and messages ports on Windows (under Wine): named events shared with another process,
// the wait rules the control center's workers rely on, mutex ownership, threads, and the window
// messages and classes the hidden windows use.
#include "platform/win32/win32_messages.h"
#include "platform/win32/win32_sync.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

namespace {

using namespace ports;

// The test program is also its own child process: main checks for the switch and, when it is
// there, runs only RunChild, which opens an existing named event and sets it; otherwise it runs
// the tests. The sync tests cover names shared across processes, auto and manual reset, which
// event a wait-any takes, per-thread mutex ownership and nested critical sections. The messages
// test registers a message and a window class, creates a window whose procedure writes what it
// receives into the global g_seen, and reads that record back after each send, post and dispatch.
constexpr const char* kChildSwitch = "--set-event=";
// Bound in milliseconds on each wait for a child process or thread, so a hang fails the test
// instead of blocking it.
constexpr DWORD kBound = 60000;

// In the child role the program only opens the named event and sets it, as the driver or another
// package program does with the control center's events.
int RunChild(const char* name) {
    win32::Win32Sync sync;
    const Handle event = sync.OpenEventA(kEventModifyState, 0, name);
    // Exit code 2 means the name could not be opened and 3 means the set failed, so the parent can
    // tell the two apart; the test for an unknown name expects 2.
    if (event == kNullHandle) {
        return 2;
    }
    const int result = sync.SetEvent(event) != 0 ? 0 : 3;
    sync.CloseHandle(event);
    return result;
}

long RunChildProcess(const std::string& eventName) {
    char self[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, self, sizeof(self));
    // The program's own path goes first, quoted, so that main's loop, which starts at index 1,
    // sees the switch as a separate argument.
    std::string commandLine = "\"" + std::string(self) + "\" " + kChildSwitch + eventName;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!::CreateProcessA(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process)) {
        return -1;
    }
    // Stays 0xDEAD when the child does not end within kBound, so a hung child gives a code unlike
    // its own 0, 2 or 3, and unlike the -1 for a failed start.
    DWORD code = 0xDEAD;
    if (::WaitForSingleObject(process.hProcess, kBound) == WAIT_OBJECT_0) {
        ::GetExitCodeProcess(process.hProcess, &code);
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return static_cast<long>(code);
}

TEST(Win32Sync, NamedEventIsSetByAnotherProcess) {
    win32::Win32Sync sync;
    const char* name = "Local\\ZYRPortTest_CrossProcess";
    // Auto-reset and not signalled: the first argument is the manual-reset flag and the second the
    // initial state, as the later create with (1, 0) shows.
    const Handle event = sync.CreateEventA(0, 0, name);
    ASSERT_NE(event, kNullHandle);
    EXPECT_EQ(sync.WaitForSingleObject(event, 0), kWaitTimeout);
    // The event is set in another process, so a signal seen afterwards proves that both processes
    // reach one object through the name.
    ASSERT_EQ(RunChildProcess(name), 0);
    EXPECT_EQ(sync.WaitForSingleObject(event, 0), kWaitObject0);
    EXPECT_EQ(sync.WaitForSingleObject(event, 0), kWaitTimeout); // auto-reset: the wait took it
    // A child asked for a name nobody created fails to open it.
    EXPECT_EQ(RunChildProcess("Local\\ZYRPortTest_Nobody"), 2);
    sync.CloseHandle(event);
}

TEST(Win32Sync, CreateOfAnExistingNameOpensItAndSaysSo) {
    win32::Win32Sync sync;
    const Handle first = sync.CreateEventA(1, 0, "Local\\ZYRPortTest_Twice");
    ASSERT_NE(first, kNullHandle);
    EXPECT_EQ(sync.GetLastError(), kErrorSuccess);
    // The name exists, so the existing manual-reset, non-signalled event comes back; the wait with
    // a zero timeout that follows shows the requested signalled state was not applied.
    const Handle second = sync.CreateEventA(0, 1, "Local\\ZYRPortTest_Twice"); // kind and state ignored
    ASSERT_NE(second, kNullHandle);
    EXPECT_EQ(sync.GetLastError(), kErrorAlreadyExists);
    EXPECT_EQ(sync.WaitForSingleObject(first, 0), kWaitTimeout);
    sync.SetEvent(second);
    // Manual reset, as created first: stays signalled through waits.
    EXPECT_EQ(sync.WaitForSingleObject(first, 0), kWaitObject0);
    EXPECT_EQ(sync.WaitForSingleObject(first, 0), kWaitObject0);
    sync.ResetEvent(first);
    // Resetting through the first handle clears the state seen through the second, since both
    // handles refer to one object.
    EXPECT_EQ(sync.WaitForSingleObject(second, 0), kWaitTimeout);
    sync.CloseHandle(second);
    sync.CloseHandle(first);
}

// The workers' arrays put the stop event at index 0: a wait-any must serve the lowest signalled
// index and change only that object.
TEST(Win32Sync, WaitAnyServesTheLowestSignalledIndex) {
    win32::Win32Sync sync;
    Handle events[4];
    for (Handle& event : events) {
        event = sync.CreateEventA(0, 0, nullptr);
        ASSERT_NE(event, kNullHandle);
    }
    sync.SetEvent(events[3]);
    sync.SetEvent(events[1]);
    // Events 1 and 3 are set; the first wait takes index 1 and clears only that auto-reset event,
    // so index 3 is still signalled for the next wait, and the third wait finds nothing.
    EXPECT_EQ(sync.WaitForMultipleObjects(4, events, 0, 0), kWaitObject0 + 1);
    EXPECT_EQ(sync.WaitForMultipleObjects(4, events, 0, 0), kWaitObject0 + 3);
    EXPECT_EQ(sync.WaitForMultipleObjects(4, events, 0, 0), kWaitTimeout);
    // Counts the system refuses fail without reading the array.
    EXPECT_EQ(sync.WaitForMultipleObjects(0, events, 0, 0), kWaitFailed);
    EXPECT_EQ(sync.WaitForMultipleObjects(kMaximumWaitObjects + 1, events, 0, 0), kWaitFailed);
    EXPECT_EQ(sync.GetLastError(), static_cast<std::uint32_t>(kErrorInvalidParameter));
    for (Handle event : events) {
        sync.CloseHandle(event);
    }
}

struct ThreadProbe {
    win32::Win32Sync* Sync = nullptr;
    Handle Mutex = kNullHandle;
    // Starts non-zero so that the 0 a refused release returns is distinguishable from a thread
    // that never wrote the field.
    Bool ReleasedOthers = 1;
};

std::uint32_t TryRelease(void* parameter) {
    auto* probe = static_cast<ThreadProbe*>(parameter);
    probe->ReleasedOthers = probe->Sync->ReleaseMutex(probe->Mutex);
    // Returns 42 only when the release failed because this thread does not own the mutex, so an
    // exit code of 42 proves ownership belongs to the creating thread.
    return probe->Sync->GetLastError() == kErrorNotOwner ? 42 : 7;
}

TEST(Win32Sync, MutexBelongsToItsThreadAndThreadsEndWithTheirCode) {
    win32::Win32Sync sync;
    ThreadProbe probe;
    probe.Sync = &sync;
    // Created with the creating thread as owner; the zero-timeout wait below takes it a second
    // time, so the owner must release it twice.
    probe.Mutex = sync.CreateMutexA(1, nullptr);
    ASSERT_NE(probe.Mutex, kNullHandle);
    EXPECT_EQ(sync.WaitForSingleObject(probe.Mutex, 0), kWaitObject0); // the owner takes it again

    std::uint32_t id = 0;
    const Handle thread = sync.CreateThread(&TryRelease, &probe, 0, &id);
    ASSERT_NE(thread, kNullHandle);
    EXPECT_NE(id, 0u);
    ASSERT_EQ(sync.WaitForSingleObject(thread, kBound), kWaitObject0);
    std::uint32_t code = 0;
    EXPECT_NE(sync.GetExitCodeThread(thread, &code), 0);
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(probe.ReleasedOthers, 0);
    EXPECT_NE(sync.ReleaseMutex(probe.Mutex), 0);
    EXPECT_NE(sync.ReleaseMutex(probe.Mutex), 0);
    // The third release fails because both acquisitions have already been released.
    EXPECT_EQ(sync.ReleaseMutex(probe.Mutex), 0); // taken twice, released twice
    sync.CloseHandle(thread);
    sync.CloseHandle(probe.Mutex);
}

struct Counter {
    win32::Win32Sync* Sync = nullptr;
    CriticalSection* Section = nullptr;
    volatile int Value = 0;
};

std::uint32_t CountUnderTheSection(void* parameter) {
    auto* counter = static_cast<Counter*>(parameter);
    // Two threads each add 20000, the other thread and the test's own thread, so the total is
    // 40000 only if no increment is lost.
    for (int i = 0; i < 20000; ++i) {
        counter->Sync->EnterCriticalSection(counter->Section);
        counter->Sync->EnterCriticalSection(counter->Section); // nested entry by the holder
        counter->Value = counter->Value + 1;
        counter->Sync->LeaveCriticalSection(counter->Section);
        counter->Sync->LeaveCriticalSection(counter->Section);
    }
    return 0;
}

// The section lives in the port's record: two threads counting under it lose no step.
TEST(Win32Sync, CriticalSectionExcludesAndNests) {
    win32::Win32Sync sync;
    CriticalSection section;
    ASSERT_NE(sync.InitializeCriticalSectionAndSpinCount(&section, 0), 0);
    Counter counter;
    counter.Sync = &sync;
    counter.Section = &section;
    const Handle other = sync.CreateThread(&CountUnderTheSection, &counter, 0, nullptr);
    ASSERT_NE(other, kNullHandle);
    // The test thread counts while the other thread runs instead of waiting for it first, so the
    // two really contend for the section.
    CountUnderTheSection(&counter);
    ASSERT_EQ(sync.WaitForSingleObject(other, kBound), kWaitObject0);
    EXPECT_EQ(counter.Value, 40000);
    sync.CloseHandle(other);
    sync.DeleteCriticalSection(&section);
}

// ---- Messages ---------------------------------------------------------------------------------

struct Seen {
    std::uint32_t CreateCount = 0;
    std::string CreateName;
    std::uint32_t Posted = 0;
    LParam PostedParam = 0;
};
// Global because the window procedure receives no pointer to the test's state.
Seen g_seen;

LResult ProbeProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
    if (message == kWmCreate) {
        ++g_seen.CreateCount;
        const auto* create = reinterpret_cast<const CreateStruct*>(lParam);
        g_seen.CreateName = create->Name != nullptr ? create->Name : "";
        return 0;
    }
    // Messages from RegisterWindowMessage are numbered from kRegisteredMessageFirst upward; the
    // 0x77 result shows the probe handled it and is checked after the send.
    if (message >= kRegisteredMessageFirst) {
        g_seen.Posted = message;
        g_seen.PostedParam = lParam;
        return 0x77;
    }
    return win32::DefaultMessages().DefWindowProcA(window, message, wParam, lParam);
}

TEST(Win32Messages, RegisteredMessagesClassesAndTheLoop) {
    win32::Win32Messages messages;
    const std::uint32_t close = messages.RegisterWindowMessageA("RegZYRCloseWM");
    EXPECT_GE(close, kRegisteredMessageFirst);
    EXPECT_EQ(messages.RegisterWindowMessageA("regzyrclosewm"), close); // names compare without case
    EXPECT_EQ(messages.RegisterWindowMessageW(L"RegZYRCloseWM"), close);
    EXPECT_NE(messages.RegisterWindowMessageA("ZYRWare"), close);

    WindowClass windowClass;
    windowClass.WndProc = &ProbeProc;
    windowClass.Instance = ModuleHandle{reinterpret_cast<std::uintptr_t>(::GetModuleHandleA(nullptr))};
    windowClass.ClassName = "ZYRPortProbe";
    ASSERT_NE(messages.RegisterClassA(&windowClass), 0);
    EXPECT_EQ(messages.RegisterClassA(&windowClass), 0); // the name is taken

    // Reset before creating the window, because creation calls the procedure with the create
    // message and the test expects exactly one such call.
    g_seen = Seen{};
    const WindowHandle window =
        messages.CreateWindowExA(0, "ZYRPortProbe", "Probe", kWsPopup, 0, 0, 10, 10, kNoWindow, nullptr);
    ASSERT_NE(window, kNoWindow);
    EXPECT_EQ(g_seen.CreateCount, 1u);
    EXPECT_EQ(g_seen.CreateName, "Probe");
    EXPECT_NE(messages.IsWindow(window), 0);
    std::uint32_t process = 0;
    EXPECT_EQ(messages.GetWindowThreadProcessId(window, &process), ::GetCurrentThreadId());
    EXPECT_EQ(process, ::GetCurrentProcessId());

    // A send calls the procedure directly and returns its result, whereas the post below only
    // queues the message, so PostedParam changes only when it is dispatched.
    EXPECT_EQ(messages.SendMessageA(window, close, 0, 5), 0x77);
    EXPECT_EQ(g_seen.PostedParam, 5);

    ASSERT_NE(messages.PostMessageA(window, close, 1, 9), 0);
    Msg msg;
    ASSERT_GT(messages.GetMessageA(&msg, kNoWindow, 0, 0), 0);
    EXPECT_EQ(msg.Window, window);
    EXPECT_EQ(msg.Message, close);
    EXPECT_EQ(msg.wParam, 1u);
    g_seen.PostedParam = 0;
    messages.DispatchMessageA(&msg);
    EXPECT_EQ(g_seen.PostedParam, 9);

    // Window data round trip (the dialogs keep their object there).
    EXPECT_EQ(messages.SetWindowLongPtrA(window, kGwlpUserData, 0x1234), 0);
    EXPECT_EQ(messages.GetWindowLongPtrA(window, kGwlpUserData), 0x1234);

    messages.PostQuitMessage(3);
    // The quit message makes GetMessageA return 0 and carries the exit code in wParam.
    ASSERT_EQ(messages.GetMessageA(&msg, kNoWindow, 0, 0), 0);
    EXPECT_EQ(msg.Message, kWmQuit);
    EXPECT_EQ(msg.wParam, 3u);

    EXPECT_NE(messages.DestroyWindow(window), 0);
    EXPECT_EQ(messages.IsWindow(window), 0);
    EXPECT_EQ(messages.IsWindow(kNoWindow), 0);
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        // The child switch is checked before Google Test sees the arguments, so a child process
        // never runs the tests.
        if (std::strncmp(argv[i], kChildSwitch, std::strlen(kChildSwitch)) == 0) {
            return RunChild(argv[i] + std::strlen(kChildSwitch));
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
