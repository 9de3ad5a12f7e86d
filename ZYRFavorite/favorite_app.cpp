/*
 * Runs the favourites library: a process-wide app object made lazily under a mutex, the launcher
 * pop-up, the settings dialog and the helpers both dialogs share. Each dialog's Run stores a
 * thread-local pointer to its object before the modal dialog starts, so the static dialog
 * procedure can hand every message to that object's Handle. The pop-up fills its list from
 * storedFavorites and starts the program picked; the settings dialog edits a copy in
 * workingFavorites and writes it back only on Save. Ports the caller leaves null are taken from
 * DefaultPlatform.
 */
#include "ZYRFavorite/favorite_app.h"

#include "ZYRFavorite/favorite_resources.h"

#include <memory>
#include <mutex>
#include <utility>

namespace zyrfav {

namespace {

// One-shot timer id: 500 ms after the pop-up opens it sets closeOnDeactivate, so a deactivation
// during that first half second does not close the pop-up.
constexpr std::uintptr_t kArmTimer = 1;
constexpr std::uint32_t kArmDelayMs = 500;
constexpr int kIconSize = 32;
constexpr int kShowNormal = 1; // SW_SHOWNORMAL

// Longer than any path the dialog may give back, so that an over-long choice is seen and refused
// rather than cut by the buffer.
constexpr std::uint32_t kBrowseBufferLength = 1024;

// Guards creation, replacement and reset of gApp; the reference App returns is used after the lock
// is released.
std::mutex gAppMutex;
std::unique_ptr<CZYRFavoriteApp> gApp;

// The dialog whose procedure is running on this thread; the dialogs are modal and never nest.
thread_local ZYRMenu* tCurrentMenu = nullptr;
// Run saves the previous value and restores it once the dialog returns, so a nested Run on the
// same thread would not lose the outer dialog.
thread_local ZYRMenuSet* tCurrentMenuSet = nullptr;

// Fills each null port, and a kNoModule instance, from DefaultPlatform while keeping every value
// the caller gave; DefaultPlatform is called even when nothing is missing.
Platform WithDefaults(const Platform& given) {
    Platform platform = given;
    const Platform defaults = DefaultPlatform();
    if (platform.Registry == nullptr) {
        platform.Registry = defaults.Registry;
    }
    if (platform.Sync == nullptr) {
        platform.Sync = defaults.Sync;
    }
    if (platform.Dialogs == nullptr) {
        platform.Dialogs = defaults.Dialogs;
    }
    if (platform.Shell == nullptr) {
        platform.Shell = defaults.Shell;
    }
    if (platform.Input == nullptr) {
        platform.Input = defaults.Input;
    }
    if (platform.Instance == ports::kNoModule) {
        platform.Instance = defaults.Instance;
    }
    return platform;
}

// The text before the last backslash; empty when there is none.
std::wstring FolderOf(const std::wstring& path) {
    // Example: "C:\Apps\tool.exe" gives "C:\Apps"; "tool.exe" gives an empty string.
    const std::size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// A fixed-size wide field as a string, stopping at its end when it has no zero.
template <std::size_t N>
std::wstring FromField(const wchar_t (&field)[N]) {
    // Stops at the first zero or at N, so a field filled to the end without a terminator still
    // gives at most N characters.
    std::size_t length = 0;
    while (length < N && field[length] != L'\0') {
        ++length;
    }
    return std::wstring(field, length);
}

// Only ASCII a to z are raised, which is enough for BrowseForProgram to accept "exe", "Exe" and
// "EXE" alike.
std::wstring AsciiUpper(std::wstring text) {
    for (wchar_t& c : text) {
        if (c >= L'a' && c <= L'z') {
            c = static_cast<wchar_t>(c - L'a' + L'A');
        }
    }
    return text;
}

void CopyList(const FavoriteList& from, FavoriteList* to) {
    // The count is clamped into 0..kFavoriteCapacity (for example -3 becomes 0 and 25 becomes 20
    // if the capacity is 20), but all slots are copied, including those past the count.
    to->count = from.count < 0 ? 0 : (from.count > kFavoriteCapacity ? kFavoriteCapacity : from.count);
    for (int i = 0; i < kFavoriteCapacity; ++i) {
        to->entries[i] = from.entries[i];
    }
}

// In WM_COMMAND the low word carries the control id and the high word the notification code.
std::uint16_t LowWord(ports::WParam value) {
    return static_cast<std::uint16_t>(value & 0xFFFF);
}
std::uint16_t HighWord(ports::WParam value) {
    return static_cast<std::uint16_t>((value >> 16) & 0xFFFF);
}

// Forwards the three owner-draw messages to the list; true when one was handled.
bool OwnerDraw(FavoriteListBox& listBox, std::uint32_t message, ports::LParam lParam) {
    switch (message) {
    case ports::kWmMeasureItem:
        return listBox.OnMeasureItem(reinterpret_cast<ports::MeasureItemStruct*>(lParam));
    case ports::kWmDrawItem:
        return listBox.OnDrawItem(reinterpret_cast<const ports::DrawItemStruct*>(lParam));
    case ports::kWmDeleteItem:
        return listBox.OnDeleteItem(reinterpret_cast<const ports::DeleteItemStruct*>(lParam));
    default:
        return false;
    }
}

} // namespace

CZYRFavoriteApp::CZYRFavoriteApp(const Platform& given) : platform(WithDefaults(given)) {}

// The first call makes the app from an empty Platform(), so WithDefaults supplies whatever ports
// that leaves unset.
CZYRFavoriteApp& App() {
    std::lock_guard<std::mutex> lock(gAppMutex);
    if (!gApp) {
        gApp = std::make_unique<CZYRFavoriteApp>(Platform());
        gApp->InitInstance();
    }
    return *gApp;
}

// Replaces any existing app; the old one's lists and owner window are destroyed with it.
void LoadLibraryOn(const Platform& platform) {
    std::lock_guard<std::mutex> lock(gAppMutex);
    gApp = std::make_unique<CZYRFavoriteApp>(platform);
    gApp->InitInstance();
}

// After this, the next App() call makes a fresh app with default ports.
void UnloadLibrary() {
    std::lock_guard<std::mutex> lock(gAppMutex);
    gApp.reset();
}

// ---- Shared by both dialogs ---------------------------------------------------------------------

void FillFavoriteList(const Platform& platform, FavoriteList* list, FavoriteListBox* listBox,
                      ports::ImageListHandle images) {
    if (list->count > kFavoriteCapacity) {
        list->count = kFavoriteCapacity;
    }
    int i = 0;
    // Does not advance i after a removal, because RemoveFavoriteAt moves the next entry into slot
    // i and lowers the count.
    while (i < list->count) {
        FavoriteEntry& entry = list->entries[i];
        if (entry.path.empty() || platform.Shell->PathFileExistsW(entry.path.c_str()) == 0) {
            RemoveFavoriteAt(list, i);
            continue; // the next entry is now at i
        }
        ports::ShFileInfoW info;
        const std::uintptr_t found = platform.Shell->SHGetFileInfoW(
            entry.path.c_str(), 0, &info, sizeof(info),
            ports::kShgfiIcon | ports::kShgfiDisplayName | ports::kShgfiTypeName | ports::kShgfiLargeIcon);
        // -1 means no icon for this row.
        int image = -1;
        if (found != 0 && info.Icon != ports::kNoIcon) {
            // Index -1 appends the icon, and the returned index becomes this row's image.
            image = platform.Dialogs->ImageList_ReplaceIcon(images, -1, info.Icon);
            platform.Dialogs->DestroyIcon(info.Icon); // the image list keeps its own copy
        }
        entry.displayName = found != 0 ? FromField(info.DisplayName) : std::wstring();
        entry.typeName = found != 0 ? FromField(info.TypeName) : std::wstring();
        // The row text is display name and type name joined by a line feed, for example
        // "Notepad\nApplication".
        const int row = listBox->AddRow(entry.displayName + L"\n" + entry.typeName);
        listBox->SetRowImage(row, image);
        ++i;
    }
}

int BrowseForProgram(const Platform& platform, ports::WindowHandle owner, std::wstring* path) {
    wchar_t file[kBrowseBufferLength] = {};
    wchar_t windowsFolder[ports::kMaxPath] = {};
    // If the Windows folder cannot be found, InitialDir is left null and the dialog chooses its
    // own start folder.
    if (platform.Shell->SHGetFolderPathW(owner, ports::kCsidlWindows, ports::kNullHandle, 0, windowsFolder) !=
        ports::kSOk) {
        windowsFolder[0] = L'\0';
    }
    // Each filter string ends in a zero, and the literal's own terminator ends the list with a
    // second zero.
    static const wchar_t kFilter[] = L"Executable(*.exe)\0*.exe\0";
    ports::OpenFileNameW ofn;
    ofn.Owner = owner;
    ofn.Filter = kFilter;
    ofn.FilterIndex = 1;
    ofn.File = file;
    ofn.MaxFile = kBrowseBufferLength;
    ofn.InitialDir = windowsFolder[0] != L'\0' ? windowsFolder : nullptr;
    ofn.Flags = ports::kOfnHideReadOnly | ports::kOfnNoDereferenceLinks | ports::kOfnPathMustExist |
                ports::kOfnFileMustExist | ports::kOfnExplorer;
    // A cancelled or failed dialog returns 2 and leaves *path untouched.
    if (platform.Dialogs->GetOpenFileNameW(&ofn) == 0) {
        return 2;
    }
    // Forces a terminator so the string below never reads past the buffer.
    file[kBrowseBufferLength - 1] = L'\0';
    const std::wstring chosen(file);
    if (chosen.size() > kMaxFavoritePath) {
        return 2;
    }
    // Example: "C:\x\a.b.exe" gives name "a.b.exe" and extension "exe", which passes after
    // AsciiUpper.
    const std::size_t slash = chosen.rfind(L'\\');
    const std::wstring name = slash == std::wstring::npos ? chosen : chosen.substr(slash + 1);
    const std::size_t dot = name.rfind(L'.');
    const std::wstring extension = dot == std::wstring::npos ? name : name.substr(dot + 1);
    if (AsciiUpper(extension) != L"EXE") {
        return 2;
    }
    *path = chosen;
    return 1;
}

// ---- The pop-up ---------------------------------------------------------------------------------

void ZYRMenu::Run() {
    const Platform& platform = app_.platform;
    ZYRMenu* outer = tCurrentMenu;
    tCurrentMenu = this;
    platform.Dialogs->DialogBoxParamW(platform.Instance, kPopupDialogId, app_.ownerWindow,
                                      &ZYRMenu::DialogProcedure, 0);
    tCurrentMenu = outer;
    // The image list lives only while the dialog is open; OnInitDialog makes a new one on every
    // Run.
    if (images_ != ports::kNoImageList) {
        platform.Dialogs->ImageList_Destroy(images_);
        images_ = ports::kNoImageList;
    }
    // The settings dialog opens only after the pop-up has fully ended and tCurrentMenu is
    // restored, so the two dialogs never run at once.
    if (settingsRequested) {
        ZYRMenuSet settings(app_);
        settings.Run();
    }
}

ports::IntPtr ZYRMenu::DialogProcedure(ports::WindowHandle dialog, std::uint32_t message,
                                       ports::WParam wParam, ports::LParam lParam) {
    // A message arriving while no pop-up is running on this thread gets 0, meaning not handled.
    return tCurrentMenu != nullptr ? tCurrentMenu->Handle(dialog, message, wParam, lParam) : 0;
}

ports::IntPtr ZYRMenu::Handle(ports::WindowHandle dialog, std::uint32_t message, ports::WParam wParam,
                              ports::LParam lParam) {
    ports::Dialogs& dialogs = *app_.platform.Dialogs;
    switch (message) {
    case ports::kWmInitDialog:
        OnInitDialog(dialog);
        return 1;
    case ports::kWmTimer:
        // Killing the timer right away makes it fire only once per pop-up.
        if (wParam == kArmTimer) {
            dialogs.KillTimer(dialog, kArmTimer);
            closeOnDeactivate = true;
        }
        return 1;
    case ports::kWmCommand:
        if (LowWord(wParam) == kPopupList && HighWord(wParam) == ports::kLbnSelChange) {
            OnSelectionChange(dialog);
        } else if (LowWord(wParam) == kPopupAddMore && HighWord(wParam) == ports::kBnClicked) {
            settingsRequested = true;
            dialogs.EndDialog(dialog, ports::kIdOk);
        } else if (LowWord(wParam) == ports::kIdCancel) {
            dialogs.EndDialog(dialog, ports::kIdCancel);
        }
        return 1;
    case ports::kWmActivateApp:
        OnActivateApp(dialog, wParam != 0);
        return 0;
    default:
        // Any other message is handled only if it is one of the three owner-draw messages.
        return OwnerDraw(listBox_, message, lParam) ? 1 : 0;
    }
}

void ZYRMenu::OnInitDialog(ports::WindowHandle dialog) {
    ports::Dialogs& dialogs = *app_.platform.Dialogs;
    // Both flags are reset at each open, so a settings request from an earlier pop-up is not
    // carried over.
    closeOnDeactivate = false;
    settingsRequested = false;
    // The top-left corner 2 pixels left of and above the cursor, the size unchanged.
    ports::Point cursor;
    dialogs.GetCursorPos(&cursor);
    dialogs.SetWindowPos(dialog, ports::kNoWindow, cursor.X - 2, cursor.Y - 2, 0, 0,
                         ports::kSwpNoSize | ports::kSwpNoZOrder | ports::kSwpShowWindow);
    // 32-by-32 colour icons with masks, starting empty and growing one image at a time.
    images_ = dialogs.ImageList_Create(kIconSize, kIconSize, ports::kIlcColor32 | ports::kIlcMask, 0, 1);
    listBox_.Attach(&dialogs, dialog, kPopupList);
    listBox_.SetImageList(images_, kIconSize);
    // Fills from storedFavorites itself, so entries whose files are gone are dropped from the
    // stored list too, and row k then matches entry k when a row is picked.
    FillFavoriteList(app_.platform, &app_.storedFavorites, &listBox_, images_);
    dialogs.SetTimer(dialog, kArmTimer, kArmDelayMs);
}

void ZYRMenu::OnSelectionChange(ports::WindowHandle dialog) {
    const Platform& platform = app_.platform;
    const int row = listBox_.Selection();
    // The selection is checked against both the list and the capacity before it indexes entries.
    if (row < 0 || row >= app_.storedFavorites.count || row >= kFavoriteCapacity) {
        return;
    }
    const std::wstring path = app_.storedFavorites.entries[row].path;
    // The program's folder becomes the current directory before the start; for a path with no
    // backslash an empty string is passed.
    platform.Shell->SetCurrentDirectoryW(FolderOf(path).c_str());
    if (!path.empty()) {
        ports::ShellExecuteInfoW info;
        info.Mask = ports::kSeeMaskDefault;
        info.Owner = ports::kNoWindow;
        info.Verb = nullptr;
        info.File = path.c_str();
        info.Parameters = nullptr;
        info.Directory = nullptr;
        info.Show = kShowNormal;
        platform.Shell->ShellExecuteExW(&info); // a failed start closes the pop-up all the same
    }
    platform.Dialogs->EndDialog(dialog, ports::kIdOk);
}

void ZYRMenu::OnActivateApp(ports::WindowHandle dialog, bool active) {
    const Platform& platform = app_.platform;
    if (active) {
        // No click is sent once "Add more..." has been chosen, since the pop-up is closing, nor
        // when there is no input port.
        if (settingsRequested || platform.Input == nullptr) {
            return;
        }
        // A click of the primary button at the cursor gives the new pop-up the input focus (the
        // cursor lies on its caption).
        const bool swapped = platform.Dialogs->GetSystemMetrics(ports::kSmSwapButton) != 0;
        platform.Input->mouse_event(swapped ? ports::kMouseEventRightDown : ports::kMouseEventLeftDown, 0, 0,
                                    0, 0);
        platform.Input->mouse_event(swapped ? ports::kMouseEventRightUp : ports::kMouseEventLeftUp, 0, 0, 0,
                                    0);
        return;
    }
    // Closes only after the arm timer has fired, so an early loss of activation leaves the pop-up
    // open.
    if (closeOnDeactivate) {
        platform.Dialogs->EndDialog(dialog, ports::kIdCancel);
    }
}

// ---- The settings dialog ------------------------------------------------------------------------

ports::IntPtr ZYRMenuSet::Run() {
    const Platform& platform = app_.platform;
    ZYRMenuSet* outer = tCurrentMenuSet;
    tCurrentMenuSet = this;
    const ports::IntPtr result = platform.Dialogs->DialogBoxParamW(
        platform.Instance, kSettingsDialogId, app_.ownerWindow, &ZYRMenuSet::DialogProcedure, 0);
    tCurrentMenuSet = outer;
    if (images_ != ports::kNoImageList) {
        platform.Dialogs->ImageList_Destroy(images_);
        images_ = ports::kNoImageList;
    }
    return result;
}

ports::IntPtr ZYRMenuSet::DialogProcedure(ports::WindowHandle dialog, std::uint32_t message,
                                          ports::WParam wParam, ports::LParam lParam) {
    return tCurrentMenuSet != nullptr ? tCurrentMenuSet->Handle(dialog, message, wParam, lParam) : 0;
}

ports::IntPtr ZYRMenuSet::Handle(ports::WindowHandle dialog, std::uint32_t message, ports::WParam wParam,
                                 ports::LParam lParam) {
    switch (message) {
    case ports::kWmInitDialog:
        OnInitDialog(dialog);
        return 1;
    case ports::kWmCommand:
        // Only button clicks are handled; any other command notification returns 0.
        if (HighWord(wParam) != ports::kBnClicked) {
            return 0;
        }
        switch (LowWord(wParam)) {
        case kSettingsAdd:
            OnAdd();
            break;
        case kSettingsModify:
            OnModify();
            break;
        case kSettingsDelete:
            OnDelete();
            break;
        case kSettingsUp:
            OnUp();
            break;
        case kSettingsDown:
            OnDown();
            break;
        case kSettingsSave:
            // Writes the working list to the registry and copies it into storedFavorites before
            // the dialog closes.
            SaveFavorites(*app_.platform.Registry, *app_.platform.Sync, app_.workingFavorites,
                          &app_.storedFavorites);
            app_.platform.Dialogs->EndDialog(dialog, ports::kIdOk);
            break;
        case kSettingsCancel:
            app_.platform.Dialogs->EndDialog(dialog, ports::kIdCancel);
            break;
        default:
            return 0;
        }
        return 1;
    default:
        return OwnerDraw(listBox_, message, lParam) ? 1 : 0;
    }
}

void ZYRMenuSet::OnInitDialog(ports::WindowHandle dialog) {
    ports::Dialogs& dialogs = *app_.platform.Dialogs;
    // Kept so the open-file dialog from Add and Modify can be owned by this window.
    dialog_ = dialog;
    images_ = dialogs.ImageList_Create(kIconSize, kIconSize, ports::kIlcColor32 | ports::kIlcMask, 0, 1);
    listBox_.Attach(&dialogs, dialog, kSettingsList);
    listBox_.SetImageList(images_, kIconSize);
    // Edits work on a copy; Cancel leaves storedFavorites as it was.
    CopyList(app_.storedFavorites, &app_.workingFavorites);
    Refill();
    // Centred on the desktop.
    ports::Rect rect;
    // If the window rectangle cannot be read, the dialog stays where it opened.
    if (dialogs.GetWindowRect(dialog, &rect) != 0) {
        const int width = rect.Right - rect.Left;
        const int height = rect.Bottom - rect.Top;
        dialogs.SetWindowPos(dialog, ports::kNoWindow,
                             (dialogs.GetSystemMetrics(ports::kSmCxScreen) - width) / 2,
                             (dialogs.GetSystemMetrics(ports::kSmCyScreen) - height) / 2, 0, 0,
                             ports::kSwpNoSize | ports::kSwpNoZOrder);
    }
}

void ZYRMenuSet::Refill() {
    // Clears the rows and every image (index -1 removes all), so the image indexes restart from 0
    // for the new rows.
    listBox_.RemoveAllRows();
    app_.platform.Dialogs->ImageList_Remove(images_, -1);
    FillFavoriteList(app_.platform, &app_.workingFavorites, &listBox_, images_);
}

void ZYRMenuSet::OnAdd() {
    // browseIdle is 0 while an open-file dialog is up, so a second Add or Modify during it returns
    // at once.
    if (app_.browseIdle != 1) {
        return;
    }
    app_.browseIdle = 0;
    std::wstring path;
    if (BrowseForProgram(app_.platform, dialog_, &path) == 1) {
        // The row count is used as the next free slot; after Refill the rows match the working
        // entries one to one.
        const int rows = listBox_.RowCount();
        if (rows < kFavoriteCapacity) {
            FavoriteEntry& entry = app_.workingFavorites.entries[rows];
            // Resets the display and type names; Refill fills them in again from the shell.
            entry = FavoriteEntry();
            entry.path = path;
            app_.workingFavorites.count = rows + 1;
            Refill();
        }
        // With 20 rows the program is dropped.
    }
    app_.browseIdle = 1;
}

void ZYRMenuSet::OnModify() {
    const int row = listBox_.Selection();
    if (row < 0 || row >= kFavoriteCapacity || row >= app_.workingFavorites.count || app_.browseIdle != 1) {
        return;
    }
    app_.browseIdle = 0;
    std::wstring path;
    if (BrowseForProgram(app_.platform, dialog_, &path) == 1) {
        app_.workingFavorites.entries[row].path = path;
        Refill();
        // Reselects the changed row, since Refill cleared the selection.
        listBox_.Select(row);
    }
    app_.browseIdle = 1;
}

void ZYRMenuSet::OnDelete() {
    const int row = listBox_.Selection();
    const int rows = listBox_.RowCount();
    if (row < 0 || row >= rows || row >= app_.workingFavorites.count) {
        return;
    }
    // Moves later entries up one slot before the list is redrawn.
    RemoveFavoriteAt(&app_.workingFavorites, row);
    app_.workingFavorites.count = rows - 1;
    Refill();
}

void ZYRMenuSet::OnUp() {
    const int row = listBox_.Selection();
    if (row <= 0 || row >= app_.workingFavorites.count) {
        return;
    }
    // Swapping and then selecting row - 1 keeps the moved entry selected, for example row 3
    // becomes row 2.
    std::swap(app_.workingFavorites.entries[row], app_.workingFavorites.entries[row - 1]);
    Refill();
    listBox_.Select(row - 1);
}

void ZYRMenuSet::OnDown() {
    const int row = listBox_.Selection();
    const int rows = listBox_.RowCount();
    // Row + 1 must be below both the row count and the entry count, so the last row cannot move
    // down.
    if (row < 0 || row >= rows - 1 || row + 1 >= app_.workingFavorites.count) {
        return;
    }
    std::swap(app_.workingFavorites.entries[row], app_.workingFavorites.entries[row + 1]);
    Refill();
    listBox_.Select(row + 1);
}

} // namespace zyrfav
