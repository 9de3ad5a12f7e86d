// The process-wide simulated desktop that package libraries use when nobody hands them another.
//
// On Windows a library reaches the one registry, the one device namespace and the one window
// manager of its session. The host build mirrors that with one instance of each simulated service
// per process, created on first use and living until the process ends; the simulator and tests that
// want package code to share state with them (a seeded hive, the foreground window) drive these
// same instances. Tests that need isolation create their own instances and inject them instead.
#pragma once

#include "platform/host/host_desktop.h"
#include "platform/host/host_device_channel.h"
#include "platform/host/host_registry.h"

namespace host {

HostRegistry& DefaultRegistry();
HostDeviceChannel& DefaultDeviceChannel();
HostDesktop& DefaultDesktop();

} // namespace host
