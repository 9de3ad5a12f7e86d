#include "sim/scenario/capture.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sim/scenario/scenario.h"

namespace sim::scenario {
namespace {

// Milliseconds with up to six decimals, or a duration with its unit; fixed point, no floating point.
bool ParseTime(const std::string& word, vclock::Time* out) {
    if (!word.empty() && std::isalpha(static_cast<unsigned char>(word.back()))) {
        return ParseDuration(word, out);
    }
    return ParseDuration(word + "ms", out);
}

bool ParseByte(std::string word, std::uint8_t* out) {
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        word = word.substr(2);
    }
    if (word.empty() || word.size() > 2) {
        return false;
    }
    for (char c : word) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    *out = static_cast<std::uint8_t>(std::strtoul(word.c_str(), nullptr, 16));
    return true;
}

// The value after "key": in a JSON line, up to the next ',' or '}' (or the whole array).
bool JsonField(const std::string& line, const std::string& key, std::string* value) {
    const std::string needle = "\"" + key + "\":";
    const auto at = line.find(needle);
    if (at == std::string::npos) {
        return false;
    }
    std::size_t start = at + needle.size();
    std::size_t end = start;
    if (start < line.size() && line[start] == '[') {
        end = line.find(']', start);
        if (end == std::string::npos) {
            return false;
        }
        *value = line.substr(start + 1, end - start - 1);
        return true;
    }
    while (end < line.size() && line[end] != ',' && line[end] != '}') {
        ++end;
    }
    *value = line.substr(start, end - start);
    return true;
}

} // namespace

Capture ParseCapture(const std::string& text, const std::string& fileName) {
    Capture capture;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    vclock::Time last = 0;
    const auto fail = [&](const std::string& message) {
        capture.errors.push_back(fileName + ":" + std::to_string(number) + ": " + message);
    };
    const auto add = [&](vclock::Time time, std::uint8_t value) {
        if (!capture.bytes.empty() && time < last) {
            fail("time goes backwards");
            return;
        }
        last = time;
        capture.bytes.emplace_back(time, value);
    };
    while (std::getline(in, line)) {
        ++number;
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') {
            continue;
        }
        if (line[first] == '{') {
            std::string kind;
            std::string dir;
            if (!JsonField(line, "kind", &kind) || kind != "\"aux\"" || !JsonField(line, "dir", &dir) ||
                dir != "\"in\"") {
                continue;
            }
            std::string t;
            std::string bytes;
            vclock::Time time = 0;
            if (!JsonField(line, "t", &t) || !ParseTime(t, &time) || !JsonField(line, "bytes", &bytes)) {
                fail("a JSON aux line needs \"t\" and \"bytes\"");
                continue;
            }
            std::istringstream list(bytes);
            std::string item;
            while (std::getline(list, item, ',')) {
                char* end = nullptr;
                const long v = std::strtol(item.c_str(), &end, 10);
                if (item.empty() || *end != '\0' || v < 0 || v > 255) {
                    fail("bad byte '" + item + "' in \"bytes\"");
                    break;
                }
                add(time, static_cast<std::uint8_t>(v));
            }
            continue;
        }
        std::istringstream words(line.substr(0, line.find('#')));
        std::string timeWord;
        std::string byteWord;
        std::string extra;
        words >> timeWord >> byteWord >> extra;
        vclock::Time time = 0;
        std::uint8_t value = 0;
        if (byteWord.empty() || !extra.empty()) {
            fail("expected: TIME BYTE (e.g. 12.5 3C)");
        } else if (!ParseTime(timeWord, &time)) {
            fail("bad time '" + timeWord + "' (milliseconds such as 12.5, or 12500us)");
        } else if (!ParseByte(byteWord, &value)) {
            fail("bad byte '" + byteWord + "' (hexadecimal, e.g. 3C)");
        } else {
            add(time, value);
        }
    }
    if (capture.errors.empty() && capture.bytes.empty()) {
        capture.errors.push_back(fileName + ": no bytes in the capture");
    }
    return capture;
}

Capture LoadCapture(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Capture capture;
        capture.errors.push_back(path + ": cannot read the file");
        return capture;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseCapture(text.str(), path);
}

} // namespace sim::scenario
