// Forwarding only: handles, sizes, types and results pass through unchanged, so the package sees
// exactly what the system registry answers. The port's DWORD-sized outputs are std::uint32_t, the
// same width as DWORD, which the static_asserts pin down before any pointer is reinterpreted.
#include "platform/win32/win32_registry.h"

#include <windows.h>

// The ToDword casts below reinterpret the port's uint32_t outputs as DWORD pointers, which is
// sound only if the two have one width.
static_assert(sizeof(DWORD) == sizeof(std::uint32_t), "DWORD outputs are passed through as uint32_t");
// ToHkey and the result conversions move handles through uintptr_t, so RegKey must carry a whole
// HKEY.
static_assert(sizeof(HKEY) == sizeof(ports::RegKey), "HKEY and RegKey have one width");
// Wide names are passed straight to the W functions without conversion.
static_assert(sizeof(wchar_t) == sizeof(WCHAR), "wide names pass through as WCHAR");
// Value types pass through RegQueryValueEx, RegSetValueEx and RegEnumValueA unchanged, so the
// port's constants must equal the system's.
static_assert(ports::kRegSz == REG_SZ && ports::kRegDword == REG_DWORD &&
                  ports::kRegMultiSz == REG_MULTI_SZ && ports::kRegQword == REG_QWORD &&
                  ports::kRegExpandSz == REG_EXPAND_SZ && ports::kRegBinary == REG_BINARY,
              "value types pass through");
// desired is forwarded as the system's REGSAM, so the port's access rights must keep the system's
// bit values.
static_assert(ports::kKeyRead == KEY_READ && ports::kKeyWrite == KEY_WRITE &&
                  ports::kKeyAllAccess == KEY_ALL_ACCESS,
              "access rights pass through");
// Status codes are returned raw. Callers test them against the port's constants, for example
// kErrorMoreData to grow a buffer.
static_assert(ports::kErrorMoreData == ERROR_MORE_DATA && ports::kErrorNoMoreItems == ERROR_NO_MORE_ITEMS &&
                  ports::kErrorKeyDeleted == ERROR_KEY_DELETED,
              "results pass through");

namespace win32 {

namespace {

// RegKey holds the handle as an integer. Predefined roots round-trip the same way as opened keys.
HKEY ToHkey(ports::RegKey key) {
    return reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(key));
}

// A null pointer stays null, so every optional DWORD output the port leaves out is also omitted in
// the system call.
DWORD* ToDword(std::uint32_t* value) {
    return reinterpret_cast<DWORD*>(value);
}

} // namespace

// With no result pointer, the system receives null for its output. When result is given it is
// written even on failure, carrying whatever the system left in opened, which starts as null.
ports::RegStatus Win32Registry::RegOpenKeyExA(ports::RegKey key, const char* subKey, ports::RegSam desired,
                                              ports::RegKey* result) {
    HKEY opened = nullptr;
    // The reserved options argument is always 0.
    const LSTATUS status =
        ::RegOpenKeyExA(ToHkey(key), subKey, 0, desired, result != nullptr ? &opened : nullptr);
    if (result != nullptr) {
        *result = ports::RegKey{reinterpret_cast<std::uintptr_t>(opened)};
    }
    return status;
}

// disposition is optional and reports whether the key was created or already existed.
ports::RegStatus Win32Registry::RegCreateKeyExA(ports::RegKey key, const char* subKey, ports::RegSam desired,
                                                ports::RegKey* result, std::uint32_t* disposition) {
    HKEY created = nullptr;
    // A null subkey becomes the empty name, which names key itself. Keys are non-volatile, so they
    // persist across restarts. No class string or security attributes are passed.
    const LSTATUS status =
        ::RegCreateKeyExA(ToHkey(key), subKey != nullptr ? subKey : "", 0, nullptr, REG_OPTION_NON_VOLATILE,
                          desired, nullptr, result != nullptr ? &created : nullptr, ToDword(disposition));
    if (result != nullptr) {
        *result = ports::RegKey{reinterpret_cast<std::uintptr_t>(created)};
    }
    return status;
}

// Returns the system status, even for a handle this port did not open.
ports::RegStatus Win32Registry::RegCloseKey(ports::RegKey key) {
    return ::RegCloseKey(ToHkey(key));
}

// dataSize is in/out: on entry it is the buffer size, on return the value's size. A null data
// pointer with a dataSize pointer asks only for the size, and a buffer that is too small yields
// ERROR_MORE_DATA.
ports::RegStatus Win32Registry::RegQueryValueExA(ports::RegKey key, const char* valueName,
                                                 std::uint32_t* type, std::uint8_t* data,
                                                 std::uint32_t* dataSize) {
    // The reserved argument is always null.
    return ::RegQueryValueExA(ToHkey(key), valueName, nullptr, ToDword(type), data, ToDword(dataSize));
}

// dataSize is in bytes. For REG_SZ it includes the terminating null, for example 6 for "hello".
ports::RegStatus Win32Registry::RegSetValueExA(ports::RegKey key, const char* valueName, std::uint32_t type,
                                               const std::uint8_t* data, std::uint32_t dataSize) {
    return ::RegSetValueExA(ToHkey(key), valueName, 0, type, data, dataSize);
}

ports::RegStatus Win32Registry::RegDeleteValueA(ports::RegKey key, const char* valueName) {
    return ::RegDeleteValueA(ToHkey(key), valueName);
}

// Forwards to the system call, which deletes only a key that has no subkeys.
ports::RegStatus Win32Registry::RegDeleteKeyA(ports::RegKey key, const char* subKey) {
    return ::RegDeleteKeyA(ToHkey(key), subKey);
}

// index counts from 0. Past the last value the status is ERROR_NO_MORE_ITEMS. valueNameSize is
// in/out in characters, and the reserved argument is null.
ports::RegStatus Win32Registry::RegEnumValueA(ports::RegKey key, std::uint32_t index, char* valueName,
                                              std::uint32_t* valueNameSize, std::uint32_t* type,
                                              std::uint8_t* data, std::uint32_t* dataSize) {
    return ::RegEnumValueA(ToHkey(key), index, valueName, ToDword(valueNameSize), nullptr, ToDword(type),
                           data, ToDword(dataSize));
}

// Key class, class length, the reserved argument, maximum class length, security descriptor size
// and last write time are not requested. The maximum lengths exclude the terminating null.
ports::RegStatus Win32Registry::RegQueryInfoKeyA(ports::RegKey key, std::uint32_t* subKeys,
                                                 std::uint32_t* maxSubKeyLen, std::uint32_t* values,
                                                 std::uint32_t* maxValueNameLen, std::uint32_t* maxValueLen) {
    return ::RegQueryInfoKeyA(ToHkey(key), nullptr, nullptr, nullptr, ToDword(subKeys), ToDword(maxSubKeyLen),
                              nullptr, ToDword(values), ToDword(maxValueNameLen), ToDword(maxValueLen),
                              nullptr, nullptr);
}

// Wide form of RegOpenKeyExA, with the same null handling of result.
ports::RegStatus Win32Registry::RegOpenKeyExW(ports::RegKey key, const wchar_t* subKey, ports::RegSam desired,
                                              ports::RegKey* result) {
    HKEY opened = nullptr;
    const LSTATUS status =
        ::RegOpenKeyExW(ToHkey(key), subKey, 0, desired, result != nullptr ? &opened : nullptr);
    if (result != nullptr) {
        *result = ports::RegKey{reinterpret_cast<std::uintptr_t>(opened)};
    }
    return status;
}

// Wide form of RegCreateKeyExA: a null subkey becomes L"", keys are non-volatile, and disposition
// is optional.
ports::RegStatus Win32Registry::RegCreateKeyExW(ports::RegKey key, const wchar_t* subKey,
                                                ports::RegSam desired, ports::RegKey* result,
                                                std::uint32_t* disposition) {
    HKEY created = nullptr;
    const LSTATUS status =
        ::RegCreateKeyExW(ToHkey(key), subKey != nullptr ? subKey : L"", 0, nullptr, REG_OPTION_NON_VOLATILE,
                          desired, nullptr, result != nullptr ? &created : nullptr, ToDword(disposition));
    if (result != nullptr) {
        *result = ports::RegKey{reinterpret_cast<std::uintptr_t>(created)};
    }
    return status;
}

// dataSize counts bytes here too, not characters. A REG_SZ "hi" needs 6 bytes including the null.
ports::RegStatus Win32Registry::RegQueryValueExW(ports::RegKey key, const wchar_t* valueName,
                                                 std::uint32_t* type, std::uint8_t* data,
                                                 std::uint32_t* dataSize) {
    return ::RegQueryValueExW(ToHkey(key), valueName, nullptr, ToDword(type), data, ToDword(dataSize));
}

ports::RegStatus Win32Registry::RegSetValueExW(ports::RegKey key, const wchar_t* valueName,
                                               std::uint32_t type, const std::uint8_t* data,
                                               std::uint32_t dataSize) {
    return ::RegSetValueExW(ToHkey(key), valueName, 0, type, data, dataSize);
}

ports::RegStatus Win32Registry::RegDeleteValueW(ports::RegKey key, const wchar_t* valueName) {
    return ::RegDeleteValueW(ToHkey(key), valueName);
}

ports::RegStatus Win32Registry::RegDeleteKeyW(ports::RegKey key, const wchar_t* subKey) {
    return ::RegDeleteKeyW(ToHkey(key), subKey);
}

// Wide form of RegQueryInfoKeyA. The maximum lengths count wide characters, excluding the
// terminating null.
ports::RegStatus Win32Registry::RegQueryInfoKeyW(ports::RegKey key, std::uint32_t* subKeys,
                                                 std::uint32_t* maxSubKeyLen, std::uint32_t* values,
                                                 std::uint32_t* maxValueNameLen, std::uint32_t* maxValueLen) {
    return ::RegQueryInfoKeyW(ToHkey(key), nullptr, nullptr, nullptr, ToDword(subKeys), ToDword(maxSubKeyLen),
                              nullptr, ToDword(values), ToDword(maxValueNameLen), ToDword(maxValueLen),
                              nullptr, nullptr);
}

Win32Registry& DefaultRegistry() {
    // Never destroyed: the command library's object closes its driver handle through these ports
    // while the module unloads, after function-local statics would already be gone.
    static Win32Registry* const registry = new Win32Registry();
    return *registry;
}

} // namespace win32
