// The installer library on Windows: the system's registry, windows, messages, processes, files,
// device installation, session and the thread's last error.
#include "ZYRInst/inst_platform.h"
#include "platform/win32/win32_install.h"
#include "platform/win32/win32_messages.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_sync.h"
#include "platform/win32/win32_window.h"

namespace zyrinst {

Platform DefaultPlatform() {
    Platform p;
    p.Registry = &win32::DefaultRegistry();
    p.Windows = &win32::DefaultWindows();
    p.Messages = &win32::DefaultMessages();
    p.Processes = &win32::DefaultProcesses();
    p.Files = &win32::DefaultFiles();
    p.Setup = &win32::DefaultDeviceSetup();
    p.Session = &win32::DefaultSessionControl();
    p.Sync = &win32::DefaultSync();
    return p;
}

} // namespace zyrinst
