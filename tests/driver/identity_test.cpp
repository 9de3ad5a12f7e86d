// Model identification from the query replies, capability flags, register plans and geometry.
#include "tests/driver/context_fixture.h"

#include "driver/port_protocol.h"
#include "tests/driver/identity_cases.h"

namespace {

class IdentityTest : public ContextFixture {};

TEST_F(IdentityTest, EveryRowOfTheIdentityTable) {
    for (const IdentityCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // SetUp is called again for each row before the row's state is written.
        SetUp();
        context->ActivePort = 0;
        // The model starts as a plain mouse, so the code checked at the end comes from the replies
        // alone.
        context->Ports[0].ModelCode = kModelPlainMouse;
        std::memcpy(context->Ports[0].Query0Reply, c.i.data(), 3);
        std::memcpy(context->Ports[0].Query1Reply, c.j.data(), 3);
        // Bytes 1 and 2 (8 and 6) are the values passed to ExpectedGeometry below, so a 'B' row
        // expects a 384 by 256 pad.
        const UCHAR caps[3] = {0x0E, 8, 6};
        std::memcpy(context->CapabilityBytes, caps, 3);
        // Stale values that identification must overwrite or keep as stated.
        std::memset(context->Ports[0].RegisterPlan, 0xEE, 4);
        // Every flag starts at 1, so a row's flag list must also show which flags identification
        // clears.
        for (ULONG n = 0; n < kCapabilityFlagCount; ++n) {
            context->SettingsBlock[kCapabilityFlagBase + n] = 1;
        }
        // Non-zero geometry lets 'N' rows, and fields a code does not set, show they were left as
        // they were.
        context->Geometry.PadMaxX = 1234;
        context->Geometry.PadMaxY = 777;
        context->Geometry.EdgeZoneLeft = 11;
        context->Geometry.EdgeScrollX[0] = 5;
        const PadGeometry before = context->Geometry;

        IdentifyModel(context.get(), 0);

        EXPECT_EQ(context->Ports[0].ModelCode, c.model);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(context->Ports[0].RegisterPlan[k], c.plan[k]) << "plan byte " << k;
        }
        for (ULONG n = 0; n < kCapabilityFlagCount; ++n) {
            // A flag is expected to be 1 exactly when its index appears in the row's list.
            const bool set = std::find(c.flags.begin(), c.flags.end(), static_cast<int>(n)) != c.flags.end();
            EXPECT_EQ(context->SettingsBlock[kCapabilityFlagBase + n], set ? 1 : 0) << "flag " << n;
        }
        const Geometry g = ExpectedGeometry(c.geometry, 8, 6, before);
        ExpectGeometry(context->Geometry, g);
        // The settings outside the capability flags are untouched.
        EXPECT_EQ(context->SettingsBlock[52], 1);
        EXPECT_EQ(context->SettingsBlock[73], 0);
    }
}

// With no active port, identification must leave the model as a plain mouse, even for replies that
// would identify 0x50.
TEST_F(IdentityTest, RunsOnlyForTheActivePort) {
    context->ActivePort = kNoActivePort;
    context->Ports[0].ModelCode = kModelPlainMouse;
    const UCHAR id[3] = {0x04, 0x01, 0x00};
    std::memcpy(context->Ports[0].Query0Reply, id, 3);
    std::memcpy(context->Ports[0].Query1Reply, id, 3);
    IdentifyModel(context.get(), 0);
    EXPECT_EQ(context->Ports[0].ModelCode, kModelPlainMouse);
    EXPECT_EQ(context->Ports[0].RegisterPlan[0], 0);
}

// Values 0 to 3 share one size, and anything past 30 gives the size for 30 (1856 and 1792), as 31
// and 255 show.
TEST(PadSizeTest, TablesAndValuesPastThirty) {
    struct Row {
        UCHAR i;
        LONG a, b;
    };
    const Row rows[] = {
        {0, 128, 64},  {3, 128, 64},     {4, 192, 128},    {5, 256, 192},     {6, 320, 256},
        {8, 448, 384}, {30, 1856, 1792}, {31, 1856, 1792}, {255, 1856, 1792},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.i));
        EXPECT_EQ(PadSizeA(row.i), row.a);
        EXPECT_EQ(PadSizeB(row.i), row.b);
    }
}

} // namespace
