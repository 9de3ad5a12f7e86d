// The favourites library's exports (module "ZYRFavorite.dll", ordinals in ZYRFavorite.def).
//
// The control center binds these by name at run time: SetFavoriteHWnd once with its hidden main
// window, then FavoriteShow and FavoriteSetting from its favourites worker, one at a time. Each
// returns 1 when its modal window has closed. No failure of the library's own code leaves an
// export as an exception; such a call returns 0.
#pragma once

#include "platform/ports/window.h"

#include <cstdint>

extern "C" {

// Stores the owner of both dialogs. Returns 1.
std::int32_t SetFavoriteHWnd(ports::WindowHandle window);

// Reloads the list and runs the pop-up; returns when it (and a settings dialog opened from it)
// has closed. Returns 1.
std::int32_t FavoriteShow();

// Reloads the list and runs the settings dialog; returns when it has closed. Returns 1.
std::int32_t FavoriteSetting();
}
