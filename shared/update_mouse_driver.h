// The install step shared by the installer library and the uninstaller: install an INF on the PS/2
// pointing device, the mouse-class device that the i8042 port driver serves.
//
// The two callers differ in three points and share everything else, so the step is written once
// over a character type and a policy:
//   installer library  narrow strings, the service name matched without regard to letter case, an
//                      error box when the device set cannot be obtained;
//   uninstaller        wide strings, the service name matched exactly, no box.
// Results: 0 installed, 1 installed but Windows needs a restart, 2 failed (no INF at the path, or
// Windows installed it for neither identifier). The step writes nothing itself and never restarts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ports/files.h"
#include "platform/ports/session_control.h"
#include "platform/ports/setup.h"

namespace zyr {

constexpr std::uint32_t kInstallDone = 0;
constexpr std::uint32_t kInstallNeedsRestart = 1;
constexpr std::uint32_t kInstallFailed = 2;

struct InstallPorts {
    ports::Files* Files = nullptr;
    ports::DeviceSetup* Setup = nullptr;
    ports::SessionControl* Session = nullptr;
};

// Shows the error box for the thread's last error with this caption (the installer library's
// ReportSetupError); returns 0.
using SetupErrorReporter = int (*)(const char* caption);

// Narrow form (installer library). `report` is called with "GetClassDev Present" when the device
// set cannot be obtained; it may be null (then nothing is shown).
std::uint32_t UpdateMouseDriver(const InstallPorts& ports, const char* infPath, SetupErrorReporter report);

// Wide form (uninstaller): no box, exact service match.
std::uint32_t UpdateMouseDriver(const InstallPorts& ports, const wchar_t* infPath);

// The derived identifier: '*' and the up to seven characters that start at position 5 of the first
// hardware identifier of a list read into a buffer of `capacity` characters. Never reads past the
// list's first string or the buffer; a first identifier shorter than 6 characters yields "*" and
// the characters it has from position 5. `out` holds at least 9 characters.
void DeriveHardwareId(const char* list, std::size_t capacity, char* out);
void DeriveHardwareId(const wchar_t* list, std::size_t capacity, wchar_t* out);

} // namespace zyr
