// The favourites launcher in the simulated notebook with the real control center: the bundled
// scenario, and what its timeline shows of the dialogs and the programs started.
#include "platform/kernel/km_sim.h"
#include "sim/scenario/scenario.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Texts(const sim::Notebook& notebook, const std::string& kind) {
    std::vector<std::string> texts;
    for (const sim::TimelineEntry& entry : notebook.Timeline()) {
        if (entry.kind == kind) {
            texts.push_back(entry.text);
        }
    }
    return texts;
}

int CountStarting(const std::vector<std::string>& texts, const std::string& prefix) {
    int count = 0;
    for (const std::string& text : texts) {
        count += text.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return count;
}

TEST(FavoritesSessionTest, GestureOpensThePopupAndSavesReachTheControlCenter) {
    const sim::scenario::ParseResult parsed = sim::scenario::LoadScenario(
        std::string(ZYR_SOURCE_DIR) + "/tests/data/scenarios/favorites/launcher.zsc");
    ASSERT_TRUE(parsed.ok()) << parsed.errors.front();
    sim::scenario::RunOptions options;
    options.factoryFile = ZYR_FACTORY_REG;
    sim::scenario::Runner runner(parsed.scenario, options);
    ASSERT_TRUE(runner.Run()) << runner.Error();

    const std::vector<std::string> dialogs = Texts(runner.Machine(), "dialog");
    // Five covers: four pop-ups (the last cover finds the list empty), two of them replaced by the
    // settings dialog.
    EXPECT_EQ(CountStarting(dialogs, "open 4001"), 4);
    EXPECT_EQ(CountStarting(dialogs, "open 4000"), 2);
    EXPECT_EQ(CountStarting(dialogs, "close 4000 result 1"), 2); // both saved
    // What the dialogs showed when looked at.
    std::vector<std::string> views;
    for (const std::string& text : dialogs) {
        if (text.rfind("\"My Favorites Setting\"", 0) == 0) {
            views.push_back(text);
        }
    }
    ASSERT_EQ(views.size(), 5u);
    EXPECT_NE(views[0].find("rows [iexplore/Application]"), std::string::npos) << views[0];
    EXPECT_NE(views[1].find("rows [iexplore/Application | notes/Application]"), std::string::npos)
        << views[1];
    EXPECT_NE(views[2].find("rows [iexplore/Application | notes/Application]"), std::string::npos)
        << views[2];
    EXPECT_NE(views[3].find("rows [notes/Application * | iexplore/Application]"), std::string::npos)
        << views[3];
    EXPECT_NE(views[4].find("rows []"), std::string::npos) << views[4];
    EXPECT_NE(views[1].find("enabled [Save, Cancel, Add, Modify, Delete, Up, Down]"), std::string::npos)
        << views[1];

    const std::vector<std::string> starts = Texts(runner.Machine(), "shell");
    ASSERT_EQ(starts.size(), 2u);
    for (const std::string& start : starts) {
        EXPECT_EQ(start, "start \"C:\\Program Files\\Internet Explorer\\iexplore.exe\" in "
                         "\"C:\\Program Files\\Internet Explorer\"");
    }
}

} // namespace
