// The host build's ports: the default simulated user session, the default input recorder and one
// process-wide recorder of the later parts.
#include "ZYRCtrl/ctrl_platform.h"

#include "platform/host/host_input.h"
#include "platform/host/host_user_desktop.h"

namespace zyrctrl {

Platform DefaultPlatform() {
    static RecordedLaterParts later;
    host::UserDesktop& desktop = host::DefaultUserDesktop();
    Platform platform;
    platform.Sync = &desktop.Sync();
    platform.Modules = &desktop.Modules();
    platform.Messages = &desktop.Messages();
    platform.System = &desktop.System();
    platform.Input = &host::DefaultInput();
    platform.Later = &later;
    return platform;
}

} // namespace zyrctrl
