// Packet encoders of the pad firmware.
//
// Standard 6-byte packet (models 0x30 to 0x72), bits 7..0:
//   P0: finger code (7..6) | width high / two-finger Y1.8 X1.8 (5..4) | 0 1 (3..2) | right left (1..0)
//   P1: pressure high nibble (7..4) | X bits 11..8 (3..0)        two fingers: X1 bits 7..0
//   P2: X bits 7..0                                              two fingers: Y1 bits 7..0
//   P3: palm (7) | tap mark (6) | width low / Y2.8 X2.8 (5..4) | 0 0 1 (3..1) | rocker (0)
//   P4: pressure low nibble (7..4) | Y bits 11..8 (3..0)         two fingers: X2 bits 7..0
//   P5: Y bits 7..0                                              two fingers: Y2 bits 7..0
// Model 0x30 has no width or pressure: outside two-finger packets P0 bits 5..2 are all 1, P3 bits
// 5..1 are 1 1 1 0 0 and the pressure nibbles are 0; in two-finger packets P0 bits 3..2 are 1 1
// and P3 bits 3..1 are 1 0 0.
//
// 4-byte packet (models 0x20, 0x21):
//   P0: finger code (7..6) | odd parity of P2 (5) | odd parity of P1 (4) | 1 for 0x20, 0 for 0x21 (3)
//       | odd parity of P3 (2) | right left (1..0)
//   P1: rock switch nibble (7..4) | X bits 9..8 (3..2) | Y bits 9..8 (1..0)
//       two fingers: bit 2 = X bit 8, bit 0 = Y bit 8 (bits 3 and 1 are 0)
//   P2: X bits 7..0;  P3: Y bits 7..0
//
// Relative 3-byte packet: P0 = Y overflow, X overflow, Y sign, X sign, 1, middle, right, left;
// P1 = X bits 7..0; P2 = Y bits 7..0 (Y grows upwards). Motion is 9-bit two's complement with the
// sign in P0, clamped to -256..255 (overflow bits stay 0). The devices themselves never put more
// than -128..127 into one packet: larger motion is carried over into the next packets.
#include "sim/pad/pad.h"

#include <algorithm>

namespace sim {

namespace {

int Limit(int v, int max) {
    return std::min(std::max(v, 0), max);
}

std::uint8_t Lo(int v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}

std::uint8_t FingerCode(int fingers) {
    if (fingers <= 0) {
        return 0x00;
    }
    if (fingers == 1) {
        return 0x40;
    }
    if (fingers == 2) {
        return 0x80;
    }
    return 0xC0;
}

std::uint8_t Buttons(const PadFrame& f) {
    return static_cast<std::uint8_t>((f.left ? 0x01 : 0) | (f.right ? 0x02 : 0));
}

// The parity bit that makes the count of 1 bits of (b, bit) odd.
std::uint8_t OddParityBit(std::uint8_t b) {
    int ones = 0;
    for (int i = 0; i < 8; ++i) {
        ones += (b >> i) & 1;
    }
    return (ones % 2 == 0) ? 1 : 0;
}

std::vector<std::uint8_t> EncodeSixByte(bool model30, const PadFrame& f) {
    std::uint8_t p[6] = {};
    std::uint8_t code = FingerCode(f.fingers);
    p[0] = static_cast<std::uint8_t>(code | Buttons(f));
    p[3] = f.rocker ? 0x01 : 0x00;
    if (code == 0x80) {
        int x1 = Limit(f.f[0].x, 0x1FF);
        int y1 = Limit(f.f[0].y, 0x1FF);
        int x2 = Limit(f.f[1].x, 0x1FF);
        int y2 = Limit(f.f[1].y, 0x1FF);
        p[0] |= static_cast<std::uint8_t>(((y1 >> 8) << 5) | ((x1 >> 8) << 4));
        p[1] = Lo(x1);
        p[2] = Lo(y1);
        p[3] |= static_cast<std::uint8_t>(((y2 >> 8) << 5) | ((x2 >> 8) << 4));
        p[4] = Lo(x2);
        p[5] = Lo(y2);
        if (model30) {
            p[0] |= 0x0C;
            p[3] |= 0x08;
        } else {
            p[0] |= 0x04;
            p[3] |= 0x02;
        }
        return {p, p + 6};
    }
    if (code != 0x00) {
        int x = Limit(f.f[0].x, 0xFFF);
        int y = Limit(f.f[0].y, 0xFFF);
        p[1] = static_cast<std::uint8_t>(x >> 8);
        p[2] = Lo(x);
        p[4] = static_cast<std::uint8_t>(y >> 8);
        p[5] = Lo(y);
        if (code == 0x40) {
            p[3] |= static_cast<std::uint8_t>((f.palm ? 0x80 : 0) | (f.tapMark ? 0x40 : 0));
        }
        if (!model30) {
            std::uint8_t w = static_cast<std::uint8_t>(f.width & 0x0F);
            p[0] |= static_cast<std::uint8_t>((w >> 2) << 4);
            p[3] |= static_cast<std::uint8_t>((w & 0x03) << 4);
            p[1] |= static_cast<std::uint8_t>(f.pressure & 0xF0);
            p[4] |= static_cast<std::uint8_t>((f.pressure & 0x0F) << 4);
        }
    }
    if (model30) {
        p[0] |= 0x3C;
        p[3] |= 0x38;
    } else {
        p[0] |= 0x04;
        p[3] |= 0x02;
    }
    return {p, p + 6};
}

std::vector<std::uint8_t> EncodeFourByte(bool model20, const PadFrame& f) {
    std::uint8_t p[4] = {};
    std::uint8_t code = FingerCode(f.fingers);
    p[1] = static_cast<std::uint8_t>(f.rockNibble & 0xF0);
    if (code == 0x80) {
        // One point for both fingers: their midpoint.
        int x = Limit((f.f[0].x + f.f[1].x) / 2, 0x1FF);
        int y = Limit((f.f[0].y + f.f[1].y) / 2, 0x1FF);
        p[1] |= static_cast<std::uint8_t>(((x >> 8) << 2) | (y >> 8));
        p[2] = Lo(x);
        p[3] = Lo(y);
    } else if (code != 0x00) {
        int x = Limit(f.f[0].x, 0x3FF);
        int y = Limit(f.f[0].y, 0x3FF);
        p[1] |= static_cast<std::uint8_t>(((x >> 8) << 2) | (y >> 8));
        p[2] = Lo(x);
        p[3] = Lo(y);
    }
    p[0] = static_cast<std::uint8_t>(code | (OddParityBit(p[2]) << 5) | (OddParityBit(p[1]) << 4) |
                                     (model20 ? 0x08 : 0x00) | (OddParityBit(p[3]) << 2) | Buttons(f));
    return {p, p + 4};
}

} // namespace

std::vector<std::uint8_t> EncodeAbsolutePacket(std::uint8_t modelCode, const PadFrame& frame) {
    if (modelCode == 0x20 || modelCode == 0x21) {
        return EncodeFourByte(modelCode == 0x20, frame);
    }
    return EncodeSixByte(modelCode == 0x30, frame);
}

std::vector<std::uint8_t> EncodeRelativePacket(int dx, int dy, bool left, bool right, bool middle) {
    dx = std::min(std::max(dx, -256), 255);
    dy = std::min(std::max(dy, -256), 255);
    std::uint8_t p0 =
        static_cast<std::uint8_t>(0x08 | (left ? 0x01 : 0) | (right ? 0x02 : 0) | (middle ? 0x04 : 0) |
                                  (dx < 0 ? 0x10 : 0) | (dy < 0 ? 0x20 : 0));
    return {p0, Lo(dx), Lo(dy)};
}

} // namespace sim
