// The process-wide installation services of the simulated desktop (file system, process table,
// device manager over that file system and the default hive, session control) that the installer
// library and the uninstaller use when nobody hands them others. Created on first use, living until
// the process ends.
#pragma once

#include "platform/host/host_device_manager.h"
#include "platform/host/host_files.h"
#include "platform/host/host_processes.h"
#include "platform/host/host_session_control.h"

namespace host {

HostFiles& DefaultFiles();
HostProcesses& DefaultProcesses();
HostSessionControl& DefaultSessionControl();
HostDeviceManager& DefaultDeviceManager();

} // namespace host
