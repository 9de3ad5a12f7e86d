// What the control center reaches of the platform.
//
// The control center touches the system only through these ports: named events, waits, threads
// and the refresh lock (sync), the three libraries (modules), its hidden window, messages and
// timers (messages), version and session facts (system), the current folder a started program
// runs in (input), and its desktop side: the tray, menus and pointer (desktop), other windows
// (windows), the registry and the shell. The Windows build hands it the Win32 wrappers; the host
// build one simulated user session; tests and the simulator may start it on ports of their own.
//
// `Trace`, when set, receives one line per observable step the ports do not show on their own:
// "timer" (a window timer started, killed or firing) and "broadcast" (the pad state posted to every
// window). It is called on the thread that made the step.
#pragma once

#include "platform/ports/desktop.h"
#include "platform/ports/input.h"
#include "platform/ports/messages.h"
#include "platform/ports/modules.h"
#include "platform/ports/registry.h"
#include "platform/ports/shell.h"
#include "platform/ports/sync.h"
#include "platform/ports/system.h"

#include <functional>
#include <string>

namespace zyrctrl {

struct Platform {
    ports::Sync* Sync = nullptr;
    ports::Modules* Modules = nullptr;
    ports::Messages* Messages = nullptr;
    ports::System* System = nullptr;
    ports::Input* Input = nullptr;
    // The desktop side (tray, menus, pointer, polling, power and sessions). When Desktop is null the
    // control center runs without it, as on a session with no shell.
    ports::Desktop* Desktop = nullptr;
    ports::Windows* Windows = nullptr;
    ports::Registry* Registry = nullptr;
    ports::Shell* Shell = nullptr;
    std::function<void(const std::string& kind, const std::string& text)> Trace;
};

// The ports of this build (host: the default user session and the default input, without a
// desktop).
Platform DefaultPlatform();

} // namespace zyrctrl
