// Named events shared between kernel and user mode, and plain kernel events.
#include "platform/kernel/km_sim.h"
#include "tests/support/km_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Opens the named notification event, creating it if missing, and hands back the kernel handle
// through handle.
PKEVENT OpenKernel(const wchar_t* name, HANDLE* handle) {
    UNICODE_STRING text;
    RtlInitUnicodeString(&text, name);
    return IoCreateNotificationEvent(&text, handle);
}

// The user name, the kernel \BaseNamedObjects path and the name without Global all reach one
// object; the kernel open keeps the unsignalled state the user gave it, and the object then counts
// one kernel and two user handles.
TEST(NamedEvents, KernelAndUserShareOneObjectUnderEveryName) {
    std::uintptr_t user = km::UserCreateEvent(L"Global\\ZYRGesture_Zoom_In", true, false);
    ASSERT_NE(0u, user);
    HANDLE handle = nullptr;
    PKEVENT event = OpenKernel(L"\\BaseNamedObjects\\Global\\ZYRGesture_Zoom_In", &handle);
    ASSERT_NE(nullptr, event);
    EXPECT_EQ(0, KeReadStateEvent(event)) << "opened as the user created it";

    KeSetEvent(event, 0, FALSE);
    EXPECT_TRUE(km::UserEventSignaled(user));
    std::uintptr_t plain = km::UserOpenEvent(L"ZYRGesture_Zoom_In");
    ASSERT_NE(0u, plain);
    EXPECT_TRUE(km::UserEventSignaled(plain));
    // Resetting through a user handle clears the state the kernel reads, showing both sides share
    // one object.
    EXPECT_TRUE(km::UserResetEvent(plain));
    EXPECT_EQ(0, KeReadStateEvent(event));

    km::NamedEventState state = km::QueryNamedEvent(L"Global\\ZYRGesture_Zoom_In");
    EXPECT_TRUE(state.exists);
    EXPECT_TRUE(state.manualReset);
    EXPECT_EQ(1, state.kernelHandles);
    EXPECT_EQ(2, state.userHandles);
    EXPECT_EQ(STATUS_SUCCESS, ZwClose(handle));
    km::UserCloseEvent(user);
    km::UserCloseEvent(plain);
}

// The object lives until the last handle of either kind closes; after that the name is gone,
// setting the stale kernel pointer faults, a second ZwClose faults and returns
// STATUS_INVALID_HANDLE, and a second user close returns false.
TEST(NamedEvents, TheEventLivesWhileAnyHandleHoldsIt) {
    HANDLE handle = nullptr;
    PKEVENT event = OpenKernel(L"\\BaseNamedObjects\\Global\\Stop", &handle);
    ASSERT_NE(nullptr, event);
    EXPECT_EQ(1, KeReadStateEvent(event)) << "the kernel creates a missing event signalled";
    std::uintptr_t user = km::UserOpenEvent(L"Global\\Stop");
    ASSERT_NE(0u, user);
    EXPECT_EQ(STATUS_SUCCESS, ZwClose(handle));
    EXPECT_TRUE(km::QueryNamedEvent(L"Stop").exists) << "the user handle still holds it";
    EXPECT_TRUE(km::UserCloseEvent(user));
    EXPECT_FALSE(km::QueryNamedEvent(L"Stop").exists);
    EXPECT_EQ(0u, km::UserOpenEvent(L"Global\\Stop"));
    {
        km::test::ExpectFaults expect("last handle was closed");
        KeSetEvent(event, 0, FALSE);
    }
    {
        km::test::ExpectFaults expect("not open");
        EXPECT_EQ(STATUS_INVALID_HANDLE, ZwClose(handle));
    }
    EXPECT_FALSE(km::UserCloseEvent(user));
}

// Each KeSetEvent on a named event is reported by its bare name, even when the event was already
// signalled, while the unnamed local event is not; KeSetEvent returns the previous state, 1 and
// then 0 after the clear.
TEST(NamedEvents, KernelSetsAreObservedByName) {
    std::vector<std::wstring> seen;
    km::ObserveNamedEventSets([&](const std::wstring& name) { seen.push_back(name); });
    HANDLE handle = nullptr;
    PKEVENT event = OpenKernel(L"\\BaseNamedObjects\\Global\\ZYRScroll_Up", &handle);
    KEVENT local;
    KeInitializeEvent(&local, NotificationEvent, FALSE);
    KeSetEvent(&local, 0, FALSE); // not named: not reported
    EXPECT_EQ(1, KeSetEvent(event, 0, FALSE)) << "previous state: created signalled";
    KeClearEvent(event);
    EXPECT_EQ(0, KeSetEvent(event, 0, FALSE));
    EXPECT_EQ((std::vector<std::wstring>{L"ZYRScroll_Up", L"ZYRScroll_Up"}), seen);
    ZwClose(handle);
}

// Both events start signalled; a satisfied wait leaves the manual-reset one signalled and clears
// the auto-reset one.
TEST(NamedEvents, UserWaitsFollowTheEventType) {
    struct Row {
        bool manualReset;
        bool stillSignalled;
    } rows[] = {{true, true}, {false, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.manualReset ? "manual reset" : "auto reset");
        std::uintptr_t handle = km::UserCreateEvent(L"Global\\QorWaitApiEvent", row.manualReset, true);
        EXPECT_TRUE(km::UserTryWaitEvent(handle));
        EXPECT_EQ(row.stillSignalled, km::UserEventSignaled(handle));
        km::UserCloseEvent(handle);
    }
}

// Set and reset each return the prior state; a zero timeout makes each wait return at once, with
// success while signalled and STATUS_TIMEOUT after the reset.
TEST(KernelEvents, SetResetAndReadReturnTheStates) {
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    EXPECT_EQ(0, KeSetEvent(&event, 0, FALSE));
    EXPECT_EQ(1, KeSetEvent(&event, 0, FALSE));
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    EXPECT_EQ(STATUS_SUCCESS, KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &zero));
    EXPECT_EQ(1, KeReadStateEvent(&event)) << "a notification event stays signalled";
    EXPECT_EQ(1, KeResetEvent(&event));
    EXPECT_EQ(0, KeResetEvent(&event));
    EXPECT_EQ(STATUS_TIMEOUT, KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &zero));
}

TEST(KernelEvents, SettingAnEventFromAnInterruptIsAFault) {
    // Static so the interrupt lambda can use it without capturing anything.
    static KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    PKINTERRUPT interrupt = km::ConnectInterrupt(
        [] {
            KeSetEvent(&event, 0, FALSE);
            return TRUE;
        },
        12);
    {
        km::test::ExpectFaults expect("above DISPATCH_LEVEL");
        km::RaiseInterrupt(interrupt);
    }
    // The refused set is not applied, so the event stays unsignalled.
    EXPECT_EQ(0, KeReadStateEvent(&event));
}

} // namespace
