// The uninstaller and its deferred-deletion library on Windows: the system's services.
#include "ZYRUninst/driver_store_win32.h"
#include "ZYRUninst/uninst_platform.h"
#include "platform/win32/win32_install.h"
#include "platform/win32/win32_messages.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_sync.h"

namespace zyruninst {

// Sets all nine ports from the Win32 wrappers. Drivers is the store that asks the service control
// manager and the setup API.
Platform DefaultPlatform() {
    Platform p;
    p.Registry = &win32::DefaultRegistry();
    p.Messages = &win32::DefaultMessages();
    p.Sync = &win32::DefaultSync();
    p.Processes = &win32::DefaultProcesses();
    p.Files = &win32::DefaultFiles();
    p.Setup = &win32::DefaultDeviceSetup();
    p.Session = &win32::DefaultSessionControl();
    p.System = &win32::DefaultSystem();
    p.Drivers = &DefaultDriverStore();
    return p;
}

// Calls DefaultPlatform first, even when every port is given, and then keeps each non-null port
// and replaces each null one. With Platform{}, as the delete entry's DeletePorts passes, the
// result equals DefaultPlatform's. A caller that sets only Registry keeps that Registry and gets
// the other eight Win32 defaults.
Platform WithDefaults(const Platform& given) {
    const Platform d = DefaultPlatform();
    Platform p = given;
    p.Registry = p.Registry != nullptr ? p.Registry : d.Registry;
    p.Messages = p.Messages != nullptr ? p.Messages : d.Messages;
    p.Sync = p.Sync != nullptr ? p.Sync : d.Sync;
    p.Processes = p.Processes != nullptr ? p.Processes : d.Processes;
    p.Files = p.Files != nullptr ? p.Files : d.Files;
    p.Setup = p.Setup != nullptr ? p.Setup : d.Setup;
    p.Session = p.Session != nullptr ? p.Session : d.Session;
    p.System = p.System != nullptr ? p.System : d.System;
    p.Drivers = p.Drivers != nullptr ? p.Drivers : d.Drivers;
    return p;
}

} // namespace zyruninst
