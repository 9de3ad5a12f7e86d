// One exchange with the pad at a time. The re-initialisation (work item), the light command (a user
// thread) and the engine's register writes (a DPC) are placed inside each other's exchanges at a
// chosen byte on the wire; the pad must see each exchange whole, one after the other, and each
// must reach its result. With nothing overlapping, the pad sees the same bytes as always.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "driver/frame.h"
#include "driver/port_protocol.h"
#include "tests/driver/channel_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kLightOnExchange = {0xF5, 0xF8, 0x11, 0xF8, 0x26, 0xF8, 0x80, 0xE6, 0xF4};

// F5, the 21 bytes of a register write (or of the 0x19 command) with the register page switched,
// F4.
Bytes EngineExchange(std::uint8_t command, std::uint8_t a, std::uint8_t b) {
    return {0xF5, 0xF8, 0x11, 0xF8, 0x12, 0xF8, 0x04, 0xE6, 0xF8, command, 0xF8, a,
            0xF8, b,    0xE6, 0xF8, 0x11, 0xF8, 0x12, 0xF8, 0x00, 0xE6,    0xF4};
}

// Register writes of the engine from a DPC, as the service callback makes them.
struct EngineWrites {
    DeviceContext* c = nullptr;
    std::uint8_t firstRegister = 0x90;
    int count = 1;
    std::vector<NTSTATUS> statuses;
};

VOID EngineWriteDpc(PKDPC, PVOID context, PVOID, PVOID) {
    auto* w = static_cast<EngineWrites*>(context);
    for (int k = 0; k < w->count; ++k) {
        w->statuses.push_back(
            WritePadRegister(w->c, static_cast<UCHAR>(w->firstRegister + k), static_cast<UCHAR>(0x50 + k)));
    }
}

class ControllerOwnerTest : public ChannelTest {
protected:
    void StartLightPad() {
        sim::NotebookConfig config;
        config.pad = sim::IdentityForModel(0x70);
        Start(config);
        ASSERT_EQ(c->InitComplete, 1);
        ASSERT_EQ(c->Ports[0].ModelCode, 0x70);
        nb->AddWireSink([this](const sim::I8042::WireByte& b) {
            if (b.toDevice && trigger) {
                ++sentSinceMark;
                if (sentSinceMark == triggerAt) {
                    auto fire = trigger;
                    trigger = nullptr;
                    fire();
                }
            }
        });
        mark = nb->Controller().Wire().size();
    }

    // Runs `what` when the pad has received the n-th byte from now on.
    void At(int n, std::function<void()> what) {
        sentSinceMark = 0;
        triggerAt = n;
        trigger = std::move(what);
    }

    // The bytes the pad received since the mark, cut after each F4 (the end of an exchange).
    std::vector<Bytes> Exchanges() const {
        std::vector<Bytes> out(1);
        const auto& wire = nb->Controller().Wire();
        for (std::size_t k = mark; k < wire.size(); ++k) {
            if (!wire[k].toDevice) {
                continue;
            }
            out.back().push_back(wire[k].value);
            if (wire[k].value == 0xF4) {
                out.emplace_back();
            }
        }
        if (out.back().empty()) {
            out.pop_back();
        }
        return out;
    }

    int StartLightThread() {
        return km::StartThread([this] {
            lightBuffer = Request(zyr::CmdLightSetting, {zyr::LightOn, 0});
            lightStatus = Send(lightBuffer);
        });
    }

    void InsertEngineDpc() {
        KeInitializeDpc(&engineDpc, EngineWriteDpc, &engine);
        KeInsertQueueDpc(&engineDpc, nullptr, nullptr);
    }

    // The state a finished re-initialisation leaves: the pad identified and in absolute mode, the
    // keyboard and the pad's reporting on again.
    void ExpectIdentifiedAndRunning() {
        EXPECT_EQ(c->Ports[0].ModelCode, 0x70);
        EXPECT_EQ(c->Ports[0].PortKind, ABSOLUTE_REPORT);
        EXPECT_TRUE(nb->Pad()->AbsoluteMode());
        EXPECT_TRUE(nb->Pad()->ReportingEnabled());
        EXPECT_TRUE(nb->Controller().KeyboardInterfaceEnabled());
        EXPECT_EQ(c->RawCaptureMode, 0);
        EXPECT_EQ(c->ControllerOwner, 0);
    }

    std::size_t mark = 0;
    int sentSinceMark = 0;
    int triggerAt = 0;
    std::function<void()> trigger;
    zyr::CommandBuffer lightBuffer;
    NTSTATUS lightStatus = STATUS_UNSUCCESSFUL;
    KDPC engineDpc{};
    EngineWrites engine;
};

// A re-initialisation exchange: it begins with the disable command and the reset.
bool IsDetection(const Bytes& exchange) {
    return exchange.size() > 10 && exchange[0] == 0xF5 && exchange[1] == 0xFF && exchange.back() == 0xF4;
}

TEST_F(ControllerOwnerTest, AloneEachExchangeSendsItsBytesAsBefore) {
    StartLightPad();
    // The light command from user mode.
    ASSERT_EQ(SendCommand(zyr::CmdLightSetting, {zyr::LightOn, 0}), STATUS_SUCCESS);
    // The engine's two register routines at DISPATCH_LEVEL, as its DPC calls them.
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    const NTSTATUS registerStatus = WritePadRegister(c, 0x96, 0x33);
    const NTSTATUS commandStatus = WritePadCommand19(c, 0x17);
    KeLowerIrql(old);
    // Both wait for the work item, which sends them in order at PASSIVE_LEVEL.
    EXPECT_EQ(registerStatus, STATUS_PENDING);
    EXPECT_EQ(commandStatus, STATUS_PENDING);
    nb->Run(vclock::kSecond);
    const std::vector<Bytes> expected = {kLightOnExchange, EngineExchange(0x11, 0x96, 0x33),
                                         EngineExchange(0x19, 0x06, 0x17)};
    EXPECT_EQ(Exchanges(), expected);
    EXPECT_EQ(nb->Pad()->Register(0x26), 0x80);
    EXPECT_EQ(nb->Pad()->Register(0x96), 0x33);
    EXPECT_EQ(nb->Pad()->Command19Values(), Bytes{0x17});
    EXPECT_EQ(c->ControllerOwner, 0);
}

TEST_F(ControllerOwnerTest, LightCommandDuringReinitialisationWaitsItsTurn) {
    StartLightPad();
    // The user's thread sends the light command while the work item waits for the pad's answer to
    // its device-ID request.
    At(3, [this] { StartLightThread(); });
    RequestWork(c, kWorkReinitialize);
    nb->Run(3 * vclock::kSecond);
    ASSERT_TRUE(km::RunUntilThreadsFinished(vclock::kSecond));

    const std::vector<Bytes> exchanges = Exchanges();
    ASSERT_EQ(exchanges.size(), 2u);
    EXPECT_TRUE(IsDetection(exchanges[0]));
    EXPECT_EQ(exchanges[1], kLightOnExchange);
    EXPECT_EQ(lightStatus, STATUS_SUCCESS);
    EXPECT_EQ(zyr::ResultByte(lightBuffer, 0), 1);
    EXPECT_EQ(nb->Pad()->Register(0x26), 0x80);
    ExpectIdentifiedAndRunning();
}

TEST_F(ControllerOwnerTest, ReinitialisationDuringTheLightCommandWaitsItsTurn) {
    StartLightPad();
    // The pad's reset marker is handled (the work item queued) while the light command's exchange
    // is half-way through its register write.
    At(4, [this] { RequestWork(c, kWorkReinitialize); });
    StartLightThread();
    ASSERT_TRUE(km::RunUntilThreadsFinished(vclock::kSecond));
    nb->Run(3 * vclock::kSecond);

    const std::vector<Bytes> exchanges = Exchanges();
    ASSERT_EQ(exchanges.size(), 2u);
    EXPECT_EQ(exchanges[0], kLightOnExchange);
    EXPECT_TRUE(IsDetection(exchanges[1]));
    EXPECT_EQ(lightStatus, STATUS_SUCCESS);
    ExpectIdentifiedAndRunning();
}

// The engine's write from a DPC, inside a re-initialisation and inside a light command: it is
// deferred, not interleaved, and goes out whole right after the exchange that held the controller.
TEST_F(ControllerOwnerTest, EngineWriteInsideAnExchangeIsDeferredToItsEnd) {
    for (const bool insideLight : {false, true}) {
        SCOPED_TRACE(insideLight ? "inside the light command" : "inside the re-initialisation");
        if (nb) {
            km::UserCloseFile(handle);
            handle = 0;
            nb.reset();
            km::ResetMachine();
        }
        engine = EngineWrites{};
        StartLightPad();
        engine.c = c;
        At(5, [this] { InsertEngineDpc(); });
        if (insideLight) {
            StartLightThread();
            ASSERT_TRUE(km::RunUntilThreadsFinished(vclock::kSecond));
        } else {
            RequestWork(c, kWorkReinitialize);
        }
        nb->Run(3 * vclock::kSecond);

        ASSERT_EQ(engine.statuses.size(), 1u);
        EXPECT_EQ(engine.statuses[0], STATUS_PENDING) << "the DPC cannot wait: its write is deferred";
        const std::vector<Bytes> exchanges = Exchanges();
        ASSERT_EQ(exchanges.size(), 2u);
        if (insideLight) {
            EXPECT_EQ(exchanges[0], kLightOnExchange);
            EXPECT_EQ(lightStatus, STATUS_SUCCESS);
            EXPECT_EQ(nb->Pad()->Register(0x26), 0x80);
        } else {
            EXPECT_TRUE(IsDetection(exchanges[0]));
        }
        EXPECT_EQ(exchanges[1], EngineExchange(0x11, 0x90, 0x50));
        EXPECT_EQ(nb->Pad()->Register(0x90), 0x50);
        ExpectIdentifiedAndRunning();
    }
}

TEST_F(ControllerOwnerTest, DeferredWritesKeepTheirOrderAndABoundedQueue) {
    StartLightPad();
    engine.c = c;
    engine.count = static_cast<int>(kDeferredWriteSlots) + 2;
    At(5, [this] { InsertEngineDpc(); });
    StartLightThread();
    // The light command's thread sends the deferred writes as it lets go of the controller, each
    // reply waited for in clock-tick sleeps.
    ASSERT_TRUE(km::RunUntilThreadsFinished(10 * vclock::kSecond));
    nb->Run(vclock::kSecond);

    ASSERT_EQ(engine.statuses.size(), kDeferredWriteSlots + 2);
    std::vector<Bytes> expected = {kLightOnExchange};
    for (ULONG k = 0; k < kDeferredWriteSlots + 2; ++k) {
        SCOPED_TRACE(k);
        const auto reg = static_cast<std::uint8_t>(0x90 + k);
        if (k < kDeferredWriteSlots) {
            EXPECT_EQ(engine.statuses[k], STATUS_PENDING);
            expected.push_back(EngineExchange(0x11, reg, static_cast<std::uint8_t>(0x50 + k)));
            EXPECT_EQ(nb->Pad()->Register(reg), 0x50 + k);
        } else {
            EXPECT_EQ(engine.statuses[k], STATUS_DEVICE_BUSY) << "the queue is full: the write is refused";
            EXPECT_EQ(nb->Pad()->Register(reg), 0);
        }
    }
    EXPECT_EQ(Exchanges(), expected);
    EXPECT_EQ(c->DeferredWritesDropped, 2u);
    EXPECT_EQ(c->ControllerOwner, 0);
}

TEST_F(ControllerOwnerTest, LightCommandGivesUpAfterItsBoundWhenTheControllerStaysBusy) {
    StartLightPad();
    c->ControllerOwner = kOwnerEngine; // an exchange that never ends
    const vclock::Time before = vclock::Now();
    zyr::CommandBuffer buffer = Request(zyr::CmdLightSetting, {zyr::LightOn, 0});
    EXPECT_EQ(Send(buffer), STATUS_DEVICE_BUSY);
    const vclock::Time waited = vclock::Now() - before;
    EXPECT_GE(waited, kControllerWaitLight * 100);
    EXPECT_LT(waited, kControllerWaitLight * 100 + vclock::kSecond);
    EXPECT_EQ(zyr::ResultByte(buffer, 0), 1);
    EXPECT_TRUE(Exchanges().empty()) << "nothing was sent";
    EXPECT_EQ(nb->Pad()->Register(0x26), 0);
    c->ControllerOwner = 0;
}

// An engine write holding the controller on the other processor ends after 50 ms; the light
// command sleeps until then and sends its write after it.
TEST_F(ControllerOwnerTest, LightCommandWaitsForAnExchangeOnTheOtherProcessor) {
    StartLightPad();
    c->ControllerOwner = kOwnerEngine;
    KTIMER releaseTimer;
    KDPC releaseDpc;
    KeInitializeTimer(&releaseTimer);
    KeInitializeDpc(
        &releaseDpc,
        [](PKDPC, PVOID context, PVOID, PVOID) {
            InterlockedExchange(&static_cast<DeviceContext*>(context)->ControllerOwner, kOwnerNone);
        },
        c);
    LARGE_INTEGER due;
    due.QuadPart = -50 * 10000;
    KeSetTimer(&releaseTimer, due, &releaseDpc);
    const vclock::Time before = vclock::Now();
    ASSERT_EQ(SendCommand(zyr::CmdLightSetting, {zyr::LightOn, 0}), STATUS_SUCCESS);
    EXPECT_EQ(Exchanges(), std::vector<Bytes>{kLightOnExchange});
    const auto& wire = nb->Controller().Wire();
    ASSERT_GT(wire.size(), mark);
    EXPECT_GE(wire[mark].time - before, 50 * vclock::kMillisecond) << "nothing went out before the release";
    EXPECT_EQ(nb->Pad()->Register(0x26), 0x80);
    EXPECT_EQ(c->ControllerOwner, kOwnerNone);
}

// Removal while the light command waits for the controller: the wait ends at once with a status
// (removal waits for every control request to leave), not after its whole bound.
TEST_F(ControllerOwnerTest, RemovalEndsTheLightCommandsWait) {
    StartLightPad();
    c->ControllerOwner = kOwnerEngine; // held elsewhere for longer than this test runs
    const int light = StartLightThread();
    nb->Run(100 * vclock::kMillisecond);
    ASSERT_FALSE(km::ThreadFinished(light)) << "the light command is waiting";
    const vclock::Time before = vclock::Now();
    km::UserCloseFile(handle);
    handle = 0;
    nb->Remove();
    c = nullptr; // the record went with the filter device
    ASSERT_TRUE(km::RunUntilThreadsFinished(vclock::kSecond));
    EXPECT_EQ(lightStatus, STATUS_DELETE_PENDING);
    EXPECT_LT(vclock::Now() - before, 100 * vclock::kMillisecond);
    EXPECT_TRUE(Exchanges().empty()) << "nothing was sent";
    EXPECT_EQ(nb->FilterDevice(), nullptr);
}

} // namespace
