// Expectations over a window of the timeline. Parsing is strict (a typo in an expectation must not
// turn into a check that always passes): unknown words, unknown event names and malformed values are
// errors at parse time, before anything runs.
#include "sim/scenario/expect.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "platform/host/host_registry.h"
#include "shared/event_names.h"

namespace sim::scenario {
namespace {

// ASCII case folding, used for every case-insensitive comparison below.
std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Accepts an optional sign and either decimal or 0x hex with at least one digit after the prefix,
// and the whole word must be consumed. So -0x10 gives -16, while 12abc, a lone + and 0x fail; 0x
// alone is read in base 10 and stops at the x.
bool ParseLong(const std::string& word, long* out) {
    if (word.empty()) {
        return false;
    }
    std::size_t start = word[0] == '-' || word[0] == '+' ? 1 : 0;
    const bool hex =
        word.size() > start + 2 && word[start] == '0' && (word[start + 1] == 'x' || word[start + 1] == 'X');
    char* end = nullptr;
    const long value = std::strtol(word.c_str(), &end, hex ? 16 : 10);
    if (end == word.c_str() || *end != '\0' || word.size() == start) {
        return false;
    }
    *out = value;
    return true;
}

// "dx>=3" -> name "dx", relation, value. The relation is the first of = ! < >.
bool SplitRelation(const std::string& word, std::string* name, Condition* condition) {
    // The name is lowercased. A word that starts with an operator character has no name and fails.
    const auto at = word.find_first_of("=!<>");
    if (at == std::string::npos || at == 0) {
        return false;
    }
    *name = Lower(word.substr(0, at));
    std::string rest = word.substr(at);
    // Two-character operators come first so that >=3 is not read as > followed by =3. dx=>3
    // matches = and then fails on >3.
    static const std::pair<const char*, Relation> kOps[] = {{">=", Relation::Ge}, {"<=", Relation::Le},
                                                            {"!=", Relation::Ne}, {"=", Relation::Eq},
                                                            {">", Relation::Gt},  {"<", Relation::Lt}};
    for (const auto& op : kOps) {
        const std::string text = op.first;
        if (rest.rfind(text, 0) == 0) {
            condition->relation = op.second;
            return ParseLong(rest.substr(text.size()), &condition->value);
        }
    }
    return false;
}

// An exact, case-sensitive match against the known short names.
bool KnownEventName(const std::string& name) {
    for (const char* known : zyr::kEventNames) {
        if (name == known) {
            return true;
        }
    }
    return false;
}

// The short name an event pattern stands for, or the pattern itself; "" when it names nothing.
std::string ResolveEventPattern(const std::string& word) {
    // GROUP#N: the group is matched in any case and N must be at least 1. An unknown group still
    // calls EventShortName, with a value outside the three named groups, and a null name from it
    // gives "".
    const auto hash = word.find('#');
    if (hash != std::string::npos) {
        const std::string group = Lower(word.substr(0, hash));
        long number = 0;
        if (!ParseLong(word.substr(hash + 1), &number) || number < 1) {
            return {};
        }
        const zyr::EventGroup g = group == "gesture"   ? zyr::EventGroup::Gesture
                                  : group == "scroll"  ? zyr::EventGroup::Scroll
                                  : group == "solvane" ? zyr::EventGroup::Solvane
                                                       : static_cast<zyr::EventGroup>(0xFF);
        const char* name = zyr::EventShortName(g, static_cast<std::uint32_t>(number));
        return name == nullptr ? std::string() : std::string(name);
    }
    // A trailing * keeps the pattern as written, provided at least one known name starts with the
    // prefix. A lone * therefore matches every name.
    if (!word.empty() && word.back() == '*') {
        const std::string prefix = word.substr(0, word.size() - 1);
        for (const char* known : zyr::kEventNames) {
            if (std::string(known).rfind(prefix, 0) == 0) {
                return word;
            }
        }
        return {};
    }
    return KnownEventName(word) ? word : std::string();
}

// An empty pattern matches every name; it is what a negated event expectation without a name
// counts.
bool EventMatches(const std::string& pattern, const std::string& name) {
    if (pattern.empty()) {
        return true;
    }
    if (pattern.back() == '*') {
        return name.rfind(pattern.substr(0, pattern.size() - 1), 0) == 0;
    }
    return name == pattern;
}

// Kept in a std::map so that iteration is sorted by name. ButtonNames depends on that order to
// compare equal with the sorted list that ParseExpectation builds.
const std::map<std::string, USHORT>& ButtonFlagNames() {
    static const std::map<std::string, USHORT> kNames = {{"L-down", MOUSE_LEFT_BUTTON_DOWN},
                                                         {"L-up", MOUSE_LEFT_BUTTON_UP},
                                                         {"R-down", MOUSE_RIGHT_BUTTON_DOWN},
                                                         {"R-up", MOUSE_RIGHT_BUTTON_UP},
                                                         {"M-down", MOUSE_MIDDLE_BUTTON_DOWN},
                                                         {"M-up", MOUSE_MIDDLE_BUTTON_UP},
                                                         {"wheel", MOUSE_WHEEL}};
    return kNames;
}

// Any axis other than x and y is the wheel. ButtonData is read as a signed SHORT only when
// MOUSE_WHEEL is set, so 0xFF88 gives -120, and a report without the flag gives 0.
long Axis(const MOUSE_INPUT_DATA& data, char axis) {
    switch (axis) {
    case 'x':
        return data.LastX;
    case 'y':
        return data.LastY;
    default:
        return (data.ButtonFlags & MOUSE_WHEEL) != 0 ? static_cast<SHORT>(data.ButtonData) : 0;
    }
}

// The button flags must equal the wanted set exactly, and every axis rule must hold.
bool ReportMatches(const Expectation& e, const MOUSE_INPUT_DATA& data) {
    if (e.buttonsGiven && ButtonNames(data) != e.buttons) {
        return false;
    }
    for (const AxisRule& rule : e.axes) {
        if (!rule.condition.Holds(Axis(data, rule.axis))) {
            return false;
        }
    }
    return true;
}

// Two upper-case hex digits per byte, separated by spaces: FA AA 00.
std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    char buffer[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(buffer, sizeof(buffer), "%02X", b);
        out += (out.empty() ? "" : " ") + std::string(buffer);
    }
    return out;
}

bool IsWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// Removes one pair of double quotes around a whole word.
std::string Unquote(const std::string& word) {
    if (word.size() >= 2 && word.front() == '"' && word.back() == '"') {
        return word.substr(1, word.size() - 2);
    }
    return word;
}

// A single joined word loses one pair of surrounding quotes. Several words are joined with single
// spaces and keep their quotes, so "Open file" written as two words stays quoted; nothing to join
// gives "".
std::string Joined(const std::vector<std::string>& words, std::size_t from = 0) {
    std::string out;
    for (std::size_t i = from; i < words.size(); ++i) {
        out += (out.empty() ? "" : " ") + words[i];
    }
    return words.size() == from + 1 ? Unquote(out) : out;
}

// The kinds of the user-mode and system side whose detail is matched as text.
const char* const kTextKinds[] = {"input",   "msgbox",  "shell",   "device", "file", "process", "box",
                                  "restart", "install", "library", "dialog", "pnp",  "power",   "note"};

// The registered messages the package posts to every window.
const char* const kBroadcastNames[] = {"RegZYRCloseWM",         "ZYRWare",
                                       "DunmarAcpiHotKeyEvent", "DunmarLightHotKeyEvent",
                                       "SolvaneMessageEvent",   "UpdateMcplHwnd"};

// "CODE path="P" h=N v=N" as the session records a received action.
bool ParseActionText(const std::string& text, long* code, std::string* path, long* h, long* v) {
    // The path runs from just after path=" to the last quote followed by h=, so the path may
    // itself contain such text. The code is everything before the path, and h lies between that
    // last quote and the last " v=". For 20 path="a b" h=3 v=-1 this gives code 20, path a b, h 3
    // and v -1.
    const auto pathAt = text.find(" path=\"");
    const auto hAt = text.rfind("\" h=");
    const auto vAt = text.rfind(" v=");
    if (pathAt == std::string::npos || hAt == std::string::npos || vAt == std::string::npos ||
        hAt < pathAt + 7 || vAt < hAt) {
        return false;
    }
    *path = text.substr(pathAt + 7, hAt - (pathAt + 7));
    return ParseLong(text.substr(0, pathAt), code) && ParseLong(text.substr(hAt + 4, vAt - (hAt + 4)), h) &&
           ParseLong(text.substr(vAt + 3), v);
}

// A favourites dialog as a look recorded it: "TITLE" rows [a | b *] enabled [X, Y].
struct DialogLook {
    std::string title;
    // Tells a look without a rows list apart from one whose list is empty. A trailing " *" on a
    // row is stripped, so rows holds the bare labels.
    bool hasRows = false;
    std::vector<std::string> rows;
    std::vector<std::string> enabled;
};

// An empty list gives no items. Otherwise adjacent separators give empty items, and the last item
// runs to the end.
std::vector<std::string> SplitList(const std::string& list, const std::string& separator) {
    std::vector<std::string> items;
    if (list.empty()) {
        return items;
    }
    std::size_t start = 0;
    for (;;) {
        const auto at = list.find(separator, start);
        items.push_back(list.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) {
            return items;
        }
        start = at + separator.size();
    }
}

// The title runs from a leading quote to the next quote. The text must end in ], with the last "
// enabled [" after the title; a " rows [" before it is optional. 7 and 10 are the lengths of those
// markers, and enabledAt - 1 drops the ] closing the rows. So "Fav" rows [a | b *] enabled [OK,
// Cancel] gives title Fav, rows a and b, and enabled OK and Cancel.
bool ParseDialogLook(const std::string& text, DialogLook* look) {
    if (text.empty() || text.front() != '"') {
        return false;
    }
    const auto titleEnd = text.find('"', 1);
    const auto enabledAt = text.rfind(" enabled [");
    if (titleEnd == std::string::npos || enabledAt == std::string::npos || enabledAt < titleEnd ||
        text.back() != ']') {
        return false;
    }
    look->title = text.substr(1, titleEnd - 1);
    const auto rowsAt = text.find(" rows [", titleEnd);
    if (rowsAt != std::string::npos && rowsAt < enabledAt) {
        look->hasRows = true;
        const std::string list = text.substr(rowsAt + 7, enabledAt - 1 - (rowsAt + 7));
        for (std::string row : SplitList(list, " | ")) {
            if (row.size() >= 2 && row.compare(row.size() - 2, 2, " *") == 0) {
                row.erase(row.size() - 2);
            }
            look->rows.push_back(row);
        }
    }
    const std::size_t listStart = enabledAt + 10;
    look->enabled = SplitList(text.substr(listStart, text.size() - 1 - listStart), ", ");
    return true;
}

bool SameText(const std::string& a, const std::string& b) {
    return Lower(a) == Lower(b);
}

} // namespace

std::string RegValueText(const host::RegValue& value) {
    // A four-byte DWORD is assembled least significant byte first and printed as eight lower-case
    // hex digits: the bytes 0A 00 00 00 give dword:0000000a.
    if (value.type == ports::kRegDword && value.data.size() == 4) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) {
            v = (v << 8) | value.data[static_cast<std::size_t>(i)];
        }
        char buffer[24];
        std::snprintf(buffer, sizeof(buffer), "dword:%08x", v);
        return buffer;
    }
    // String data is taken byte for byte with trailing NUL bytes removed, then wrapped in double
    // quotes. Any other type is described by its type number and size.
    if (value.type == ports::kRegSz) {
        std::string text(value.data.begin(), value.data.end());
        while (!text.empty() && text.back() == '\0') {
            text.pop_back();
        }
        return "\"" + text + "\"";
    }
    return "(type " + std::to_string(value.type) + ", " + std::to_string(value.data.size()) + " bytes)";
}

namespace {

// Normalises an expected value as written into the form ValueText gives.
bool NormaliseValue(const std::string& written, std::string* out) {
    // - stands for a missing value. Quoted text is kept exactly, so it must match RegValueText's
    // output case for case. Anything else must be a number no larger than 0xFFFFFFFF and is
    // rewritten as dword: with eight hex digits.
    if (written == "-") {
        *out = "-";
        return true;
    }
    if (written.size() >= 2 && written.front() == '"' && written.back() == '"') {
        *out = written;
        return true;
    }
    long number = 0;
    std::string digits = written;
    bool hex = false;
    // The dword: prefix is matched in any case and makes the digits hex. Without it, strtoull
    // picks the base from the text. So 10 and dword:a both become dword:0000000a, 0x10 becomes
    // dword:00000010, and a leading 0 makes the number octal.
    if (Lower(written).rfind("dword:", 0) == 0) {
        digits = written.substr(6);
        hex = true;
    }
    char* end = nullptr;
    const unsigned long long v = std::strtoull(digits.c_str(), &end, hex ? 16 : 0);
    if (digits.empty() || *end != '\0' || v > 0xFFFFFFFFull) {
        (void)number;
        return false;
    }
    char buffer[24];
    std::snprintf(buffer, sizeof(buffer), "dword:%08x", static_cast<unsigned>(v));
    *out = buffer;
    return true;
}

// Splits a trailing count rule off the words.
bool TakeCount(std::vector<std::string>* words, Condition* count, std::string* error) {
    // Only the last word is looked at. If it starts with count in any case, it must be a whole
    // count rule, so an expectation whose text ends in a word such as counter is refused.
    if (!words->empty() && Lower(words->back()).rfind("count", 0) == 0) {
        std::string name;
        if (!SplitRelation(words->back(), &name, count) || name != "count") {
            *error = "bad count rule '" + words->back() + "' (e.g. count=2, count>=1)";
            return false;
        }
        words->pop_back();
    }
    return true;
}

} // namespace

// Matching ignores case. An occurrence counts only if it is not joined to a word character at an
// end where the phrase itself has a word character. So tap is found in "one tap." but not in
// one_tap, while a phrase that starts with = may start anywhere. After a rejected occurrence,
// later ones are tried.
bool HasPhrase(const std::string& text, const std::string& phrase) {
    if (phrase.empty()) {
        return true;
    }
    const std::string haystack = Lower(text);
    const std::string needle = Lower(phrase);
    for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) {
        const std::size_t end = at + needle.size();
        const bool startOk = at == 0 || !IsWordChar(needle.front()) || !IsWordChar(haystack[at - 1]);
        const bool endOk = end == haystack.size() || !IsWordChar(needle.back()) || !IsWordChar(haystack[end]);
        if (startOk && endOk) {
            return true;
        }
    }
    return false;
}

const char* TimelineKindsText() {
    return "action, input, broadcast, timer, tray, cursor, menu, dialog, msgbox, shell, device, file, "
           "process, box, restart, install, library, pnp, power, note";
}

// Action entries are parsed into their fields, and only the fields the rule gives are compared,
// the path without regard to case. An action text that does not parse never matches.
bool EntryRule::Matches(const std::string& entryKind, const std::string& text) const {
    if (entryKind != kind) {
        return false;
    }
    if (kind == "action") {
        long c = 0;
        long hh = 0;
        long vv = 0;
        std::string p;
        if (!ParseActionText(text, &c, &p, &hh, &vv)) {
            return false;
        }
        return (!codeGiven || c == code) && (!pathGiven || SameText(p, path)) && (!hGiven || hh == h) &&
               (!vGiven || vv == v);
    }
    // dialogCheck 1 compares the number of rows, 2 looks for the label as a phrase in row number
    // (counted from 0), and 3 asks whether the label is among the enabled buttons, so "disabled"
    // holds whenever the label is not listed. A look that does not parse, or has another title,
    // matches none of them.
    if (dialogCheck != 0) {
        DialogLook look;
        if (!ParseDialogLook(text, &look) || !SameText(look.title, dialogTitle)) {
            return false;
        }
        if (dialogCheck == 1) {
            return look.hasRows && static_cast<long>(look.rows.size()) == number;
        }
        if (dialogCheck == 2) {
            return look.hasRows && number >= 0 && number < static_cast<long>(look.rows.size()) &&
                   HasPhrase(look.rows[static_cast<std::size_t>(number)], label);
        }
        const bool on = std::any_of(look.enabled.begin(), look.enabled.end(),
                                    [&](const std::string& b) { return SameText(b, label); });
        return on == enabled;
    }
    // Every phrase must be present; a rule without phrases matches any entry of its kind.
    for (const std::string& phrase : phrases) {
        if (!HasPhrase(text, phrase)) {
            return false;
        }
    }
    return true;
}

bool Condition::Holds(long seen) const {
    switch (relation) {
    case Relation::Eq:
        return seen == value;
    case Relation::Ne:
        return seen != value;
    case Relation::Lt:
        return seen < value;
    case Relation::Le:
        return seen <= value;
    case Relation::Gt:
        return seen > value;
    case Relation::Ge:
        return seen >= value;
    }
    return false;
}

// The table is indexed by the enumerator's value, so its order must follow the order in which
// Relation declares Eq, Ne, Lt, Le, Gt and Ge.
std::string Condition::Text() const {
    static const char* const kText[] = {"=", "!=", "<", "<=", ">", ">="};
    return kText[static_cast<int>(relation)] + std::to_string(value);
}

std::vector<std::string> ButtonNames(const MOUSE_INPUT_DATA& data) {
    std::vector<std::string> names;
    for (const auto& [name, flag] : ButtonFlagNames()) {
        if ((data.ButtonFlags & flag) != 0) {
            names.push_back(name);
        }
    }
    return names; // std::map order: sorted
}

namespace {

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// The words of a timeline expectation after its kind, into `rule`. False with a message.
bool ParseEntryRule(const std::string& kind, const std::vector<std::string>& words, bool negated,
                    EntryRule* rule, std::string* error) {
    // rule->kind is set first, so even an anchor given as a bare kind becomes a rule for that
    // kind.
    rule->kind = kind;
    if (kind == "action") {
        const char* usage =
            "expected: expect action CODE [path=\"TEXT\"] [h=N] [v=N] [count-rule], or expect no "
            "action [CODE]";
        // A negated action with no code matches every action entry, since no field is given.
        if (words.empty()) {
            if (negated) {
                return true;
            }
            *error = usage;
            return false;
        }
        if (!ParseLong(words[0], &rule->code)) {
            *error = "bad action code " + Quoted(words[0]) + " (a number such as 20, or -1); " + usage;
            return false;
        }
        rule->codeGiven = true;
        // Field keys are matched in any case and in any order, and a repeated key overwrites the
        // earlier one. An h= or v= that is not a number falls through to the unknown-field error.
        for (std::size_t i = 1; i < words.size(); ++i) {
            const std::string w = words[i];
            const std::string lower = Lower(w);
            if (lower.rfind("path=", 0) == 0) {
                rule->pathGiven = true;
                rule->path = Unquote(w.substr(5));
            } else if (lower.rfind("h=", 0) == 0 && ParseLong(w.substr(2), &rule->h)) {
                rule->hGiven = true;
            } else if (lower.rfind("v=", 0) == 0 && ParseLong(w.substr(2), &rule->v)) {
                rule->vGiven = true;
            } else {
                *error = "unknown action field " + Quoted(w) + " (path=\"TEXT\", h=N, v=N)";
                return false;
            }
        }
        return true;
    }
    if (kind == "broadcast") {
        if (words.empty()) {
            if (negated) {
                return true;
            }
            *error = "expected: expect broadcast NAME [LPARAM] [count-rule]";
            return false;
        }
        // The name must be one of the listed names, case for case. The phrase is the words as
        // written, so an LPARAM must appear in the entry in the same form in which it was written.
        const auto known = std::find_if(std::begin(kBroadcastNames), std::end(kBroadcastNames),
                                        [&](const char* n) { return words[0] == n; });
        long lparam = 0;
        if (known == std::end(kBroadcastNames) || words.size() > 2 ||
            (words.size() == 2 && !ParseLong(words[1], &lparam))) {
            *error = "expected: expect broadcast NAME [LPARAM] with NAME one of RegZYRCloseWM, ZYRWare, "
                     "DunmarAcpiHotKeyEvent, DunmarLightHotKeyEvent, SolvaneMessageEvent, UpdateMcplHwnd";
            return false;
        }
        rule->phrases.push_back(Joined(words));
        return true;
    }
    if (kind == "timer") {
        const char* usage = "expected: expect timer start|kill|fire ID [PERIOD] (e.g. timer start 1 200ms)";
        if (words.empty() && negated) {
            return true;
        }
        long id = 0;
        const std::string how = words.empty() ? std::string() : Lower(words[0]);
        // A negated timer with only a verb keeps just that verb as its phrase, so any entry with
        // it breaks the expectation. Otherwise start takes an ID and an optional period, while
        // kill and fire take only an ID.
        if (negated && words.size() == 1 && (how == "start" || how == "kill" || how == "fire")) {
            rule->phrases.push_back(how); // expect no timer fire: none at all
            return true;
        }
        if ((how != "start" && how != "kill" && how != "fire") || words.size() < 2 ||
            !ParseLong(words[1], &id) || words.size() > (how == "start" ? 3u : 2u)) {
            *error = usage;
            return false;
        }
        // The ID is printed again in decimal. A period loses an optional ms suffix and is written
        // back with one, so start 1 200 becomes start 1 200ms.
        std::string phrase = how + " " + std::to_string(id);
        if (words.size() == 3) {
            std::string period = Lower(words[2]);
            if (period.size() > 2 && period.compare(period.size() - 2, 2, "ms") == 0) {
                period.erase(period.size() - 2);
            }
            long ms = 0;
            if (!ParseLong(period, &ms) || ms < 0) {
                *error = "bad timer period " + Quoted(words[2]) + " (milliseconds, e.g. 200ms); " + usage;
                return false;
            }
            phrase += " " + std::to_string(ms) + "ms";
        }
        rule->phrases.push_back(phrase);
        return true;
    }
    if (kind == "tray") {
        const char* usage = "expected: expect tray added|icon|deleted [N] (N: the icon resource, e.g. 230)";
        if (words.empty() && negated) {
            return true;
        }
        const std::string how = words.empty() ? std::string() : Lower(words[0]);
        long icon = 0;
        // deleted takes no icon number. The phrase is the verb, or the verb followed by the
        // number, such as added 230.
        if ((how != "added" && how != "icon" && how != "deleted") || words.size() > 2 ||
            (words.size() == 2 && (how == "deleted" || !ParseLong(words[1], &icon)))) {
            *error = usage;
            return false;
        }
        rule->phrases.push_back(words.size() == 2 ? how + " " + std::to_string(icon) : how);
        return true;
    }
    if (kind == "cursor") {
        const char* usage = "expected: expect cursor shape N|normal (N: the cursor resource, e.g. 189)";
        if (words.empty() && negated) {
            return true;
        }
        std::vector<std::string> rest = words;
        // The word shape is optional. normal is matched in any case and becomes the phrase normal;
        // a number becomes shape N.
        if (!rest.empty() && Lower(rest[0]) == "shape") {
            rest.erase(rest.begin());
        }
        long shape = 0;
        if (rest.size() != 1 || (Lower(rest[0]) != "normal" && !ParseLong(rest[0], &shape))) {
            *error = usage;
            return false;
        }
        rule->phrases.push_back(Lower(rest[0]) == "normal" ? std::string("normal")
                                                           : "shape " + std::to_string(shape));
        return true;
    }
    if (kind == "menu") {
        const char* usage =
            "expected: expect menu N [chosen ITEM|dismissed] (ITEM: a command number, favorites "
            "or property)";
        if (words.empty() && negated) {
            return true;
        }
        long menu = 0;
        if (words.empty() || !ParseLong(words[0], &menu)) {
            *error = usage;
            return false;
        }
        // Both phrases must appear in the entry: menu N, then either dismissed or chose COMMAND.
        // With only N, any entry for that menu matches.
        rule->phrases.push_back("menu " + std::to_string(menu));
        if (words.size() == 2 && Lower(words[1]) == "dismissed") {
            rule->phrases.push_back("dismissed");
        } else if (words.size() == 3 && Lower(words[1]) == "chosen") {
            const std::string item = Lower(words[2]);
            // favorites and property stand for fixed command numbers; any other ITEM must be a
            // positive number.
            long command = item == "favorites" ? 32852 : item == "property" ? 32773 : 0;
            if (command == 0 && (!ParseLong(words[2], &command) || command <= 0)) {
                *error = "unknown menu item " + Quoted(words[2]) + "; " + usage;
                return false;
            }
            rule->phrases.push_back("chose " + std::to_string(command));
        } else if (words.size() != 1) {
            *error = usage;
            return false;
        }
        return true;
    }
    // Only rows=N, row or button after the title select the structured checks. Any other dialog
    // expectation falls through to plain phrase matching, since dialog is one of the text kinds.
    if (kind == "dialog" && words.size() >= 2) {
        const std::string what = Lower(words[1]);
        if (what.rfind("rows=", 0) == 0 || what == "row" || what == "button") {
            rule->dialogTitle = Unquote(words[0]);
            if (what.rfind("rows=", 0) == 0) {
                rule->dialogCheck = 1;
                if (words.size() != 2 || !ParseLong(what.substr(5), &rule->number) || rule->number < 0) {
                    *error = "expected: expect dialog \"TITLE\" rows=N";
                    return false;
                }
            } else if (what == "row") {
                rule->dialogCheck = 2;
                if (words.size() < 4 || !ParseLong(words[2], &rule->number) || rule->number < 0) {
                    *error = "expected: expect dialog \"TITLE\" row K \"TEXT\" (K from 0)";
                    return false;
                }
                // The label is every word after K, joined; a single quoted word is unquoted.
                rule->label = Joined(words, 3);
            } else {
                rule->dialogCheck = 3;
                const std::string state = Lower(words.back());
                if (words.size() < 4 || (state != "enabled" && state != "disabled")) {
                    *error = "expected: expect dialog \"TITLE\" button \"TEXT\" enabled|disabled";
                    return false;
                }
                rule->enabled = state == "enabled";
                // The label is the words between button and the final enabled or disabled.
                rule->label = Joined(std::vector<std::string>(words.begin() + 2, words.end() - 1));
            }
            return true;
        }
    }
    const bool textKind =
        std::any_of(std::begin(kTextKinds), std::end(kTextKinds), [&](const char* k) { return kind == k; });
    if (!textKind) {
        *error = "unknown expectation '" + kind + "' (event, report, motion, aux, registry, value, " +
                 TimelineKindsText() + ")";
        return false;
    }
    // A negated text rule without words has no phrases, so it rules out every entry of its kind.
    if (words.empty() && !negated) {
        *error = "expected: expect " + kind + " TEXT [count-rule] (TEXT: words of the entry's detail)";
        return false;
    }
    if (!words.empty()) {
        rule->phrases.push_back(Joined(words));
    }
    return true;
}

} // namespace

bool ParseExpectation(const std::vector<std::string>& given, Expectation* out, std::string* error) {
    std::vector<std::string> words = given;
    Expectation e;
    bool negated = false;
    // The leading no is matched in any case, and below it forces the count to exactly zero.
    if (!words.empty() && Lower(words[0]) == "no") {
        negated = true;
        words.erase(words.begin());
    }
    if (words.empty()) {
        *error = std::string(
                     "expected: expect [no] KIND ... with KIND one of event, report, motion, aux, registry, "
                     "value, ") +
                 TimelineKindsText();
        return false;
    }
    const std::string what = Lower(words[0]);
    words.erase(words.begin());
    if (!TakeCount(&words, &e.count, error)) {
        return false;
    }
    // TakeCount removed a word exactly when a count rule was given. For "no event X", three words
    // are given, one is left and two are accounted for, so no count rule was given.
    const bool countGiven = words.size() != given.size() - (negated ? 2 : 1);
    if (negated) {
        if (countGiven) {
            *error = "'expect no' takes no count rule";
            return false;
        }
        e.count = Condition{Relation::Eq, 0};
    }
    if (what == "event") {
        e.kind = ExpectKind::Event;
        // At most one name is allowed. A negated expectation may leave it out, and with the empty
        // pattern every event then counts.
        if (words.size() > 1 || (words.empty() && !negated)) {
            *error = "expected: expect event NAME [count-rule]";
            return false;
        }
        if (!words.empty()) {
            e.pattern = ResolveEventPattern(words[0]);
            if (e.pattern.empty()) {
                *error = "unknown event '" + words[0] +
                         "' (short names such as ZYRGesture_One_Tap, a prefix "
                         "with *, or gesture#N, scroll#N, solvane#N)";
                return false;
            }
        }
    } else if (what == "report") {
        e.kind = ExpectKind::Report;
        for (const std::string& word : words) {
            // buttons=- asks for a report with no flags at all. Otherwise the comma-separated
            // names are case-sensitive, several buttons= words add to one list, and the list is
            // sorted so it compares with ButtonNames.
            if (Lower(word).rfind("buttons=", 0) == 0) {
                e.buttonsGiven = true;
                const std::string list = word.substr(8);
                if (list == "-") {
                    continue;
                }
                std::size_t start = 0;
                while (start <= list.size()) {
                    const auto comma = list.find(',', start);
                    const std::string name =
                        list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                    if (ButtonFlagNames().count(name) == 0) {
                        *error = "unknown button flag '" + name +
                                 "' (L-down, L-up, R-down, R-up, M-down, M-up, wheel; - for none)";
                        return false;
                    }
                    e.buttons.push_back(name);
                    if (comma == std::string::npos) {
                        break;
                    }
                    start = comma + 1;
                }
                std::sort(e.buttons.begin(), e.buttons.end());
                continue;
            }
            std::string name;
            AxisRule rule;
            // Axis filters are dx, dy or wheel, and SplitRelation lowercases the name, so DX>0 is
            // accepted. A report expectation without filters counts every report.
            if (!SplitRelation(word, &name, &rule.condition) ||
                (name != "dx" && name != "dy" && name != "wheel")) {
                *error = "unknown report filter '" + word + "' (buttons=..., dx>0, dy=0, wheel<0)";
                return false;
            }
            rule.axis = name == "dx" ? 'x' : name == "dy" ? 'y' : 'w';
            e.axes.push_back(rule);
        }
    } else if (what == "motion") {
        e.kind = ExpectKind::Motion;
        // Motion rules are checked once, on the summed dx and dy of all reports, so they take no
        // count rule and no negation.
        if (negated || countGiven || words.empty()) {
            *error = "expected: expect motion dx REL N and/or dy REL N (e.g. dx>50 dy=0)";
            return false;
        }
        for (const std::string& word : words) {
            std::string name;
            AxisRule rule;
            if (!SplitRelation(word, &name, &rule.condition) || (name != "dx" && name != "dy")) {
                *error = "unknown motion rule '" + word + "' (dx>50, dy=0)";
                return false;
            }
            rule.axis = name == "dx" ? 'x' : 'y';
            e.axes.push_back(rule);
        }
    } else if (what == "aux") {
        e.kind = ExpectKind::Aux;
        if (words.size() < 2 || (Lower(words[0]) != "in" && Lower(words[0]) != "out")) {
            *error = "expected: expect aux in|out BYTE... [count-rule]";
            return false;
        }
        e.toDevice = Lower(words[0]) == "out";
        // Each byte is one or two hex digits. The sequence is searched for among the wire bytes of
        // the chosen direction, where out means toward the device.
        for (std::size_t i = 1; i < words.size(); ++i) {
            const std::string& w = words[i];
            char* end = nullptr;
            const unsigned long b = std::strtoul(w.c_str(), &end, 16);
            if (w.empty() || w.size() > 2 || *end != '\0' || b > 0xFF) {
                *error = "bad byte '" + w + "' (hexadecimal, e.g. F4)";
                return false;
            }
            e.bytes.push_back(static_cast<std::uint8_t>(b));
        }
    } else if (what == "registry") {
        e.kind = ExpectKind::Registry;
        if (words.empty()) {
            *error = "expected: expect registry TEXT [count-rule]";
            return false;
        }
        // The words are joined with single spaces and later searched for as a plain
        // case-insensitive substring of each registry entry, without the word-boundary rule of
        // HasPhrase.
        for (const std::string& word : words) {
            e.pattern += (e.pattern.empty() ? "" : " ") + word;
        }
    } else if (what == "value") {
        e.kind = ExpectKind::Value;
        // The value is read from the hive when the window is evaluated, so it takes neither
        // negation nor a count rule. Words after the third are part of the value.
        if (negated || countGiven || words.size() < 3) {
            *error = "expected: expect value KEY NAME VALUE";
            return false;
        }
        e.key = words[0];
        e.name = words[1];
        std::string written = words[2];
        for (std::size_t i = 3; i < words.size(); ++i) {
            written += " " + words[i];
        }
        if (!NormaliseValue(written, &e.valueText)) {
            *error = "bad value '" + written + "' (dword:HEX, a number, \"text\", or - for none)";
            return false;
        }
    } else {
        e.kind = ExpectKind::Timeline;
        // ... [before KIND [TEXT]]
        const auto before = std::find_if(words.begin(), words.end(),
                                         [](const std::string& w) { return Lower(w) == "before"; });
        // The first "before", in any case, splits the words. The anchor is parsed as a negated
        // rule, so a bare kind such as "before restart" is accepted.
        if (before != words.end()) {
            const std::vector<std::string> anchor(before + 1, words.end());
            words.erase(before, words.end());
            if (anchor.empty()) {
                *error =
                    std::string("expected: ... before KIND [TEXT] with KIND one of ") + TimelineKindsText();
                return false;
            }
            std::string anchorError;
            if (!ParseEntryRule(Lower(anchor[0]), std::vector<std::string>(anchor.begin() + 1, anchor.end()),
                                true, &e.before, &anchorError)) {
                *error = "after 'before': " + anchorError;
                return false;
            }
            e.anchored = true;
            // The count rule may stand before the anchor as well as at the end.
            const std::size_t before = words.size();
            // The earlier TakeCount saw only the anchor's last word, so a count rule written ahead
            // of "before" is taken here. Giving both, or giving one with no, is an error.
            if (!TakeCount(&words, &e.count, error)) {
                return false;
            }
            if (words.size() != before && (negated || countGiven)) {
                *error = negated ? "'expect no' takes no count rule" : "give one count rule";
                return false;
            }
        }
        if (!ParseEntryRule(what, words, negated, &e.rule, error)) {
            return false;
        }
    }
    if (e.kind != ExpectKind::Report && e.kind != ExpectKind::Event && e.kind != ExpectKind::Registry &&
        e.kind != ExpectKind::Aux && e.kind != ExpectKind::Timeline && negated) {
        *error = "'expect no' works with event, report, aux and registry";
        return false;
    }
    *out = e;
    return true;
}

// A Tally is filled by See and SeeWire and then read by Holds; Evaluate builds a fresh one for
// each check.
Tally::Tally(const Expectation& expectation) : e_(expectation) {}

void Tally::See(const TimelineEntry& entry) {
    switch (e_.kind) {
    case ExpectKind::Event: {
        if (entry.kind != "event") {
            return;
        }
        // Besides the count, per-name tallies of the first kEventNamesShown distinct names are
        // kept for the failure message. Occurrences of any further name only raise
        // otherEventNames_.
        count_ += EventMatches(e_.pattern, entry.text) ? 1 : 0;
        auto it = std::find_if(events_.begin(), events_.end(),
                               [&](const std::pair<std::string, long>& c) { return c.first == entry.text; });
        if (it != events_.end()) {
            ++it->second;
        } else if (events_.size() < kEventNamesShown) {
            events_.emplace_back(entry.text, 1);
        } else {
            ++otherEventNames_;
        }
        return;
    }
    case ExpectKind::Report:
    case ExpectKind::Motion:
        if (entry.kind != "report") {
            return;
        }
        ++reports_;
        // dx and dy are summed for every report, whatever the filters. For a Report expectation,
        // up to 8 reports with button flags and 4 without are kept as examples.
        sumX_ += entry.report.LastX;
        sumY_ += entry.report.LastY;
        if (e_.kind == ExpectKind::Report) {
            count_ += ReportMatches(e_, entry.report) ? 1 : 0;
            // The ones with buttons tell most; then the first few with motion.
            if (entry.report.ButtonFlags != 0 && buttonReports_.size() < 8) {
                buttonReports_.push_back(entry.text);
            } else if (entry.report.ButtonFlags == 0 && motionReports_.size() < 4) {
                motionReports_.push_back(entry.text);
            }
        }
        return;
    case ExpectKind::Registry:
        if (entry.kind != "registry") {
            return;
        }
        ++changes_;
        if (firstChange_.empty()) {
            firstChange_ = entry.text;
        }
        count_ += Lower(entry.text).find(Lower(e_.pattern)) != std::string::npos ? 1 : 0;
        return;
    case ExpectKind::Timeline:
        // The anchor is checked before counting, so the anchoring entry itself is never counted,
        // and neither is anything after it. With "before restart", shell entries that follow the
        // first matching restart are ignored.
        if (e_.anchored && !anchorSeen_ && e_.before.Matches(entry.kind, entry.text)) {
            anchorSeen_ = true;
        }
        if (entry.kind != e_.rule.kind || anchorSeen_) {
            return;
        }
        ++ofKind_;
        // ofKind_ and samples_ cover every entry of the rule's kind before the anchor, matching or
        // not, so the message can show what came instead.
        if (samples_.size() < kSamplesShown) {
            samples_.push_back(entry.text);
        }
        count_ += e_.rule.Matches(entry.kind, entry.text) ? 1 : 0;
        return;
    case ExpectKind::Aux:
    case ExpectKind::Value:
        return;
    }
}

// Wire bytes in the chosen direction are counted, and the first kHeadBytes are kept for the
// message; the pattern search then runs over them.
void Tally::SeeWire(const I8042::WireByte& byte) {
    if (e_.kind != ExpectKind::Aux || byte.toDevice != e_.toDevice) {
        return;
    }
    ++streamBytes_;
    if (head_.size() < kHeadBytes) {
        head_.push_back(byte.value);
    }
    const std::size_t n = e_.bytes.size();
    if (n == 0) {
        return;
    }
    // A ring of the last n bytes; every position where the pattern ends counts (overlaps too).
    if (tail_.size() < n) {
        tail_.push_back(byte.value);
    } else {
        tail_[tailStart_] = byte.value;
        tailStart_ = (tailStart_ + 1) % n;
    }
    if (tail_.size() == n) {
        bool match = true;
        for (std::size_t i = 0; i < n && match; ++i) {
            match = tail_[(tailStart_ + i) % n] == e_.bytes[i];
        }
        count_ += match ? 1 : 0;
    }
}

// Each kind compares its count with the count rule; Motion checks its sums instead, and Value
// checks the hive. On failure, *seen gets what was observed; on success it is left alone.
bool Tally::Holds(const host::HostRegistry& hive, std::string* seen) const {
    switch (e_.kind) {
    case ExpectKind::Event: {
        if (e_.count.Holds(count_)) {
            return true;
        }
        std::string names;
        for (const auto& c : events_) {
            names +=
                (names.empty() ? "" : ", ") + c.first + (c.second > 1 ? " x" + std::to_string(c.second) : "");
        }
        if (otherEventNames_ > 0) {
            names += ", " + std::to_string(otherEventNames_) + " more";
        }
        *seen = "count " + std::to_string(count_) + " (wanted " + e_.count.Text() +
                "); events seen: " + (names.empty() ? std::string("no event") : names);
        return false;
    }
    case ExpectKind::Report: {
        if (e_.count.Holds(count_)) {
            return true;
        }
        std::string summary = "no report";
        if (reports_ > 0) {
            std::string listed;
            long shown = 0;
            // All kept button reports are listed, then motion reports only while fewer than four
            // have been shown; a trailing ... marks reports left out.
            for (const std::string& r : buttonReports_) {
                listed += (listed.empty() ? "" : "; ") + r;
                ++shown;
            }
            for (const std::string& r : motionReports_) {
                if (shown < 4) {
                    listed += (listed.empty() ? "" : "; ") + r;
                    ++shown;
                }
            }
            summary = std::to_string(reports_) + " report(s): " + listed + (shown < reports_ ? "; ..." : "");
        }
        *seen = std::to_string(count_) + " matching (wanted " + e_.count.Text() + "); " + summary;
        return false;
    }
    case ExpectKind::Motion: {
        bool ok = true;
        for (const AxisRule& rule : e_.axes) {
            ok = ok && rule.condition.Holds(rule.axis == 'x' ? sumX_ : sumY_);
        }
        if (ok) {
            return true;
        }
        *seen = "motion dx " + std::to_string(sumX_) + ", dy " + std::to_string(sumY_) + " over " +
                std::to_string(reports_) + " report(s)";
        return false;
    }
    case ExpectKind::Aux: {
        if (e_.count.Holds(count_)) {
            return true;
        }
        *seen = "count " + std::to_string(count_) + " (wanted " + e_.count.Text() + "); " +
                std::to_string(streamBytes_) + " byte(s) " + (e_.toDevice ? "out" : "in") +
                (head_.empty()
                     ? ""
                     : ": " + Hex(head_) + (static_cast<long>(head_.size()) < streamBytes_ ? " ..." : ""));
        return false;
    }
    case ExpectKind::Registry: {
        if (e_.count.Holds(count_)) {
            return true;
        }
        *seen = "count " + std::to_string(count_) + " (wanted " + e_.count.Text() + "); " +
                std::to_string(changes_) + " registry change(s)" +
                (firstChange_.empty() ? "" : ", first: " + firstChange_);
        return false;
    }
    case ExpectKind::Timeline: {
        // An anchored expectation also needs the anchor to have appeared. Without it, even count=0
        // for a kind that never came fails.
        if (e_.count.Holds(count_) && (!e_.anchored || anchorSeen_)) {
            return true;
        }
        std::string listed;
        for (const std::string& text : samples_) {
            listed += (listed.empty() ? "" : "; ") + text;
        }
        if (ofKind_ > static_cast<long>(samples_.size())) {
            listed += "; " + std::to_string(ofKind_ - static_cast<long>(samples_.size())) + " more";
        }
        *seen = "count " + std::to_string(count_) + " (wanted " + e_.count.Text() + "); " +
                (ofKind_ == 0 ? "no " + e_.rule.kind + " entry"
                              : std::to_string(ofKind_) + " " + e_.rule.kind + " entr" +
                                    (ofKind_ == 1 ? "y" : "ies") + ": " + listed) +
                (e_.anchored ? (anchorSeen_ ? std::string(" (before the anchor)")
                                            : "; the " + e_.before.kind + " entry it must precede never came")
                             : std::string());
        return false;
    }
    case ExpectKind::Value: {
        // The value is read now, after the run. A missing value reads as -, which is what a
        // written value of - asks for.
        const auto value = hive.ReadValue(e_.key, e_.name);
        const std::string now = value ? RegValueText(*value) : std::string("-");
        if (now == e_.valueText) {
            return true;
        }
        *seen = value ? "the value is " + now : std::string("no such value");
        return false;
    }
    }
    return false;
}

// Timeline entries are fed first, then wire bytes, each in window order. The two streams are never
// interleaved; each kind reads only one of them, and Value reads neither.
bool Evaluate(const Expectation& e, const Window& window, const host::HostRegistry& hive, std::string* seen) {
    Tally tally(e);
    for (const TimelineEntry* entry : window.entries) {
        tally.See(*entry);
    }
    for (const I8042::WireByte& b : window.wire) {
        tally.SeeWire(b);
    }
    return tally.Holds(hive, seen);
}

} // namespace sim::scenario
