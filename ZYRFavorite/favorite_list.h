// The favourites list: up to 20 programs, kept per user in the registry.
//
// Two lists live in the library: the stored one (as last read from or written to the registry; both
// windows start from it) and the working one that the settings dialog edits and that replaces the
// stored one only when the user saves. Slots at or above a list's count hold stale strings and are
// never shown or written.
//
// The registry key holds "IndexCount" (REG_DWORD) and one REG_SZ path per favourite named by its
// index in decimal. The command library reads the same key for the control center's count, so the
// names here must not change.
#pragma once

#include "platform/ports/registry.h"
#include "platform/ports/sync.h"

#include <cstdint>
#include <string>

namespace zyrfav {

constexpr int kFavoriteCapacity = 20;
// The longest path a favourite may have, in characters without the zero.
constexpr std::size_t kMaxFavoritePath = 260;

constexpr const wchar_t* kFavoriteKey = L"Software\\Morvanta\\Favorite";
constexpr const wchar_t* kIndexCountValue = L"IndexCount";
constexpr const wchar_t* kRegistryChangedEvent = L"Global\\QorWaitRegistryEvent";

struct FavoriteEntry {
    std::wstring path;        // stored in the registry
    std::wstring displayName; // the shell's display name, filled when a list is shown
    std::wstring typeName;    // the shell's type name, filled when a list is shown
};

struct FavoriteList {
    std::int32_t count = 0; // entries 0 .. count - 1 are valid; never above kFavoriteCapacity
    FavoriteEntry entries[kFavoriteCapacity];
};

// Reads the user's list into *stored. A key that cannot be opened leaves *stored as it was; a
// missing or non-DWORD "IndexCount" gives an empty list; a count above 20 loads the first 20. A path
// value that is missing, not a string, or longer than kMaxFavoritePath gives an empty path (the
// entry is then not shown, and dropped at the next save); a string stored without its zero is taken
// as it stands, and one with an inner zero is cut there.
void LoadFavorites(ports::Registry& registry, FavoriteList* stored);

// Replaces the user's key with `working` (count clamped to 0..20) and, when the key could be
// written, copies `working` into *stored and sets the control center's registry event (when it
// exists) so that it re-reads its settings. False when the key could not be created again after
// its deletion: then the stored list in the registry is lost, nothing is written and *stored keeps
// what it held.
bool SaveFavorites(ports::Registry& registry, ports::Sync& sync, const FavoriteList& working,
                   FavoriteList* stored);

// Removes entry `index` of `list`: later entries move up by one, the count decreases by one and the
// freed slot at the end is emptied. Nothing happens for an index outside the valid entries.
void RemoveFavoriteAt(FavoriteList* list, int index);

} // namespace zyrfav
