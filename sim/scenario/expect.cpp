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

std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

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
    const auto at = word.find_first_of("=!<>");
    if (at == std::string::npos || at == 0) {
        return false;
    }
    *name = Lower(word.substr(0, at));
    std::string rest = word.substr(at);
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

bool EventMatches(const std::string& pattern, const std::string& name) {
    if (pattern.empty()) {
        return true;
    }
    if (pattern.back() == '*') {
        return name.rfind(pattern.substr(0, pattern.size() - 1), 0) == 0;
    }
    return name == pattern;
}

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

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    char buffer[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(buffer, sizeof(buffer), "%02X", b);
        out += (out.empty() ? "" : " ") + std::string(buffer);
    }
    return out;
}

} // namespace

std::string RegValueText(const host::RegValue& value) {
    if (value.type == ports::kRegDword && value.data.size() == 4) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) {
            v = (v << 8) | value.data[static_cast<std::size_t>(i)];
        }
        char buffer[24];
        std::snprintf(buffer, sizeof(buffer), "dword:%08x", v);
        return buffer;
    }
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

bool ParseExpectation(const std::vector<std::string>& given, Expectation* out, std::string* error) {
    std::vector<std::string> words = given;
    Expectation e;
    bool negated = false;
    if (!words.empty() && Lower(words[0]) == "no") {
        negated = true;
        words.erase(words.begin());
    }
    if (words.empty()) {
        *error = "expected: expect [no] event|report|motion|aux|registry|value ...";
        return false;
    }
    const std::string what = Lower(words[0]);
    words.erase(words.begin());
    if (!TakeCount(&words, &e.count, error)) {
        return false;
    }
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
        for (const std::string& word : words) {
            e.pattern += (e.pattern.empty() ? "" : " ") + word;
        }
    } else if (what == "value") {
        e.kind = ExpectKind::Value;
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
        *error = "unknown expectation '" + what + "' (event, report, motion, aux, registry, value)";
        return false;
    }
    if (e.kind != ExpectKind::Report && e.kind != ExpectKind::Event && e.kind != ExpectKind::Registry &&
        e.kind != ExpectKind::Aux && negated) {
        *error = "'expect no' works with event, report, aux and registry";
        return false;
    }
    *out = e;
    return true;
}

Tally::Tally(const Expectation& expectation) : e_(expectation) {}

void Tally::See(const TimelineEntry& entry) {
    switch (e_.kind) {
    case ExpectKind::Event: {
        if (entry.kind != "event") {
            return;
        }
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
    case ExpectKind::Aux:
    case ExpectKind::Value:
        return;
    }
}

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
    case ExpectKind::Value: {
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
