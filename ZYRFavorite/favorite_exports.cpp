#include "ZYRFavorite/zyr_favorite.h"

#include "ZYRFavorite/favorite_app.h"

#include <exception>

// Only failures of the library's own code (memory exhaustion in a string) are caught here. Anything
// else thrown through an export is the host's own teardown of a blocked thread and must pass.

extern "C" {

std::int32_t SetFavoriteHWnd(ports::WindowHandle window) {
    try {
        zyrfav::App().ownerWindow = window;
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

std::int32_t FavoriteShow() {
    try {
        zyrfav::CZYRFavoriteApp& app = zyrfav::App();
        zyrfav::LoadFavorites(*app.platform.Registry, &app.storedFavorites);
        zyrfav::ZYRMenu menu(app);
        menu.Run();
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

std::int32_t FavoriteSetting() {
    try {
        zyrfav::CZYRFavoriteApp& app = zyrfav::App();
        zyrfav::LoadFavorites(*app.platform.Registry, &app.storedFavorites);
        zyrfav::ZYRMenuSet settings(app);
        settings.Run();
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}
}
