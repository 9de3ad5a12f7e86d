// Packet encoders against bytes worked out by hand from the bit layouts, and against the packet
// validity rules the driver applies.
#include <gtest/gtest.h>

#include "sim/pad/pad.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using sim::EncodeAbsolutePacket;
using sim::EncodeRelativePacket;
using sim::PadFrame;

PadFrame One(int x, int y, std::uint8_t width, std::uint8_t pressure) {
    PadFrame f;
    f.fingers = 1;
    f.f[0] = {x, y};
    f.width = width;
    f.pressure = pressure;
    return f;
}

PadFrame Two(int x1, int y1, int x2, int y2) {
    PadFrame f;
    f.fingers = 2;
    f.f[0] = {x1, y1};
    f.f[1] = {x2, y2};
    return f;
}

struct EncodeCase {
    const char* what;
    std::uint8_t model;
    PadFrame frame;
    Bytes expected;
};

PadFrame With(PadFrame f, void (*edit)(PadFrame&)) {
    edit(f);
    return f;
}

TEST(Encoder, HandWorkedPackets) {
    const EncodeCase cases[] = {
        // Standard, one finger: X = 0x5A3, Y = 0x2C7, width 9 = 10|01, pressure 0xB6, left, palm.
        //   P0 = 01 (finger) | 10 (width high) | 01 (fixed) | 01 (left)   = 0110 0101 = 0x65
        //   P1 = B (pressure high) | 5 (X 11..8)                           = 0xB5
        //   P2 = A3 (X 7..0)
        //   P3 = 1 (palm) 0 (tap) | 01 (width low) | 001 (fixed) | 0       = 1001 0010 = 0x92
        //   P4 = 6 (pressure low) | 2 (Y 11..8)                            = 0x62
        //   P5 = C7 (Y 7..0)
        {"standard one finger",
         0x50,
         With(One(0x5A3, 0x2C7, 9, 0xB6),
              [](PadFrame& f) {
                  f.left = true;
                  f.palm = true;
              }),
         {0x65, 0xB5, 0xA3, 0x92, 0x62, 0xC7}},
        // Standard, one finger with the tap mark, width 6 = 01|10, pressure 0x3C, right button.
        //   P0 = 01 | 01 | 01 | 10 = 0101 0110 = 0x56; P1 = 3 | 0 = 0x30; P2 = 0x7F
        //   P3 = 0 1 | 10 | 001 | 0 = 0110 0010 = 0x62; P4 = C | 1 = 0xC1; P5 = 0x00
        {"standard one finger tap mark",
         0x63,
         With(One(0x07F, 0x100, 6, 0x3C),
              [](PadFrame& f) {
                  f.right = true;
                  f.tapMark = true;
              }),
         {0x56, 0x30, 0x7F, 0x62, 0xC1, 0x00}},
        // Standard, two fingers: X1 = 0x1A5, Y1 = 0x0F0, X2 = 0x0C3, Y2 = 0x150, right, rocker.
        //   P0 = 10 | 0 (Y1.8) 1 (X1.8) | 01 | 10 = 1001 0110 = 0x96; P1 = A5; P2 = F0
        //   P3 = 00 | 1 (Y2.8) 0 (X2.8) | 001 | 1 (rocker) = 0010 0011 = 0x23; P4 = C3; P5 = 50
        {"standard two fingers",
         0x70,
         With(Two(0x1A5, 0x0F0, 0x0C3, 0x150),
              [](PadFrame& f) {
                  f.right = true;
                  f.rocker = true;
              }),
         {0x96, 0xA5, 0xF0, 0x23, 0xC3, 0x50}},
        // Standard, three fingers: X = 0x123, Y = 0x456, width 15 = 11|11, pressure 0x0F.
        //   P0 = 11 | 11 | 01 | 00 = 0xF4; P1 = 0 | 1 = 0x01; P2 = 0x23
        //   P3 = 00 | 11 | 001 | 0 = 0x32; P4 = F | 4 = 0xF4; P5 = 0x56
        {"standard three fingers",
         0x42,
         With(One(0x123, 0x456, 15, 0x0F), [](PadFrame& f) { f.fingers = 3; }),
         {0xF4, 0x01, 0x23, 0x32, 0xF4, 0x56}},
        // Standard, no finger, no button: only the fixed bits, P0 = 0000 0100, P3 = 0000 0010.
        {"standard no finger", 0x50, PadFrame{}, {0x04, 0x00, 0x00, 0x02, 0x00, 0x00}},
        // Standard, out-of-range position clamps to 0xFFF and 0.
        //   P0 = 01 | 01 (width 4 = 01|00) | 01 | 00 = 0x54; P1 = 0 | F; P3 = 00 | 00 | 001 | 0
        {"standard clamped", 0x50, One(5000, -7, 4, 0), {0x54, 0x0F, 0xFF, 0x02, 0x00, 0x00}},
        // Model 0x30, one finger: X = 0x3E8, Y = 0x1F4, left; width and pressure are not sent.
        //   P0 = 01 | 1111 (fixed) | 01 = 0111 1101 = 0x7D; P1 = 0 | 3 = 0x03; P2 = E8
        //   P3 = 00 | 11100 (fixed) | 0 = 0x38; P4 = 0 | 1 = 0x01; P5 = F4
        {"0x30 one finger",
         0x30,
         With(One(0x3E8, 0x1F4, 9, 200), [](PadFrame& f) { f.left = true; }),
         {0x7D, 0x03, 0xE8, 0x38, 0x01, 0xF4}},
        // Model 0x30, two fingers: X1 = 0x100, Y1 = 0x0FF, X2 = 0x0AA, Y2 = 0x1BB.
        //   P0 = 10 | 0 (Y1.8) 1 (X1.8) | 11 (fixed) | 00 = 1001 1100 = 0x9C; P1 = 00; P2 = FF
        //   P3 = 00 | 1 (Y2.8) 0 (X2.8) | 100 (fixed) | 0 = 0010 1000 = 0x28; P4 = AA; P5 = BB
        {"0x30 two fingers", 0x30, Two(0x100, 0x0FF, 0x0AA, 0x1BB), {0x9C, 0x00, 0xFF, 0x28, 0xAA, 0xBB}},
        // Model 0x30, no finger: P0 = 00 | 1111 | 00 = 0x3C, P3 = 0x38.
        {"0x30 no finger", 0x30, PadFrame{}, {0x3C, 0x00, 0x00, 0x38, 0x00, 0x00}},
        // Model 0x20, one finger: X = 0x2B4, Y = 0x19D, left.
        //   P1 = 0000 | 10 (X 9..8) | 01 (Y 9..8) = 0x09: two 1 bits  -> parity 1 (P0 bit 4)
        //   P2 = 0xB4 = 1011 0100: four 1 bits                        -> parity 1 (P0 bit 5)
        //   P3 = 0x9D = 1001 1101: five 1 bits                        -> parity 0 (P0 bit 2)
        //   P0 = 01 | 1 1 | 1 (model 0x20) | 0 | 01 = 0111 1001 = 0x79
        {"0x20 one finger",
         0x20,
         With(One(0x2B4, 0x19D, 4, 0), [](PadFrame& f) { f.left = true; }),
         {0x79, 0x09, 0xB4, 0x9D}},
        // Model 0x21, two fingers (0x100, 0x020) and (0x120, 0x040): one point, the midpoint
        // (0x110, 0x030); rock switch right (0x40).
        //   P1 = 0100 | 0 1 (X.8) 0 0 (Y.8) = 0x44: two 1 bits -> parity 1 (P0 bit 4)
        //   P2 = 0x10: one 1 bit                                -> parity 0 (P0 bit 5)
        //   P3 = 0x30: two 1 bits                               -> parity 1 (P0 bit 2)
        //   P0 = 10 | 0 1 | 0 (model 0x21) | 1 | 00 = 1001 0100 = 0x94
        {"0x21 two fingers",
         0x21,
         With(Two(0x100, 0x020, 0x120, 0x040), [](PadFrame& f) { f.rockNibble = 0x40; }),
         {0x94, 0x44, 0x10, 0x30}},
        // Model 0x20, no finger, rock nibble F0: P1 = 0xF0 (four 1 bits -> 1), P2 = P3 = 0 (-> 1, 1)
        //   P0 = 00 | 1 1 | 1 | 1 | 00 = 0x3C
        {"0x20 no finger",
         0x20,
         With(PadFrame{}, [](PadFrame& f) { f.rockNibble = 0xF0; }),
         {0x3C, 0xF0, 0x00, 0x00}},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(EncodeAbsolutePacket(c.model, c.frame), c.expected);
    }
}

TEST(Encoder, RelativePackets) {
    struct Case {
        int dx, dy;
        bool left, right, middle;
        Bytes expected;
    } cases[] = {
        // P0 = 0 0 (overflow) | 1 (Y sign) 0 (X sign) | 1 | 1 (middle) 0 (right) 1 (left) = 0x2D
        {5, -3, true, false, true, {0x2D, 0x05, 0xFD}},
        // P0 = 00 | 0 1 | 1 | 010 = 0x1A; -128 = 0x80
        {-128, 127, false, true, false, {0x1A, 0x80, 0x7F}},
        {0, 0, false, false, false, {0x08, 0x00, 0x00}},
        // Beyond the 9-bit range: clamped to 255 and -256 (0x100: sign set, low byte 0).
        {400, -400, false, false, false, {0x28, 0xFF, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dx << "," << c.dy);
        EXPECT_EQ(EncodeRelativePacket(c.dx, c.dy, c.left, c.right, c.middle), c.expected);
    }
}

// The driver's acceptance rules for absolute packets, written here from the validity table.
bool OddParity(std::uint8_t data, int bit) {
    int ones = bit;
    for (int i = 0; i < 8; ++i) {
        ones += (data >> i) & 1;
    }
    return ones % 2 == 1;
}

bool Valid(std::uint8_t model, const Bytes& p) {
    if (model == 0x20 || model == 0x21) {
        bool bit3 = (p[0] & 0x08) != 0;
        return p.size() == 4 && bit3 == (model == 0x20) && OddParity(p[1], (p[0] >> 4) & 1) &&
               OddParity(p[2], (p[0] >> 5) & 1) && OddParity(p[3], (p[0] >> 2) & 1);
    }
    if (p.size() != 6) {
        return false;
    }
    if (model == 0x30) {
        if ((p[0] & 0xC0) != 0x80) {
            return (p[0] & 0x3C) == 0x3C && (p[1] & 0xF0) == 0 && (p[3] & 0x3E) == 0x38 && (p[4] & 0xF0) == 0;
        }
        return (p[0] & 0x0C) == 0x0C && (p[3] & 0x0E) == 0x08;
    }
    return (p[0] & 0x0C) == 0x04 && (p[3] & 0x0E) == 0x02;
}

TEST(Encoder, EveryPacketPassesItsModelsValidityTest) {
    const std::uint8_t models[] = {0x20, 0x21, 0x30, 0x31, 0x42, 0x50, 0x63, 0x72};
    for (std::uint8_t model : models) {
        for (int fingers = 0; fingers <= 3; ++fingers) {
            for (int v = 0; v < 4096; v += 97) {
                PadFrame f;
                f.fingers = fingers;
                f.f[0] = {v, 4095 - v};
                f.f[1] = {v / 3, v / 7};
                f.width = static_cast<std::uint8_t>(v % 16);
                f.pressure = static_cast<std::uint8_t>(v % 256);
                f.left = (v & 1) != 0;
                f.right = (v & 2) != 0;
                f.rocker = (v & 4) != 0;
                f.palm = (v & 8) != 0;
                f.tapMark = (v & 16) != 0;
                f.rockNibble = static_cast<std::uint8_t>((v & 0xF) << 4);
                Bytes p = EncodeAbsolutePacket(model, f);
                SCOPED_TRACE(::testing::Message()
                             << "model " << int(model) << " fingers " << fingers << " v " << v);
                ASSERT_TRUE(Valid(model, p));
                EXPECT_EQ(p[0] & 0xC0, fingers << 6) << "finger code";
                EXPECT_EQ(p[0] & 0x03, f.left | (f.right << 1)) << "buttons";
            }
        }
    }
}

} // namespace
