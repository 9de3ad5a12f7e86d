// The touchpad firmware.
//
// Command set. Every byte from the host is acknowledged with 0xFA, or refused with 0xFE when the pad
// does not know it:
//   0xFF reset: FA AA 00; relative mode, reporting off, register file cleared, defaults restored.
//   0xF2 device ID: FA + the identity's ID.        0xF4 / 0xF5: reporting on / off.
//   0xF3 v sample rate, 0xE8 v resolution: FA for the command and FA for the value.
//   0xE6 / 0xE7 scaling 1:1 / 2:1, 0xEA stream mode, 0xF0 remote mode, 0xF6 defaults: FA.
//   0xE9 status request: FA + three bytes (see below).
//   0xF8 v: one byte of the prefix register form (FA, FA).
// Sequences. The pad collects command bytes from two sources: the value after each 0xF8, and the
// "sliced" form, where an 0xE6 opens a group and four following 0xE8 values carry two bits each
// (bits 7..6 first). The collected bytes are acted on when the sequence ends:
//   at 0xE6 with three bytes: (0x11, r, v) writes register r = v; (0x19, p, v) is the 0x19 command;
//   at 0xE9: three 0xE6 and nothing else before it: the signature;
//            one byte n: query n (0, 1, 2; another n answers 00 00 00);
//            (0x10, r): register read, answering registers r, r+1, r+2;
//            anything else: the standard PS/2 status bytes (flags, resolution, sample rate).
// Any other command, a broken group (an 0xE6 or 0xE9 after one to three 0xE8 values, a fifth
// 0xE8) or a fourth collected byte discards the sequence.
//
// Absolute mode: register 0x10 bit 2. Every register plan the driver writes to register 0x10 for
// absolute mode (0x14, 0x64, 0xE4) has that bit; the register reads back exactly what was written.
//
// Reporting (only while reporting is on): while a finger touches, a button or the rocker is held,
// and for three packets after that ends, one packet per report period (first one period after the
// contact starts). In absolute mode the packet is the model's absolute packet for the current frame;
// before it, a relative 3-byte packet with the motion of the first finger since the last packet
// (one pad unit = one count, at most -128..127 per packet, the rest carried over).
//
// A reset's answer is sent at once; the controller paces the bytes.
#include "sim/pad/pad.h"

#include <algorithm>

namespace sim {

namespace {

constexpr int kLiftPackets = 3;
constexpr std::uint8_t kAck = 0xFA;
constexpr std::uint8_t kRefuse = 0xFE;

bool Active(const PadFrame& f) {
    return f.fingers > 0 || f.left || f.right || f.rocker || (f.rockNibble & 0xF0) != 0;
}

int TakeStep(int& carry) {
    int step = std::min(std::max(carry, -128), 127);
    carry -= step;
    return step;
}

} // namespace

struct PadFirmware::Impl {
    PadIdentity id;
    PadQuirk quirk;
    AuxLine* line = nullptr;

    // PS/2 state.
    bool reporting = false;
    std::uint8_t sampleRate = 100;
    std::uint8_t resolution = 2;
    bool scaling21 = false;
    enum class Param { None, SampleRate, Resolution, Prefix } awaiting = Param::None;

    // Sequence decoder.
    int e6Run = 0; // consecutive 0xE6 with nothing in between
    bool sliceOpen = false;
    int sliceArgs = 0; // 0xE8 values in the open group
    std::uint8_t sliceValue = 0;
    std::uint8_t cmd[3] = {};
    int cmdCount = 0;

    std::array<std::uint8_t, 256> regs{};
    std::vector<std::uint8_t> command19;
    int refusals = 0;
    bool resetAnswered = false;
    std::vector<std::uint8_t> received;

    // Reporting.
    PadFrame frame;
    vclock::Time period = vclock::kSecond / 80;
    int liftLeft = 0;
    vclock::EventId tick = 0;
    bool relHavePrev = false;
    int relPrevX = 0;
    int relPrevY = 0;
    int carryX = 0;
    int carryY = 0;

    Impl(PadIdentity identity, PadQuirk q) : id(std::move(identity)), quirk(q) {}

    bool Dead() const { return quirk == PadQuirk::Silent && resetAnswered; }
    bool Absolute() const { return (regs[0x10] & 0x04) != 0; }

    void Send(std::uint8_t b) {
        if (line != nullptr) {
            line->DeviceSend(b);
        }
    }
    void Send3(const std::array<std::uint8_t, 3>& r) {
        for (std::uint8_t b : r) {
            Send(b);
        }
    }

    void ClearSequence() {
        e6Run = 0;
        sliceOpen = false;
        sliceArgs = 0;
        sliceValue = 0;
        cmdCount = 0;
    }

    void PushCommandByte(std::uint8_t b) {
        if (cmdCount >= 3) {
            ClearSequence();
            return;
        }
        cmd[cmdCount++] = b;
    }

    // Closes the open group at an 0xE6 or 0xE9: a complete group becomes a command byte, a partial
    // one breaks the sequence. Returns false when the sequence was discarded.
    bool CloseGroup() {
        if (!sliceOpen || sliceArgs == 0) {
            return true;
        }
        if (sliceArgs != 4) {
            ClearSequence();
            return false;
        }
        std::uint8_t v = sliceValue;
        sliceArgs = 0;
        sliceValue = 0;
        int before = cmdCount;
        PushCommandByte(v);
        return cmdCount > before;
    }

    void Defaults() {
        reporting = false;
        sampleRate = 100;
        resolution = 2;
        scaling21 = false;
    }

    void ResetState() {
        Defaults();
        awaiting = Param::None;
        ClearSequence();
        regs.fill(0);
        relHavePrev = false;
        carryX = carryY = 0;
        liftLeft = 0;
        UpdateStream();
    }

    std::array<std::uint8_t, 3> Status() const {
        std::uint8_t flags = static_cast<std::uint8_t>((reporting ? 0x20 : 0) | (scaling21 ? 0x10 : 0) |
                                                       (frame.left ? 0x04 : 0) | (frame.right ? 0x01 : 0));
        return {flags, resolution, sampleRate};
    }

    void StatusRequest() {
        Send(kAck);
        bool complete = CloseGroup();
        std::array<std::uint8_t, 3> reply = Status();
        if (complete) {
            if (e6Run == 3 && cmdCount == 0) {
                reply = id.signature;
            } else if (cmdCount == 1) {
                switch (cmd[0]) {
                case 0:
                    reply = id.query0;
                    break;
                case 1:
                    reply = id.query1;
                    break;
                case 2:
                    reply = id.query2;
                    break;
                default:
                    reply = {0, 0, 0};
                    break;
                }
            } else if (cmdCount == 2 && cmd[0] == 0x10) {
                std::uint8_t r = cmd[1];
                reply = {regs[r], regs[static_cast<std::uint8_t>(r + 1)],
                         regs[static_cast<std::uint8_t>(r + 2)]};
            }
        }
        ClearSequence();
        Send3(reply);
    }

    void SetScaling11() {
        Send(kAck);
        scaling21 = false;
        bool plain = cmdCount == 0 && sliceArgs == 0;
        int run = plain ? e6Run + 1 : 0;
        if (CloseGroup() && cmdCount == 3) {
            if (cmd[0] == 0x11) {
                regs[cmd[1]] = cmd[2];
                UpdateStream();
            } else if (cmd[0] == 0x19) {
                command19.push_back(cmd[2]);
            }
            ClearSequence();
        }
        e6Run = run;
        sliceOpen = true;
        sliceArgs = 0;
        sliceValue = 0;
    }

    void Parameter(std::uint8_t b) {
        Param p = awaiting;
        awaiting = Param::None;
        Send(kAck);
        switch (p) {
        case Param::SampleRate:
            sampleRate = b;
            break;
        case Param::Resolution:
            resolution = static_cast<std::uint8_t>(b & 0x03);
            if (!sliceOpen || sliceArgs >= 4) {
                ClearSequence();
            } else {
                sliceValue = static_cast<std::uint8_t>((sliceValue << 2) | (b & 0x03));
                ++sliceArgs;
            }
            break;
        case Param::Prefix:
            PushCommandByte(b);
            break;
        case Param::None:
            break;
        }
    }

    void HostByte(std::uint8_t b) {
        received.push_back(b);
        if (Dead()) {
            return;
        }
        if (b == 0xFF) {
            ResetState();
            Send(kAck);
            Send(0xAA);
            Send(0x00);
            resetAnswered = true;
            UpdateStream();
            return;
        }
        if (awaiting != Param::None) {
            Parameter(b);
            return;
        }
        switch (b) {
        case 0xE6:
            SetScaling11();
            return;
        case 0xE8:
            Send(kAck);
            e6Run = 0;
            awaiting = Param::Resolution;
            return;
        case 0xE9:
            StatusRequest();
            return;
        case 0xF8:
            if (quirk == PadQuirk::RefusesPrefix) {
                ++refusals;
                Send(kRefuse);
                return;
            }
            Send(kAck);
            e6Run = 0;
            sliceOpen = false;
            sliceArgs = 0;
            sliceValue = 0;
            awaiting = Param::Prefix;
            return;
        default:
            break;
        }
        ClearSequence();
        switch (b) {
        case 0xF2:
            Send(kAck);
            Send(id.deviceId);
            break;
        case 0xF3:
            Send(kAck);
            awaiting = Param::SampleRate;
            break;
        case 0xF4:
            Send(kAck);
            reporting = true;
            break;
        case 0xF5:
            Send(kAck);
            reporting = false;
            break;
        case 0xF6:
            Send(kAck);
            Defaults();
            break;
        case 0xE7:
            Send(kAck);
            scaling21 = true;
            break;
        case 0xEA:
        case 0xF0:
            Send(kAck);
            break;
        default:
            Send(kRefuse);
            break;
        }
        UpdateStream();
    }

    bool WantsToReport() const {
        return line != nullptr && reporting && !Dead() && (Active(frame) || liftLeft > 0);
    }

    void UpdateStream() {
        bool wants = WantsToReport();
        if (wants && tick == 0) {
            tick = vclock::After(
                period, [this] { Tick(); }, "pad report");
        } else if (!wants && tick != 0) {
            vclock::Cancel(tick);
            tick = 0;
        }
    }

    void Tick() {
        tick = 0;
        if (!WantsToReport()) {
            return;
        }
        Report();
        if (!Active(frame) && liftLeft > 0) {
            --liftLeft;
        }
        UpdateStream();
    }

    void Report() {
        if (Absolute()) {
            for (std::uint8_t b : EncodeAbsolutePacket(id.expectedModel, frame)) {
                Send(b);
            }
            return;
        }
        if (frame.fingers > 0) {
            if (relHavePrev) {
                carryX += frame.f[0].x - relPrevX;
                carryY += frame.f[0].y - relPrevY;
            }
            relHavePrev = true;
            relPrevX = frame.f[0].x;
            relPrevY = frame.f[0].y;
        } else {
            relHavePrev = false;
        }
        int dx = TakeStep(carryX);
        int dy = TakeStep(carryY);
        for (std::uint8_t b : EncodeRelativePacket(dx, dy, frame.left, frame.right, false)) {
            Send(b);
        }
    }

    void SetFrame(const PadFrame& f) {
        bool was = Active(frame);
        frame = f;
        frame.fingers = std::min(std::max(frame.fingers, 0), 3);
        bool now = Active(frame);
        if (now) {
            liftLeft = 0;
        } else if (was) {
            liftLeft = kLiftPackets;
        }
        UpdateStream();
    }
};

PadFirmware::PadFirmware(PadIdentity identity, PadQuirk quirk)
    : impl_(new Impl(std::move(identity), quirk)) {}

PadFirmware::~PadFirmware() {
    if (impl_->tick != 0) {
        vclock::Cancel(impl_->tick);
    }
    delete impl_;
}

void PadFirmware::Attach(AuxLine* line) {
    impl_->line = line;
    impl_->UpdateStream();
}

void PadFirmware::HostByte(std::uint8_t b) {
    impl_->HostByte(b);
}
void PadFirmware::SetFrame(const PadFrame& frame) {
    impl_->SetFrame(frame);
}

void PadFirmware::SetReportRate(int packetsPerSecond) {
    impl_->period = vclock::kSecond / static_cast<vclock::Time>(std::max(packetsPerSecond, 1));
}

void PadFirmware::SetQuirk(PadQuirk quirk) {
    impl_->quirk = quirk;
    impl_->UpdateStream();
}

void PadFirmware::SpontaneousReset() {
    impl_->ResetState();
    impl_->Send(0xAA);
    impl_->Send(0x00);
    impl_->resetAnswered = true;
    impl_->UpdateStream();
}

void PadFirmware::SendRaw(const std::vector<std::uint8_t>& bytes) {
    for (std::uint8_t b : bytes) {
        impl_->Send(b);
    }
}

const PadIdentity& PadFirmware::Identity() const {
    return impl_->id;
}
bool PadFirmware::ReportingEnabled() const {
    return impl_->reporting;
}
bool PadFirmware::AbsoluteMode() const {
    return impl_->Absolute();
}
std::uint8_t PadFirmware::Register(std::uint8_t r) const {
    return impl_->regs[r];
}
int PadFirmware::PrefixRefusals() const {
    return impl_->refusals;
}
const std::vector<std::uint8_t>& PadFirmware::Received() const {
    return impl_->received;
}
const std::vector<std::uint8_t>& PadFirmware::Command19Values() const {
    return impl_->command19;
}

} // namespace sim
