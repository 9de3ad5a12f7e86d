// What the installer library reaches of the platform, and the library's one piece of state.
//
// The Windows build hands it the Win32 wrappers; the host build the process-wide simulated desktop;
// tests start it on ports of their own. Loading the library anew (LoadLibraryOn) forgets the
// window that the last CheckTaskApl found, as a fresh load of the module would.
#pragma once

#include <cstdint>

#include "platform/ports/files.h"
#include "platform/ports/messages.h"
#include "platform/ports/process.h"
#include "platform/ports/registry.h"
#include "platform/ports/session_control.h"
#include "platform/ports/setup.h"
#include "platform/ports/sync.h"
#include "platform/ports/window.h"

namespace zyrinst {

struct Platform {
    ports::Registry* Registry = nullptr;
    ports::Windows* Windows = nullptr;
    ports::Messages* Messages = nullptr;
    ports::Processes* Processes = nullptr;
    ports::Files* Files = nullptr;
    ports::DeviceSetup* Setup = nullptr;
    ports::SessionControl* Session = nullptr;
    ports::Sync* Sync = nullptr; // the thread's last error
};

// The ports of this build (defined once per build: host or Win32).
Platform DefaultPlatform();

// Starts the library afresh on `platform`; ports left null take the build's default.
void LoadLibraryOn(const Platform& platform);
// As unloading the module: the next call starts on the default ports.
void UnloadLibrary();

// The library's error box: the system's US English text for the thread's last error in an
// information box with `caption`, owned by no window; the last error is left as it was. No box when
// the system has no text for the code. Returns 0.
int ReportSetupError(const char* caption);

} // namespace zyrinst
