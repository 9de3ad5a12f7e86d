// zyrweb: the simulator's entry point for the browser playground (web/). The page turns what the
// user does on its pad drawing into scenario lines and hands the whole session here; each call runs
// it on a fresh simulated notebook with the real driver, command library and control center, and
// answers with the timeline, the pad geometry the driver found and, on request, the picture.
//
// Running the session again from power-on, rather than keeping a notebook alive between calls, is
// what makes the saved scenario trustworthy: the page shows exactly what "zyrsim check" replays.
// The runs are repeatable byte for byte (virtual time, one package thread at a time), so a longer
// session only costs time, never a different history.
//
// Every answer is one string held until the next call; the page copies it out at once.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "driver/device_context.h"
#include "platform/kernel/km_sim.h"
#include "sim/scenario/scenario.h"
#include "sim/scenario/svg.h"
#include "sim/scenario/timeline_format.h"

namespace {

namespace sc = sim::scenario;

// Where the build puts the installation's factory values inside the module's file system.
constexpr const char* kFactoryFile = "/zyr/factory.reg";

// The last run, kept for the picture and the geometry until the next run replaces it.
struct LastRun {
    sc::Scenario scenario;
    std::unique_ptr<sc::Runner> runner;
};

LastRun& Last() {
    static LastRun last;
    return last;
}

std::string& Answer() {
    static std::string answer;
    return answer;
}

void DropLastRun() {
    LastRun& last = Last();
    if (last.runner) {
        last.runner.reset();
        km::ResetMachine();
    }
}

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

} // namespace

extern "C" {

// Runs a whole scenario text; answers a JSON object: "ok", "errors" (parse errors; nothing ran),
// "error" (the run stopped), "failures", "passed", "geometry", "virtualMs" and
// "timeline" (one object per entry, as "zyrsim run --json" prints them).
const char* ZyrWebRun(const char* text) {
    DropLastRun();
    std::string& answer = Answer();
    sc::ParseResult parsed =
        sc::ParseScenario(text == nullptr ? std::string() : std::string(text), "session.zsc");
    if (!parsed.ok()) {
        answer = "{\"ok\":false,\"errors\":" + JsonStrings(parsed.errors) + "}";
        return answer.c_str();
    }
    LastRun& last = Last();
    last.scenario = std::move(parsed.scenario);
    km::ResetMachine();
    sc::RunOptions options;
    options.stopAtFirstFailure = false;
    options.factoryFile = kFactoryFile;
    options.keepHistory = true;
    last.runner = std::make_unique<sc::Runner>(last.scenario, options);
    sc::Runner& runner = *last.runner;
    const bool ran = runner.Run();
    runner.Machine().FlushTimeline();
    std::vector<std::string> faults(km::Faults().begin(), km::Faults().end());
    answer = "{\"ok\":";
    answer += ran && faults.empty() && runner.Failures().empty() ? "true" : "false";
    answer += ",\"errors\":[],\"error\":\"" + sc::JsonEscape(sc::EscapeBytes(runner.Error())) + "\"";
    answer += ",\"faults\":" + JsonStrings(faults);
    answer += ",\"failures\":" + JsonStrings(runner.Failures());
    answer += ",\"passed\":" + std::to_string(runner.ExpectationsPassed());
    answer += ",\"geometry\":" + GeometryJson(runner);
    answer += ",\"virtualMs\":" + std::to_string(vclock::Now() / vclock::kMillisecond);
    answer += ",\"timeline\":[";
    bool first = true;
    for (const sim::TimelineEntry& entry : runner.Machine().Timeline()) {
        answer += first ? "" : ",";
        answer += sc::FormatTimelineJson(entry);
        first = false;
    }
    answer += "]}";
    return answer.c_str();
}

// The picture of the last run (as "zyrsim run --svg" draws it); from and to in milliseconds, a
// negative value for none.
const char* ZyrWebSvg(double fromMs, double toMs) {
    std::string& answer = Answer();
    LastRun& last = Last();
    if (!last.runner) {
        answer.clear();
        return answer.c_str();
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
    answer =
        sc::DrawSvg("playground session", last.runner->Machine().Timeline(), last.runner->Frames(), window);
    return answer.c_str();
}

// The model codes a pad can be built for, as "0x20, 0x21, ...".
const char* ZyrWebModels() {
    Answer() = sc::KnownModelCodes();
    return Answer().c_str();
}

} // extern "C"
