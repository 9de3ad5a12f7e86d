// The keyboard controller on its own: flags, byte timing, routing, command byte, misuse.
#include <gtest/gtest.h>

#include "host.h"
#include "sim/i8042/i8042.h"

namespace {

using sim::I8042;
using vclock::kMillisecond;

// Short names for the three status flags. Status() masks the status port down to these bits, so
// other status bits do not affect the comparisons.
constexpr std::uint8_t kObf = I8042::kStatusOutputFull;
constexpr std::uint8_t kIbf = I8042::kStatusInputFull;
constexpr std::uint8_t kAux = I8042::kStatusAuxData;

// A device that records what it gets and sends what the test tells it to.
class ProbeDevice : public sim::AuxDevice {
public:
    // Stores the line the controller hands over. Detaching calls this with nullptr, as
    // NoDeviceAnswersTimeout checks.
    void Attach(sim::AuxLine* line) override { line_ = line; }
    // Records the virtual time each host byte arrives. With echo set, it answers b + 1 at once, so
    // a test can tell the answer from the byte it sent.
    void HostByte(std::uint8_t b) override {
        got.push_back({vclock::Now(), b});
        if (echo) {
            line_->DeviceSend(static_cast<std::uint8_t>(b + 1));
        }
    }
    // Queues the bytes on the line; the controller delivers them to the host one at a time.
    void Send(std::initializer_list<std::uint8_t> bytes) {
        for (std::uint8_t b : bytes) {
            line_->DeviceSend(b);
        }
    }
    sim::AuxLine* line_ = nullptr;
    bool echo = false;
    std::vector<simtest::Delivered> got;
};

class ControllerTest : public ::testing::Test {
protected:
    // Counts interrupts instead of reading port 0x60, so a delivered byte stays in the output
    // buffer until the test reads it.
    ControllerTest() {
        kbc.AttachAux(&device);
        kbc.SetAuxInterrupt([this] { ++interrupts; });
    }
    std::uint8_t Status() { return kbc.ReadPort(I8042::kStatusPort) & (kObf | kIbf | kAux); }

    I8042 kbc;
    ProbeDevice device;
    int interrupts = 0;
};

TEST_F(ControllerTest, AttachGivesTheDeviceItsLine) {
    // The controller itself is the AuxLine that the device sends through.
    EXPECT_EQ(device.line_, &kbc);
}

// Trace: 0x11 arrives at 1 ms and the host reads it at 11 ms. 0x22 goes on the wire one byte time
// after that read, at 12 ms, and 0x33 follows at 13 ms.
TEST_F(ControllerTest, DeviceBytesArriveOneAtATimeAfterEachRead) {
    device.Send({0x11, 0x22, 0x33});
    EXPECT_EQ(Status(), 0);
    vclock::Advance(kMillisecond - 1);
    EXPECT_EQ(Status(), 0) << "a byte needs one byte time on the wire";
    vclock::Advance(1);
    EXPECT_EQ(Status(), kObf | kAux);
    EXPECT_EQ(interrupts, 1);

    // Nothing more comes while the host has not read the byte.
    vclock::Advance(10 * kMillisecond);
    EXPECT_EQ(interrupts, 1);
    EXPECT_EQ(kbc.ReadPort(I8042::kDataPort), 0x11);
    EXPECT_EQ(Status(), 0);

    vclock::Advance(kMillisecond);
    EXPECT_EQ(interrupts, 2);
    EXPECT_EQ(kbc.ReadPort(I8042::kDataPort), 0x22);
    vclock::Advance(kMillisecond);
    EXPECT_EQ(kbc.ReadPort(I8042::kDataPort), 0x33);
    vclock::Advance(10 * kMillisecond);
    EXPECT_EQ(interrupts, 3);
    EXPECT_EQ(Status(), 0);

    ASSERT_EQ(kbc.Wire().size(), 3u);
    EXPECT_FALSE(kbc.Wire()[0].toDevice);
    EXPECT_EQ(kbc.Wire()[0].time, 1 * kMillisecond);
    EXPECT_EQ(kbc.Wire()[1].time, 12 * kMillisecond);
    EXPECT_EQ(kbc.Wire()[2].value, 0x33);
    EXPECT_TRUE(kbc.Errors().empty());
}

TEST_F(ControllerTest, ByteToDeviceKeepsInputFullForOneByteTime) {
    // 0xD4 only routes the next data byte to the aux device; it takes no wire time itself.
    kbc.WritePort(I8042::kStatusPort, 0xD4);
    EXPECT_EQ(Status(), 0) << "controller commands are taken at once";
    kbc.WritePort(I8042::kDataPort, 0xF4);
    // The input-full flag stays set while the byte is on the wire. This is what
    // Host::WaitInputEmpty polls for.
    EXPECT_EQ(Status(), kIbf);
    vclock::Advance(kMillisecond - 1);
    EXPECT_TRUE(device.got.empty());
    EXPECT_EQ(Status(), kIbf);
    vclock::Advance(1);
    ASSERT_EQ(device.got.size(), 1u);
    EXPECT_EQ(device.got[0].value, 0xF4);
    EXPECT_EQ(Status(), 0);
    ASSERT_EQ(kbc.Wire().size(), 1u);
    EXPECT_TRUE(kbc.Wire()[0].toDevice);
    EXPECT_EQ(kbc.Wire()[0].value, 0xF4);
}

TEST_F(ControllerTest, ByteTimeIsConfigurable) {
    // With a byte time of 3 ms, the byte reaches the device at 3 ms and the echoed 0x41 reaches
    // the host at 6 ms. The send starts at 0, because the input buffer is already empty and no
    // settle time is given.
    kbc.SetByteTime(3 * kMillisecond);
    device.echo = true;
    simtest::Host host(kbc);
    host.Send(0x40, 0);
    vclock::Advance(3 * kMillisecond - 1);
    EXPECT_TRUE(device.got.empty());
    vclock::Advance(1);
    ASSERT_EQ(device.got.size(), 1u);
    vclock::Advance(3 * kMillisecond);
    ASSERT_EQ(host.Log().size(), 1u);
    EXPECT_EQ(host.Log()[0].value, 0x41);
    EXPECT_EQ(host.Log()[0].time, 6 * kMillisecond);
}

TEST_F(ControllerTest, DataWithoutRouteGoesToTheAbsentKeyboard) {
    // With no 0xD4 first, the byte goes to the keyboard side. No keyboard is attached, so the byte
    // is dropped without an error.
    kbc.WritePort(I8042::kDataPort, 0xF4);
    vclock::Advance(10 * kMillisecond);
    EXPECT_TRUE(device.got.empty());
    EXPECT_EQ(Status(), 0);
    EXPECT_TRUE(kbc.Errors().empty());
    // The route applies to one byte only.
    kbc.WritePort(I8042::kStatusPort, 0xD4);
    kbc.WritePort(I8042::kDataPort, 0x01);
    vclock::Advance(kMillisecond);
    kbc.WritePort(I8042::kDataPort, 0x02);
    vclock::Advance(kMillisecond);
    ASSERT_EQ(device.got.size(), 1u);
    EXPECT_EQ(device.got[0].value, 0x01);
}

TEST_F(ControllerTest, DisabledAuxInterfaceHoldsDeviceBytes) {
    EXPECT_TRUE(kbc.AuxInterfaceEnabled());
    // 0xA7 disables the aux interface. The device's byte is held rather than lost, and it comes in
    // one byte time after 0xA8 re-enables the interface.
    kbc.WritePort(I8042::kStatusPort, 0xA7);
    EXPECT_FALSE(kbc.AuxInterfaceEnabled());
    device.Send({0x55});
    vclock::Advance(20 * kMillisecond);
    EXPECT_EQ(Status(), 0);
    EXPECT_EQ(interrupts, 0);
    EXPECT_TRUE(kbc.Wire().empty());

    kbc.WritePort(I8042::kStatusPort, 0xA8);
    EXPECT_TRUE(kbc.AuxInterfaceEnabled());
    vclock::Advance(kMillisecond);
    EXPECT_EQ(Status(), kObf | kAux);
    EXPECT_EQ(kbc.ReadPort(I8042::kDataPort), 0x55);
    EXPECT_EQ(interrupts, 1);
}

TEST_F(ControllerTest, KeyboardInterfaceCommands) {
    EXPECT_TRUE(kbc.KeyboardInterfaceEnabled());
    kbc.WritePort(I8042::kStatusPort, 0xAD);
    EXPECT_FALSE(kbc.KeyboardInterfaceEnabled());
    EXPECT_TRUE(kbc.AuxInterfaceEnabled());
    kbc.WritePort(I8042::kStatusPort, 0xAE);
    EXPECT_TRUE(kbc.KeyboardInterfaceEnabled());
}

TEST_F(ControllerTest, CommandByteReadAndWrite) {
    // 0x20 makes the controller answer with its command byte. It sets output-full without the aux
    // bit, so no aux interrupt fires.
    kbc.WritePort(I8042::kStatusPort, 0x20);
    EXPECT_EQ(Status(), kObf) << "the controller's own answer is not aux data";
    std::uint8_t cmd = kbc.ReadPort(I8042::kDataPort);
    EXPECT_EQ(cmd & 0x02, 0x02) << "aux interrupt enabled by default";
    EXPECT_EQ(cmd & 0x30, 0x00) << "both interfaces enabled by default";
    EXPECT_EQ(interrupts, 0);

    // Aux interrupt off and aux interface off through the command byte.
    kbc.WritePort(I8042::kStatusPort, 0x60);
    // 0x60 makes the next data byte the new command byte. Clearing bit 1 turns off the aux
    // interrupt, and setting bit 5 disables the aux interface.
    kbc.WritePort(I8042::kDataPort, static_cast<std::uint8_t>((cmd & ~0x02) | 0x20));
    EXPECT_FALSE(kbc.AuxInterfaceEnabled());
    EXPECT_TRUE(device.got.empty()) << "the command byte value is not sent to the device";
    device.Send({0x77});
    vclock::Advance(5 * kMillisecond);
    EXPECT_EQ(Status(), 0);

    // 0xA8 re-enables the interface but leaves command-byte bit 1 clear, so the held 0x77 arrives
    // with no interrupt.
    kbc.WritePort(I8042::kStatusPort, 0xA8);
    vclock::Advance(kMillisecond);
    EXPECT_EQ(Status(), kObf | kAux);
    EXPECT_EQ(interrupts, 0) << "aux interrupt disabled in the command byte";
    EXPECT_EQ(kbc.ReadPort(I8042::kDataPort), 0x77);
}

TEST_F(ControllerTest, NoDeviceAnswersTimeout) {
    // With no device attached, the controller answers 0xFE itself for the byte it could not
    // deliver.
    kbc.AttachAux(nullptr);
    EXPECT_EQ(device.line_, nullptr);
    simtest::Host host(kbc);
    host.Send(0xF2);
    EXPECT_EQ(host.Bytes(), simtest::Bytes{0xFE});
}

TEST_F(ControllerTest, EveryAccessIsRecorded) {
    device.echo = true;
    kbc.WritePort(I8042::kStatusPort, 0xD4);
    kbc.WritePort(I8042::kDataPort, 0x10);
    // 2 ms covers one byte time to the device and one byte time for the echo back.
    vclock::Advance(2 * kMillisecond);
    std::uint8_t st = kbc.ReadPort(I8042::kStatusPort);
    std::uint8_t data = kbc.ReadPort(I8042::kDataPort);
    EXPECT_EQ(data, 0x11);
    const auto& a = kbc.Accesses();
    ASSERT_EQ(a.size(), 4u);
    struct Row {
        bool write;
        std::uint16_t port;
        std::uint8_t value;
        vclock::Time time;
    } rows[] = {{true, 0x64, 0xD4, 0},
                {true, 0x60, 0x10, 0},
                {false, 0x64, st, 2 * kMillisecond},
                {false, 0x60, 0x11, 2 * kMillisecond}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a[i].write, rows[i].write);
        EXPECT_EQ(a[i].port, rows[i].port);
        EXPECT_EQ(a[i].value, rows[i].value);
        EXPECT_EQ(a[i].time, rows[i].time);
    }
}

TEST_F(ControllerTest, MisuseIsRecorded) {
    struct Case {
        const char* what;
        std::function<void(I8042&)> act;
    } cases[] = {
        {"read of unknown port", [](I8042& k) { EXPECT_EQ(k.ReadPort(0x61), 0xFF); }},
        {"to unknown port", [](I8042& k) { k.WritePort(0x65, 0x01); }},
        {"unknown controller command", [](I8042& k) { k.WritePort(I8042::kStatusPort, 0x42); }},
        {"input buffer is full",
         [](I8042& k) {
             k.WritePort(I8042::kStatusPort, 0xD4);
             k.WritePort(I8042::kDataPort, 0x01);
             // The second 0xD4 and data byte are written while the first byte is still on the
             // wire, with input-full still set.
             k.WritePort(I8042::kStatusPort, 0xD4);
             k.WritePort(I8042::kDataPort, 0x02);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh controller and device, so each one must produce exactly one error
        // whose text contains the case label.
        I8042 k;
        ProbeDevice d;
        k.AttachAux(&d);
        c.act(k);
        vclock::Advance(5 * kMillisecond);
        ASSERT_EQ(k.Errors().size(), 1u);
        EXPECT_NE(k.Errors()[0].find(c.what), std::string::npos) << k.Errors()[0];
        EXPECT_LE(d.got.size(), 1u) << "a byte written over a full input buffer is not delivered";
    }
}

} // namespace
