// A plain relative PS/2 mouse: device ID 0, the standard command set, 3-byte packets.
// Unknown commands (0xF8 among them) are refused with 0xFE.
#include "sim/pad/pad.h"

#include <algorithm>

namespace sim {

// Holds the mouse's state between host bytes. The button fields follow the last Move call even
// while reporting is off, so the status reply shows them.
struct PlainMouse::Impl {
    AuxLine* line = nullptr;
    bool reporting = false;
    bool scaling21 = false;
    std::uint8_t sampleRate = 100;
    std::uint8_t resolution = 2;
    bool left = false;
    bool right = false;
    bool middle = false;
    // Set by F3 or E8 so that the next host byte is taken as that command's argument rather than
    // as a command.
    enum class Param { None, SampleRate, Resolution } awaiting = Param::None;

    // Bytes are dropped while no line is attached.
    void Send(std::uint8_t b) {
        if (line != nullptr) {
            line->DeviceSend(b);
        }
    }

    void Defaults() {
        reporting = false;
        scaling21 = false;
        sampleRate = 100;
        resolution = 2;
    }

    // Reset (FF) clears a pending argument first, so it is never swallowed as the argument of F3
    // or E8. It answers with the acknowledge FA, then AA and the ID 0.
    void HostByte(std::uint8_t b) {
        if (b == 0xFF) {
            awaiting = Param::None;
            Defaults();
            Send(0xFA);
            Send(0xAA);
            Send(0x00);
            return;
        }
        if (awaiting != Param::None) {
            if (awaiting == Param::SampleRate) {
                sampleRate = b;
            } else {
                // Only the low two bits are kept: an argument of 0x07 stores 3. The sample rate is
                // stored unchecked.
                resolution = static_cast<std::uint8_t>(b & 0x03);
            }
            awaiting = Param::None;
            Send(0xFA);
            return;
        }
        switch (b) {
        case 0xF2:
            Send(0xFA);
            Send(0x00);
            break;
        case 0xF3:
            Send(0xFA);
            awaiting = Param::SampleRate;
            break;
        case 0xE8:
            Send(0xFA);
            awaiting = Param::Resolution;
            break;
        case 0xF4:
            Send(0xFA);
            reporting = true;
            break;
        case 0xF5:
            Send(0xFA);
            reporting = false;
            break;
        case 0xF6:
            Send(0xFA);
            Defaults();
            break;
        case 0xE6:
            Send(0xFA);
            scaling21 = false;
            break;
        case 0xE7:
            Send(0xFA);
            scaling21 = true;
            break;
        case 0xEA:
        case 0xF0:
            Send(0xFA);
            break;
        case 0xE9:
            Send(0xFA);
            // Three status bytes follow the acknowledge. The first holds the flags (0x20
            // reporting, 0x10 scaling, 0x04 left, 0x02 middle, 0x01 right), then come the
            // resolution and the sample rate.
            Send(static_cast<std::uint8_t>((reporting ? 0x20 : 0) | (scaling21 ? 0x10 : 0) |
                                           (left ? 0x04 : 0) | (middle ? 0x02 : 0) | (right ? 0x01 : 0)));
            Send(resolution);
            Send(sampleRate);
            break;
        default:
            Send(0xFE);
            break;
        }
    }
};

PlainMouse::PlainMouse() : impl_(new Impl) {}
PlainMouse::~PlainMouse() {
    delete impl_;
}
void PlainMouse::Attach(AuxLine* line) {
    impl_->line = line;
}
void PlainMouse::HostByte(std::uint8_t b) {
    impl_->HostByte(b);
}
bool PlainMouse::ReportingEnabled() const {
    return impl_->reporting;
}

void PlainMouse::Move(int dx, int dy, bool left, bool right, bool middle) {
    Impl& s = *impl_;
    s.left = left;
    s.right = right;
    s.middle = middle;
    if (!s.reporting) {
        return;
    }
    // Splits the motion into packets whose deltas fit -128..127: dx 300, dy -10 goes out as
    // (127,-10), (127,0), (46,0). The do-while still sends one packet when both are zero, so a
    // button change alone is reported.
    do {
        int sx = std::min(std::max(dx, -128), 127);
        int sy = std::min(std::max(dy, -128), 127);
        dx -= sx;
        dy -= sy;
        for (std::uint8_t b : EncodeRelativePacket(sx, sy, left, right, middle)) {
            s.Send(b);
        }
    } while (dx != 0 || dy != 0);
}

} // namespace sim
