// The registry as package code sees it.
//
// Package code (the command library, the control center, the favourites library, the installer and
// the uninstaller) reaches the registry only through this interface. Each member has the name, the
// parameter order and the results of the Win32 call it stands for, so the Windows build implements
// it by forwarding every call to that one function, and the host build (platform/host) by a
// simulated hive. Parameters that are reserved in Win32 or that no package code uses (class names,
// security attributes, last-write times, open options) are left out; the Windows implementation
// passes 0 or a null pointer for them.
//
// Constants carry the values of their Win32 counterparts (named in each comment), so results and
// types pass through the Windows implementation unchanged. They have names of their own because
// the Win32 names are macros in the Windows headers, which the Windows implementation includes
// next to this file.
//
// Strings are narrow (the "A" calls): key and value names are char strings, and a string value is
// the bytes the caller wrote, which need not end in a zero.
#pragma once

#include <cstdint>

namespace ports {

// ---- Handles ------------------------------------------------------------------------------------

// An open key (HKEY). Zero is no key. The predefined roots have the Win32 handle values (the
// 32-bit constants sign-extended to pointer width; negated as 64-bit numbers, which is exact on
// 32-bit targets too).
enum class RegKey : std::uintptr_t {};

constexpr RegKey kNoKey = RegKey{0};
constexpr RegKey kHkeyClassesRoot =
    RegKey{static_cast<std::uintptr_t>(-static_cast<std::int64_t>(0x80000000))};
constexpr RegKey kHkeyCurrentUser =
    RegKey{static_cast<std::uintptr_t>(-static_cast<std::int64_t>(0x7FFFFFFF))};
constexpr RegKey kHkeyLocalMachine =
    RegKey{static_cast<std::uintptr_t>(-static_cast<std::int64_t>(0x7FFFFFFE))};

// ---- Results (Win32 error codes, LSTATUS) -------------------------------------------------------

using RegStatus = std::int32_t;

constexpr RegStatus kErrorSuccess = 0;           // ERROR_SUCCESS
constexpr RegStatus kErrorFileNotFound = 2;      // ERROR_FILE_NOT_FOUND: no such key or value
constexpr RegStatus kErrorAccessDenied = 5;      // ERROR_ACCESS_DENIED: rights, or a key with subkeys
constexpr RegStatus kErrorInvalidHandle = 6;     // ERROR_INVALID_HANDLE
constexpr RegStatus kErrorInvalidParameter = 87; // ERROR_INVALID_PARAMETER
constexpr RegStatus kErrorBadPathname = 161;     // ERROR_BAD_PATHNAME
constexpr RegStatus kErrorMoreData = 234;        // ERROR_MORE_DATA: buffer too small, size returned
constexpr RegStatus kErrorNoMoreItems = 259;     // ERROR_NO_MORE_ITEMS: enumeration index past the end
constexpr RegStatus kErrorKeyDeleted = 1018;     // ERROR_KEY_DELETED: the open key has been deleted

// ---- Value types (REG_*) ------------------------------------------------------------------------

constexpr std::uint32_t kRegNone = 0;     // REG_NONE
constexpr std::uint32_t kRegSz = 1;       // REG_SZ
constexpr std::uint32_t kRegExpandSz = 2; // REG_EXPAND_SZ
constexpr std::uint32_t kRegBinary = 3;   // REG_BINARY
constexpr std::uint32_t kRegDword = 4;    // REG_DWORD (little-endian)
constexpr std::uint32_t kRegMultiSz = 7;  // REG_MULTI_SZ
constexpr std::uint32_t kRegQword = 11;   // REG_QWORD

// ---- Access rights (REGSAM) ---------------------------------------------------------------------

using RegSam = std::uint32_t;

constexpr RegSam kKeyQueryValue = 0x0001;       // KEY_QUERY_VALUE
constexpr RegSam kKeySetValue = 0x0002;         // KEY_SET_VALUE
constexpr RegSam kKeyCreateSubKey = 0x0004;     // KEY_CREATE_SUB_KEY
constexpr RegSam kKeyEnumerateSubKeys = 0x0008; // KEY_ENUMERATE_SUB_KEYS
constexpr RegSam kKeyNotify = 0x0010;           // KEY_NOTIFY
constexpr RegSam kKeyDelete = 0x00010000;       // DELETE
constexpr RegSam kKeyReadControl = 0x00020000;  // READ_CONTROL
constexpr RegSam kKeyRead = 0x00020019;         // KEY_READ
constexpr RegSam kKeyWrite = 0x00020006;        // KEY_WRITE
constexpr RegSam kKeyAllAccess = 0x000F003F;    // KEY_ALL_ACCESS

// What RegCreateKeyExA reports through its disposition.
constexpr std::uint32_t kRegCreatedNewKey = 1;     // REG_CREATED_NEW_KEY
constexpr std::uint32_t kRegOpenedExistingKey = 2; // REG_OPENED_EXISTING_KEY

// ---- The calls ----------------------------------------------------------------------------------
//
// As in Win32: a null or empty sub-key opens (or creates) a new handle on the key itself; a null or
// empty value name is the key's default value; sizes are in bytes, except name lengths, which are
// in characters.

class Registry {
public:
    virtual ~Registry() = default;

    // Opens an existing key. kErrorFileNotFound when it does not exist.
    virtual RegStatus RegOpenKeyExA(RegKey key, const char* subKey, RegSam desired, RegKey* result) = 0;

    // Opens a key, creating it and any missing key on its path. `disposition` may be null.
    virtual RegStatus RegCreateKeyExA(RegKey key, const char* subKey, RegSam desired, RegKey* result,
                                      std::uint32_t* disposition) = 0;

    virtual RegStatus RegCloseKey(RegKey key) = 0;

    // Reads a value. With `data` null only the type and size are returned. When *dataSize is smaller
    // than the value, the result is kErrorMoreData and *dataSize the size needed. `type` may be null.
    virtual RegStatus RegQueryValueExA(RegKey key, const char* valueName, std::uint32_t* type,
                                       std::uint8_t* data, std::uint32_t* dataSize) = 0;

    // Writes a value: exactly `dataSize` bytes are kept, whatever the type.
    virtual RegStatus RegSetValueExA(RegKey key, const char* valueName, std::uint32_t type,
                                     const std::uint8_t* data, std::uint32_t dataSize) = 0;

    virtual RegStatus RegDeleteValueA(RegKey key, const char* valueName) = 0;

    // Deletes one key that has no subkeys; kErrorAccessDenied while it has any. It does not descend.
    virtual RegStatus RegDeleteKeyA(RegKey key, const char* subKey) = 0;

    // The value at `index` in the key's order. *valueNameSize is the buffer size in characters on
    // entry and the name length without its zero on return. `type`, `data` and `dataSize` may be
    // null. kErrorNoMoreItems past the last value.
    virtual RegStatus RegEnumValueA(RegKey key, std::uint32_t index, char* valueName,
                                    std::uint32_t* valueNameSize, std::uint32_t* type, std::uint8_t* data,
                                    std::uint32_t* dataSize) = 0;

    // Counts and longest lengths of the key: subkey names and value names in characters without the
    // zero, value data in bytes. Every output may be null.
    virtual RegStatus RegQueryInfoKeyA(RegKey key, std::uint32_t* subKeys, std::uint32_t* maxSubKeyLen,
                                       std::uint32_t* values, std::uint32_t* maxValueNameLen,
                                       std::uint32_t* maxValueLen) = 0;

    // ---- Wide forms (the "W" calls) ----
    // Names are wide strings (wchar_t, WCHAR on Windows). The string types (REG_SZ, REG_EXPAND_SZ,
    // REG_MULTI_SZ) travel as arrays of wchar_t: a string written by an "A" call reads back here with
    // each character widened, and a string written here reads back in the "A" calls in the narrow
    // code page. Sizes stay in bytes, so a wide string's size is its length in characters (its zero
    // included when it was written with one) times sizeof(wchar_t); a size that is not a whole
    // number of characters loses its last partial character. Other types pass through unchanged.
    virtual RegStatus RegOpenKeyExW(RegKey key, const wchar_t* subKey, RegSam desired, RegKey* result) = 0;
    virtual RegStatus RegCreateKeyExW(RegKey key, const wchar_t* subKey, RegSam desired, RegKey* result,
                                      std::uint32_t* disposition) = 0;
    virtual RegStatus RegQueryValueExW(RegKey key, const wchar_t* valueName, std::uint32_t* type,
                                       std::uint8_t* data, std::uint32_t* dataSize) = 0;
    virtual RegStatus RegSetValueExW(RegKey key, const wchar_t* valueName, std::uint32_t type,
                                     const std::uint8_t* data, std::uint32_t dataSize) = 0;
    virtual RegStatus RegDeleteValueW(RegKey key, const wchar_t* valueName) = 0;
    virtual RegStatus RegDeleteKeyW(RegKey key, const wchar_t* subKey) = 0;
    // As RegQueryInfoKeyA; the longest value size is that of the values as the W calls return them.
    virtual RegStatus RegQueryInfoKeyW(RegKey key, std::uint32_t* subKeys, std::uint32_t* maxSubKeyLen,
                                       std::uint32_t* values, std::uint32_t* maxValueNameLen,
                                       std::uint32_t* maxValueLen) = 0;
};

} // namespace ports
