// System facts as package code sees them: the Windows version, the user's UI language and the
// active console session.
//
// Each member has the name, parameter order and result of the Win32 call it stands for, so the
// Windows implementation forwards every call unchanged and the host build (platform/host) answers
// from settable facts of the simulated machine.
#pragma once

#include <cstdint>

namespace ports {

// OSVERSIONINFOA. The caller sets OsVersionInfoSize to sizeof(OsVersionInfoA) (148, the Win32
// record's size) before the call; any other size fails the call.
struct OsVersionInfoA {
    std::uint32_t OsVersionInfoSize = sizeof(OsVersionInfoA);
    std::uint32_t MajorVersion = 0;
    std::uint32_t MinorVersion = 0;
    std::uint32_t BuildNumber = 0;
    std::uint32_t PlatformId = 0;
    char CsdVersion[128] = {};
};
static_assert(sizeof(OsVersionInfoA) == 148, "OsVersionInfoA must match OSVERSIONINFOA");

constexpr std::uint32_t kVerPlatformWin32Nt = 2; // VER_PLATFORM_WIN32_NT

// WTSGetActiveConsoleSessionId when no session is attached to the console.
constexpr std::uint32_t kNoConsoleSession = 0xFFFFFFFF;

class System {
public:
    virtual ~System() = default;

    // Nonzero on success; zero (last error kErrorInvalidParameter) when OsVersionInfoSize is wrong.
    virtual std::int32_t GetVersionExA(OsVersionInfoA* info) = 0;
    virtual std::uint16_t GetUserDefaultUILanguage() = 0;
    virtual std::uint32_t WTSGetActiveConsoleSessionId() = 0;
};

} // namespace ports
