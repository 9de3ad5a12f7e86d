// What the uninstaller and its deferred-deletion library reach of the platform.
//
// The Windows build hands them the Win32 wrappers; the host build the process-wide simulated
// desktop; tests start them on ports of their own. Ports left null take the build's default.
#pragma once

#include <cstdint>

namespace ports {
class Registry;
class Messages;
class Sync;
class Processes;
class Files;
class DeviceSetup;
class SessionControl;
class System;
} // namespace ports

namespace zyruninst {

class DriverStore;

struct Platform {
    ports::Registry* Registry = nullptr;
    ports::Messages* Messages = nullptr;
    ports::Sync* Sync = nullptr;
    ports::Processes* Processes = nullptr; // the command line
    ports::Files* Files = nullptr;
    ports::DeviceSetup* Setup = nullptr;
    ports::SessionControl* Session = nullptr;
    ports::System* System = nullptr; // the user's UI language, for the messages
    DriverStore* Drivers = nullptr;  // the filter's service and driver-store copies
};

// The ports of this build (defined once per build: host or Win32).
Platform DefaultPlatform();
// `given` with every null port replaced by the build's default.
Platform WithDefaults(const Platform& given);

} // namespace zyruninst
