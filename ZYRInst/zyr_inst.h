// The installer library's exports (module name "QorInst.dll"): installing the driver's INF on the
// PS/2 pointing device, stopping the control center, and emptying the program folder. C linkage and
// narrow strings, as a setup program or RUNDLL32 calls them.
#pragma once

#include <cstdint>

#include "platform/ports/modules.h"
#include "platform/ports/window.h"

extern "C" {

// Installs the INF at `infPath`: 0 done, 1 done but a restart is needed, 2 failed.
std::uint32_t InstallINF(const char* infPath);

// RUNDLL32 entry: closes the control center's window titled "ZYRCtrl", terminates a remaining
// "ZYRCtrl.exe", then installs the INF whose full path is the command line (verbatim).
std::uint32_t ZYRInstall(ports::WindowHandle window, ports::ModuleHandle instance, const char* commandLine,
                         int show);

// 1 when a top-level window has exactly this title (it is remembered for CloseTaskApl), else 0.
std::int32_t CheckTaskApl(const char* title);

// Sends WM_CLOSE to the window CheckTaskApl finds and returns what it answered; 0 when none.
std::intptr_t CloseTaskApl(const char* title);

// Terminates the first process whose image name (without folder) equals `imageName`. 0 when no
// process list could be taken, otherwise nonzero.
std::int32_t TerminateTaskApl(const char* imageName);

// RUNDLL32 entry: deletes the files of the program folder and then the folder, when it is empty.
void Vurom_DeleteFile(ports::WindowHandle window, ports::ModuleHandle instance, const char* commandLine,
                      int show);

} // extern "C"
