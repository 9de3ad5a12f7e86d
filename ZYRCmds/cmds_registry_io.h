// Reading and writing single registry values the way the whole settings schema does.
//
// DWORDs are read through a zeroed 256-byte buffer and the first four bytes taken, so a missing
// value, a value of another type or one too long all read as 0. Strings are written with a byte
// count equal to their length, without the terminating zero, because other programs of the package
// read them that way; the hazard is on the reading side: a string that fills the key's longest
// value length has no zero in the buffer. Reading therefore sizes the buffer one byte beyond the
// longest value, zeroes it, and cuts at the first zero, so both forms (with and without a
// terminator, as the installation's factory values and the library's own writes differ) come back
// as the same text, and nothing is read past the buffer.
#pragma once

#include "platform/ports/registry.h"

#include <cstdint>
#include <string>

namespace zyrcmds {

// An open key that is closed when the guard goes; Valid() is false when the open failed.
class RegKeyGuard {
public:
    RegKeyGuard(ports::Registry& registry, ports::RegKey key) : registry_(registry), key_(key) {}
    ~RegKeyGuard() {
        if (key_ != ports::kNoKey) {
            registry_.RegCloseKey(key_);
        }
    }
    RegKeyGuard(const RegKeyGuard&) = delete;
    RegKeyGuard& operator=(const RegKeyGuard&) = delete;

    bool Valid() const { return key_ != ports::kNoKey; }
    ports::RegKey Get() const { return key_; }

private:
    ports::Registry& registry_;
    ports::RegKey key_;
};

// Opens an existing key for reading (and writing when `write`); kNoKey when it does not open.
ports::RegKey OpenKey(ports::Registry& registry, ports::RegKey root, const char* path, bool write);
// Opens a key, creating it when missing; kNoKey on failure. *created (may be null) says whether it
// was new.
ports::RegKey CreateKey(ports::Registry& registry, ports::RegKey root, const char* path, bool* created);
bool KeyExists(ports::Registry& registry, ports::RegKey root, const char* path);

std::uint32_t ReadDword(ports::Registry& registry, ports::RegKey key, const char* name);
// The same for a value that other modules read strictly: anything but a 4-byte REG_DWORD (a string
// "5", whose first bytes would read as 53, a 1-byte binary, a QWORD) reads as 0, as missing.
std::uint32_t ReadStrictDword(ports::Registry& registry, ports::RegKey key, const char* name);
std::string ReadString(ports::Registry& registry, ports::RegKey key, const char* name);

void WriteDword(ports::Registry& registry, ports::RegKey key, const char* name, std::uint32_t value);

// Whether `name` is one of the values of a pad key; *isText (may be null) says whether it is a
// string (the _Ex and _Path companions of an action) rather than a DWORD.
bool IsPadValueName(const std::string& name, bool* isText);
void WriteString(ports::Registry& registry, ports::RegKey key, const char* name, const std::string& value);

} // namespace zyrcmds
