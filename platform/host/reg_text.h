// The registry export text: reading and writing "Windows Registry Editor Version 5.00" files.
//
// This is how the simulated hive persists between simulator runs and how settings move to and from
// a real Windows machine. Reading turns the text into a list of operations and checks all of it
// before anything is applied, so a caller can apply the list knowing it is whole; writing turns a
// list of keys into text in a fixed form, so reading what was written and writing it again gives
// the same bytes.
//
// Strings in the hive are narrow: a string value holds the bytes an "A" call reads. The file keeps
// them as Windows does:
//   - "name"="text" is a REG_SZ of the text plus one terminating zero (the form regedit imports);
//     only \\ and \" are escapes. A REG_SZ written in this form holds printable characters and ends
//     in exactly one zero; any other REG_SZ (no terminator, an inner zero, a line break) is written
//     as hex(1) so that no byte is lost.
//   - hex(1), hex(2) and hex(7) (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) hold the string as UTF-16LE,
//     as real exports do; each narrow byte is one 16-bit unit (Latin-1), and a file unit above 0xFF
//     is refused.
//   - dword:xxxxxxxx is a 4-byte REG_DWORD; hex:.. is REG_BINARY; hex(n):.. any other type n (hex)
//     with its raw bytes, including a REG_DWORD whose size is not 4.
//   - @ names the default value; "name"=- deletes a value; [-key] deletes a key with its subtree.
//   - Lines starting with ; are comments. Byte lists continue on the next line after a trailing
//     backslash. Files may be 8-bit text or UTF-16LE with its byte-order mark; files are written
//     as UTF-16LE with the mark (EncodeRegFile), as regedit writes them: a second implementation
//     reads an 8-bit file in its own code page, and Wine's regedit widens the UTF-16 of hex(2) and
//     hex(7) lists in such a file a second time.
// Writing uses CRLF line ends, a blank line after the header and after every key, keys in
// depth-first order with siblings sorted case-insensitively, and byte lists wrapped at 80 columns
// with two-space continuation lines, as regedit does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// The three roots the host hive has, in the order they are written.
enum class RegRoot { ClassesRoot, CurrentUser, LocalMachine };
constexpr int kRegRootCount = 3;
const char* RegRootName(RegRoot root); // "HKEY_CLASSES_ROOT", ...
// Case-insensitive lookup of a root name; false when it names no root.
bool RegRootFromName(const std::string& name, RegRoot* root);

struct RegValue {
    std::string name; // empty: the default value
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;

    bool operator==(const RegValue& other) const {
        return name == other.name && type == other.type && data == other.data;
    }
};

// One step of a .reg file, in file order.
struct RegTextOp {
    enum class Kind { CreateKey, DeleteKeyTree, SetValue, DeleteValue };
    Kind kind = Kind::CreateKey;
    int line = 0;
    RegRoot root = RegRoot::CurrentUser;
    std::vector<std::string> path; // key names below the root; empty: the root itself
    RegValue value;                // SetValue: the value; DeleteValue: its name
};

struct RegTextError {
    int line = 0;     // 1-based line of the fault; 0 when the fault is not in the text (file access)
    std::string what; // what is wrong
    std::string ToString() const;
};

// The limits Windows keeps, which reading a file keeps too: a key name of at most 255 characters,
// at most 512 levels of keys below a root, a key's whole path within what a counted kernel string
// holds, value names of at most 16383 characters and value data of at most 1 MiB (the standard
// hive format's limit).
constexpr std::size_t kMaxRegKeyDepth = 512;
constexpr std::size_t kMaxRegKeyPathLength = 32767;
constexpr std::size_t kMaxRegValueNameLength = 16383;
constexpr std::size_t kMaxRegValueDataSize = 1024 * 1024;

// Reads a whole file's text. On failure returns false, fills *error and leaves *ops empty.
bool ParseRegText(const std::string& text, std::vector<RegTextOp>* ops, RegTextError* error);

// One key to write: its full path (root name first) and its values in the order to write them.
struct RegTextKey {
    std::string path;
    std::vector<RegValue> values;
};

// The file text for the keys, in the order given. False (with *error) when a name cannot be
// written in this format (a line break in a key or value name).
bool WriteRegText(const std::vector<RegTextKey>& keys, std::string* text, std::string* error);

// The bytes of a file holding `text`: UTF-16LE with its byte-order mark, each narrow byte one unit
// (Latin-1, the hive's code page). ParseRegText reads them back to `text`.
std::string EncodeRegFile(const std::string& text);

// One value as its file line ("name"=data); `wrap` breaks long byte lists as the file does.
std::string FormatRegValue(const RegValue& value, bool wrap);

// Case-folded form of a key or value name, as the hive compares them (ASCII letters only).
std::string FoldRegName(const std::string& name);
// Whether two names are the same to the hive (FoldRegName(a) == FoldRegName(b)), without copies.
bool SameRegName(const std::string& a, const std::string& b);

} // namespace host
