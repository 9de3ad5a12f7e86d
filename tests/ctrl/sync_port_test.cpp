// The sync port on the simulated desktop: events, waits in virtual time, the driver's KeSetEvent
// waking a user-mode wait, mutexes, critical sections, threads, and the access lists that decide
// what another process may do with a named event.
#include "tests/ctrl/session_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ctrltest {
namespace {

using ports::Handle;

// Casts a signed error constant to the unsigned type that GetLastError and the security calls
// return, so EXPECT_EQ compares two values of one type with the bit pattern unchanged.
constexpr std::uint32_t U(std::int32_t code) {
    return static_cast<std::uint32_t>(code);
}

// ---- Events and waits ---------------------------------------------------------------------------

struct ResetCase {
    // Becomes the suffix of the test's name through the lambda passed to INSTANTIATE_TEST_SUITE_P
    // below.
    const char* name;
    // Passed straight to CreateEventA as its manual-reset argument, and checked again against the
    // kernel's view of the event at the end.
    bool manual;
    bool initial;
    int sets;                           // SetEvent calls before the waits
    // Its size also sets how many waits the test makes, so each case lists exactly the results it
    // expects.
    std::vector<std::uint32_t> results; // of successive zero-timeout waits
};

// Each parameter gets its own SessionTest fixture, and every case creates its event under the same
// name.
class EventResetTest : public SessionTest, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(EventResetTest, SuccessiveWaitsSeeTheEventsKind) {
    const ResetCase& c = GetParam();
    Handle event = Sync().CreateEventA(c.manual, c.initial, "Global\\ResetKind");
    ASSERT_NE(ports::kNullHandle, event);
    // Sets do not pile up: in AutoSetTwiceStillOne two SetEvent calls still give one successful
    // wait and then a timeout.
    for (int i = 0; i < c.sets; ++i) {
        ASSERT_EQ(1, Sync().SetEvent(event));
    }
    std::vector<std::uint32_t> results;
    // Zero-timeout waits never block, so the main thread only samples the state and never has to
    // run the simulation.
    for (std::size_t i = 0; i < c.results.size(); ++i) {
        results.push_back(Sync().WaitForSingleObject(event, 0));
    }
    EXPECT_EQ(c.results, results);
    // The kernel lookup uses the name without the "Global\\" prefix it was created with, so both
    // spellings reach the same object.
    EXPECT_EQ(c.manual, km::QueryNamedEvent(L"ResetKind").manualReset);
}

// Traced: AutoSetOnce gets one successful wait and then a timeout, because the first wait clears
// the event; ManualStaysSet gets three successes in a row, because waits never clear a
// manual-reset event.
INSTANTIATE_TEST_SUITE_P(
    Kinds, EventResetTest,
    ::testing::Values(
        ResetCase{"AutoSetOnce", false, false, 1, {ports::kWaitObject0, ports::kWaitTimeout}},
        ResetCase{"AutoSetTwiceStillOne", false, false, 2, {ports::kWaitObject0, ports::kWaitTimeout}},
        ResetCase{"AutoInitiallySet", false, true, 0, {ports::kWaitObject0, ports::kWaitTimeout}},
        ResetCase{"AutoNeverSet", false, false, 0, {ports::kWaitTimeout}},
        ResetCase{"ManualStaysSet",
                  true,
                  false,
                  1,
                  {ports::kWaitObject0, ports::kWaitObject0, ports::kWaitObject0}},
        ResetCase{"ManualInitiallySet", true, true, 0, {ports::kWaitObject0, ports::kWaitObject0}}),
    [](const ::testing::TestParamInfo<ResetCase>& info) { return std::string(info.param.name); });

TEST_F(SessionTest, ResetEventClearsAManualEventAndCreateOfAnExistingNameOpensIt) {
    Handle first = Sync().CreateEventA(1, 1, "Global\\Shared");
    // Creating a name that does not yet exist leaves kErrorSuccess, which is the signed form of
    // the code; hence the cast on GetLastError.
    EXPECT_EQ(ports::kErrorSuccess, static_cast<std::int32_t>(Sync().GetLastError()));
    Handle second = Sync().CreateEventA(0, 0, "Shared"); // kind and state of the existing one
    ASSERT_NE(ports::kNullHandle, second);
    // Creating an existing name still returns a usable handle; only the last error tells the
    // caller that the object already existed.
    EXPECT_EQ(ports::kErrorAlreadyExists, Sync().GetLastError());
    EXPECT_EQ(ports::kWaitObject0, Sync().WaitForSingleObject(second, 0));
    EXPECT_EQ(ports::kWaitObject0, Sync().WaitForSingleObject(second, 0)) << "still manual-reset";
    // Resetting through the first handle is seen through the second, because both handles refer to
    // a single object.
    EXPECT_EQ(1, Sync().ResetEvent(first));
    EXPECT_EQ(ports::kWaitTimeout, Sync().WaitForSingleObject(second, 0));
    EXPECT_EQ(1, Sync().CloseHandle(first));
    EXPECT_EQ(1, Sync().CloseHandle(second));
    // A handle that is already closed is rejected, and the failure is reported through
    // GetLastError.
    EXPECT_EQ(0, Sync().CloseHandle(second));
    EXPECT_EQ(U(ports::kErrorInvalidHandle), Sync().GetLastError());
    EXPECT_FALSE(km::QueryNamedEvent(L"Shared").exists) << "the last handle took the object";
}

// One worker waits on a large group; each wait-any returns a single index, and the test records
// the order in which the indices are served.
TEST_F(SessionTest, WaitAnyServesTheLowestSignalledIndexFirst) {
    // A group the size of the scroll worker's, set out of order before the worker looks.
    std::vector<Handle> group;
    // 63 events stays within the count that WaitForMultipleObjects accepts; 65 is rejected at the
    // end of the next test.
    for (int i = 0; i < 63; ++i) {
        group.push_back(Sync().CreateEventA(0, 0, ("Global\\Group" + std::to_string(i)).c_str()));
        ASSERT_NE(ports::kNullHandle, group.back());
    }
    // Set out of order before the worker exists; auto-reset lets each wait take exactly one of
    // them.
    for (int index : {40, 7, 61, 8}) {
        Sync().SetEvent(group[static_cast<std::size_t>(index)]);
    }
    std::vector<std::uint32_t> served;
    // Only the worker writes served; in deterministic mode the main thread reads it only after
    // RunUntilIdle has stopped every thread.
    Spawn([&] {
        for (;;) {
            const std::uint32_t r = Sync().WaitForMultipleObjects(63, group.data(), 0, ports::kInfinite);
            served.push_back(r);
            if (r == 0) {
                return;
            }
        }
    });
    // Runs until the worker blocks again. Each pass returns the lowest signalled index and clears
    // it, which gives 7, 8, 40 and then 61.
    Desktop().RunUntilIdle();
    EXPECT_EQ((std::vector<std::uint32_t>{7, 8, 40, 61}), served);
    EXPECT_EQ(1u, Sched().LiveThreads()) << "blocked again, not spinning";
    // 61 and 0 are both set before the worker runs. It takes 0 and returns, so 61 stays signalled
    // for the probe below.
    Sync().SetEvent(group[61]);
    Sync().SetEvent(group[0]);
    Desktop().RunUntilIdle();
    EXPECT_EQ((std::vector<std::uint32_t>{7, 8, 40, 61, 0}), served) << "index 0 first; 61 stays set";
    // The main thread's zero-timeout wait finds index 61 and consumes it, proving the worker never
    // touched that event.
    EXPECT_EQ(ports::kWaitObject0 + 61, Sync().WaitForMultipleObjects(63, group.data(), 0, 0));
    EXPECT_EQ(0u, Sched().LiveThreads());
}

TEST_F(SessionTest, WaitAllTakesNothingUntilEveryObjectIsSignalled) {
    Handle a = Sync().CreateEventA(0, 0, "Global\\A");
    Handle b = Sync().CreateEventA(0, 0, "Global\\B");
    // C is manual-reset while A and B are auto-reset, so the test can see which objects a wait-all
    // consumes.
    Handle c = Sync().CreateEventA(1, 0, "Global\\C");
    Handle all[] = {a, b, c};
    std::uint32_t result = 0xFFFF;
    // 0xFFFF is a sentinel: the worker overwrites it only when its wait-all returns.
    Spawn([&] { result = Sync().WaitForMultipleObjects(3, all, 1, ports::kInfinite); });
    // Only two of the three are set, so the worker stays blocked and A keeps its signal.
    Sync().SetEvent(a);
    Sync().SetEvent(c);
    Desktop().RunUntilIdle();
    EXPECT_EQ(0xFFFFu, result);
    EXPECT_TRUE(km::QueryNamedEvent(L"A").signaled) << "a partial wait-all consumes nothing";
    // B completes the set. The wait takes A and B, which are auto-reset, and leaves C set.
    Sync().SetEvent(b);
    Desktop().RunUntilIdle();
    EXPECT_EQ(ports::kWaitObject0, result);
    EXPECT_FALSE(km::QueryNamedEvent(L"A").signaled);
    EXPECT_FALSE(km::QueryNamedEvent(L"B").signaled);
    EXPECT_TRUE(km::QueryNamedEvent(L"C").signaled) << "manual-reset stays set";
    // Naming the same handle twice in a wait-all is rejected with kWaitFailed.
    Handle twice[] = {a, a};
    EXPECT_EQ(ports::kWaitFailed, Sync().WaitForMultipleObjects(2, twice, 1, 0));
    // A count of zero fails, and so does 65, so the accepted range excludes both.
    EXPECT_EQ(ports::kWaitFailed, Sync().WaitForMultipleObjects(0, all, 0, 0));
    EXPECT_EQ(ports::kWaitFailed, Sync().WaitForMultipleObjects(65, all, 0, 0));
}

// The parameter is the wait's timeout in milliseconds.
class TimeoutTest : public SessionTest, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(TimeoutTest, AWaitTimesOutExactlyAtItsVirtualDeadline) {
    const std::uint32_t timeout = GetParam();
    Handle never = Sync().CreateEventA(0, 0, nullptr);
    std::uint32_t result = 0;
    vclock::Time returned = 0;
    // The thread is spawned after the clock reaches 3 ms, so its deadline is 3 + timeout; for 250
    // the wait returns at 253 ms.
    Desktop().RunFor(3 * kMs); // the wait starts at 3 ms
    Spawn([&] {
        result = Sync().WaitForSingleObject(never, timeout);
        returned = NowMs();
    });
    // Ten seconds is longer than the largest timeout (5000), so every case times out inside this
    // run. RunFor still advances the clock by the full span, to 10003 ms.
    Desktop().RunFor(10 * vclock::kSecond);
    EXPECT_EQ(ports::kWaitTimeout, result);
    EXPECT_EQ(3 + timeout, returned);
    EXPECT_EQ(10003 * kMs, Sched().Now()) << "the clock stops where it was asked to";
}

INSTANTIATE_TEST_SUITE_P(Timeouts, TimeoutTest, ::testing::Values(0u, 1u, 250u, 5000u));

TEST_F(SessionTest, AWaitSatisfiedBeforeItsDeadlineReturnsAtTheSetTime) {
    Handle event = Sync().CreateEventA(0, 0, "Global\\Early");
    std::vector<std::string> seen;
    Spawn([&] {
        // The deadline is 1000 ms, but the set comes at 120 ms, so the wait returns 0 at 120; the
        // following Sleep(40) then ends at 160.
        const std::uint32_t r = Sync().WaitForSingleObject(event, 1000);
        seen.push_back(std::to_string(r) + "@" + std::to_string(NowMs()));
        Sync().Sleep(40);
        seen.push_back("slept@" + std::to_string(NowMs()));
    });
    // The main thread advances to exactly 120 ms before setting the event, which fixes the time
    // the worker records.
    Desktop().RunFor(120 * kMs);
    Sync().SetEvent(event);
    // 500 ms is more than enough to cover the worker's 40 ms sleep after it wakes.
    Desktop().RunFor(500 * kMs);
    EXPECT_EQ((std::vector<std::string>{"0@120", "slept@160"}), seen);
}

// ---- The driver's KeSetEvent wakes a user-mode wait ---------------------------------------------

PKEVENT OpenKernelEvent(const wchar_t* name, HANDLE* handle) {
    // Builds a counted string from name and opens the notification event by it. The kernel handle
    // goes to the caller, who closes it with ZwClose.
    UNICODE_STRING text;
    RtlInitUnicodeString(&text, name);
    return IoCreateNotificationEvent(&text, handle);
}

// A driver-side KeSetEvent on the kernel path of a user-mode named event wakes a worker blocked in
// WaitForMultipleObjects.
TEST_F(SessionTest, TheDriversKeSetEventWakesTheWorkerWaitingOnTheGroup) {
    const char* names[] = {"Global\\ZYRGestureStopEvent", "Global\\ZYRGesture_LeftButton_Down",
                           "Global\\ZYRGesture_Zoom_In"};
    std::vector<Handle> group;
    for (const char* name : names) {
        group.push_back(Sync().CreateEventA(0, 0, name));
    }
    HANDLE kernelHandle = nullptr;
    // The "\\BaseNamedObjects\\" path plus the user-mode name reaches the same object as group[2].
    PKEVENT zoom = OpenKernelEvent(L"\\BaseNamedObjects\\Global\\ZYRGesture_Zoom_In", &kernelHandle);
    ASSERT_NE(nullptr, zoom);
    std::vector<std::string> served;
    Spawn(
        [&] {
            for (;;) {
                const std::uint32_t r = Sync().WaitForMultipleObjects(3, group.data(), 0, ports::kInfinite);
                served.push_back(std::to_string(r) + "@" + std::to_string(NowMs()));
                if (r == 0) {
                    return;
                }
            }
        },
        ports::kThreadPriorityHighest);
    // The worker must be blocked before the driver's timer is scheduled, so the first wake is
    // stamped with the timer's time.
    Desktop().RunUntilIdle();
    // The driver signals from a timer at 25 ms (as a DPC would) and once more directly.
    vclock::At(
        25 * kMs, [zoom] { KeSetEvent(zoom, 0, FALSE); }, "driver zoom");
    // Running to 40 ms fires the 25 ms callback, and the worker logs "2@25". The direct KeSetEvent
    // after it comes from the simulation's own thread at 40 ms.
    Desktop().RunFor(40 * kMs);
    KeSetEvent(zoom, 0, FALSE);
    Desktop().RunUntilIdle();
    EXPECT_EQ((std::vector<std::string>{"2@25", "2@40"}), served);
    EXPECT_FALSE(km::QueryNamedEvent(L"ZYRGesture_Zoom_In").signaled) << "the wait consumed the set";
    // Index 0 makes the worker's loop return, which is what lets LiveThreads fall to zero.
    Sync().SetEvent(group[0]);
    Desktop().RunUntilIdle();
    EXPECT_EQ(0u, Sched().LiveThreads());
    EXPECT_EQ(STATUS_SUCCESS, ZwClose(kernelHandle));
}

// ---- Mutexes ------------------------------------------------------------------------------------

TEST_F(SessionTest, ANamedMutexMakesASecondInstanceNoticeTheFirst) {
    // Used only as a mutex name shared by two processes.
    const char* name = "{5D2A7C41-8E3F-4b6d-A1C9-3F07E2B5D864}";
    // Opening a mutex that no one has created fails with kErrorFileNotFound, which is how a first
    // instance finds out it is alone.
    EXPECT_EQ(ports::kNullHandle, Sync().OpenMutexA(ports::kMutexAllAccess, 0, name));
    EXPECT_EQ(U(ports::kErrorFileNotFound), Sync().GetLastError());
    Handle first = Sync().CreateMutexA(0, name);
    ASSERT_NE(ports::kNullHandle, first);
    EXPECT_EQ(U(ports::kErrorSuccess), Sync().GetLastError());

    // A second control center, another process of the same user.
    std::unique_ptr<host::HostSync> second = Desktop().OpenProcess(host::Identity::LoggedOnUser(0x777));
    // A second process of the same logged-on user opens the first one's mutex by name.
    Handle seen = second->OpenMutexA(ports::kMutexAllAccess, 0, name);
    EXPECT_NE(ports::kNullHandle, seen) << "the second instance finds the first";
    // Creating an existing name from the second process returns a handle and reports
    // kErrorAlreadyExists.
    Handle again = second->CreateMutexA(0, name);
    EXPECT_NE(ports::kNullHandle, again);
    EXPECT_EQ(ports::kErrorAlreadyExists, second->GetLastError());
    EXPECT_EQ(0, Sync().CloseHandle(seen)) << "handles are per process";

    // All three handles, spread over both processes, must be closed before the name disappears.
    second->CloseHandle(seen);
    second->CloseHandle(again);
    Sync().CloseHandle(first);
    EXPECT_EQ(ports::kNullHandle, second->OpenMutexA(ports::kMutexAllAccess, 0, name))
        << "gone with the last handle";
    // One namespace for events and mutexes.
    Sync().CreateEventA(0, 0, "Global\\Taken");
    // The name already belongs to an event, so CreateMutexA fails, and the port reports this as
    // kErrorInvalidHandle.
    EXPECT_EQ(ports::kNullHandle, Sync().CreateMutexA(0, "Global\\Taken"));
    EXPECT_EQ(U(ports::kErrorInvalidHandle), Sync().GetLastError());
}

TEST_F(SessionTest, AMutexIsOwnedByOneThreadAtATimeAndAbandonedWhenItsOwnerEnds) {
    Handle mutex = Sync().CreateMutexA(0, nullptr);
    // A takes the mutex twice and so must release it twice. It holds the mutex from 0 ms until its
    // second release at 60 ms.
    Spawn([&] {
        Sync().WaitForSingleObject(mutex, ports::kInfinite);
        Sync().WaitForSingleObject(mutex, ports::kInfinite); // recursive
        Note("A owns");
        Sync().Sleep(50);
        Sync().ReleaseMutex(mutex);
        Note("A released once");
        Sync().Sleep(10);
        Sync().ReleaseMutex(mutex);
        Note("A released");
    });
    Spawn([&] {
        // A release by a thread that does not own the mutex fails with kErrorNotOwner.
        EXPECT_EQ(0, Sync().ReleaseMutex(mutex));
        EXPECT_EQ(ports::kErrorNotOwner, Sync().GetLastError());
        // B blocks until A's second release at 60 ms, then returns without releasing, so it ends
        // while still holding the mutex.
        const std::uint32_t r = Sync().WaitForSingleObject(mutex, ports::kInfinite);
        Note("B owns " + std::to_string(r));
        // B ends without releasing.
    });
    Spawn([&] {
        // C asks at 100 ms, after B has ended as owner, so C's wait reports the mutex as abandoned
        // (the 128 in the log) instead of 0.
        Sync().Sleep(100);
        const std::uint32_t r = Sync().WaitForSingleObject(mutex, ports::kInfinite);
        Note("C owns " + std::to_string(r));
        Sync().ReleaseMutex(mutex);
    });
    Desktop().RunFor(vclock::kSecond);
    EXPECT_EQ((std::vector<std::string>{"0 A owns", "50 A released once", "60 A released", "60 B owns 0",
                                        "100 C owns 128"}),
              Log());
}

// ---- Critical sections and threads --------------------------------------------------------------

TEST_F(SessionTest, ACriticalSectionKeepsTheSecondThreadOutUntilTheFirstLeaves) {
    ports::CriticalSection section;
    // Returns 1 on success; the spin count is simply passed through.
    ASSERT_EQ(1, Sync().InitializeCriticalSectionAndSpinCount(&section, 0x80000400));
    // A is spawned first, so it enters at 0 ms. B blocks on the section until A leaves at 10 ms,
    // and the expected log alternates every 10 ms.
    for (const char* who : {"A", "B"}) {
        Spawn([&, who] {
            for (int round = 0; round < 2; ++round) {
                Sync().EnterCriticalSection(&section);
                // Entering twice needs two leaves before the other thread can get in.
                Sync().EnterCriticalSection(&section); // nested entry by the owner
                Note(std::string(who) + " in");
                Sync().Sleep(10);
                Note(std::string(who) + " out");
                Sync().LeaveCriticalSection(&section);
                Sync().LeaveCriticalSection(&section);
                // The 1 ms sleep happens outside the section, and the expected log needs the
                // waiting thread to enter next.
                Sync().Sleep(1);
            }
        });
    }
    Desktop().RunFor(vclock::kSecond);
    EXPECT_EQ((std::vector<std::string>{"0 A in", "10 A out", "10 B in", "20 B out", "20 A in", "30 A out",
                                        "30 B in", "40 B out"}),
              Log());
    Sync().DeleteCriticalSection(&section);
}

TEST_F(SessionTest, ReadyThreadsRunHighestPriorityFirstThenInWakeOrder) {
    // Manual-reset, so one SetEvent releases all three waiters together.
    Handle go = Sync().CreateEventA(1, 0, nullptr);
    // normal1 is spawned before high and normal2 after it, so spawn order alone would not put high
    // first.
    Handle normal1 = Spawn([&] {
        Sync().WaitForSingleObject(go, ports::kInfinite);
        Note("normal 1");
    });
    Handle high = Spawn(
        [&] {
            Sync().WaitForSingleObject(go, ports::kInfinite);
            Note("highest");
        },
        ports::kThreadPriorityHighest);
    Spawn([&] {
        Sync().WaitForSingleObject(go, ports::kInfinite);
        Note("normal 2");
    });
    // After this all three threads are blocked on go, and none has ended.
    Desktop().RunUntilIdle();
    EXPECT_EQ(ports::kThreadPriorityHighest, Sync().GetThreadPriority(high));
    EXPECT_EQ(ports::kThreadPriorityNormal, Sync().GetThreadPriority(normal1));
    std::uint32_t code = 0;
    ASSERT_EQ(1, Sync().GetExitCodeThread(high, &code));
    EXPECT_EQ(259u, code) << "still running";
    Sync().SetEvent(go);
    Desktop().RunUntilIdle();
    // The highest-priority thread runs first even though it was spawned second; the two normal
    // threads follow in wake order. With no sleeps, all three log at 0 ms.
    EXPECT_EQ((std::vector<std::string>{"0 highest", "0 normal 1", "0 normal 2"}), Log());
    EXPECT_EQ(ports::kWaitObject0, Sync().WaitForSingleObject(high, 0)) << "an ended thread is signalled";
    ASSERT_EQ(1, Sync().GetExitCodeThread(high, &code));
    // 7 is what RunBody returns when the body finishes.
    EXPECT_EQ(7u, code);
    // A priority of 99 is rejected and the call returns 0.
    EXPECT_EQ(0, Sync().SetThreadPriority(high, 99));
}

// ---- Access lists: what another user's process may do with a named event ------------------------

// What the control center does to each of its events: merge an entry for the Users group.
std::uint32_t GrantUsers(ports::Sync& sync, const char* name, std::uint32_t rights) {
    // Builds the Users group SID, reads the event's current access list, merges one grant entry
    // into it and writes the result back. It returns 0 or the first failing status.
    ports::Sid* users = nullptr;
    // The SID has two subauthorities, the builtin domain and the Users alias. If this fails,
    // GetLastError supplies the status.
    if (sync.AllocateAndInitializeSid(&ports::kSecurityNtAuthority, 2, ports::kSecurityBuiltinDomainRid,
                                      ports::kDomainAliasRidUsers, 0, 0, 0, 0, 0, 0, &users) == 0) {
        return sync.GetLastError();
    }
    ports::Acl* old = nullptr;
    ports::SecurityDescriptor* descriptor = nullptr;
    // Everything after this runs only if the current list could be read. For another user this is
    // the step that fails with access denied.
    std::uint32_t status = sync.GetNamedSecurityInfoA(name, ports::kSeKernelObject,
                                                      ports::kDaclSecurityInformation, &old, &descriptor);
    if (status == 0) {
        ports::ExplicitAccess entry;
        entry.AccessPermissions = rights;
        entry.AccessMode = ports::kGrantAccess;
        entry.Inheritance = ports::kSubContainersAndObjectsInherit;
        entry.Trustee.TrusteeForm = ports::kTrusteeIsSid;
        entry.Trustee.TrusteeType = ports::kTrusteeIsGroup;
        entry.Trustee.Name = users;
        ports::Acl* merged = nullptr;
        // Merges the single grant entry into the old list, producing a new list in merged.
        status = sync.SetEntriesInAclA(1, &entry, old, &merged);
        if (status == 0) {
            status = sync.SetNamedSecurityInfoA(name, ports::kSeKernelObject, ports::kDaclSecurityInformation,
                                                merged);
            // merged and descriptor are freed with LocalFree after the write, and users is freed
            // on every path once it has been allocated.
            sync.LocalFree(merged);
        }
        sync.LocalFree(descriptor);
    }
    sync.FreeSid(users);
    return status;
}

struct AccessCase {
    const char* name;
    std::uint32_t granted; // to Users; 0: no grant
    std::uint32_t asked;   // by the other user's OpenEventA
    // Whether OpenEventA should return a handle for the asked rights.
    bool opens;
};

class AccessListTest : public SessionTest, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(AccessListTest, AnotherUsersOpenGetsOnlyWhatTheListGrants) {
    const AccessCase& c = GetParam();
    Handle mine = Sync().CreateEventA(0, 0, "Global\\QorWaitApiEvent");
    ASSERT_NE(ports::kNullHandle, mine);
    // When granted is 0 no grant is made, so only the list the event had at creation applies.
    if (c.granted != 0) {
        ASSERT_EQ(0u, GrantUsers(Sync(), "Global\\QorWaitApiEvent", c.granted));
    }
    std::unique_ptr<host::HostSync> other = Desktop().OpenProcess(host::Identity::OtherUser());
    Handle theirs = other->OpenEventA(c.asked, 0, "Global\\QorWaitApiEvent");
    EXPECT_EQ(c.opens, theirs != ports::kNullHandle);
    if (!c.opens) {
        // A refused open must also leave kErrorAccessDenied as the other process's last error.
        EXPECT_EQ(U(ports::kErrorAccessDenied), other->GetLastError());
    }
}

// The grant that lets another user wait on and set the event without touching its access list or
// owner.
constexpr std::uint32_t kWaitAndSet = ports::kSynchronize | ports::kEventModifyState;

// Asking for a subset of the grant opens the event. Asking for WriteDac, WriteOwner,
// EventAllAccess or GenericAll exceeds kWaitAndSet and is denied. A GenericAll grant does cover
// WriteDac and WriteOwner.
INSTANTIATE_TEST_SUITE_P(
    Rights, AccessListTest,
    ::testing::Values(AccessCase{"NoGrantNoWait", 0, ports::kSynchronize, false},
                      AccessCase{"SafeGrantWaitAndSet", kWaitAndSet, kWaitAndSet, true},
                      AccessCase{"SafeGrantWaitOnly", kWaitAndSet, ports::kSynchronize, true},
                      AccessCase{"SafeGrantNoWriteDac", kWaitAndSet, ports::kWriteDac, false},
                      AccessCase{"SafeGrantNoWriteOwner", kWaitAndSet, ports::kWriteOwner, false},
                      AccessCase{"SafeGrantNoAllAccess", kWaitAndSet, ports::kEventAllAccess, false},
                      AccessCase{"SafeGrantNoGenericAll", kWaitAndSet, ports::kGenericAll, false},
                      AccessCase{"GenericAllGivesWriteDac", ports::kGenericAll, ports::kWriteDac, true},
                      AccessCase{"GenericAllGivesWriteOwner", ports::kGenericAll, ports::kWriteOwner, true}),
    [](const ::testing::TestParamInfo<AccessCase>& info) { return std::string(info.param.name); });

TEST_F(SessionTest, TheSafeGrantLetsASecondProcessWaitAndSetButNotChangeTheList) {
    Handle api = Sync().CreateEventA(0, 0, "Global\\QorWaitApiEvent");
    ASSERT_EQ(0u, GrantUsers(Sync(), "Global\\QorWaitApiEvent", kWaitAndSet));
    const std::vector<host::AccessEntry> list = Desktop().Objects().AccessList("QorWaitApiEvent");
    // Exactly one entry must match every field: a grant, the wait-and-set rights, the Users SID
    // and the inheritance flags.
    EXPECT_EQ(1, std::count(list.begin(), list.end(),
                            host::AccessEntry{true, kWaitAndSet, host::kSidUsers,
                                              ports::kSubContainersAndObjectsInherit}));
    EXPECT_EQ(4u, list.size()) << "creator, SYSTEM, Administrators, Users";

    std::unique_ptr<host::HostSync> other = Desktop().OpenProcess(host::Identity::OtherUser());
    Handle theirs = other->OpenEventA(kWaitAndSet, 0, "Global\\QorWaitApiEvent");
    ASSERT_NE(ports::kNullHandle, theirs);
    // The other process waits; the control center sets; then the other way round.
    Spawn([&] {
        Note("other woke " + std::to_string(other->WaitForSingleObject(theirs, ports::kInfinite)));
        other->SetEvent(theirs);
    });
    Spawn([&] {
        Sync().Sleep(5);
        Sync().SetEvent(api);
        Sync().Sleep(5);
        Note("mine woke " + std::to_string(Sync().WaitForSingleObject(api, 100)));
    });
    Desktop().RunFor(vclock::kSecond);
    EXPECT_EQ((std::vector<std::string>{"5 other woke 0", "10 mine woke 0"}), Log());

    // The list itself stays out of the other process's reach.
    ports::Acl* acl = nullptr;
    ports::SecurityDescriptor* descriptor = nullptr;
    // Reading the list is denied to the other process, so GrantUsers run as that process fails at
    // its read step.
    EXPECT_EQ(U(ports::kErrorAccessDenied),
              other->GetNamedSecurityInfoA("Global\\QorWaitApiEvent", ports::kSeKernelObject,
                                           ports::kDaclSecurityInformation, &acl, &descriptor));
    EXPECT_EQ(U(ports::kErrorAccessDenied),
              GrantUsers(*other, "Global\\QorWaitApiEvent", ports::kGenericAll));
    // A direct write, even one that passes no list, is denied as well.
    EXPECT_EQ(U(ports::kErrorAccessDenied),
              other->SetNamedSecurityInfoA("Global\\QorWaitApiEvent", ports::kSeKernelObject,
                                           ports::kDaclSecurityInformation, nullptr));
    // The list is unchanged, and it can be looked up with or without the "Global\\" prefix.
    EXPECT_EQ(list, Desktop().Objects().AccessList("Global\\QorWaitApiEvent"));
}

TEST_F(SessionTest, AHandleCarriesOnlyTheRightsItWasOpenedWith) {
    Handle mine = Sync().CreateEventA(0, 0, "Global\\Rights");
    ASSERT_EQ(0u, GrantUsers(Sync(), "Global\\Rights", kWaitAndSet));
    std::unique_ptr<host::HostSync> other = Desktop().OpenProcess(host::Identity::OtherUser());
    // Two handles to the same event, each opened with only one of the two granted rights.
    Handle waitOnly = other->OpenEventA(ports::kSynchronize, 0, "Global\\Rights");
    Handle setOnly = other->OpenEventA(ports::kEventModifyState, 0, "Global\\Rights");
    EXPECT_EQ(ports::kSynchronize, other->GrantedAccess(waitOnly));
    // A handle opened only to wait cannot set the event, and the attempt leaves
    // kErrorAccessDenied.
    EXPECT_EQ(0, other->SetEvent(waitOnly));
    EXPECT_EQ(U(ports::kErrorAccessDenied), other->GetLastError());
    EXPECT_EQ(ports::kWaitFailed, other->WaitForSingleObject(setOnly, 0));
    EXPECT_EQ(U(ports::kErrorAccessDenied), other->GetLastError());
    // Setting through setOnly and then waiting through waitOnly shows the two handles share one
    // auto-reset event.
    EXPECT_EQ(1, other->SetEvent(setOnly));
    EXPECT_EQ(ports::kWaitObject0, other->WaitForSingleObject(waitOnly, 0));
    EXPECT_EQ(ports::kWaitTimeout, Sync().WaitForSingleObject(mine, 0)) << "the other's wait consumed it";
}

TEST_F(SessionTest, AccessListCallsRejectBadArguments) {
    ports::Sid* sid = nullptr;
    // Subauthority counts of 0 and of 9 are both rejected, and the call returns 0.
    EXPECT_EQ(0,
              Sync().AllocateAndInitializeSid(&ports::kSecurityNtAuthority, 0, 0, 0, 0, 0, 0, 0, 0, 0, &sid));
    EXPECT_EQ(0,
              Sync().AllocateAndInitializeSid(&ports::kSecurityNtAuthority, 9, 0, 0, 0, 0, 0, 0, 0, 0, &sid));
    ports::Acl* acl = nullptr;
    ports::SecurityDescriptor* descriptor = nullptr;
    // A name that does not exist gives kErrorFileNotFound, not access denied.
    EXPECT_EQ(U(ports::kErrorFileNotFound),
              Sync().GetNamedSecurityInfoA("Global\\Missing", ports::kSeKernelObject,
                                           ports::kDaclSecurityInformation, &acl, &descriptor));
    Sync().CreateEventA(0, 0, "Global\\Present");
    // An object type other than kSeKernelObject is rejected as an invalid parameter.
    EXPECT_EQ(U(ports::kErrorInvalidParameter),
              Sync().GetNamedSecurityInfoA("Global\\Present", 1, ports::kDaclSecurityInformation, &acl,
                                           &descriptor));
    ports::ExplicitAccess byName;
    byName.AccessMode = ports::kGrantAccess;
    // A trustee given by name is rejected; GrantUsers names its trustee by SID.
    byName.Trustee.TrusteeForm = ports::kTrusteeIsName;
    ports::Acl* merged = nullptr;
    EXPECT_EQ(U(ports::kErrorInvalidParameter), Sync().SetEntriesInAclA(1, &byName, nullptr, &merged));
    // A pointer to a plain int was not handed out by the port, so SetNamedSecurityInfoA rejects it
    // as a list.
    int notAnAcl = 0;
    EXPECT_EQ(U(ports::kErrorInvalidParameter),
              Sync().SetNamedSecurityInfoA("Global\\Present", ports::kSeKernelObject,
                                           ports::kDaclSecurityInformation,
                                           reinterpret_cast<ports::Acl*>(&notAnAcl)));
    // LocalFree returns its argument when it frees nothing, following the Win32 convention for a
    // failed free.
    EXPECT_EQ(&notAnAcl, Sync().LocalFree(&notAnAcl)) << "not ours to free";
}

} // namespace
} // namespace ctrltest
