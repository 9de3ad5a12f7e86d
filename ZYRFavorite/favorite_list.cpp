#include "ZYRFavorite/favorite_list.h"

#include "ZYRCmds/cmds_records.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace zyrfav {

namespace {

// Closes a key on every way out.
class KeyGuard {
public:
    KeyGuard(ports::Registry& registry, ports::RegKey key) : registry_(registry), key_(key) {}
    ~KeyGuard() {
        if (key_ != ports::kNoKey) {
            registry_.RegCloseKey(key_);
        }
    }
    KeyGuard(const KeyGuard&) = delete;
    KeyGuard& operator=(const KeyGuard&) = delete;

private:
    ports::Registry& registry_;
    ports::RegKey key_;
};

// "IndexCount" as a signed count. Only a 4-byte REG_DWORD counts: a value of another type (a string
// "5", a short binary) would otherwise be read as whatever its bytes spell.
std::int32_t ReadCount(ports::Registry& registry, ports::RegKey key) {
    std::uint8_t bytes[4] = {};
    std::uint32_t size = sizeof(bytes);
    std::uint32_t type = 0;
    if (registry.RegQueryValueExW(key, kIndexCountValue, &type, bytes, &size) != ports::kErrorSuccess ||
        type != ports::kRegDword || size != sizeof(bytes)) {
        return 0;
    }
    const std::uint32_t value =
        static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
        (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
    return static_cast<std::int32_t>(value);
}

// The path stored under `name`, read into a buffer of the key's largest value size with room for
// one more zero character, so a value without its own zero still ends inside the buffer.
std::wstring ReadPath(ports::Registry& registry, ports::RegKey key, const std::wstring& name,
                      std::uint32_t longest) {
    const std::size_t characters = longest / sizeof(wchar_t) + 1;
    std::vector<wchar_t> buffer(characters + 1, L'\0');
    std::uint32_t size = static_cast<std::uint32_t>(characters * sizeof(wchar_t));
    std::uint32_t type = 0;
    if (registry.RegQueryValueExW(key, name.c_str(), &type, reinterpret_cast<std::uint8_t*>(buffer.data()),
                                  &size) != ports::kErrorSuccess) {
        return std::wstring();
    }
    if (type != ports::kRegSz && type != ports::kRegExpandSz) {
        return std::wstring();
    }
    const std::size_t read = size / sizeof(wchar_t); // a trailing part of a character is dropped
    std::size_t length = 0;
    while (length < read && buffer[length] != L'\0') {
        ++length;
    }
    if (length > kMaxFavoritePath) {
        // Cutting would name another file; such a path cannot be started anyway.
        return std::wstring();
    }
    return std::wstring(buffer.data(), length);
}

void WriteDword(ports::Registry& registry, ports::RegKey key, const wchar_t* name, std::uint32_t value) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16),
                                   static_cast<std::uint8_t>(value >> 24)};
    registry.RegSetValueExW(key, name, ports::kRegDword, bytes, sizeof(bytes));
}

void WriteString(ports::Registry& registry, ports::RegKey key, const std::wstring& name,
                 const std::wstring& text) {
    const auto size = static_cast<std::uint32_t>((text.size() + 1) * sizeof(wchar_t));
    registry.RegSetValueExW(key, name.c_str(), ports::kRegSz,
                            reinterpret_cast<const std::uint8_t*>(text.c_str()), size);
}

} // namespace

void LoadFavorites(ports::Registry& registry, FavoriteList* stored) {
    ports::RegKey key = ports::kNoKey;
    if (registry.RegOpenKeyExW(ports::kHkeyCurrentUser, kFavoriteKey, ports::kKeyRead, &key) !=
            ports::kErrorSuccess ||
        key == ports::kNoKey) {
        return;
    }
    KeyGuard guard(registry, key);
    // The command library counts the same way (the control center decides by its count).
    static_assert(kFavoriteCapacity == zyrcmds::kFavoriteCapacity, "one capacity");
    const std::int32_t count = zyrcmds::FavoriteCountOf(static_cast<std::uint32_t>(ReadCount(registry, key)));
    std::uint32_t longest = 0;
    if (registry.RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, &longest) !=
        ports::kErrorSuccess) {
        longest = 0;
    }
    stored->count = count;
    for (std::int32_t i = 0; i < count; ++i) {
        FavoriteEntry& entry = stored->entries[i];
        entry.path = ReadPath(registry, key, std::to_wstring(i), longest);
        entry.displayName.clear();
        entry.typeName.clear();
    }
}

bool SaveFavorites(ports::Registry& registry, ports::Sync& sync, const FavoriteList& working,
                   FavoriteList* stored) {
    std::int32_t count = working.count;
    if (count < 0) {
        count = 0;
    }
    if (count > kFavoriteCapacity) {
        count = kFavoriteCapacity;
    }
    // Deleting first drops values left from a longer list. A key that cannot be deleted (it has a
    // subkey) is opened below as it is; its leftover values lie at or above the new count, where
    // every reader ignores them.
    registry.RegDeleteKeyW(ports::kHkeyCurrentUser, kFavoriteKey);
    ports::RegKey key = ports::kNoKey;
    if (registry.RegCreateKeyExW(ports::kHkeyCurrentUser, kFavoriteKey, ports::kKeyAllAccess, &key,
                                 nullptr) != ports::kErrorSuccess ||
        key == ports::kNoKey) {
        return false;
    }
    {
        KeyGuard guard(registry, key);
        WriteDword(registry, key, kIndexCountValue, static_cast<std::uint32_t>(count));
        for (std::int32_t i = 0; i < count; ++i) {
            WriteString(registry, key, std::to_wstring(i), working.entries[i].path);
        }
    }
    if (stored != &working) {
        stored->count = count;
        for (int i = 0; i < kFavoriteCapacity; ++i) {
            stored->entries[i] = working.entries[i];
        }
    }
    const ports::Handle event = sync.OpenEventW(ports::kEventModifyState, 0, kRegistryChangedEvent);
    if (event != ports::kNullHandle) {
        sync.SetEvent(event);
        sync.CloseHandle(event);
    }
    return true;
}

void RemoveFavoriteAt(FavoriteList* list, int index) {
    if (index < 0 || index >= list->count || index >= kFavoriteCapacity) {
        return;
    }
    for (int i = index; i + 1 < kFavoriteCapacity; ++i) {
        list->entries[i] = std::move(list->entries[i + 1]);
    }
    list->entries[kFavoriteCapacity - 1] = FavoriteEntry();
    --list->count;
}

} // namespace zyrfav
