// The hook library on Windows: the system's input, windows and window commands.
#include "apix/apix_platform.h"

#include "platform/win32/win32_input.h"
#include "platform/win32/win32_messages.h"
#include "platform/win32/win32_window.h"

namespace zyrapix {

Platform DefaultPlatform() {
    Platform platform;
    platform.Input = &win32::DefaultInput();
    platform.Windows = &win32::DefaultWindows();
    platform.Messages = &win32::DefaultMessages();
    return platform;
}

} // namespace zyrapix
