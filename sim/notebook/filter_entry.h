// The package's filter driver entry point, when the filter is part of the program.
#pragma once

#include "platform/kernel/wdm_host.h"

namespace sim {

// DriverEntry of driver/.
PDRIVER_INITIALIZE FilterEntryPoint();

} // namespace sim
