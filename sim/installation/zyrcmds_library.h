// The command library as the simulated desktop has it installed: "ZYRCmds.dll" with its exports, the
// code linked into this process.
//
// An observer, when set, hears every call a program makes through the installed exports once the
// call returns ("NotifyEnable(0) -> 1"), so the simulator's timeline shows what the control center
// asked of the library, in order with what the driver did meanwhile. Calls made straight into the
// linked library (tests, the simulator's own set-up) are not heard. Two entries are the library's
// own functions and go unreported: DispatchCreate (the device's opening shows in the kernel's
// record) and the per-gesture look-up GetZYRGestureEventData (the actions it leads to are).
#pragma once

#include <functional>
#include <string>

namespace host {

class HostModules;

// Installs the command library with its 21 exports (file "ZYRCmds.dll"). HostModules can take it away
// again or hide one of its entry points.
void InstallZyrCmdsLibrary(HostModules& modules);

// The observer of calls through the installed exports; empty: none. Process-wide, like the library.
void SetZyrCmdsCallObserver(std::function<void(const std::string&)> observer);

} // namespace host
