// Ten million random bytes per packet kind through the interrupt hook, the port driver's DPC, the
// service callback, the handlers and the class driver, with the clock running at the aux port's
// byte rate so that timers and re-initialisations happen in between; then a genuine stream again.
//
// Nothing may fault (the sanitizers and the kernel stand-in's misuse checks abort the test), the
// ring and capture indexes stay inside their arrays, every report carries only the six known
// button flags, and once the garbage stops the driver must find the packet boundaries of the
// genuine stream within a few packets. The count of genuine bytes lost before the first correctly
// assembled packet is printed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "bench/direct_feed.h"
#include "bench/gestures.h"

namespace {

constexpr std::uint64_t kGarbageBytes = 10'000'000;
// Garbage in the 4-byte layout looks like a relative packet about once a kilobyte, and each such
// packet makes the driver re-initialise the pad over the controller; under the sanitizers in a
// debug build that takes three quarters of a minute for the full count, so the debug build runs
// that kind with fewer bytes. Every other build runs the full count.
#if defined(__SANITIZE_ADDRESS__) && !defined(NDEBUG)
constexpr std::uint64_t kFourByteGarbageBytes = 4'000'000;
#else
constexpr std::uint64_t kFourByteGarbageBytes = kGarbageBytes;
#endif
// The port's limit is about 1,500 bytes a second: 12 bytes every 8 ms.
constexpr int kBytesPerTick = 12;
constexpr vclock::Time kTick = 8 * vclock::kMillisecond;

struct KindCase {
    const char* name;
    bool plainMouse;
    std::uint8_t model;
    std::uint32_t packetLength;
    std::uint32_t seed;
    std::uint64_t garbageBytes;
};

const KindCase kKinds[] = {
    {"six_byte", false, drive::kSixByteModel, 6, 0x5EED0006, kGarbageBytes},
    {"four_byte", false, drive::kFourByteModel, 4, 0x5EED0004, kFourByteGarbageBytes},
    {"three_byte", true, kModelPlainMouse, 3, 0x5EED0003, kGarbageBytes},
};

// Test names and failure messages show the kind by its name.
void PrintTo(const KindCase& kind, std::ostream* out) {
    *out << kind.name;
}

// A genuine stream of the kind: a slow one-finger move (or mouse motion), each packet different.
std::vector<std::vector<std::uint8_t>> GenuinePackets(const KindCase& kind) {
    std::vector<std::vector<std::uint8_t>> packets;
    for (int k = 0; k < 60; ++k) {
        if (kind.plainMouse) {
            packets.push_back(sim::EncodeRelativePacket(1 + k % 5, -(k % 3), false, false, false));
        } else {
            sim::PadFrame frame;
            frame.fingers = 1;
            frame.f[0] = {1800 + 9 * k, 1400 + 5 * k};
            frame.pressure = 60;
            frame.width = 4;
            packets.push_back(sim::EncodeAbsolutePacket(kind.model, frame));
        }
    }
    return packets;
}

class StreamGarbageTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(StreamGarbageTest, SurvivesGarbageAndResynchronises) {
    const KindCase& kind = GetParam();
    sim::NotebookConfig config;
    config.plainMouse = kind.plainMouse;
    if (!kind.plainMouse) {
        config.pad = sim::IdentityForModel(kind.model);
    }
    drive::DirectFeed feed(config);
    ASSERT_TRUE(feed.Ready());
    DeviceContext* context = feed.Context();
    ASSERT_EQ(context->DeviceReady, 1);
    ASSERT_EQ(context->Ports[0].ModelCode, kind.model);
    drive::OpenAllEventGroups(context);

    std::mt19937 random(kind.seed);
    bool inRange = true;
    std::uint64_t outOfRangeAt = 0;
    for (std::uint64_t i = 0; i < kind.garbageBytes; ++i) {
        feed.Byte(static_cast<std::uint8_t>(random() >> 24));
        if (inRange && !feed.IndexesInRange()) {
            inRange = false;
            outOfRangeAt = i;
        }
        if (i % kBytesPerTick == kBytesPerTick - 1) {
            feed.Run(kTick);
        }
    }
    EXPECT_TRUE(inRange) << "an index left its array after garbage byte " << outOfRangeAt;
    EXPECT_EQ(feed.BadButtonReports(), 0u);
    EXPECT_GT(feed.ReportsSeen(), 0u) << "garbage that passes the packet tests should reach the class driver";

    // The garbage stops; whatever it started (timers, a re-initialisation) runs out.
    feed.Run(3 * vclock::kSecond);
    ASSERT_EQ(context->DeviceReady, 1);
    ASSERT_EQ(context->Ports[0].ModelCode, kind.model);

    // The genuine stream: find the first packet the driver assembles exactly as sent.
    const auto packets = GenuinePackets(kind);
    const std::vector<std::uint8_t> bytes = drive::Concat(packets);
    const std::uint32_t length = kind.packetLength;
    std::int64_t firstCorrectStart = -1;
    ULONG lastWrite = context->PacketRingWrite;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        feed.Byte(bytes[i]);
        const ULONG write = context->PacketRingWrite;
        if (write != lastWrite && firstCorrectStart < 0 && (i + 1) % length == 0) {
            const std::size_t start = i + 1 - length;
            bool same = true;
            for (std::uint32_t k = 0; k < length; ++k) {
                const ULONG at = (write + kPacketRingSize - length + k) % kPacketRingSize;
                same = same && context->PacketRing[at].Data == bytes[start + k];
            }
            if (same) {
                firstCorrectStart = static_cast<std::int64_t>(start);
            }
        }
        lastWrite = write;
        if (i % kBytesPerTick == kBytesPerTick - 1) {
            feed.Run(kTick);
        }
    }
    ASSERT_GE(firstCorrectStart, 0) << "no genuine packet was assembled after the garbage";
    std::printf("[ robust   ] %s: %llu garbage bytes, %llu reports; %lld genuine bytes lost before the "
                "first correct packet\n",
                kind.name, static_cast<unsigned long long>(kind.garbageBytes),
                static_cast<unsigned long long>(feed.ReportsSeen()),
                static_cast<long long>(firstCorrectStart));
    // The assembler slides over at most one packet of leftovers and one misaligned packet.
    EXPECT_LE(firstCorrectStart, static_cast<std::int64_t>(2 * length));
    EXPECT_TRUE(feed.IndexesInRange());
    EXPECT_EQ(feed.BadButtonReports(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, StreamGarbageTest, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<KindCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
