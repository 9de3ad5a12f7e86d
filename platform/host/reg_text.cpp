/*
 * Reads and writes the registry editor's text format for the simulated registry. ParseRegText
 * strips a UTF-16LE or UTF-8 byte-order mark, splits the lines and runs Parser. Parser walks the
 * lines once, turning each key line into a create or delete-tree operation and each value line
 * into a set or delete operation under the latest key. The first error stops parsing and clears
 * all results. WriteRegText emits the header, key lines and FormatRegValue's value lines with CRLF
 * ends, and EncodeRegFile widens that text to UTF-16LE. Text is narrow throughout, one byte per
 * character.
 */
#include "platform/host/reg_text.h"

#include "platform/ports/registry.h"

#include <cstdio>

namespace host {

namespace {

// Run compares the first line to this exactly after trimming trailing blanks; any other first line
// is refused.
constexpr const char* kHeader = "Windows Registry Editor Version 5.00";
// This limit applies to each key name, not to the whole path.
constexpr std::size_t kMaxKeyNameLength = 255;
// AppendHexList breaks a byte list before a line would pass this column, counting the continuation
// backslash.
constexpr std::size_t kWrapColumn = 80;

// Indexed by RegRoot's numeric value: RegRootName indexes it by the enum, and RegRootFromName
// casts the index back to the enum.
const char* const kRootNames[kRegRootCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",
                                               "HKEY_LOCAL_MACHINE"};

// What a message quotes from the file, with every byte outside printable ASCII as \xHH: a message
// must not carry raw bytes to a terminal or a log.
std::string EscapeForMessage(const std::string& text) {
    std::string out;
    char buffer[8];
    for (char c : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || b >= 0x7F) {
            // A tab becomes the four characters \x09, and byte 0xE9 becomes \xe9.
            std::snprintf(buffer, sizeof buffer, "\\x%02x", b);
            out += buffer;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string TrimRight(const std::string& s) {
    std::size_t end = s.size();
    // Also strips carriage returns, so a CRLF remnant never reaches a comparison.
    while (end > 0 && (IsBlank(s[end - 1]) || s[end - 1] == '\r')) {
        --end;
    }
    return s.substr(0, end);
}

std::string TrimLeft(const std::string& s) {
    std::size_t begin = 0;
    while (begin < s.size() && IsBlank(s[begin])) {
        ++begin;
    }
    return s.substr(begin);
}

// Returns 0 to 15 for either case, or -1 so callers can reject non-hex characters.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Only the text side is folded to lower case, so prefix must be written in lower case. "DWORD:"
// then matches "dword:".
bool StartsWithNoCase(const std::string& s, std::size_t at, const char* prefix) {
    for (std::size_t i = 0; prefix[i] != '\0'; ++i) {
        if (at + i >= s.size()) {
            return false;
        }
        char a = s[at + i];
        if (a >= 'A' && a <= 'Z') {
            a = static_cast<char>(a - 'A' + 'a');
        }
        if (a != prefix[i]) {
            return false;
        }
    }
    return true;
}

bool IsStringType(std::uint32_t type) {
    return type == ports::kRegSz || type == ports::kRegExpandSz || type == ports::kRegMultiSz;
}

// Converts the text of a UTF-16LE file (after its byte-order mark) to narrow text, one byte per unit.
bool DecodeUtf16(const std::string& bytes, std::string* text, RegTextError* error) {
    int line = 1;
    if (bytes.size() % 2 != 0) {
        error->line = 0;
        error->what = "UTF-16 text with an odd number of bytes";
        return false;
    }
    text->clear();
    text->reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        unsigned unit =
            static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        // Units above 0xFF have no one-byte form in the narrow text, so they fail instead of being
        // truncated; surrogates fail this way too.
        if (unit > 0xFF) {
            error->line = line;
            error->what = "character outside the narrow code page";
            return false;
        }
        if (unit == '\n') {
            ++line;
        }
        text->push_back(static_cast<char>(unit));
    }
    return true;
}

// Splits text into lines (LF or CRLF ends); the line ends are dropped.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A final line without an ending is kept, and a trailing newline adds no empty line. For
    // example, "a\r\nb\n" gives "a" and "b", and empty text gives no lines.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            if (start < text.size()) {
                lines.push_back(text.substr(start));
            }
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    for (std::string& line : lines) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
    }
    return lines;
}

// Value lines inherit currentRoot_ and currentPath_ from the last key line. index_ is shared with
// ParseHexData, which advances it over continuation lines so Run's loop skips them.
class Parser {
public:
    Parser(const std::vector<std::string>& lines, std::vector<RegTextOp>* ops) : lines_(lines), ops_(ops) {}

    bool Run(RegTextError* error) {
        // The header must be the very first line. Trailing blanks and a CR are tolerated there,
        // but leading blanks are not.
        if (lines_.empty() || TrimRight(lines_[0]) != kHeader) {
            return Fail(1, std::string("the first line is not \"") + kHeader + "\"", error);
        }
        for (index_ = 1; index_ < lines_.size(); ++index_) {
            // Later lines ignore blanks at both ends, and a line starting with ; is a comment.
            std::string text = TrimLeft(TrimRight(lines_[index_]));
            if (text.empty() || text[0] == ';') {
                continue;
            }
            bool ok = false;
            if (text[0] == '[') {
                ok = ParseKeyLine(text, error);
            } else if (text[0] == '"' || text[0] == '@') {
                ok = ParseValueLine(text, error);
            } else {
                ok = Fail(LineNumber(), "neither a key, a value nor a comment", error);
            }
            if (!ok) {
                return false;
            }
        }
        return true;
    }

private:
    // index_ is zero-based, but messages use one-based line numbers.
    int LineNumber() const { return static_cast<int>(index_) + 1; }

    static bool Fail(int line, const std::string& what, RegTextError* error) {
        error->line = line;
        // Every message is escaped here, so quoted file text, such as a bad byte token, cannot
        // carry control bytes.
        error->what = EscapeForMessage(what);
        return false;
    }

    bool ParseKeyLine(const std::string& text, RegTextError* error) {
        std::size_t close = text.rfind(']');
        // The ] must be the last character. rfind finds that final one, so a name may itself
        // contain ].
        if (close == std::string::npos || close != text.size() - 1) {
            return Fail(LineNumber(), "key line without a closing ]", error);
        }
        std::string path = text.substr(1, close - 1);
        // A leading - requests deletion of the whole tree, as in [-HKEY_CURRENT_USER\Software\X].
        bool deletion = !path.empty() && path[0] == '-';
        if (deletion) {
            path.erase(0, 1);
        }
        std::vector<std::string> names;
        std::size_t start = 0;
        while (true) {
            std::size_t end = path.find('\\', start);
            // Splitting at every backslash keeps empty names from doubled or trailing backslashes,
            // so the loop below can reject them.
            names.push_back(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) {
                break;
            }
            start = end + 1;
        }
        // Windows' own limits: a deeper tree or a longer path is refused before any work is done
        // on it (applying a path costs time and log space that grow with its depth times its length).
        if (names.size() - 1 > kMaxRegKeyDepth) {
            return Fail(LineNumber(),
                        "key path deeper than " + std::to_string(kMaxRegKeyDepth) + " levels below its root",
                        error);
        }
        // The length covers the whole path, including the root name and separators, after a
        // leading - is removed.
        if (path.size() > kMaxRegKeyPathLength) {
            return Fail(LineNumber(),
                        "key path longer than " + std::to_string(kMaxRegKeyPathLength) + " characters",
                        error);
        }
        RegTextOp op;
        op.line = LineNumber();
        // Only the full root names match, case-insensitively; abbreviations such as HKCU are
        // refused.
        if (!RegRootFromName(names[0], &op.root)) {
            return Fail(LineNumber(), "unknown root key \"" + names[0] + "\"", error);
        }
        for (std::size_t i = 1; i < names.size(); ++i) {
            if (names[i].empty()) {
                return Fail(LineNumber(), "empty key name in the path", error);
            }
            if (names[i].size() > kMaxKeyNameLength) {
                return Fail(LineNumber(), "key name longer than 255 characters", error);
            }
            op.path.push_back(names[i]);
        }
        // A bare root may be created (with an empty path) but never deleted.
        if (deletion && op.path.empty()) {
            return Fail(LineNumber(), "a root key cannot be deleted", error);
        }
        op.kind = deletion ? RegTextOp::Kind::DeleteKeyTree : RegTextOp::Kind::CreateKey;
        // The last key line sets the context for the values that follow, including whether that
        // key was deleted.
        haveKey_ = true;
        keyDeleted_ = deletion;
        currentRoot_ = op.root;
        currentPath_ = op.path;
        ops_->push_back(std::move(op));
        return true;
    }

    // Reads a quoted string starting at text[*pos] == '"'; leaves *pos after the closing quote.
    bool ParseQuoted(const std::string& text, std::size_t* pos, std::string* out, RegTextError* error) {
        out->clear();
        std::size_t i = *pos + 1;
        while (i < text.size()) {
            char c = text[i];
            if (c == '"') {
                *pos = i + 1;
                return true;
            }
            if (c == '\\') {
                if (i + 1 >= text.size() || (text[i + 1] != '\\' && text[i + 1] != '"')) {
                    return Fail(LineNumber(), "unknown escape in a quoted string (only \\\\ and \\\" exist)",
                                error);
                }
                out->push_back(text[i + 1]);
                i += 2;
                continue;
            }
            out->push_back(c);
            ++i;
        }
        return Fail(LineNumber(), "quoted string without its closing quote", error);
    }

    bool ParseValueLine(const std::string& text, RegTextError* error) {
        // Values need a preceding key line, and are refused after a delete line because there is
        // no key to hold them.
        if (!haveKey_) {
            return Fail(LineNumber(), "value before the first key line", error);
        }
        if (keyDeleted_) {
            return Fail(LineNumber(), "value under a deleted key", error);
        }
        RegTextOp op;
        op.line = LineNumber();
        op.root = currentRoot_;
        op.path = currentPath_;
        std::size_t pos = 0;
        // @ names the default value, whose name stays empty; FormatRegValue writes an empty name
        // back as @.
        if (text[0] == '@') {
            pos = 1;
        } else if (!ParseQuoted(text, &pos, &op.value.name, error)) {
            return false;
        }
        while (pos < text.size() && IsBlank(text[pos])) {
            ++pos;
        }
        if (pos >= text.size() || text[pos] != '=') {
            return Fail(LineNumber(), "value name not followed by =", error);
        }
        ++pos;
        while (pos < text.size() && IsBlank(text[pos])) {
            ++pos;
        }
        std::string rest = text.substr(pos);
        // Exactly "-" deletes the value. Anything after the - makes the line fail as unknown data.
        if (rest == "-") {
            op.kind = RegTextOp::Kind::DeleteValue;
            ops_->push_back(std::move(op));
            return true;
        }
        op.kind = RegTextOp::Kind::SetValue;
        bool ok = false;
        if (!rest.empty() && rest[0] == '"') {
            ok = ParseStringData(rest, &op.value, error);
        } else if (StartsWithNoCase(rest, 0, "dword:")) {
            // The 6 skips "dword:", which was matched case-insensitively.
            ok = ParseDwordData(rest.substr(6), &op.value, error);
        } else if (StartsWithNoCase(rest, 0, "hex")) {
            ok = ParseHexData(rest, &op.value, error);
        } else {
            ok = Fail(LineNumber(), "unknown value data (expected \"string\", dword:, hex: or hex(n):)",
                      error);
        }
        if (!ok) {
            return false;
        }
        // Name and data sizes are checked only after the data parses, so malformed data is
        // reported before an oversized name.
        if (op.value.name.size() > kMaxRegValueNameLength) {
            return Fail(LineNumber(),
                        "value name longer than " + std::to_string(kMaxRegValueNameLength) + " characters",
                        error);
        }
        // For string types, the limit applies to the narrow bytes stored, not to the file's UTF-16
        // bytes.
        if (op.value.data.size() > kMaxRegValueDataSize) {
            return Fail(LineNumber(),
                        "value data larger than " + std::to_string(kMaxRegValueDataSize) + " bytes", error);
        }
        ops_->push_back(std::move(op));
        return true;
    }

    bool ParseStringData(const std::string& rest, RegValue* value, RegTextError* error) {
        std::size_t pos = 0;
        std::string s;
        if (!ParseQuoted(rest, &pos, &s, error)) {
            return false;
        }
        // Only blanks may follow the closing quote, and Run has already trimmed those.
        if (pos != rest.size()) {
            return Fail(LineNumber(), "text after the closing quote of a string value", error);
        }
        value->type = ports::kRegSz;
        // The string is stored as narrow bytes plus one terminating 0, so "ab" gives 61 62 00.
        value->data.assign(s.begin(), s.end());
        value->data.push_back(0);
        return true;
    }

    bool ParseDwordData(const std::string& digits, RegValue* value, RegTextError* error) {
        // At most 8 digits, so the value fits 32 bits; dword:1 and dword:00000001 are equal.
        if (digits.empty() || digits.size() > 8) {
            return Fail(LineNumber(), "dword value needs 1 to 8 hexadecimal digits", error);
        }
        std::uint32_t v = 0;
        for (char c : digits) {
            int d = HexDigit(c);
            if (d < 0) {
                return Fail(LineNumber(), "dword value with a character that is not a hexadecimal digit",
                            error);
            }
            v = (v << 4) | static_cast<std::uint32_t>(d);
        }
        value->type = ports::kRegDword;
        // Stored little-endian, so 0x12345678 becomes 78 56 34 12.
        value->data = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                       static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
        return true;
    }

    // "hex:" or "hex(n):" then comma-separated two-digit bytes, continued over lines that end in a
    // backslash. Each byte is checked on the line it is written on.
    bool ParseHexData(const std::string& rest, RegValue* value, RegTextError* error) {
        // pos starts just after "hex", which was matched case-insensitively.
        std::size_t pos = 3;
        std::uint32_t type = ports::kRegBinary;
        if (pos < rest.size() && rest[pos] == '(') {
            std::size_t close = rest.find(')', pos);
            // Rejects a missing ), an empty type and more than 8 digits, so the type fits 32 bits;
            // hex(7): gives type 7, and plain hex: stays binary.
            if (close == std::string::npos || close == pos + 1 || close - pos - 1 > 8) {
                return Fail(LineNumber(), "hex(n) needs a type of 1 to 8 hexadecimal digits", error);
            }
            type = 0;
            for (std::size_t i = pos + 1; i < close; ++i) {
                int d = HexDigit(rest[i]);
                if (d < 0) {
                    return Fail(LineNumber(), "hex(n) type that is not hexadecimal", error);
                }
                type = (type << 4) | static_cast<std::uint32_t>(d);
            }
            pos = close + 1;
        }
        if (pos >= rest.size() || rest[pos] != ':') {
            return Fail(LineNumber(), "hex data without its colon", error);
        }
        std::string segment = rest.substr(pos + 1);
        std::vector<std::uint8_t> bytes;
        int danglingCommaLine = 0;
        while (true) {
            segment = TrimLeft(TrimRight(segment));
            // A trailing backslash, after blanks are trimmed, continues the list on the next line.
            bool continues = !segment.empty() && segment.back() == '\\';
            if (continues) {
                segment.pop_back();
                segment = TrimRight(segment);
            }
            // A line holding only a backslash adds no bytes and keeps any pending dangling comma.
            if (!segment.empty()) {
                danglingCommaLine = 0;
                // A comma before the backslash is required. It stops counting as dangling once a
                // later line adds bytes. If the list ends without that, the error names the line
                // with the comma.
                bool trailingComma = segment.back() == ',';
                if (trailingComma) {
                    segment.pop_back();
                }
                if (continues && !trailingComma) {
                    return Fail(LineNumber(), "byte list continued without a comma before the backslash",
                                error);
                }
                std::size_t start = 0;
                while (true) {
                    std::size_t comma = segment.find(',', start);
                    std::string token = TrimLeft(TrimRight(segment.substr(
                        start, comma == std::string::npos ? std::string::npos : comma - start)));
                    // Each token must be exactly two hex digits, so empty entries such as ",," and
                    // one-digit bytes are refused.
                    if (token.size() != 2 || HexDigit(token[0]) < 0 || HexDigit(token[1]) < 0) {
                        return Fail(LineNumber(), "byte \"" + token + "\" is not two hexadecimal digits",
                                    error);
                    }
                    bytes.push_back(static_cast<std::uint8_t>(HexDigit(token[0]) * 16 + HexDigit(token[1])));
                    if (comma == std::string::npos) {
                        break;
                    }
                    start = comma + 1;
                }
                if (trailingComma) {
                    danglingCommaLine = LineNumber();
                }
            }
            if (!continues) {
                break;
            }
            // index_ is advanced here so Run resumes after the last continuation line.
            if (index_ + 1 >= lines_.size()) {
                return Fail(LineNumber(), "byte list continued past the end of the file", error);
            }
            ++index_;
            segment = lines_[index_];
        }
        if (danglingCommaLine != 0) {
            return Fail(danglingCommaLine, "byte list ends in a comma", error);
        }
        value->type = type;
        if (IsStringType(type)) {
            // String data in hex(n) is UTF-16LE in the file and is narrowed to its low bytes:
            // 41,00,00,00 becomes 41 00. Any nonzero high byte fails.
            if (bytes.size() % 2 != 0) {
                return Fail(LineNumber(),
                            "string data in hex(n) with an odd number of bytes (UTF-16 expected)", error);
            }
            value->data.clear();
            for (std::size_t i = 0; i < bytes.size(); i += 2) {
                if (bytes[i + 1] != 0) {
                    return Fail(LineNumber(), "string data with a character outside the narrow code page",
                                error);
                }
                value->data.push_back(bytes[i]);
            }
        } else {
            value->data = std::move(bytes);
        }
        return true;
    }

    const std::vector<std::string>& lines_;
    std::vector<RegTextOp>* ops_;
    std::size_t index_ = 0;
    bool haveKey_ = false;
    bool keyDeleted_ = false;
    RegRoot currentRoot_ = RegRoot::CurrentUser;
    std::vector<std::string> currentPath_;
};

// Escapes exactly what ParseQuoted unescapes, so a"b is written as "a\"b" and reads back
// unchanged.
std::string QuoteName(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// A REG_SZ that the quoted form reproduces byte for byte.
bool QuotedFormFits(const std::vector<std::uint8_t>& data) {
    // The parser appends the final 0 itself, so it must be present here. An embedded 0, control
    // bytes other than tab, and DEL would not survive a text line, so such data is written as
    // hex(n) instead.
    if (data.empty() || data.back() != 0) {
        return false;
    }
    for (std::size_t i = 0; i + 1 < data.size(); ++i) {
        if (data[i] < 0x20 && data[i] != '\t') {
            return false;
        }
        if (data[i] == 0x7F) {
            return false;
        }
    }
    return true;
}

void AppendHexList(const std::string& prefix, const std::vector<std::uint8_t>& bytes, bool wrap,
                   std::string* out) {
    std::string line = prefix;
    bool lineHasByte = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char token[4];
        // Bytes are written as lowercase two-digit hex, comma-separated, with no comma after the
        // last.
        std::snprintf(token, sizeof(token), "%02x", bytes[i]);
        std::string piece = token;
        if (i + 1 < bytes.size()) {
            piece.push_back(',');
        }
        // Leave room for the continuation backslash.
        if (wrap && lineHasByte && line.size() + piece.size() + 1 > kWrapColumn) {
            *out += line + "\\\r\n";
            // Continuation lines are indented by two spaces, which ParseHexData trims. Each line
            // keeps at least one byte even if it passes the column.
            line = "  ";
        }
        line += piece;
        lineHasByte = true;
    }
    *out += line;
}

} // namespace

const char* RegRootName(RegRoot root) {
    // root must be one of the kRegRootCount values, because it indexes kRootNames directly.
    return kRootNames[static_cast<int>(root)];
}

bool RegRootFromName(const std::string& name, RegRoot* root) {
    for (int i = 0; i < kRegRootCount; ++i) {
        if (SameRegName(name, kRootNames[i])) {
            *root = static_cast<RegRoot>(i);
            return true;
        }
    }
    return false;
}

bool SameRegName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        // Only ASCII letters are folded, so bytes above 0x7F compare exactly.
        x = x >= 'a' && x <= 'z' ? static_cast<char>(x - 'a' + 'A') : x;
        y = y >= 'a' && y <= 'z' ? static_cast<char>(y - 'a' + 'A') : y;
        if (x != y) {
            return false;
        }
    }
    return true;
}

std::string FoldRegName(const std::string& name) {
    // Folds the same way as SameRegName, so two names are equal under SameRegName exactly when
    // their folded forms are equal.
    std::string folded = name;
    for (char& c : folded) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return folded;
}

std::string RegTextError::ToString() const {
    if (line == 0) {
        return what;
    }
    return "line " + std::to_string(line) + ": " + what;
}

bool ParseRegText(const std::string& text, std::vector<RegTextOp>* ops, RegTextError* error) {
    ops->clear();
    std::string narrow;
    const std::string* source = &text;
    // FF FE is the UTF-16LE byte-order mark, and EF BB BF, the UTF-8 one, is simply dropped. Text
    // without either is read as is.
    if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF &&
        static_cast<unsigned char>(text[1]) == 0xFE) {
        if (!DecodeUtf16(text.substr(2), &narrow, error)) {
            return false;
        }
        source = &narrow;
    } else if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        narrow = text.substr(3);
        source = &narrow;
    }
    std::vector<std::string> lines = SplitLines(*source);
    Parser parser(lines, ops);
    if (!parser.Run(error)) {
        // On failure ops is left empty rather than holding the operations parsed before the error.
        ops->clear();
        return false;
    }
    return true;
}

std::string FormatRegValue(const RegValue& value, bool wrap) {
    std::string prefix = value.name.empty() ? std::string("@") : QuoteName(value.name);
    prefix += "=";
    std::string out;
    // REG_SZ data that fits is written quoted without its final 0. Other string data falls through
    // to hex(n).
    if (value.type == ports::kRegSz && QuotedFormFits(value.data)) {
        std::string s(value.data.begin(), value.data.end() - 1);
        return prefix + QuoteName(s);
    }
    // Only exactly four bytes take the dword form, read little-endian as ParseDwordData stores
    // them and padded to eight digits. Other sizes are written as hex(n).
    if (value.type == ports::kRegDword && value.data.size() == 4) {
        std::uint32_t v = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
                          (static_cast<std::uint32_t>(value.data[3]) << 24);
        char digits[16];
        std::snprintf(digits, sizeof(digits), "%08x", v);
        return prefix + "dword:" + digits;
    }
    // Binary data uses plain hex: with no type in parentheses.
    if (value.type == ports::kRegBinary) {
        AppendHexList(prefix + "hex:", value.data, wrap, &out);
        return out;
    }
    char typeText[24];
    std::snprintf(typeText, sizeof(typeText), "hex(%x):", value.type);
    if (IsStringType(value.type)) {
        std::vector<std::uint8_t> wide;
        wide.reserve(value.data.size() * 2);
        // String types are widened back to UTF-16LE with a zero high byte per character, the
        // inverse of ParseHexData's narrowing.
        for (std::uint8_t b : value.data) {
            wide.push_back(b);
            wide.push_back(0);
        }
        AppendHexList(prefix + typeText, wide, wrap, &out);
    } else {
        AppendHexList(prefix + typeText, value.data, wrap, &out);
    }
    return out;
}

std::string EncodeRegFile(const std::string& text) {
    // Each narrow byte becomes one UTF-16LE unit with a zero high byte, after the byte-order mark,
    // which is the inverse of DecodeUtf16.
    std::string bytes = "\xFF\xFE";
    bytes.reserve(2 + 2 * text.size());
    for (char c : text) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

bool WriteRegText(const std::vector<RegTextKey>& keys, std::string* text, std::string* error) {
    // Lines end in CRLF, and a blank line follows each key; Run skips blank lines when reading.
    std::string out = std::string(kHeader) + "\r\n\r\n";
    for (const RegTextKey& key : keys) {
        // A line break in a name would split its line, so the whole write fails and *text is left
        // untouched.
        if (key.path.find_first_of("\r\n") != std::string::npos) {
            *error = "key name with a line break cannot be written: " + key.path;
            return false;
        }
        // key.path is written as given, so it must start with a full root name for the file to
        // parse back.
        out += "[" + key.path + "]\r\n";
        for (const RegValue& value : key.values) {
            if (value.name.find_first_of("\r\n") != std::string::npos) {
                *error = "value name with a line break cannot be written in key " + key.path;
                return false;
            }
            // Values are wrapped at kWrapColumn.
            out += FormatRegValue(value, true) + "\r\n";
        }
        out += "\r\n";
    }
    *text = std::move(out);
    return true;
}

} // namespace host
