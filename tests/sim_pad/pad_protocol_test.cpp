// The pad firmware's command protocol, driven from the host side of the controller.
#include <gtest/gtest.h>

#include <memory>

#include "host.h"
#include "sim/i8042/i8042.h"
#include "sim/pad/pad.h"

namespace {

using simtest::Acks;
using simtest::Bytes;
using simtest::Concat;

// Register write 0x10 := 0xE4 in the sliced form. Each byte goes as E6 and four E8 pairs of two
// bits, high bits first:
//   0x11 = 00 01 00 01 -> E8 00, E8 01, E8 00, E8 01
//   0x10 = 00 01 00 00 -> E8 00, E8 01, E8 00, E8 00
//   0xE4 = 11 10 01 00 -> E8 03, E8 02, E8 01, E8 00
const Bytes kSlicedWrite10E4 = {0xE6, 0xE8, 0x00, 0xE8, 0x01, 0xE8, 0x00, 0xE8, 0x01, // 0x11
                                0xE6, 0xE8, 0x00, 0xE8, 0x01, 0xE8, 0x00, 0xE8, 0x00, // r = 0x10
                                0xE6, 0xE8, 0x03, 0xE8, 0x02, 0xE8, 0x01, 0xE8, 0x00, // v = 0xE4
                                0xE6};
// Register read of 0x10 in the sliced form: 0x10, then r = 0x10, then E9.
const Bytes kSlicedRead10 = {0xE6, 0xE8, 0x00, 0xE8, 0x01, 0xE8, 0x00, 0xE8, 0x00, 0xE6,
                             0xE8, 0x00, 0xE8, 0x01, 0xE8, 0x00, 0xE8, 0x00, 0xE9};

// A sliced query: E6, then four E8 values, of which only the last carries n, so n must fit in two
// bits. The closing E9 asks for the three-byte answer.
Bytes Query(std::uint8_t n) {
    return {0xE6, 0xE8, 0x00, 0xE8, 0x00, 0xE8, 0x00, 0xE8, n, 0xE9};
}
// Three E6 then E9 ask for the signature. StatusRequestAfterOrdinaryCommands shows that four E6 do
// not.
const Bytes kSignature = {0xE6, 0xE6, 0xE6, 0xE9};

// Turns a three-byte identity answer into Bytes so that it can be joined with acknowledgements by
// Concat.
Bytes Reply(const std::array<std::uint8_t, 3>& r) {
    return {r[0], r[1], r[2]};
}

class PadProtocolTest : public ::testing::Test {
protected:
    // Detaches the old firmware before replacing it, so the controller never holds a pointer to a
    // destroyed device.
    void Make(sim::PadIdentity id, sim::PadQuirk quirk = sim::PadQuirk::None) {
        kbc.AttachAux(nullptr);
        pad = std::make_unique<sim::PadFirmware>(std::move(id), quirk);
        kbc.AttachAux(pad.get());
    }
    // Detaches before the pad is destroyed, and fails the test if any controller misuse was
    // recorded along the way.
    void TearDown() override {
        kbc.AttachAux(nullptr);
        EXPECT_TRUE(kbc.Errors().empty());
    }

    // kbc is declared before host because host keeps a reference to it and installs its interrupt
    // handler in its constructor.
    sim::I8042 kbc;
    simtest::Host host{kbc};
    std::unique_ptr<sim::PadFirmware> pad;
};

TEST_F(PadProtocolTest, ResetAnswerAndDeviceId) {
    Make(sim::IdentityForModel(0x50));
    EXPECT_EQ(host.Exchange({0xFF}), (Bytes{0xFA, 0xAA, 0x00}));
    EXPECT_EQ(host.Exchange({0xF2}), (Bytes{0xFA, 0x00}));
    EXPECT_EQ(host.Exchange({0xF4}), Acks(1));
    EXPECT_TRUE(pad->ReportingEnabled());
    EXPECT_EQ(host.Exchange({0xF5}), Acks(1));
    EXPECT_FALSE(pad->ReportingEnabled());
    // Received lists every byte the pad heard from the host, in order.
    EXPECT_EQ(pad->Received(), (Bytes{0xFF, 0xF2, 0xF4, 0xF5}));
}

TEST_F(PadProtocolTest, EveryIdentityAnswersItsRow) {
    for (const sim::PadIdentity& id : sim::AllPadIdentities()) {
        SCOPED_TRACE(id.name);
        Make(id);
        EXPECT_EQ(host.Exchange({0xFF}), (Bytes{0xFA, 0xAA, 0x00}));
        EXPECT_EQ(host.Exchange({0xF2}), (Bytes{0xFA, id.deviceId}));
        // There is one acknowledgement per byte sent: 4 for the signature and 10 for each query,
        // before the three answer bytes.
        EXPECT_EQ(host.Exchange(kSignature), Concat({Acks(4), Reply(id.signature)}));
        EXPECT_EQ(host.Exchange(Query(2)), Concat({Acks(10), Reply(id.query2)}));
        EXPECT_EQ(host.Exchange(Query(1)), Concat({Acks(10), Reply(id.query1)}));
        EXPECT_EQ(host.Exchange(Query(0)), Concat({Acks(10), Reply(id.query0)}));
        // Detaches here so the next Make replaces a firmware that is no longer attached.
        kbc.AttachAux(nullptr);
    }
}

TEST_F(PadProtocolTest, IdentityTableCoversEveryModelAndTheNamedCases) {
    const std::uint8_t models[] = {0x20, 0x21, 0x30, 0x31, 0x40, 0x41, 0x42, 0x43, 0x4F, 0x50, 0x51,
                                   0x52, 0x53, 0x54, 0x61, 0x62, 0x63, 0x64, 0x70, 0x71, 0x72};
    for (std::uint8_t m : models) {
        SCOPED_TRACE(static_cast<int>(m));
        EXPECT_EQ(sim::IdentityForModel(m).expectedModel, m);
    }
    // Model code 1 is the plain-mouse row.
    EXPECT_EQ(sim::IdentityForModel(1).name, "plain mouse");

    // Rows the detection must tell apart, looked up by their answers.
    struct Row {
        std::array<std::uint8_t, 3> sig, q0, q1;
        std::uint8_t model;
    } rows[] = {
        {{0x1C, 0x03, 0x3C}, {0x06, 0x00, 0x50}, {0x02, 0x00, 0x22}, 0x20},
        {{0x2C, 0x03, 0x3C}, {0x06, 0x00, 0x50}, {0x02, 0x00, 0x30}, 0x30},
        {{0x3C, 0x03, 0xC8}, {0x04, 0x02, 0x12}, {0x04, 0x02, 0x12}, 0x63},
        {{0x3C, 0x03, 0xC8}, {0x04, 0x02, 0x13}, {0x04, 0x02, 0x13}, 0x63},
        {{0x3C, 0x03, 0xC8}, {0x04, 0x02, 0x05}, {0x04, 0x02, 0x05}, 0x62},
        {{0x3C, 0x03, 0x3C}, {0x04, 0x01, 0x05}, {0x04, 0x01, 0x05}, 1},
        {{0x1C, 0x03, 0xC8}, {0x04, 0x04, 0x10}, {0x04, 0x04, 0x10}, 1},
    };
    // Each triple of answers must pick out exactly one row, and that row must carry the expected
    // model.
    for (const Row& r : rows) {
        int found = 0;
        for (const sim::PadIdentity& id : sim::AllPadIdentities()) {
            if (id.signature == r.sig && id.query0 == r.q0 && id.query1 == r.q1) {
                ++found;
                EXPECT_EQ(id.expectedModel, r.model) << id.name;
            }
        }
        EXPECT_EQ(found, 1) << "model " << static_cast<int>(r.model);
    }
    // Model 0x30 with any third byte after 02 01.
    int anyRows = 0;
    // Exactly one row has query0 starting 02 01, and it stands for model 0x30 whatever its third
    // byte is.
    for (const sim::PadIdentity& id : sim::AllPadIdentities()) {
        if (id.query0[0] == 0x02 && id.query0[1] == 0x01) {
            ++anyRows;
            EXPECT_EQ(id.expectedModel, 0x30);
            EXPECT_EQ(id.query1, (std::array<std::uint8_t, 3>{0x02, 0x00, 0x30}));
        }
    }
    EXPECT_EQ(anyRows, 1);
}

TEST_F(PadProtocolTest, RegisterWriteAndReadPrefixForm) {
    Make(sim::IdentityForModel(0x70));
    host.Exchange({0xFF});
    EXPECT_FALSE(pad->AbsoluteMode());
    // In the prefix form each value byte follows an F8: 0x11, then the register, then the value,
    // and E6 commits the write. Writing 0xE4 to 0x10 turns absolute mode on.
    EXPECT_EQ(host.Exchange({0xF8, 0x11, 0xF8, 0x10, 0xF8, 0xE4, 0xE6}), Acks(7));
    EXPECT_EQ(host.Exchange({0xF8, 0x11, 0xF8, 0x11, 0xF8, 0xCA, 0xE6}), Acks(7));
    EXPECT_EQ(pad->Register(0x10), 0xE4);
    EXPECT_EQ(pad->Register(0x11), 0xCA);
    EXPECT_TRUE(pad->AbsoluteMode());
    // The read answers register r and the two after it.
    EXPECT_EQ(host.Exchange({0xF8, 0x10, 0xF8, 0x10, 0xE9}), Concat({Acks(5), {0xE4, 0xCA, 0x00}}));
}

TEST_F(PadProtocolTest, RegisterWriteAndReadSlicedForm) {
    Make(sim::IdentityForModel(0x70));
    host.Exchange({0xFF});
    // The 28 sliced bytes each get an acknowledgement, and only the final E6 carries out the
    // write.
    EXPECT_EQ(host.Exchange(kSlicedWrite10E4), Acks(28));
    EXPECT_EQ(pad->Register(0x10), 0xE4);
    EXPECT_TRUE(pad->AbsoluteMode());
    EXPECT_EQ(host.Exchange(kSlicedRead10), Concat({Acks(19), {0xE4, 0x00, 0x00}}));
}

TEST_F(PadProtocolTest, AbsoluteModeFollowsTheModeBitOfRegister10) {
    Make(sim::IdentityForModel(0x20));
    host.Exchange({0xFF});
    struct Case {
        std::uint8_t value;
        bool absolute;
    } cases[] = {{0x14, true},  {0x64, true},  {0xE4, true}, {0x04, true},
                 {0x10, false}, {0x00, false}, {0xE0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.value));
        host.Exchange({0xF8, 0x11, 0xF8, 0x10, 0xF8, c.value, 0xE6});
        EXPECT_EQ(pad->Register(0x10), c.value);
        EXPECT_EQ(pad->AbsoluteMode(), c.absolute);
    }
}

TEST_F(PadProtocolTest, WritePadRegisterAndCommand19Sequences) {
    Make(sim::IdentityForModel(0x40));
    host.Exchange({0xFF});
    // Three prefix writes in a row: 0x12 := 0x04, then 0x96 := 0x00, then 0x12 := 0x00.
    const Bytes writeRegister96 = {0xF8, 0x11, 0xF8, 0x12, 0xF8, 0x04, 0xE6, 0xF8, 0x11, 0xF8, 0x96,
                                   0xF8, 0x00, 0xE6, 0xF8, 0x11, 0xF8, 0x12, 0xF8, 0x00, 0xE6};
    // Sets 0x96 to 0x55 first, so that the later write of 0x00 can be seen.
    host.Exchange({0xF8, 0x11, 0xF8, 0x96, 0xF8, 0x55, 0xE6});
    ASSERT_EQ(pad->Register(0x96), 0x55);
    EXPECT_EQ(host.Exchange(writeRegister96), Acks(21));
    EXPECT_EQ(pad->Register(0x96), 0x00);
    EXPECT_EQ(pad->Register(0x12), 0x00);

    // The middle group starts with 0x19 instead of 0x11, so the firmware records 0x17 as a 0x19
    // command and leaves register 0x06 alone.
    const Bytes command19 = {0xF8, 0x11, 0xF8, 0x12, 0xF8, 0x04, 0xE6, 0xF8, 0x19, 0xF8, 0x06,
                             0xF8, 0x17, 0xE6, 0xF8, 0x11, 0xF8, 0x12, 0xF8, 0x00, 0xE6};
    EXPECT_EQ(host.Exchange(command19), Acks(21));
    EXPECT_EQ(pad->Command19Values(), Bytes{0x17});
    EXPECT_EQ(pad->Register(0x06), 0x00) << "the 0x19 command is not a register write";
}

TEST_F(PadProtocolTest, PrefixRefusingPadAnswersFeToEveryF8) {
    Make(sim::IdentityForModel(0x61), sim::PadQuirk::RefusesPrefix);
    host.Exchange({0xFF});
    for (int i = 1; i <= 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(host.Exchange({0xF8}), Bytes{0xFE});
        EXPECT_EQ(pad->PrefixRefusals(), i);
    }
    // Each F8 here is refused, so the prefix write leaves register 0x10 unchanged and absolute
    // mode stays off.
    host.Exchange({0xF8, 0x11, 0xF8, 0x10, 0xF8, 0xE4, 0xE6});
    EXPECT_EQ(pad->Register(0x10), 0x00);
    EXPECT_FALSE(pad->AbsoluteMode());
    // The sliced form works.
    EXPECT_EQ(host.Exchange(kSlicedWrite10E4), Acks(28));
    EXPECT_TRUE(pad->AbsoluteMode());
    EXPECT_EQ(host.Exchange(kSlicedRead10), Concat({Acks(19), {0xE4, 0x00, 0x00}}));
}

TEST_F(PadProtocolTest, SilentPadAnswersOnlyItsReset) {
    Make(sim::IdentityForModel(0x50), sim::PadQuirk::Silent);
    EXPECT_EQ(host.Exchange({0xFF}), (Bytes{0xFA, 0xAA, 0x00}));
    EXPECT_TRUE(host.Exchange({0xF2}).empty());
    EXPECT_TRUE(host.Exchange({0xF5}).empty());
    EXPECT_TRUE(host.Exchange(kSignature).empty());
    EXPECT_TRUE(host.Exchange({0xFF}).empty());
    // The 8 bytes are FF, F2, F5, the four signature bytes and the second FF.
    EXPECT_EQ(pad->Received().size(), 8u) << "the pad still hears the host";
}

TEST_F(PadProtocolTest, StatusRequestAfterOrdinaryCommands) {
    Make(sim::IdentityForModel(0x50));
    host.Exchange({0xFF});
    // Fresh from reset: stream mode, reporting off, scaling 1:1, resolution 2, 100 samples/s.
    EXPECT_EQ(host.Exchange({0xE9}), (Bytes{0xFA, 0x00, 0x02, 0x64}));
    // After rate 0x28 = 40, resolution 3, scaling 2:1 and reporting on, the flags byte is 0x30:
    // bit 5 for reporting and bit 4 for 2:1 scaling.
    EXPECT_EQ(host.Exchange({0xF3, 0x28, 0xE8, 0x03, 0xE7, 0xF4, 0xE9}),
              Concat({Acks(7), {0x30, 0x03, 0x28}}));
    // A broken group (two E8 values after E6) is no query: plain status.
    EXPECT_EQ(host.Exchange({0xE6, 0xE8, 0x00, 0xE8, 0x01, 0xE9}), Concat({Acks(6), {0x20, 0x01, 0x28}}));
    // Four E6 are no signature either.
    EXPECT_EQ(host.Exchange({0xE6, 0xE6, 0xE6, 0xE6, 0xE9}), Concat({Acks(5), {0x20, 0x01, 0x28}}));
    // An unknown command is refused.
    EXPECT_EQ(host.Exchange({0xE1}), Bytes{0xFE});
}

TEST_F(PadProtocolTest, ResetClearsModeAndRegisters) {
    Make(sim::IdentityForModel(0x50));
    host.Exchange({0xFF});
    host.Exchange({0xF8, 0x11, 0xF8, 0x10, 0xF8, 0xE4, 0xE6, 0xF4});
    ASSERT_TRUE(pad->AbsoluteMode());
    ASSERT_TRUE(pad->ReportingEnabled());
    EXPECT_EQ(host.Exchange({0xFF}), (Bytes{0xFA, 0xAA, 0x00}));
    EXPECT_FALSE(pad->AbsoluteMode());
    EXPECT_FALSE(pad->ReportingEnabled());
    EXPECT_EQ(pad->Register(0x10), 0x00);
    // A reset in the middle of a parameter ends the parameter wait.
    host.Exchange({0xE8, 0xFF});
    EXPECT_EQ(host.Exchange({0xE9}), (Bytes{0xFA, 0x00, 0x02, 0x64}));
}

TEST_F(PadProtocolTest, SpontaneousResetAndRawBytes) {
    Make(sim::IdentityForModel(0x50));
    host.Exchange({0xFF});
    host.Exchange({0xF8, 0x11, 0xF8, 0x10, 0xF8, 0xE4, 0xE6, 0xF4});
    host.Clear();
    // The pad resets on its own: AA 00 with no FA, because no host command is being acknowledged.
    // Absolute mode is cleared as well.
    pad->SpontaneousReset();
    vclock::Advance(10 * vclock::kMillisecond);
    EXPECT_EQ(host.Bytes(), (Bytes{0xAA, 0x00}));
    EXPECT_FALSE(pad->AbsoluteMode());

    host.Clear();
    // SendRaw puts the bytes on the wire unchanged, with no packet building.
    pad->SendRaw({0x08, 0x00, 0x00, 0x3C});
    vclock::Advance(10 * vclock::kMillisecond);
    EXPECT_EQ(host.Bytes(), (Bytes{0x08, 0x00, 0x00, 0x3C}));
}

TEST_F(PadProtocolTest, PlainMouseAnswersTheBasicsAndRefusesThePad) {
    sim::PlainMouse mouse;
    kbc.AttachAux(&mouse);
    EXPECT_EQ(host.Exchange({0xFF}), (Bytes{0xFA, 0xAA, 0x00}));
    EXPECT_EQ(host.Exchange({0xF2}), (Bytes{0xFA, 0x00}));
    // The mouse treats the pad sequences as ordinary commands and answers them with its plain
    // status, 00 02 64.
    EXPECT_EQ(host.Exchange(kSignature), Concat({Acks(4), {0x00, 0x02, 0x64}}));
    EXPECT_EQ(host.Exchange(Query(2)), Concat({Acks(10), {0x00, 0x02, 0x64}}));
    EXPECT_EQ(host.Exchange({0xF8}), Bytes{0xFE});

    host.Clear();
    mouse.Move(5, 5);
    vclock::Advance(10 * vclock::kMillisecond);
    EXPECT_TRUE(host.Bytes().empty()) << "reporting is off";

    EXPECT_EQ(host.Exchange({0xF4}), Acks(1));
    EXPECT_TRUE(mouse.ReportingEnabled());
    host.Clear();
    // 300 right, 2 down with the left button: split into packets of at most 127 counts.
    //   127 = 0x7F, 127, 46 = 0x2E; -2 = 0xFE with the Y sign (P0 bit 5) in the first packet.
    mouse.Move(300, -2, true);
    vclock::Advance(20 * vclock::kMillisecond);
    // The first packet's 0x29 is fixed bit 3 (0x08), the Y sign (0x20) and left (0x01). The later
    // packets carry 0x09 with dy 0.
    EXPECT_EQ(host.Bytes(), (Bytes{0x29, 0x7F, 0xFE, 0x09, 0x7F, 0x00, 0x09, 0x2E, 0x00}));
    // Detaches before the local mouse goes out of scope, because TearDown runs only after it is
    // destroyed.
    kbc.AttachAux(nullptr);
}

} // namespace
