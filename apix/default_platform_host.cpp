// The host build's ports: the process-wide simulated desktop.
#include "apix/apix_platform.h"

#include "platform/host/host_default.h"
#include "platform/host/host_input.h"
#include "platform/host/host_user_desktop.h"

namespace zyrapix {

Platform DefaultPlatform() {
    Platform platform;
    platform.Input = &host::DefaultInput();
    platform.Windows = &host::DefaultDesktop();
    platform.Messages = &host::DefaultUserDesktop().Messages();
    return platform;
}

} // namespace zyrapix
