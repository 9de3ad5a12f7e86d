#include "tools/zyrweb/live_session.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "driver/device_context.h"
#include "platform/kernel/km_sim.h"
#include "sim/scenario/expect.h"
#include "sim/scenario/svg.h"
#include "sim/scenario/timeline_format.h"
#include "sim/icon_art/icon_art.h"
#include "sim/icon_art/icon_files.h"

namespace zyrweb {
namespace {

namespace sc = sim::scenario;

constexpr const char* kFileName = "session.zsc";
// The wire's bursts as the timeline forms them: bytes one way, each at most 2 ms after the one
// before, at most 16.
constexpr vclock::Time kBurstGap = 2 * vclock::kMillisecond;
constexpr std::size_t kBurstMaxBytes = 16;

std::string JsonStrings(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        out += (i == 0 ? "\"" : ",\"") + sc::JsonEscape(sc::EscapeBytes(texts[i])) + "\"";
    }
    return out + "]";
}

std::string JsonLongs(const LONG* values, int count) {
    std::string out = "[";
    for (int i = 0; i < count; ++i) {
        out += (i == 0 ? "" : ",") + std::to_string(values[i]);
    }
    return out + "]";
}

// What the driver learned about the pad at detection, for drawing it with its zones. Null when no
// filter device exists (a plain mouse, a stack without the filter, or a removed device).
std::string GeometryJson(sc::Runner& runner) {
    PDEVICE_OBJECT filter = runner.Machine().FilterDevice();
    if (filter == nullptr || filter->DeviceExtension == nullptr) {
        return "null";
    }
    const DeviceContext* context = static_cast<const DeviceContext*>(filter->DeviceExtension);
    const PadGeometry& g = context->Geometry;
    const PortDeviceInfo& port = context->Ports[context->ActivePort < kPortCount ? context->ActivePort : 0];
    const UCHAR* block = context->SettingsBlock;
    std::string out = "{\"model\":" + std::to_string(port.ModelCode);
    out += ",\"padMaxX\":" + std::to_string(g.PadMaxX) + ",\"padMaxY\":" + std::to_string(g.PadMaxY);
    const LONG zones[4] = {g.EdgeZoneLeft, g.EdgeZoneRight, g.EdgeZoneTop, g.EdgeZoneBottom};
    out += ",\"edgeZones\":" + JsonLongs(zones, 4);
    out +=
        ",\"edgeScrollX\":" + JsonLongs(g.EdgeScrollX, 5) + ",\"edgeScrollY\":" + JsonLongs(g.EdgeScrollY, 5);
    // Settings block bytes: 37 edge motion on, 44/45 the edge-scroll areas, 66/67 the capability
    // flags of edge motion and edge scrolling.
    out += ",\"edgeMotion\":" + std::to_string(block[37]);
    out += ",\"edgeScrollArea\":[" + std::to_string(block[44]) + "," + std::to_string(block[45]) + "]";
    out += ",\"edgeMotionCapable\":" + std::to_string(block[66]);
    out += ",\"edgeScrollCapable\":" + std::to_string(block[67]);
    return out + "}";
}

std::string Milliseconds(vclock::Time time) {
    const vclock::Time ms = time / vclock::kMillisecond;
    const vclock::Time us = (time % vclock::kMillisecond) / vclock::kMicrosecond;
    std::string fraction = std::to_string(us);
    fraction.insert(0, 3 - std::min<std::size_t>(3, fraction.size()), '0');
    return std::to_string(ms) + "." + fraction;
}

std::string Hex(std::uint8_t value) {
    static const char kDigits[] = "0123456789ABCDEF";
    return std::string{kDigits[value >> 4], kDigits[value & 15]};
}

// Wire bytes [from, to) as burst objects of the timeline's "aux" form.
std::vector<std::string> Bursts(const std::vector<sim::I8042::WireByte>& wire, std::size_t from,
                                std::size_t to) {
    std::vector<std::string> out;
    for (std::size_t i = from; i < to;) {
        std::size_t j = i + 1;
        while (j < to && wire[j].toDevice == wire[i].toDevice &&
               wire[j].time - wire[j - 1].time <= kBurstGap && j - i < kBurstMaxBytes) {
            ++j;
        }
        std::string bytes;
        std::string hex;
        for (std::size_t k = i; k < j; ++k) {
            bytes += (k == i ? "" : ",") + std::to_string(wire[k].value);
            hex += (k == i ? "" : " ") + Hex(wire[k].value);
        }
        out.push_back("{\"t\":" + Milliseconds(wire[i].time) + ",\"kind\":\"aux\",\"dir\":\"" +
                      (wire[i].toDevice ? "out" : "in") + "\",\"bytes\":[" + bytes + "],\"hex\":\"" + hex +
                      "\",\"text\":\"" + hex + "\"}");
        i = j;
    }
    return out;
}

// What the control center did, as the user meets it.
bool UserKind(const std::string& kind) {
    return kind == "action" || kind == "input" || kind == "tray" || kind == "cursor" || kind == "menu" ||
           kind == "shell";
}

bool EndsWithLine(const std::string& text) {
    return text.empty() || text.back() == '\n';
}

bool HasPowerOn(const sc::StepList& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps.Kind(i) == sc::StepKind::PowerOn) {
            return true;
        }
    }
    return false;
}

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t b0 = bytes[i];
        const std::uint32_t b1 = i + 1 < bytes.size() ? bytes[i + 1] : 0;
        const std::uint32_t b2 = i + 2 < bytes.size() ? bytes[i + 2] : 0;
        const std::uint32_t word = (b0 << 16) | (b1 << 8) | b2;
        out += kBase64[(word >> 18) & 63];
        out += kBase64[(word >> 12) & 63];
        out += i + 1 < bytes.size() ? kBase64[(word >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kBase64[word & 63] : '=';
    }
    return out;
}

} // namespace

struct LiveSession::Impl {
    std::string factoryFile;
    std::string text;      // what the live notebook has run
    sc::Scenario scenario; // its steps (the runner reads them from here)
    std::unique_ptr<sc::Runner> runner;
    std::size_t entriesSeen = 0;  // Entries() handed out so far
    std::size_t wireSeen = 0;     // wire bytes handed out so far
    std::size_t faultsSeen = 0;   // kernel faults reported so far
    std::size_t failuresSeen = 0; // failed expectations that belong to a check, not to the session
    // Steps of `text`; the runner's scenario may hold more after them (a saved file's expectations).
    std::size_t ownSteps = 0;

    // For parsing only what the page added: the set-up lines up to the power-on, the lines of the
    // text, the fingers touching after the last step, and whether every step after the power-on is
    // of a kind that leaves nothing else for the parser to know (else the whole text is parsed).
    std::string setup;
    int lines = 0;
    int fingers = 0;
    bool plain = false;

    // After a new notebook ran `all`: what ParseAdded needs to know about it.
    void Begin(const std::string& all) {
        text = all;
        ownSteps = scenario.steps.size();
        lines = static_cast<int>(std::count(all.begin(), all.end(), '\n'));
        fingers = 0;
        plain = true;
        setup.clear();
        bool poweredOn = false;
        for (const sc::Step& step : scenario.steps) {
            if (poweredOn) {
                Follow(step);
            } else if (step.kind == sc::StepKind::PowerOn) {
                poweredOn = true;
                // The text's lines up to and including the power-on's (lines count from 1).
                std::size_t next = 0;
                for (int line = 1; line <= step.line && next != std::string::npos; ++line) {
                    const std::size_t end = all.find('\n', next);
                    next = end == std::string::npos ? std::string::npos : end + 1;
                }
                setup = next == std::string::npos ? std::string() : all.substr(0, next);
                plain = !setup.empty();
            }
        }
    }

    void Follow(const sc::Step& step) {
        switch (step.kind) {
        case sc::StepKind::Touch:
            fingers = static_cast<int>(step.fingers.size());
            break;
        case sc::StepKind::Lift:
            fingers = 0;
            break;
        case sc::StepKind::Wait:
        case sc::StepKind::Move:
        case sc::StepKind::Button:
        case sc::StepKind::Rocker:
        case sc::StepKind::Setting:
        case sc::StepKind::Note:
        case sc::StepKind::Expect:
            break;
        default:
            plain = false; // sleep, removal, log-off...: the parser's own state matters
            break;
        }
    }

    // The steps of the lines `added` after the text, numbered as lines of the whole text. Parsed
    // after a short stand-in for what ran (its set-up and the fingers that touch) when that is all
    // the parser needs to know, so that a change costs the same however long the session.
    sc::ParseResult ParseAdded(const std::string& added) {
        if (!plain) {
            sc::ParseResult all = sc::ParseScenario(text + added, kFileName);
            if (all.ok()) {
                sc::StepList added;
                for (std::size_t i = ownSteps; i < all.scenario.steps.size(); ++i) {
                    added.push_back(all.scenario.steps[i]);
                }
                all.scenario.steps = std::move(added);
            }
            return all;
        }
        std::string context = setup;
        if (fingers > 0) {
            context += "touch";
            for (int i = 0; i < fingers; ++i) {
                context += " 0,0";
            }
            context += "\n";
        }
        const int contextLines = static_cast<int>(std::count(context.begin(), context.end(), '\n'));
        sc::ParseResult parsed = sc::ParseScenario(context + added, kFileName);
        const int shift = lines - contextLines;
        for (std::string& error : parsed.errors) {
            // "session.zsc:LINE: message", LINE as in the whole text.
            const std::string prefix = std::string(kFileName) + ":";
            const std::size_t colon = error.find(':', prefix.size());
            if (error.rfind(prefix, 0) == 0 && colon != std::string::npos) {
                const int line = std::atoi(error.substr(prefix.size(), colon - prefix.size()).c_str());
                error =
                    prefix + std::to_string(line > contextLines ? line + shift : line) + error.substr(colon);
            }
        }
        sc::StepList kept;
        for (sc::Step step : parsed.scenario.steps) {
            if (step.line > contextLines) {
                step.line += shift;
                kept.push_back(step);
            }
        }
        parsed.scenario.steps = std::move(kept);
        return parsed;
    }

    // Whether lines added now go on from where the notebook stands.
    bool CanGoOn() const {
        return runner && runner->Error().empty() && EndsWithLine(text) && HasPowerOn(scenario.steps);
    }
    std::string GoOn(const std::string& added);

    sc::RunOptions Options() const {
        sc::RunOptions options;
        options.stopAtFirstFailure = false;
        options.factoryFile = factoryFile;
        options.keepHistory = true;
        return options;
    }

    void Drop() {
        if (runner) {
            runner.reset();
            km::ResetMachine();
        }
        text.clear();
        scenario = sc::Scenario();
        entriesSeen = 0;
        wireSeen = 0;
        faultsSeen = 0;
        failuresSeen = 0;
        ownSteps = 0;
    }

    // The answer for what the last Run added.
    std::string Answer(bool ran, bool replayed, std::size_t steps) {
        sc::Runner& r = *runner;
        sim::Notebook& nb = r.Machine();
        const std::vector<std::string>& allFaults = km::Faults();
        std::vector<std::string> faults(
            allFaults.begin() + static_cast<std::ptrdiff_t>(std::min(faultsSeen, allFaults.size())),
            allFaults.end());
        faultsSeen = allFaults.size();
        const std::vector<std::string>& allFailures = r.Failures();
        const std::vector<std::string> failures(
            allFailures.begin() + static_cast<std::ptrdiff_t>(std::min(failuresSeen, allFailures.size())),
            allFailures.end());
        std::string out = "{\"ok\":";
        out += ran && faults.empty() && failures.empty() ? "true" : "false";
        out += ",\"errors\":[],\"error\":\"" + sc::JsonEscape(sc::EscapeBytes(r.Error())) + "\"";
        out += ",\"faults\":" + JsonStrings(faults);
        out += ",\"failures\":" + JsonStrings(failures);
        out += ",\"passed\":" + std::to_string(r.ExpectationsPassed());
        out += std::string(",\"replayed\":") + (replayed ? "true" : "false");
        out += ",\"steps\":" + std::to_string(steps);
        out += ",\"geometry\":" + GeometryJson(r);
        out += ",\"virtualMs\":" + std::to_string(vclock::Now() / vclock::kMillisecond);
        const std::vector<sim::TimelineEntry>& entries = nb.Entries();
        // The newest events, the newest of the control center's doings and the newest of the rest
        // (reports, notes, the registry...), each apart, so that a flood of reports or tray
        // changes does not push a gesture out.
        const std::size_t first = std::min(entriesSeen, entries.size());
        std::vector<std::size_t> kept;
        std::size_t counts[3] = {0, 0, 0}; // events, the control center's doings, the rest
        for (std::size_t i = entries.size(); i > first; --i) {
            const std::string& kind = entries[i - 1].kind;
            std::size_t& count = counts[kind == "event" ? 0 : UserKind(kind) ? 1 : 2];
            if (count < kMaxAnswerEntries) {
                ++count;
                kept.push_back(i - 1);
            }
        }
        out += ",\"skipped\":" + std::to_string(entries.size() - first - kept.size());
        out += ",\"entryTotal\":" + std::to_string(entries.size());
        out += ",\"entries\":[";
        for (std::size_t k = kept.size(); k > 0; --k) {
            out += (k == kept.size() ? "" : ",") + sc::FormatTimelineJson(entries[kept[k - 1]]);
        }
        entriesSeen = entries.size();
        const std::vector<sim::I8042::WireByte>& wire = nb.Controller().Wire();
        std::vector<std::string> bursts = Bursts(wire, std::min(wireSeen, wire.size()), wire.size());
        wireSeen = wire.size();
        const std::size_t firstBurst = bursts.size() - std::min(bursts.size(), kMaxAnswerBursts);
        out += "],\"wire\":[";
        for (std::size_t i = firstBurst; i < bursts.size(); ++i) {
            out += (i == firstBurst ? "" : ",") + bursts[i];
        }
        return out + "]}";
    }
};

LiveSession::LiveSession(std::string factoryFile) : impl_(std::make_unique<Impl>()) {
    impl_->factoryFile = std::move(factoryFile);
}

LiveSession::~LiveSession() {
    impl_->Drop();
}

void LiveSession::Reset() {
    impl_->Drop();
}

const std::string& LiveSession::Text() const {
    return impl_->text;
}

sc::Runner* LiveSession::LiveRunner() {
    return impl_->runner.get();
}

std::string LiveSession::RunAdded(const std::string& added) {
    Impl& n = *impl_;
    if (!n.CanGoOn()) {
        return Run(n.text + added);
    }
    return n.GoOn(added);
}

std::string LiveSession::Run(const std::string& text) {
    Impl& n = *impl_;
    // Lines added to what ran (after its power-on) go on from where the notebook stands.
    if (n.CanGoOn() && text.size() >= n.text.size() && text.compare(0, n.text.size(), n.text) == 0) {
        return n.GoOn(text.substr(n.text.size()));
    }
    sc::ParseResult parsed = sc::ParseScenario(text, kFileName);
    if (!parsed.ok()) {
        return "{\"ok\":false,\"errors\":" + JsonStrings(parsed.errors) + "}";
    }
    n.Drop();
    n.scenario = std::move(parsed.scenario);
    km::ResetMachine();
    n.runner = std::make_unique<sc::Runner>(n.scenario, n.Options());
    n.Begin(text);
    const bool ran = n.runner->Continue();
    return n.Answer(ran, true, n.scenario.steps.size());
}

std::string LiveSession::Impl::GoOn(const std::string& added) {
    sc::ParseResult parsed = ParseAdded(added);
    if (!parsed.ok()) {
        return "{\"ok\":false,\"errors\":" + JsonStrings(parsed.errors) + "}";
    }
    const sc::StepList& steps = parsed.scenario.steps;
    for (const sc::Step& step : steps) {
        Follow(step);
        scenario.steps.push_back(step);
    }
    ownSteps += steps.size();
    lines += static_cast<int>(std::count(added.begin(), added.end(), '\n'));
    text += added;
    const bool ran = runner->Continue();
    return Answer(ran, false, steps.size());
}

std::string LiveSession::Picture(double fromMs, double toMs) {
    Impl& n = *impl_;
    if (!n.runner) {
        return std::string();
    }
    sc::PictureOptions window;
    if (fromMs >= 0) {
        window.hasFrom = true;
        window.from = static_cast<vclock::Time>(fromMs * vclock::kMillisecond);
    }
    if (toMs >= 0 && (fromMs < 0 || toMs >= fromMs)) {
        window.hasTo = true;
        window.to = static_cast<vclock::Time>(toMs * vclock::kMillisecond);
    }
    window.pad = sc::PadOutlineOf(n.runner->Machine());
    return sc::DrawSvg("playground session", n.runner->Machine().Timeline(), n.runner->Frames(), window);
}

std::string LiveSession::Summary() const {
    const Impl& n = *impl_;
    std::vector<std::pair<std::string, long>> events;
    std::vector<std::pair<std::string, long>> buttons;
    long reports = 0;
    auto count = [](std::vector<std::pair<std::string, long>>& list, const std::string& key) {
        for (auto& item : list) {
            if (item.first == key) {
                ++item.second;
                return;
            }
        }
        list.emplace_back(key, 1);
    };
    if (n.runner) {
        for (const sim::TimelineEntry& entry : n.runner->Machine().Entries()) {
            if (entry.kind == "event") {
                count(events, entry.text);
            } else if (entry.kind == "report") {
                ++reports;
                const std::vector<std::string> names = sc::ButtonNames(entry.report);
                std::string key;
                for (const std::string& name : names) {
                    key += (key.empty() ? "" : ",") + name;
                }
                if (!key.empty()) {
                    count(buttons, key);
                }
            }
        }
    }
    auto list = [](const std::vector<std::pair<std::string, long>>& items) {
        std::string out = "[";
        for (std::size_t i = 0; i < items.size(); ++i) {
            out += (i == 0 ? "[\"" : ",[\"") + sc::JsonEscape(items[i].first) + "\"," +
                   std::to_string(items[i].second) + "]";
        }
        return out + "]";
    };
    return "{\"events\":" + list(events) + ",\"buttons\":" + list(buttons) +
           ",\"reports\":" + std::to_string(reports) + "}";
}

std::string LiveSession::Check(const std::string& expectations) {
    Impl& n = *impl_;
    if (!n.runner) {
        return "{\"ok\":false,\"passed\":0,\"failures\":[\"nothing has run yet\"],\"errors\":[]}";
    }
    const std::string session = n.text;
    const std::size_t ownSteps = n.ownSteps;
    const std::string text = session + (EndsWithLine(session) ? "" : "\n") + expectations;
    sc::ParseResult parsed = sc::ParseScenario(text, kFileName);
    if (!parsed.ok()) {
        return "{\"ok\":false,\"passed\":0,\"failures\":[],\"errors\":" + JsonStrings(parsed.errors) + "}";
    }
    // The file as "zyrsim check" runs it: a new notebook from power-on. Its history is the live
    // one's, so it goes on as the live notebook: the session's next lines follow the expectations.
    n.Drop();
    n.scenario = std::move(parsed.scenario);
    km::ResetMachine();
    n.runner = std::make_unique<sc::Runner>(n.scenario, n.Options());
    const bool ran = n.runner->Run();
    std::string out = "{\"ok\":";
    out += ran && n.runner->Failures().empty() && km::Faults().empty() ? "true" : "false";
    out += ",\"passed\":" + std::to_string(n.runner->ExpectationsPassed()) +
           ",\"failures\":" + JsonStrings(n.runner->Failures()) + ",\"error\":\"" +
           sc::JsonEscape(sc::EscapeBytes(n.runner->Error())) + "\",\"errors\":[]}";
    n.text = session;
    n.ownSteps = ownSteps;
    n.entriesSeen = n.runner->Machine().Entries().size();
    n.wireSeen = n.runner->Machine().Controller().Wire().size();
    n.faultsSeen = km::Faults().size();
    n.failuresSeen = n.runner->Failures().size();
    return out;
}

std::string ArtJson(int resource, bool cursor) {
    const zyricons::ArtEntry* art = zyricons::FindArt(resource, cursor);
    if (art == nullptr) {
        return "null";
    }
    const int size = 32;
    const zyricons::Image image = zyricons::DrawArt(*art, size);
    const std::vector<std::uint8_t> png = zyricons::EncodePng(size, size, image.Pixels);
    return "{\"name\":\"" + sim::scenario::JsonEscape(art->Name) + "\",\"png\":\"data:image/png;base64," +
           Base64(png) + "\"}";
}

} // namespace zyrweb
