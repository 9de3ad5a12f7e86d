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

// Entries of one instant keep the order they were recorded in, so every entry but a wire burst goes
// out at once; a burst follows whatever else happened at its instant, so it waits for the clock to
// move. One instant of any number of steps thus holds nothing back.
TEST(TimelineRelease, StepEntriesGoOutAtOnceAndWireBurstsWhenTheInstantEnds) {
    sim::Notebook nb;
    std::vector<Seen> streamed;
    nb.AddTimelineSink([&streamed](const sim::TimelineEntry& e) {
        streamed.push_back({e.time, e.kind, e.text});
    });
    for (int i = 0; i < 1000; ++i) {
        nb.Note("note " + std::to_string(i));
        ASSERT_EQ(streamed.size(), static_cast<std::size_t>(i + 1)) << "note " << i << " was held back";
    }
    nb.Record("event", "ZYRGesture_One_Tap");
    nb.Record("registry", "set [HKEY_CURRENT_USER\\Software] \"A\"=dword:00000001");
    ASSERT_EQ(streamed.size(), 1002u) << "cause and effect of one instant go out in the order recorded";
    EXPECT_EQ(streamed[1000].kind, "event");
    EXPECT_EQ(streamed[1001].kind, "registry");
    nb.Record("aux-in", "AA 00");
    nb.Note("same instant");
    ASSERT_EQ(streamed.size(), 1003u) << "the burst must wait: a later entry of this instant precedes it";
    EXPECT_EQ(streamed.back().text, "same instant");
    nb.Run(vclock::kMillisecond);
    nb.Note("later");
    ASSERT_EQ(streamed.size(), 1005u);
    EXPECT_EQ(streamed[1003].kind, "aux-in");
    EXPECT_EQ(streamed[1004].text, "later");
    nb.FlushTimeline();
    std::vector<Seen> rebuilt;
    for (const sim::TimelineEntry& e : nb.Timeline()) {
        rebuilt.push_back({e.time, e.kind, e.text});
    }
    EXPECT_EQ(streamed, rebuilt);
}

// A sink that records an entry of its own while it is handed one: the new entry follows, every sink
// sees the same order.
TEST(TimelineRelease, AnEntryRecordedByASinkFollowsInTheSameOrderForEverySink) {
    sim::Notebook nb;
    std::vector<std::string> first;
    std::vector<std::string> second;
    nb.AddTimelineSink([&](const sim::TimelineEntry& e) {
        first.push_back(e.text);
        if (e.text == "ping") {
            nb.Note("pong");
        }
    });
    nb.AddTimelineSink([&](const sim::TimelineEntry& e) { second.push_back(e.text); });
    nb.Note("ping");
    nb.Note("after");
    nb.FlushTimeline();
    const std::vector<std::string> expected = {"ping", "pong", "after"};
    EXPECT_EQ(first, expected);
    EXPECT_EQ(second, expected);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, TimelineStream,
                         ::testing::Values("first_touch.zsc", "scroll.zsc", "buttons.zsc", "plain_mouse.zsc",
                                           "reset_while_running.zsc"));

} // namespace
