// The deferred-deletion library "ZYRUninst.dll": the uninstaller copies it to the temporary folder
// and names its entry in RunOnce, so that at the next logon, when nothing of the package runs any
// more, RUNDLL32 calls it once to empty the program folder.
#pragma once

#include "ZYRUninst/uninst_platform.h"
#include "platform/ports/modules.h"
#include "platform/ports/window.h"

extern "C" {

// RUNDLL32 entry; every argument is ignored. Deletes the package's own files (package_files.h) in
// the program folder "Morvanta" under the program-files folder, then the folder when it is empty.
// Nothing in that folder that the package did not put there is touched. Once the filter "ZYR" is
// out of use it deletes the filter's service, "System32\drivers\ZYR.sys" in the Windows folder and
// the package's INF in the driver store; while the filter is in use it schedules itself again for
// the next logon instead.
void ZYR_DeleteFile(ports::WindowHandle window, ports::ModuleHandle instance, const char* commandLine,
                    int show);

} // extern "C"

namespace zyruninst {

// Starts the library on `platform` (null ports: the build's defaults), as a fresh load would.
void LoadDeleteLibraryOn(const Platform& platform);

} // namespace zyruninst
