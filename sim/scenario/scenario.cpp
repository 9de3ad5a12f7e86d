#include "sim/scenario/scenario.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace sim::scenario {
namespace {

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string word;
    while (in >> word) {
        words.push_back(word);
    }
    return words;
}

std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Decimal or 0x-hexadecimal integer, the whole word.
bool ParseInt(const std::string& word, long* out) {
    if (word.empty()) {
        return false;
    }
    const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    char* end = nullptr;
    const long value = std::strtol(word.c_str(), &end, hex ? 16 : 10);
    if (end == word.c_str() || *end != '\0') {
        return false;
    }
    *out = value;
    return true;
}

bool ParseIntIn(const std::string& word, long low, long high, int* out) {
    long value = 0;
    if (!ParseInt(word, &value) || value < low || value > high) {
        return false;
    }
    *out = static_cast<int>(value);
    return true;
}

bool ParsePoint(const std::string& word, Point* out) {
    const auto comma = word.find(',');
    if (comma == std::string::npos) {
        return false;
    }
    long x = 0;
    long y = 0;
    if (!ParseInt(word.substr(0, comma), &x) || !ParseInt(word.substr(comma + 1), &y)) {
        return false;
    }
    if (x < 0 || y < 0 || x > 0xFFFF || y > 0xFFFF) {
        return false;
    }
    out->x = static_cast<int>(x);
    out->y = static_cast<int>(y);
    return true;
}

bool ParseHexByte(const std::string& word, std::uint8_t* out) {
    std::string digits = word;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits = digits.substr(2);
    }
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
    return fingers == 2 ? 511 : 4095;
}

// What the parser knows while it reads: used to refuse commands that cannot run.
struct ParseState {
    bool notebookExists = false;
    bool poweredOn = false;
    bool removed = false;
    int fingers = 0;
};

class Parser {
public:
    Parser(const std::string& fileName, ParseResult* result) : file_(fileName), result_(result) {
        result_->scenario.file = fileName;
    }

    void Line(int number, const std::string& raw) {
        std::string text = raw;
        const auto hash = text.find('#');
        if (hash != std::string::npos) {
            text.erase(hash);
        }
        std::vector<std::string> words = Words(text);
        if (words.empty()) {
            return;
        }
        line_ = number;
        Step step;
        step.line = number;
        step.source = Trim(text);
        const std::string verb = Lower(words[0]);
        words.erase(words.begin());
        bool ok = false;
        if (verb == "pad" || verb == "quirk" || verb == "filter" || verb == "batch") {
            ok = SetUp(verb, words, &step);
        } else {
            ok = Action(verb, words, &step);
        }
        if (ok) {
            result_->scenario.steps.push_back(step);
        }
    }

private:
    static std::string Trim(const std::string& text) {
        const auto first = text.find_first_not_of(" \t\r");
        const auto last = text.find_last_not_of(" \t\r");
        return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    }

    bool Fail(const std::string& message) {
        result_->errors.push_back(file_ + ":" + std::to_string(line_) + ": " + message);
        return false;
    }

    bool Arity(const std::vector<std::string>& words, std::size_t count, const char* usage) {
        if (words.size() != count) {
            return Fail(std::string("expected: ") + usage);
        }
        return true;
    }

    bool SetUp(const std::string& verb, const std::vector<std::string>& words, Step* step) {
        if (state_.notebookExists) {
            return Fail("'" + verb + "' sets the notebook up and must come before every other command");
        }
        NotebookConfig& config = result_->scenario.config;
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
            if (!ParseIntIn(words[0], 0, 0xFF, &step->model)) {
                return Fail("pad model must be a byte such as 0x50, or plain-mouse");
            }
            bool known = false;
            for (const PadIdentity& identity : AllPadIdentities()) {
                known = known || identity.expectedModel == step->model;
            }
            if (!known) {
                return Fail("no pad identity for model " + words[0]);
            }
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
        if (!ParseIntIn(words[0], 1, 256, &step->number)) {
            return Fail("batch takes a number of records from 1 to 256");
        }
        step->kind = StepKind::Batch;
        config.recordsPerBatch = step->number;
        return true;
    }

    bool NeedPad(const char* verb) {
        if (result_->scenario.config.plainMouse) {
            return Fail(std::string("'") + verb + "' needs a touchpad; this notebook has a plain mouse");
        }
        return true;
    }

    bool NeedStack(const char* verb) {
        if (!state_.poweredOn) {
            return Fail(std::string("'") + verb + "' needs the notebook powered on first (power-on)");
        }
        if (state_.removed) {
            return Fail(std::string("'") + verb + "' after the device was removed");
        }
        return true;
    }

    bool Fingers(const std::vector<std::string>& words, std::size_t* index, Step* step) {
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
        state_.notebookExists = true;
        if (verb == "power-on") {
            if (words.size() > 1) {
                return Fail("expected: power-on [SETTLE]");
            }
            if (state_.poweredOn) {
                return Fail("the notebook is already powered on");
            }
            step->kind = StepKind::PowerOn;
            step->duration = 3 * vclock::kSecond;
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
            for (; index < words.size(); ++index) {
                const std::string word = Lower(words[index]);
                if (word == "palm") {
                    step->palm = true;
                } else if (word.rfind("width=", 0) == 0) {
                    if (!ParseIntIn(word.substr(6), 0, 15, &step->width)) {
                        return Fail("width takes 0 to 15");
                    }
                } else if (word.rfind("pressure=", 0) == 0) {
                    if (!ParseIntIn(word.substr(9), 1, 255, &step->pressure)) {
                        return Fail("pressure takes 1 to 255");
                    }
                } else {
                    return Fail("unknown touch option '" + words[index] + "' (width=N, pressure=N, palm)");
                }
            }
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
            if (index + 2 != words.size() || Lower(words[index]) != "over") {
                return Fail("expected: move X,Y [X,Y [X,Y]] over DURATION");
            }
            if (!ParseDuration(words[index + 1], &step->duration) || step->duration == 0) {
                return Fail("bad duration '" + words[index + 1] + "'");
            }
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
            state_.fingers = 0;
            return true;
        }
        if (verb == "button") {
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
            step->kind = StepKind::SurpriseRemove;
            return Arity(words, 0, "surprise-remove") && NeedStack("surprise-remove");
        }
        if (verb == "remove") {
            step->kind = StepKind::Remove;
            if (!Arity(words, 0, "remove") || !NeedStack("remove")) {
                return false;
            }
            state_.removed = true;
            return true;
        }
        if (verb == "note") {
            step->kind = StepKind::Note;
            step->text = step->source.size() > 4 ? Trim(step->source.substr(4)) : std::string();
            return true;
        }
        return Fail("unknown command '" + verb + "'");
    }

    std::string file_;
    ParseResult* result_;
    ParseState state_;
    int line_ = 0;
};

} // namespace

bool ParseDuration(const std::string& word, vclock::Time* out) {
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
        return false;
    }
    // Fixed point with up to six decimals, so that no floating point decides a virtual time.
    const auto dot = number.find('.');
    if (dot != number.rfind('.')) {
        return false;
    }
    const std::string whole = number.substr(0, dot);
    std::string fraction = dot == std::string::npos ? std::string() : number.substr(dot + 1);
    if ((whole.empty() && fraction.empty()) || fraction.size() > 6 || whole.size() > 9) {
        return false;
    }
    vclock::Time value = whole.empty() ? 0 : std::strtoull(whole.c_str(), nullptr, 10) * scale;
    vclock::Time fractionScale = scale;
    for (char c : fraction) {
        fractionScale /= 10;
        value += static_cast<vclock::Time>(c - '0') * fractionScale;
    }
    *out = value;
    return true;
}

ParseResult ParseScenario(const std::string& text, const std::string& fileName) {
    ParseResult result;
    Parser parser(fileName, &result);
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        parser.Line(++number, line);
    }
    return result;
}

ParseResult LoadScenario(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ParseResult result;
        result.scenario.file = path;
        result.errors.push_back(path + ": cannot read the file");
        return result;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseScenario(text.str(), path);
}

// ---- Runner ------------------------------------------------------------------------------------

Runner::Runner(const Scenario& scenario) : scenario_(scenario) {}
Runner::~Runner() = default;

const std::string& Runner::Error() const {
    return error_;
}

Notebook& Runner::Machine() {
    EnsureNotebook();
    return *notebook_;
}

void Runner::EnsureNotebook() {
    if (!notebook_) {
        notebook_ = std::make_unique<Notebook>(scenario_.config);
    }
}

void Runner::SendFrame() {
    if (PadFirmware* pad = notebook_->Pad()) {
        pad->SetFrame(frame_);
    }
}

bool Runner::Run() {
    error_.clear();
    for (const Step& step : scenario_.steps) {
        const std::size_t faultsBefore = km::Faults().size();
        Execute(step);
        if (km::Faults().size() > faultsBefore) {
            error_ = "kernel misuse during this step: " + km::Faults().back();
        }
        if (!error_.empty()) {
            error_ = scenario_.file + ":" + std::to_string(step.line) + ": " + error_;
            return false;
        }
    }
    EnsureNotebook();
    return true;
}

void Runner::Execute(const Step& step) {
    switch (step.kind) {
    case StepKind::Pad:
    case StepKind::Quirk:
    case StepKind::Filter:
    case StepKind::Batch:
        return; // taken into the notebook's configuration by the parser
    default:
        break;
    }
    EnsureNotebook();
    Notebook& nb = *notebook_;
    if (step.kind != StepKind::Wait && step.kind != StepKind::Note) {
        nb.Note("line " + std::to_string(step.line) + ": " + step.source);
    }
    switch (step.kind) {
    case StepKind::Pad:
    case StepKind::Quirk:
    case StepKind::Filter:
    case StepKind::Batch:
        break;
    case StepKind::PowerOn:
        nb.PowerOn(step.duration);
        break;
    case StepKind::Wait:
        nb.Run(step.duration);
        break;
    case StepKind::Rate:
        reportRate_ = step.number;
        if (PadFirmware* pad = nb.Pad()) {
            pad->SetReportRate(step.number);
        }
        break;
    case StepKind::Touch:
        frame_.fingers = static_cast<int>(step.fingers.size());
        for (std::size_t i = 0; i < step.fingers.size(); ++i) {
            frame_.f[i].x = step.fingers[i].x;
            frame_.f[i].y = step.fingers[i].y;
        }
        frame_.width = static_cast<std::uint8_t>(step.width);
        frame_.pressure = static_cast<std::uint8_t>(step.pressure);
        frame_.palm = step.palm;
        SendFrame();
        break;
    case StepKind::Move: {
        const vclock::Time period = vclock::kSecond / static_cast<vclock::Time>(reportRate_);
        vclock::Time frames = step.duration / period;
        if (frames == 0) {
            frames = 1;
        }
        Point from[3];
        for (std::size_t i = 0; i < step.fingers.size(); ++i) {
            from[i] = {frame_.f[i].x, frame_.f[i].y};
        }
        const vclock::Time start = vclock::Now();
        for (vclock::Time k = 1; k <= frames; ++k) {
            for (std::size_t i = 0; i < step.fingers.size(); ++i) {
                const long long kk = static_cast<long long>(k);
                const long long n = static_cast<long long>(frames);
                frame_.f[i].x = from[i].x + static_cast<int>((step.fingers[i].x - from[i].x) * kk / n);
                frame_.f[i].y = from[i].y + static_cast<int>((step.fingers[i].y - from[i].y) * kk / n);
            }
            SendFrame();
            km::RunUntil(start + step.duration * k / frames);
        }
        break;
    }
    case StepKind::Lift:
        frame_.fingers = 0;
        frame_.pressure = 0;
        frame_.palm = false;
        SendFrame();
        break;
    case StepKind::Button:
        if (step.right) {
            frame_.right = step.down;
        } else {
            frame_.left = step.down;
        }
        if (PlainMouse* mouse = nb.Mouse()) {
            mouse->Move(0, 0, frame_.left, frame_.right);
        } else {
            SendFrame();
        }
        break;
    case StepKind::MouseMove:
        if (PlainMouse* mouse = nb.Mouse()) {
            mouse->Move(step.dx, step.dy, frame_.left, frame_.right);
        }
        break;
    case StepKind::Raw:
        if (PadFirmware* pad = nb.Pad()) {
            pad->SendRaw(step.bytes);
        } else {
            for (std::uint8_t b : step.bytes) {
                nb.Controller().DeviceSend(b);
            }
        }
        break;
    case StepKind::Reset:
        if (PadFirmware* pad = nb.Pad()) {
            pad->SpontaneousReset();
        } else {
            nb.Controller().DeviceSend(0xAA);
            nb.Controller().DeviceSend(0x00);
        }
        break;
    case StepKind::Power:
        nb.SetDevicePower(step.power);
        break;
    case StepKind::SurpriseRemove:
        nb.SurpriseRemove();
        break;
    case StepKind::Remove:
        nb.Remove();
        break;
    case StepKind::Note:
        nb.Note(step.text);
        break;
    }
}

} // namespace sim::scenario
