// What the favourites library reaches of the platform, and how its one library object lives.
//
// The library touches the registry, the named events, the dialogs, the shell and the mouse input
// only through the ports named here. The Windows build hands it the Win32 wrappers; the host build
// the process-wide simulated desktop; tests and the simulator may start the library on ports of
// their own. The library object (CZYRFavoriteApp) is created on the first export call and lives
// until the library is unloaded.
#pragma once

#include "platform/ports/dialogs.h"
#include "platform/ports/input.h"
#include "platform/ports/modules.h"
#include "platform/ports/registry.h"
#include "platform/ports/shell.h"
#include "platform/ports/sync.h"

namespace zyrfav {

struct Platform {
    ports::Registry* Registry = nullptr;
    ports::Sync* Sync = nullptr;
    ports::Dialogs* Dialogs = nullptr;
    ports::Shell* Shell = nullptr;
    ports::Input* Input = nullptr;                   // the click that focuses a new pop-up; none when null
    ports::ModuleHandle Instance = ports::kNoModule; // where the dialog resources are
};

// The ports of this build (defined once per build: host or Win32).
Platform DefaultPlatform();

// Destroys the current library object and starts a fresh one on `platform`, as if the library had
// been loaded anew. Ports left null take the build's default.
void LoadLibraryOn(const Platform& platform);

// Destroys the library object as unloading the module does.
void UnloadLibrary();

} // namespace zyrfav
