// The pad's report stream: relative packets before absolute mode, absolute packets at the report
// rate while a finger touches, the lift tail, and nothing while reporting is off.
#include <gtest/gtest.h>

#include <memory>

#include "host.h"
#include "sim/i8042/i8042.h"
#include "sim/pad/pad.h"

namespace {

using simtest::Bytes;
using vclock::kMillisecond;
using vclock::kSecond;

class PadReportTest : public ::testing::Test {
protected:
    void Make(std::uint8_t model) {
        pad = std::make_unique<sim::PadFirmware>(sim::IdentityForModel(model));
        kbc.AttachAux(pad.get());
        host.Exchange({0xFF});
    }
    void EnterAbsoluteMode(std::uint8_t value) {
        host.Exchange({0xF8, 0x11, 0xF8, 0x10, 0xF8, value, 0xE6});
        ASSERT_TRUE(pad->AbsoluteMode());
    }
    void TearDown() override {
        kbc.AttachAux(nullptr);
        EXPECT_TRUE(kbc.Errors().empty());
    }
    // The delivered bytes cut into packets of n, with the time of each packet's first byte.
    std::vector<std::pair<vclock::Time, Bytes>> Packets(std::size_t n) const {
        std::vector<std::pair<vclock::Time, Bytes>> out;
        const auto& log = host.Log();
        EXPECT_EQ(log.size() % n, 0u);
        for (std::size_t i = 0; i + n <= log.size(); i += n) {
            Bytes p;
            for (std::size_t k = 0; k < n; ++k) {
                p.push_back(log[i + k].value);
            }
            out.push_back({log[i].time, p});
        }
        return out;
    }

    sim::I8042 kbc;
    simtest::Host host{kbc};
    std::unique_ptr<sim::PadFirmware> pad;
};

sim::PadFrame Finger(int x, int y) {
    sim::PadFrame f;
    f.fingers = 1;
    f.f[0] = {x, y};
    f.width = 5;
    f.pressure = 90;
    return f;
}

TEST_F(PadReportTest, AbsolutePacketsAtTheReportRateAndThreeAfterTheLift) {
    struct Case {
        std::uint8_t model;
        std::uint8_t modeValue;
        std::size_t length;
        int rate;
    } cases[] = {{0x70, 0xE4, 6, 80}, {0x30, 0x64, 6, 80}, {0x20, 0x14, 4, 80}, {0x50, 0xE4, 6, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.model));
        Make(c.model);
        EnterAbsoluteMode(c.modeValue);
        if (c.rate != 80) {
            pad->SetReportRate(c.rate);
        }
        host.Exchange({0xF4});
        host.Clear();
        vclock::Time start = vclock::Now();
        sim::PadFrame touch = Finger(700, 300);
        pad->SetFrame(touch);
        const vclock::Time period = kSecond / c.rate;
        // Just short of one second: rate - 1 packets, each delivered completely.
        vclock::Advance(kSecond - period / 2);

        auto packets = Packets(c.length);
        ASSERT_EQ(packets.size(), static_cast<std::size_t>(c.rate - 1));
        for (std::size_t i = 0; i < packets.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(packets[i].second, sim::EncodeAbsolutePacket(c.model, touch));
            // The first byte crosses the wire one byte time after the pad sends it.
            EXPECT_EQ(packets[i].first, start + (i + 1) * period + kMillisecond);
        }

        host.Clear();
        pad->SetFrame(sim::PadFrame{});
        vclock::Advance(kSecond);
        packets = Packets(c.length);
        ASSERT_EQ(packets.size(), 3u);
        for (const auto& p : packets) {
            EXPECT_EQ(p.second, sim::EncodeAbsolutePacket(c.model, sim::PadFrame{}));
        }
        kbc.AttachAux(nullptr);
    }
}

TEST_F(PadReportTest, PacketsFollowTheFrame) {
    Make(0x63);
    EnterAbsoluteMode(0xE4);
    host.Exchange({0xF4});
    host.Clear();
    sim::PadFrame a = Finger(100, 200);
    sim::PadFrame b = Finger(140, 180);
    b.fingers = 2;
    b.f[1] = {300, 50};
    pad->SetFrame(a);
    vclock::Advance(20 * kMillisecond); // one packet at 12.5 ms
    pad->SetFrame(b);
    vclock::Advance(15 * kMillisecond); // one at 25 ms
    auto packets = Packets(6);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].second, sim::EncodeAbsolutePacket(0x63, a));
    EXPECT_EQ(packets[1].second, sim::EncodeAbsolutePacket(0x63, b));
}

TEST_F(PadReportTest, ButtonWithoutFingerIsReported) {
    Make(0x50);
    EnterAbsoluteMode(0xE4);
    host.Exchange({0xF4});
    host.Clear();
    sim::PadFrame press;
    press.left = true;
    pad->SetFrame(press);
    vclock::Advance(100 * kMillisecond); // 8 packets
    pad->SetFrame(sim::PadFrame{});
    vclock::Advance(kSecond); // 3 more
    auto packets = Packets(6);
    ASSERT_EQ(packets.size(), 11u);
    EXPECT_EQ(packets[0].second, (Bytes{0x05, 0x00, 0x00, 0x02, 0x00, 0x00}));
    EXPECT_EQ(packets[10].second, (Bytes{0x04, 0x00, 0x00, 0x02, 0x00, 0x00}));
}

TEST_F(PadReportTest, NothingWhileReportingIsOffOrTheAuxInterfaceIsDisabled) {
    Make(0x70);
    EnterAbsoluteMode(0xE4);
    host.Clear();
    pad->SetFrame(Finger(500, 500));
    vclock::Advance(kSecond);
    EXPECT_TRUE(host.Bytes().empty()) << "reporting was never enabled";

    host.Exchange({0xF4});
    vclock::Advance(100 * kMillisecond);
    EXPECT_FALSE(host.Bytes().empty());
    host.Exchange({0xF5});
    vclock::Advance(20 * kMillisecond);
    EXPECT_EQ(host.Bytes().back(), 0xFA) << "packets already on their way come first, then the ACK";
    host.Clear();
    vclock::Advance(kSecond);
    EXPECT_TRUE(host.Bytes().empty());

    // Packets sent while the aux interface is disabled wait and come in order afterwards.
    host.Exchange({0xF4});
    host.Clear();
    kbc.WritePort(sim::I8042::kStatusPort, 0xA7);
    vclock::Advance(30 * kMillisecond); // two packets
    EXPECT_TRUE(host.Bytes().empty());
    host.Exchange({0xF5});
    kbc.WritePort(sim::I8042::kStatusPort, 0xA8);
    vclock::Advance(50 * kMillisecond);
    Bytes expected = sim::EncodeAbsolutePacket(0x70, Finger(500, 500));
    Bytes two = expected;
    two.insert(two.end(), expected.begin(), expected.end());
    two.push_back(0xFA);
    EXPECT_EQ(host.Bytes(), two);
}

TEST_F(PadReportTest, RelativePacketsBeforeAbsoluteMode) {
    Make(0x70);
    host.Exchange({0xF4});
    host.Clear();
    pad->SetFrame(Finger(100, 100));
    vclock::Advance(13 * kMillisecond); // first packet of the touch: no motion yet
    pad->SetFrame(Finger(130, 90));
    vclock::Advance(13 * kMillisecond); // +30, -10
    sim::PadFrame far = Finger(430, 90);
    far.left = true;
    pad->SetFrame(far);
    vclock::Advance(38 * kMillisecond); // +300 spread over three packets: 127, 127, 46
    pad->SetFrame(sim::PadFrame{});
    vclock::Advance(kSecond);
    // 30 = 0x1E, -10 = 0xF6 with the Y sign (P0 = 0010 1000); left button adds P0 bit 0.
    EXPECT_EQ(host.Bytes(), (Bytes{0x08, 0x00, 0x00, 0x28, 0x1E, 0xF6, 0x09, 0x7F, 0x00, 0x09, 0x7F, 0x00,
                                   0x09, 0x2E, 0x00, 0x08, 0x00, 0x00, 0x08, 0x00, 0x00, 0x08, 0x00, 0x00}));
}

TEST_F(PadReportTest, SilentPadSendsNoPackets) {
    pad = std::make_unique<sim::PadFirmware>(sim::IdentityForModel(0x50), sim::PadQuirk::Silent);
    kbc.AttachAux(pad.get());
    host.Exchange({0xF4}); // before any reset the pad still listens
    ASSERT_EQ(host.Bytes(), Bytes{0xFA});
    host.Exchange({0xFF});
    host.Exchange({0xF4});
    host.Clear();
    pad->SetFrame(Finger(10, 10));
    vclock::Advance(kSecond);
    EXPECT_TRUE(host.Bytes().empty());
}

TEST_F(PadReportTest, SpontaneousResetStopsTheAbsoluteStream) {
    Make(0x70);
    EnterAbsoluteMode(0xE4);
    host.Exchange({0xF4});
    pad->SetFrame(Finger(600, 600));
    vclock::Advance(95 * kMillisecond); // seven packets, the last one delivered by 93.5 ms
    host.Clear();
    pad->SpontaneousReset();
    vclock::Advance(kSecond);
    EXPECT_EQ(host.Bytes(), (Bytes{0xAA, 0x00}));
    EXPECT_FALSE(pad->AbsoluteMode());
    EXPECT_FALSE(pad->ReportingEnabled());
    // Enabled again without absolute mode: the finger is reported in relative packets.
    host.Exchange({0xF4});
    host.Clear();
    vclock::Advance(13 * kMillisecond);
    EXPECT_EQ(host.Bytes(), (Bytes{0x08, 0x00, 0x00}));
}

} // namespace
