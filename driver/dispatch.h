// The filter's class service callback.
#pragma once

#include "driver/device_context.h"

// Installed in place of the class driver's callback by the connect request. deviceObject is the
// filter device; start/end bound the batch of MOUSE_INPUT_DATA; consumed is the class driver's count.
VOID ServiceCallback(PVOID deviceObject, PVOID start, PVOID end, PVOID consumed);
