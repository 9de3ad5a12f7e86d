#include "platform/host/host_default.h"

namespace host {

// Function-local statics: created on first use, so no static-initialisation order between the
// package libraries and these services matters.
HostRegistry& DefaultRegistry() {
    static HostRegistry registry;
    return registry;
}

HostDeviceChannel& DefaultDeviceChannel() {
    static HostDeviceChannel channel;
    return channel;
}

HostDesktop& DefaultDesktop() {
    static HostDesktop desktop;
    return desktop;
}

} // namespace host
