// Keyboard bytes while the filter talks to the pad. The filter drives the keyboard controller's
// ports itself; a keyboard byte that has just landed in the output buffer, its interrupt not yet
// taken, must be left to the port driver's keyboard service routine and reach the keyboard class
// driver. Each case puts a key byte in the output buffer a few microseconds before an exchange
// (a re-initialisation, an engine write, the light command) touches the controller.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "driver/frame.h"
#include "driver/port_protocol.h"
#include "sim/stack/stack_drivers.h"
#include "tests/driver/channel_fixture.h"

namespace {

constexpr vclock::Time kUs = vclock::kMicrosecond;

enum class Exchange { Reinitialisation, EngineWrite, Light };

struct KeyCase {
    Exchange exchange;
    const char* name;
};

class KeyboardBytesTest : public ChannelTest {
protected:
    static VOID EngineWriteDpc(PKDPC, PVOID context, PVOID, PVOID) {
        WritePadRegister(static_cast<DeviceContext*>(context), 0x96, 0x33);
    }

    void StartExchange(Exchange exchange) {
        switch (exchange) {
        case Exchange::Reinitialisation:
            RequestWork(c, kWorkReinitialize);
            break;
        case Exchange::EngineWrite:
            KeInitializeDpc(&engineDpc, EngineWriteDpc, c);
            KeInsertQueueDpc(&engineDpc, nullptr, nullptr);
            break;
        case Exchange::Light:
            km::StartThread([this] {
                zyr::CommandBuffer buffer = Request(zyr::CmdLightSetting, {zyr::LightOn, 0});
                Send(buffer);
            });
            break;
        }
    }

    KDPC engineDpc{};
};

TEST_F(KeyboardBytesTest, KeyByteLandingJustBeforeAnExchangeReachesTheKeyboardClassDriver) {
    sim::NotebookConfig config;
    config.pad = sim::IdentityForModel(0x70);
    Start(config);
    const KeyCase cases[] = {
        {Exchange::Reinitialisation, "re-initialisation"},
        {Exchange::EngineWrite, "engine write"},
        {Exchange::Light, "light command"},
    };
    std::vector<UCHAR> sent;
    for (const KeyCase& row : cases) {
        for (vclock::Time before : {0 * kUs, 3 * kUs, 10 * kUs, 19 * kUs}) {
            SCOPED_TRACE(testing::Message()
                         << row.name << ", key byte landed " << before / kUs << " us before the exchange");
            const UCHAR key = static_cast<UCHAR>(0x10 + sent.size());
            nb->Controller().KeyboardSend(key);
            sent.push_back(key);
            // The byte crosses in one byte time (1 ms) and then waits for its interrupt.
            vclock::After(vclock::kMillisecond + before, [this, &row] { StartExchange(row.exchange); });
            nb->Run(3 * vclock::kSecond);
            ASSERT_TRUE(km::RunUntilThreadsFinished(vclock::kSecond));
            EXPECT_EQ(sim::stack::PortKeyboardBytes(nb->PortDevice()), sent);
            EXPECT_TRUE(nb->Controller().KeyboardInterfaceEnabled());
            EXPECT_EQ(c->ControllerOwner, kOwnerNone);
        }
    }
    EXPECT_EQ(nb->Pad()->Register(0x96), 0x33) << "the engine's writes went out";
    EXPECT_EQ(nb->Pad()->Register(0x26), 0x80) << "the light command's writes went out";
}

// Keys typed through exchanges: a keyboard byte every 1.5 ms while the pad is re-initialised; the
// ones that arrive while the keyboard interface is off wait in the keyboard. None is lost, none is
// doubled, the order holds.
TEST_F(KeyboardBytesTest, TypingThroughExchangesLosesNothing) {
    sim::NotebookConfig config;
    config.pad = sim::IdentityForModel(0x50);
    Start(config);
    std::vector<UCHAR> sent;
    for (int k = 0; k < 400; ++k) {
        vclock::After(static_cast<vclock::Time>(k) * 1500 * kUs, [this, &sent, k] {
            const UCHAR key = static_cast<UCHAR>(1 + k % 250);
            sent.push_back(key);
            nb->Controller().KeyboardSend(key);
        });
    }
    for (int round = 0; round < 4; ++round) {
        vclock::After(static_cast<vclock::Time>(round) * 60 * vclock::kMillisecond + 37 * kUs,
                      [this] { RequestWork(c, kWorkReinitialize); });
    }
    // A re-initialisation waits for each reply in clock-tick sleeps: keys typed meanwhile wait in the
    // keyboard and follow once its interface is on again.
    nb->Run(10 * vclock::kSecond);
    EXPECT_TRUE(nb->Controller().KeyboardInterfaceEnabled());
    EXPECT_EQ(nb->Controller().KeyboardBytesWaiting(), 0u);
    EXPECT_EQ(sent.size(), 400u);
    EXPECT_EQ(sim::stack::PortKeyboardBytes(nb->PortDevice()), sent);
    EXPECT_EQ(c->Ports[0].PortKind, ABSOLUTE_REPORT);
}

} // namespace
