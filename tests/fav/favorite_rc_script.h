// The resource script of ZYRFavorite.dll, written from the same tables the host's dialog manager
// builds the favourites dialogs from (ZYRFavorite/favorite_resources.h).
//
// The script is committed as ZYRFavorite/favorite_resources.rc, so the Windows build needs no host
// program; gen_favorite_rc writes it again after the tables change, and a host test fails while the
// committed copy differs from what the tables give.
#pragma once

#include <string>

namespace zyrfav {

// The whole script, UTF-8, one DIALOGEX per dialog and language in table order.
std::string FavoriteResourceScript();

// Where the committed copy lives, relative to the source tree.
constexpr const char* kFavoriteResourceScriptPath = "ZYRFavorite/favorite_resources.rc";

} // namespace zyrfav
