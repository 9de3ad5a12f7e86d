// The command library as the simulated desktop has it installed: "ZYRCmds.dll" with its exports,
// the code linked into this process.
#include "ZYRCmds/zyr_cmds.h"
#include "platform/host/host_modules.h"

namespace host {

// Registers the command library's exports with the simulated module table, each export name paired
// with the function of that name linked into this process. Package code that looks up one of these
// names through HostModules therefore reaches this process's own functions.
void InstallZyrCmdsLibrary(HostModules& modules) {
    // All twenty-one exports are installed in one call under the module name "ZYRCmds.dll". The
    // strings on the left are the names callers look up, so renaming an entry changes the name it
    // is found under.
    modules.Install("ZYRCmds.dll",
                    {
                        {"DispatchCreate", Export(&DispatchCreate)},
                        {"CreateZYRGestureEventToKernel", Export(&CreateZYRGestureEventToKernel)},
                        {"CreateZYRScrollEventToKernel", Export(&CreateZYRScrollEventToKernel)},
                        {"CreateZYRSolvaneEventToKernel", Export(&CreateZYRSolvaneEventToKernel)},
                        {"GetZYRGestureEventData", Export(&GetZYRGestureEventData)},
                        {"SwapButton", Export(&SwapButton)},
                        {"UpdateRegistry", Export(&UpdateRegistry)},
                        {"DisableWhenUSBMouse", Export(&DisableWhenUSBMouse)},
                        {"SetOsVersion", Export(&SetOsVersion)},
                        {"DisableWhenType", Export(&DisableWhenType)},
                        {"NotifyEnable", Export(&NotifyEnable)},
                        {"WriteMainRegistry", Export(&WriteMainRegistry)},
                        {"GetDebugData", Export(&GetDebugData)},
                        {"SuspendEnableKernelData", Export(&SuspendEnableKernelData)},
                        {"GetUIDisplay", Export(&GetUIDisplay)},
                        {"GetKBCData", Export(&GetKBCData)},
                        {"SmartMotionSlowDown", Export(&SmartMotionSlowDown)},
                        {"APGestureSelect", Export(&APGestureSelect)},
                        {"LightSetting", Export(&LightSetting)},
                        {"ABS_ModeSetting", Export(&ABS_ModeSetting)},
                        {"GetHIDMouseIgnore", Export(&GetHIDMouseIgnore)},
                    });
}

} // namespace host
