#include "sim/scenario/timeline_format.h"

#include <cstdio>
#include <cstring>

#include "sim/scenario/expect.h"
#include "shared/event_names.h"

namespace sim::scenario {
namespace {

// Milliseconds with three decimals, from integer nanoseconds.
std::string Milliseconds(vclock::Time time) {
    // Integer division keeps this exact: 12,345,678 ns gives 12 and a remainder of 345,678, which
    // is 345 microseconds, so "12.345"; the leftover 678 ns are dropped, not rounded.
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%llu.%03llu",
                  static_cast<unsigned long long>(time / vclock::kMillisecond),
                  static_cast<unsigned long long>((time % vclock::kMillisecond) / vclock::kMicrosecond));
    return buffer;
}

// The length of the well-formed UTF-8 sequence at text[at] (1 to 4), or 0 when the byte there
// starts none: a stray continuation byte, an overlong form, a surrogate, a code point beyond
// U+10FFFF, or a sequence cut short.
std::size_t Utf8Length(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) {
        return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u;
    };
    const unsigned b0 = byte(0);
    // A continuation byte must lie inside the text; narrowing the bounds on the second byte is
    // what rejects overlong forms, surrogates and values past U+10FFFF.
    const auto cont = [&](std::size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
        const unsigned b = byte(i);
        return at + i < text.size() && b >= low && b <= high;
    };
    if (b0 < 0x80) {
        return 1;
    }
    // C0 and C1 would only make overlong two-byte forms, so two-byte leads start at C2.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        return cont(1) ? 2 : 0;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        // E0 needs a second byte from A0, or the character would fit in two bytes; ED stops at 9F,
        // which keeps out U+D800 to U+DFFF.
        const unsigned low = b0 == 0xE0 ? 0xA0 : 0x80;
        const unsigned high = b0 == 0xED ? 0x9F : 0xBF;
        return cont(1, low, high) && cont(2) ? 3 : 0;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        // F0 needs a second byte from 90 to avoid an overlong form; F4 stops at 8F, which caps the
        // value at U+10FFFF.
        const unsigned low = b0 == 0xF0 ? 0x90 : 0x80;
        const unsigned high = b0 == 0xF4 ? 0x8F : 0xBF;
        return cont(1, low, high) && cont(2) && cont(3) ? 4 : 0;
    }
    return 0;
}

// A C1 control (U+0080 to U+009F) is two bytes, C2 80 to C2 9F: a terminal may act on it.
bool IsC1Control(const std::string& text, std::size_t at, std::size_t length) {
    return length == 2 && static_cast<unsigned char>(text[at]) == 0xC2 &&
           static_cast<unsigned char>(text[at + 1]) <= 0x9F;
}

} // namespace

std::string EscapeText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    char buffer[8];
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        const std::size_t length = Utf8Length(text, i);
        // A malformed byte is escaped alone and scanning resumes at the next byte, so one bad byte
        // never swallows the valid text after it; a control character escapes all its bytes, so
        // "a\nb" becomes "a\x0ab" and C2 85 becomes "\xc2\x85".
        if (length == 0 || b < 0x20 || b == 0x7F || IsC1Control(text, i, length)) {
            const std::size_t bytes = length == 0 ? 1 : length;
            for (std::size_t k = 0; k < bytes; ++k) {
                std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned char>(text[i + k]));
                out += buffer;
            }
            i += bytes;
            continue;
        }
        out.append(text, i, length);
        i += length;
    }
    return out;
}

std::string JsonEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const std::size_t length = Utf8Length(text, i);
        // ASCII controls below 0x20 skip this branch and reach the switch, where the common ones
        // keep their short JSON escapes.
        if (length == 0 || c == 0x7F || IsC1Control(text, i, length)) {
            // A byte that is no part of well-formed UTF-8 stands for the code point of its value, so
            // that every line stays JSON and no byte goes unseen.
            const std::size_t bytes = IsC1Control(text, i, length) ? 2 : 1;
            const unsigned value =
                bytes == 2 ? static_cast<unsigned char>(text[i + 1]) : static_cast<unsigned char>(c);
            char buffer[8];
            std::snprintf(buffer, sizeof(buffer), "\\u%04x", value);
            out += buffer;
            i += bytes;
            continue;
        }
        if (length > 1) {
            out.append(text, i, length);
            i += length;
            continue;
        }
        ++i;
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
    // The milliseconds are right-aligned in twelve columns and the kind is escaped, cut to 32
    // bytes and padded to eight, so lines with short kinds line up; the text follows unbounded.
    std::snprintf(buffer, sizeof(buffer), "%12s ms  %-8s ", Milliseconds(entry.time).c_str(),
                  EscapeText(entry.kind).substr(0, 32).c_str());
    return buffer + EscapeText(entry.text);
}

std::string FormatTimelineJson(const TimelineEntry& entry) {
    // The two wire directions share the kind "aux" and differ only by "dir"; every other kind is
    // written as it stands.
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
            // ButtonData is read as signed 16 bits, so a step down the wheel comes out negative.
            out += ",\"wheel\":" + std::to_string(static_cast<SHORT>(entry.report.ButtonData));
        }
        out += ",\"flags\":" + std::to_string(entry.report.Flags) +
               ",\"buttonFlags\":" + std::to_string(entry.report.ButtonFlags);
    } else if (entry.kind == "event") {
        out += ",\"name\":\"" + JsonEscape(entry.text) + "\"";
        static const char* const kGroups[] = {"gesture", "scroll", "solvane"};
        // The name is compared with every short name in every group, numbered from 1; a name that
        // matches none gets only "name".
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
    // fieldsJson is added after a comma as it stands, so it must hold object members without
    // braces.
    if (!entry.fieldsJson.empty()) {
        out += "," + entry.fieldsJson;
    }
    out += ",\"text\":\"" + JsonEscape(entry.text) + "\"}";
    return out;
}

} // namespace sim::scenario
