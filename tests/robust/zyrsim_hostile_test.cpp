// zyrsim against a careless or hostile user: every input that loses or fails to write something
// ends with a clear first message and a non-zero exit, numbers out of range and UTF-16 files are
// refused, long error lists are cut short with a count, names are printed escaped, JSON lines stay
// JSON, and a replay says how late its bytes reached the driver.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/robust/json_check.h"
#include "tests/support/printable.h"

namespace {

// status stays -1 when the process did not exit normally. FirstErrorLine returns the whole of err
// when it holds no newline.
struct Result {
    int status = -1;
    std::string out;
    std::string err;
    std::string FirstErrorLine() const { return err.substr(0, err.find('\n')); }
};

// Paths are formed by appending a name directly to this folder.
std::string Folder() {
    return ::testing::TempDir();
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Truncation lets a name be reused with new contents. The files of a case array are written while
// the array is built, before any run.
std::string Write(const std::string& name, const std::string& text) {
    const std::string path = Folder() + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return path;
}

// Runs zyrsim with `args` (already quoted for the shell); standard output goes to `stdoutPath`
// (a file of the test's folder unless given, e.g. /dev/full).
Result Zyrsim(const std::string& args, const std::string& stdoutPath = std::string()) {
    // Every call reuses the same two capture files. Standard output is read back only when it went
    // to the test's own file, not to a device such as /dev/full.
    const std::string out = stdoutPath.empty() ? Folder() + "stdout.txt" : stdoutPath;
    const std::string err = Folder() + "stderr.txt";
    // args are pasted into a shell command as they stand, so callers must quote any path with
    // characters the shell would act on.
    const std::string command = std::string(ZYRSIM_PATH) + " " + args + " >" + out + " 2>" + err;
    const int raw = std::system(command.c_str());
    Result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    if (stdoutPath.empty()) {
        r.out = ReadAll(out);
    }
    r.err = ReadAll(err);
    return r;
}

// A last line without a newline is still returned, and empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

bool Printable(const std::string& text) {
    return zyrtest::PrintableAscii(text, true);
}

// ---- What could not be written ------------------------------------------------------------------

TEST(ZyrsimHostile, EveryFailedWriteEndsWithItsMessageAndStatusFive) {
    // a_folder serves both as a save target that cannot be replaced and as an SVG target that is a
    // directory.
    const std::string folder = Folder();
    ASSERT_EQ(::mkdir((folder + "a_folder").c_str(), 0700), 0);
    // The two-note script only gives the stdout cases some timeline to write.
    const std::string run = Write("small.zsc", "note before\nnote after\n");
    const struct {
        const char* name;
        std::string args;
        std::string stdoutPath;
        std::string firstLine; // the start of the first line on standard error
    } cases[] = {
        {"hive saved onto a folder", Write("save_folder.zsc", "note x\nregistry save a_folder\n"), "",
         "zyrsim: " + folder + "save_folder.zsc:2: the hive could not be saved to " + folder + "a_folder: "},
        {"hive saved onto a kernel file", Write("save_proc.zsc", "registry save /proc/version\n"), "",
         "zyrsim: " + folder + "save_proc.zsc:1: the hive could not be saved to /proc/version: "},
        {"hive saved into a missing folder", Write("save_missing.zsc", "registry save no/such/hive.reg\n"),
         "",
         "zyrsim: " + folder + "save_missing.zsc:1: the hive could not be saved to " + folder +
             "no/such/hive.reg: "},
        {"timeline to a full device", run, "/dev/full",
         "zyrsim: cannot write to standard output: No space left on device"},
        {"JSON timeline to a full device", "--json " + run, "/dev/full",
         "zyrsim: cannot write to standard output: No space left on device"},
        {"picture onto a folder", "--svg " + folder + "a_folder " + run, "",
         "zyrsim: cannot write the picture to " + folder + "a_folder: Is a directory"},
        {"picture into a missing folder", "--svg " + folder + "no/such/run.svg " + run, "",
         "zyrsim: cannot write the picture to " + folder + "no/such/run.svg: No such file or directory"},
        {"check whose hive is not saved",
         "check " + Write("check_save.zsc", "registry save a_folder\nexpect no event\n"), "",
         "FAIL " + folder + "check_save.zsc:1: the hive could not be saved to"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = Zyrsim(c.args, c.stdoutPath);
        EXPECT_EQ(r.status, 5) << r.err;
        // rfind(prefix, 0) == 0 checks that the first error line starts with the expected text;
        // the operating system's reason may follow it.
        EXPECT_EQ(r.FirstErrorLine().rfind(c.firstLine, 0), 0u) << r.err;
    }
    // After every attempt to write onto it, a_folder must still be a directory.
    struct stat info {};
    ASSERT_EQ(::stat((folder + "a_folder").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode)) << "the folder was replaced";
}

TEST(ZyrsimHostile, ASavedHiveIsThereAfterASuccessfulRun) {
    // The save name is relative, and the test looks for the file in the script's folder.
    const Result r = Zyrsim(
        Write("save_ok.zsc", "registry set HKEY_CURRENT_USER\\Software\\T V 7\nregistry save saved.reg\n"));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string saved = ReadAll(Folder() + "saved.reg");
    ASSERT_GT(saved.size(), 2u);
    // The saved hive begins with the two bytes FF FE, the UTF-16 byte-order mark.
    EXPECT_EQ(saved.substr(0, 2), "\xFF\xFE");
}

// ---- Input that is refused ---------------------------------------------------------------------

TEST(ZyrsimHostile, BadInputIsRefusedWithItsLineAndNothingRuns) {
    // Each ASCII character is followed by a zero byte, giving UTF-16 text without a mark; one case
    // also prefixes the mark.
    std::string utf16;
    for (char c : std::string("pad 0x50\npower-on\n")) {
        utf16 += std::string(1, c) + '\0';
    }
    // -18446744073709551615 is -(2^64 − 1), which wraps to 1 if negated in 64 bits. 4294967296 is
    // 2^32, one past the 32-bit range.
    const struct {
        const char* name;
        std::string file;
        std::string text;
        const char* firstLine; // after the file's path
    } cases[] = {
        {"a number wrapped by its sign", "wrap.zsc",
         "registry set HKEY_CURRENT_USER\\Software\\T V -18446744073709551615\n",
         ":1: bad value '-18446744073709551615'"},
        {"minus one", "minus.zsc", "registry set HKEY_CURRENT_USER\\Software\\T V -1\n",
         ":1: bad value '-1'"},
        {"beyond 32 bits", "big.zsc", "note ok\nregistry set HKEY_CURRENT_USER\\Software\\T V 4294967296\n",
         ":2: bad value '4294967296'"},
        {"UTF-16 with its mark", "mark.zsc", "\xFF\xFE" + utf16, ": UTF-16 text: save it as UTF-8"},
        {"UTF-16 without a mark", "bare.zsc", utf16, ": UTF-16 text: save it as UTF-8"},
    };
    // Every refusal must exit 2 and print exactly two lines, the error and the summary, with
    // nothing on standard output.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(c.file, c.text);
        const Result r = Zyrsim("run " + path);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.FirstErrorLine().rfind(path + c.firstLine, 0), 0u) << r.err;
        const std::vector<std::string> lines = Lines(r.err);
        ASSERT_EQ(lines.size(), 2u) << r.err;
        EXPECT_EQ(lines[1], "zyrsim: 1 error(s) in " + path + "; nothing was run");
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

// A fixed seed makes the 200,000 bytes the same on every run; each byte takes bits 16–23 of the
// state.
TEST(ZyrsimHostile, ABinaryFileGivesTwentyErrorsAndACount) {
    std::string binary;
    unsigned state = 12345;
    for (int i = 0; i < 200000; ++i) {
        state = state * 1103515245u + 12345u;
        binary.push_back(static_cast<char>(state >> 16));
    }
    const std::string path = Write("binary.zsc", binary);
    const Result r = Zyrsim("run " + path);
    EXPECT_EQ(r.status, 2);
    const std::vector<std::string> lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 22u) << r.err.substr(0, 3000);
    for (std::size_t i = 0; i < 20; ++i) {
        EXPECT_EQ(lines[i].rfind(path + ":", 0), 0u) << lines[i];
    }
    const std::string more = "zyrsim: ... and ";
    ASSERT_EQ(lines[20].rfind(more, 0), 0u) << lines[20];
    // stoul reads the leading digits of the count and stops at the text that follows.
    const unsigned long notShown = std::stoul(lines[20].substr(more.size()));
    EXPECT_GT(notShown, 100u);
    EXPECT_EQ(lines[21],
              "zyrsim: " + std::to_string(notShown + 20) + " error(s) in " + path + "; nothing was run");
    // Even the bytes of the binary file that are echoed in errors must come out as printable text.
    EXPECT_TRUE(Printable(r.err));
}

// ---- What is printed ---------------------------------------------------------------------------

TEST(ZyrsimHostile, NamesAndNotesArePrintedEscapedAndJsonStaysJson) {
    // The file name holds control bytes. The note mixes two bytes that are not UTF-8, a valid é
    // and the two bytes C2 9B.
    const std::string name = "esc\x1b[2J\x07name.zsc";
    // The literal is split before 2J because a hex escape takes every following hex digit, so
    // "\x9b2J" would not end at 9b.
    const std::string path = Write(name, "note bell \xFF\xFE caf\xC3\xA9 \xC2\x9B"
                                         "2J\nnote plain\n");
    // Single quotes keep the shell from acting on the name's bracket and control bytes.
    const std::string quoted = "'" + path + "'";
    const Result text = Zyrsim("run " + quoted);
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(text.out.find('\x07'), std::string::npos);
    // In text, é is printed as it is, while FF, FE and C2 9B become \x escapes; the note's text is
    // padded after its kind.
    EXPECT_NE(text.out.find("note     bell \\xff\\xfe caf\xC3\xA9 \\xc2\\x9b2J"), std::string::npos)
        << text.out;
    // The summary line names the file with its control bytes escaped as well.
    EXPECT_NE(text.out.find("-- " + Folder() + "esc\\x1b[2J\\x07name.zsc: 0 expectation(s) held"),
              std::string::npos)
        << text.out;

    const Result json = Zyrsim("run --json " + quoted);
    ASSERT_EQ(json.status, 0) << json.err;
    const std::vector<std::string> lines = Lines(json.out);
    ASSERT_GE(lines.size(), 2u);
    bool sawNote = false;
    for (const std::string& line : lines) {
        ASSERT_TRUE(robust_test::IsJson(line)) << line;
        sawNote = sawNote ||
                  line.find("\"text\":\"bell \\u00ff\\u00fe caf\xC3\xA9 \\u009b2J\"") != std::string::npos;
    }
    EXPECT_TRUE(sawNote) << json.out;
}

// ---- Replay timing -----------------------------------------------------------------------------

// Byte n of a capture at `perSecond` bytes a second, as three-byte packets of the plain mouse.
std::string Capture(int bytes, int perSecond) {
    std::string text;
    for (int n = 0; n < bytes; ++n) {
        // Byte n is stamped at n × 1,000,000 / perSecond microseconds and printed as milliseconds
        // with three decimals. For example, n = 3 at 1,500 a second gives 2000 µs, written
        // "2.000".
        const long long micros = static_cast<long long>(n) * 1000000 / perSecond;
        char line[48];
        std::snprintf(line, sizeof line, "%lld.%03lld %s\n", micros / 1000, micros % 1000,
                      n % 3 == 0   ? "08"
                      : n % 3 == 1 ? "01"
                                   : "00");
        text += line;
    }
    return text;
}

std::string NoteAfter(const std::string& out, const std::string& start) {
    const std::size_t at = out.find(start);
    // When no newline follows, the second find gives npos, and substr then returns the rest of
    // out.
    return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
}

TEST(ZyrsimHostile, AReplayKeepsItsCapturedTimesOrSaysHowLateItRan) {
    // Status 6 is expected only when the lag passes --max-lag. The unbounded 3,000-a-second case
    // runs just as late yet exits 0, and every case must still report all its bytes delivered.
    const struct {
        const char* name;
        int bytes;
        int perSecond;
        const char* maxLag;
        int status;
        double lowMs; // the largest delay the summary names, in milliseconds
        double highMs;
    } cases[] = {
        // Up to the link's maximum the wire follows the device's clock and keeps up: at most the
        // few microseconds the host's port accesses take.
        {"1,500 bytes a second", 6000, 1500, "1ms", 0, 0.0, 0.05},
        {"1,000 bytes a second", 3000, 1000, "1ms", 0, 0.0, 0.05},
        // Faster than any PS/2 device clocks: the bytes queue at 0.66 ms each, and the last of
        // 3,000 captured within a second arrives about 0.98 s late.
        {"3,000 bytes a second", 3000, 3000, "100ms", 6, 900.0, 1050.0},
        {"3,000 bytes a second without a bound", 3000, 3000, "", 0, 900.0, 1050.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write("replay.cap", Capture(c.bytes, c.perSecond));
        // An empty maxLag passes no --max-lag option at all.
        const std::string bound = c.maxLag[0] != '\0' ? std::string(" --max-lag ") + c.maxLag : std::string();
        const Result r = Zyrsim("replay " + path + " --model plain-mouse" + bound);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.out.find("replay: all " + std::to_string(c.bytes) + " byte(s) reached the driver"),
                  std::string::npos);
        const std::string note =
            NoteAfter(r.out, "replay: the largest delay behind the capture's times was ");
        // On failure only the last 2,000 characters of the output are shown.
        ASSERT_FALSE(note.empty()) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
        // stod reads the number after " was " and stops at the unit that follows.
        const double ms = std::stod(note.substr(note.find(" was ") + 5));
        EXPECT_GE(ms, c.lowMs) << note;
        EXPECT_LE(ms, c.highMs) << note;
        if (c.status == 6) {
            EXPECT_EQ(r.FirstErrorLine().rfind("zyrsim: the replay fell ", 0), 0u) << r.err;
            // The bound given as 100ms is restated in milliseconds with three decimals.
            EXPECT_NE(r.FirstErrorLine().find("more than --max-lag 100.000 ms"), std::string::npos) << r.err;
        } else {
            EXPECT_TRUE(r.err.empty()) << r.err;
        }
    }
}

} // namespace
