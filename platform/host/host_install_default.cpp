/*
 * Provides the process-wide file system, process table, session control and device manager as
 * function-local statics, each built on its first call.
 */
#include "platform/host/host_install_default.h"

#include "platform/host/host_default.h"

namespace host {

HostFiles& DefaultFiles() {
    static HostFiles files;
    return files;
}

HostProcesses& DefaultProcesses() {
    static HostProcesses processes;
    return processes;
}

HostSessionControl& DefaultSessionControl() {
    static HostSessionControl session;
    return session;
}

HostDeviceManager& DefaultDeviceManager() {
    // Building it also creates the default file system and the default hive first.
    static HostDeviceManager devices(DefaultFiles(), DefaultRegistry());
    return devices;
}

} // namespace host
