// The favourites library in the host build: its place among the simulated desktop's installed
// libraries and its dialog resources in the simulated dialog manager.
#pragma once

#include "platform/host/host_dialogs.h"
#include "platform/host/host_modules.h"

namespace zyrfav {

// The instance handle under which the host build keeps the library's dialog resources.
constexpr ports::ModuleHandle kHostInstance = ports::ModuleHandle{0x7FFA0000};

// Installs the library as "ZYRFavorite.dll" with its three exports.
void InstallZyrFavoriteLibrary(host::HostModules& modules);

// Registers both dialogs in all 30 languages for `instance` with `dialogs`.
void RegisterFavoriteResources(host::HostDialogs& dialogs, ports::ModuleHandle instance = kHostInstance);

} // namespace zyrfav
