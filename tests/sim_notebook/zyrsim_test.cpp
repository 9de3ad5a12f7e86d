// zyrsim as a program: the bundled scenario runs and prints the aux traffic; a bad scenario is
// refused with its file and line and a non-zero exit status.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Result {
    int status;
    std::string out;
};

Result RunZyrsim(const std::string& args) {
    const std::string command = std::string(ZYRSIM_PATH) + " " + args + " 2>&1";
    Result result{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        result.out.append(buffer, n);
    }
    const int raw = pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

const std::string kFirstTouch = std::string(ZYR_SOURCE_DIR) + "/tests/data/scenarios/first_touch.zsc";

TEST(Zyrsim, BundledScenarioRunsAndShowsTheAuxBytes) {
    const Result r = RunZyrsim(kFirstTouch);
    ASSERT_EQ(r.status, 0) << r.out;
    // The port driver's reset, the pad's reset answer and the start of the stack.
    EXPECT_NE(r.out.find("aux-out  FF"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("aux-in   FA AA 00"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("pnp      START_DEVICE -> STATUS_SUCCESS"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("note     line 7: touch 2000,2000"), std::string::npos) << r.out;
}

TEST(Zyrsim, JsonPrintsOneObjectPerLine) {
    const Result r = RunZyrsim("--json " + kFirstTouch);
    ASSERT_EQ(r.status, 0) << r.out;
    std::istringstream lines(r.out);
    std::string line;
    int count = 0;
    bool sawBytes = false;
    while (std::getline(lines, line)) {
        SCOPED_TRACE(line);
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.front(), '{');
        EXPECT_EQ(line.back(), '}');
        EXPECT_EQ(line.rfind("{\"time_ms\":", 0), 0u);
        sawBytes =
            sawBytes || line.find("\"kind\":\"aux-in\",\"detail\":\"FA AA 00\",\"bytes\":[250,170,0]") !=
                            std::string::npos;
        ++count;
    }
    EXPECT_GT(count, 10);
    EXPECT_TRUE(sawBytes);
}

TEST(Zyrsim, BadScenarioExitsNonZeroAndNamesTheLine) {
    const std::string path = ::testing::TempDir() + "zyrsim_bad.zsc";
    {
        std::ofstream out(path);
        out << "pad 0x50\npower-on\ntouch 10,10 squish\n";
    }
    const Result r = RunZyrsim(path);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find(path + ":3: unknown touch option 'squish'"), std::string::npos) << r.out;
    std::remove(path.c_str());
}

TEST(Zyrsim, MissingFileAndBadOptionsAreRefused) {
    EXPECT_EQ(RunZyrsim("/nonexistent/none.zsc").status, 2);
    EXPECT_EQ(RunZyrsim("").status, 1);
    EXPECT_EQ(RunZyrsim("--frobnicate " + kFirstTouch).status, 1);
}

} // namespace
