// The fuzzers' seeds for the scenario parser and the scenario runner stay good scenarios: a seed
// that no longer parses, or whose expectations no longer hold, starts the fuzzer on an error path
// only. The runner's seeds run as the runner's fuzz target runs them: without the control center,
// no history kept, every expectation evaluated.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/kernel/km_sim.h"
#include "sim/scenario/scenario.h"

namespace {

namespace sc = sim::scenario;

std::vector<std::string> Seeds(const std::string& corpus) {
    std::vector<std::string> paths;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(ZYR_SOURCE_DIR) + "/fuzz/corpus/" + corpus)) {
        paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(FuzzSeeds, ParserSeedsAreGoodScenarios) {
    const std::vector<std::string> seeds = Seeds("scenario");
    ASSERT_FALSE(seeds.empty());
    for (const std::string& seed : seeds) {
        const sc::ParseResult parsed = sc::LoadScenario(seed);
        EXPECT_TRUE(parsed.ok()) << seed << ": " << (parsed.ok() ? std::string() : parsed.errors.front());
        EXPECT_FALSE(parsed.scenario.steps.empty()) << seed;
    }
}

TEST(FuzzSeeds, RunnerSeedsRunAndHoldTheirExpectations) {
    const std::vector<std::string> seeds = Seeds("scenario_run");
    ASSERT_FALSE(seeds.empty());
    for (const std::string& seed : seeds) {
        sc::ParseResult parsed = sc::LoadScenario(seed);
        if (!parsed.ok()) {
            ADD_FAILURE() << seed << ": " << parsed.errors.front();
            continue;
        }
        parsed.scenario.controlCenter = false;
        km::ResetMachine();
        {
            sc::RunOptions options;
            options.stopAtFirstFailure = false;
            options.factoryFile = ZYR_FACTORY_REG;
            options.keepHistory = false;
            sc::Runner runner(parsed.scenario, options);
            EXPECT_TRUE(runner.Run()) << seed << ": " << runner.Error();
            for (const std::string& failure : runner.Failures()) {
                ADD_FAILURE() << seed << ": " << failure;
            }
        }
        km::ResetMachine();
    }
}

} // namespace
