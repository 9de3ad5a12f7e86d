// The wide registry calls of the simulated hive.
//
// The hive keeps narrow names and narrow string data (its code page is Latin-1, see reg_text.h), so
// the wide calls translate at the border and leave the bookkeeping (handles, rights, the change log)
// to the narrow calls. A wide character above 0xFF has no narrow form; it is stored as '?', which is
// what a narrow reader on Windows sees of such a character. Strings of other types than the three
// string types are bytes and pass through untouched.
#include "platform/host/host_registry.h"

#include <cstring>
#include <string>
#include <vector>

namespace host {

using ports::RegKey;
using ports::RegSam;
using ports::RegStatus;

namespace {

bool IsStringType(std::uint32_t type) {
    return type == ports::kRegSz || type == ports::kRegExpandSz || type == ports::kRegMultiSz;
}

char NarrowUnit(wchar_t unit) {
    return static_cast<std::uint32_t>(unit) <= 0xFF ? static_cast<char>(static_cast<unsigned char>(unit))
                                                    : '?';
}

// A wide name as the hive's narrow name; `present` false for a null pointer.
std::string NarrowName(const wchar_t* name, bool* present) {
    *present = name != nullptr;
    std::string narrow;
    if (name != nullptr) {
        for (const wchar_t* p = name; *p != 0; ++p) {
            narrow.push_back(NarrowUnit(*p));
        }
    }
    return narrow;
}

// Wide string data (whole wchar_t characters in memory order) to narrow bytes, one byte per
// character. A trailing part of a character is dropped.
std::vector<std::uint8_t> NarrowData(const std::uint8_t* data, std::uint32_t size) {
    std::vector<std::uint8_t> narrow;
    narrow.reserve(size / sizeof(wchar_t));
    for (std::uint32_t i = 0; i + sizeof(wchar_t) <= size; i += sizeof(wchar_t)) {
        wchar_t unit = 0;
        std::memcpy(&unit, data + i, sizeof(wchar_t));
        narrow.push_back(static_cast<std::uint8_t>(NarrowUnit(unit)));
    }
    return narrow;
}

} // namespace

RegStatus HostRegistry::RegOpenKeyExW(RegKey key, const wchar_t* subKey, RegSam desired, RegKey* result) {
    bool present = false;
    const std::string name = NarrowName(subKey, &present);
    return RegOpenKeyExA(key, present ? name.c_str() : nullptr, desired, result);
}

RegStatus HostRegistry::RegCreateKeyExW(RegKey key, const wchar_t* subKey, RegSam desired, RegKey* result,
                                        std::uint32_t* disposition) {
    bool present = false;
    const std::string name = NarrowName(subKey, &present);
    return RegCreateKeyExA(key, present ? name.c_str() : nullptr, desired, result, disposition);
}

RegStatus HostRegistry::RegQueryValueExW(RegKey key, const wchar_t* valueName, std::uint32_t* type,
                                         std::uint8_t* data, std::uint32_t* dataSize) {
    if (data != nullptr && dataSize == nullptr) {
        return ports::kErrorInvalidParameter;
    }
    bool present = false;
    const std::string name = NarrowName(valueName, &present);
    const char* narrowName = present ? name.c_str() : nullptr;
    // Another thread may rewrite the value between asking its size and reading it; read again until
    // the buffer held it whole.
    std::vector<std::uint8_t> narrow;
    std::uint32_t storedType = 0;
    while (true) {
        std::uint32_t size = static_cast<std::uint32_t>(narrow.size());
        RegStatus status =
            RegQueryValueExA(key, narrowName, &storedType, narrow.empty() ? nullptr : narrow.data(), &size);
        if (status == ports::kErrorMoreData ||
            (status == ports::kErrorSuccess && narrow.empty() && size > 0)) {
            narrow.assign(size, 0);
            continue;
        }
        if (status != ports::kErrorSuccess) {
            return status;
        }
        narrow.resize(size);
        break;
    }
    if (type != nullptr) {
        *type = storedType;
    }
    if (dataSize == nullptr) {
        return ports::kErrorSuccess;
    }
    std::vector<std::uint8_t> out;
    if (IsStringType(storedType)) {
        out.resize(narrow.size() * sizeof(wchar_t));
        for (std::size_t i = 0; i < narrow.size(); ++i) {
            const auto unit = static_cast<wchar_t>(narrow[i]); // Latin-1: the character is the byte
            std::memcpy(out.data() + i * sizeof(wchar_t), &unit, sizeof(wchar_t));
        }
    } else {
        out = std::move(narrow);
    }
    const auto needed = static_cast<std::uint32_t>(out.size());
    if (data == nullptr) {
        *dataSize = needed;
        return ports::kErrorSuccess;
    }
    if (*dataSize < needed) {
        *dataSize = needed;
        return ports::kErrorMoreData;
    }
    if (needed > 0) {
        std::memcpy(data, out.data(), needed);
    }
    *dataSize = needed;
    return ports::kErrorSuccess;
}

RegStatus HostRegistry::RegSetValueExW(RegKey key, const wchar_t* valueName, std::uint32_t type,
                                       const std::uint8_t* data, std::uint32_t dataSize) {
    if (data == nullptr && dataSize != 0) {
        return ports::kErrorInvalidParameter;
    }
    bool present = false;
    const std::string name = NarrowName(valueName, &present);
    const char* narrowName = present ? name.c_str() : nullptr;
    if (!IsStringType(type)) {
        return RegSetValueExA(key, narrowName, type, data, dataSize);
    }
    const std::vector<std::uint8_t> narrow = NarrowData(data, dataSize);
    return RegSetValueExA(key, narrowName, type, narrow.empty() ? nullptr : narrow.data(),
                          static_cast<std::uint32_t>(narrow.size()));
}

RegStatus HostRegistry::RegDeleteValueW(RegKey key, const wchar_t* valueName) {
    bool present = false;
    const std::string name = NarrowName(valueName, &present);
    return RegDeleteValueA(key, present ? name.c_str() : nullptr);
}

RegStatus HostRegistry::RegDeleteKeyW(RegKey key, const wchar_t* subKey) {
    bool present = false;
    const std::string name = NarrowName(subKey, &present);
    return RegDeleteKeyA(key, present ? name.c_str() : nullptr);
}

RegStatus HostRegistry::RegQueryInfoKeyW(RegKey key, std::uint32_t* subKeys, std::uint32_t* maxSubKeyLen,
                                         std::uint32_t* values, std::uint32_t* maxValueNameLen,
                                         std::uint32_t* maxValueLen) {
    std::uint32_t valueCount = 0;
    std::uint32_t longestName = 0;
    RegStatus status = RegQueryInfoKeyA(key, subKeys, maxSubKeyLen, &valueCount, &longestName, nullptr);
    if (status != ports::kErrorSuccess) {
        return status;
    }
    if (values != nullptr) {
        *values = valueCount;
    }
    if (maxValueNameLen != nullptr) {
        *maxValueNameLen = longestName;
    }
    if (maxValueLen == nullptr) {
        return ports::kErrorSuccess;
    }
    // The narrow sizes of the string values grow by the width of a wide character on the way out.
    std::uint32_t longest = 0;
    std::vector<char> name(static_cast<std::size_t>(longestName) + 1);
    for (std::uint32_t index = 0;; ++index) {
        auto nameSize = static_cast<std::uint32_t>(name.size());
        std::uint32_t type = 0;
        std::uint32_t size = 0;
        status = RegEnumValueA(key, index, name.data(), &nameSize, &type, nullptr, &size);
        if (status == ports::kErrorMoreData) {
            // A longer name was written meanwhile; make room and look at this index again.
            name.assign(name.size() * 2 + 16, '\0');
            --index;
            continue;
        }
        if (status != ports::kErrorSuccess) {
            break;
        }
        const std::uint32_t wide =
            IsStringType(type) ? size * static_cast<std::uint32_t>(sizeof(wchar_t)) : size;
        if (wide > longest) {
            longest = wide;
        }
    }
    *maxValueLen = longest;
    return ports::kErrorSuccess;
}

} // namespace host
