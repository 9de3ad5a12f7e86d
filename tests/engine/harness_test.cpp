// The harness itself: packets reach the class driver and the driver's events reach user mode.
#include "tests/engine/engine_harness.h"

#include "driver/events.h"

namespace engine_test {
namespace {

class HarnessTest : public EngineHarness {};

TEST_F(HarnessTest, EveryPacketReachesTheClassDriver) {
    Start(0x70);
    Packet(One(1000, 1000));
    Packet(One(1010, 1000));
    EXPECT_EQ(Reports().size(), 2u);
}

TEST_F(HarnessTest, DriverSignalIsSeenOnceAndResetAfterCollection) {
    Start(0x70);
    ASSERT_EQ(SignalGestureEvent(Context(), zyr::ZYRGesture_One_Tap), STATUS_SUCCESS);
    ASSERT_EQ(SignalGestureEvent(Context(), zyr::ZYRGesture_One_Tap), STATUS_SUCCESS); // still set
    EXPECT_EQ(Events(), std::vector<std::string>{"ZYRGesture_One_Tap"});
    ASSERT_EQ(SignalGestureEvent(Context(), zyr::ZYRGesture_One_Tap), STATUS_SUCCESS);
    EXPECT_EQ(Events(), std::vector<std::string>{"ZYRGesture_One_Tap"});
}

} // namespace
} // namespace engine_test
