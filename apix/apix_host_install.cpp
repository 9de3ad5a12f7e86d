/*
 * Registers the hook library's nine entry points under their exported names in the host's table of
 * installed libraries. Looking up "ZYRApix.dll" and one of those names on the simulated desktop
 * then reaches these functions directly.
 */
#include "apix/apix_host.h"

#include "apix/zyr_apix.h"

namespace zyrapix {

void InstallZyrApixLibrary(host::HostModules& modules) {
    modules.Install("ZYRApix.dll", {
                                       {"SetHwnd", host::Export(&SetHwnd)},
                                       {"SetApixOSVersion", host::Export(&SetApixOSVersion)},
                                       {"SetMouseHookEx", host::Export(&SetMouseHookEx)},
                                       {"SetKBHookEx", host::Export(&SetKBHookEx)},
                                       {"UnMouseHookEx", host::Export(&UnMouseHookEx)},
                                       {"UnKBHookEx", host::Export(&UnKBHookEx)},
                                       {"UpdateApixData", host::Export(&UpdateApixData)},
                                       {"SetHookFlag", host::Export(&SetHookFlag)},
                                       {"ProcessMessage", host::Export(&ProcessMessage)},
                                   });
}

} // namespace zyrapix
