/*
 * Turns the text form of a pad-byte capture into timed bytes. ScanCapture reads the stream in 64
 * KiB blocks, cuts it into lines at LF, CR or CRLF, and passes each line to a LineReader. The
 * reader parses either a "TIME BYTE" line or a JSON timeline line and hands each accepted byte to
 * the caller's callback. Errors collect in the shared errors vector; once one exists no further
 * byte reaches the callback, and the scan stops when the vector is full. ParseCapture and
 * LoadCapture gather the bytes into a Capture and empty them again if any error was recorded.
 */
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
    // A word ending in a letter already carries its unit (12500us, 1.2s). A bare number gets "ms"
    // appended, so 12.5 is read as 12.5ms.
    if (!word.empty() && std::isalpha(static_cast<unsigned char>(word.back()))) {
        return ParseDuration(word, out);
    }
    return ParseDuration(word + "ms", out);
}

bool ParseByte(std::string word, std::uint8_t* out) {
    // The 0x prefix is stripped only when something follows it, and then one or two hex digits
    // must remain. So 0x3C and 3C both give 0x3C, while 0x123 and a lone 0x fail.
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
    // The value starts right after "key": and no space is skipped. A string value keeps its
    // quotes, and an array gives its contents without the brackets. For
    // {"t":12.5,"bytes":[250,170]}, key t yields 12.5 and key bytes yields 250,170.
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

namespace {

// One capture line's bytes; false with *message when the line is malformed.
class LineReader {
public:
    // Keeps references to the file name and the callback, so both must outlive the reader. number_
    // is the current line for messages; count_, first_ and last_ describe the bytes accepted so
    // far.
    LineReader(const std::string& fileName, const std::function<void(vclock::Time, std::uint8_t)>& each,
               std::vector<std::string>* errors)
        : file_(fileName), each_(each), errors_(errors) {}

    void Line(std::uint64_t number, const std::string& line) {
        number_ = number;
        for (std::size_t c = 0; c < line.size(); ++c) {
            const unsigned char b = static_cast<unsigned char>(line[c]);
            if ((b < 0x20 && b != '\t') || b == 0x7F) {
                Fail("column " + std::to_string(c + 1) + ": control character " +
                     EscapeBytes(line.substr(c, 1)) + " is not allowed in a line");
                return;
            }
        }
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') {
            return;
        }
        if (line[first] == '{') {
            Json(line);
            return;
        }
        // Text after '#' is dropped. A third word is an error, so "12 3C 4D" is refused rather
        // than read as two bytes.
        std::istringstream words(line.substr(0, line.find('#')));
        std::string timeWord;
        std::string byteWord;
        std::string extra;
        words >> timeWord >> byteWord >> extra;
        vclock::Time time = 0;
        std::uint8_t value = 0;
        if (byteWord.empty() || !extra.empty()) {
            Fail("expected: TIME BYTE (e.g. 12.5 3C)");
        } else if (!ParseTime(timeWord, &time)) {
            Fail("bad time '" + timeWord + "' (milliseconds such as 12.5, or 12500us)");
        } else if (!ParseByte(byteWord, &value)) {
            Fail("bad byte '" + byteWord + "' (hexadecimal, e.g. 3C)");
        } else {
            Add(time, value);
        }
    }

    // Messages carry FILE:LINE and are escaped as a whole. Those beyond kMaxCaptureErrors are
    // dropped without notice.
    void Fail(const std::string& message) {
        if (errors_->size() < kMaxCaptureErrors) {
            errors_->push_back(EscapeBytes(file_ + ":" + std::to_string(number_) + ": " + message));
        }
    }

    // Sets the line number for a Fail issued outside Line, as ScanCapture does for an overlong
    // line.
    void At(std::uint64_t number) { number_ = number; }
    bool Full() const { return errors_->size() >= kMaxCaptureErrors; }
    std::uint64_t Count() const { return count_; }

private:
    void Json(const std::string& line) {
        std::string kind;
        std::string dir;
        // Only entries with kind aux and dir in are used; every other JSON line is skipped without
        // an error. The compared values keep their quotes.
        if (!JsonField(line, "kind", &kind) || kind != "\"aux\"" || !JsonField(line, "dir", &dir) ||
            dir != "\"in\"") {
            return;
        }
        std::string t;
        std::string bytes;
        vclock::Time time = 0;
        if (!JsonField(line, "t", &t) || !ParseTime(t, &time) || !JsonField(line, "bytes", &bytes)) {
            Fail("a JSON aux line needs \"t\" and \"bytes\"");
            return;
        }
        std::istringstream list(bytes);
        std::string item;
        // Each item must be a decimal 0..255, and all items get the line's single time. An empty
        // array adds nothing. On a bad item, the items before it have already been added.
        while (std::getline(list, item, ',')) {
            char* end = nullptr;
            const long v = std::strtol(item.c_str(), &end, 10);
            if (item.empty() || *end != '\0' || v < 0 || v > 255) {
                Fail("bad byte '" + item + "' in \"bytes\"");
                return;
            }
            Add(time, static_cast<std::uint8_t>(v));
        }
    }

    void Add(vclock::Time time, std::uint8_t value) {
        // Equal times pass; only a decrease fails. The span is measured from the first accepted
        // byte. count_ grows even after an error, though the callback is skipped then, so Count
        // can exceed the number of bytes delivered.
        if (count_ != 0 && time < last_) {
            Fail("time goes backwards");
            return;
        }
        if (count_ != 0 && time - first_ > kMaxRunTime) {
            Fail("the capture spans more than " + std::to_string(kMaxRunTime / vclock::kSecond) +
                 "s (one virtual day)");
            return;
        }
        if (count_ == 0) {
            first_ = time;
        }
        last_ = time;
        ++count_;
        if (errors_->empty()) {
            each_(time, value);
        }
    }

    const std::string& file_;
    const std::function<void(vclock::Time, std::uint8_t)>& each_;
    std::vector<std::string>* errors_;
    std::uint64_t number_ = 0;
    std::uint64_t count_ = 0;
    vclock::Time first_ = 0;
    vclock::Time last_ = 0;
};

} // namespace

std::uint64_t ScanCapture(std::istream& in, const std::string& fileName, std::uint64_t limit,
                          const std::function<void(vclock::Time, std::uint8_t)>& each,
                          std::vector<std::string>* errors) {
    LineReader reader(fileName, each, errors);
    std::string line;
    // Line numbers start at 1 and advance at every line end, including the ends of blank, comment
    // and overlong lines.
    std::uint64_t number = 1;
    std::uint64_t total = 0;
    bool tooLong = false;
    bool afterCr = false;
    char buffer[65536];
    // The read fails on a short final block, but gcount still lets that last partial block
    // through.
    while (!reader.Full() && (in.read(buffer, sizeof buffer) || in.gcount() > 0)) {
        const std::size_t got = static_cast<std::size_t>(in.gcount());
        if (total == 0 && LooksUtf16(std::string(buffer, got))) {
            errors->push_back(EscapeBytes(fileName) + ": UTF-16 text: save it as UTF-8");
            return 0;
        }
        total += got;
        // The limit counts raw input bytes block by block. When it is exceeded, that block is not
        // parsed and the count of bytes accepted so far is returned.
        if (total > limit) {
            errors->push_back(EscapeBytes(fileName) + ": the capture is larger than " +
                              std::to_string(limit / (1024 * 1024)) + " MiB, the most zyrsim reads");
            return reader.Count();
        }
        for (std::size_t i = 0; i < got && !reader.Full(); ++i) {
            const char c = buffer[i];
            // afterCr survives across blocks, so a CRLF split between two reads is still one line
            // end. CR CR gives an empty line, which Line skips.
            if (c == '\n' && afterCr) { // the LF of a CRLF
                afterCr = false;
                continue;
            }
            afterCr = c == '\r';
            if (c == '\n' || c == '\r') {
                if (!tooLong) {
                    reader.Line(number, line);
                }
                line.clear();
                tooLong = false;
                ++number;
                continue;
            }
            if (tooLong) {
                continue;
            }
            // An overlong line is reported once and the rest of it is discarded up to its line
            // end; it is never parsed.
            if (line.size() >= kMaxCaptureLine) {
                reader.At(number);
                reader.Fail("the line is longer than " + std::to_string(kMaxCaptureLine) + " bytes");
                tooLong = true;
                line.clear();
                continue;
            }
            line.push_back(c);
        }
    }
    // A last line without a line end is parsed here.
    if (!line.empty() && !tooLong && !reader.Full()) {
        reader.Line(number, line);
    }
    if (in.bad()) {
        errors->push_back(EscapeBytes(fileName) + ": cannot read the file");
    }
    // An empty capture is reported only when no other error explains it.
    if (errors->empty() && reader.Count() == 0) {
        errors->push_back(EscapeBytes(fileName) + ": no bytes in the capture");
    }
    return reader.Count();
}

Capture ParseCapture(const std::string& text, const std::string& fileName) {
    Capture capture;
    std::istringstream in(text);
    // No size limit applies to text that is already in memory.
    ScanCapture(
        in, fileName, ~std::uint64_t{0},
        [&capture](vclock::Time time, std::uint8_t value) { capture.bytes.emplace_back(time, value); },
        &capture.errors);
    if (!capture.errors.empty()) {
        capture.bytes.clear();
    }
    return capture;
}

Capture LoadCapture(const std::string& path) {
    Capture capture;
    // Binary mode keeps CR bytes as they are, so ScanCapture itself decides where lines end.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        capture.errors.push_back(EscapeBytes(path) + ": cannot read the file");
        return capture;
    }
    ScanCapture(
        in, path, kMaxCaptureBytes,
        [&capture](vclock::Time time, std::uint8_t value) { capture.bytes.emplace_back(time, value); },
        &capture.errors);
    if (!capture.errors.empty()) {
        capture.bytes.clear();
    }
    return capture;
}

} // namespace sim::scenario
