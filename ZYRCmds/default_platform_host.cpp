// The host build's ports: the process-wide simulated desktop.
#include "ZYRCmds/cmds_platform.h"

#include "platform/host/host_default.h"

namespace zyrcmds {

Platform DefaultPlatform() {
    Platform platform;
    platform.Registry = &host::DefaultRegistry();
    platform.Device = &host::DefaultDeviceChannel();
    platform.Windows = &host::DefaultDesktop();
    return platform;
}

} // namespace zyrcmds
