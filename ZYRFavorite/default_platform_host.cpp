// The host build's ports: the process-wide simulated desktop.
#include "ZYRFavorite/favorite_host.h"
#include "ZYRFavorite/favorite_platform.h"
#include "ZYRFavorite/favorite_resources.h"
#include "ZYRFavorite/zyr_favorite.h"

#include "platform/host/host_default.h"
#include "platform/host/host_input.h"
#include "platform/host/host_shell.h"
#include "platform/host/host_user_desktop.h"

#include <vector>

namespace zyrfav {

// Maps each export name to its function, so that a by-name lookup in the simulated module table
// reaches the library's real entry points.
void InstallZyrFavoriteLibrary(host::HostModules& modules) {
    modules.Install("ZYRFavorite.dll", {{"SetFavoriteHWnd", host::Export(&SetFavoriteHWnd)},
                                        {"FavoriteShow", host::Export(&FavoriteShow)},
                                        {"FavoriteSetting", host::Export(&FavoriteSetting)}});
}

void RegisterFavoriteResources(host::HostDialogs& dialogs, ports::ModuleHandle instance) {
    // The table holds kFavoriteLanguageCount entries; exactly that many are copied into the vector
    // and passed along with FavoriteDialogTemplate.
    const std::uint16_t* languages = FavoriteLanguages();
    dialogs.RegisterDialogResources(instance,
                                    std::vector<std::uint16_t>(languages, languages + kFavoriteLanguageCount),
                                    &FavoriteDialogTemplate);
}

Platform DefaultPlatform() {
    // A function-local static runs the lambda once, on the first call, and C++ makes that
    // initialisation thread-safe; later calls skip it, so the resources are never registered
    // twice.
    static const bool registered = [] {
        RegisterFavoriteResources(host::DefaultDialogs(), kHostInstance);
        // The lambda is stored, not called here, so the language is read from the default user
        // desktop whenever the dialogs ask for it.
        host::DefaultDialogs().SetUiLanguageSource(
            [] { return host::DefaultUserDesktop().System().GetUserDefaultUILanguage(); });
        return true;
    }();
    (void)registered;
    // Every port points at a process-wide default object, so all Platform values returned here
    // share one simulated desktop.
    Platform platform;
    platform.Registry = &host::DefaultRegistry();
    platform.Sync = &host::DefaultUserDesktop().Sync();
    platform.Dialogs = &host::DefaultDialogs();
    platform.Shell = &host::DefaultShell();
    platform.Input = &host::DefaultInput();
    platform.Instance = kHostInstance;
    return platform;
}

} // namespace zyrfav
