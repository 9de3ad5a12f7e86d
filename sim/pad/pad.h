// Simulated pointing devices on the auxiliary port: touchpad firmware of every model code the
// driver knows, a plain PS/2 mouse, and misbehaving variants.
//
// The firmware answers the PS/2 command set (reset, 0xF2, 0xF4, 0xF5, 0xE6, 0xE8, 0xE9, 0xF3, ...),
// the query, signature and register sequences in the prefix (0xF8) and the sliced (0xE6/0xE8 pairs)
// form, keeps a register file, and reports: relative 3-byte packets before absolute mode, then
// 6-byte or 4-byte absolute packets encoded from the current finger frame at the report rate.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel/virtual_clock.h"
#include "sim/i8042/i8042.h"

namespace sim {

// What a pad answers to identification.
struct PadIdentity {
    std::string name;                        // e.g. "0x63 W1"
    std::uint8_t expectedModel = 0;          // model code the driver should assign (1: plain mouse)
    std::uint8_t deviceId = 0;               // reply to 0xF2
    std::array<std::uint8_t, 3> signature{}; // reply to E6 E6 E6 E9
    std::array<std::uint8_t, 3> query0{};    // I0 I1 I2
    std::array<std::uint8_t, 3> query1{};    // J0 J1 J2
    std::array<std::uint8_t, 3> query2{};    // capability bytes
};

// Every identity row of the detection table, plus negative cases (unsupported signature, unknown
// identity, plain mouse). Each row's expectedModel is the model the driver must assign.
const std::vector<PadIdentity>& AllPadIdentities();
// The first identity row for a model code (1 gives a plain mouse identity).
PadIdentity IdentityForModel(std::uint8_t modelCode);

struct Finger {
    int x = 0; // pad units; 12 bits for one-finger and three-finger packets, 9 bits for two fingers
    int y = 0;
};

// One instant of contact on the pad.
struct PadFrame {
    int fingers = 0;           // 0..3
    Finger f[3];               // f[0] for one and three fingers; f[0], f[1] for two
    std::uint8_t width = 4;    // 0..15
    std::uint8_t pressure = 0; // 0..255 (0 with no finger)
    bool palm = false;         // palm bit
    bool tapMark = false;      // tap mark bit (tap mode 2 models)
    bool left = false;         // physical buttons
    bool right = false;
    bool rocker = false;         // rocker flag: button bits carry the rock switch
    std::uint8_t rockNibble = 0; // 4-byte models: 0x10 up, 0x20 down, 0x40 right, 0x80 left
};

enum class PadQuirk {
    None,
    RefusesPrefix, // answers 0xFE to every 0xF8 (register access only in the sliced form)
    Silent,        // stops answering (no ACK, no data) after the reset answer
};

// Packet encoders, written from the pad's bit layouts: a standard 6-byte packet (models 0x30 to
// 0x72; any code other than 0x20 and 0x21 gets it), a 4-byte packet (models 0x20, 0x21; odd parity
// bits in P0), a relative 3-byte packet (dy > 0 is upwards). Positions outside a field's range are
// clamped to it. Bits a layout leaves undefined are set so that the packet passes the model's
// validity test. The 4-byte two-finger point is the midpoint of f[0] and f[1].
std::vector<std::uint8_t> EncodeAbsolutePacket(std::uint8_t modelCode, const PadFrame& frame);
std::vector<std::uint8_t> EncodeRelativePacket(int dx, int dy, bool left, bool right, bool middle);

class PadFirmware final : public AuxDevice {
public:
    explicit PadFirmware(PadIdentity identity, PadQuirk quirk = PadQuirk::None);
    ~PadFirmware() override;

    void Attach(AuxLine* line) override;
    void HostByte(std::uint8_t b) override;

    // Contact state; while a finger touches (and for a few packets after the lift) the pad
    // reports at the report rate when reporting is enabled (0xF4).
    void SetFrame(const PadFrame& frame);
    void SetReportRate(int packetsPerSecond); // default 80
    void SetQuirk(PadQuirk quirk);
    void SpontaneousReset(); // sends AA 00 and returns to relative mode
    void SendRaw(const std::vector<std::uint8_t>& bytes);

    const PadIdentity& Identity() const;
    bool ReportingEnabled() const;
    bool AbsoluteMode() const; // register 0x10 has its absolute-mode bit (bit 2) set
    std::uint8_t Register(std::uint8_t r) const;
    int PrefixRefusals() const;                               // 0xF8 bytes refused
    const std::vector<std::uint8_t>& Received() const;        // every byte the host sent
    const std::vector<std::uint8_t>& Command19Values() const; // values of the 0x19 commands, in order

private:
    struct Impl;
    Impl* impl_;
};

// A plain relative PS/2 mouse (device ID 0, not a touchpad).
class PlainMouse final : public AuxDevice {
public:
    PlainMouse();
    ~PlainMouse() override;
    void Attach(AuxLine* line) override;
    void HostByte(std::uint8_t b) override;
    // One packet when reporting is on (more when the motion exceeds -128..127; dy > 0 is upwards).
    void Move(int dx, int dy, bool left = false, bool right = false, bool middle = false);
    bool ReportingEnabled() const;

private:
    struct Impl;
    Impl* impl_;
};

} // namespace sim
