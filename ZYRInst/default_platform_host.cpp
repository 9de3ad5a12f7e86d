// The installer library on the host: the process-wide simulated desktop.
#include "ZYRInst/inst_platform.h"
#include "platform/host/host_default.h"
#include "platform/host/host_install_default.h"
#include "platform/host/host_user_desktop.h"

namespace zyrinst {

// Sets all eight ports, so the library's WithDefaults never finds a null slot here. Messages and
// Sync come from the one user desktop object; the other six come from the host's process-wide
// defaults.
Platform DefaultPlatform() {
    Platform p;
    p.Registry = &host::DefaultRegistry();
    p.Windows = &host::DefaultDesktop();
    p.Messages = &host::DefaultUserDesktop().Messages();
    p.Processes = &host::DefaultProcesses();
    p.Files = &host::DefaultFiles();
    p.Setup = &host::DefaultDeviceManager();
    p.Session = &host::DefaultSessionControl();
    p.Sync = &host::DefaultUserDesktop().Sync();
    return p;
}

} // namespace zyrinst
