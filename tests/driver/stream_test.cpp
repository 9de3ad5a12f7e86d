// Interrupt hook, assemblers and ring, driven byte by byte on a bare DeviceContext.
#include "tests/driver/context_fixture.h"

#include "platform/kernel/km_sim.h"

namespace {

using Bytes = std::vector<UCHAR>;

// A valid 6-byte packet for the standard models: (P0 & 0x0C) = 0x04, (P3 & 0x0E) = 0x02.
const Bytes kSixA = {0x84, 0x12, 0x34, 0x12, 0x56, 0x78};
// Also valid by the same rule: 0xA4 & 0x0C gives 0x04 and 0x22 & 0x0E gives 0x02, so the stream
// tests can queue it straight after kSixA.
const Bytes kSixB = {0xA4, 0x40, 0x11, 0x22, 0x33, 0x44};

// Each row sets one bit or nibble that PacketValidForModel checks for that model, so a failing row
// points to the one check it breaks.
TEST(PacketTests, ValidityByModel) {
    struct Row {
        UCHAR model;
        Bytes p;
        bool valid;
    };
    // The same bytes can be valid for one model and not another; kSixA passes for 0x50 but fails
    // for 0x30.
    const Row rows[] = {
        {0x50, kSixA, true},
        {0x50, {0x8C, 0x12, 0x34, 0x12, 0x56, 0x78}, false}, // P0 bit 3 set
        {0x50, {0x84, 0x12, 0x34, 0x13, 0x56, 0x78}, true},  // P3 bit 0 is not tested
        {0x50, {0x84, 0x12, 0x34, 0x16, 0x56, 0x78}, false}, // P3 bit 2 set
        {0x30, {0x3C, 0x0F, 0x00, 0x38, 0x0F, 0x00}, true},
        {0x30, {0x3C, 0x1F, 0x00, 0x38, 0x0F, 0x00}, false}, // P1 high nibble
        {0x30, {0x3C, 0x0F, 0x00, 0x38, 0x1F, 0x00}, false}, // P4 high nibble
        {0x30, {0x8C, 0xFF, 0xFF, 0x08, 0xFF, 0xFF}, true},  // f = 0x80 form
        {0x30, {0x8C, 0x00, 0x00, 0x30, 0x00, 0x00}, false}, // f = 0x80 wants (P3 & 0x0E) = 0x08
        {0x30, kSixA, false},
        {0x20, {0x2C, 0x01, 0x03, 0x00, 0, 0}, true},  // parity bits 0, 1, 1
        {0x20, {0x3C, 0x01, 0x03, 0x00, 0, 0}, false}, // P1 parity even
        {0x20, {0x0C, 0x01, 0x03, 0x00, 0, 0}, false}, // P2 parity even
        {0x20, {0x28, 0x01, 0x03, 0x00, 0, 0}, false}, // P3 parity even
        {0x20, {0x24, 0x01, 0x03, 0x00, 0, 0}, false}, // bit 3 must be 1
        {0x21, {0x24, 0x01, 0x03, 0x00, 0, 0}, true},
        {0x21, {0x2C, 0x01, 0x03, 0x00, 0, 0}, false}, // bit 3 must be 0
        {0x21, {0x04, 0xFF, 0x20, 0x00, 0, 0}, false}, // P1: 8 ones + 0 is even
        {0x21, {0x14, 0xFF, 0x20, 0x00, 0, 0}, true},  // 8 ones + 1, 1 one + 0, 0 ones + 1
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "model " << std::hex << int(row.model) << " P0 " << int(row.p[0]));
        EXPECT_EQ(PacketValidForModel(row.model, row.p.data()), row.valid);
    }
}

// RelativePacketTest looks only at the status byte s and the two movement bytes, and accepts two
// forms that the rows below tell apart.
TEST(PacketTests, RelativePacketRecognition) {
    struct Row {
        UCHAR s, x, y;
        bool relative;
    };
    // Rows with 0x18 and 0x28 pair a sign bit with a movement byte that is negative; 0x18 with x =
    // 0x05 fails because the sign does not match.
    const Row rows[] = {
        {0x08, 0x00, 0x00, true},  {0x08, 0x05, 0x07, true},  {0x18, 0xF0, 0x00, true},
        {0x28, 0x00, 0xC0, true},  {0x18, 0x05, 0x00, false}, // X sign without a negative X
        {0x08, 0x40, 0x00, false},                            // X overflow-like bit 6 alone
        {0x48, 0x00, 0x00, false},                            // bit 6 of s
        {0x04, 0x00, 0x00, false},                            // bit 3 of s clear
        {0xC9, 0x00, 0x00, true},                             // second form: low nibble > 8
        {0xC9, 0x01, 0x00, false},                            // second form needs x = y = 0
        {0xF8, 0x00, 0x00, false},                            // low nibble 8 is not above 8
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << int(row.s) << " " << int(row.x) << " " << int(row.y));
        EXPECT_EQ(RelativePacketTest(row.s, row.x, row.y), row.relative);
    }
}

// ContextFixture supplies a bare DeviceContext together with mouseState, subState, dpcRuns, Feed
// and the ring helpers used below.
class StreamTest : public ContextFixture {};

// The reset answer AA 00 is only recognised while the port driver's state is MouseResetting, and
// only once until something rearms the watch.
TEST_F(StreamTest, ResetWatchRecognisesResetAnswerOnce) {
    mouseState = MouseResetting;
    // The AA alone is passed on unchanged; nothing is decided until the byte after it arrives.
    HookByteResult aa = Feed(0xAA);
    EXPECT_EQ(aa.byteOut, 0xAA);
    EXPECT_TRUE(aa.continueProcessing);
    HookByteResult zero = Feed(0x00);
    EXPECT_TRUE(zero.returned);
    EXPECT_TRUE(zero.continueProcessing);
    // The trailing 00 is handed back as 0xFA, and the reset substate is moved on.
    EXPECT_EQ(zero.byteOut, 0xFA);
    EXPECT_EQ(static_cast<ULONG>(subState), 31u);
    // The hook only queues a DPC; RunPending runs it, so dpcRuns counts how often the reset was
    // acted on.
    km::RunPending();
    EXPECT_EQ(dpcRuns, 1);
    // The watch is spent: another 00 is passed on unchanged.
    subState = ExpectingReset;
    // Setting subState back does not rearm the watch, so this 00 comes out as 00 and no second DPC
    // runs.
    EXPECT_EQ(Feed(0x00).byteOut, 0x00);
    km::RunPending();
    EXPECT_EQ(dpcRuns, 1);
    EXPECT_EQ(subState, ExpectingReset);
}

TEST_F(StreamTest, ResetWatchIgnoresOtherSequences) {
    struct Row {
        const char* name;
        MOUSE_STATE state;
        Bytes bytes;
    };
    // Each row breaks one condition: the order of the two bytes, the byte after AA, or the port
    // driver's state.
    const Row rows[] = {
        {"AA then another byte", MouseResetting, {0xAA, 0x05}},
        {"lone 00", MouseResetting, {0x00}},
        {"00 then AA", MouseResetting, {0x00, 0xAA}},
        {"AA 00 while the port driver is not resetting", MouseIdle, {0xAA, 0x00}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // SetUp is called again for each row so that a row cannot leave the watch spent for the
        // next one.
        SetUp();
        mouseState = row.state;
        for (UCHAR b : row.bytes) {
            HookByteResult r = Feed(b);
            EXPECT_EQ(r.byteOut, b);
            EXPECT_TRUE(r.continueProcessing);
        }
        km::RunPending();
        EXPECT_EQ(dpcRuns, 0);
        EXPECT_EQ(subState, ExpectingReset);
    }
}

// In absolute mode the hook keeps every byte from the port driver and gathers them into 6-byte
// packets in PacketRing.
TEST_F(StreamTest, SixBytePacketsReachRingByteExact) {
    RunningPad(0x50, ABSOLUTE_REPORT);
    for (UCHAR b : kSixA) {
        HookByteResult r = Feed(b);
        EXPECT_TRUE(r.returned);
        EXPECT_FALSE(r.continueProcessing); // consumed: the port driver drops it
    }
    FeedAll(kSixB);
    // Two packets of six bytes each leave the write index at 12.
    EXPECT_EQ(context->PacketRingWrite, 12u);
    ExpectRing(Ring(0, 6), kSixA, kPacketKindSixByte);
    ExpectRing(Ring(6, 6), kSixB, kPacketKindSixByte);
    EXPECT_EQ(mouseState, MouseIdle); // position written back: next packet starts at 0
}

// The leading 00 shifts every window by one; 00 84 12 34 12 56 fails the check because 0x00 & 0x0C
// is not 0x04, so the window slides by one byte until kSixA lines up.
TEST_F(StreamTest, StreamOneByteLateAlignsAfterSliding) {
    RunningPad(0x50, ABSOLUTE_REPORT);
    Bytes stream = {0x00};
    stream.insert(stream.end(), kSixA.begin(), kSixA.end());
    stream.insert(stream.end(), kSixB.begin(), kSixB.end());
    for (size_t k = 0; k < stream.size(); ++k) {
        Feed(stream[k]);
        if (k < 6) {
            // Bytes 0 to 5 cannot yet hold a whole aligned packet, so nothing may be queued before
            // them.
            EXPECT_EQ(context->PacketRingWrite, 0u) << "no packet before alignment, byte " << k;
        }
    }
    EXPECT_EQ(context->PacketRingWrite, 12u);
    ExpectRing(Ring(0, 6), kSixA, kPacketKindSixByte);
    ExpectRing(Ring(6, 6), kSixB, kPacketKindSixByte);
    // Sliding past one stray byte is not a reset, so no marker is injected.
    EXPECT_EQ(context->ResetMarkerSeen, 0);
}

// 08 00 00 passes RelativePacketTest, so two of these where a 6-byte packet should be are taken as
// a pad that fell back to relative mode.
TEST_F(StreamTest, RelativePacketWhereSixByteDueInjectsMarkerOnce) {
    RunningPad(0x50, ABSOLUTE_REPORT);
    FeedAll(kSixA);
    FeedAll({0x08, 0x00, 0x00, 0x08, 0x00, 0x00});
    EXPECT_EQ(context->ResetMarkerSeen, 1);
    ASSERT_EQ(context->PacketRingWrite, 12u);
    // The marker takes the second packet's slot, at index 6, in place of the relative bytes.
    ExpectRing(Ring(6, 6), {0x3C, 0x00, 0x00, 0x08, 0x00, 0x00}, kPacketKindSixByte);
    // More relative packets: no second marker until re-initialisation clears the flag.
    FeedAll({0x08, 0x00, 0x00, 0x08, 0x00, 0x00, 0x08, 0x00, 0x00});
    // While ResetMarkerSeen is set, the further relative packets are dropped and the write index
    // stays at 12.
    EXPECT_EQ(context->PacketRingWrite, 12u);
    // A valid stream after that is picked up again.
    FeedAll(kSixB);
    FeedAll(kSixA);
    // The pair kSixB, kSixA is fed so that realignment has room; only the last packet queued is
    // checked.
    ExpectRing(Ring(context->PacketRingWrite - 6, 6), kSixA, kPacketKindSixByte);
}

// Model 0x20 in 4-byte mode uses a different marker and a different packet kind from the 6-byte
// case.
TEST_F(StreamTest, RelativePacketWhereFourByteDueInjectsFourByteMarker) {
    RunningPad(0x20, ABSOLUTE_REPORT_4BYTE);
    FeedAll({0x2C, 0x01, 0x03, 0x00});
    ExpectRing(Ring(0, 4), {0x2C, 0x01, 0x03, 0x00}, kPacketKindFourByte);
    // The pad fell back to relative packets; the window slides until one lies in P1..P3.
    FeedAll({0x08, 0x00, 0x00, 0x08, 0x00, 0x00, 0x08, 0x00, 0x00});
    EXPECT_EQ(context->ResetMarkerSeen, 1);
    // One real 4-byte packet and one 4-byte marker give a write index of 8.
    ASSERT_EQ(context->PacketRingWrite, 8u);
    ExpectRing(Ring(4, 4), {0x3C, 0xF0, 0x00, 0x00}, kPacketKindFourByte);
}

TEST_F(StreamTest, ModelTwentyDropsPacketWithBadParity) {
    RunningPad(0x20, ABSOLUTE_REPORT_4BYTE);
    // For model 0x20, a parity failure drops the packet silently, with no marker.
    FeedAll({0x3C, 0x01, 0x03, 0x00}); // P1's parity bit gives even parity
    EXPECT_EQ(context->PacketRingWrite, 0u);
    EXPECT_EQ(context->ResetMarkerSeen, 0);
}

// A reset answer while the pad is running clears the ring and then queues one marker in that
// mode's own packet form, including a 3-byte one for relative mode.
TEST_F(StreamTest, ResetWhileRunningGivesOneMarkerUntilCleared) {
    struct Row {
        UCHAR model;
        UCHAR portKind;
        Bytes marker;
        UCHAR kind;
    };
    const Row rows[] = {
        {0x50, ABSOLUTE_REPORT, {0x3C, 0x00, 0x00, 0x08, 0x00, 0x00}, kPacketKindSixByte},
        {0x21, ABSOLUTE_REPORT_4BYTE, {0x3C, 0xF0, 0x00, 0x00}, kPacketKindFourByte},
        {0x01, REGULAR_MODE, {0xC8, 0x00, 0x00}, kPacketKindRelative},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "model " << int(row.model));
        SetUp();
        RunningPad(row.model, row.portKind);
        // A non-zero write index and a dirty slot show that the ring really is reset before the
        // marker is written.
        context->PacketRingWrite = 100;
        context->PacketRing[2395].Data = 0x77;
        Feed(0xAA);
        HookByteResult r = Feed(0x00);
        EXPECT_TRUE(r.returned);
        EXPECT_FALSE(r.continueProcessing);
        EXPECT_EQ(context->ResetMarkerSeen, 1);
        // After the reset the write index equals the marker's length, which is 6, 4 or 3.
        EXPECT_EQ(context->PacketRingWrite, row.marker.size()); // ring reset, then the marker
        EXPECT_EQ(context->PacketRing[2395].Data, 0);
        ExpectRing(Ring(0, static_cast<ULONG>(row.marker.size())), row.marker, row.kind);
        // A second reset answer before re-initialisation is only bytes.
        Feed(0xAA);
        Feed(0x00);
        EXPECT_EQ(context->PacketRingWrite, row.marker.size());
        // Once re-initialisation clears the flag the next reset answer is recognised again.
        context->ResetMarkerSeen = 0;
        // Both the flag and port 0's last byte are cleared before the next AA 00, so that pair is
        // recognised as a new reset answer.
        context->LastPortByte[0] = 0;
        Feed(0xAA);
        Feed(0x00);
        EXPECT_EQ(context->ResetMarkerSeen, 1);
        EXPECT_EQ(context->PacketRingWrite, row.marker.size());
    }
}

// In raw capture mode every byte goes to RawCapture, even 0xFA and the AA 00 pair.
TEST_F(StreamTest, RawCaptureTakesEveryByteAndWraps) {
    RunningPad(0x50, ABSOLUTE_REPORT);
    context->RawCaptureMode = 1;
    // The write index starts two slots before the end, so four bytes fill slots size-2, size-1, 0
    // and 1 and leave the index at 2.
    context->RawCaptureWrite = kRawCaptureSize - 2;
    FeedAll({0xFA, 0xAA, 0x00, 0x11});
    EXPECT_EQ(context->RawCapture[kRawCaptureSize - 2], 0xFA);
    EXPECT_EQ(context->RawCapture[kRawCaptureSize - 1], 0xAA);
    EXPECT_EQ(context->RawCapture[0], 0x00); // a reset answer in an exchange is a reply, not a reset
    EXPECT_EQ(context->RawCapture[1], 0x11);
    EXPECT_EQ(context->RawCaptureWrite, 2);
    // Bytes that were captured are neither assembled into packets nor taken as a reset.
    EXPECT_EQ(context->PacketRingWrite, 0u);
    EXPECT_EQ(context->ResetMarkerSeen, 0);
}

// For the plain mouse the leading 00 is dropped because bit 3 of its status byte is clear; 08 01
// 02 and 18 80 00 then each form a relative packet, the second with the X sign set and a negative
// X.
TEST_F(StreamTest, ThreeByteAssemblerResynchronises) {
    RunningPad(kModelPlainMouse, REGULAR_MODE);
    FeedAll({0x00, 0x08, 0x01, 0x02, 0x18, 0x80, 0x00});
    ASSERT_EQ(context->PacketRingWrite, 6u);
    ExpectRing(Ring(0, 3), {0x08, 0x01, 0x02}, kPacketKindRelative);
    ExpectRing(Ring(3, 3), {0x18, 0x80, 0x00}, kPacketKindRelative);
}

// Model 0x50 in REGULAR_MODE has no absolute assembler, so the byte goes to the port driver and
// its state is left as it was.
TEST_F(StreamTest, UnknownPortKindLeavesBytesToPortDriver) {
    RunningPad(0x50, REGULAR_MODE); // a touchpad whose absolute mode failed
    mouseState = XMovement;
    HookByteResult r = Feed(0x84);
    EXPECT_TRUE(r.continueProcessing);
    EXPECT_EQ(mouseState, XMovement);
    EXPECT_EQ(context->PacketRingWrite, 0u);
}

TEST_F(StreamTest, ChainsToUpperHook) {
    struct Row {
        BOOLEAN upperResult;
        BOOLEAN upperContinue;
        BOOLEAN expectedResult;
        BOOLEAN expectedContinue;
    };
    // The hook must be a lambda without captures so that it converts to a function pointer; static
    // locals let it read the current row and record what it saw.
    static Row current;
    static PVOID seenContext;
    // In every row the filter returns exactly what the upper hook returned and leaves its continue
    // flag as set.
    const Row rows[] = {
        {FALSE, TRUE, FALSE, TRUE},
        {TRUE, FALSE, TRUE, FALSE},
        {TRUE, TRUE, TRUE, TRUE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << int(row.upperResult) << int(row.upperContinue));
        SetUp();
        current = row;
        seenContext = nullptr;
        context->UpperIsrContext = reinterpret_cast<PVOID>(0x1234);
        context->UpperIsrHook = [](PVOID c, PMOUSE_INPUT_DATA, POUTPUT_PACKET, UCHAR, PUCHAR, PBOOLEAN cont,
                                   PMOUSE_STATE, PMOUSE_RESET_SUBSTATE) -> BOOLEAN {
            seenContext = c;
            *cont = current.upperContinue;
            return current.upperResult;
        };
        HookByteResult r = Feed(0x42);
        EXPECT_EQ(seenContext, reinterpret_cast<PVOID>(0x1234));
        EXPECT_EQ(r.returned, row.expectedResult);
        EXPECT_EQ(r.continueProcessing, row.expectedContinue);
    }
}

// 2398 plus 6 wraps to 4, so the ring holds 2400 entries and the packet runs over its end.
TEST_F(StreamTest, QueuePacketWrapsAroundRingEnd) {
    context->PacketRingWrite = 2398;
    const UCHAR packet[6] = {1, 2, 3, 4, 5, 6};
    QueuePacket(context.get(), packet, kPacketKindSixByte);
    EXPECT_EQ(context->PacketRingWrite, 4u);
    ExpectRing(Ring(2398, 6), {1, 2, 3, 4, 5, 6}, kPacketKindSixByte);
}

TEST_F(StreamTest, QueuePacketAsksPortDriverToQueue) {
    // These are static for the same reason as in ChainsToUpperHook: the callback cannot capture
    // them.
    static int calls;
    static PVOID seen;
    calls = 0;
    context->CallContext = reinterpret_cast<PVOID>(0x55);
    context->QueueMousePacket = [](PVOID c) {
        ++calls;
        seen = c;
    };
    RunningPad(0x50, ABSOLUTE_REPORT);
    FeedAll(kSixA);
    // The port driver is asked to queue once per complete packet, with CallContext as its
    // argument.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, reinterpret_cast<PVOID>(0x55));
}

// Every slot is filled with 0x99 first, so the slots that are cleared can be told apart from those
// that are kept.
TEST_F(StreamTest, ResetPacketRingClearsTailOnly) {
    for (ULONG i = 0; i < kPacketRingSize; ++i) {
        context->PacketRing[i] = {0x99, 4, 1};
    }
    context->PacketRingWrite = 500;
    context->PacketRingRead = 300;
    context->PacketRingLastRead = 294;
    ResetPacketRing(context.get());
    EXPECT_EQ(context->PacketRingWrite, 0u);
    EXPECT_EQ(context->PacketRingRead, 0u);
    // After a reset the last-read index is -1, not 0, so the read index and the last-read index
    // differ.
    EXPECT_EQ(context->PacketRingLastRead, -1);
    // Entries before 2388 keep their old data; only the slots from 2388 to the end are zeroed.
    EXPECT_EQ(context->PacketRing[2387].Data, 0x99);
    for (ULONG i = 2388; i < kPacketRingSize; ++i) {
        EXPECT_EQ(context->PacketRing[i].Data, 0) << i;
    }
}

// Random bytes in every mode never move an index out of its record.
TEST_F(StreamTest, RandomBytesKeepIndexesInRange) {
    // The fixed seed and the linear congruential step make the byte sequence the same on every
    // run, so a failure can be reproduced.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<UCHAR>(seed >> 16);
    };
    const struct {
        UCHAR model, kind;
    } modes[] = {{0x50, ABSOLUTE_REPORT},
                 {0x30, ABSOLUTE_REPORT},
                 {0x20, ABSOLUTE_REPORT_4BYTE},
                 {0x21, ABSOLUTE_REPORT_4BYTE},
                 {kModelPlainMouse, REGULAR_MODE}};
    for (const auto& mode : modes) {
        SCOPED_TRACE(int(mode.model));
        SetUp();
        RunningPad(mode.model, mode.kind);
        for (int k = 0; k < 20000; ++k) {
            // ResetMarkerSeen is cleared every 5000 bytes, so the marker path can fire more than
            // once in each mode.
            if (k % 5000 == 0) {
                context->ResetMarkerSeen = 0;
            }
            mouseState = static_cast<MOUSE_STATE>(next() % 8); // the port driver's state may be anything
            Feed(next());
            // These limits hold after every single byte: the write index stays inside the ring,
            // the byte position stays below 4, and the assembly phase stays at 0 or 1.
            ASSERT_LT(context->PacketRingWrite, kPacketRingSize);
            ASSERT_LT(context->Ports[0].BytePosition, 4u);
            ASSERT_LE(context->AssemblyPhase, 1u);
        }
    }
}

} // namespace
