// Real package threads on shared virtual time: a busy scenario gives the same timeline on every
// run; teardown ends blocked threads; the simulation's own thread can wait by running the
// simulation; free mode runs the same ports concurrently and still counts right.
#include "tests/ctrl/session_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace ctrltest {
namespace {

using ports::Handle;

// ---- Determinism --------------------------------------------------------------------------------

// A small control center's worth of threads: a UI thread with a window, its timers and a message
// loop; a gesture worker that starts and stops a window timer from its own thread; an API worker
// that hands actions on; two busy threads competing for a mutex and a critical section and posting
// to the window; the driver setting named events from its timers.
class BusyScenario : public SessionBase {
public:
    static BusyScenario* current;

    static ports::LResult WindowProc(ports::WindowHandle window, std::uint32_t message, ports::WParam wParam,
                                     ports::LParam lParam) {
        BusyScenario& s = *current;
        if (message == ports::kWmTimer) {
            s.Note("ui timer " + std::to_string(wParam));
            s.Sync().SetEvent(s.api_);
            if (wParam == 6) {
                s.Messages().SetTimer(window, 6, 10); // speeds up after the first tick
            }
            return 0;
        }
        if (message == ports::kWmUser) {
            s.Note("ui post " + std::to_string(wParam) + " " + std::to_string(lParam));
            return 0;
        }
        if (message == ports::kWmUser + 1) {
            s.Messages().PostQuitMessage(3);
            return 0;
        }
        return s.Messages().DefWindowProcA(window, message, wParam, lParam);
    }

    void Ui() {
        ports::WindowClass wc;
        wc.WndProc = &WindowProc;
        wc.ClassName = "BusyUi";
        Messages().RegisterClassA(&wc);
        window_ = Messages().CreateWindowExA(0, "BusyUi", "", ports::kWsPopup, 0, 0, 1, 1, ports::kNoWindow,
                                             nullptr);
        Messages().SetTimer(window_, 1, 15);
        Sync().SetEvent(uiReady_);
        ports::Msg msg;
        while (Messages().GetMessageA(&msg, ports::kNoWindow, 0, 0) > 0) {
            Messages().TranslateMessage(&msg);
            Messages().DispatchMessageA(&msg);
        }
        Note("ui quit " + std::to_string(msg.wParam));
    }

    void GestureWorker() {
        Sync().WaitForSingleObject(uiReady_, ports::kInfinite);
        for (;;) {
            const std::uint32_t i = Sync().WaitForMultipleObjects(4, gesture_, 0, ports::kInfinite);
            Note("gesture " + std::to_string(i));
            if (i == 0) {
                return;
            }
            if (i == 2) {
                Messages().SetTimer(window_, 6, 20);
            } else if (i == 3) {
                Messages().KillTimer(window_, 6);
            }
            Sync().EnterCriticalSection(&section_);
            ++shared_;
            Sync().Sleep(1);
            Sync().LeaveCriticalSection(&section_);
            Sync().SetEvent(api_);
        }
    }

    void ApiWorker() {
        Handle group[] = {api_, apiStop_};
        while (Sync().WaitForMultipleObjects(2, group, 0, ports::kInfinite) == 0) {
            Sync().EnterCriticalSection(&section_);
            Note("api " + std::to_string(shared_));
            Sync().LeaveCriticalSection(&section_);
        }
        Note("api stop");
    }

    void Busy(int who) {
        Sync().WaitForSingleObject(uiReady_, ports::kInfinite);
        for (int round = 0; round < 6; ++round) {
            Sync().WaitForSingleObject(mutex_, ports::kInfinite);
            Note("busy " + std::to_string(who) + " round " + std::to_string(round));
            Sync().Sleep(static_cast<std::uint32_t>(2 + who));
            Sync().ReleaseMutex(mutex_);
            Sync().Sleep(0);
            Messages().PostMessageA(window_, ports::kWmUser, static_cast<ports::WParam>(who), round);
            Sync().EnterCriticalSection(&section_);
            ++shared_;
            Sync().LeaveCriticalSection(&section_);
        }
    }

    std::vector<std::string> Run() {
        current = this;
        Sched().EnableTrace(true);
        const char* names[] = {"Global\\ZYRGestureStopEvent", "Global\\ZYRGesture_LeftButton_Down",
                               "Global\\ZYRGesture_Zoom_In", "Global\\ZYRGesture_Zoom_Out"};
        for (int i = 0; i < 4; ++i) {
            gesture_[i] = Sync().CreateEventA(0, 0, names[i]);
        }
        api_ = Sync().CreateEventA(0, 0, "Global\\QorWaitApiEvent");
        apiStop_ = Sync().CreateEventA(0, 0, "Global\\QorStopApiEvent");
        uiReady_ = Sync().CreateEventA(1, 0, nullptr);
        mutex_ = Sync().CreateMutexA(0, nullptr);
        Sync().InitializeCriticalSectionAndSpinCount(&section_, 0x80000400);

        // The driver's side: kernel handles on the gesture events, set from clock events.
        HANDLE kernel[4] = {};
        PKEVENT events[4] = {};
        for (int i = 1; i < 4; ++i) {
            UNICODE_STRING text;
            const std::wstring name =
                L"\\BaseNamedObjects\\" + std::wstring(names[i], names[i] + std::strlen(names[i]));
            RtlInitUnicodeString(&text, name.c_str());
            events[i] = IoCreateNotificationEvent(&text, &kernel[i]);
        }
        const struct {
            int ms;
            int index;
        } driver[] = {{3, 1}, {3, 2}, {7, 1}, {12, 1}, {20, 1}, {40, 2}, {34, 1}, {51, 3}, {60, 1}};
        for (const auto& d : driver) {
            PKEVENT event = events[d.index];
            vclock::At(
                static_cast<vclock::Time>(d.ms) * kMs, [event] { KeSetEvent(event, 0, FALSE); }, "driver");
        }

        Spawn([this] { Ui(); });
        Spawn([this] { GestureWorker(); }, ports::kThreadPriorityHighest);
        Spawn([this] { ApiWorker(); }, ports::kThreadPriorityHighest);
        Spawn([this] { Busy(1); });
        Spawn([this] { Busy(2); });
        Desktop().RunFor(80 * kMs);
        Sync().SetEvent(gesture_[0]);
        Sync().SetEvent(apiStop_);
        Messages().PostMessageA(window_, ports::kWmUser + 1, 0, 0);
        Desktop().RunFor(5 * kMs);
        Note("live " + std::to_string(Sched().LiveThreads()));

        std::vector<std::string> out = Log();
        for (const std::string& line : Sched().Trace()) {
            out.push_back("trace " + line);
        }
        for (int i = 1; i < 4; ++i) {
            ZwClose(kernel[i]);
        }
        Sync().DeleteCriticalSection(&section_);
        current = nullptr;
        return out;
    }

private:
    Handle gesture_[4] = {};
    Handle api_ = ports::kNullHandle;
    Handle apiStop_ = ports::kNullHandle;
    Handle uiReady_ = ports::kNullHandle;
    Handle mutex_ = ports::kNullHandle;
    ports::CriticalSection section_ = {};
    ports::WindowHandle window_ = ports::kNoWindow;
    int shared_ = 0;
};

BusyScenario* BusyScenario::current = nullptr;

TEST(Determinism, ABusyScenarioGivesAByteIdenticalTimelineOnEveryRun) {
    std::vector<std::string> first;
    for (int run = 0; run < 20; ++run) {
        km::ResetMachine();
        std::vector<std::string> timeline;
        {
            BusyScenario scenario;
            timeline = scenario.Run();
        }
        if (run == 0) {
            first = timeline;
            continue;
        }
        ASSERT_EQ(first, timeline) << "run " << run;
    }
    // The scenario really was busy: every thread did its part, and all ended.
    auto has = [&](const std::string& line) {
        return std::find(first.begin(), first.end(), line) != first.end();
    };
    EXPECT_TRUE(has("3 gesture 1"));
    EXPECT_TRUE(has("4 gesture 2")) << "after the 1 ms the worker spends on gesture 1";
    EXPECT_TRUE(has("15 ui timer 1"));
    EXPECT_TRUE(has("24 ui timer 6")) << "started by the gesture worker at 4 ms, ticks on the UI thread";
    EXPECT_TRUE(has("34 ui timer 6")) << "restarted with 10 ms by its first tick";
    EXPECT_TRUE(has("80 gesture 0"));
    EXPECT_TRUE(has("80 api stop"));
    EXPECT_TRUE(has("80 ui quit 3"));
    EXPECT_TRUE(has("85 live 0"));
    EXPECT_GT(
        std::count_if(first.begin(), first.end(), [](const std::string& l) { return l.find("busy") == 3; }),
        0);
    EXPECT_GT(first.size(), 150u);
    if (::testing::Test::HasFailure()) {
        for (const std::string& line : first) {
            std::printf("%s\n", line.c_str());
        }
    }
}

// ---- Teardown and the controller's own waits ----------------------------------------------------

TEST_F(SessionTest, ShutdownEndsBlockedThreadsAndUnwindsTheirStacks) {
    Handle never = Sync().CreateEventA(1, 0, nullptr);
    struct Mark {
        SessionTest* test;
        ~Mark() { test->Note("unwound"); }
    };
    Handle blocked = Spawn([&] {
        Mark mark{this};
        Sync().WaitForSingleObject(never, ports::kInfinite);
        Note("never here");
    });
    Spawn([&] { Sync().Sleep(ports::kInfinite); });
    Desktop().RunFor(vclock::kSecond);
    EXPECT_EQ(2u, Sched().LiveThreads());
    Sched().Shutdown();
    EXPECT_EQ(0u, Sched().LiveThreads());
    EXPECT_EQ((std::vector<std::string>{"1000 unwound"}), Log());
    std::uint32_t code = 0;
    ASSERT_EQ(1, Sync().GetExitCodeThread(blocked, &code));
    EXPECT_NE(7u, code) << "the body did not return";
    // The session still works after a teardown.
    Spawn([&] { Note("after"); });
    Desktop().RunUntilIdle();
    EXPECT_EQ("1000 after", Log().back());
}

TEST_F(SessionTest, TheSimulationsOwnThreadWaitsByRunningTheSimulation) {
    Handle done = Sync().CreateEventA(0, 0, nullptr);
    Spawn([&] {
        Sync().Sleep(30);
        Sync().SetEvent(done);
    });
    EXPECT_EQ(ports::kWaitObject0, Sync().WaitForSingleObject(done, ports::kInfinite));
    EXPECT_EQ(30u, NowMs());
    EXPECT_EQ(ports::kWaitTimeout, Sync().WaitForSingleObject(done, 20));
    EXPECT_EQ(50u, NowMs());
    // Nothing can ever set it: the wait fails instead of hanging.
    EXPECT_EQ(ports::kWaitFailed, Sync().WaitForSingleObject(done, ports::kInfinite));
    Sync().Sleep(5);
    EXPECT_EQ(55u, NowMs());
}

// ---- Free mode ----------------------------------------------------------------------------------

// Real threads at once: a ping-pong over two auto-reset events and a counter behind a critical
// section. However the threads interleave, every round trip and every increment is counted once.
TEST(FreeMode, PingPongAndACriticalSectionCountEveryRound) {
    SessionBase session(host::SchedulerMode::Free);
    ports::Sync& sync = session.Sync();
    constexpr int kRounds = 2000;
    Handle ping = sync.CreateEventA(0, 0, "Global\\Ping");
    Handle pong = sync.CreateEventA(0, 0, "Global\\Pong");
    ports::CriticalSection section;
    sync.InitializeCriticalSectionAndSpinCount(&section, 0);
    int counter = 0;
    int pings = 0;
    int pongs = 0;
    auto bump = [&] {
        sync.EnterCriticalSection(&section);
        ++counter;
        sync.LeaveCriticalSection(&section);
    };
    Handle a = session.Spawn([&] {
        for (int i = 0; i < kRounds; ++i) {
            sync.SetEvent(ping);
            sync.WaitForSingleObject(pong, ports::kInfinite);
            ++pongs;
            bump();
        }
    });
    Handle b = session.Spawn([&] {
        for (int i = 0; i < kRounds; ++i) {
            sync.WaitForSingleObject(ping, ports::kInfinite);
            ++pings;
            bump();
            sync.SetEvent(pong);
        }
    });
    Handle c = session.Spawn([&] {
        for (int i = 0; i < kRounds; ++i) {
            bump();
        }
    });
    Handle all[] = {a, b, c};
    EXPECT_EQ(ports::kWaitObject0, sync.WaitForMultipleObjects(3, all, 1, ports::kInfinite));
    EXPECT_EQ(kRounds, pings);
    EXPECT_EQ(kRounds, pongs);
    sync.EnterCriticalSection(&section);
    EXPECT_EQ(3 * kRounds, counter);
    sync.LeaveCriticalSection(&section);
    EXPECT_EQ(0u, session.Sched().LiveThreads());
}

// The driver's KeSetEvent from the simulation's thread wakes a free-running worker.
TEST(FreeMode, KeSetEventWakesAFreeRunningWorker) {
    SessionBase session(host::SchedulerMode::Free);
    ports::Sync& sync = session.Sync();
    Handle group[] = {sync.CreateEventA(0, 0, "Global\\FreeStop"), sync.CreateEventA(0, 0, "Global\\FreeGo"),
                      sync.CreateEventA(0, 0, "Global\\FreeDone")};
    UNICODE_STRING text;
    RtlInitUnicodeString(&text, L"\\BaseNamedObjects\\Global\\FreeGo");
    HANDLE kernel = nullptr;
    PKEVENT go = IoCreateNotificationEvent(&text, &kernel);
    ASSERT_NE(nullptr, go);
    int served = 0;
    Handle worker = session.Spawn([&] {
        while (sync.WaitForMultipleObjects(2, group, 0, ports::kInfinite) == 1) {
            ++served;
            sync.SetEvent(group[2]);
        }
    });
    for (int i = 0; i < 200; ++i) {
        KeSetEvent(go, 0, FALSE);
        ASSERT_EQ(ports::kWaitObject0, sync.WaitForSingleObject(group[2], ports::kInfinite));
    }
    sync.SetEvent(group[0]);
    EXPECT_EQ(ports::kWaitObject0, sync.WaitForSingleObject(worker, ports::kInfinite));
    EXPECT_EQ(200, served);
    ZwClose(kernel);
}

// Six workers each blocked on their own group and a UI thread in its message loop, as the control
// center's are: setting one worker's event wakes that worker and no other thread, so one event
// costs one thread switch.
TEST(FreeMode, AnEventWakesOnlyTheWorkerWaitingForIt) {
    SessionBase session(host::SchedulerMode::Free);
    ports::Sync& sync = session.Sync();
    int uiMessages = 0;
    Handle ui = session.Spawn([&] { // the first package thread: 0x104
        ports::Msg msg;
        while (session.Messages().GetMessageA(&msg, ports::kNoWindow, 0, 0) > 0) {
            ++uiMessages;
        }
    });
    constexpr int kWorkers = 6;
    constexpr int kRounds = 60;
    Handle stop = sync.CreateEventA(1, 0, nullptr);
    Handle done = sync.CreateEventA(0, 0, nullptr);
    Handle go[kWorkers] = {};
    Handle workers[kWorkers] = {};
    int served[kWorkers] = {};
    for (int w = 0; w < kWorkers; ++w) {
        go[w] = sync.CreateEventA(0, 0, nullptr);
        workers[w] = session.Spawn([&, w] {
            Handle group[] = {stop, go[w]};
            while (sync.WaitForMultipleObjects(2, group, 0, ports::kInfinite) == 1) {
                ++served[w];
                sync.SetEvent(done);
            }
        });
    }
    for (int round = 0; round < kRounds; ++round) {
        session.Sched().RunUntilIdle(); // every worker back in its wait
        const std::uint64_t before = session.Sched().FreeWakes();
        sync.SetEvent(go[round % kWorkers]);
        ASSERT_EQ(ports::kWaitObject0, sync.WaitForSingleObject(done, 10000)) << "round " << round;
        session.Sched().RunUntilIdle();
        EXPECT_EQ(1u, session.Sched().FreeWakes() - before) << "round " << round;
    }
    sync.SetEvent(stop);
    ASSERT_EQ(ports::kWaitObject0, sync.WaitForMultipleObjects(kWorkers, workers, 1, 10000));
    for (int w = 0; w < kWorkers; ++w) {
        EXPECT_EQ(kRounds / kWorkers, served[w]) << "worker " << w;
    }
    // A message still reaches the UI thread.
    session.Messages().PostThreadMessageA(0x104, ports::kWmUser, 0, 0);
    session.Messages().PostThreadMessageA(0x104, ports::kWmQuit, 0, 0);
    ASSERT_EQ(ports::kWaitObject0, sync.WaitForSingleObject(ui, 10000));
    EXPECT_EQ(1, uiMessages);
}

// Several threads wait on one auto-reset event; every change wakes them all, but only one takes
// each setting: the event is taken on the waiter's own thread, never twice, never lost.
TEST(FreeMode, WaitersOnOneAutoResetEventTakeEachSettingOnce) {
    SessionBase session(host::SchedulerMode::Free);
    ports::Sync& sync = session.Sync();
    constexpr int kWaiters = 3;
    constexpr int kRounds = 500;
    Handle stop = sync.CreateEventA(1, 0, nullptr);
    Handle go = sync.CreateEventA(0, 0, "Global\\FreeShared");
    Handle done = sync.CreateEventA(0, 0, nullptr);
    std::atomic<int> taken{0};
    std::vector<Handle> waiters;
    for (int w = 0; w < kWaiters; ++w) {
        waiters.push_back(session.Spawn([&] {
            Handle group[] = {stop, go};
            while (sync.WaitForMultipleObjects(2, group, 0, ports::kInfinite) == 1) {
                taken.fetch_add(1);
                sync.SetEvent(done);
            }
        }));
    }
    for (int round = 0; round < kRounds; ++round) {
        sync.SetEvent(go);
        ASSERT_EQ(ports::kWaitObject0, sync.WaitForSingleObject(done, 10000)) << "round " << round;
    }
    session.Sched().RunUntilIdle();
    EXPECT_EQ(kRounds, taken.load());
    EXPECT_EQ(ports::kWaitTimeout, sync.WaitForSingleObject(done, 0)) << "a setting was taken twice";
    EXPECT_FALSE(km::QueryNamedEvent(L"Global\\FreeShared").signaled);
    sync.SetEvent(stop);
    EXPECT_EQ(ports::kWaitObject0, sync.WaitForMultipleObjects(kWaiters, waiters.data(), 1, 10000));
}

// Half of a wait-all set wakes nobody and takes nothing; the other half completes the wait, which
// then takes both.
TEST(FreeMode, AWaitForAllIgnoresAndLeavesAPartlySignalledSet) {
    SessionBase session(host::SchedulerMode::Free);
    ports::Sync& sync = session.Sync();
    Handle both[] = {sync.CreateEventA(0, 0, "Global\\FreeAllA"),
                     sync.CreateEventA(0, 0, "Global\\FreeAllB")};
    std::atomic<std::uint32_t> result{0xFFFF};
    Handle waiter =
        session.Spawn([&] { result = sync.WaitForMultipleObjects(2, both, 1, ports::kInfinite); });
    session.Sched().RunUntilIdle();
    const std::uint64_t before = session.Sched().FreeWakes();
    sync.SetEvent(both[0]);
    session.Sched().RunUntilIdle();
    EXPECT_EQ(before, session.Sched().FreeWakes());
    EXPECT_EQ(0xFFFFu, result.load());
    EXPECT_TRUE(km::QueryNamedEvent(L"Global\\FreeAllA").signaled) << "taken by a half-satisfied wait";
    sync.SetEvent(both[1]);
    ASSERT_EQ(ports::kWaitObject0, sync.WaitForSingleObject(waiter, 10000));
    EXPECT_EQ(ports::kWaitObject0, result.load());
    EXPECT_FALSE(km::QueryNamedEvent(L"Global\\FreeAllA").signaled);
    EXPECT_FALSE(km::QueryNamedEvent(L"Global\\FreeAllB").signaled);
}

// A thread blocked on a mutex is woken when its owner releases it, and when its owner ends holding
// it (abandoned): neither is an event, and both must reach the waiter.
TEST(FreeMode, AMutexReleasedOrAbandonedWakesItsWaiter) {
    struct Case {
        bool releases;
        std::uint32_t expected;
    };
    for (const Case c : {Case{true, ports::kWaitObject0}, Case{false, ports::kWaitAbandoned0}}) {
        SCOPED_TRACE(c.releases ? "released" : "abandoned");
        SessionBase session(host::SchedulerMode::Free);
        ports::Sync& sync = session.Sync();
        Handle mutex = sync.CreateMutexA(0, nullptr);
        Handle owned = sync.CreateEventA(1, 0, nullptr);
        Handle letGo = sync.CreateEventA(0, 0, nullptr);
        session.Spawn([&] {
            sync.WaitForSingleObject(mutex, ports::kInfinite);
            sync.SetEvent(owned);
            sync.WaitForSingleObject(letGo, ports::kInfinite);
            if (c.releases) {
                sync.ReleaseMutex(mutex);
            }
        });
        std::atomic<std::uint32_t> got{0xFFFF};
        Handle waiter = session.Spawn([&] {
            sync.WaitForSingleObject(owned, ports::kInfinite);
            got = sync.WaitForSingleObject(mutex, ports::kInfinite);
        });
        session.Sched().RunUntilIdle();
        EXPECT_EQ(0xFFFFu, got.load()) << "the waiter took a mutex that was held";
        sync.SetEvent(letGo);
        ASSERT_EQ(ports::kWaitObject0, sync.WaitForSingleObject(waiter, 10000));
        EXPECT_EQ(c.expected, got.load());
    }
}

// Shutdown reaches free-running threads wherever they block: an event, a timed wait far in the
// future, Sleep, a contended critical section; each unwinds its stack.
TEST(FreeMode, ShutdownEndsThreadsWhereverTheyWait) {
    SessionBase session(host::SchedulerMode::Free);
    ports::Sync& sync = session.Sync();
    Handle never = sync.CreateEventA(1, 0, nullptr);
    Handle holding = sync.CreateEventA(1, 0, nullptr);
    ports::CriticalSection section;
    sync.InitializeCriticalSectionAndSpinCount(&section, 0);
    std::atomic<int> unwound{0};
    struct Mark {
        std::atomic<int>* count;
        ~Mark() { count->fetch_add(1); }
    };
    session.Spawn([&] {
        Mark mark{&unwound};
        sync.EnterCriticalSection(&section);
        sync.SetEvent(holding);
        sync.WaitForSingleObject(never, ports::kInfinite);
    });
    session.Spawn([&] {
        Mark mark{&unwound};
        sync.WaitForSingleObject(holding, ports::kInfinite);
        sync.EnterCriticalSection(&section);
    });
    session.Spawn([&] {
        Mark mark{&unwound};
        sync.WaitForSingleObject(never, 3600 * 1000);
    });
    session.Spawn([&] {
        Mark mark{&unwound};
        sync.Sleep(ports::kInfinite);
    });
    session.Sched().RunUntilIdle();
    EXPECT_EQ(4u, session.Sched().LiveThreads());
    session.Sched().Shutdown();
    EXPECT_EQ(0u, session.Sched().LiveThreads());
    EXPECT_EQ(4, unwound.load());
}

// Free-running posts and sends from several threads to one UI thread: every message arrives once,
// each sender's in its order, and every send gets its own answer.
std::atomic<int>* freeCounts = nullptr;

ports::LResult FreeProc(ports::WindowHandle, std::uint32_t message, ports::WParam wParam,
                        ports::LParam lParam) {
    if (message == ports::kWmUser) {
        // wParam: sender, lParam: its sequence number, which must follow the last one seen.
        const int expected = freeCounts[wParam].fetch_add(1);
        return expected == static_cast<int>(lParam) ? 0 : 1;
    }
    if (message == ports::kWmUser + 1) {
        return static_cast<ports::LResult>(wParam) + 1000;
    }
    return 0;
}

TEST(FreeMode, PostsAndSendsFromManyThreadsArriveOnceAndInOrder) {
    SessionBase session(host::SchedulerMode::Free);
    ports::Sync& sync = session.Sync();
    ports::Messages& messages = session.Messages();
    constexpr int kSenders = 3;
    constexpr int kEach = 300;
    std::atomic<int> counts[kSenders] = {};
    freeCounts = counts;
    ports::WindowClass wc;
    wc.WndProc = &FreeProc;
    wc.ClassName = "FreeUi";
    ASSERT_NE(0, messages.RegisterClassA(&wc));
    Handle ready = sync.CreateEventA(1, 0, nullptr);
    ports::WindowHandle window = ports::kNoWindow;
    int outOfOrder = 0;
    Handle ui = session.Spawn([&] {
        window =
            messages.CreateWindowExA(0, "FreeUi", "", ports::kWsPopup, 0, 0, 1, 1, ports::kNoWindow, nullptr);
        sync.SetEvent(ready);
        ports::Msg msg;
        while (messages.GetMessageA(&msg, ports::kNoWindow, 0, 0) > 0) {
            outOfOrder += static_cast<int>(messages.DispatchMessageA(&msg));
        }
    });
    ASSERT_EQ(ports::kWaitObject0, sync.WaitForSingleObject(ready, ports::kInfinite));
    std::vector<Handle> senders;
    int wrongAnswers = 0;
    std::mutex answersMutex;
    for (int who = 0; who < kSenders; ++who) {
        senders.push_back(session.Spawn([&, who] {
            for (int i = 0; i < kEach; ++i) {
                messages.PostMessageA(window, ports::kWmUser, static_cast<ports::WParam>(who), i);
                if (i % 10 == 0) {
                    const ports::LResult answer =
                        messages.SendMessageA(window, ports::kWmUser + 1, static_cast<ports::WParam>(i), 0);
                    std::lock_guard<std::mutex> lock(answersMutex);
                    wrongAnswers += answer == i + 1000 ? 0 : 1;
                }
            }
        }));
    }
    EXPECT_EQ(ports::kWaitObject0,
              sync.WaitForMultipleObjects(kSenders, senders.data(), 1, ports::kInfinite));
    // The UI thread is the first package thread (0x104). Its quit comes after every post, so the
    // loop has dispatched them all when it ends.
    messages.PostThreadMessageA(0x104, ports::kWmQuit, 0, 0);
    EXPECT_EQ(ports::kWaitObject0, sync.WaitForSingleObject(ui, ports::kInfinite));
    for (int who = 0; who < kSenders; ++who) {
        EXPECT_EQ(kEach, counts[who].load()) << who;
    }
    EXPECT_EQ(0, outOfOrder);
    EXPECT_EQ(0, wrongAnswers);
    freeCounts = nullptr;
}

} // namespace
} // namespace ctrltest
