// The hook library on the simulated desktop: installs "ZYRApix.dll" with its nine entry points in
// the host's table of installed libraries, so the control center binds it by name as on Windows.
#pragma once

#include "platform/host/host_modules.h"

namespace zyrapix {

void InstallZyrApixLibrary(host::HostModules& modules);

} // namespace zyrapix
