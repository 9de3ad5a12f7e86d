// The streamed timeline: a sink sees the same entries, in the same order, as the timeline rebuilt
// from the kept history; without history the notebook keeps nothing and the sink still sees all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/km_sim.h"
#include "sim/scenario/scenario.h"

namespace {

namespace sc = sim::scenario;

struct Seen {
    vclock::Time time;
    std::string kind;
    std::string text;
    bool operator==(const Seen& o) const { return time == o.time && kind == o.kind && text == o.text; }
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << s.time << " " << s.kind << " " << s.text;
}

std::string Scenario(const std::string& name) {
    return std::string(ZYR_SOURCE_DIR) + "/tests/data/scenarios/" + name;
}

// Runs the scenario with a sink; `history` as the notebook keeps it. Returns what the sink saw and,
// when kept, the rebuilt timeline.
void RunWithSink(const std::string& file, bool history, std::vector<Seen>* streamed,
                 std::vector<Seen>* rebuilt, std::size_t* kept) {
    const sc::ParseResult parsed = sc::LoadScenario(file);
    ASSERT_TRUE(parsed.ok()) << parsed.errors.front();
    km::ResetMachine();
    {
        sc::RunOptions options;
        options.factoryFile = ZYR_FACTORY_REG;
        options.keepHistory = history;
        sc::Runner runner(parsed.scenario, options);
        runner.Machine().AddTimelineSink([streamed](const sim::TimelineEntry& e) {
            streamed->push_back({e.time, e.kind, e.text});
        });
        ASSERT_TRUE(runner.Run()) << runner.Error();
        runner.Machine().FlushTimeline();
        for (const sim::TimelineEntry& e : runner.Machine().Timeline()) {
            rebuilt->push_back({e.time, e.kind, e.text});
        }
        *kept = runner.Machine().Entries().size() + runner.Machine().Controller().Wire().size() +
                runner.Machine().Controller().Accesses().size() + runner.Machine().ClassReports().size();
    }
    km::ResetMachine();
}

class TimelineStream : public ::testing::TestWithParam<const char*> {};

TEST_P(TimelineStream, SinkSeesTheRebuiltTimelineInOrder) {
    std::vector<Seen> streamed;
    std::vector<Seen> rebuilt;
    std::size_t kept = 0;
    RunWithSink(Scenario(GetParam()), true, &streamed, &rebuilt, &kept);
    ASSERT_GT(rebuilt.size(), 20u);
    ASSERT_EQ(streamed.size(), rebuilt.size());
    for (std::size_t i = 0; i < rebuilt.size(); ++i) {
        ASSERT_EQ(streamed[i], rebuilt[i]) << "entry " << i;
    }
}

TEST_P(TimelineStream, WithoutHistoryNothingIsKeptAndTheSinkSeesTheSame) {
    std::vector<Seen> withHistory;
    std::vector<Seen> rebuilt;
    std::size_t kept = 0;
    RunWithSink(Scenario(GetParam()), true, &withHistory, &rebuilt, &kept);
    EXPECT_GT(kept, 0u);
    std::vector<Seen> without;
    std::vector<Seen> none;
    RunWithSink(Scenario(GetParam()), false, &without, &none, &kept);
    EXPECT_EQ(kept, 0u);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(without, withHistory);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, TimelineStream,
                         ::testing::Values("first_touch.zsc", "scroll.zsc", "buttons.zsc", "plain_mouse.zsc",
                                           "reset_while_running.zsc"));

} // namespace
