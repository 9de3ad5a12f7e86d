// The control center on Windows: every port is the system's own, the desktop side included.
#include "ZYRCtrl/ctrl_platform.h"

#include "platform/win32/win32_desktop.h"
#include "platform/win32/win32_input.h"
#include "platform/win32/win32_messages.h"
#include "platform/win32/win32_modules.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_shell.h"
#include "platform/win32/win32_sync.h"
#include "platform/win32/win32_window.h"

namespace zyrctrl {

// Trace is left empty, so the Windows build reports no "timer" or "broadcast" lines.
Platform DefaultPlatform() {
    Platform platform;
    platform.Sync = &win32::DefaultSync();
    platform.Modules = &win32::DefaultModules();
    platform.Messages = &win32::DefaultMessages();
    platform.System = &win32::DefaultSystem();
    platform.Input = &win32::DefaultInput();
    // A non-null Desktop turns on the tray, menus and pointer. The host build leaves it null and
    // runs without them. Windows, Registry and Shell are likewise set only here.
    platform.Desktop = &win32::DefaultDesktop();
    platform.Windows = &win32::DefaultWindows();
    platform.Registry = &win32::DefaultRegistry();
    platform.Shell = &win32::DefaultShell();
    return platform;
}

} // namespace zyrctrl
