// The host build's ports: the default simulated user session and the default input recorder, without
// a desktop (the simulator and the tests bring their own).
#include "ZYRCtrl/ctrl_platform.h"

#include "platform/host/host_input.h"
#include "platform/host/host_user_desktop.h"

namespace zyrctrl {

Platform DefaultPlatform() {
    host::UserDesktop& desktop = host::DefaultUserDesktop();
    Platform platform;
    platform.Sync = &desktop.Sync();
    platform.Modules = &desktop.Modules();
    platform.Messages = &desktop.Messages();
    platform.System = &desktop.System();
    platform.Input = &host::DefaultInput();
    return platform;
}

} // namespace zyrctrl
