// The uninstaller on the host: the process-wide simulated desktop.
#include "ZYRUninst/driver_store_host.h"
#include "ZYRUninst/uninst_platform.h"
#include "platform/host/host_default.h"
#include "platform/host/host_install_default.h"
#include "platform/host/host_user_desktop.h"

namespace zyruninst {

// Sets all nine ports. Messages, Sync and System come from the one user desktop object; the driver
// store answers from the same default accessors that Setup, Registry and Files use.
Platform DefaultPlatform() {
    Platform p;
    p.Registry = &host::DefaultRegistry();
    p.Messages = &host::DefaultUserDesktop().Messages();
    p.Sync = &host::DefaultUserDesktop().Sync();
    p.Processes = &host::DefaultProcesses();
    p.Files = &host::DefaultFiles();
    p.Setup = &host::DefaultDeviceManager();
    p.Session = &host::DefaultSessionControl();
    p.System = &host::DefaultUserDesktop().System();
    // A function-local static is built on the first call only, so every later call hands out the
    // same store.
    static HostDriverStore drivers(host::DefaultDeviceManager(), host::DefaultRegistry(),
                                   host::DefaultFiles());
    p.Drivers = &drivers;
    return p;
}

// When all nine ports are given, the copy is returned before DefaultPlatform runs, so the static
// driver store is not built. Otherwise each null slot takes the default and each given port is
// kept. For example, a test that passes only Files keeps its own Files and gets the eight
// defaults.
Platform WithDefaults(const Platform& given) {
    Platform p = given;
    if (p.Registry && p.Messages && p.Sync && p.Processes && p.Files && p.Setup && p.Session && p.System &&
        p.Drivers) {
        return p;
    }
    const Platform d = DefaultPlatform();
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
