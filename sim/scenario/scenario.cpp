/*
 * Turns a scenario's text into a list of steps for the runner. ParseScenario refuses UTF-16 text,
 * SplitLines cuts the rest into lines and drops any line with a control character, and
 * Parser::Line handles each remaining line in order. Line strips the comment, splits the words and
 * picks one path: SetUp for the notebook's configuration (pad, quirk, filter, batch,
 * control-center), Stroke for high-level pad gestures that expand into touch, wait, move and lift
 * steps, or Action for every other single command. ParseState carries what earlier lines
 * established (power, fingers, sleep, lock, log-off, removal, USB mice) so that impossible
 * commands are refused at parse time, and WithinLimits bounds the virtual time. StepList stores
 * each step as a fixed packed record plus spans into shared arrays, and rebuilds a Step on
 * indexing.
 */
#include "sim/scenario/scenario.h"
#include "sim/scenario/runner_favorites.h"
#include "sim/scenario/runner_install.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string_view>

#include "ZYRCmds/cmds_registry_io.h"
#include "platform/host/host_registry.h"
#include "shared/event_names.h"

namespace sim::scenario {
namespace {

// Words separated by blanks; a double quote starts a run that keeps its blanks up to the next double
// quote, so "C:\Some Folder\x.inf" or "  /S  " stay one word, quotes included.
std::vector<std::string> Words(const std::string& line) {
    // Splits on blanks and tabs outside double quotes; the quote characters stay in the word, so
    // `install "C:\A B\x.inf" busy` gives install, "C:\A B\x.inf" (with its quotes) and busy.
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (char c : line) {
        // A quote only toggles the mode and then falls through to be stored, so a lone `""`
        // becomes a word of two quote characters, not an empty word.
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            // A run of several blanks closes at most one word; the extra blanks add nothing.
            if (inWord) {
                words.push_back(word);
                word.clear();
                inWord = false;
            }
            continue;
        }
        // Reached for quotes, for blanks inside a quoted run and for every other character.
        word.push_back(c);
        inWord = true;
    }
    // Flushes a last word with no blank after it; an unclosed quote keeps everything to the end of
    // the line in that word.
    if (inWord) {
        words.push_back(word);
    }
    return words;
}

std::string Lower(std::string text) {
    for (char& c : text) {
        // The cast to unsigned char keeps bytes of 0x80 and above out of the negative range, for
        // which std::tolower is undefined.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Decimal or 0x-hexadecimal integer, the whole word.
bool ParseInt(const std::string& word, long* out) {
    // An empty word has no digits at all and is refused before strtol sees it.
    if (word.empty()) {
        return false;
    }
    // The 0x prefix switches to base 16 only when a digit can follow it; "0x" alone is read in
    // base 10, stops at the x and is refused by the check below.
    const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    char* end = nullptr;
    const long value = std::strtol(word.c_str(), &end, hex ? 16 : 10);
    // end at the start means no digit was read; a character left over means trailing text, so
    // "12ms" or "3,4" is refused rather than read as 12 or 3.
    if (end == word.c_str() || *end != '\0') {
        return false;
    }
    *out = value;
    return true;
}

// A number of up to 64 bits whatever the width of long (32 bits in the browser build); false when
// malformed or out of that range.
bool ParseInt64(const std::string& word, long long* out) {
    // Used where a value can exceed 32 bits, such as message's WPARAM up to 0xFFFFFFFF together
    // with a negative LPARAM.
    if (word.empty()) {
        return false;
    }
    const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so it is reset first; otherwise an
    // earlier failure would make this word look out of range.
    errno = 0;
    const long long value = std::strtoll(word.c_str(), &end, hex ? 16 : 10);
    // Example: "99999999999999999999" overflows long long, strtoll reports ERANGE, and the word is
    // refused instead of being clamped.
    if (end == word.c_str() || *end != '\0' || errno == ERANGE) {
        return false;
    }
    *out = value;
    return true;
}

// Digits in `base` (10 or 16), the whole text, no sign: false when empty, malformed or above
// `max`. A number written with a minus sign is refused, never wrapped around.
bool ParseDigits(const std::string& digits, int base, std::uint64_t max, std::uint64_t* out) {
    if (digits.empty()) {
        return false;
    }
    // Builds the value digit by digit with no library call, so signs, blanks and prefixes are
    // never accepted silently.
    std::uint64_t value = 0;
    for (char c : digits) {
        int d = -1;
        // Anything that is not a digit of the base, a '-' or '+' included, leaves d at -1 and is
        // refused on the next test.
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            d = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            d = c - 'A' + 10;
        }
        // Before value*base+d is formed it checks value <= (max-d)/base. Example with max 255:
        // after "25" the digit 5 gives (255-5)/10 = 25 and 25 passes, giving 255; the digit 6 of
        // "256" gives 249/10 = 24, 25 exceeds it and the word is refused.
        if (d < 0 || value > (max - static_cast<std::uint64_t>(d)) / static_cast<std::uint64_t>(base)) {
            return false;
        }
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    }
    *out = value;
    return true;
}

// A number without sign, decimal or 0x-hexadecimal, of at most `max`.
bool ParseUnsigned(const std::string& word, std::uint64_t max, std::uint64_t* out) {
    // "0xFF" is read as the digits "FF" in base 16; "0x" alone keeps its x and fails in base 10.
    const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    return ParseDigits(hex ? word.substr(2) : word, hex ? 16 : 10, max, out);
}

bool ParseIntIn(const std::string& word, long low, long high, int* out) {
    // The range is checked on the long value before narrowing, so the cast to int keeps every
    // accepted value as long as low and high fit in int.
    long value = 0;
    if (!ParseInt(word, &value) || value < low || value > high) {
        return false;
    }
    *out = static_cast<int>(value);
    return true;
}

bool ParsePoint(const std::string& word, Point* out) {
    // Only the first comma splits; "10,20,30" leaves "20,30" for y, which ParseInt refuses.
    const auto comma = word.find(',');
    if (comma == std::string::npos) {
        return false;
    }
    long x = 0;
    long y = 0;
    if (!ParseInt(word.substr(0, comma), &x) || !ParseInt(word.substr(comma + 1), &y)) {
        return false;
    }
    // A point is 0 to 65535 per axis here; the tighter limit that depends on the finger count is
    // applied later by Fingers.
    if (x < 0 || y < 0 || x > 0xFFFF || y > 0xFFFF) {
        return false;
    }
    out->x = static_cast<int>(x);
    out->y = static_cast<int>(y);
    return true;
}

// Always hexadecimal, with or without 0x: "10" is sixteen, not ten.
bool ParseHexByte(const std::string& word, std::uint8_t* out) {
    std::string digits = word;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits = digits.substr(2);
    }
    // One or two digits only: "100" and a bare "0x" (its x kept, then refused as a non-digit) both
    // fail.
    if (digits.empty() || digits.size() > 2) {
        return false;
    }
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    *out = static_cast<std::uint8_t>(std::strtoul(digits.c_str(), nullptr, 16));
    return true;
}

// Largest coordinate the pad's packets carry: 12 bits for one and three fingers, 9 bits for two.
int MaxCoordinate(std::size_t fingers) {
    // Fingers applies this to every position, so two-finger strokes keep both coordinates within
    // 511 and the others within 4095.
    return fingers == 2 ? 511 : 4095;
}

// What the parser knows while it reads: used to refuse commands that cannot run.
struct ParseState {
    // Set by the first Action or Stroke line; from then on SetUp refuses every set-up verb, which
    // is why they must come first.
    bool notebookExists = false;
    // Set by power-on, which is accepted only once; NeedStack requires it.
    bool poweredOn = false;
    // Set by remove only; every later command that calls NeedStack is refused.
    bool removed = false;
    // The number of fingers on the pad after the last touch, lift or stroke; move must match it,
    // arc needs it above zero and strokes need it at zero.
    int fingers = 0;
    // Never read in this file.
    bool controlCenterTouched = false;
    // Set by sleep and cleared by wake; while set, Line lets only AllowedAsleep verbs through.
    bool asleep = false;
    // Lock and unlock must alternate, checked against this flag.
    bool locked = false;
    // Set by logoff and reboot, cleared by logon; NeedsSession verbs are refused while it is set.
    bool loggedOff = false;
    std::set<std::string> usbMice; // device instance paths attached, lower case
};

// While the notebook sleeps only time passes and the system's settings and devices change; the
// pad and the control center wait for the wake.
bool AllowedAsleep(const std::string& verb) {
    // Line checks this after the set-up verbs have been split off and before strokes or actions,
    // so every stroke is refused during sleep.
    static const std::set<std::string> kVerbs = {"wait", "note",      "expect",
                                                 "wake", "usb-mouse", "swap-buttons"};
    return kVerbs.count(verb) != 0;
}

// Commands that need the control center of the user's session, which ends at a log-off.
bool NeedsSession(const std::string& verb) {
    // Only Action consults this list; strokes and commands outside it still parse after a log-off.
    static const std::set<std::string> kVerbs = {"keystroke", "slow-down", "setting",       "lock",
                                                 "unlock",    "logoff",    "control-center"};
    return kVerbs.count(verb) != 0;
}

// An absolute Windows path: a drive letter, a colon and a backslash ("C:\Temp").
bool IsDrivePath(const std::string& path) {
    // Accepts "C:\" as the shortest path; forward slashes, relative paths and paths of 248
    // characters or more are refused.
    return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
           path[2] == '\\' && path.size() < 248;
}

// Bounds of `device add`: a hardware identifier list as the device manager keeps it.
constexpr std::size_t kMaxHardwareIdLength = 200;
// Machine splits `device add`'s identifiers at ';' and counts them against this; the length limit
// above also bounds the service name.
constexpr std::size_t kMaxHardwareIds = 16;

// Keeps the trailing slash so a relative name can be appended directly; only '/' counts as a
// separator, and a file name without one gives an empty prefix, leaving the relative name as it
// was written.
std::string Directory(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// "sets the default positions of the high-level strokes": a one- or three-finger point in the
// middle of the pad, and a two-finger pair in the middle of the coarser two-finger field.
constexpr Point kCentre{600, 400};
// Two-finger strokes are placed around this point; with 80 units between fingers and strokes of at
// most 400, they stay inside the two-finger limit of 511.
constexpr Point kPairCentre{250, 200};
// Shorthand for the many millisecond constants of the stroke expansions.
constexpr vclock::Time kMs = vclock::kMillisecond;
// The time an edge scroll adds to its stroke: the finger rests before and after it.
constexpr vclock::Time kEdgeScrollExtra = 340 * kMs;

std::string DurationText(vclock::Time t) {
    // Whole seconds, truncated: 1500 ms would read "1s"; used only to state the limits in
    // messages.
    return std::to_string(t / vclock::kSecond) + "s";
}

// Splits at LF, CRLF or a lone CR; a control character inside a line is an error with its column.
void SplitLines(const std::string& text, const std::string& fileName,
                const std::function<void(int, const std::string&)>& each, std::vector<std::string>* errors) {
    // Every line counts, empty or refused ones too, so error numbers match the line numbers an
    // editor shows.
    int number = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        ++number;
        std::size_t end = i;
        // A line ends at the first CR or LF; which break it was is settled below.
        while (end < text.size() && text[end] != '\n' && text[end] != '\r') {
            ++end;
        }
        const std::string line = text.substr(i, end - i);
        bool clean = true;
        for (std::size_t c = 0; c < line.size(); ++c) {
            const unsigned char b = static_cast<unsigned char>(line[c]);
            // Tab is the only C0 character allowed; DEL is refused as well. Only the first bad
            // byte is reported, shown escaped, and the whole line is skipped rather than passed
            // on.
            if ((b < 0x20 && b != '\t') || b == 0x7F) {
                errors->push_back(fileName + ":" + std::to_string(number) + ": column " +
                                  std::to_string(c + 1) + ": control character " +
                                  EscapeBytes(line.substr(c, 1)) + " is not allowed in a line");
                clean = false;
                break;
            }
        }
        if (clean) {
            each(number, line);
        }
        i = end;
        if (i < text.size()) {
            i += text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
        }
    }
}

// One Parser serves one scenario file: Line is called for each clean line in order, and state_,
// total_ and the steps in result_ carry from line to line.
class Parser {
public:
    Parser(const std::string& fileName, ParseResult* result) : file_(fileName), result_(result) {
        // Records the file name even when no step follows, so a scenario with only errors still
        // names its file.
        result_->scenario.file = fileName;
    }

    void Line(int number, const std::string& raw) {
        std::string text = raw;
        // '#' starts a comment at the start of a word only: gesture#14 names an event.
        bool quoted = false;
        // A '#' inside double quotes is kept; one outside starts a comment only at the start of
        // the line or after a blank. Example: `tap # left` becomes `tap `, while `signal
        // gesture#14` stays whole.
        for (std::size_t i = 0; i < text.size(); ++i) {
            quoted = text[i] == '"' ? !quoted : quoted;
            if (!quoted && text[i] == '#' && (i == 0 || text[i - 1] == ' ' || text[i - 1] == '\t')) {
                text.erase(i);
                break;
            }
        }
        std::vector<std::string> words = Words(text);
        // Blank and comment-only lines produce no step and leave line_ at the previous line.
        if (words.empty()) {
            return;
        }
        // Fail prefixes every message with this number, so it must be set before any parsing of
        // the line.
        line_ = number;
        Step step;
        step.line = number;
        // The source keeps the line's own spacing (without the comment); note, foreground and
        // StepList's shared text use it.
        step.source = Trim(text);
        const std::string verb = Lower(words[0]);
        words.erase(words.begin());
        bool ok = false;
        pending_.clear();
        // current_ is the template that Base copies, so every step a stroke expands into carries
        // this line's number and source.
        current_ = step;
        // control-center with exactly the word start is a runtime action; every other form,
        // malformed ones included, goes to SetUp, which reports them.
        const bool setUp = verb == "pad" || verb == "quirk" || verb == "filter" || verb == "batch" ||
                           (verb == "control-center" && !(words.size() == 1 && Lower(words[0]) == "start"));
        if (setUp) {
            ok = SetUp(verb, words, &step);
        } else if (state_.asleep && !AllowedAsleep(verb)) {
            ok = Fail("'" + verb + "' while the notebook sleeps (wake first)");
        } else if (Stroke(verb, words, &ok)) {
            // expanded into pending_
        } else {
            ok = Action(verb, words, &step);
            if (ok) {
                // pending_ was cleared for this line, so the single action step ends up as its
                // only entry.
                pending_.insert(pending_.begin(), step);
            }
        }
        if (ok && setUp) {
            pending_.insert(pending_.begin(), step);
        }
        // The time check covers the whole line's steps before any of them is stored, so a stroke
        // that is too long adds nothing.
        ok = ok && WithinLimits();
        if (ok) {
            for (std::size_t i = 0; i < pending_.size() && ok; ++i) {
                // Only the first step of a line is marked, so the runner can tell where each
                // line's expansion starts.
                pending_[i].firstOfLine = i == 0;
                // StepList refuses when its 32-bit offsets would overflow; the loop stops at the
                // first refused step.
                ok = result_->scenario.steps.push_back(pending_[i]) ||
                     Fail("the scenario's texts pass 4 GiB, more than zyrsim keeps");
            }
        }
        // Clears the line's steps after they are stored or refused, so nothing reaches the next
        // line.
        pending_.clear();
    }

private:
    static std::string Trim(const std::string& text) {
        // '\r' is stripped as well, although SplitLines already ends lines at it.
        const auto first = text.find_first_not_of(" \t\r");
        const auto last = text.find_last_not_of(" \t\r");
        return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    }

    // Every wait, stroke and the run as a whole stay within the stated virtual times, so that no
    // input makes a run take unbounded time or memory (a stroke's frames grow with its duration)
    // or wraps the clock.
    bool WithinLimits() {
        // Checks each pending step, adds its virtual time to total_ and refuses the first that
        // breaks a limit.
        for (const Step& step : pending_) {
            vclock::Time time = 0;
            switch (step.kind) {
            case StepKind::Wait:
            case StepKind::PowerOn:
            case StepKind::Wake:
                // power-on and wake carry their settle time in duration, so they share the wait
                // limit.
                if (step.duration > kMaxWait) {
                    return Fail("a wait or settle time lasts at most " + DurationText(kMaxWait) +
                                " (one virtual day)");
                }
                time = step.duration;
                break;
            case StepKind::Move:
            case StepKind::Arc:
            case StepKind::EdgeScroll:
                if (step.duration > kMaxStroke) {
                    return Fail("a stroke lasts at most " + DurationText(kMaxStroke));
                }
                // An edge scroll is charged for its stroke plus the rests around it. Example: over
                // 400 ms counts 740 ms toward the run's total.
                time = step.duration + (step.kind == StepKind::EdgeScroll ? kEdgeScrollExtra : 0);
                break;
            // Touches, lifts, button presses and every other kind add no time here.
            default:
                break;
            }
            // Written as time > max - total_ rather than total_ + time > max, so the sum itself
            // never overflows; total_ never exceeds kMaxRunTime, so the subtraction cannot wrap.
            // Example: with one second left, a 2 s wait is refused.
            if (time > kMaxRunTime - total_) {
                return Fail("the scenario's waits and strokes add up to more than " +
                            DurationText(kMaxRunTime) + " of virtual time (one virtual day)");
            }
            total_ += time;
        }
        return true;
    }

    bool Fail(const std::string& message) {
        // The message starts with the file name and the current line, in the form file:line:
        // message.
        result_->errors.push_back(file_ + ":" + std::to_string(line_) + ": " + message);
        // Always false, so callers can write `return Fail(...)` and use it inside && and ||
        // chains.
        return false;
    }

    bool Arity(const std::vector<std::string>& words, std::size_t count, const char* usage) {
        // Only an exact count passes; the usage text is shown after "expected:".
        if (words.size() != count) {
            return Fail(std::string("expected: ") + usage);
        }
        return true;
    }

    // Each set-up verb writes both the step and the scenario's config at once, so later lines read
    // the final configuration. Set-up verbs do not set notebookExists, so one may be repeated and
    // the last value wins.
    bool SetUp(const std::string& verb, const std::vector<std::string>& words, Step* step) {
        if (state_.notebookExists) {
            return Fail("'" + verb + "' sets the notebook up and must come before every other command");
        }
        NotebookConfig& config = result_->scenario.config;
        if (verb == "control-center") {
            if (!Arity(words, 1, "control-center on|off")) {
                return false;
            }
            const std::string value = Lower(words[0]);
            if (value != "on" && value != "off") {
                return Fail("control-center takes on or off (or start, after power-on)");
            }
            step->kind = StepKind::ControlCenter;
            step->on = value == "on";
            // keystroke, slow-down, fav, message, setting, registry reload and control-center
            // start all refuse to parse when this is off.
            result_->scenario.controlCenter = step->on;
            return true;
        }
        if (verb == "pad") {
            if (!Arity(words, 1, "pad MODEL | pad plain-mouse")) {
                return false;
            }
            step->kind = StepKind::Pad;
            if (Lower(words[0]) == "plain-mouse") {
                step->plainMouse = true;
                config.plainMouse = true;
                return true;
            }
            // Any byte is parsed first; 1 is then taken as a plain mouse, and the other values
            // must match a known pad identity.
            if (!ParseIntIn(words[0], 0, 0xFF, &step->model)) {
                return Fail("pad model must be a byte such as 0x50, or plain-mouse");
            }
            if (step->model == 1) {
                step->plainMouse = true;
                config.plainMouse = true;
                return true;
            }
            if (!IsKnownModel(step->model)) {
                return Fail("unknown model code " + words[0] + " (known: " + KnownModelCodes() +
                            ", or plain-mouse)");
            }
            // Clears an earlier `pad plain-mouse`, so the later pad line decides the device.
            config.plainMouse = false;
            config.pad = IdentityForModel(static_cast<std::uint8_t>(step->model));
            return true;
        }
        if (verb == "quirk") {
            if (!Arity(words, 1, "quirk none|refuses-prefix|silent")) {
                return false;
            }
            static const std::map<std::string, PadQuirk> kQuirks = {
                {"none", PadQuirk::None},
                {"refuses-prefix", PadQuirk::RefusesPrefix},
                {"silent", PadQuirk::Silent}};
            auto it = kQuirks.find(Lower(words[0]));
            if (it == kQuirks.end()) {
                return Fail("unknown quirk '" + words[0] + "' (none, refuses-prefix, silent)");
            }
            step->kind = StepKind::Quirk;
            step->quirk = it->second;
            config.quirk = it->second;
            return true;
        }
        if (verb == "filter") {
            if (!Arity(words, 1, "filter on|off")) {
                return false;
            }
            const std::string value = Lower(words[0]);
            if (value != "on" && value != "off") {
                return Fail("filter takes on or off");
            }
            step->kind = StepKind::Filter;
            step->on = value == "on";
            config.loadFilter = step->on;
            return true;
        }
        // batch
        if (!Arity(words, 1, "batch N")) {
            return false;
        }
        // The number of records per batch, from 1 to 256.
        if (!ParseIntIn(words[0], 1, 256, &step->number)) {
            return Fail("batch takes a number of records from 1 to 256");
        }
        step->kind = StepKind::Batch;
        config.recordsPerBatch = step->number;
        return true;
    }

    bool NeedPad(const char* verb) {
        // Because set-up lines must come first, this reads the configuration that will be in force
        // for the whole run.
        if (result_->scenario.config.plainMouse) {
            return Fail(std::string("'") + verb + "' needs a touchpad; this notebook has a plain mouse");
        }
        return true;
    }

    bool NeedStack(const char* verb) {
        // Commands that reach the device's stack need power-on on an earlier line and no earlier
        // remove.
        if (!state_.poweredOn) {
            return Fail(std::string("'") + verb + "' needs the notebook powered on first (power-on)");
        }
        if (state_.removed) {
            return Fail(std::string("'") + verb + "' after the device was removed");
        }
        return true;
    }

    bool Fingers(const std::vector<std::string>& words, std::size_t* index, Step* step) {
        // Takes words from *index for as long as they contain a comma and leaves *index at the
        // first word without one, so the caller can read options or keywords after the positions.
        while (*index < words.size() && words[*index].find(',') != std::string::npos) {
            Point point;
            if (!ParsePoint(words[*index], &point)) {
                return Fail("bad finger position '" + words[*index] + "' (expected X,Y)");
            }
            step->fingers.push_back(point);
            ++*index;
        }
        if (step->fingers.empty() || step->fingers.size() > 3) {
            return Fail("give one to three finger positions X,Y");
        }
        // Example: `touch 600,400 700,400` gives two fingers with a limit of 511, so 600 is
        // refused; the same points with three fingers would pass.
        const int limit = MaxCoordinate(step->fingers.size());
        for (const Point& p : step->fingers) {
            if (p.x > limit || p.y > limit) {
                return Fail("finger position beyond " + std::to_string(limit) + " for " +
                            std::to_string(step->fingers.size()) + " finger(s)");
            }
        }
        return true;
    }

    bool Action(const std::string& verb, const std::vector<std::string>& words, Step* step) {
        // Set before any check, so even a refused action closes the set-up part of the file.
        state_.notebookExists = true;
        if (state_.loggedOff && NeedsSession(verb)) {
            return Fail("'" + verb + "' after logoff: the user's session and its control center have ended");
        }
        if (verb == "swap-buttons" || verb == "usb-mouse" || verb == "sleep" || verb == "wake" ||
            verb == "lock" || verb == "unlock" || verb == "logoff") {
            return SystemEvent(verb, words, step);
        }
        if (verb == "tray" || verb == "hot-key" || verb == "ui-language" || verb == "screen-saver" ||
            verb == "disconnect" || verb == "reconnect" || verb == "shutdown") {
            return DesktopEvent(verb, words, step);
        }
        if (verb == "power-on") {
            // power-on takes at most a settle time; the default below is three seconds.
            if (words.size() > 1) {
                return Fail("expected: power-on [SETTLE]");
            }
            if (state_.poweredOn) {
                return Fail("the notebook is already powered on");
            }
            step->kind = StepKind::PowerOn;
            step->duration = 3 * vclock::kSecond;
            // Overwrites the three-second default only when a duration is given.
            if (words.size() == 1 && !ParseDuration(words[0], &step->duration)) {
                return Fail("bad duration '" + words[0] + "' (e.g. 500ms, 3s)");
            }
            state_.poweredOn = true;
            return true;
        }
        if (verb == "wait") {
            step->kind = StepKind::Wait;
            if (!Arity(words, 1, "wait DURATION")) {
                return false;
            }
            // Zero is accepted here ("0s"), unlike the strokes' durations.
            if (!ParseDuration(words[0], &step->duration)) {
                return Fail("bad duration '" + words[0] + "' (e.g. 100ms, 2s, 250us)");
            }
            return true;
        }
        if (verb == "rate") {
            step->kind = StepKind::Rate;
            if (!Arity(words, 1, "rate N") || !NeedPad("rate")) {
                return false;
            }
            // Packets per second, 1 to 1000; refused on a plain mouse.
            if (!ParseIntIn(words[0], 1, 1000, &step->number)) {
                return Fail("rate takes 1 to 1000 packets per second");
            }
            return true;
        }
        if (verb == "touch") {
            step->kind = StepKind::Touch;
            if (!NeedPad("touch")) {
                return false;
            }
            std::size_t index = 0;
            if (!Fingers(words, &index, step)) {
                return false;
            }
            // Options follow the positions in any order and are lowercased, so WIDTH=3 is
            // accepted; a later repeated option overwrites an earlier one.
            for (; index < words.size(); ++index) {
                const std::string word = Lower(words[index]);
                if (word == "palm") {
                    step->palm = true;
                } else if (word == "tapmark") {
                    step->tapMark = true;
                } else if (word.rfind("width=", 0) == 0) {
                    if (!ParseIntIn(word.substr(6), 0, 15, &step->width)) {
                        return Fail("width takes 0 to 15");
                    }
                } else if (word.rfind("pressure=", 0) == 0) {
                    if (!ParseIntIn(word.substr(9), 1, 255, &step->pressure)) {
                        return Fail("pressure takes 1 to 255");
                    }
                } else {
                    return Fail("unknown touch option '" + words[index] +
                                "' (width=N, pressure=N, palm, tapmark)");
                }
            }
            // Later move, arc and stroke lines are checked against this count.
            state_.fingers = static_cast<int>(step->fingers.size());
            return true;
        }
        if (verb == "move") {
            step->kind = StepKind::Move;
            if (!NeedPad("move")) {
                return false;
            }
            std::size_t index = 0;
            if (!Fingers(words, &index, step)) {
                return false;
            }
            // Exactly two words must follow the positions: over and the duration.
            if (index + 2 != words.size() || Lower(words[index]) != "over") {
                return Fail("expected: move X,Y [X,Y [X,Y]] over DURATION");
            }
            if (!ParseDuration(words[index + 1], &step->duration) || step->duration == 0) {
                return Fail("bad duration '" + words[index + 1] + "'");
            }
            // A move continues the fingers already down, so it must give one position per touching
            // finger. Example: after `touch 100,100`, `move 200,200 300,300 over 1s` is refused.
            if (static_cast<int>(step->fingers.size()) != state_.fingers) {
                return Fail("move gives " + std::to_string(step->fingers.size()) + " position(s) but " +
                            std::to_string(state_.fingers) + " finger(s) touch the pad");
            }
            return true;
        }
        if (verb == "lift") {
            step->kind = StepKind::Lift;
            if (!Arity(words, 0, "lift") || !NeedPad("lift")) {
                return false;
            }
            // Resets the count even when no finger was touching.
            state_.fingers = 0;
            return true;
        }
        if (verb == "button") {
            // Neither NeedPad nor NeedStack is called, so buttons parse on a plain mouse and
            // before power-on.
            step->kind = StepKind::Button;
            if (!Arity(words, 2, "button left|right down|up")) {
                return false;
            }
            const std::string which = Lower(words[0]);
            const std::string how = Lower(words[1]);
            if ((which != "left" && which != "right") || (how != "down" && how != "up")) {
                return Fail("expected: button left|right down|up");
            }
            step->right = which == "right";
            step->down = how == "down";
            return true;
        }
        if (verb == "mouse") {
            step->kind = StepKind::MouseMove;
            if (!Arity(words, 2, "mouse DX DY")) {
                return false;
            }
            // The reverse of NeedPad: relative motion needs a plain mouse.
            if (!result_->scenario.config.plainMouse) {
                return Fail("'mouse' needs a plain mouse (pad plain-mouse)");
            }
            if (!ParseIntIn(words[0], -255, 255, &step->dx) || !ParseIntIn(words[1], -255, 255, &step->dy)) {
                return Fail("mouse motion takes -255 to 255 per axis");
            }
            return true;
        }
        if (verb == "raw") {
            step->kind = StepKind::Raw;
            if (words.empty()) {
                return Fail("expected: raw BYTE... (hexadecimal)");
            }
            // Every word is one hexadecimal byte, so `raw AA 0x55 f` gives 0xAA, 0x55, 0x0F.
            for (const std::string& word : words) {
                std::uint8_t b = 0;
                if (!ParseHexByte(word, &b)) {
                    return Fail("bad byte '" + word + "' (hexadecimal, e.g. AA)");
                }
                step->bytes.push_back(b);
            }
            return true;
        }
        if (verb == "reset") {
            step->kind = StepKind::Reset;
            return Arity(words, 0, "reset");
        }
        if (verb == "power") {
            step->kind = StepKind::Power;
            if (!Arity(words, 1, "power d0|d1|d2|d3") || !NeedStack("power")) {
                return false;
            }
            // The four device power states map to the DEVICE_POWER_STATE values the runner uses.
            static const std::map<std::string, DEVICE_POWER_STATE> kStates = {
                {"d0", PowerDeviceD0}, {"d1", PowerDeviceD1}, {"d2", PowerDeviceD2}, {"d3", PowerDeviceD3}};
            auto it = kStates.find(Lower(words[0]));
            if (it == kStates.end()) {
                return Fail("power takes d0, d1, d2 or d3");
            }
            step->power = it->second;
            return true;
        }
        if (verb == "surprise-remove") {
            // Unlike remove, surprise-remove leaves state_.removed unset, so later stack commands
            // still parse.
            step->kind = StepKind::SurpriseRemove;
            return Arity(words, 0, "surprise-remove") && NeedStack("surprise-remove");
        }
        if (verb == "remove") {
            step->kind = StepKind::Remove;
            if (!Arity(words, 0, "remove") || !NeedStack("remove")) {
                return false;
            }
            // From here on every command that calls NeedStack is refused.
            state_.removed = true;
            return true;
        }
        if (verb == "foreground") {
            // foreground CLASS [TITLE...]: a window of that class comes to the front
            step->kind = StepKind::Foreground;
            if (words.empty()) {
                return Fail("expected: foreground CLASS [TITLE]");
            }
            // The class is stored in path as written, with its case kept.
            step->path = words[0];
            const std::size_t at = step->source.find(words[0]);
            // The title is taken from the raw source after the class word, so blanks inside an
            // unquoted title survive. Example: `foreground Notepad "My file"` gives class Notepad
            // and title My file.
            step->text = Trim(step->source.substr(at + words[0].size()));
            // A title in double quotes is the text between them.
            if (step->text.size() >= 2 && step->text.front() == '"' && step->text.back() == '"') {
                step->text = step->text.substr(1, step->text.size() - 2);
            }
            return true;
        }
        if (verb == "keystroke" || verb == "slow-down") {
            // keystroke: a key is typed and the control center passes the keystroke notice on;
            // slow-down on|off: the slow-down key is pressed or released. Both reach the driver
            // through the command library, after the control center's start-up.
            const bool keystroke = verb == "keystroke";
            step->kind = keystroke ? StepKind::Keystroke : StepKind::SlowDown;
            // keystroke takes no words; slow-down takes exactly one, on or off, in any case.
            if (keystroke ? !words.empty()
                          : words.size() != 1 || (Lower(words[0]) != "on" && Lower(words[0]) != "off")) {
                return Fail(keystroke ? "expected: keystroke" : "expected: slow-down on|off");
            }
            // on is always false for keystroke and tells pressed from released for slow-down.
            step->on = !keystroke && Lower(words[0]) == "on";
            if (!result_->scenario.controlCenter) {
                return Fail("'" + verb +
                            "' goes through the command library; this scenario has control-center off");
            }
            return NeedStack(verb.c_str());
        }
        if (verb == "fav") {
            // fav ACTION ...: the user of the favourites dialogs (runner_favorites.h)
            step->kind = StepKind::Favorites;
            std::string error;
            // The favourites words are parsed by ParseFavoritesStep, whose message is passed on
            // unchanged.
            if (!ParseFavoritesStep(words, step, &error)) {
                return Fail(error);
            }
            // fav calls neither NeedPad nor NeedStack, only the control-center check.
            if (!result_->scenario.controlCenter) {
                return Fail(
                    "'fav' acts on the control center's favourites; this scenario has control-center off");
            }
            return true;
        }
        if (verb == "note") {
            step->kind = StepKind::Note;
            // The source starts with the four letters of the verb in some case, so skipping four
            // characters leaves the note. Example: `note   hello  world` gives "hello  world",
            // inner blanks kept.
            step->text = step->source.size() > 4 ? Trim(step->source.substr(4)) : std::string();
            return true;
        }
        if (verb == "arc") {
            step->kind = StepKind::Arc;
            if (!NeedPad("arc")) {
                return false;
            }
            // The keywords around, by and over must sit at fixed positions, so the form is exactly
            // six words.
            if (words.size() != 6 || Lower(words[0]) != "around" || Lower(words[2]) != "by" ||
                Lower(words[4]) != "over") {
                return Fail("expected: arc around X,Y by DEGREES over DURATION");
            }
            if (!ParsePoint(words[1], &step->centre)) {
                return Fail("bad centre '" + words[1] + "' (expected X,Y)");
            }
            if (!ParseIntIn(words[3], -3600, 3600, &step->degrees)) {
                return Fail("arc turns by -3600 to 3600 degrees (positive: counter-clockwise)");
            }
            if (!ParseDuration(words[5], &step->duration) || step->duration == 0) {
                return Fail("bad duration '" + words[5] + "'");
            }
            // An arc moves the fingers already down, so a touch must come first.
            if (state_.fingers == 0) {
                return Fail("'arc' needs fingers on the pad (touch first)");
            }
            return true;
        }
        if (verb == "registry") {
            return Registry(words, step);
        }
        if (verb == "signal") {
            // signal NAME: the driver sets one of its named events
            step->kind = StepKind::Signal;
            // The name is compared exactly, case included, with the driver's list of event short
            // names.
            if (!Arity(words, 1, "signal EVENTNAME (e.g. signal ZYRScroll_Finish_Edge)")) {
                return false;
            }
            const auto known = std::find_if(std::begin(zyr::kEventNames), std::end(zyr::kEventNames),
                                            [&](const char* n) { return words[0] == n; });
            if (known == std::end(zyr::kEventNames)) {
                return Fail(
                    "unknown event '" + words[0] +
                    "' (a driver event's short name, e.g. ZYRGesture_Zoom_In, ZYRScroll_V_Scroll_Up_3)");
            }
            step->name = words[0];
            return NeedStack("signal");
        }
        if (verb == "message") {
            // message NAME|NUMBER WPARAM LPARAM: posted to the control center's main window
            step->kind = StepKind::Message;
            if (!Arity(words, 3, "message NAME|NUMBER WPARAM LPARAM")) {
                return false;
            }
            long number = 0;
            long long wParam = 0;
            long long lParam = 0;
            // A word that parses as a number is a message number; any other word is kept as a
            // registered message's name.
            const bool numeric = ParseInt(words[0], &number);
            if (numeric && (number <= 0 || number > 0xFFFF)) {
                return Fail("a message number is 1 to 65535 (or give a registered message's name)");
            }
            // ParseInt64 is used because these ranges need more than 32 bits to check: WPARAM is
            // unsigned up to 0xFFFFFFFF, LPARAM is a signed 32-bit value.
            if (!ParseInt64(words[1], &wParam) || !ParseInt64(words[2], &lParam) || wParam < 0 ||
                wParam > 0xFFFFFFFFLL || lParam < -0x80000000LL || lParam > 0x7FFFFFFFLL) {
                return Fail(
                    "expected: message NAME|NUMBER WPARAM LPARAM (WPARAM 0 to 0xFFFFFFFF, LPARAM a 32-bit "
                    "number)");
            }
            // The message has no fields of its own, so WPARAM goes into dword and LPARAM into dx.
            // Example: `message 0x400 1 -1` gives number 1024, dword 1, dx -1.
            step->name = numeric ? std::string() : words[0];
            step->number = static_cast<int>(number);
            step->dword = static_cast<std::uint32_t>(wParam);
            step->dx = static_cast<int>(lParam);
            if (!result_->scenario.controlCenter) {
                return Fail("'message' goes to the control center; this scenario has control-center off");
            }
            return NeedStack("message");
        }
        if (verb == "library") {
            // library missing NAME [ENTRY]: the installation lacks a library or one of its entry points
            step->kind = StepKind::LibraryMissing;
            // The name is compared lowercased with or without ".dll"; the stored name below uses
            // one fixed spelling.
            const std::string file = words.size() >= 2 ? Lower(words[1]) : std::string();
            const std::string base = file.size() > 4 && file.compare(file.size() - 4, 4, ".dll") == 0
                                         ? file.substr(0, file.size() - 4)
                                         : file;
            if (words.size() < 2 || words.size() > 3 || Lower(words[0]) != "missing" ||
                (base != "zyrcmds" && base != "zyrapix" && base != "zyrfavorite")) {
                return Fail(
                    "expected: library missing NAME [ENTRY] with NAME one of ZYRCmds.dll, ZYRApix.dll, "
                    "ZYRFavorite.dll");
            }
            // It describes the installation, so it must precede power-on, like os-version and
            // device.
            if (state_.poweredOn) {
                return Fail("'library missing' describes the installation and comes before power-on");
            }
            step->name = base == "zyrcmds"   ? "ZYRCmds.dll"
                         : base == "zyrapix" ? "ZYRApix.dll"
                                             : "ZYRFavorite.dll";
            // The entry point is kept exactly as written; empty means the whole library is
            // missing.
            step->path = words.size() == 3 ? words[2] : std::string();
            return true;
        }
        if (verb == "control-center") {
            // control-center start: the user starts the control center's program
            step->kind = StepKind::ControlCenterStart;
            if (!result_->scenario.controlCenter) {
                return Fail(
                    "'control-center start' starts the control center; this scenario has control-center off");
            }
            return NeedStack("control-center start");
        }
        if (verb == "driver") {
            // driver refuses GROUP: the driver refuses that event group's hand-over from now on
            static const std::map<std::string, int> kGroups = {
                {"gesture", 0}, {"scroll", 1}, {"solvane", 2}}; // the hand-over commands
            // The group is looked up only when there are two words, so words[1] always exists
            // here.
            const auto group = words.size() == 2 ? kGroups.find(Lower(words[1])) : kGroups.end();
            if (words.size() != 2 || Lower(words[0]) != "refuses" || group == kGroups.end()) {
                return Fail("expected: driver refuses gesture|scroll|solvane");
            }
            step->kind = StepKind::DriverRefuses;
            step->name = group->first;
            // The group's name goes into name and its index (0 gesture, 1 scroll, 2 solvane) into
            // number.
            step->number = group->second;
            return true;
        }
        if (verb == "os-version" || verb == "device") {
            return Machine(verb, words, step);
        }
        if (verb == "session" || verb == "admin") {
            const bool session = verb == "session";
            const std::string value = words.size() == 1 ? Lower(words[0]) : std::string();
            // session takes console or remote, admin takes on or off; any other word count leaves
            // the value empty and fails.
            if (session ? value != "console" && value != "remote" : value != "on" && value != "off") {
                return Fail(session ? "expected: session console|remote" : "expected: admin on|off");
            }
            step->kind = session ? StepKind::Session : StepKind::Admin;
            // on means console for session and on for admin. Example: `session remote` stores
            // false.
            step->on = value == "console" || value == "on";
            return true;
        }
        if (verb == "temp-folder") {
            // temp-folder PATH: the user's temporary folder (a quoted path keeps its blanks)
            const std::string path =
                words.size() == 1 && words[0].size() >= 2 && words[0].front() == '"' && words[0].back() == '"'
                    ? words[0].substr(1, words[0].size() - 2)
                : words.size() == 1 ? words[0]
                                    : std::string();
            if (!IsDrivePath(path)) {
                return Fail("expected: temp-folder PATH (a folder such as C:\\Temp, or \"C:\\My Temp\")");
            }
            step->kind = StepKind::TempFolder;
            step->path = path;
            return true;
        }
        if (verb == "setting") {
            step->kind = StepKind::Setting;
            if (words.size() < 2) {
                return Fail("expected: setting NAME VALUE");
            }
            if (!result_->scenario.controlCenter) {
                return Fail(
                    "'setting' goes through the command library; this scenario has control-center off");
            }
            bool isText = false;
            // The pad value's name must be known to the command library, which also tells whether
            // its value is a string.
            if (!zyrcmds::IsPadValueName(words[0], &isText)) {
                return Fail("unknown pad value '" + words[0] +
                            "' (names as in the pad keys, e.g. Tap_Enable)");
            }
            step->name = words[0];
            step->stringValue = isText;
            std::string rest = words[1];
            // Rejoins the words with single blanks; blanks inside quotes survive because Words
            // kept a quoted run in one word. Example: `setting X "a  b"` gives the text a  b.
            for (std::size_t i = 2; i < words.size(); ++i) {
                rest += " " + words[i];
            }
            if (step->stringValue) {
                if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"') {
                    return Fail(step->name + " is a string: give it in double quotes");
                }
                step->stringText = rest.substr(1, rest.size() - 2);
                return true;
            }
            long value = 0;
            // A number value must be one word, not negative and at most 0xFFFFFFFF.
            if (words.size() != 2 || !ParseInt(words[1], &value) || value < 0 || value > 0xFFFFFFFFL) {
                return Fail(step->name + " takes a number (decimal or 0x-hexadecimal)");
            }
            step->dword = static_cast<std::uint32_t>(value);
            return true;
        }
        if (verb == "install" || verb == "uninstall" || verb == "reboot" || verb == "logon") {
            std::string error;
            // Install steps need a powered stack, checked before their own words.
            if (!NeedStack(verb.c_str())) {
                return false;
            }
            // ParseInstallCommand fills the step and its answers; its message is reported with
            // this line's number.
            if (!ParseInstallCommand(verb, words, step, &error)) {
                return Fail(error);
            }
            // After a restart nobody is logged on until the next logon.
            state_.loggedOff = verb == "reboot" || (state_.loggedOff && verb != "logon");
            return true;
        }
        if (verb == "expect") {
            step->kind = StepKind::Expect;
            std::string error;
            // The expectation's words are parsed by ParseExpectation into step->expect, which
            // StepList stores in its own array.
            if (!ParseExpectation(words, &step->expect, &error)) {
                return Fail(error);
            }
            return true;
        }
        return Fail("unknown command '" + verb + "'");
    }

    // The machine as it was before it was switched on: the Windows version and the devices the
    // device manager enumerates.
    bool Machine(const std::string& verb, const std::vector<std::string>& words, Step* step) {
        if (verb == "os-version") {
            step->kind = StepKind::OsVersion;
            const std::string word = words.size() == 1 ? words[0] : std::string();
            const auto dot = word.find('.');
            std::uint64_t major = 0;
            std::uint64_t minor = 0;
            // Both parts go through ParseDigits, so signs, hexadecimal and values above 255 are
            // refused. Example: "6.1" gives 6 and 1; "6.1.0" fails, since "1.0" is not all digits.
            if (dot == std::string::npos || !ParseDigits(word.substr(0, dot), 10, 255, &major) ||
                !ParseDigits(word.substr(dot + 1), 10, 255, &minor)) {
                return Fail("expected: os-version MAJOR.MINOR (e.g. 6.1; each 0 to 255)");
            }
            // The major version goes into number and the minor into dx.
            step->number = static_cast<int>(major);
            step->dx = static_cast<int>(minor);
        } else {
            // device add HWID[;HWID...] [service NAME]
            step->kind = StepKind::DeviceAdd;
            const char* usage = "expected: device add HWID[;HWID...] [service NAME]";
            // Either `device add IDS` or `device add IDS service NAME`, exactly.
            if ((words.size() != 2 && words.size() != 4) || Lower(words[0]) != "add" ||
                (words.size() == 4 && Lower(words[2]) != "service")) {
                return Fail(usage);
            }
            const std::string& ids = words[1];
            std::size_t count = 0;
            // Walks the ';'-separated pieces; the loop runs while at <= size, so a trailing ';' or
            // ";;" makes an empty piece that is refused. Example: "A;B" counts 2, "A;" fails.
            for (std::size_t at = 0; at <= ids.size(); ++count) {
                const std::size_t end = std::min(ids.find(';', at), ids.size());
                if (end == at || end - at > kMaxHardwareIdLength) {
                    return Fail("a hardware identifier is 1 to " + std::to_string(kMaxHardwareIdLength) +
                                " characters, without blanks, identifiers separated by ';'");
                }
                at = end + 1;
            }
            if (count > kMaxHardwareIds) {
                return Fail("a device has at most " + std::to_string(kMaxHardwareIds) +
                            " hardware identifiers");
            }
            step->text = ids;
            // Without a service word the device is served by i8042prt, the same service as the
            // notebook's own device.
            step->name = words.size() == 4 ? words[3] : std::string("i8042prt");
            if (step->name.size() > kMaxHardwareIdLength) {
                return Fail("a service name is at most " + std::to_string(kMaxHardwareIdLength) +
                            " characters");
            }
        }
        // Checked after the parse, so a malformed line reports its form first and a well-formed
        // one after power-on reports the order.
        if (state_.poweredOn) {
            return Fail("'" + verb + "' describes the machine and comes before power-on");
        }
        return true;
    }

    // What the user does to the system rather than to the pad; the control center reacts.
    bool SystemEvent(const std::string& verb, const std::vector<std::string>& words, Step* step) {
        if (verb == "swap-buttons") {
            // swap-buttons and usb-mouse need no powered stack and are allowed during sleep.
            step->kind = StepKind::SwapButtons;
            const std::string value = words.size() == 1 ? Lower(words[0]) : std::string();
            if (value != "on" && value != "off") {
                return Fail("expected: swap-buttons on|off");
            }
            step->on = value == "on";
            return true;
        }
        if (verb == "usb-mouse") {
            step->kind = StepKind::UsbMouse;
            // how is filled only when there are exactly two words, so words[1] exists when it is
            // read below.
            const std::string how = words.size() == 2 ? Lower(words[0]) : std::string();
            if (how != "add" && how != "remove") {
                return Fail("expected: usb-mouse add|remove NAME (the mouse's device instance path)");
            }
            step->on = how == "add";
            step->name = words[1];
            // Device instance paths are compared without regard to case, as Windows does.
            const std::string key = Lower(words[1]);
            // insert reports false for a path already present, so the same mouse cannot be added
            // twice; remove needs a path added earlier.
            if (step->on && !state_.usbMice.insert(key).second) {
                return Fail("the USB mouse " + words[1] + " is already attached");
            }
            if (!step->on && state_.usbMice.erase(key) == 0) {
                return Fail("no USB mouse " + words[1] + " is attached");
            }
            return true;
        }
        if (verb == "sleep") {
            step->kind = StepKind::Sleep;
            if (!Arity(words, 0, "sleep") || !NeedStack("sleep")) {
                return false;
            }
            // From the next line on, only AllowedAsleep verbs parse until wake.
            state_.asleep = true;
            return true;
        }
        if (verb == "wake") {
            step->kind = StepKind::Wake;
            if (words.size() > 1) {
                return Fail("expected: wake [SETTLE]");
            }
            if (!state_.asleep) {
                return Fail("'wake' needs a sleeping notebook (sleep first)");
            }
            // Like power-on, a wake waits three seconds by default, or the given settle time.
            step->duration = 3 * vclock::kSecond;
            if (words.size() == 1 && !ParseDuration(words[0], &step->duration)) {
                return Fail("bad duration '" + words[0] + "' (e.g. 500ms, 3s)");
            }
            state_.asleep = false;
            return true;
        }
        if (verb == "lock" || verb == "unlock") {
            const bool lock = verb == "lock";
            step->kind = lock ? StepKind::Lock : StepKind::Unlock;
            if (!Arity(words, 0, lock ? "lock" : "unlock") || !NeedStack(verb.c_str())) {
                return false;
            }
            // lock needs an unlocked session and unlock a locked one.
            if (lock == state_.locked) {
                return Fail(lock ? "the session is already locked" : "the session is not locked");
            }
            state_.locked = lock;
            return true;
        }
        // logoff
        step->kind = StepKind::Logoff;
        if (!Arity(words, 0, "logoff") || !NeedStack("logoff")) {
            return false;
        }
        // The lock state is kept; NeedsSession verbs are refused until a logon.
        state_.loggedOff = true;
        return true;
    }

    // What the user and the system do on the control center's desktop.
    bool DesktopEvent(const std::string& verb, const std::vector<std::string>& words, Step* step) {
        // Every desktop verb shares one step kind; the runner tells them apart by name.
        step->kind = StepKind::Desktop;
        step->name = verb;
        if (verb == "ui-language") {
            // ui-language needs no powered stack, so it may come before power-on.
            return Arity(words, 1, "ui-language ID (e.g. 3082)") &&
                   (ParseIntIn(words[0], 0, 0xFFFF, &step->number) ||
                    Fail("bad language identifier '" + words[0] + "' (0 to 65535)"));
        }
        if (!NeedStack(verb.c_str())) {
            return false;
        }
        if (verb == "tray") {
            if (words.empty() || words.size() > 2) {
                return Fail("expected: tray click|double-click|right-click [favorites|property|dismiss]");
            }
            step->text = Lower(words[0]);
            if (step->text != "click" && step->text != "double-click" && step->text != "right-click") {
                return Fail("expected: tray click|double-click|right-click [favorites|property|dismiss]");
            }
            if (words.size() == 2) {
                const std::string item = Lower(words[1]);
                if (step->text != "right-click" ||
                    (item != "favorites" && item != "property" && item != "dismiss")) {
                    return Fail(
                        "a menu item (favorites, property or dismiss) follows only 'tray right-click'");
                }
                // Only a right-click carries a menu item; dismiss and a bare click leave number at
                // 0.
                step->number = item == "favorites" ? 32852 : item == "property" ? 32773 : 0;
            }
            return true;
        }
        if (verb == "hot-key" || verb == "screen-saver") {
            if (!Arity(words, 1, verb == "hot-key" ? "hot-key on|off" : "screen-saver on|off")) {
                return false;
            }
            const std::string value = Lower(words[0]);
            if (value != "on" && value != "off") {
                return Fail("expected: " + verb + " on|off");
            }
            step->on = value == "on";
            return true;
        }
        // disconnect, reconnect and shutdown take no words.
        return Arity(words, 0, verb.c_str());
    }

    // registry load|import FILE, registry set KEY NAME VALUE, registry save FILE
    bool Registry(const std::vector<std::string>& words, Step* step) {
        if (words.empty()) {
            return Fail(
                "expected: registry load|import|save FILE, registry set KEY NAME VALUE, registry delete KEY "
                "[NAME] or registry reload");
        }
        const std::string how = Lower(words[0]);
        if (how == "set") {
            if (words.size() < 4) {
                return Fail("expected: registry set KEY NAME VALUE (dword:HEX, a number, or \"text\")");
            }
            // Words after NAME are rejoined with single blanks, so a quoted text with blanks
            // becomes one value again.
            std::string value = words[3];
            for (std::size_t i = 4; i < words.size(); ++i) {
                value += " " + words[i];
            }
            std::string data;
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                // Quoted text goes into the .reg line unchanged, quotes included.
                data = value;
            } else {
                // dword:HEX (one to eight digits, as a .reg file has them) or a number from 0 to
                // 4294967295; anything else, a sign included, is refused rather than wrapped.
                std::uint64_t v = 0;
                // "dword:" is six characters, so a length of at most 14 allows one to eight hex
                // digits. Example: "dword:1F" gives 0x1F, "4294967295" gives 0xFFFFFFFF, "-1" is
                // refused.
                const bool ok =
                    Lower(value).rfind("dword:", 0) == 0
                        ? value.size() <= 14 && ParseDigits(value.substr(6), 16, 0xFFFFFFFFull, &v)
                        : ParseUnsigned(value, 0xFFFFFFFFull, &v);
                if (!ok) {
                    return Fail(
                        "bad value '" + value +
                        "' (dword:HEX of up to 8 digits, a number from 0 to 4294967295, or \"text\")");
                }
                char buffer[24];
                // Written back as exactly eight lowercase hex digits: 0x1F becomes dword:0000001f.
                std::snprintf(buffer, sizeof(buffer), "dword:%08x", static_cast<unsigned>(v));
                data = buffer;
            }
            step->kind = StepKind::RegistryEdit;
            // The command becomes a small .reg text; the runner applies this text, not the
            // original words.
            step->text = "Windows Registry Editor Version 5.00\r\n\r\n[" + words[1] + "]\r\n\"" + words[2] +
                         "\"=" + data + "\r\n";
            step->path = "(registry set)";
            // A throwaway registry imports the text now, so a malformed key or value stops the
            // scenario at parse time, with nothing written to the run's registry.
            host::HostRegistry scratch;
            host::RegTextError error;
            if (!scratch.ImportText(step->text, &error)) {
                return Fail("registry set: " + error.what);
            }
            return true;
        }
        if (how == "delete") {
            // registry delete KEY [NAME]: the value, or the key with everything below it
            if (words.size() < 2 || words.size() > 3) {
                return Fail("expected: registry delete KEY [NAME]");
            }
            const std::string name = words.size() == 3 ? words[2] : std::string();
            // The value's name may be given with or without quotes; the .reg line adds its own.
            const std::string bare = name.size() >= 2 && name.front() == '"' && name.back() == '"'
                                         ? name.substr(1, name.size() - 2)
                                         : name;
            step->kind = StepKind::RegistryEdit;
            step->text = "Windows Registry Editor Version 5.00\r\n\r\n" +
                         (words.size() == 3 ? "[" + words[1] + "]\r\n\"" + bare + "\"=-\r\n"
                                            : "[-" + words[1] + "]\r\n");
            step->path = "(registry delete)";
            host::HostRegistry scratch;
            host::RegTextError error;
            if (!scratch.ImportText(step->text, &error)) {
                return Fail("registry delete: " + error.what);
            }
            return true;
        }
        if (how == "reload") {
            step->kind = StepKind::RegistryReload;
            if (words.size() != 1) {
                return Fail("expected: registry reload");
            }
            if (!result_->scenario.controlCenter) {
                return Fail(
                    "'registry reload' asks the control center to read the settings again; this scenario "
                    "has control-center off");
            }
            return NeedStack("registry reload");
        }
        if (how != "load" && how != "import" && how != "save") {
            return Fail(
                "expected: registry load|import|save FILE, registry set KEY NAME VALUE, registry delete KEY "
                "[NAME] or registry reload");
        }
        // load, import and save take exactly one file name.
        if (words.size() != 2) {
            return Fail("expected: registry " + how + " FILE");
        }
        // A path starting with '/' is used as it stands; any other is taken relative to the
        // scenario's folder. Example: scenario "tests/a.scn" and "r.reg" give "tests/r.reg".
        step->path = words[1].front() == '/' ? words[1] : Directory(file_) + words[1];
        if (how == "save") {
            // save writes at run time, so the file is neither read nor checked here.
            step->kind = StepKind::RegistrySave;
            return true;
        }
        step->kind = how == "load" ? StepKind::RegistryLoad : StepKind::RegistryImport;
        std::string readError;
        // The file is read once, with a size cap, and its contents stored in the step; the run
        // uses the text as it was at parse time.
        if (!ReadLimited(step->path, kMaxRegistryFileBytes, &step->text, &readError)) {
            return Fail("cannot read the registry file " + readError);
        }
        // The whole file is checked now, so that a bad file stops the scenario before it runs.
        host::HostRegistry scratch;
        host::RegTextError error;
        const bool good =
            how == "load" ? scratch.LoadText(step->text, &error) : scratch.ImportText(step->text, &error);
        if (!good) {
            return Fail(step->path + ":" + std::to_string(error.line) + ": " + error.what);
        }
        return true;
    }

    // ---- High-level strokes: each expands into low-level steps of the same line ----

    Step Base(StepKind kind) const {
        // The copy carries the line number and source that Line set in current_.
        Step step = current_;
        step.kind = kind;
        return step;
    }
    // A fingertip is narrow: with the factory palm slider a wider contact already counts as a palm
    // and blocks taps.
    void EmitTouch(const std::vector<Point>& fingers, int width = 1, int pressure = 60, bool palm = false) {
        Step step = Base(StepKind::Touch);
        step.fingers = fingers;
        step.width = width;
        step.pressure = pressure;
        step.palm = palm;
        pending_.push_back(step);
        // Keeps the finger count in step with the expansion, so the next line's checks see the
        // stroke's final state.
        state_.fingers = static_cast<int>(fingers.size());
    }
    void EmitWait(vclock::Time duration) {
        Step step = Base(StepKind::Wait);
        step.duration = duration;
        pending_.push_back(step);
    }
    void EmitMove(const std::vector<Point>& fingers, vclock::Time duration) {
        Step step = Base(StepKind::Move);
        step.fingers = fingers;
        step.duration = duration;
        pending_.push_back(step);
    }
    void EmitLift() {
        pending_.push_back(Base(StepKind::Lift));
        // Every stroke ends with a lift except rocker, which leaves the count alone, and
        // edge-scroll, which sets it to zero itself.
        state_.fingers = 0;
    }
    // The 4-byte pads report the rocker as a nibble; the other pads as a rocker flag with a
    // direction flag.
    void EmitRocker(bool rocker, bool left, std::uint8_t nibble) {
        Step step = Base(StepKind::Rocker);
        step.rocker = rocker;
        step.rockerLeft = left;
        step.rockNibble = nibble;
        pending_.push_back(step);
    }

    // Optional "by N" and "over DURATION" from words[index] on.
    bool Tail(const std::vector<std::string>& words, std::size_t index, int* by, int byLow, int byHigh,
              vclock::Time* over, const char* usage) {
        // Pairs of words in any order, repeatable, the later value winning. Example: `scroll up
        // over 1s by 50` gives by 50 and over 1 s.
        for (; index < words.size(); index += 2) {
            const std::string word = Lower(words[index]);
            if (index + 1 >= words.size() || (word != "by" && word != "over")) {
                return Fail(std::string("expected: ") + usage);
            }
            if (word == "by") {
                // A null by means the stroke has no distance, so 'by' is refused, as for drag.
                if (by == nullptr || !ParseIntIn(words[index + 1], byLow, byHigh, by)) {
                    return Fail("'by' takes " + std::to_string(byLow) + " to " + std::to_string(byHigh) +
                                " in: " + usage);
                }
            } else if (!ParseDuration(words[index + 1], over) || *over == 0) {
                return Fail("bad duration '" + words[index + 1] + "'");
            }
        }
        return true;
    }

    bool Direction(const std::string& word, const char* usage, int* dx, int* dy, bool vertical = true,
                   bool horizontal = true) {
        // Up is +1 on y and down -1, so these strokes count y upward. Example: "left" gives dx -1,
        // dy 0.
        const std::string w = Lower(word);
        *dx = w == "left" ? -1 : w == "right" ? 1 : 0;
        *dy = w == "up" ? 1 : w == "down" ? -1 : 0;
        // The flags restrict the directions: rotate and swipe accept only left or right, fast-key
        // only up or down.
        if ((*dx == 0 && *dy == 0) || (!vertical && *dy != 0) || (!horizontal && *dx != 0)) {
            return Fail(std::string("expected: ") + usage);
        }
        return true;
    }

    // The pause appended after every stroke, so the pad's empty packets after a lift are sent
    // before the next line's input.
    static constexpr vclock::Time kStrokeLiftSettle = 60 * kMs;

    bool NoFingers(const std::string& verb) {
        // Strokes place their own fingers, so they refuse to start while fingers from a touch are
        // still down.
        if (state_.fingers != 0) {
            return Fail("'" + verb + "' starts with no finger on the pad (lift first)");
        }
        return true;
    }

    // True when `verb` is a high-level stroke (then *ok tells whether it parsed).
    bool Stroke(const std::string& verb, const std::vector<std::string>& words, bool* ok) {
        static const std::set<std::string> kStrokes = {"tap",   "double-tap", "drag",   "scroll",
                                                       "pinch", "rotate",     "swipe",  "fast-key",
                                                       "cover", "magnifier",  "rocker", "edge-scroll"};
        if (kStrokes.count(verb) == 0) {
            return false;
        }
        // A stroke counts as an action, so set-up lines after it are refused.
        state_.notebookExists = true;
        // The rock switch is a switch beside the pad: it may be pressed while fingers rest on the
        // pad (the finger-count state is left as it is). Every other stroke places its own fingers.
        const bool besideThePad = verb == "rocker";
        *ok = NeedPad(verb.c_str()) && (besideThePad || NoFingers(verb)) && Expand(verb, words);
        if (*ok) {
            // The pad reports a few packets without a finger after a lift; a stroke that follows
            // at once would replace them, and the touch would never end for the driver.
            EmitWait(kStrokeLiftSettle);
        }
        return true;
    }

    bool Expand(const std::string& verb, const std::vector<std::string>& words) {
        if (verb == "tap" || verb == "double-tap") {
            std::size_t index = 0;
            int count = 1;
            // The optional count is the first word when it has no comma: "tap 2" gives two
            // fingers; double-tap never takes a count.
            if (verb == "tap" && !words.empty() && words[0].find(',') == std::string::npos) {
                if (!ParseIntIn(words[0], 1, 3, &count)) {
                    return Fail("expected: tap [1|2|3] [X,Y ...]");
                }
                index = 1;
            }
            Step positions;
            if (index < words.size()) {
                if (!Fingers(words, &index, &positions)) {
                    return false;
                }
                if (index != words.size()) {
                    return Fail("expected: " + verb + " [X,Y ...]");
                }
                // A count word moves index past 1, and so do several positions, so the positions
                // must match the count. Without a count word the count stays 1: `tap 600,400
                // 700,400` is refused, while `tap 2 ...` with two positions is accepted.
                if (index > 1 && static_cast<int>(positions.fingers.size()) != count) {
                    return Fail("tap " + std::to_string(count) + " gives " +
                                std::to_string(positions.fingers.size()) + " position(s)");
                }
            } else if (count == 2) {
                // Two default fingers sit 80 apart around the pair centre: (210,200) and
                // (290,200). One or three default fingers all sit at kCentre.
                positions.fingers = {{kPairCentre.x - 40, kPairCentre.y},
                                     {kPairCentre.x + 40, kPairCentre.y}};
            } else {
                positions.fingers.assign(static_cast<std::size_t>(count), kCentre);
            }
            const int taps = verb == "double-tap" ? 2 : 1;
            // Each tap is touch, 40 ms, lift; a double tap puts 80 ms between the lift and the
            // second touch.
            for (int t = 0; t < taps; ++t) {
                if (t > 0) {
                    EmitWait(80 * kMs);
                }
                EmitTouch(positions.fingers);
                EmitWait(40 * kMs);
                EmitLift();
            }
            return true;
        }
        if (verb == "drag") {
            // drag X,Y to X,Y [over D]: tap, touch again at once, move, lift
            Point from;
            Point to;
            // Positions are one-finger positions, hence the 4095 bound in addition to
            // ParsePoint's.
            if (words.size() < 3 || !ParsePoint(words[0], &from) || Lower(words[1]) != "to" ||
                !ParsePoint(words[2], &to) || from.x > 4095 || from.y > 4095 || to.x > 4095 || to.y > 4095) {
                return Fail("expected: drag X,Y to X,Y [over DURATION] (positions up to 4095)");
            }
            vclock::Time over = 400 * kMs;
            if (!Tail(words, 3, nullptr, 0, 0, &over, "drag X,Y to X,Y [over DURATION]")) {
                return false;
            }
            // The sequence is tap, 60 ms without a finger, touch at the same point, 60 ms rest,
            // the move over the given time (400 ms by default), lift.
            EmitTouch({from});
            EmitWait(40 * kMs);
            EmitLift();
            EmitWait(60 * kMs);
            EmitTouch({from});
            EmitWait(60 * kMs);
            EmitMove({to}, over);
            EmitLift();
            return true;
        }
        int dx = 0;
        int dy = 0;
        if (verb == "scroll") {
            const char* usage = "scroll up|down|left|right [by N] [over DURATION]";
            int by = 120;
            vclock::Time over = 400 * kMs;
            if (words.empty() || !Direction(words[0], usage, &dx, &dy) ||
                !Tail(words, 1, &by, 1, 400, &over, usage)) {
                return false;
            }
            // Both fingers start half the distance back and move the full distance, so the pair
            // crosses the pair centre. Example: scroll up by 120 moves (210,140),(290,140) to
            // (210,260),(290,260).
            const Point a{kPairCentre.x - 40 - dx * by / 2, kPairCentre.y - dy * by / 2};
            const Point b{kPairCentre.x + 40 - dx * by / 2, kPairCentre.y - dy * by / 2};
            EmitTouch({a, b});
            EmitWait(40 * kMs);
            EmitMove({{a.x + dx * by, a.y + dy * by}, {b.x + dx * by, b.y + dy * by}}, over);
            EmitWait(300 * kMs); // still fingers: the lift starts no auto scroll
            EmitLift();
            return true;
        }
        if (verb == "edge-scroll") {
            const char* usage = "edge-scroll up|down|left|right [by N] [over DURATION]";
            int by = 200;
            vclock::Time over = 400 * kMs;
            if (words.empty() || !Direction(words[0], usage, &dx, &dy) ||
                !Tail(words, 1, &by, 1, 4000, &over, usage)) {
                return false;
            }
            // The zones depend on the pad's geometry, which the driver learns at power-on: the
            // runner places the finger.
            Step step = Base(StepKind::EdgeScroll);
            step.dx = dx;
            step.dy = dy;
            step.number = by;
            step.duration = over;
            pending_.push_back(step);
            // The runner's edge scroll ends without a finger, so the count is zero for the next
            // line.
            state_.fingers = 0;
            return true;
        }
        if (verb == "pinch") {
            const char* usage = "pinch in|out [by N] [over DURATION]";
            int by = 120;
            vclock::Time over = 400 * kMs;
            const std::string how = words.empty() ? std::string() : Lower(words[0]);
            if ((how != "in" && how != "out") || !Tail(words, 1, &by, 1, 400, &over, usage)) {
                // When the direction is valid Tail has already reported its own error, so only a
                // missing or wrong direction adds a message here.
                return how == "in" || how == "out" ? false : Fail(std::string("expected: ") + usage);
            }
            // start and end are each finger's distance from the pair centre. Example: pinch out by
            // 120 moves the fingers from 220 and 280 to 190 and 310 on x.
            const int start = how == "out" ? 30 : 30 + by / 2;
            const int end = how == "out" ? 30 + by / 2 : 30;
            EmitTouch({{kPairCentre.x - start, kPairCentre.y}, {kPairCentre.x + start, kPairCentre.y}});
            EmitWait(40 * kMs);
            EmitMove({{kPairCentre.x - end, kPairCentre.y}, {kPairCentre.x + end, kPairCentre.y}}, over);
            EmitLift();
            return true;
        }
        if (verb == "rotate") {
            const char* usage = "rotate left|right [by DEGREES] [over DURATION]";
            int by = 60;
            vclock::Time over = 250 * kMs;
            if (words.empty() || !Direction(words[0], usage, &dx, &dy, false, true) ||
                !Tail(words, 1, &by, 1, 180, &over, usage)) {
                return false;
            }
            // One finger first, then the second lands beside it and turns around it: a rotation
            // starts from a resting finger (its one-finger position is four times the two-finger
            // scale), and the resting finger is the pivot.
            const Point a{kPairCentre.x - 40, kPairCentre.y - 40};
            // a is (210,160) and b lands 47 units right and up of it at (257,207); the first
            // one-finger touch at (840,640) is a's place at one-finger scale.
            const Point b{a.x + 47, a.y + 47};
            EmitTouch({{a.x * 4, a.y * 4}});
            EmitWait(40 * kMs);
            EmitTouch({a, b});
            EmitWait(40 * kMs);
            Step arc = Base(StepKind::Arc);
            arc.centre = a;
            // Left turns by +by and right by -by degrees around a; the default is 60 degrees over
            // 250 ms.
            arc.degrees = dx < 0 ? by : -by;
            arc.duration = over;
            pending_.push_back(arc);
            EmitLift();
            return true;
        }
        if (verb == "swipe" || verb == "fast-key") {
            const bool swipe = verb == "swipe";
            const char* usage =
                swipe ? "swipe left|right [by N] [over DURATION]" : "fast-key up|down [by N] [over DURATION]";
            int by = 150;
            vclock::Time over = 300 * kMs;
            if (words.empty() || !Direction(words[0], usage, &dx, &dy, !swipe, swipe) ||
                !Tail(words, 1, &by, 1, 2000, &over, usage)) {
                return false;
            }
            // Three fingers on one point start half the distance back. Example: swipe right with
            // the default 150 moves from (525,400) to (675,400) over 300 ms.
            const Point start{kCentre.x - dx * by / 2, kCentre.y - dy * by / 2};
            EmitTouch({start, start, start});
            EmitWait(40 * kMs);
            EmitMove({{start.x + dx * by, start.y + dy * by},
                      {start.x + dx * by, start.y + dy * by},
                      {start.x + dx * by, start.y + dy * by}},
                     over);
            EmitLift();
            return true;
        }
        if (verb == "cover") {
            Point at = kCentre;
            if (words.size() > 1 || (words.size() == 1 && !ParsePoint(words[0], &at))) {
                return Fail("expected: cover [X,Y]");
            }
            // Width 15, pressure 230 and the palm flag for 80 ms make a covering hand rather than
            // a tap.
            EmitTouch({at}, 15, 230, true);
            EmitWait(80 * kMs);
            EmitLift();
            return true;
        }
        if (verb == "magnifier") {
            if (!words.empty()) {
                return Fail("expected: magnifier");
            }
            // Resting fingers and one more tapped twice beside them: one resting finger on the pads
            // with the first detector, two on the others.
            const int model = result_->scenario.config.pad.expectedModel;
            // The pad's model from the set-up decides whether one or two fingers rest.
            const bool oneResting = model == 0x40 || model == 0x41 || model == 0x42 || model == 0x43 ||
                                    model == 0x4F || model == 0x64;
            const std::vector<Point> one{{760, 760}}; // finger 1 of the pair below, at one-finger scale
            const std::vector<Point> two{{190, 190}, {250, 190}};
            const std::vector<Point> three{kCentre, kCentre, kCentre};
            const std::vector<Point>& rest = oneResting ? one : two;
            const std::vector<Point>& extra = oneResting ? two : three;
            // Rest, then twice the resting fingers plus the extra ones and back to the resting
            // ones, each held 40 ms, then lift: two taps of the extra finger beside the resting
            // ones.
            EmitTouch(rest);
            EmitWait(40 * kMs);
            for (int t = 0; t < 2; ++t) {
                EmitTouch(extra);
                EmitWait(40 * kMs);
                EmitTouch(rest);
                EmitWait(40 * kMs);
            }
            EmitLift();
            return true;
        }
        // rocker up|down|left|right: pressed for a few packets, then released
        const std::string which = words.size() == 1 ? Lower(words[0]) : std::string();
        const int model = result_->scenario.config.pad.expectedModel;
        const bool nibble = model == 0x20 || model == 0x21;
        static const std::map<std::string, std::uint8_t> kNibbles = {
            {"up", 0x10}, {"down", 0x20}, {"right", 0x40}, {"left", 0x80}};
        // The direction must be one of the four words, given as the only word.
        if (kNibbles.count(which) == 0) {
            return Fail("expected: rocker up|down|left|right");
        }
        if (!nibble && (which == "left" || which == "right")) {
            return Fail("rocker left and right exist on the 4-byte pads (0x20, 0x21) only");
        }
        if (nibble) {
            EmitRocker(false, false, kNibbles.at(which));
        } else {
            // On pads without the nibble, the press sets the rocker flag, with rockerLeft carrying
            // whether the press is down.
            EmitRocker(true, which == "down", 0);
        }
        EmitWait(40 * kMs);
        // After 40 ms pressed, a step with every rocker field cleared releases the switch, then 40
        // ms pass before the stroke's settle wait.
        EmitRocker(false, false, 0);
        EmitWait(40 * kMs);
        return true;
    }

    // The current line's template step, set in Line and copied by Base.
    Step current_;
    // The steps of the current line, checked by WithinLimits and stored together.
    std::vector<Step> pending_;

    std::string file_;
    ParseResult* result_;
    ParseState state_;
    int line_ = 0;
    vclock::Time total_ = 0; // the virtual time the steps so far ask for
};

} // namespace

// Reuses the step's own line where it can: with source `note hello`, the text "hello" becomes a
// span five characters into the line, and nothing is copied.
bool StepList::AddText(const std::string& text, Span source, Span* out) {
    // A text that repeats part of the step's line (a note, a name, a path) points into the line.
    if (text.size() <= source.size) {
        const std::size_t at = std::string_view(chars_).substr(source.at, source.size).find(text);
        if (at != std::string::npos) {
            *out = {static_cast<std::uint32_t>(source.at + at), static_cast<std::uint32_t>(text.size())};
            return true;
        }
    }
    // Spans hold 32-bit offsets, so a text that would push the shared characters past 4 GiB is
    // refused.
    if (text.size() > 0xFFFFFFFFu - chars_.size()) {
        return false;
    }
    *out = {static_cast<std::uint32_t>(chars_.size()), static_cast<std::uint32_t>(text.size())};
    chars_ += text;
    return true;
}

bool StepList::push_back(const Step& step) {
    constexpr std::size_t kLimit = 0xFFFFFFFFu;
    // Every array's growth is checked before anything is written; refs_ leaves room for 8 spans,
    // the most one step uses (four texts, fingers, bytes, answers, an expectation).
    if (step.source.size() > kLimit - chars_.size() || steps_.size() >= kLimit || refs_.size() > kLimit - 8 ||
        points_.size() > kLimit - step.fingers.size() || bytes_.size() > kLimit - step.bytes.size() ||
        answers_.size() > kLimit - step.answers.size() || expectations_.size() >= kLimit) {
        return false;
    }
    // The sizes before this step, so a text that does not fit can be undone and the list stays as
    // it was.
    const std::size_t charsBefore = chars_.size();
    const std::size_t refsBefore = refs_.size();
    Packed p;
    p.duration = step.duration;
    p.source = {static_cast<std::uint32_t>(chars_.size()), static_cast<std::uint32_t>(step.source.size())};
    chars_ += step.source;
    p.refs = static_cast<std::uint32_t>(refs_.size());
    // The order of texts, then fingers, bytes, answers and the expectation must match operator[],
    // which reads the spans back in the same order from p.refs.
    const std::string* texts[] = {&step.text, &step.path, &step.name, &step.stringText};
    const std::uint8_t textParts[] = {kText, kPath, kName, kStringText};
    for (std::size_t i = 0; i < 4; ++i) {
        // Empty texts take no span and set no part bit, so they read back as empty strings.
        if (texts[i]->empty()) {
            continue;
        }
        Span span;
        if (!AddText(*texts[i], p.source, &span)) {
            chars_.resize(charsBefore);
            refs_.resize(refsBefore);
            return false;
        }
        refs_.push_back(span);
        p.parts |= textParts[i];
    }
    if (!step.fingers.empty()) {
        refs_.push_back(
            {static_cast<std::uint32_t>(points_.size()), static_cast<std::uint32_t>(step.fingers.size())});
        points_.insert(points_.end(), step.fingers.begin(), step.fingers.end());
        p.parts |= kFingers;
    }
    if (!step.bytes.empty()) {
        refs_.push_back(
            {static_cast<std::uint32_t>(bytes_.size()), static_cast<std::uint32_t>(step.bytes.size())});
        bytes_.insert(bytes_.end(), step.bytes.begin(), step.bytes.end());
        p.parts |= kBytes;
    }
    if (!step.answers.empty()) {
        refs_.push_back(
            {static_cast<std::uint32_t>(answers_.size()), static_cast<std::uint32_t>(step.answers.size())});
        answers_.insert(answers_.end(), step.answers.begin(), step.answers.end());
        p.parts |= kAnswers;
    }
    if (step.kind == StepKind::Expect) {
        refs_.push_back({static_cast<std::uint32_t>(expectations_.size()), 1});
        expectations_.push_back(step.expect);
        p.parts |= kExpect;
    }
    p.line = step.line;
    p.number = step.number;
    p.dx = step.dx;
    p.dy = step.dy;
    p.dword = step.dword;
    // The centre fits in 16 bits because ParsePoint limits coordinates to 0xFFFF; degrees within
    // ±3600 fit in int16_t.
    p.centreX = static_cast<std::uint16_t>(step.centre.x);
    p.centreY = static_cast<std::uint16_t>(step.centre.y);
    p.degrees = static_cast<std::int16_t>(step.degrees);
    const std::pair<bool, Flag> flags[] = {{step.firstOfLine, kFirstOfLine},
                                           {step.plainMouse, kPlainMouse},
                                           {step.on, kOn},
                                           {step.palm, kPalm},
                                           {step.tapMark, kTapMark},
                                           {step.right, kRight},
                                           {step.down, kDown},
                                           {step.rocker, kRocker},
                                           {step.rockerLeft, kRockerLeft},
                                           {step.stringValue, kStringValue}};
    // The ten booleans go into one 16-bit flag word.
    for (const auto& [set, flag] : flags) {
        p.flags = static_cast<std::uint16_t>(p.flags | (set ? flag : 0));
    }
    // The small fields are narrowed to one byte each; their parsers keep them in range, such as
    // width 0 to 15 and pressure 1 to 255.
    p.kind = static_cast<std::uint8_t>(step.kind);
    p.quirk = static_cast<std::uint8_t>(step.quirk);
    p.power = static_cast<std::uint8_t>(step.power);
    p.model = static_cast<std::uint8_t>(step.model);
    p.width = static_cast<std::uint8_t>(step.width);
    p.pressure = static_cast<std::uint8_t>(step.pressure);
    p.rockNibble = step.rockNibble;
    steps_.push_back(p);
    return true;
}

// Rebuilds a full Step from its packed record: p.refs is the first span, and each part bit that is
// set takes the next span in order.
Step StepList::operator[](std::size_t index) const {
    const Packed& p = steps_[index];
    Step step;
    step.kind = static_cast<StepKind>(p.kind);
    step.line = p.line;
    step.source = Text(p.source);
    std::size_t ref = p.refs;
    std::string* texts[] = {&step.text, &step.path, &step.name, &step.stringText};
    const std::uint8_t textParts[] = {kText, kPath, kName, kStringText};
    for (std::size_t i = 0; i < 4; ++i) {
        if ((p.parts & textParts[i]) != 0) {
            *texts[i] = Text(refs_[ref++]);
        }
    }
    if ((p.parts & kFingers) != 0) {
        const Span span = refs_[ref++];
        step.fingers.assign(points_.begin() + span.at, points_.begin() + span.at + span.size);
    }
    if ((p.parts & kBytes) != 0) {
        const Span span = refs_[ref++];
        step.bytes.assign(bytes_.begin() + span.at, bytes_.begin() + span.at + span.size);
    }
    if ((p.parts & kAnswers) != 0) {
        const Span span = refs_[ref++];
        step.answers.assign(answers_.begin() + span.at, answers_.begin() + span.at + span.size);
    }
    if ((p.parts & kExpect) != 0) {
        // The expectation's span holds only its index into expectations_.
        step.expect = expectations_[refs_[ref++].at];
    }
    step.duration = p.duration;
    step.number = p.number;
    step.dx = p.dx;
    step.dy = p.dy;
    step.dword = p.dword;
    step.centre = {p.centreX, p.centreY};
    step.degrees = p.degrees;
    step.firstOfLine = (p.flags & kFirstOfLine) != 0;
    step.plainMouse = (p.flags & kPlainMouse) != 0;
    step.on = (p.flags & kOn) != 0;
    step.palm = (p.flags & kPalm) != 0;
    step.tapMark = (p.flags & kTapMark) != 0;
    step.right = (p.flags & kRight) != 0;
    step.down = (p.flags & kDown) != 0;
    step.rocker = (p.flags & kRocker) != 0;
    step.rockerLeft = (p.flags & kRockerLeft) != 0;
    step.stringValue = (p.flags & kStringValue) != 0;
    step.quirk = static_cast<PadQuirk>(p.quirk);
    step.power = static_cast<DEVICE_POWER_STATE>(p.power);
    step.model = p.model;
    step.width = p.width;
    step.pressure = p.pressure;
    step.rockNibble = p.rockNibble;
    return step;
}

std::size_t StepList::RecordBytes() {
    // The size of one packed record, without the texts and arrays it refers to.
    return sizeof(Packed);
}

void StepList::clear() {
    *this = StepList();
}

// Called after parsing to free the spare capacity the growing arrays left.
void StepList::shrink_to_fit() {
    steps_.shrink_to_fit();
    chars_.shrink_to_fit();
    refs_.shrink_to_fit();
    points_.shrink_to_fit();
    bytes_.shrink_to_fit();
    answers_.shrink_to_fit();
    expectations_.shrink_to_fit();
}

bool ParseDuration(const std::string& word, vclock::Time* out) {
    // Reads the leading digits and dots, then the unit, in any case: "250us", "1.5s", ".5ms". A
    // word without a unit, or with only a unit, is refused.
    std::size_t digits = 0;
    while (digits < word.size() &&
           (std::isdigit(static_cast<unsigned char>(word[digits])) || word[digits] == '.')) {
        ++digits;
    }
    if (digits == 0 || digits == word.size()) {
        return false;
    }
    const std::string number = word.substr(0, digits);
    const std::string unit = Lower(word.substr(digits));
    vclock::Time scale = 0;
    if (unit == "us") {
        scale = vclock::kMicrosecond;
    } else if (unit == "ms") {
        scale = vclock::kMillisecond;
    } else if (unit == "s") {
        scale = vclock::kSecond;
    } else {
        // Only us, ms and s are units; "1e3s" leaves the unit "e3s" and is refused.
        return false;
    }
    // Fixed point with up to six decimals, so that no floating point decides a virtual time.
    const auto dot = number.find('.');
    // A second dot is refused: "1.2.3ms".
    if (dot != number.rfind('.')) {
        return false;
    }
    const std::string whole = number.substr(0, dot);
    std::string fraction = dot == std::string::npos ? std::string() : number.substr(dot + 1);
    // A lone "." has neither part and is refused; the 9-digit whole and 6-digit fraction bounds
    // keep the numbers short.
    if ((whole.empty() && fraction.empty()) || fraction.size() > 6 || whole.size() > 9) {
        return false;
    }
    // The whole part is already all digits, so strtoull reads all of it.
    vclock::Time value = whole.empty() ? 0 : std::strtoull(whole.c_str(), nullptr, 10) * scale;
    vclock::Time fractionScale = scale;
    for (char c : fraction) {
        // Each fraction digit is worth a tenth of the previous one. Example: "1.25s" gives one
        // second plus 2 tenths plus 5 hundredths of a second.
        fractionScale /= 10;
        value += static_cast<vclock::Time>(c - '0') * fractionScale;
    }
    *out = value;
    return true;
}

// UTF-16 text: a byte-order mark, or a NUL in every other byte of the first characters.
bool LooksUtf16(const std::string& text) {
    // A byte-order mark in either order settles it at once.
    if (text.size() >= 2 &&
        ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF'))) {
        return true;
    }
    // At most 32 pairs (64 bytes) are examined, and at least two are needed, so a one-character
    // file is not taken for UTF-16.
    const std::size_t pairs = std::min<std::size_t>(text.size() / 2, 32);
    if (pairs < 2) {
        return false;
    }
    bool low = true;  // NULs at odd places: little-endian
    bool high = true; // NULs at even places: big-endian
    for (std::size_t i = 0; i < pairs; ++i) {
        const char a = text[2 * i];
        const char b = text[2 * i + 1];
        // ASCII in little-endian UTF-16 has a NUL after each letter, in big-endian before it;
        // every examined pair must follow one pattern. Example: "a\0b\0" is little-endian.
        low = low && a != '\0' && b == '\0';
        high = high && a == '\0' && b != '\0';
    }
    return low || high;
}

ParseResult ParseScenario(const std::string& text, const std::string& fileName) {
    ParseResult result;
    // A UTF-16 file is refused with one message instead of one error per line.
    if (LooksUtf16(text)) {
        // Every line would fail on its NULs; one message says what to do instead.
        result.scenario.file = fileName;
        result.errors.push_back(EscapeBytes(fileName) + ": UTF-16 text: save it as UTF-8");
        return result;
    }
    Parser parser(fileName, &result);
    SplitLines(
        text, fileName, [&parser](int number, const std::string& line) { parser.Line(number, line); },
        &result.errors);
    for (std::string& error : result.errors) {
        // Messages quote words from the scenario, so every byte outside printable ASCII is shown
        // escaped.
        error = EscapeBytes(error);
    }
    result.scenario.steps.shrink_to_fit();
    return result;
}

ParseResult LoadScenario(const std::string& path) {
    std::string text;
    std::string error;
    // The file is read with a size cap; a read failure or an oversize file becomes the only error.
    if (!ReadLimited(path, kMaxScenarioBytes, &text, &error)) {
        ParseResult result;
        result.scenario.file = path;
        result.errors.push_back(EscapeBytes(error));
        return result;
    }
    return ParseScenario(text, path);
}

bool ReadLimited(const std::string& path, std::size_t limit, std::string* text, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    // The stream is opened in binary mode, so CR bytes reach SplitLines unchanged.
    if (!in) {
        *error = path + ": cannot read the file";
        return false;
    }
    std::string data;
    char buffer[65536];
    // The last read stops at end of file and fails, but gcount still holds the bytes it got, so
    // those are appended too.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        // Checked before appending, so no more than `limit` bytes are ever held. The message gives
        // the limit in whole MiB.
        if (data.size() + static_cast<std::size_t>(in.gcount()) > limit) {
            *error = path + ": the file is larger than " + std::to_string(limit / (1024 * 1024)) +
                     " MiB, the most zyrsim reads";
            return false;
        }
        data.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    // bad() tells a read error apart from the ordinary end of file that stopped the loop.
    if (in.bad()) {
        *error = path + ": cannot read the file";
        return false;
    }
    *text = std::move(data);
    return true;
}

std::string EscapeBytes(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    char buffer[8];
    for (char c : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        // Bytes below 0x20 and from 0x7F up become \x and two lowercase hex digits: a tab shows as
        // \x09, and each byte of a UTF-8 letter is escaped on its own.
        if (b < 0x20 || b >= 0x7F) {
            std::snprintf(buffer, sizeof buffer, "\\x%02x", b);
            out += buffer;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

bool IsKnownModel(int model) {
    // 0 and 1 are never pad models here; SetUp takes 1 as the plain mouse.
    if (model <= 1) {
        return false;
    }
    // A linear scan of every pad identity for the expected model.
    for (const PadIdentity& identity : AllPadIdentities()) {
        if (identity.expectedModel == model) {
            return true;
        }
    }
    return false;
}

std::string KnownModelCodes() {
    // A set sorts the codes and drops the ones several identities share.
    std::set<int> codes;
    for (const PadIdentity& identity : AllPadIdentities()) {
        if (identity.expectedModel > 1) {
            codes.insert(identity.expectedModel);
        }
    }
    std::string out;
    char buffer[8];
    for (int code : codes) {
        // Two uppercase hex digits with a 0x prefix, joined with ", ": codes 0x20 and 0x40 give
        // "0x20, 0x40".
        std::snprintf(buffer, sizeof(buffer), "0x%02X", code);
        out += (out.empty() ? "" : ", ") + std::string(buffer);
    }
    return out;
}

} // namespace sim::scenario
