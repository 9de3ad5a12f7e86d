#include "ZYRFavorite/zyr_favorite.h"

#include "ZYRFavorite/favorite_app.h"
#include "shared/export_boundary.h"

// Each export returns 0 rather than let an exception unwind into the control center
// (shared/export_boundary.h); the dialogs' waits are where the host's teardown of a blocked thread
// passes through.

extern "C" {

std::int32_t SetFavoriteHWnd(ports::WindowHandle window) {
    return zyr::AtExportBoundary(0, [&]() -> std::int32_t {
        zyrfav::App().ownerWindow = window;
        return 1;
    });
}

std::int32_t FavoriteShow() {
    return zyr::AtExportBoundary(0, []() -> std::int32_t {
        zyrfav::CZYRFavoriteApp& app = zyrfav::App();
        zyrfav::LoadFavorites(*app.platform.Registry, &app.storedFavorites);
        zyrfav::ZYRMenu menu(app);
        menu.Run();
        return 1;
    });
}

std::int32_t FavoriteSetting() {
    return zyr::AtExportBoundary(0, []() -> std::int32_t {
        zyrfav::CZYRFavoriteApp& app = zyrfav::App();
        zyrfav::LoadFavorites(*app.platform.Registry, &app.storedFavorites);
        zyrfav::ZYRMenuSet settings(app);
        settings.Run();
        return 1;
    });
}
}
