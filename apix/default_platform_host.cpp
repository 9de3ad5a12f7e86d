// The host build's ports: the process-wide simulated desktop.
#include "apix/apix_platform.h"

#include "platform/host/host_default.h"
#include "platform/host/host_input.h"

namespace zyrapix {

Platform DefaultPlatform() {
    Platform platform;
    platform.Input = &host::DefaultInput();
    platform.Windows = &host::DefaultDesktop();
    return platform;
}

} // namespace zyrapix
