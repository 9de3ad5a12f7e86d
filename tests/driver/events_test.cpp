// The named events: opened through the command channel onto the objects user mode created, set by
// the signal rules, switched by the enable command and D3, closed at removal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/events.h"
#include "driver/frame.h"
#include "shared/event_names.h"
#include "tests/driver/channel_fixture.h"

namespace {

std::wstring Wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

// "Global\<name>" as the control center creates it.
std::wstring UserName(zyr::EventGroup group, std::uint32_t number) {
    char name[zyr::kUserEventNameCapacity];
    EXPECT_NE(zyr::BuildUserEventName(group, number, name, sizeof(name)), 0u);
    return Wide(name);
}

std::wstring KernelName(zyr::EventGroup group, std::uint32_t number) {
    return L"\\BaseNamedObjects\\" + UserName(group, number);
}

class EventsTest : public ChannelTest {
protected:
    // The control center's side: every event of the three groups, manual-reset, as it creates them.
    void CreateUserEvents(bool initialState = false) {
        for (zyr::EventGroup group : kGroups) {
            for (std::uint32_t n = 1; n <= zyr::EventCount(group); ++n) {
                const std::uintptr_t h = km::UserCreateEvent(UserName(group, n), true, initialState);
                ASSERT_NE(h, 0u);
                user[static_cast<int>(group)].push_back(h);
            }
        }
    }
    std::uintptr_t User(zyr::EventGroup group, std::uint32_t number) {
        return user[static_cast<int>(group)].at(number - 1);
    }
    void OpenAndEnable() {
        ASSERT_EQ(SendCommand(zyr::CmdOpenGestureEvents, {}), STATUS_SUCCESS);
        ASSERT_EQ(SendCommand(zyr::CmdOpenScrollEvents, {}), STATUS_SUCCESS);
        ASSERT_EQ(SendCommand(zyr::CmdOpenSolvaneEvents, {}), STATUS_SUCCESS);
        ASSERT_EQ(SendCommand(zyr::CmdNotifyEnable, {1}), STATUS_SUCCESS);
    }
    // Consumes a signal the way the control center's worker does (wait, then reset).
    bool Take(zyr::EventGroup group, std::uint32_t number) {
        const std::uintptr_t h = User(group, number);
        const bool set = km::UserTryWaitEvent(h);
        km::UserResetEvent(h);
        return set;
    }
    // Numbers of the group whose user-mode event is set now.
    std::vector<std::uint32_t> SetNow(zyr::EventGroup group) {
        std::vector<std::uint32_t> out;
        for (std::uint32_t n = 1; n <= zyr::EventCount(group); ++n) {
            if (km::UserEventSignaled(User(group, n))) {
                out.push_back(n);
            }
        }
        return out;
    }
    void ResetAll() {
        for (auto& g : user) {
            for (std::uintptr_t h : g) {
                km::UserResetEvent(h);
            }
        }
    }

    static constexpr zyr::EventGroup kGroups[3] = {zyr::EventGroup::Gesture, zyr::EventGroup::Scroll,
                                                   zyr::EventGroup::Solvane};
    std::vector<std::uintptr_t> user[3];
};

TEST_F(EventsTest, OpenReachesUserObjectsAndClearsThem) {
    Start();
    CreateUserEvents(true);
    ASSERT_EQ(SendCommand(zyr::CmdOpenGestureEvents, {}), STATUS_SUCCESS);
    // Every gesture event is held by the driver and was cleared by the open; the others are not.
    for (std::uint32_t n = 1; n <= 28; ++n) {
        const km::NamedEventState state = km::QueryNamedEvent(KernelName(zyr::EventGroup::Gesture, n));
        EXPECT_EQ(state.kernelHandles, 1) << n;
        EXPECT_FALSE(state.signaled) << n;
    }
    EXPECT_TRUE(km::UserEventSignaled(User(zyr::EventGroup::Scroll, 1)));
    ASSERT_EQ(SendCommand(zyr::CmdOpenScrollEvents, {}), STATUS_SUCCESS);
    ASSERT_EQ(SendCommand(zyr::CmdOpenSolvaneEvents, {}), STATUS_SUCCESS);
    for (zyr::EventGroup group : kGroups) {
        for (std::uint32_t n = 1; n <= zyr::EventCount(group); ++n) {
            EXPECT_EQ(km::QueryNamedEvent(KernelName(group, n)).kernelHandles, 1);
        }
        EXPECT_TRUE(SetNow(group).empty());
    }

    // A repeated open lets go of the earlier handles first: one kernel handle per event.
    ASSERT_EQ(SendCommand(zyr::CmdOpenScrollEvents, {}), STATUS_SUCCESS);
    ASSERT_EQ(SendCommand(zyr::CmdOpenScrollEvents, {}), STATUS_SUCCESS);
    for (std::uint32_t n = 1; n <= 62; ++n) {
        EXPECT_EQ(km::QueryNamedEvent(KernelName(zyr::EventGroup::Scroll, n)).kernelHandles, 1) << n;
    }

    // A user-mode waiter wakes when the driver sets its event.
    ASSERT_EQ(SendCommand(zyr::CmdNotifyEnable, {1}), STATUS_SUCCESS);
    EXPECT_FALSE(km::UserTryWaitEvent(User(zyr::EventGroup::Scroll, 30)));
    EXPECT_EQ(SignalScrollEvent(c, 30), STATUS_SUCCESS);
    EXPECT_TRUE(km::UserTryWaitEvent(User(zyr::EventGroup::Scroll, 30)));
    EXPECT_EQ(SetNow(zyr::EventGroup::Scroll), (std::vector<std::uint32_t>{30}));
}

// Opened before the control center created the events: the driver's open makes them, and the
// control center's later create finds the same objects.
TEST_F(EventsTest, DriverOpenFirstSharesTheObjects) {
    Start();
    ASSERT_EQ(SendCommand(zyr::CmdOpenGestureEvents, {}), STATUS_SUCCESS);
    ASSERT_EQ(SendCommand(zyr::CmdNotifyEnable, {1}), STATUS_SUCCESS);
    const std::uintptr_t h = km::UserCreateEvent(UserName(zyr::EventGroup::Gesture, 7), true, false);
    ASSERT_NE(h, 0u);
    EXPECT_FALSE(km::UserEventSignaled(h));
    EXPECT_EQ(SignalGestureEvent(c, 7), STATUS_SUCCESS);
    EXPECT_TRUE(km::UserEventSignaled(h));
}

// One event of a group cannot be opened: the command fails, the other events of the group are
// open and work, the failed one stays empty (signalling it does nothing), and the other groups are
// not touched.
TEST_F(EventsTest, FailedOpenFailsTheCommandButKeepsTheOthers) {
    Start();
    CreateUserEvents();
    km::FailKernelEventOpens(UserName(zyr::EventGroup::Gesture, zyr::ZYRGesture_One_Tap));
    EXPECT_EQ(SendCommand(zyr::CmdOpenGestureEvents, {}), STATUS_UNSUCCESSFUL);
    ASSERT_EQ(SendCommand(zyr::CmdOpenScrollEvents, {}), STATUS_SUCCESS);
    ASSERT_EQ(SendCommand(zyr::CmdNotifyEnable, {1}), STATUS_SUCCESS);
    for (std::uint32_t n = 1; n <= 28; ++n) {
        const int expected = n == zyr::ZYRGesture_One_Tap ? 0 : 1;
        EXPECT_EQ(km::QueryNamedEvent(KernelName(zyr::EventGroup::Gesture, n)).kernelHandles, expected) << n;
    }
    EXPECT_EQ(c->GestureEvents[zyr::ZYRGesture_One_Tap - 1], nullptr);
    EXPECT_EQ(SignalGestureEvent(c, zyr::ZYRGesture_One_Tap), STATUS_SUCCESS);
    EXPECT_EQ(SignalGestureEvent(c, zyr::ZYRGesture_Two_Tap), STATUS_SUCCESS);
    EXPECT_EQ(SetNow(zyr::EventGroup::Gesture), (std::vector<std::uint32_t>{zyr::ZYRGesture_Two_Tap}));
    EXPECT_EQ(km::QueryNamedEvent(KernelName(zyr::EventGroup::Solvane, 1)).kernelHandles, 0);
}

TEST_F(EventsTest, GestureRules) {
    Start();
    CreateUserEvents();
    OpenAndEnable();
    using G = zyr::EventGroup;
    struct Row {
        const char* what;
        UCHAR master;    // byte of the active port
        UCHAR suspended; // EventsSuspended
        std::uint32_t number;
        bool set;
    };
    const Row rows[] = {
        {"one tap, pad on", 1, 0, 7, true},
        {"one tap, pad off", 0, 0, 7, false},
        {"one tap, master 2 is not on", 2, 0, 7, false},
        {"one tap, suspended", 1, 1, 7, false},
        {"fast key down left, pad off", 0, 0, 23, true},
        {"fast key down right, suspended", 1, 1, 24, true},
        {"fast key release, pad off", 0, 1, 25, true},
        {"auto scroll end, pad off", 0, 0, 27, true},
        {"auto scroll start, pad off", 0, 0, 26, false},
        {"fast key up, pad off", 0, 0, 21, false},
        {"first, pad on", 1, 0, 1, true},
        {"last, pad on", 1, 0, 28, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ResetAll();
        c->SettingsBlock[0] = row.master;
        c->EventsSuspended = row.suspended;
        EXPECT_EQ(SignalGestureEvent(c, row.number), STATUS_SUCCESS);
        EXPECT_EQ(SetNow(G::Gesture),
                  row.set ? std::vector<std::uint32_t>{row.number} : std::vector<std::uint32_t>{});
    }
    c->SettingsBlock[0] = 1;
    c->EventsSuspended = 0;
    EXPECT_EQ(SignalGestureEvent(c, 0), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(SignalGestureEvent(c, 29), STATUS_UNSUCCESSFUL);
    // Another port's switch is the one read when the pad sits there.
    ResetAll();
    c->ActivePort = 1;
    c->SettingsBlock[1] = 0;
    EXPECT_EQ(SignalGestureEvent(c, 7), STATUS_SUCCESS);
    EXPECT_TRUE(SetNow(G::Gesture).empty());
    // No touchpad identified: no port byte decides (user mode switches none on).
    c->ActivePort = kNoActivePort;
    c->SettingsBlock[0] = 0;
    EXPECT_EQ(SignalGestureEvent(c, 7), STATUS_SUCCESS);
    EXPECT_EQ(SetNow(G::Gesture), (std::vector<std::uint32_t>{7}));
    // Switched off: nothing, even out of range numbers succeed.
    ResetAll();
    ASSERT_EQ(SendCommand(zyr::CmdNotifyEnable, {0}), STATUS_SUCCESS);
    EXPECT_EQ(SignalGestureEvent(c, 25), STATUS_SUCCESS);
    EXPECT_EQ(SignalGestureEvent(c, 99), STATUS_SUCCESS);
    EXPECT_TRUE(SetNow(G::Gesture).empty());
}

TEST_F(EventsTest, ScrollRulesAndAutoScroll) {
    Start();
    CreateUserEvents();
    OpenAndEnable();
    using G = zyr::EventGroup;
    EXPECT_EQ(SignalScrollEvent(c, 0), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(SignalScrollEvent(c, 63), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(SignalScrollEvent(c, 1), STATUS_SUCCESS);
    EXPECT_EQ(SignalScrollEvent(c, 62), STATUS_SUCCESS);
    EXPECT_EQ(SetNow(G::Scroll), (std::vector<std::uint32_t>{1, 62}));
    ResetAll();
    c->Scroll.AutoScrollArmed = 0;

    c->SettingsBlock[0] = 0; // pad off: scroll events are held back and nothing is armed
    c->SettingsBlock[19] = 1;
    EXPECT_EQ(SignalScrollEvent(c, 61), STATUS_SUCCESS);
    EXPECT_TRUE(SetNow(G::Scroll).empty());
    EXPECT_EQ(c->Scroll.AutoScrollArmed, 0);
    c->SettingsBlock[0] = 1;

    struct Row {
        const char* what;
        std::uint32_t number;
        UCHAR twoFingerSetting; // SC_AutoScroll_Enable
        UCHAR edgeSetting;      // EGS_AutoScroll_Enable
        bool arms;
    };
    const Row rows[] = {
        {"two-finger finish, enabled", 61, 1, 0, true},
        {"two-finger finish, disabled", 61, 0, 1, false},
        {"edge finish, enabled", 62, 0, 1, true},
        {"edge finish, disabled", 62, 1, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ResetAll();
        nb->Run(300 * vclock::kMillisecond);
        c->Scroll.AutoScrollArmed = 0;
        c->SettingsBlock[19] = row.twoFingerSetting;
        c->SettingsBlock[43] = row.edgeSetting;
        EXPECT_EQ(SignalScrollEvent(c, row.number), STATUS_SUCCESS);
        EXPECT_TRUE(Take(G::Scroll, row.number));
        EXPECT_EQ(c->Scroll.AutoScrollArmed, row.arms ? 1 : 0);
        // The timer runs in either case: arm by hand to see it clear at 200 ms.
        c->Scroll.AutoScrollArmed = 1;
        nb->Run(199 * vclock::kMillisecond);
        EXPECT_EQ(c->Scroll.AutoScrollArmed, 1);
        nb->Run(2 * vclock::kMillisecond);
        EXPECT_EQ(c->Scroll.AutoScrollArmed, 0);
    }

    // A finish whose event is still set does nothing more: the timer is not restarted.
    ResetAll();
    c->SettingsBlock[19] = 1;
    EXPECT_EQ(SignalScrollEvent(c, 61), STATUS_SUCCESS);
    nb->Run(150 * vclock::kMillisecond);
    EXPECT_EQ(c->Scroll.AutoScrollArmed, 1);
    c->Scroll.AutoScrollArmed = 0;
    EXPECT_EQ(SignalScrollEvent(c, 61), STATUS_SUCCESS); // still set
    EXPECT_EQ(c->Scroll.AutoScrollArmed, 0);
    c->Scroll.AutoScrollArmed = 1;
    nb->Run(60 * vclock::kMillisecond); // the first start's 200 ms are over
    EXPECT_EQ(c->Scroll.AutoScrollArmed, 0);
}

// A finish on a group that was never opened sets nothing but still arms auto scroll.
TEST_F(EventsTest, FinishWithoutOpenedEventStillArms) {
    Start();
    c->ScrollEventsEnabled = 1;
    c->SettingsBlock[19] = 1;
    EXPECT_EQ(SignalScrollEvent(c, 61), STATUS_SUCCESS);
    EXPECT_EQ(c->Scroll.AutoScrollArmed, 1);
    nb->Run(201 * vclock::kMillisecond);
    EXPECT_EQ(c->Scroll.AutoScrollArmed, 0);
}

TEST_F(EventsTest, SolvaneClassMemories) {
    Start();
    CreateUserEvents();
    OpenAndEnable();
    using G = zyr::EventGroup;
    struct Row {
        const char* what;
        std::uint32_t number;
        bool set;
    };
    const std::vector<Row> rows = {
        {"button left", 9, true},
        {"button left again", 9, false},
        {"button release", 12, true},
        {"button left after release", 9, true},
        {"edge V in", 13, true},
        {"edge V in again", 13, false},
        {"finger 1_1", 3, true},
        {"finger 1_1 again", 3, false},
        {"finger 0 forgets the edge state", 8, true},
        {"edge V in after finger 0", 13, true},
        {"finger 0 again: class A unchanged", 8, false},
        {"edge V in: forgotten again", 13, true},
        {"detect UI always", 1, true},
        {"detect UI again", 1, true},
        {"finger 2", 6, true},
        {"edge out", 15, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(SignalSolvaneEvent(c, row.number), STATUS_SUCCESS);
        EXPECT_EQ(Take(G::Solvane, row.number), row.set);
        EXPECT_TRUE(SetNow(G::Solvane).empty());
    }
    EXPECT_EQ(SignalSolvaneEvent(c, 0), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(SignalSolvaneEvent(c, 16), STATUS_UNSUCCESSFUL);
    // Switching the events on again forgets the memories.
    ASSERT_EQ(SendCommand(zyr::CmdNotifyEnable, {1}), STATUS_SUCCESS);
    EXPECT_EQ(SignalSolvaneEvent(c, 6), STATUS_SUCCESS);
    EXPECT_TRUE(Take(G::Solvane, 6));
    // Solvane events ignore the pad switch.
    c->SettingsBlock[0] = 0;
    EXPECT_EQ(SignalSolvaneEvent(c, 9), STATUS_SUCCESS);
    EXPECT_TRUE(Take(G::Solvane, 9));
}

// D3 switches all three groups off; the control center must enable them again after resume.
TEST_F(EventsTest, PowerDownSwitchesEventsOff) {
    Start();
    CreateUserEvents();
    OpenAndEnable();
    nb->SetDevicePower(PowerDeviceD3);
    EXPECT_EQ(c->GestureEventsEnabled, 0);
    EXPECT_EQ(c->ScrollEventsEnabled, 0);
    EXPECT_EQ(c->SolvaneEventsEnabled, 0);
    EXPECT_EQ(SignalGestureEvent(c, 25), STATUS_SUCCESS);
    EXPECT_EQ(SignalScrollEvent(c, 1), STATUS_SUCCESS);
    EXPECT_EQ(SignalSolvaneEvent(c, 1), STATUS_SUCCESS);
    for (zyr::EventGroup group : kGroups) {
        EXPECT_TRUE(SetNow(group).empty());
    }
    nb->Resume();
    EXPECT_EQ(SignalSolvaneEvent(c, 1), STATUS_SUCCESS);
    EXPECT_TRUE(SetNow(zyr::EventGroup::Solvane).empty());
    ASSERT_EQ(SendCommand(zyr::CmdNotifyEnable, {1}), STATUS_SUCCESS);
    EXPECT_EQ(SignalSolvaneEvent(c, 1), STATUS_SUCCESS);
    EXPECT_TRUE(Take(zyr::EventGroup::Solvane, 1));
}

TEST_F(EventsTest, RemovalClosesEveryOpenedHandle) {
    Start();
    CreateUserEvents();
    OpenAndEnable();
    km::UserCloseFile(handle);
    handle = 0;
    nb->Remove();
    for (zyr::EventGroup group : kGroups) {
        for (std::uint32_t n = 1; n <= zyr::EventCount(group); ++n) {
            const km::NamedEventState state = km::QueryNamedEvent(KernelName(group, n));
            EXPECT_TRUE(state.exists);
            EXPECT_EQ(state.kernelHandles, 0);
            EXPECT_EQ(state.userHandles, 1);
        }
    }
}

} // namespace
