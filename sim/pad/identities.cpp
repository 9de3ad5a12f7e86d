// What every pad of the detection table answers to identification.
//
// Every touchpad answers 0x00 to the device-ID request (it starts out as a standard PS/2 mouse) and
// one of the four accepted signatures. Where the table leaves the third identity byte open ("any"),
// the row uses a chosen value. Capability bytes: byte 0 = 0x02 for all pads; bytes 1 and 2 (the
// pad size indices) are 0x13 and 0x0E, a pad of about 1100 x 800 units like the models with a fixed
// geometry, except the 0x63 W2 and 0x64 W2 rows, which use 0x15 and 0x0F so that their geometry
// differs from the W1 rows.
//
// The plain mouse row is what a standard PS/2 mouse answers: its status bytes (scaling 1:1,
// reporting disabled, resolution = the last 0xE8 value, 100 samples/s).
#include "sim/pad/pad.h"

namespace sim {

namespace {

using B3 = std::array<std::uint8_t, 3>;

constexpr B3 kSig1C{0x1C, 0x03, 0x3C};
constexpr B3 kSig2C{0x2C, 0x03, 0x3C};
constexpr B3 kSig3C{0x3C, 0x03, 0x3C};
constexpr B3 kSigC8{0x3C, 0x03, 0xC8};
constexpr B3 kCaps{0x02, 0x13, 0x0E};
constexpr B3 kCapsWide{0x02, 0x15, 0x0F};

PadIdentity Pad(const char* name, std::uint8_t model, B3 sig, B3 q0, B3 q1, B3 caps = kCaps) {
    PadIdentity id;
    id.name = name;
    id.expectedModel = model;
    id.deviceId = 0x00;
    id.signature = sig;
    id.query0 = q0;
    id.query1 = q1;
    id.query2 = caps;
    return id;
}

PadIdentity Same(const char* name, std::uint8_t model, B3 sig, B3 q, B3 caps = kCaps) {
    return Pad(name, model, sig, q, q, caps);
}

PadIdentity PlainMouseIdentity() {
    PadIdentity id;
    id.name = "plain mouse";
    id.expectedModel = 1;
    id.deviceId = 0x00;
    id.signature = {0x00, 0x02, 0x64};
    id.query0 = {0x00, 0x00, 0x64};
    id.query1 = {0x00, 0x01, 0x64};
    id.query2 = {0x00, 0x02, 0x64};
    return id;
}

std::vector<PadIdentity> BuildIdentities() {
    return {
        Pad("0x20", 0x20, kSig1C, {0x06, 0x00, 0x50}, {0x02, 0x00, 0x22}),
        Pad("0x30 06 00 50", 0x30, kSig2C, {0x06, 0x00, 0x50}, {0x02, 0x00, 0x30}),
        Pad("0x30 02 01 xx", 0x30, kSig2C, {0x02, 0x01, 0x7A}, {0x02, 0x00, 0x30}),
        Same("0x21", 0x21, kSig1C, {0x02, 0x06, 0x00}),
        Same("0x31", 0x31, kSig3C, {0x02, 0x0B, 0x00}),
        Same("0x40", 0x40, kSig3C, {0x02, 0x08, 0x00}),
        Same("0x41", 0x41, kSig3C, {0x02, 0x08, 0x01}),
        Same("0x53", 0x53, kSig3C, {0x04, 0x00, 0x01}),
        Same("0x50", 0x50, kSig3C, {0x04, 0x01, 0x00}),
        Same("0x52", 0x52, kSig3C, {0x04, 0x01, 0x01}),
        Same("0x54", 0x54, kSig3C, {0x04, 0x01, 0x02}),
        Same("0x61 04 02 00", 0x61, kSigC8, {0x04, 0x02, 0x00}),
        Same("0x61 04 02 10", 0x61, kSigC8, {0x04, 0x02, 0x10}),
        Same("0x64 04 02 02", 0x64, kSigC8, {0x04, 0x02, 0x02}),
        Same("0x63 W1", 0x63, kSigC8, {0x04, 0x02, 0x12}),
        Same("0x63 W2", 0x63, kSigC8, {0x04, 0x02, 0x13}, kCapsWide),
        Same("0x64 04 02 14", 0x64, kSigC8, {0x04, 0x02, 0x14}, kCapsWide),
        Same("0x62 04 02 05", 0x62, kSigC8, {0x04, 0x02, 0x05}),
        Same("0x42", 0x42, kSig3C, {0x04, 0x03, 0x01}),
        Same("0x70", 0x70, kSig3C, {0x04, 0x04, 0x10}),
        Same("0x72", 0x72, kSig3C, {0x04, 0x04, 0x11}),
        Same("0x71", 0x71, kSig3C, {0x04, 0x05, 0x03}),
        Same("0x51", 0x51, kSig3C, {0x04, 0x06, 0x00}),
        Same("0x43", 0x43, kSig3C, {0x04, 0x07, 0x02}),
        Same("0x4F", 0x4F, kSig3C, {0x04, 0xF0, 0x01}),
        // Negative cases: the driver keeps these at model 1 (plain mouse).
        Same("unknown identity 04 01 05", 1, kSig3C, {0x04, 0x01, 0x05}),
        Same("unsupported signature 1C 03 C8", 1, {0x1C, 0x03, 0xC8}, {0x04, 0x04, 0x10}),
        PlainMouseIdentity(),
    };
}

} // namespace

const std::vector<PadIdentity>& AllPadIdentities() {
    static const std::vector<PadIdentity> all = BuildIdentities();
    return all;
}

PadIdentity IdentityForModel(std::uint8_t modelCode) {
    if (modelCode != 1) {
        for (const PadIdentity& id : AllPadIdentities()) {
            if (id.expectedModel == modelCode) {
                return id;
            }
        }
    }
    return PlainMouseIdentity();
}

} // namespace sim
