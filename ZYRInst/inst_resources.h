// The installer library's resources as data: the US English string table (no operation reads it)
// and the version resource. The Windows build generates ZYRInst.rc from these tables.
#pragma once

#include <cstdint>

namespace zyrinst {

struct StringEntry {
    int Id;
    const char* Text;
};

constexpr std::uint16_t kStringTableLanguage = 0x0409;
extern const StringEntry kStringTable[6];

struct VersionInfo {
    std::uint16_t FileVersion[4];
    std::uint16_t ProductVersion[4];
    const char* FileVersionText;
    const char* FileDescription;
    const char* InternalName;
    const char* ModuleName; // the export table's module name
};

extern const VersionInfo kVersion;

} // namespace zyrinst
