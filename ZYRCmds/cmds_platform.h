// What the command library reaches of the platform, and how its one library object lives.
//
// The library touches the registry, the driver's control device and the window manager only
// through the ports named here. The Windows build hands it the Win32 wrappers; the host build the
// process-wide simulated desktop (platform/host/host_default.h); tests and the simulator may start
// the library on ports of their own. The library object (CQorCmdsApp) is created on the first
// export call and destroyed when the library is unloaded, which closes the driver handle.
#pragma once

#include "platform/ports/device_channel.h"
#include "platform/ports/registry.h"
#include "platform/ports/window.h"

namespace zyrcmds {

struct Platform {
    ports::Registry* Registry = nullptr;
    ports::DeviceChannel* Device = nullptr;
    ports::Windows* Windows = nullptr;
};

// The ports of this build (defined once per build: host or Win32).
Platform DefaultPlatform();

// Unloads the current library object (closing its driver handle) and starts a fresh one on
// `platform`, as if the library had been loaded anew. Ports left null take the build's default.
void LoadLibraryOn(const Platform& platform);

// Destroys the library object as unloading the module does; the next export starts a fresh one on
// the default ports.
void UnloadLibrary();

} // namespace zyrcmds
