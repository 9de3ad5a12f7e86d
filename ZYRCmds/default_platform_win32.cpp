// The Windows build's ports: the system's registry, device namespace and window manager.
#include "ZYRCmds/cmds_platform.h"

#include "platform/win32/win32_device_channel.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_window.h"

namespace zyrcmds {

Platform DefaultPlatform() {
    Platform platform;
    platform.Registry = &win32::DefaultRegistry();
    platform.Device = &win32::DefaultDeviceChannel();
    platform.Windows = &win32::DefaultWindows();
    return platform;
}

} // namespace zyrcmds
