// The control center's workers on real threads at once (the free-running session, as under
// ThreadSanitizer): disconnects and reconnects while the favourites worker is inside a favourites
// window, with the window closing at the same moment from another thread. However the threads
// interleave, each context has one thread at most, every request is served once, and every thread
// is tracked until it has ended.
#include "ZYRCtrl/ctrl_core.h"
#include "session_fixture.h"

#include <gtest/gtest.h>

#include <atomic>

namespace zyrctrl::test {
namespace {

// The favourites window of the test: it says it is open, then stays open until it is closed.
ports::Sync* g_sync = nullptr;
ports::Handle g_open = ports::kNullHandle;
ports::Handle g_close = ports::kNullHandle;
std::atomic<int> g_inside{0};
std::atomic<int> g_mostInside{0};
std::atomic<int> g_windows{0};

std::int32_t FavoriteWindow() {
    const int inside = g_inside.fetch_add(1) + 1;
    int most = g_mostInside.load();
    while (inside > most && !g_mostInside.compare_exchange_weak(most, inside)) {
    }
    g_windows.fetch_add(1);
    g_sync->SetEvent(g_open);
    g_sync->WaitForSingleObject(g_close, ports::kInfinite);
    g_inside.fetch_sub(1);
    return 1;
}

TEST(FreeWorkers, ReconnectsWhileAWorkerIsInsideAWindowNeverDoubleOrLoseIt) {
    ctrltest::SessionBase session(host::SchedulerMode::Free);
    ports::Sync& sync = session.Sync();
    g_sync = &sync;
    g_open = sync.CreateEventA(0, 0, "Global\\TestWindowOpen");
    g_close = sync.CreateEventA(0, 0, "Global\\TestWindowClose");
    g_inside = 0;
    g_mostInside = 0;
    g_windows = 0;

    CtrlState state;
    state.Ports.Sync = &sync;
    state.Favorite.FavoriteShow = &FavoriteWindow;
    // No command library: the driver's three groups get no worker; API, registry and favourites do.
    CreateEventsAndWorkers(state);
    const int favorite = static_cast<int>(Group::Favorite);
    ASSERT_EQ(state.WorkerRunning[favorite].load(), 1);

    constexpr int kRounds = 50;
    for (int round = 0; round < kRounds; ++round) {
        sync.SetEvent(state.Events[favorite][kFavoriteWait]); // replaced by each reconnect
        ASSERT_EQ(sync.WaitForSingleObject(g_open, ports::kInfinite), ports::kWaitObject0);
        StopWorkers(state); // disconnect while the window is open
        // The window closes while the reconnect runs.
        const ports::Handle closer = session.Spawn([&] { sync.SetEvent(g_close); });
        CreateEventsAndWorkers(state);
        ASSERT_EQ(sync.WaitForSingleObject(closer, ports::kInfinite), ports::kWaitObject0);
        sync.CloseHandle(closer);
        ASSERT_EQ(state.WorkerRunning[favorite].load(), 1) << "round " << round;
    }
    // Served once per request, never by two threads at once.
    sync.SetEvent(state.Events[favorite][kFavoriteWait]); // replaced by each reconnect
    ASSERT_EQ(sync.WaitForSingleObject(g_open, ports::kInfinite), ports::kWaitObject0);
    sync.SetEvent(g_close);
    EXPECT_EQ(g_windows.load(), kRounds + 1);
    EXPECT_EQ(g_mostInside.load(), 1);

    StopWorkers(state);
    ports::Handle threads[kGroupCount];
    std::uint32_t count = 0;
    for (const WorkerContext& context : state.Workers) {
        if (context.Thread != ports::kNullHandle) {
            threads[count++] = context.Thread;
        }
    }
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(sync.WaitForMultipleObjects(count, threads, 1, ports::kInfinite), ports::kWaitObject0);
    for (std::uint32_t i = 0; i < count; ++i) {
        sync.CloseHandle(threads[i]);
    }
    for (const std::atomic<int>& running : state.WorkerRunning) {
        EXPECT_EQ(running.load(), 0);
    }
    EXPECT_EQ(session.Sched().LiveThreads(), 0u);
    for (auto& group : state.Events) {
        for (ports::Handle& handle : group) {
            if (handle != ports::kNullHandle) {
                sync.CloseHandle(handle);
            }
        }
    }
    sync.CloseHandle(g_open);
    sync.CloseHandle(g_close);
    g_sync = nullptr;
}

} // namespace
} // namespace zyrctrl::test
