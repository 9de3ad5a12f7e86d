// What a message or a program's output may carry to a terminal: printable ASCII only, with line
// breaks where a whole output is checked.
#pragma once

#include <string>

namespace zyrtest {

inline bool PrintableAscii(const std::string& text, bool lineBreaks) {
    for (char c : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        if ((b < 0x20 && !(lineBreaks && c == '\n')) || b >= 0x7F) {
            return false;
        }
    }
    return true;
}

} // namespace zyrtest
