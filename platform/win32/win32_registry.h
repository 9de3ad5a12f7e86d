// The registry port over the Win32 registry: each member forwards to the "A" call of its name.
#pragma once

#include "platform/ports/registry.h"

namespace win32 {

// Implements the registry port; the A members take char strings and the W members take wchar_t
// strings, and each result is the status of the Win32 call it forwards to.
class Win32Registry final : public ports::Registry {
public:
    // As in the Win32 call, *result receives the opened key only on success; the caller closes it
    // with RegCloseKey.
    ports::RegStatus RegOpenKeyExA(ports::RegKey key, const char* subKey, ports::RegSam desired,
                                   ports::RegKey* result) override;
    // As in the Win32 call, opens the key when it exists and creates it otherwise; *disposition
    // tells which of the two happened.
    ports::RegStatus RegCreateKeyExA(ports::RegKey key, const char* subKey, ports::RegSam desired,
                                     ports::RegKey* result, std::uint32_t* disposition) override;
    ports::RegStatus RegCloseKey(ports::RegKey key) override;
    // *dataSize goes in as the buffer's size in bytes and comes back as the value's size, so a
    // first call with null data can learn the size a second call needs.
    ports::RegStatus RegQueryValueExA(ports::RegKey key, const char* valueName, std::uint32_t* type,
                                      std::uint8_t* data, std::uint32_t* dataSize) override;
    ports::RegStatus RegSetValueExA(ports::RegKey key, const char* valueName, std::uint32_t type,
                                    const std::uint8_t* data, std::uint32_t dataSize) override;
    ports::RegStatus RegDeleteValueA(ports::RegKey key, const char* valueName) override;
    // As in the Win32 call, a key that still has subkeys is not deleted.
    ports::RegStatus RegDeleteKeyA(ports::RegKey key, const char* subKey) override;
    // Indexes start at zero and go up by one until the status reports no more items;
    // *valueNameSize goes in as the buffer's length in characters.
    ports::RegStatus RegEnumValueA(ports::RegKey key, std::uint32_t index, char* valueName,
                                   std::uint32_t* valueNameSize, std::uint32_t* type, std::uint8_t* data,
                                   std::uint32_t* dataSize) override;
    // Any out-pointer may be null when that count is not wanted; the name lengths exclude the
    // terminating null and maxValueLen is in bytes.
    ports::RegStatus RegQueryInfoKeyA(ports::RegKey key, std::uint32_t* subKeys, std::uint32_t* maxSubKeyLen,
                                      std::uint32_t* values, std::uint32_t* maxValueNameLen,
                                      std::uint32_t* maxValueLen) override;

    // Same contract as RegOpenKeyExA, with a wide sub-key name.
    ports::RegStatus RegOpenKeyExW(ports::RegKey key, const wchar_t* subKey, ports::RegSam desired,
                                   ports::RegKey* result) override;
    ports::RegStatus RegCreateKeyExW(ports::RegKey key, const wchar_t* subKey, ports::RegSam desired,
                                     ports::RegKey* result, std::uint32_t* disposition) override;
    ports::RegStatus RegQueryValueExW(ports::RegKey key, const wchar_t* valueName, std::uint32_t* type,
                                      std::uint8_t* data, std::uint32_t* dataSize) override;
    ports::RegStatus RegSetValueExW(ports::RegKey key, const wchar_t* valueName, std::uint32_t type,
                                    const std::uint8_t* data, std::uint32_t dataSize) override;
    ports::RegStatus RegDeleteValueW(ports::RegKey key, const wchar_t* valueName) override;
    ports::RegStatus RegDeleteKeyW(ports::RegKey key, const wchar_t* subKey) override;
    ports::RegStatus RegQueryInfoKeyW(ports::RegKey key, std::uint32_t* subKeys, std::uint32_t* maxSubKeyLen,
                                      std::uint32_t* values, std::uint32_t* maxValueNameLen,
                                      std::uint32_t* maxValueLen) override;
};

// The process's one instance.
Win32Registry& DefaultRegistry();

} // namespace win32
