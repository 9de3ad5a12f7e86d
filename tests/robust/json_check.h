// A strict reader of one JSON text (RFC 8259), for tests that hold output to being JSON: every
// string must be well-formed UTF-8 without raw control characters, escapes must be known ones, and
// nothing may follow the value.
#pragma once

#include <cctype>
#include <cstddef>
#include <string>

namespace robust_test {

// A recursive-descent reader with a single cursor at_ into a referenced string. Each rule consumes
// what it recognises and returns false at the first fault, so at_ then marks it. s_ is a
// reference, so the text must outlive the checker; IsJson keeps both within one expression.
class JsonCheck {
public:
    explicit JsonCheck(const std::string& text) : s_(text) {}

    // True when the whole text is one JSON value; otherwise Where() is the offset of the fault.
    bool Valid() {
        // Leading whitespace is allowed before the value.
        Blank();
        if (!Value(0)) {
            return false;
        }
        Blank();
        // Trailing content fails. For "1 2", Value reads 1, Blank skips the space, and at_ stops
        // at 2, short of the size 3.
        return at_ == s_.size();
    }
    std::size_t Where() const { return at_; }

private:
    bool Value(int depth) {
        // Nesting is capped. With 65 nested empty arrays the innermost one opens at depth 64 and
        // passes; a 66th would open at depth 65 and fail.
        if (depth > 64 || at_ >= s_.size()) {
            return false;
        }
        const char c = s_[at_];
        if (c == '{') {
            return Object(depth);
        }
        if (c == '[') {
            return Array(depth);
        }
        if (c == '"') {
            return String();
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            return Number();
        }
        // A failed Word leaves at_ unchanged, so the three literals are tried in turn at the same
        // offset.
        return Word("true") || Word("false") || Word("null");
    }
    bool Object(int depth) {
        ++at_;
        Blank();
        if (Take('}')) {
            return true;
        }
        do {
            Blank();
            // A key must be a string. A bare word or a number in key position fails here.
            if (at_ >= s_.size() || s_[at_] != '"' || !String()) {
                return false;
            }
            Blank();
            if (!Take(':')) {
                return false;
            }
            Blank();
            if (!Value(depth + 1)) {
                return false;
            }
            Blank();
        } while (Take(','));
        // A trailing comma fails. In {"a":1,} the comma makes the loop read a key, and '}' is not
        // '"'.
        return Take('}');
    }
    bool Array(int depth) {
        ++at_;
        Blank();
        if (Take(']')) {
            return true;
        }
        do {
            Blank();
            if (!Value(depth + 1)) {
                return false;
            }
            Blank();
        } while (Take(','));
        return Take(']');
    }
    bool String() {
        // Skips the opening quote, which the caller has already seen.
        ++at_;
        while (at_ < s_.size()) {
            const unsigned char b = static_cast<unsigned char>(s_[at_]);
            if (b == '"') {
                ++at_;
                return true;
            }
            // Raw bytes below 0x20, tab and newline included, must be written as escapes.
            if (b < 0x20) {
                return false;
            }
            if (b == '\\') {
                if (++at_ >= s_.size()) {
                    return false;
                }
                const char e = s_[at_];
                if (e == 'u') {
                    // All four hex digits are checked before at_ moves. The jump of 5 covers the
                    // 'u' and the four digits.
                    for (int k = 1; k <= 4; ++k) {
                        if (at_ + k >= s_.size() || !std::isxdigit(static_cast<unsigned char>(s_[at_ + k]))) {
                            return false;
                        }
                    }
                    at_ += 5;
                } else if (std::string("\"\\/bfnrt").find(e) != std::string::npos) {
                    ++at_;
                } else {
                    return false;
                }
                continue;
            }
            const std::size_t length = Utf8(b);
            if (length == 0) {
                return false;
            }
            at_ += length;
        }
        return false;
    }
    // The length of the well-formed UTF-8 sequence at at_, 0 when there is none.
    std::size_t Utf8(unsigned char b0) const {
        const auto cont = [&](std::size_t k, unsigned low, unsigned high) {
            if (at_ + k >= s_.size()) {
                return false;
            }
            const unsigned b = static_cast<unsigned char>(s_[at_ + k]);
            return b >= low && b <= high;
        };
        // The ranges reject overlong forms (C0, C1, and E0 or F0 followed by a low byte), UTF-16
        // surrogates (ED A0 through ED BF), and code points above U+10FFFF (F4 90 and up, and F5
        // through FF).
        if (b0 < 0x80) {
            return 1;
        }
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            return cont(1, 0x80, 0xBF) ? 2 : 0;
        }
        if (b0 >= 0xE0 && b0 <= 0xEF) {
            return cont(1, b0 == 0xE0 ? 0xA0 : 0x80, b0 == 0xED ? 0x9F : 0xBF) && cont(2, 0x80, 0xBF) ? 3 : 0;
        }
        if (b0 >= 0xF0 && b0 <= 0xF4) {
            return cont(1, b0 == 0xF0 ? 0x90 : 0x80, b0 == 0xF4 ? 0x8F : 0xBF) && cont(2, 0x80, 0xBF) &&
                           cont(3, 0x80, 0xBF)
                       ? 4
                       : 0;
        }
        return 0;
    }
    bool Number() {
        const std::size_t start = at_;
        Take('-');
        // A leading zero takes no further digits. In "01", the zero is read and the stray '1'
        // fails at the caller.
        if (Take('0')) {
        } else if (!Digits()) {
            return false;
        }
        if (Take('.') && !Digits()) {
            return false;
        }
        if ((Take('e') || Take('E'))) {
            if (!Take('+')) {
                Take('-');
            }
            if (!Digits()) {
                return false;
            }
        }
        return at_ > start;
    }
    bool Digits() {
        const std::size_t start = at_;
        while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') {
            ++at_;
        }
        return at_ > start;
    }
    bool Word(const char* word) {
        const std::string w(word);
        // compare clamps its count at the end of the text, so a truncated "tru" fails without
        // reading past the string.
        if (s_.compare(at_, w.size(), w) == 0) {
            at_ += w.size();
            return true;
        }
        return false;
    }
    bool Take(char c) {
        if (at_ < s_.size() && s_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    void Blank() {
        // Only the four whitespace characters JSON allows. A form feed or a vertical tab is not
        // skipped and fails as a value.
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r')) {
            ++at_;
        }
    }

    const std::string& s_;
    std::size_t at_ = 0;
};

inline bool IsJson(const std::string& text) {
    return JsonCheck(text).Valid();
}

} // namespace robust_test
