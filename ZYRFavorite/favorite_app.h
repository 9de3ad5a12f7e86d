// The favourites library object and its two dialogs.
//
// CZYRFavoriteApp holds what lives as long as the library is loaded: the stored and the working
// list, the owner window given by SetFavoriteHWnd and the settings dialog's browseIdle flag. The
// pop-up (ZYRMenu) and the settings dialog (ZYRMenuSet) are modal and run on the caller's thread;
// only one of them is open at a time, and "Add more..." closes the pop-up before the settings
// dialog opens.
#pragma once

#include "ZYRFavorite/favorite_list.h"
#include "ZYRFavorite/favorite_list_box.h"
#include "ZYRFavorite/favorite_platform.h"

#include <string>

namespace zyrfav {

class CZYRFavoriteApp {
public:
    explicit CZYRFavoriteApp(const Platform& platform);
    // Only the base initialisation; reports success.
    bool InitInstance() { return true; }

    Platform platform;
    FavoriteList storedFavorites;
    FavoriteList workingFavorites;
    ports::WindowHandle ownerWindow = ports::kNoWindow;
    int browseIdle = 1;
};

// The library object, created on first use.
CZYRFavoriteApp& App();

// Drops the entries whose path is empty or names nothing that exists (later ones move up), asks the
// shell for each remaining file's icon, display name and type name, and appends one row per entry
// to `listBox` (display name, a line feed, type name) with the icon added to `images`. Row k then
// shows entry k.
void FillFavoriteList(const Platform& platform, FavoriteList* list, FavoriteListBox* listBox,
                      ports::ImageListHandle images);

// The open-file dialog for a program: 1 with *path when an executable (extension "EXE" in any case)
// of at most kMaxFavoritePath characters was chosen, 2 otherwise.
int BrowseForProgram(const Platform& platform, ports::WindowHandle owner, std::wstring* path);

// The pop-up that starts a favourite. Returns when it closed; runs the settings dialog when the user
// asked for it with "Add more...".
class ZYRMenu {
public:
    explicit ZYRMenu(CZYRFavoriteApp& app) : app_(app) {}
    void Run();

    bool closeOnDeactivate = false;
    bool settingsRequested = false;

private:
    static ports::IntPtr DialogProcedure(ports::WindowHandle dialog, std::uint32_t message,
                                         ports::WParam wParam, ports::LParam lParam);
    ports::IntPtr Handle(ports::WindowHandle dialog, std::uint32_t message, ports::WParam wParam,
                         ports::LParam lParam);
    void OnInitDialog(ports::WindowHandle dialog);
    void OnSelectionChange(ports::WindowHandle dialog);
    void OnActivateApp(ports::WindowHandle dialog, bool active);

    CZYRFavoriteApp& app_;
    FavoriteListBox listBox_;
    ports::ImageListHandle images_ = ports::kNoImageList;
};

// The settings dialog that edits the list.
class ZYRMenuSet {
public:
    explicit ZYRMenuSet(CZYRFavoriteApp& app) : app_(app) {}
    // The dialog's result: IDOK after Save, IDCANCEL otherwise.
    ports::IntPtr Run();

private:
    static ports::IntPtr DialogProcedure(ports::WindowHandle dialog, std::uint32_t message,
                                         ports::WParam wParam, ports::LParam lParam);
    ports::IntPtr Handle(ports::WindowHandle dialog, std::uint32_t message, ports::WParam wParam,
                         ports::LParam lParam);
    void OnInitDialog(ports::WindowHandle dialog);
    void Refill();
    void OnAdd();
    void OnModify();
    void OnDelete();
    void OnUp();
    void OnDown();

    CZYRFavoriteApp& app_;
    ports::WindowHandle dialog_ = ports::kNoWindow;
    FavoriteListBox listBox_;
    ports::ImageListHandle images_ = ports::kNoImageList;
};

} // namespace zyrfav
