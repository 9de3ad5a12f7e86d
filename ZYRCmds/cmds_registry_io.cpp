/*
 * Wraps a ports::Registry so callers can open or create keys and read or write single DWORD and
 * string values. Each read turns any failure into a neutral result: 0 for DWORDs and an empty
 * string for text. Keys come back as raw handles, and the caller closes them, for example through
 * RegKeyGuard as KeyExists does. The DWORD helpers store and assemble values as four little-endian
 * bytes.
 */
#include "ZYRCmds/cmds_registry_io.h"

#include <cstring>
#include <vector>

namespace zyrcmds {

namespace {

// Values up to this size are accepted and the bytes they do not fill stay zero, so a 1-byte value
// of 7 reads as 7.
constexpr std::uint32_t kDwordReadBuffer = 256;
// Caps the resize-and-retry loop in ReadString at eight reads.
constexpr int kStringReadAttempts = 8;

} // namespace

// Read access unless `write` is set. On failure the returned key is kNoKey, and any partly set
// `key` is not used.
ports::RegKey OpenKey(ports::Registry& registry, ports::RegKey root, const char* path, bool write) {
    ports::RegKey key = ports::kNoKey;
    const ports::RegSam access = write ? ports::kKeyAllAccess : ports::kKeyRead;
    if (registry.RegOpenKeyExA(root, path, access, &key) != ports::kErrorSuccess) {
        return ports::kNoKey;
    }
    return key;
}

// Always asks for full access. *created is written only when the call succeeds.
ports::RegKey CreateKey(ports::Registry& registry, ports::RegKey root, const char* path, bool* created) {
    ports::RegKey key = ports::kNoKey;
    std::uint32_t disposition = 0;
    if (registry.RegCreateKeyExA(root, path, ports::kKeyAllAccess, &key, &disposition) !=
        ports::kErrorSuccess) {
        return ports::kNoKey;
    }
    if (created != nullptr) {
        *created = disposition == ports::kRegCreatedNewKey;
    }
    return key;
}

// The key is opened for reading only, and the guard closes it on return, so the check leaves
// nothing open.
bool KeyExists(ports::Registry& registry, ports::RegKey root, const char* path) {
    RegKeyGuard key(registry, OpenKey(registry, root, path, false));
    return key.Valid();
}

std::uint32_t ReadDword(ports::Registry& registry, ports::RegKey key, const char* name) {
    std::uint8_t buffer[kDwordReadBuffer] = {};
    std::uint32_t size = kDwordReadBuffer;
    std::uint32_t type = 0;
    // A failed query, including a value too large for the buffer, gives 0.
    if (registry.RegQueryValueExA(key, name, &type, buffer, &size) != ports::kErrorSuccess) {
        return 0;
    }
    // Little-endian assembly: bytes 01 02 00 00 give 0x0201 = 513.
    return static_cast<std::uint32_t>(buffer[0]) | (static_cast<std::uint32_t>(buffer[1]) << 8) |
           (static_cast<std::uint32_t>(buffer[2]) << 16) | (static_cast<std::uint32_t>(buffer[3]) << 24);
}

// The 4-byte buffer makes any longer value fail the query, and the size check rejects shorter
// ones.
std::uint32_t ReadStrictDword(ports::Registry& registry, ports::RegKey key, const char* name) {
    std::uint8_t buffer[4] = {};
    std::uint32_t size = sizeof buffer;
    std::uint32_t type = 0;
    if (registry.RegQueryValueExA(key, name, &type, buffer, &size) != ports::kErrorSuccess ||
        type != ports::kRegDword || size != sizeof buffer) {
        return 0;
    }
    return static_cast<std::uint32_t>(buffer[0]) | (static_cast<std::uint32_t>(buffer[1]) << 8) |
           (static_cast<std::uint32_t>(buffer[2]) << 16) | (static_cast<std::uint32_t>(buffer[3]) << 24);
}

std::string ReadString(ports::Registry& registry, ports::RegKey key, const char* name) {
    std::uint32_t longest = 0;
    // The longest data length among the key's values is the first buffer size, so one read usually
    // suffices.
    if (registry.RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, &longest) !=
        ports::kErrorSuccess) {
        return std::string();
    }
    // Another thread may write the value between the sizing above and the read: a value that grew
    // answers kErrorMoreData with the size it needs now, and the read is tried again with that
    // size. A value that keeps growing gives up after a few rounds (empty, as a missing value).
    std::uint32_t capacity = longest;
    for (int attempt = 0; attempt < kStringReadAttempts; ++attempt) {
        // One byte beyond the value stays zero whatever the value holds.
        std::vector<char> buffer(static_cast<std::size_t>(capacity) + 1, '\0');
        std::uint32_t size = capacity;
        std::uint32_t type = 0;
        const ports::RegStatus status = registry.RegQueryValueExA(
            key, name, &type, reinterpret_cast<std::uint8_t*>(buffer.data()), &size);
        // A kErrorMoreData that does not ask for more than the current capacity is not retried and
        // falls through to the empty result below. Example: with longest 10 and a value that grew
        // to 14, the retry uses a 15-byte buffer.
        if (status == ports::kErrorMoreData && size > capacity) {
            capacity = size;
            continue;
        }
        if (status != ports::kErrorSuccess) {
            return std::string();
        }
        // Cuts at the first zero and does not check the type, so text after an embedded zero is
        // dropped.
        return std::string(buffer.data());
    }
    return std::string();
}

void WriteDword(ports::Registry& registry, ports::RegKey key, const char* name, std::uint32_t value) {
    // Splits the value little-endian: 0x01020304 is stored as 04 03 02 01, which ReadDword
    // reassembles.
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16),
                                   static_cast<std::uint8_t>(value >> 24)};
    registry.RegSetValueExA(key, name, ports::kRegDword, bytes, sizeof(bytes));
}

void WriteString(ports::Registry& registry, ports::RegKey key, const char* name, const std::string& value) {
    // Writes value.size() bytes, so an embedded zero is stored, but ReadString returns only the
    // text before it.
    registry.RegSetValueExA(key, name, ports::kRegSz, reinterpret_cast<const std::uint8_t*>(value.data()),
                            static_cast<std::uint32_t>(value.size()));
}

} // namespace zyrcmds
