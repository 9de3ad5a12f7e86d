// The stack with the package's filter between the port and the class driver: the connect request
// reaches the port driver rewritten, the hook request comes back with the filter's hook, the port
// driver calls the hook for every auxiliary byte, and the filter's answer to the reset answer
// (00 -> FA with sub-state 31) makes the port driver continue its reset from there.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "sim/notebook/notebook.h"
#include "sim/stack/stack_drivers.h"

namespace {

using sim::Notebook;
using sim::NotebookConfig;
using sim::stack::PortIsrRecord;

class FilterStack : public ::testing::Test {
protected:
    void SetUp() override {
        NotebookConfig config;
        config.pad = sim::IdentityForModel(0x50);
        nb_ = std::make_unique<Notebook>(config);
        nb_->PowerOn();
        ASSERT_NE(nb_->FilterDevice(), nullptr) << "the filter is not in the stack";
    }

    // The machine is reset before every test; resetting it after the test as well releases what
    // the filter allocated at START before the process ends.
    void TearDown() override {
        nb_.reset();
        km::ResetMachine();
    }

    std::vector<PortIsrRecord> Trace() const {
        std::vector<PortIsrRecord> out;
        const int count = sim::stack::PortTraceCount(nb_->PortDevice());
        for (int i = std::max(0, count - sim::stack::kPortTraceSize); i < count; ++i) {
            out.push_back(*sim::stack::PortTraceAt(nb_->PortDevice(), i));
        }
        return out;
    }

    std::unique_ptr<Notebook> nb_;
};

TEST_F(FilterStack, SitsBetweenPortAndClassAndRewritesTheConnect) {
    EXPECT_EQ(km::LowerDeviceOf(nb_->ClassDevice()), nb_->FilterDevice());
    EXPECT_EQ(km::LowerDeviceOf(nb_->FilterDevice()), nb_->PortDevice());
    const sim::stack::PortView port = sim::stack::PortState(nb_->PortDevice());
    ASSERT_TRUE(port.connected);
    // The port driver calls the filter, not the class driver.
    EXPECT_EQ(port.connect.ClassDeviceObject, nb_->FilterDevice());
    EXPECT_NE(port.connect.ClassService, reinterpret_cast<PVOID>(&sim::stack::ClassServiceCallback));
    EXPECT_EQ(sim::stack::ClassConnectStatus(nb_->ClassDevice()), STATUS_SUCCESS);
    // The hook came back with the filter's routine and context.
    EXPECT_EQ(port.hookStatus, STATUS_SUCCESS);
    EXPECT_NE(port.hook.IsrRoutine, nullptr);
    EXPECT_EQ(port.hook.Context, nb_->FilterDevice());
}

TEST_F(FilterStack, ThePortDriverCallsTheHookForEveryAuxByte) {
    sim::PadFrame frame;
    frame.fingers = 1;
    frame.f[0] = {2000, 2000};
    frame.pressure = 60;
    nb_->Pad()->SetFrame(frame);
    nb_->Run(100 * vclock::kMillisecond);
    nb_->Pad()->SetFrame(sim::PadFrame{});
    nb_->Run(100 * vclock::kMillisecond);

    std::size_t bytesToHost = 0;
    for (const auto& w : nb_->Controller().Wire()) {
        bytesToHost += w.toDevice ? 0 : 1;
    }
    const sim::stack::PortView port = sim::stack::PortState(nb_->PortDevice());
    EXPECT_GT(bytesToHost, 20u);
    EXPECT_EQ(port.stats.isrCalls, bytesToHost);
    EXPECT_EQ(port.stats.hookCalls, bytesToHost);
    for (const PortIsrRecord& r : Trace()) {
        EXPECT_TRUE(r.hookCalled);
    }
}

TEST_F(FilterStack, ResetAnswerBecomesTheSamplingRateAckAndThePortDriverContinuesFrom31) {
    const std::vector<PortIsrRecord> trace = Trace();
    auto answer = trace.end();
    for (auto it = trace.begin(); it != trace.end(); ++it) {
        if (it != trace.begin() && (it - 1)->byteIn == 0xAA && it->byteIn == 0x00 &&
            it->stateBefore == MouseResetting) {
            answer = it;
            break;
        }
    }
    ASSERT_NE(answer, trace.end()) << "no reset answer seen during the port driver's reset";
    EXPECT_EQ(answer->subStateBefore, ExpectingResetId);
    EXPECT_TRUE(answer->hookResult);
    EXPECT_TRUE(answer->continueProcessing);
    EXPECT_EQ(answer->byteOut, 0xFA); // the filter turned 00 into an acknowledgement
    EXPECT_TRUE(answer->processed);
    EXPECT_EQ(answer->subStateAfter, ExpectingEnableACK); // 31 acknowledged: enable is next

    // The next byte the port driver sent is the enable, not its own identification (F2).
    const vclock::Time at = answer->time;
    std::vector<std::uint8_t> after;
    for (const auto& w : nb_->Controller().Wire()) {
        if (w.toDevice && w.time >= at) {
            after.push_back(w.value);
        }
    }
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front(), 0xF4);
    EXPECT_EQ(sim::stack::PortState(nb_->PortDevice()).stats.resetsStarted, 1u);
}

TEST_F(FilterStack, RemoveDeletesTheFilterWithTheStack) {
    nb_->Remove();
    EXPECT_EQ(nb_->FilterDevice(), nullptr);
    EXPECT_EQ(nb_->PortDevice(), nullptr);
    EXPECT_EQ(nb_->ClassDevice(), nullptr);
}

} // namespace
