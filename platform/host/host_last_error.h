// The calling thread's last error on the simulated desktop, shared by the host services of the
// installation ports (files, processes, device setup, session control), as Win32 keeps one per
// thread for every call.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// Win32 error codes the host services of this group leave behind (named here because the ports
// that define them are not all included by every service).
constexpr std::uint32_t kWin32AccessDenied = 5;      // ERROR_ACCESS_DENIED
constexpr std::uint32_t kWin32InvalidHandle = 6;     // ERROR_INVALID_HANDLE
constexpr std::uint32_t kWin32NotEnoughMemory = 8;   // ERROR_NOT_ENOUGH_MEMORY
constexpr std::uint32_t kWin32InvalidParameter = 87; // ERROR_INVALID_PARAMETER

std::uint32_t ThreadLastError();
void SetThreadLastError(std::uint32_t code);

// Windows paths and names cross between the narrow and wide calls in the hive's code page
// (Latin-1): a wide character above 0xFF has no narrow form and becomes '?'.
std::string NarrowText(const wchar_t* text);
std::wstring WideText(const std::string& text);

} // namespace host
