// Further passive threads and spin locks of the kernel stand-in: a thread sleeps while another
// runs, a work item and a thread take turns on a kernel mutex, a spin lock raises and restores the
// level and a second acquisition on the one processor is caught.
#include "platform/kernel/km_sim.h"
#include "tests/support/km_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Points at the running fixture's log. The constructor sets it and the destructor clears it, so
// Log may only be called while a KernelThreads test is alive.
std::vector<std::string>* g_log = nullptr;

// Each entry is the name with the virtual time in whole milliseconds, so a log after a 10 ms sleep
// from zero reads "a1@10".
void Log(const std::string& what) {
    g_log->push_back(what + "@" + std::to_string(vclock::Now() / vclock::kMillisecond));
}

void SleepMs(LONGLONG ms) {
    LARGE_INTEGER interval;
    // A negative interval is relative and counted in 100 ns units, 10000 per millisecond, so
    // SleepMs(10) passes -100000.
    interval.QuadPart = -ms * 10000;
    KeDelayExecutionThread(KernelMode, FALSE, &interval);
}

class KernelThreads : public ::testing::Test {
protected:
    KernelThreads() {
        g_log = &log;
        km::SetClockTick(vclock::kMillisecond);
        // The driver's entry just succeeds; the device exists so that a work item can be allocated
        // on it.
        driver = km::LoadDriver(L"\\Driver\\ThreadTest",
                                [](PDRIVER_OBJECT, PUNICODE_STRING) { return STATUS_SUCCESS; });
        IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
    }
    ~KernelThreads() override { g_log = nullptr; }

    std::vector<std::string> log;
    PDRIVER_OBJECT driver = nullptr;
    PDEVICE_OBJECT device = nullptr;
};

TEST_F(KernelThreads, ThreadsInterleaveAtTheirSleepsOnTheVirtualClock) {
    // Trace: a0 and b0 at 0, then a wakes at 10 (a1) and sleeps to 20; b wakes at 15 (b1); a ends
    // with a2 at 20.
    const int a = km::StartThread([] {
        Log("a0");
        SleepMs(10);
        Log("a1");
        SleepMs(10);
        Log("a2");
    });
    const int b = km::StartThread([] {
        Log("b0");
        SleepMs(15);
        Log("b1");
    });
    // Starting a thread does not run its body; nothing happens until the machine is run below.
    EXPECT_FALSE(km::ThreadFinished(a)) << "a thread first runs when the machine schedules it";
    EXPECT_TRUE(log.empty());
    ASSERT_TRUE(km::RunUntilThreadsFinished(vclock::kSecond));
    EXPECT_TRUE(km::ThreadFinished(a));
    EXPECT_TRUE(km::ThreadFinished(b));
    EXPECT_EQ((std::vector<std::string>{"a0@0", "b0@0", "a1@10", "b1@15", "a2@20"}), log);
}

struct WorkShared {
    KMUTEX mutex;
    int inside = 0;
    int maxInside = 0;
};

VOID MutexWork(PDEVICE_OBJECT, PVOID context) {
    auto* shared = static_cast<WorkShared*>(context);
    KeWaitForSingleObject(&shared->mutex, Executive, KernelMode, FALSE, nullptr);
    Log("work in");
    ++shared->inside;
    SleepMs(5);
    --shared->inside;
    Log("work out");
    KeReleaseMutex(&shared->mutex, FALSE);
}

TEST_F(KernelThreads, AWorkItemWaitsForAMutexHeldByASleepingThread) {
    // On the machine's one stack a mutex held by a suspended caller would be a deadlock; a thread
    // of its own resumes while the work item waits, and the two take the mutex in turn.
    static WorkShared shared;
    // The static outlives the test body and is reachable from the thread lambda without capture;
    // it is reset so each run starts from zero counts.
    shared = WorkShared{};
    KeInitializeMutex(&shared.mutex, 0);
    PIO_WORKITEM item = IoAllocateWorkItem(device);
    const int t = km::StartThread([item] {
        KeWaitForSingleObject(&shared.mutex, Executive, KernelMode, FALSE, nullptr);
        Log("thread in");
        ++shared.inside;
        // The work item is queued while this thread holds the mutex. MutexWork then blocks in its
        // wait until the release at 20 ms, takes the mutex, sleeps 5 ms and leaves at 25.
        IoQueueWorkItem(item, MutexWork, DelayedWorkQueue, &shared);
        SleepMs(20);
        --shared.inside;
        Log("thread out");
        KeReleaseMutex(&shared.mutex, FALSE);
    });
    ASSERT_TRUE(km::RunUntilThreadsFinished(vclock::kSecond));
    // The thread finishes at 20 ms; the extra virtual time lets the queued work item finish its 5
    // ms.
    km::RunFor(100 * vclock::kMillisecond);
    EXPECT_TRUE(km::ThreadFinished(t));
    EXPECT_EQ((std::vector<std::string>{"thread in@0", "thread out@20", "work in@20", "work out@25"}), log);
    EXPECT_EQ(0, shared.inside);
    IoFreeWorkItem(item);
}

TEST_F(KernelThreads, AThreadWaitsForAnEventSetByATimerDpc) {
    // These are static because the DPC routine is a captureless lambda that must reach the event.
    static KEVENT event;
    static KTIMER timer;
    static KDPC dpc;
    KeInitializeEvent(&event, SynchronizationEvent, FALSE);
    KeInitializeTimer(&timer);
    KeInitializeDpc(
        &dpc, [](PKDPC, PVOID, PVOID, PVOID) { KeSetEvent(&event, 0, FALSE); }, nullptr);
    // Both start at values other than the expected ones, so a wait that never returned would fail
    // the checks.
    NTSTATUS shortWait = STATUS_SUCCESS;
    NTSTATUS longWait = STATUS_UNSUCCESSFUL;
    km::StartThread([&shortWait, &longWait] {
        LARGE_INTEGER timeout;
        timeout.QuadPart = -5 * 10000; // 5 ms: before the timer
        shortWait = KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout);
        Log("timed out");
        longWait = KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
        Log("signalled");
    });
    LARGE_INTEGER due;
    // The timer is due 30 ms from now. Its DPC sets the event, which ends the second, untimed
    // wait.
    due.QuadPart = -30 * 10000;
    KeSetTimer(&timer, due, &dpc);
    ASSERT_TRUE(km::RunUntilThreadsFinished(vclock::kSecond));
    EXPECT_EQ(STATUS_TIMEOUT, shortWait);
    EXPECT_EQ(STATUS_SUCCESS, longWait);
    EXPECT_EQ((std::vector<std::string>{"timed out@5", "signalled@30"}), log);
    EXPECT_EQ(0, KeReadStateEvent(&event)) << "the satisfied wait consumed the synchronisation event";
}

TEST_F(KernelThreads, AThreadNeverRunsInsideADpcOrABusyWait) {
    // It was started, but the processor stays with the DPC and with the busy-wait.
    static KDPC dpc;
    // These are static so the captureless DPC can read and write them; each is reset so a rerun
    // starts clean.
    static int ranInside = 0;
    ranInside = 0;
    static bool threadRan = false;
    threadRan = false;
    km::StartThread([] { threadRan = true; });
    KeInitializeDpc(
        &dpc,
        [](PKDPC, PVOID, PVOID, PVOID) {
            KeStallExecutionProcessor(500); // within a DPC's time limit
            ranInside += threadRan ? 1 : 0;
        },
        nullptr);
    KIRQL old;
    // At DISPATCH_LEVEL the inserted DPC is only queued. It runs when the level drops back.
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    KeInsertQueueDpc(&dpc, nullptr, nullptr);
    KeLowerIrql(old); // the DPC runs here
    EXPECT_EQ(0, ranInside);
    EXPECT_FALSE(threadRan);
    // Only here does the machine get to schedule the started thread.
    km::RunPending();
    EXPECT_TRUE(threadRan);
}

TEST_F(KernelThreads, ResetWithAThreadStillWaitingIsAFault) {
    // The thread sleeps 1000 ms but only 1 ms passes, so it is still waiting when the machine is
    // reset.
    km::StartThread([] { SleepMs(1000); });
    km::RunFor(vclock::kMillisecond);
    km::test::ExpectFaults expect("still waiting");
    km::ResetMachine();
}

TEST_F(KernelThreads, SpinLockRaisesToDispatchAndRestoresTheLevel) {
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    static KDPC dpc;
    static int dpcRuns = 0;
    dpcRuns = 0;
    KeInitializeDpc(
        &dpc, [](PKDPC, PVOID, PVOID, PVOID) { ++dpcRuns; }, nullptr);
    // HIGH_LEVEL is preset so that finding PASSIVE_LEVEL afterwards proves the acquire wrote the
    // old level.
    KIRQL old = HIGH_LEVEL;
    KeAcquireSpinLock(&lock, &old);
    EXPECT_EQ(PASSIVE_LEVEL, old);
    EXPECT_EQ(DISPATCH_LEVEL, KeGetCurrentIrql());
    // A DPC queued while the lock holds the level at DISPATCH is deferred. The release lowers to
    // PASSIVE and it runs exactly once.
    KeInsertQueueDpc(&dpc, nullptr, nullptr);
    EXPECT_EQ(0, dpcRuns) << "no DPC runs while the lock is held";
    KeReleaseSpinLock(&lock, old);
    EXPECT_EQ(PASSIVE_LEVEL, KeGetCurrentIrql());
    EXPECT_EQ(1, dpcRuns);
}

TEST_F(KernelThreads, SpinLockMisuseIsCaught) {
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    KIRQL old;
    KeAcquireSpinLock(&lock, &old);
    {
        km::test::ExpectFaults expect("already held");
        KIRQL again;
        KeAcquireSpinLock(&lock, &again);
    }
    KeReleaseSpinLock(&lock, old);
    // By now the lock was already released once, so this second release must fault.
    km::test::ExpectFaults expect("not held");
    KeReleaseSpinLock(&lock, old);
}

// The DPC-level forms leave the level alone and are only for code already at DISPATCH_LEVEL.
TEST_F(KernelThreads, SpinLockAtDpcLevelKeepsTheLevelAndIsCheckedLikeTheOthers) {
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    KeAcquireSpinLockAtDpcLevel(&lock);
    // The lock word is nonzero while held and zero after release.
    EXPECT_NE(0u, lock);
    EXPECT_EQ(DISPATCH_LEVEL, KeGetCurrentIrql());
    {
        km::test::ExpectFaults expect("already held");
        KeAcquireSpinLockAtDpcLevel(&lock);
    }
    KeReleaseSpinLockFromDpcLevel(&lock);
    EXPECT_EQ(0u, lock);
    EXPECT_EQ(DISPATCH_LEVEL, KeGetCurrentIrql());
    {
        km::test::ExpectFaults expect("not held");
        KeReleaseSpinLockFromDpcLevel(&lock);
    }
    KeLowerIrql(old);
    // Back at the caller's lower level, the DPC-level acquire must fault and must leave the lock
    // untaken.
    km::test::ExpectFaults expect("instead of DISPATCH_LEVEL");
    KeAcquireSpinLockAtDpcLevel(&lock);
    EXPECT_EQ(0u, lock) << "refused below DISPATCH_LEVEL";
}

} // namespace
