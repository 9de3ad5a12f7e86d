#include "sim/scenario/timeline_format.h"

#include <cstdio>
#include <cstring>

#include "sim/scenario/expect.h"
#include "shared/event_names.h"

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
    const bool aux = entry.kind == "aux-in" || entry.kind == "aux-out";
    std::string out = "{\"t\":" + Milliseconds(entry.time) + ",\"kind\":\"" +
                      JsonEscape(aux ? std::string("aux") : entry.kind) + "\"";
    if (aux) {
        out += std::string(",\"dir\":\"") + (entry.kind == "aux-in" ? "in" : "out") + "\",\"bytes\":[";
        for (std::size_t i = 0; i < entry.bytes.size(); ++i) {
            out += (i == 0 ? "" : ",") + std::to_string(entry.bytes[i]);
        }
        out += "],\"hex\":\"" + JsonEscape(entry.text) + "\"";
    } else if (entry.kind == "report") {
        out += ",\"dx\":" + std::to_string(entry.report.LastX) +
               ",\"dy\":" + std::to_string(entry.report.LastY) + ",\"buttons\":[";
        const std::vector<std::string> names = ButtonNames(entry.report);
        for (std::size_t i = 0; i < names.size(); ++i) {
            out += (i == 0 ? "\"" : ",\"") + names[i] + "\"";
        }
        out += "]";
        if ((entry.report.ButtonFlags & MOUSE_WHEEL) != 0) {
            out += ",\"wheel\":" + std::to_string(static_cast<SHORT>(entry.report.ButtonData));
        }
        out += ",\"flags\":" + std::to_string(entry.report.Flags) +
               ",\"buttonFlags\":" + std::to_string(entry.report.ButtonFlags);
    } else if (entry.kind == "event") {
        out += ",\"name\":\"" + JsonEscape(entry.text) + "\"";
        static const char* const kGroups[] = {"gesture", "scroll", "solvane"};
        for (std::uint32_t g = 0; g < zyr::kEventGroupCount; ++g) {
            const auto group = static_cast<zyr::EventGroup>(g);
            for (std::uint32_t n = 1; n <= zyr::EventCount(group); ++n) {
                const char* name = zyr::EventShortName(group, n);
                if (name != nullptr && entry.text == name) {
                    out += std::string(",\"group\":\"") + kGroups[g] + "\",\"n\":" + std::to_string(n);
                }
            }
        }
    }
    if (!entry.fieldsJson.empty()) {
        out += "," + entry.fieldsJson;
    }
    out += ",\"text\":\"" + JsonEscape(entry.text) + "\"}";
    return out;
}

} // namespace sim::scenario
