// Expectations: the lines of a scenario that say what the timeline must show since the previous
// expectation (or since the start), so that a scenario is a self-checking test.
//
//   expect event NAME [count-rule]         a named event was set (NAME is the short name, e.g.
//                                          ZYRGesture_One_Tap; a trailing * matches a prefix;
//                                          gesture#14, scroll#3, solvane#8 name it by number)
//   expect no event [NAME]                 no such event (no NAME: no event at all)
//   expect report [FILTER...] [count-rule] reports to the class driver matching every filter:
//                                          buttons=L-down,R-up (exactly those flags; - for none),
//                                          dx>0, dy<=-2, wheel>0 (relations = != < <= > >=)
//   expect no report [FILTER...]           none matches
//   expect motion [dx REL N] [dy REL N]    the summed pointer motion of the reports, e.g. dx>50 dy=0
//   expect aux in|out BYTE... [count-rule] a byte sequence on the wire (in: to the host)
//   expect registry TEXT [count-rule]      registry changes whose description contains TEXT
//   expect value KEY NAME VALUE            the hive holds VALUE now (dword:HEX, a decimal number, or
//                                          "text"; - for a value that must not exist)
// and one form per user-mode and system kind of the timeline (each also as `expect no KIND [...]`):
//   expect action CODE [path="TEXT"] [h=N] [v=N]   what the hook library received
//   expect input TEXT                      what the hook library synthesized ("mouse left down")
//   expect broadcast NAME [LPARAM]         a registered message posted to every window
//   expect timer start|kill|fire ID [PERIOD]
//   expect tray added|icon|deleted [N], expect cursor shape N|normal,
//   expect menu N [chosen ITEM|dismissed] (ITEM: a command number, favorites or property)
//   expect dialog "TITLE" rows=N | row K "TEXT" | button "TEXT" enabled|disabled   (what a look saw)
//   expect msgbox|shell|device|file|process|box|restart|install|library|dialog|pnp|power|note TEXT
//                                          an entry of that kind whose detail holds TEXT
// TEXT matches at word boundaries without regard to case ("wheel +120" is not "wheel +1200").
// Any of these may end in `before KIND [TEXT]`: only entries before the first such entry count,
// and that entry must come (e.g. expect library NotifyEnable(0) before power D3).
// count-rule: count=N, count>=N, count<=N, count>N, count<N, count!=N (default count>=1).
//
// The window an expectation looks at is the part of the timeline recorded since the previous
// expectation ran; running an expectation (pass or fail) starts the next window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/i8042/i8042.h"
#include "sim/notebook/notebook.h"

namespace host {
class HostRegistry;
struct RegValue;
} // namespace host

namespace sim::scenario {

enum class Relation { Eq, Ne, Lt, Le, Gt, Ge };

struct Condition {
    Relation relation = Relation::Ge;
    long value = 1;
    bool Holds(long seen) const;
    std::string Text() const; // ">=1"
};

enum class ExpectKind { Event, Report, Motion, Aux, Registry, Value, Timeline };

// What an entry of a user-mode or system kind must show (ExpectKind::Timeline).
struct EntryRule {
    std::string kind;                 // the timeline kind ("action", "input", "tray", ...)
    std::vector<std::string> phrases; // texts the detail holds, each at word boundaries
    // action: the code and optional fields
    bool codeGiven = false;
    long code = 0;
    bool pathGiven = false;
    std::string path;
    bool hGiven = false;
    long h = 0;
    bool vGiven = false;
    long v = 0;
    // dialog views: 0 none, 1 rows=N, 2 row K "TEXT", 3 button "TEXT" enabled|disabled
    int dialogCheck = 0;
    std::string dialogTitle;
    long number = 0; // rows=N: N; row K: K
    std::string label;
    bool enabled = true;
    bool Matches(const std::string& kind, const std::string& text) const;
};

struct AxisRule {
    char axis = 'x'; // 'x', 'y', 'w' (wheel)
    Condition condition;
};

struct Expectation {
    ExpectKind kind = ExpectKind::Event;
    Condition count;                  // Event, Report, Aux, Registry
    std::string pattern;              // Event: name; Registry: text
    bool buttonsGiven = false;        // Report
    std::vector<std::string> buttons; // Report: flag names, sorted; empty with buttonsGiven: none
    std::vector<AxisRule> axes;       // Report filters; Motion: rules on the sums
    bool toDevice = false;            // Aux
    std::vector<std::uint8_t> bytes;  // Aux
    std::string key;                  // Value
    std::string name;                 // Value
    std::string valueText;            // Value: as written
    EntryRule rule;                   // Timeline
    bool anchored = false;            // Timeline: only entries before the first `before` entry count
    EntryRule before;
};

// Parses the words after "expect". False with a message when malformed.
bool ParseExpectation(const std::vector<std::string>& words, Expectation* out, std::string* error);

// What an expectation looks at: the timeline entries (not the wire) and the wire bytes recorded in
// the window.
struct Window {
    std::vector<const TimelineEntry*> entries;
    std::vector<I8042::WireByte> wire;
};

// One expectation counted over a window as the window's entries and wire bytes go by. It keeps only
// its counts and the few samples its message names, so a window may be as long as a run gets.
class Tally {
public:
    explicit Tally(const Expectation& expectation);
    void See(const TimelineEntry& entry);      // an entry of the timeline (not the wire)
    void SeeWire(const I8042::WireByte& byte); // a byte on the aux wire
    // True when the expectation holds; otherwise `seen` says what the window held instead.
    bool Holds(const host::HostRegistry& hive, std::string* seen) const;

    static constexpr std::size_t kHeadBytes = 24; // aux bytes a failure message shows
    static constexpr std::size_t kEventNamesShown = 32;

private:
    Expectation e_;
    long count_ = 0;
    // Event: names in first-seen order with their counts.
    std::vector<std::pair<std::string, long>> events_;
    long otherEventNames_ = 0;
    // Report: how many, a few with buttons and a few with motion; Motion: the sums.
    long reports_ = 0;
    std::vector<std::string> buttonReports_;
    std::vector<std::string> motionReports_;
    long sumX_ = 0;
    long sumY_ = 0;
    // Aux: the stream's length, its first bytes and the last bytes a match can end in.
    long streamBytes_ = 0;
    std::vector<std::uint8_t> head_;
    std::vector<std::uint8_t> tail_;
    std::size_t tailStart_ = 0; // ring start in tail_
    // Registry
    long changes_ = 0;
    std::string firstChange_;
    // Timeline: entries of the kind, a few of them for the message, and the anchor
    long ofKind_ = 0;
    std::vector<std::string> samples_;
    bool anchorSeen_ = false;
    static constexpr std::size_t kSamplesShown = 6;
};

// True when `text` holds `phrase` without regard to case, starting and ending at word boundaries
// (a letter or digit on neither side of the match, unless the phrase itself ends there in another
// character).
bool HasPhrase(const std::string& text, const std::string& phrase);
// The timeline kinds an expectation can name, for messages.
const char* TimelineKindsText();

// True when the expectation holds; otherwise `seen` says what the window held instead.
bool Evaluate(const Expectation& expectation, const Window& window, const host::HostRegistry& hive,
              std::string* seen);

// A registry value as scenarios write it: dword:HEX, "text", or its type and size.
std::string RegValueText(const host::RegValue& value);

// Names of the button flags of a report ("L-down", ...), in a fixed order.
std::vector<std::string> ButtonNames(const MOUSE_INPUT_DATA& data);

} // namespace sim::scenario
