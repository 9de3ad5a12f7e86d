// The control center on Windows: the system's sync objects, libraries, messages, system facts and
// input. The tray, the gesture cursor and the light timer are not built yet; their calls are kept
// by the recorder, as on the host, so the program runs without them.
#include "ZYRCtrl/ctrl_platform.h"

#include "platform/win32/win32_input.h"
#include "platform/win32/win32_messages.h"
#include "platform/win32/win32_modules.h"
#include "platform/win32/win32_sync.h"

namespace zyrctrl {

Platform DefaultPlatform() {
    static RecordedLaterParts* const later = new RecordedLaterParts();
    Platform platform;
    platform.Sync = &win32::DefaultSync();
    platform.Modules = &win32::DefaultModules();
    platform.Messages = &win32::DefaultMessages();
    platform.System = &win32::DefaultSystem();
    platform.Input = &win32::DefaultInput();
    platform.Later = later;
    return platform;
}

} // namespace zyrctrl
