// zyrsim as a new user meets it: help, files that hold nothing to run or nothing to check, messages
// without raw bytes, and a replay that accounts for every byte.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/printable.h"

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

std::string WriteTemp(const std::string& name, const std::string& text) {
    const std::string path = ::testing::TempDir() + name;
    std::ofstream out(path, std::ios::binary);
    out << text;
    return path;
}

bool Printable(const std::string& text) {
    return zyrtest::PrintableAscii(text, true);
}

TEST(ZyrsimCli, HelpInEveryFormPrintsTheUsage) {
    for (const char* form : {"help", "-h", "--help", "check --help", "replay -h"}) {
        SCOPED_TRACE(form);
        const Result r = RunZyrsim(form);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.rfind("usage: zyrsim", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("zyrsim help"), std::string::npos) << r.out;
    }
}

TEST(ZyrsimCli, AFileWithNothingToRunOrCheckFails) {
    struct Case {
        const char* name;
        const char* command;
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"comments only", "run", "# nothing here\n\n   # still nothing\n", "holds no commands"},
        {"empty", "run", "", "holds no commands"},
        {"no expectation", "check", "pad 0x50\npower-on\ntouch 100,100\nlift\n",
         "holds no expectation; a check needs at least one 'expect' line"},
        // With CR line ends the whole file was one comment line: now its failing expectation runs.
        {"CR line ends", "check", "# a note\rpad 0x50\rpower-on\rexpect event ZYRGesture_One_Tap\r",
         "expect event ZYRGesture_One_Tap: failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = WriteTemp(std::string("nothing_") + c.command + ".zsc", c.text);
        const Result r = RunZyrsim(std::string(c.command) + " " + file);
        EXPECT_NE(r.status, 0) << r.out;
        EXPECT_EQ(r.out.find("PASS"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
}

TEST(ZyrsimCli, MessagesNeverCarryRawBytes) {
    const std::string scenario = WriteTemp("raw_bytes.zsc", "pad 0x50\npower-on \xff\x1b[2J\nwait 1\x00s\n");
    const std::string capture = WriteTemp("raw_bytes.cap", "1 3C\n2 \x9b\x07\n");
    const std::string cases[] = {
        "run " + scenario,
        "replay " + capture + " --model 0x50",
        "replay " + capture + " --model \xff\x1b",
        "run --\xfe" + scenario,
    };
    for (const std::string& args : cases) {
        const Result r = RunZyrsim(args);
        EXPECT_NE(r.status, 0) << r.out;
        EXPECT_TRUE(Printable(r.out)) << r.out;
        EXPECT_NE(r.out.find("\\x"), std::string::npos) << r.out;
    }
}

TEST(ZyrsimCli, ReplayOfBytesFasterThanTheWireDeliversEveryOne) {
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        // 3,000 bytes within 30 ms: the wire needs three seconds for them.
        text += std::to_string(i / 100) + " " + (i % 3 == 0 ? "08" : i % 3 == 1 ? "01" : "00") + "\n";
    }
    const std::string capture = WriteTemp("fast.cap", text);
    const Result r = RunZyrsim("replay " + capture + " --model plain-mouse");
    ASSERT_EQ(r.status, 0) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
    EXPECT_NE(r.out.find("replay: all 3000 byte(s) reached the driver"), std::string::npos);
    std::size_t reports = 0;
    for (std::size_t at = r.out.find("report   dx=+1"); at != std::string::npos;
         at = r.out.find("report   dx=+1", at + 1)) {
        ++reports;
    }
    EXPECT_GE(reports, 999u);
}

TEST(ZyrsimCli, RawBytesTheHostNeverTakesFailTheRunWithTheirCount) {
    const std::string scenario =
        WriteTemp("stuck.zsc", "pad plain-mouse\npower-on 1s\nremove\nraw 08 01 00 08 01 00\n");
    const Result r = RunZyrsim("run " + scenario);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("byte(s) of raw steps were not delivered"), std::string::npos) << r.out;
}

} // namespace
