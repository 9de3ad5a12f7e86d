// Test helpers over the host registry: a readable dump of a whole subtree (to compare two hives)
// and short forms of the port calls.
#pragma once

#include "platform/host/host_registry.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace host::test {

inline std::string DumpValue(const RegValue& value) {
    std::string out = "\"" + value.name + "\" type " + std::to_string(value.type) + ":";
    for (std::uint8_t b : value.data) {
        char hex[4];
        std::snprintf(hex, sizeof(hex), " %02x", b);
        out += hex;
    }
    return out;
}

// Every key below (and including) `path` with its values in enumeration order, one line each.
inline std::string DumpTree(const HostRegistry& reg, const std::string& path) {
    std::string out = "[" + path + "]\n";
    for (const RegValue& value : reg.Values(path)) {
        out += "  " + DumpValue(value) + "\n";
    }
    for (const std::string& name : reg.SubKeyNames(path)) {
        out += DumpTree(reg, path + "\\" + name);
    }
    return out;
}

inline std::string DumpHive(const HostRegistry& reg) {
    return DumpTree(reg, "HKEY_CLASSES_ROOT") + DumpTree(reg, "HKEY_CURRENT_USER") +
           DumpTree(reg, "HKEY_LOCAL_MACHINE");
}

inline std::vector<std::uint8_t> Bytes(const std::string& s) {
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

inline std::vector<std::uint8_t> DwordBytes(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

} // namespace host::test
