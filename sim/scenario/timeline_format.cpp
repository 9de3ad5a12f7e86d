#include "sim/scenario/timeline_format.h"

#include <cstdio>

namespace sim::scenario {
namespace {

// Milliseconds with three decimals, from integer nanoseconds.
std::string Milliseconds(vclock::Time time) {
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%llu.%03llu",
                  static_cast<unsigned long long>(time / vclock::kMillisecond),
                  static_cast<unsigned long long>((time % vclock::kMillisecond) / vclock::kMicrosecond));
    return buffer;
}

} // namespace

std::string JsonEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof(buffer), "\\u%04x",
                              static_cast<unsigned>(static_cast<unsigned char>(c)));
                out += buffer;
            } else {
                out.push_back(c);
            }
        }
    }
    return out;
}

std::string FormatTimelineText(const TimelineEntry& entry) {
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%12s ms  %-8s ", Milliseconds(entry.time).c_str(),
                  entry.kind.c_str());
    return buffer + entry.text;
}

std::string FormatTimelineJson(const TimelineEntry& entry) {
    std::string out = "{\"time_ms\":" + Milliseconds(entry.time) +
                      ",\"time_ns\":" + std::to_string(entry.time) + ",\"kind\":\"" + JsonEscape(entry.kind) +
                      "\",\"detail\":\"" + JsonEscape(entry.text) + "\"";
    if (!entry.bytes.empty()) {
        out += ",\"bytes\":[";
        for (std::size_t i = 0; i < entry.bytes.size(); ++i) {
            out += (i == 0 ? "" : ",") + std::to_string(entry.bytes[i]);
        }
        out += "]";
    }
    if (entry.kind == "report") {
        out += ",\"dx\":" + std::to_string(entry.report.LastX) +
               ",\"dy\":" + std::to_string(entry.report.LastY) +
               ",\"flags\":" + std::to_string(entry.report.Flags) +
               ",\"buttonFlags\":" + std::to_string(entry.report.ButtonFlags);
    }
    out += "}";
    return out;
}

} // namespace sim::scenario
