// zyrsim's input on the API: every line end, refused control characters, stated limits on time
// and file sizes, escaped messages, every replayed or raw byte delivered (or counted when it cannot
// be), and expectations that count as the run streams.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/host_registry.h"
#include "platform/kernel/km_sim.h"
#include "sim/scenario/capture.h"
#include "sim/scenario/scenario.h"
#include "sim/scenario/timeline_format.h"
#include "tests/robust/json_check.h"
#include "tests/support/printable.h"

namespace {

namespace sc = sim::scenario;
using sc::StepKind;

// No byte outside printable ASCII: what a message may carry to a terminal.
bool Printable(const std::string& text) {
    // Output of the scenario and capture parsers is checked here with the second argument false;
    // the command-line test calls the same helper with true.
    return zyrtest::PrintableAscii(text, false);
}

// Joins the errors one per line, so a failed assertion prints all of them rather than only the
// first.
std::string AllErrors(const std::vector<std::string>& errors) {
    std::string out;
    for (const std::string& e : errors) {
        out += e + "\n";
    }
    return out;
}

// ---- Line ends and control characters -----------------------------------------------------------

TEST(ScenarioInput, EveryLineEndGivesTheSameStepsAndLines) {
    const char* const kEnds[] = {"\n", "\r\n", "\r"};
    for (const char* end : kEnds) {
        for (const char* other : kEnds) {
            // The label tells CRLF from CR by whether a second character follows the CR.
            SCOPED_TRACE(std::string("ends ") + (end[0] == '\r' ? (end[1] ? "CRLF" : "CR") : "LF") + " and " +
                         (other[0] == '\r' ? (other[1] ? "CRLF" : "CR") : "LF"));
            const std::string text = std::string("pad 0x50") + end + "power-on" + other + "# a comment" +
                                     end + end + "wait 10ms" + end + "expect aux in FA";
            const sc::ParseResult r = sc::ParseScenario(text, "ends.zsc");
            ASSERT_TRUE(r.ok()) << AllErrors(r.errors);
            ASSERT_EQ(r.scenario.steps.size(), 4u);
            const StepKind kinds[] = {StepKind::Pad, StepKind::PowerOn, StepKind::Wait, StepKind::Expect};
            const int lines[] = {1, 2, 5, 6};
            for (std::size_t i = 0; i < 4; ++i) {
                EXPECT_EQ(r.scenario.steps[i].kind, kinds[i]) << i;
                EXPECT_EQ(r.scenario.steps[i].line, lines[i]) << i;
            }
        }
    }
}

TEST(ScenarioInput, ControlCharacterInALineIsRefusedWithLineAndColumn) {
    struct Case {
        std::string line;
        int column;
        const char* escaped;
    };
    // The literals are split so that the digit or letter after an escape is not read into it, and
    // the NUL case passes an explicit length so the byte survives.
    const Case cases[] = {
        {std::string("wait 1\0"
                     "0ms",
                     10),
         7, "\\x00"},
        {"note a\x01"
         "b",
         7, "\\x01"},
        {"\x1bwait 10ms", 1, "\\x1b"},
        {"power-on\x7f", 9, "\\x7f"},
        {"wait 10ms\x0c", 10, "\\x0c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.escaped);
        const sc::ParseResult r = sc::ParseScenario("pad 0x50\n" + c.line + "\nwait 5ms\n", "ctl.zsc");
        // The line after the bad one parses cleanly, so exactly one error is expected; it must
        // start with the file, line and column and the escaped byte.
        ASSERT_EQ(r.errors.size(), 1u) << AllErrors(r.errors);
        const std::string want =
            "ctl.zsc:2: column " + std::to_string(c.column) + ": control character " + c.escaped;
        EXPECT_EQ(r.errors[0].rfind(want, 0), 0u) << r.errors[0];
        EXPECT_TRUE(Printable(r.errors[0])) << r.errors[0];
    }
    // A tab separates words as a space does.
    EXPECT_TRUE(sc::ParseScenario("pad 0x50\npower-on\twait\n", "tab.zsc").errors.size() == 1);
    // A tab between a command and its argument is accepted. In the check above, "power-on"
    // followed by a tab and "wait" yields one error, showing the tab split the words.
    EXPECT_TRUE(sc::ParseScenario("pad\t0x50\npower-on\t1s\n", "tab.zsc").ok());
}

// Both the lines and the file name carry invalid bytes. Every message must stay printable and show
// the name's 0xff as \xff, whichever line failed.
TEST(ScenarioInput, MessagesQuoteUnreadableBytesWithEscapes) {
    const std::string bad[] = {"pad 0x\xff\xfe", "wait 10\xc3\xa9s", "touch 1,2 w\x80=3", "quirk \xff"};
    for (const std::string& line : bad) {
        const sc::ParseResult r = sc::ParseScenario(line + "\n", "esc\xff.zsc");
        ASSERT_FALSE(r.ok());
        for (const std::string& e : r.errors) {
            EXPECT_TRUE(Printable(e)) << e;
            EXPECT_NE(e.find("\\xff"), std::string::npos) << e; // the file name, escaped
        }
    }
    // The capture error quotes the whole bad token in single quotes with both bytes escaped.
    const sc::Capture capture = sc::ParseCapture("1 3C\n2 \xff\xfe\n", "cap.txt");
    ASSERT_FALSE(capture.ok());
    EXPECT_NE(capture.errors[0].find("'\\xff\\xfe'"), std::string::npos) << capture.errors[0];
    host::HostRegistry hive;
    host::RegTextError error;
    // A key name with bytes 0xff and 0x01 must come back escaped in the registry loader's error
    // text too.
    EXPECT_FALSE(hive.LoadText("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_\xff\x01]\r\n", &error));
    EXPECT_TRUE(Printable(error.ToString())) << error.ToString();
    EXPECT_NE(error.ToString().find("HKEY_\\xff\\x01"), std::string::npos) << error.ToString();
}

// ---- Limits on time and files -------------------------------------------------------------------

TEST(ScenarioInput, WaitsStrokesAndTheWholeRunHaveStatedLimits) {
    struct Case {
        const char* text;
        // An empty string marks a case that must parse without errors; otherwise the text must
        // appear in the last error.
        const char* error; // empty: accepted
    };
    const Case cases[] = {
        {"wait 86000s\n", ""},
        {"wait 86401s\n", "a wait or settle time lasts at most 86400s"},
        {"wait 999999999s\n", "a wait or settle time lasts at most 86400s"},
        {"touch 100,100\nmove 200,200 over 60s\n", ""},
        {"touch 100,100\nmove 200,200 over 61s\n", "a stroke lasts at most 60s"},
        {"touch 100,100\narc around 300,300 by 90 over 999999s\n", "a stroke lasts at most 60s"},
        {"scroll up over 120s\n", "a stroke lasts at most 60s"},
        {"wait 86000s\nwait 401s\n", "add up to more than 86400s of virtual time"},
        {"sleep\nwake 86401s\n", "a wait or settle time lasts at most 86400s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const sc::ParseResult r = sc::ParseScenario(std::string("pad 0x50\npower-on\n") + c.text, "t.zsc");
        if (c.error[0] == '\0') {
            EXPECT_TRUE(r.ok()) << AllErrors(r.errors);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_NE(r.errors.back().find(c.error), std::string::npos) << r.errors.back();
        }
    }
    // Nineteen waits that would wrap the 64-bit clock: each is refused, none is skipped silently.
    std::string many = "pad 0x50\npower-on 1s\nwait 86000s\n";
    for (int i = 0; i < 19; ++i) {
        many += "wait 86000s\n";
    }
    const sc::ParseResult r = sc::ParseScenario(many, "many.zsc");
    ASSERT_EQ(r.errors.size(), 19u) << AllErrors(r.errors);
    EXPECT_EQ(r.errors[0].rfind("many.zsc:4: the scenario's waits and strokes add up to more than 86400s", 0),
              0u)
        << r.errors[0];
}

// Only the timers that really fire cost anything: without the control center's timers a virtual day
// passes at once (the control center's own timers make it slower, as they fire every 200 ms).
TEST(ScenarioInput, AWaitOfAVirtualDayRunsToItsEnd) {
    // With the control center off and no history kept, a wait of 86000s must run to completion:
    // the clock ends at least that far on and the single expectation passes.
    const sc::ParseResult parsed = sc::ParseScenario(
        "pad 0x50\ncontrol-center off\npower-on\nwait 86000s\nexpect no event\n", "day.zsc");
    ASSERT_TRUE(parsed.ok()) << AllErrors(parsed.errors);
    sc::RunOptions options;
    options.factoryFile = ZYR_FACTORY_REG;
    options.keepHistory = false;
    sc::Runner runner(parsed.scenario, options);
    ASSERT_TRUE(runner.Run()) << runner.Error();
    EXPECT_GE(vclock::Now(), 86000 * vclock::kSecond);
    EXPECT_EQ(runner.ExpectationsPassed(), 1);
}

TEST(ScenarioInput, FilesThatNeverEndAreRefusedWithTheLimit) {
    // /dev/zero never ends, so each loader must stop at its size limit and report it once.
    // Scenario files and registry loads inside a scenario stop at 16 MiB; registry files loaded
    // directly stop at 64 MiB.
    const sc::ParseResult scenario = sc::LoadScenario("/dev/zero");
    ASSERT_EQ(scenario.errors.size(), 1u);
    EXPECT_NE(scenario.errors[0].find("larger than 16 MiB"), std::string::npos) << scenario.errors[0];

    const sc::ParseResult load = sc::ParseScenario("registry load /dev/zero\n", "reg.zsc");
    ASSERT_EQ(load.errors.size(), 1u);
    EXPECT_NE(load.errors[0].find("larger than 16 MiB"), std::string::npos) << load.errors[0];

    host::HostRegistry hive;
    host::RegTextError error;
    EXPECT_FALSE(hive.LoadFile("/dev/zero", &error));
    EXPECT_NE(error.what.find("larger than 64 MiB"), std::string::npos) << error.what;
}

TEST(CaptureInput, LongLinesControlCharactersAndLimitsAreErrors) {
    struct Case {
        std::string text;
        const char* error;
    };
    // The first case mixes CR, CRLF and LF and must still yield three bytes. The NUL in "2 3\0D"
    // is at index 3, hence column 4. An error leaves no bytes behind, not even those of earlier
    // good lines.
    const Case cases[] = {
        {"1 3C\r2 3D\r\n3 3E\n", ""},
        {std::string("1 3C\n2 3\0D\n", 11), "2: column 4: control character \\x00"},
        {std::string(70000, '1') + " 3C\n", "longer than 65536 bytes"},
        {"1 3C\n0 3D\n", "time goes backwards"},
        {"0 3C\n86401s 3D\n", "spans more than 86400s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const sc::Capture capture = sc::ParseCapture(c.text, "c.txt");
        if (c.error[0] == '\0') {
            ASSERT_TRUE(capture.ok()) << AllErrors(capture.errors);
            EXPECT_EQ(capture.bytes.size(), 3u);
        } else {
            ASSERT_FALSE(capture.ok());
            EXPECT_NE(capture.errors[0].find(c.error), std::string::npos) << capture.errors[0];
            EXPECT_TRUE(capture.bytes.empty());
        }
    }
    // 4096 NUL bytes against a limit of 1024 must end with a "larger than" error; the callback
    // ignores any bytes it is handed.
    std::istringstream zero(std::string(4096, '\0'));
    std::vector<std::string> errors;
    sc::ScanCapture(
        zero, "z", 1024, [](vclock::Time, std::uint8_t) {}, &errors);
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().find("larger than"), std::string::npos) << errors.back();
}

// ---- Every byte delivered -----------------------------------------------------------------------

struct Counts {
    // reports counts timeline entries of kind "report". bytesIn counts wire bytes whose toDevice
    // flag is false, so bytes sent to the device are left out.
    long reports = 0;
    long bytesIn = 0;
};

// A runner on a powered notebook with a plain mouse (3-byte packets: every third byte a report).
struct PlainMouseRun {
    // Declared before runner, so it is constructed first and destroyed last.
    sc::ParseResult parsed;
    std::unique_ptr<sc::Runner> runner;
    Counts counts;

    // The sinks capture a pointer to this object's counts. The object must therefore stay where it
    // was built: a moved-from copy would leave the sinks writing to the old counts.
    explicit PlainMouseRun(const std::string& extra = {}, bool history = true) {
        parsed = sc::ParseScenario("pad plain-mouse\npower-on 1s\n" + extra, "mouse.zsc");
        sc::RunOptions options;
        options.factoryFile = ZYR_FACTORY_REG;
        options.keepHistory = history;
        runner = std::make_unique<sc::Runner>(parsed.scenario, options);
        Counts* c = &counts;
        runner->Machine().AddEntrySink(
            [c](const sim::TimelineEntry& e) { c->reports += e.kind == "report"; });
        runner->Machine().AddWireSink(
            [c](const sim::I8042::WireByte& b) { c->bytesIn += b.toDevice ? 0 : 1; });
    }
};

// Makes packets times three bytes, 08 01 00 repeated, with byte i at time i times spacing. For
// example, two packets with spacing 0 give six bytes, all at time 0.
std::vector<std::pair<vclock::Time, std::uint8_t>> Packets(int packets, vclock::Time spacing) {
    std::vector<std::pair<vclock::Time, std::uint8_t>> bytes;
    for (int i = 0; i < packets * 3; ++i) {
        const std::uint8_t value = i % 3 == 0 ? 0x08 : i % 3 == 1 ? 0x01 : 0x00; // dx = +1
        bytes.emplace_back(static_cast<vclock::Time>(i) * spacing, value);
    }
    return bytes;
}

// One case puts all bytes at the same instant, one spaces them 100 µs apart, about ten times
// faster than the wire, and one spaces them 7 ms apart, slower than the wire. The machine is reset
// before and after each case, and the inner block destroys the runner before the second reset.
TEST(ReplayDelivery, EveryByteReachesTheDriverAtTheWiresPace) {
    struct Case {
        const char* name;
        int packets;
        vclock::Time spacing;
    };
    const Case cases[] = {
        {"all at one instant", 1000, 0},
        {"ten times the wire's rate", 1000, 100 * vclock::kMicrosecond},
        {"slower than the wire", 100, 7 * vclock::kMillisecond},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        km::ResetMachine();
        {
            PlainMouseRun run;
            ASSERT_TRUE(run.runner->Run()) << run.runner->Error();
            // The counts from power-on are taken first and subtracted, so only the fed bytes are
            // compared. For 1000 packets that means 3000 bytes in, 1000 reports and at least 3000
            // ms of virtual time.
            const Counts before = run.counts;
            const vclock::Time start = vclock::Now();
            const sc::Runner::FeedResult fed = run.runner->FeedBytes(Packets(c.packets, c.spacing));
            EXPECT_EQ(fed.fed, static_cast<std::uint64_t>(c.packets) * 3);
            EXPECT_EQ(fed.notDelivered, 0u);
            EXPECT_EQ(run.counts.bytesIn - before.bytesIn, c.packets * 3);
            EXPECT_EQ(run.counts.reports - before.reports, c.packets);
            // The wire takes about a millisecond a byte: the run lasted at least that long.
            EXPECT_GE(vclock::Now() - start, static_cast<vclock::Time>(c.packets) * 3 * vclock::kMillisecond);
        }
        km::ResetMachine();
    }
}

// One raw step carries 1500 packets, 4500 bytes. Run must not return until every byte was taken
// and turned into one of the 1500 reports.
TEST(ReplayDelivery, RawBytesAllArriveBeforeTheRunEnds) {
    std::string raw = "raw";
    for (int i = 0; i < 1500; ++i) {
        raw += " 08 01 00";
    }
    PlainMouseRun run(raw + "\n");
    ASSERT_TRUE(run.runner->Run()) << run.runner->Error();
    EXPECT_EQ(run.runner->RawBytesNotDelivered(), 0u);
    EXPECT_EQ(run.counts.reports, 1500);
}

// With the device removed, Run must fail and name the undelivered raw bytes. Bytes fed afterwards
// are also all counted: 100 packets give 300 fed and 300 not delivered.
TEST(ReplayDelivery, BytesTheHostNeverTakesAreCountedNotDropped) {
    // After the device is removed nobody reads the aux port: the bytes stay in the pad.
    PlainMouseRun run("remove\nraw 08 01 00 08 01 00 08 01 00\n");
    EXPECT_FALSE(run.runner->Run());
    EXPECT_GT(run.runner->RawBytesNotDelivered(), 0u);
    EXPECT_NE(run.runner->Error().find("byte(s) of raw steps were not delivered"), std::string::npos)
        << run.runner->Error();
    const sc::Runner::FeedResult fed = run.runner->FeedBytes(Packets(100, 0));
    EXPECT_EQ(fed.fed, 300u);
    EXPECT_EQ(fed.notDelivered, 300u);
}

// The raw step holds 400 packets, 1200 bytes; at about a millisecond a byte, the 1500 ms wait lets
// them all arrive. The 4-byte sequence 08 01 00 08 starts at every packet but the last, hence
// count=399.
TEST(ReplayDelivery, WithoutHistoryNothingGrowsAndExpectationsStillCount) {
    std::string text = "wait 10ms\n";
    text += "raw";
    for (int i = 0; i < 400; ++i) {
        text += " 08 01 00";
    }
    text += "\nwait 1500ms\nexpect report count=400\nexpect report dx=1 count>=399\nexpect aux in 08 01 00 "
            "08 count=399\n";
    PlainMouseRun run(text, false);
    ASSERT_TRUE(run.runner->Run()) << run.runner->Error();
    // All three expectations are tallied while the run streams, yet every store checked below
    // stays empty because history is off.
    EXPECT_EQ(run.runner->ExpectationsPassed(), 3);
    sim::Notebook& nb = run.runner->Machine();
    EXPECT_TRUE(nb.Entries().empty());
    EXPECT_TRUE(nb.Timeline().empty());
    EXPECT_TRUE(nb.ClassReports().empty());
    EXPECT_TRUE(nb.Controller().Wire().empty());
    EXPECT_TRUE(nb.Controller().Accesses().empty());
    EXPECT_TRUE(run.runner->Frames().empty());
}

// ---- Expectations that count as the run goes --------------------------------------------------

TEST(Tally, AuxSequencesCountEveryPlaceTheyEndIncludingOverlaps) {
    // Each place where the pattern ends counts, including overlaps. AA AA AA holds AA AA ending at
    // its second and third bytes, so the count is 2. A pattern longer than the stream, or an empty
    // stream, gives 0.
    struct Case {
        std::vector<std::uint8_t> stream;
        std::vector<std::uint8_t> pattern;
        long count;
    };
    const Case cases[] = {
        {{0xAA, 0xAA, 0xAA}, {0xAA, 0xAA}, 2},
        {{0xFA, 0xAA, 0x00, 0xFA, 0xAA, 0x00}, {0xAA, 0x00}, 2},
        {{0x01, 0x02, 0x01, 0x02, 0x01}, {0x01, 0x02, 0x01}, 2},
        {{0x01}, {0x01, 0x02}, 0},
        {{}, {0x01}, 0},
    };
    for (const Case& c : cases) {
        sc::Expectation e;
        e.kind = sc::ExpectKind::Aux;
        e.bytes = c.pattern;
        e.count = {sc::Relation::Eq, c.count};
        sc::Tally tally(e);
        // A tally expecting one more than the true count must fail, and its description must
        // report the count it actually saw.
        sc::Expectation wrong = e;
        wrong.count.value = c.count + 1;
        sc::Tally wrongCount(wrong);
        for (std::uint8_t b : c.stream) {
            tally.SeeWire({0, false, b});
            tally.SeeWire({0, true, b}); // the other direction counts not
            wrongCount.SeeWire({0, false, b});
        }
        host::HostRegistry hive;
        std::string seen;
        EXPECT_TRUE(tally.Holds(hive, &seen)) << seen;
        EXPECT_FALSE(wrongCount.Holds(hive, &seen));
        EXPECT_NE(seen.find("count " + std::to_string(c.count)), std::string::npos) << seen;
    }
}

// ---- Numbers, encodings and escapes ---------------------------------------------------------------

// A registry value given as a number is stored as that number or refused with its line: never
// wrapped around (a minus sign, a number beyond 32 bits) and never read as octal.
TEST(ScenarioInput, RegistrySetNumbersAreStoredExactlyOrRefused) {
    // Plain numbers are decimal even with a leading zero, so 010 is stored as 0000000a. A 0x
    // prefix and dword: are read as hex. Signs, an empty number, values beyond 32 bits and
    // trailing letters are refused with the file and line.
    const struct {
        const char* value;
        const char* stored; // the dword the import carries; null: refused
    } cases[] = {
        {"0", "dword:00000000"},
        {"4294967295", "dword:ffffffff"},
        {"0xFFFFFFFF", "dword:ffffffff"},
        {"010", "dword:0000000a"},
        {"dword:1F", "dword:0000001f"},
        {"dword:ffffffff", "dword:ffffffff"},
        {"-1", nullptr},
        {"-18446744073709551615", nullptr},
        {"18446744073709551617", nullptr},
        {"4294967296", nullptr},
        {"+5", nullptr},
        {"0x", nullptr},
        {"dword:-1", nullptr},
        {"dword:-FFFFFFFFFFFFFFFF", nullptr},
        {"dword:100000000", nullptr},
        {"dword:", nullptr},
        {"12abc", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const sc::ParseResult r = sc::ParseScenario(
            std::string("registry set HKEY_CURRENT_USER\\Software\\T Value ") + c.value, "n.zsc");
        if (c.stored == nullptr) {
            ASSERT_EQ(r.errors.size(), 1u);
            EXPECT_EQ(r.errors[0].rfind("n.zsc:1: bad value '", 0), 0u) << r.errors[0];
            continue;
        }
        ASSERT_TRUE(r.ok()) << AllErrors(r.errors);
        ASSERT_EQ(r.scenario.steps.size(), 1u);
        // The step's text carries the value in registry import form, "Value"=dword: followed by
        // eight hex digits.
        EXPECT_NE(r.scenario.steps[0].text.find(std::string("\"Value\"=") + c.stored), std::string::npos)
            << r.scenario.steps[0].text;
    }
}

TEST(ScenarioInput, Utf16TextIsRefusedOnceWithWhatToDo) {
    // Each character of three plain lines is widened to two bytes. Little-endian puts the NUL
    // after the character and big-endian before it; each gets its byte-order mark, while bare is
    // little-endian without one.
    const std::string lines = "pad 0x50\npower-on\nwait 10ms\n";
    std::string le = "\xFF\xFE";
    std::string be = "\xFE\xFF";
    std::string bare;
    for (char c : lines) {
        le += std::string(1, c) + '\0';
        be += std::string(1, '\0') + c;
        bare += std::string(1, c) + '\0';
    }
    const struct {
        const char* name;
        std::string text;
        bool utf16;
    } cases[] = {
        {"little-endian with its mark", le, true},
        {"big-endian with its mark", be, true},
        {"little-endian without a mark", bare, true},
        {"UTF-8", lines, false},
        {"UTF-8 with accents", "note caf\xC3\xA9 \xC3\xA0 la carte\n", false},
        {"one character", std::string("p\0", 2), false},
    };
    // A lone "p" followed by NUL is too short to be taken as UTF-16. For UTF-16 input the parser
    // gives exactly one error, not one per line, and no steps; the other cases only check the
    // detection.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sc::LooksUtf16(c.text), c.utf16);
        const sc::ParseResult r = sc::ParseScenario(c.text, "wide.zsc");
        if (c.utf16) {
            ASSERT_EQ(r.errors.size(), 1u) << AllErrors(r.errors);
            EXPECT_EQ(r.errors[0], "wide.zsc: UTF-16 text: save it as UTF-8");
            EXPECT_TRUE(r.scenario.steps.empty());
        }
    }
    // The capture scanner refuses the same bare UTF-16 text with a single error, and its return
    // value is 0.
    std::istringstream capture(bare);
    std::vector<std::string> errors;
    EXPECT_EQ(sc::ScanCapture(
                  capture, "wide.cap", 1 << 20, [](vclock::Time, std::uint8_t) {}, &errors),
              0u);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "wide.cap: UTF-16 text: save it as UTF-8");
}

// The readable timeline keeps well-formed UTF-8 and writes every control character and every
// stray byte as \xHH; the JSON form stays JSON whatever the bytes.
TEST(TimelineText, ControlCharactersAndBrokenUtf8AreEscaped) {
    // Well-formed two-, three- and four-byte sequences pass through unchanged. ESC, tab, DEL and a
    // C1 control encoded as C2 9B are escaped byte by byte, as are stray, truncated, overlong,
    // surrogate and beyond-range sequences.
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain text", "plain text"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\x1B[2Jcleared", "\\x1b[2Jcleared"},
        {"tab\there", "tab\\x09here"},
        {"del\x7F", "del\\x7f"},
        {"csi \xC2\x9B"
         "2J",
         "csi \\xc2\\x9b2J"},
        {"bad \xFF\xFE end", "bad \\xff\\xfe end"},
        {"cut \xE2\x82", "cut \\xe2\\x82"},
        {"overlong \xC0\xAF", "overlong \\xc0\\xaf"},
        {"surrogate \xED\xA0\x80", "surrogate \\xed\\xa0\\x80"},
        {"beyond \xF4\x90\x80\x80", "beyond \\xf4\\x90\\x80\\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(sc::EscapeText(c.text), c.shown);
        sim::TimelineEntry entry;
        entry.kind = "note";
        entry.text = c.text;
        // The readable line must end with the escaped text, and the JSON form must parse whatever
        // the text holds.
        const std::string line = sc::FormatTimelineText(entry);
        EXPECT_EQ(line.substr(line.size() - c.shown.size()), c.shown);
        EXPECT_TRUE(robust_test::IsJson(sc::FormatTimelineJson(entry))) << sc::FormatTimelineJson(entry);
    }
    // Every single byte and every pair of bytes, in a note and in a registry change's fields.
    for (int a = 0; a < 256; ++a) {
        // b steps by 7, giving 37 second bytes from 0 to 252 for each first byte, 9472 entries in
        // all. The name field is spliced into the JSON as JsonEscape wrote it, so its output must
        // itself be valid string content.
        for (int b = 0; b < 256; b += 7) {
            sim::TimelineEntry entry;
            entry.kind = "registry";
            entry.text = std::string(1, static_cast<char>(a)) + static_cast<char>(b);
            entry.fieldsJson = "\"name\":\"" + sc::JsonEscape(entry.text) + "\"";
            const std::string json = sc::FormatTimelineJson(entry);
            ASSERT_TRUE(robust_test::IsJson(json)) << a << " " << b << ": " << json;
        }
    }
}

// The device drives the wire's clock: its byte time is taken within the PS/2 range.
TEST(WireClock, TheByteTimeFollowsTheDeviceWithinThePs2Range) {
    // A device byte time below the fastest is raised to kFastestByteTime; above 1100 µs it is
    // lowered to kSlowestByteTime; in between it is taken as is.
    const vclock::Time us = vclock::kMicrosecond;
    const struct {
        vclock::Time device;
        vclock::Time wire;
    } cases[] = {
        {0, sim::I8042::kFastestByteTime},
        {100 * us, sim::I8042::kFastestByteTime},
        {667 * us, 667 * us},
        {900 * us, 900 * us},
        {1100 * us, 1100 * us},
        {5 * vclock::kMillisecond, sim::I8042::kSlowestByteTime},
    };
    EXPECT_GE(sim::I8042::kFastestByteTime, 600 * us);
    EXPECT_LT(sim::I8042::kFastestByteTime, 667 * us); // 1,500 bytes a second fit
    EXPECT_EQ(sim::I8042::kSlowestByteTime, 1100 * us);
    for (const auto& c : cases) {
        // A fresh controller for each case, so no earlier clock carries over. FollowDeviceClock
        // returns the time it took, and ByteTime reports the same value afterwards.
        sim::I8042 controller;
        EXPECT_EQ(controller.FollowDeviceClock(c.device), c.wire) << c.device;
        EXPECT_EQ(controller.ByteTime(), c.wire);
    }
}

} // namespace
