// Expectations on the user-mode and system kinds of the timeline: every form parses into the rule it
// states, a mistyped one is refused with a message naming the kinds or fields, and a rule holds
// exactly on the entries it describes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/host_registry.h"
#include "sim/scenario/expect.h"

namespace {

using sim::TimelineEntry;
using sim::scenario::Evaluate;
using sim::scenario::Expectation;
using sim::scenario::HasPhrase;
using sim::scenario::ParseExpectation;
using sim::scenario::Window;

// Words are split on spaces outside quotes, and a run of spaces adds no empty word. For example,
// dialog "My Favorites Setting" rows=2 gives three words, the middle one with its quotes. An empty
// line gives no words at all, which the last refused form relies on.
std::vector<std::string> Split(const std::string& line) {
    // Words as the scenario parser gives them: a double-quoted run is one word, quotes kept.
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    for (char c : line) {
        if (c == '"') {
            // The quote falls through to push_back, so it stays part of the word while it toggles
            // whether spaces split.
            quoted = !quoted;
        } else if (c == ' ' && !quoted) {
            if (!word.empty()) {
                words.push_back(word);
            }
            word.clear();
            continue;
        }
        word.push_back(c);
    }
    if (!word.empty()) {
        words.push_back(word);
    }
    return words;
}

TimelineEntry Entry(const char* kind, const std::string& text) {
    // The entry is value-initialised, so every field besides kind and text starts at zero.
    TimelineEntry entry{};
    entry.kind = kind;
    entry.text = text;
    return entry;
}

// What a short stretch of a run with the control center shows.
std::vector<TimelineEntry> Stretch() {
    // The order matters for "before" rules: NotifyEnable(0) comes ahead of the power D3 entry and
    // NotifyEnable(1) after it, and no power D0 entry appears anywhere.
    return {
        Entry("note", "line 9: sleep"),
        Entry("action", "20 path=\"\" h=0 v=0"),
        Entry("action", "9 path=\"C:\\Tools\\notes.exe\" h=2 v=-3"),
        Entry("input", "mouse left down"),
        Entry("input", "mouse left up"),
        Entry("input", "wheel +1200"),
        Entry("broadcast", "DunmarLightHotKeyEvent 288"),
        Entry("timer", "start 1 200ms"),
        Entry("timer", "fire 3"),
        Entry("tray", "added 230"),
        Entry("tray", "icon 227"),
        Entry("cursor", "shape 189"),
        Entry("cursor", "normal"),
        Entry("menu", "menu 128 at 10,20 [Favorites] [Properties] chose 32852"),
        Entry("menu", "menu 128 at 10,20 [Favorites] [Properties] dismissed"),
        Entry("msgbox", "\"Open Failed!\" / \"ZYRCtrl\" type 0"),
        Entry("shell", "start \"C:\\Tools\\notes.exe\" in \"C:\\Tools\""),
        Entry("library", "NotifyEnable(0) -> 1"),
        Entry("library", "SuspendEnableKernelData() -> 1"),
        Entry("power", "SET_POWER D3 -> STATUS_SUCCESS"),
        Entry("library", "NotifyEnable(1) -> 1"),
        Entry("dialog",
              "\"My Favorites Setting\" rows [iexplore/Application * | notes/Application] enabled [Save, "
              "Cancel, Add]"),
        Entry("install", "RUNDLL32 ZYRInstall C:\\Program Files\\Morvanta\\ZYR.inf -> 0"),
        Entry("box", "message box \"Finish\": \"You must restart\" -> No"),
    };
}

// parsed and error come from the parser. holds and seen come from Evaluate, and holds stays false
// when parsing fails.
struct Outcome {
    bool parsed = false;
    std::string error;
    bool holds = false;
    std::string seen;
};

// Parses the words as the scenario parser would split them, then evaluates the rule over the whole
// of Stretch with a fresh registry.
Outcome Check(const std::string& line) {
    Outcome out;
    Expectation e;
    out.parsed = ParseExpectation(Split(line), &e, &out.error);
    if (!out.parsed) {
        return out;
    }
    // The window stores pointers into entries, so this vector must stay alive until Evaluate has
    // returned.
    const std::vector<TimelineEntry> entries = Stretch();
    Window window;
    for (const TimelineEntry& entry : entries) {
        window.entries.push_back(&entry);
    }
    // A new registry for each check, so no state carries over from one row to the next.
    host::HostRegistry hive;
    out.holds = Evaluate(e, window, hive, &out.seen);
    return out;
}

TEST(TimelineExpectations, HoldExactlyOnTheEntriesTheyDescribe) {
    struct Row {
        const char* line;
        bool holds;
    };
    // Rows show the matching rules. Phrases match at word edges and without regard to case, so
    // wheel +120 misses +1200. A "no" rule fails as soon as one entry matches. Dialog rows count
    // from 0, so row 0 is iexplore, row 1 is notes, and row 2 does not exist. A button missing
    // from the enabled list counts as disabled. A count before power D3 counts only the entries
    // ahead of that anchor, so NotifyEnable counts 1 there and not 2.
    const Row rows[] = {
        {"action 20", true},
        {"action 20 count=1", true},
        {"action 9 path=\"C:\\Tools\\notes.exe\" h=2 v=-3", true},
        {"action 9 path=\"C:\\Tools\\other.exe\"", false},
        {"action 9 h=2 v=3", false},
        {"action 21", false},
        {"no action 21", true},
        {"no action", false},
        {"input mouse left down count=1", true},
        {"input MOUSE LEFT", true},
        {"input mouse left down count=2", false},
        {"input wheel +120", false}, // +1200 is another amount
        {"input wheel +1200", true},
        {"no input key", true},
        {"no input mouse", false},
        {"broadcast DunmarLightHotKeyEvent 288", true},
        {"broadcast DunmarLightHotKeyEvent 289", false},
        {"no broadcast SolvaneMessageEvent", true},
        {"timer start 1 200ms", true},
        {"timer start 1 100ms", false},
        {"timer start 1", true},
        {"timer fire 3 count=1", true},
        {"timer kill 1", false},
        {"no timer kill", true},
        {"no timer fire", false},
        {"tray added 230", true},
        {"tray icon 227", true},
        {"tray icon 22", false},
        {"tray icon count=1", true},
        {"no tray deleted", true},
        {"cursor shape 189", true},
        {"cursor 189", true},
        {"cursor normal", true},
        {"cursor shape 190", false},
        {"menu 128", true},
        {"menu 128 chosen favorites", true},
        {"menu 128 chosen 32852", true},
        {"menu 128 chosen property", false},
        {"menu 128 dismissed count=1", true},
        {"menu 129", false},
        {"msgbox \"Open Failed!\"", true},
        {"msgbox Open Failed", true},
        {"msgbox Closed", false},
        {"shell notes.exe", true},
        {"shell notes", true},
        {"shell note", false},
        {"library NotifyEnable(0)", true},
        {"library NotifyEnable(0) before power D3", true},
        {"library NotifyEnable(1) before power D3", false},
        {"library NotifyEnable count=2 before power D3", false},
        {"library NotifyEnable count=1 before power D3", true},
        {"library NotifyEnable before power D3 count=1", true},
        {"library SuspendEnableKernelData before power D0", false}, // the anchor never comes
        {"no library NotifyEnable(1) before power D3", true},
        {"dialog \"My Favorites Setting\" rows=2", true},
        {"dialog \"My Favorites Setting\" rows=1", false},
        {"dialog \"my favorites setting\" row 1 notes", true},
        {"dialog \"My Favorites Setting\" row 0 notes", false},
        {"dialog \"My Favorites Setting\" row 2 notes", false},
        {"dialog \"My Favorites Setting\" button Save enabled", true},
        {"dialog \"My Favorites Setting\" button Delete disabled", true},
        {"dialog \"My Favorites Setting\" button Delete enabled", false},
        {"dialog \"Other\" rows=2", false},
        {"install ZYRInstall", true},
        {"install \"-> 0\"", true},
        {"install \"-> 1\"", false},
        {"box Finish", true},
        {"no device", true},
        {"note sleep", true},
    };
    for (const Row& row : rows) {
        const Outcome out = Check(row.line);
        // A row that fails to parse stops the test, since holds would then be meaningless.
        ASSERT_TRUE(out.parsed) << row.line << ": " << out.error;
        EXPECT_EQ(out.holds, row.holds) << row.line << " -- seen " << out.seen;
    }
}

TEST(TimelineExpectations, AFailureNamesWhatTheWindowHeld) {
    // The failure text gives the count found, the rule it broke and each entry of that kind in the
    // window, so a failed expectation shows what was there instead.
    Outcome out = Check("tray icon 231");
    ASSERT_TRUE(out.parsed);
    EXPECT_FALSE(out.holds);
    EXPECT_EQ(out.seen, "count 0 (wanted >=1); 2 tray entries: added 230; icon 227");
    out = Check("library SuspendEnableKernelData before power D0");
    EXPECT_NE(out.seen.find("the power entry it must precede never came"), std::string::npos) << out.seen;
    // With no entry of the kind at all, the text says so instead of listing entries.
    out = Check("process started");
    EXPECT_EQ(out.seen, "count 0 (wanted >=1); no process entry");
}

TEST(TimelineExpectations, MistypedFormsAreRefusedWithTheirUsage) {
    struct Row {
        const char* line;
        const char* error; // the start of the message
    };
    // Messages are compared only by their start, so the rest of a usage text, such as the full
    // list of kinds or names, can grow without breaking these rows.
    const Row rows[] = {
        {"actoin 20",
         "unknown expectation 'actoin' (event, report, motion, aux, registry, value, action, input,"},
        {"action", "expected: expect action CODE [path=\"TEXT\"] [h=N] [v=N]"},
        {"action twenty", "bad action code 'twenty'"},
        {"action 20 x=1", "unknown action field 'x=1' (path=\"TEXT\", h=N, v=N)"},
        {"input", "expected: expect input TEXT [count-rule]"},
        {"broadcast Hello", "expected: expect broadcast NAME [LPARAM] with NAME one of RegZYRCloseWM"},
        {"broadcast ZYRWare x", "expected: expect broadcast NAME [LPARAM]"},
        {"timer begin 1", "expected: expect timer start|kill|fire ID [PERIOD]"},
        {"timer kill 1 200ms", "expected: expect timer start|kill|fire ID [PERIOD]"},
        {"timer fire", "expected: expect timer start|kill|fire ID [PERIOD]"},
        {"timer start 1 soon", "bad timer period 'soon'"},
        {"tray shown 230", "expected: expect tray added|icon|deleted [N]"},
        {"tray deleted 230", "expected: expect tray added|icon|deleted [N]"},
        {"cursor shape", "expected: expect cursor shape N|normal"},
        {"cursor arrow", "expected: expect cursor shape N|normal"},
        {"menu", "expected: expect menu N [chosen ITEM|dismissed]"},
        {"menu 128 chosen nothing", "unknown menu item 'nothing'"},
        {"menu 128 picked 1", "expected: expect menu N [chosen ITEM|dismissed]"},
        {"dialog \"X\" rows=many", "expected: expect dialog \"TITLE\" rows=N"},
        {"dialog \"X\" row one Y", "expected: expect dialog \"TITLE\" row K \"TEXT\""},
        {"dialog \"X\" button Save on", "expected: expect dialog \"TITLE\" button \"TEXT\" enabled|disabled"},
        {"msgbox", "expected: expect msgbox TEXT"},
        {"library X before", "expected: ... before KIND [TEXT] with KIND one of action,"},
        {"library X before wire 1", "after 'before': unknown expectation 'wire'"},
        {"no action count=1", "'expect no' takes no count rule"},
        {"no library X count=1 before power", "'expect no' takes no count rule"},
        {"library X count=1 before power count=2", "give one count rule"},
        {"input x count=lots", "bad count rule 'count=lots'"},
        {"", "expected: expect [no] KIND ... with KIND one of event, report,"},
    };
    for (const Row& row : rows) {
        const Outcome out = Check(row.line);
        EXPECT_FALSE(out.parsed) << row.line;
        // rfind from position 0 finds the expected text only if the error starts with it.
        EXPECT_EQ(out.error.rfind(row.error, 0), 0u) << row.line << ": " << out.error;
    }
}

TEST(TimelineExpectations, PhrasesMatchAtWordBoundariesWithoutCase) {
    struct Row {
        const char* text;
        const char* phrase;
        bool match;
    };
    // The rows show where word edges fall: spaces, backslashes and the opening parenthesis count
    // as edges, so notes.exe matches a full path and NotifyEnable matches NotifyEnable(0). A
    // letter or digit next to the match does not, so Ctr, +120 and "on" inside "one" all miss. An
    // empty phrase matches any non-empty text, and nothing matches in empty text.
    const Row rows[] = {
        {"wheel +120", "wheel +120", true},
        {"wheel +1200", "wheel +120", false},
        {"key Ctrl down", "ctrl", true},
        {"key Ctrl down", "Ctr", false},
        {"C:\\Tools\\notes.exe", "notes.exe", true},
        {"NotifyEnable(0) -> 1", "NotifyEnable(0)", true},
        {"NotifyEnable(0) -> 1", "NotifyEnable", true},
        {"NotifyEnabled", "NotifyEnable", false},
        {"a b", "", true},
        {"", "a", false},
        {"x hook mouse on", "hook mouse on", true},
        {"hook mouse one", "hook mouse on", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(HasPhrase(row.text, row.phrase), row.match) << row.text << " / " << row.phrase;
    }
}

} // namespace
