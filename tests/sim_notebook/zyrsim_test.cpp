// zyrsim as a program: the bundled scenario runs and prints the aux traffic; a bad scenario is
// refused with its file and line and a non-zero exit status.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>
#include <string>

namespace {

struct Result {
    int status;
    std::string out;
};

// Builds a shell command from ZYRSIM_PATH and the arguments, with 2>&1 so that zyrsim's error
// messages land in out next to its normal output. It then reads the pipe in 4096-byte chunks until
// fread returns 0. The status stays -1 when popen itself fails.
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
    // WIFEXITED and WEXITSTATUS decode the wait status that pclose returns. A process ended by a
    // signal gives -1, which no test expects; the tests expect 0, 1, 2 or 4.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

// Rooted at ZYR_SOURCE_DIR, so the bundled scenario is found whatever the working directory of the
// test run.
const std::string kFirstTouch = std::string(ZYR_SOURCE_DIR) + "/tests/data/scenarios/first_touch.zsc";

TEST(Zyrsim, BundledScenarioRunsAndShowsTheAuxBytes) {
    const Result r = RunZyrsim(kFirstTouch);
    ASSERT_EQ(r.status, 0) << r.out;
    // The port driver's reset, the pad's reset answer and the start of the stack.
    EXPECT_NE(r.out.find("aux-out  FF"), std::string::npos) << r.out;
    // FA AA 00 is the reset answer: an acknowledgement, the self-test pass byte and device ID 0.
    EXPECT_NE(r.out.find("aux-in   FA AA 00"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("pnp      START_DEVICE -> STATUS_SUCCESS"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("note     line 8: touch 400,300"), std::string::npos) << r.out;
}

// TempDir's result is joined to the name with no separator added. The ofstream is closed when the
// function returns, so the text is flushed before zyrsim reads the file.
std::string WriteTemp(const std::string& name, const std::string& text) {
    const std::string path = ::testing::TempDir() + name;
    std::ofstream out(path);
    out << text;
    return path;
}

TEST(Zyrsim, JsonPrintsOneObjectPerLineWithTimeAndKind) {
    const Result r = RunZyrsim("run --json " + kFirstTouch);
    ASSERT_EQ(r.status, 0) << r.out;
    // Splits the JSON output into lines and checks each one as an object on its own.
    std::istringstream lines(r.out);
    std::string line;
    int count = 0;
    bool sawAux = false;
    bool sawReport = false;
    bool sawEvent = false;
    bool sawRegistry = false;
    while (std::getline(lines, line)) {
        SCOPED_TRACE(line);
        // Asserting here stops the loop before front() and back() are called, because they must
        // not be called on an empty string.
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.front(), '{');
        EXPECT_EQ(line.back(), '}');
        // rfind with position 0 can only match at the start, so this is a prefix test for {"t":.
        EXPECT_EQ(line.rfind("{\"t\":", 0), 0u);
        EXPECT_NE(line.find(",\"kind\":\""), std::string::npos);
        sawAux =
            sawAux || line.find("\"kind\":\"aux\",\"dir\":\"in\",\"bytes\":[250,170,0]") != std::string::npos;
        sawReport =
            sawReport ||
            line.find("\"kind\":\"report\",\"dx\":0,\"dy\":0,\"buttons\":[\"L-down\"]") != std::string::npos;
        sawEvent =
            sawEvent || line.find("\"name\":\"ZYRGesture_LeftButton_Down\",\"group\":\"gesture\",\"n\":1") !=
                            std::string::npos;
        sawRegistry = sawRegistry || line.find("\"kind\":\"registry\",\"op\":\"set\"") != std::string::npos;
        ++count;
    }
    EXPECT_GT(count, 10);
    EXPECT_TRUE(sawAux);
    EXPECT_TRUE(sawReport);
    EXPECT_TRUE(sawEvent);
    EXPECT_TRUE(sawRegistry);
}

TEST(Zyrsim, CheckPassesAGoodScenarioAndNamesTheFirstFailedLine) {
    // This scenario has one expectation, and it holds.
    const std::string good =
        WriteTemp("zyrsim_good.zsc", "pad plain-mouse\nfilter off\npower-on 500ms\nmouse 4 0\nwait 20ms\n"
                                     "expect report dx=4\n");
    const std::string bad =
        WriteTemp("zyrsim_fail.zsc", "pad plain-mouse\nfilter off\npower-on 500ms\nmouse 4 0\nwait 20ms\n"
                                     "expect report dx=4\nexpect report dx=9\n"
                                     "expect report dx=8\n");
    const Result pass = RunZyrsim("check " + good);
    EXPECT_EQ(pass.status, 0) << pass.out;
    EXPECT_NE(pass.out.find("PASS " + good + " (1 expectation(s))"), std::string::npos) << pass.out;

    // One run checks both files; exit status 4 marks a failed expectation, as opposed to 2 for a
    // refused file.
    const Result fail = RunZyrsim("check " + good + " " + bad);
    EXPECT_EQ(fail.status, 4) << fail.out;
    EXPECT_NE(fail.out.find("FAIL " + bad + ":7: expect report dx=9: failed: 0 matching"), std::string::npos)
        << fail.out;
    // No ":8:" in the output shows that checking stopped at the first failure instead of listing
    // all of them.
    EXPECT_EQ(fail.out.find(":8:"), std::string::npos) << "stops at the first failure";
    std::remove(good.c_str());
    std::remove(bad.c_str());
}

TEST(Zyrsim, ReplayFeedsCapturedBytesThroughTheDriver) {
    // One plain-mouse packet 08 05 FB, a byte every 300 us.
    const std::string capture = WriteTemp("zyrsim_capture.txt", "# t(ms) byte\n0 08\n0.3 05\n0.6 FB\n");
    const Result r = RunZyrsim("replay " + capture + " --model plain-mouse");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("aux-in   08 05 FB"), std::string::npos) << r.out;
    // The report search starts at this position, so the report must come after the captured bytes,
    // not before them.
    const auto bytes = r.out.find("aux-in   08 05 FB");
    ASSERT_NE(bytes, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("report   dx=", bytes), std::string::npos) << "the class driver got the packet";
    EXPECT_NE(r.out.find("note     replay: 3 byte(s) from " + capture), std::string::npos) << r.out;

    // A model code with no identity row is refused with exit 2, and the message lists the known
    // codes.
    const Result unknown = RunZyrsim("replay " + capture + " --model 0x99");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.out.find("unknown model code 0x99 (known: 0x20, 0x21"), std::string::npos)
        << unknown.out;

    const std::string broken = WriteTemp("zyrsim_broken.txt", "0 08\n1 GG\n");
    const Result bad = RunZyrsim("replay " + broken + " --model 0x50");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.out.find(broken + ":2: bad byte 'GG'"), std::string::npos) << bad.out;
    // No pnp line means the capture was refused before any simulation started.
    EXPECT_EQ(bad.out.find("pnp"), std::string::npos) << "nothing runs";
    std::remove(capture.c_str());
    std::remove(broken.c_str());
}

TEST(Zyrsim, SvgDrawsTracesPointerPathAndGestureMarks) {
    const std::string svg = ::testing::TempDir() + "zyrsim_first.svg";
    // The scenario path is given without a subcommand, together with --svg and a file to draw
    // into.
    const Result r = RunZyrsim(kFirstTouch + " --svg " + svg);
    ASSERT_EQ(r.status, 0) << r.out;
    std::ifstream in(svg);
    std::stringstream text;
    text << in.rdbuf();
    const std::string picture = text.str();
    EXPECT_EQ(picture.rfind("<svg", 0), 0u);
    EXPECT_NE(picture.find("stroke=\"#1f77b4\" points="), std::string::npos) << "a one-finger trace";
    EXPECT_NE(picture.find(">LeftButton_Down<"), std::string::npos) << "a gesture mark";
    EXPECT_NE(picture.find("</svg>"), std::string::npos);
    std::remove(svg.c_str());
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
    EXPECT_EQ(r.out.find("pnp"), std::string::npos) << "nothing was run";
    std::remove(path.c_str());
}

TEST(Zyrsim, MissingFileAndBadOptionsAreRefused) {
    // Exit 2 is for a file that cannot be used. Exit 1 is for bad invocations: no arguments, an
    // unknown option, check with no files, and replay without --model.
    EXPECT_EQ(RunZyrsim("/nonexistent/none.zsc").status, 2);
    EXPECT_EQ(RunZyrsim("").status, 1);
    EXPECT_EQ(RunZyrsim("--frobnicate " + kFirstTouch).status, 1);
    EXPECT_EQ(RunZyrsim("check").status, 1);
    EXPECT_EQ(RunZyrsim("replay " + kFirstTouch).status, 1) << "replay needs --model";
}

} // namespace
