// The driver's arithmetic on the report path answers exactly as the plain definitions, over every
// input that can differ: IntegerDistance is the nearest whole number to the root of a^2 + b^2;
// comparing a^2 + b^2 with DistanceLimitSquared tells the same as comparing that rounded root with
// the limit; the 4-byte packet test's parity checks count the bits.
#include <gtest/gtest.h>

#include <cstdint>

#include "driver/engine/engine.h"
#include "driver/port_stream.h"

namespace {

using Wide = unsigned __int128;

Wide Square(LONG v) {
    const Wide m = v < 0 ? static_cast<Wide>(-static_cast<__int128>(v)) : static_cast<Wide>(v);
    return m * m;
}

// r is the nearest whole number to the root of s: (r - 1/2)^2 <= s < (r + 1/2)^2, in quarters.
bool IsRoundedRoot(Wide s, ULONG r) {
    const Wide twice = 2 * static_cast<Wide>(r);
    const Wide below = r == 0 ? 0 : (twice - 1) * (twice - 1);
    return 4 * s >= below && 4 * s < (twice + 1) * (twice + 1);
}

void ExpectDistance(LONG a, LONG b) {
    const Wide s = Square(a) + Square(b);
    EXPECT_EQ(static_cast<Wide>(SquaredDistance(a, b)), s) << a << "," << b;
    const ULONG d = IntegerDistance(a, b);
    EXPECT_TRUE(IsRoundedRoot(s, d)) << a << "," << b << " -> " << d;
}

// A fixed sequence of numbers over the whole range of LONG.
struct Sequence {
    std::uint64_t state = 0x2545F4914F6CDD1DULL;
    LONG Next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<LONG>(static_cast<std::uint32_t>(state >> 32));
    }
};

TEST(EngineArithmeticTest, IntegerDistanceIsTheNearestWholeRoot) {
    // Every pair of the pad's differences and more.
    for (LONG a = -700; a <= 700; ++a) {
        for (LONG b = -700; b <= 700; b += (b > -64 && b < 64) ? 1 : 3) {
            const Wide s = Square(a) + Square(b);
            const ULONG d = IntegerDistance(a, b);
            ASSERT_TRUE(IsRoundedRoot(s, d)) << a << "," << b << " -> " << d;
        }
    }
    // Next to whole roots and to the midpoints between them, where the rounding turns.
    for (LONG r = 1; r < 3000000; r = r * 3 / 2 + 1) {
        for (LONG delta = -2; delta <= 2; ++delta) {
            ExpectDistance(r + delta, 0);
            ExpectDistance(r, delta);
            ExpectDistance(r, r + delta);
            ExpectDistance(-r, r / 2 + delta);
        }
    }
    // The extremes of the arguments, and pairs drawn over the whole range.
    const LONG extremes[] = {-2147483647 - 1, -2147483647, -1518500250, -65536, -1, 0, 1,
                             65536,           1518500249,  2147483647};
    for (LONG a : extremes) {
        for (LONG b : extremes) {
            ExpectDistance(a, b);
        }
    }
    Sequence numbers;
    for (int i = 0; i < 200000; ++i) {
        const LONG a = numbers.Next();
        const LONG b = numbers.Next() >> (i % 31);
        const Wide s = Square(a) + Square(b);
        const ULONG d = IntegerDistance(a, b);
        ASSERT_TRUE(IsRoundedRoot(s, d)) << a << "," << b << " -> " << d;
    }
}

TEST(EngineArithmeticTest, SquaredLimitTellsTheSameAsTheRoundedDistance) {
    // The limits the engine compares with (tap tolerances, smoothing bands) and every limit nearby.
    for (ULONG limit = 0; limit <= 80; ++limit) {
        const ULONGLONG squaredLimit = DistanceLimitSquared(limit);
        for (LONG a = -120; a <= 120; ++a) {
            for (LONG b = 0; b <= 120; ++b) {
                ASSERT_EQ(SquaredDistance(a, b) <= squaredLimit, IntegerDistance(a, b) <= limit)
                    << a << "," << b << " limit " << limit;
            }
        }
    }
    // Large limits: the pairs right at a limit's edge.
    for (ULONG limit : {1000UL, 65535UL, 1000000UL, 2000000000UL, 3037000499UL}) {
        const ULONGLONG squaredLimit = DistanceLimitSquared(limit);
        for (LONGLONG delta = -2; delta <= 2; ++delta) {
            const LONGLONG a = static_cast<LONGLONG>(limit) + delta;
            if (a > 2147483647LL) {
                continue;
            }
            for (LONG b : {0, 1, 2, 1000, 46341}) {
                const LONG x = static_cast<LONG>(a);
                EXPECT_EQ(SquaredDistance(x, b) <= squaredLimit, IntegerDistance(x, b) <= limit)
                    << x << "," << b << " limit " << limit;
            }
        }
    }
}

// The 4-byte packet rule written out bit by bit: the mark bit of the model and odd parity of each
// data byte with its parity bit in the first byte (bits 4, 5 and 2 for bytes 1, 2 and 3).
bool PlainFourByteValid(UCHAR model, const UCHAR p[6]) {
    if (((p[0] >> 3) & 1) != (model == 0x20 ? 1 : 0)) {
        return false;
    }
    const int parityBits[3] = {4, 5, 2};
    for (int k = 0; k < 3; ++k) {
        int ones = (p[0] >> parityBits[k]) & 1;
        for (int n = 0; n < 8; ++n) {
            ones += (p[1 + k] >> n) & 1;
        }
        if (ones % 2 != 1) {
            return false;
        }
    }
    return true;
}

TEST(EngineArithmeticTest, FourBytePacketTestCountsTheParityOfEveryByte) {
    // Every first byte against every value of each data byte, the other two held at a few values
    // of both parities.
    const UCHAR others[] = {0x00, 0x01, 0x81, 0xFF};
    for (UCHAR model : {UCHAR{0x20}, UCHAR{0x21}}) {
        for (int varied = 1; varied <= 3; ++varied) {
            for (UCHAR otherA : others) {
                for (UCHAR otherB : others) {
                    for (int first = 0; first < 256; ++first) {
                        for (int value = 0; value < 256; ++value) {
                            UCHAR p[6] = {static_cast<UCHAR>(first), otherA, otherA, otherB, 0, 0};
                            p[varied] = static_cast<UCHAR>(value);
                            ASSERT_EQ(PacketValidForModel(model, p), PlainFourByteValid(model, p))
                                << "model " << int(model) << " bytes " << first << " " << int(p[1]) << " "
                                << int(p[2]) << " " << int(p[3]);
                        }
                    }
                }
            }
        }
    }
}

// The smoothing weight told by the square is half the rounded length, for every step in its band
// (the band holds only steps of at most 20 in each axis).
TEST(EngineArithmeticTest, SmoothingWeightIsHalfTheRoundedDistanceOverItsBand) {
    ULONG inBand = 0;
    for (LONG a = -21; a <= 21; ++a) {
        for (LONG b = -21; b <= 21; ++b) {
            const ULONGLONG squared = SquaredDistance(a, b);
            if (squared <= DistanceLimitSquared(6) || squared > DistanceLimitSquared(20)) {
                continue;
            }
            ++inBand;
            EXPECT_EQ(SmoothingWeight(squared), IntegerDistance(a, b) / 2) << a << "," << b;
        }
    }
    EXPECT_GT(inBand, 1000u) << "the band was covered";
}

} // namespace
