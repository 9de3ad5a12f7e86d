// The simulated user desktop's shell side: the notification-area icon, resource menus, the pointer,
// system metrics and parameters, the Windows folder, message boxes and session registration.
//
// State is real and kept here: the icon exists or not with its identifier, icon resource, tip and
// callback; a menu shown records its items and the item the user picks (scripted in advance) is
// posted to the owner as WM_COMMAND; a message box records its text and answers as scripted.
// Clicks on the icon are turned into the owner's callback message. Handles encode the resource
// number (icons 0x70000 + n, cursors 0x80000 + n) so a record names the resource it shows.
#pragma once

#include "platform/ports/desktop.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace host {

struct TrayIconState {
    bool Present = false;
    ports::WindowHandle Window = ports::kNoWindow;
    std::uint32_t Id = 0;
    std::uint32_t CallbackMessage = 0;
    int IconResource = 0;
    std::string Tip;
};

struct TrayMenuItem {
    std::uint32_t Command = 0; // 0: a separator
    std::string Text;
};

struct TrayMessageBox {
    std::string Text;
    std::string Caption;
    std::uint32_t Type = 0;
    int Answer = 0;
};

// One observable change, for a timeline: kind "tray", "cursor", "menu" or "msgbox".
struct DesktopEvent {
    std::string Kind;
    std::string Text;
};

constexpr std::uintptr_t kIconHandleBase = 0x70000;
constexpr std::uintptr_t kCursorHandleBase = 0x80000;
constexpr std::uintptr_t kMenuHandleBase = 0x60000;
constexpr std::uintptr_t kSubMenuFlag = 0x8000;

class HostUserShell final : public ports::Desktop {
public:
    // `messages` carries the callback and command posts.
    explicit HostUserShell(ports::Messages* messages);

    // ---- The port ----
    ports::Bool Shell_NotifyIconA(std::uint32_t message, const ports::NotifyIconDataA* data) override;
    ports::IconHandle LoadIconA(ports::ModuleHandle instance, int resource) override;
    ports::MenuHandle LoadMenuA(ports::ModuleHandle instance, int resource) override;
    ports::MenuHandle GetSubMenu(ports::MenuHandle menu, int position) override;
    ports::Bool TrackPopupMenu(ports::MenuHandle menu, std::uint32_t flags, int x, int y, int reserved,
                               ports::WindowHandle owner, const void* rect) override;
    ports::Bool DestroyMenu(ports::MenuHandle menu) override;
    ports::Bool SetForegroundWindow(ports::WindowHandle window) override;
    ports::Bool GetCursorPos(ports::Point* point) override;
    ports::CursorHandle LoadCursorA(ports::ModuleHandle instance, int resource) override;
    ports::CursorHandle SetCursor(ports::CursorHandle cursor) override;
    ports::Bool SetWindowPos(ports::WindowHandle window, ports::WindowHandle insertAfter, int x, int y,
                             int cx, int cy, std::uint32_t flags) override;
    int GetSystemMetrics(int index) override;
    ports::Bool SystemParametersInfoA(std::uint32_t action, std::uint32_t parameter, void* value,
                                      std::uint32_t winIni) override;
    std::uint32_t GetWindowsDirectoryA(char* buffer, std::uint32_t size) override;
    int MultiByteToWideChar(std::uint32_t codePage, std::uint32_t flags, const char* text, int length,
                            wchar_t* buffer, int size) override;
    int MessageBoxA(ports::WindowHandle owner, const char* text, const char* caption,
                    std::uint32_t type) override;
    ports::Bool WTSRegisterSessionNotification(ports::WindowHandle window, std::uint32_t flags) override;

    // ---- Resources ----
    // The menu resource `resource` of every module: one pop-up with these items.
    void AddMenu(int resource, std::vector<TrayMenuItem> items);
    // Icon and cursor resources that exist (LoadIconA/LoadCursorA fail for others).
    void AddIcons(const std::vector<int>& resources);
    void AddCursors(const std::vector<int>& resources);

    // ---- What the user and the system do ----
    // A mouse message on the icon: the owner gets its callback message. False when no icon shows.
    bool ClickTray(std::uint32_t mouseMessage);
    // The item the user picks in the next menu shown (0: the menu is dismissed).
    void PickNextMenuItem(std::uint32_t command);
    void SetCursorPos(int x, int y);
    void SetSwapButton(int swapped);
    void SetScreenSaverRunning(bool running);
    void SetWindowsDirectory(const std::string& folder);
    void SetMessageBoxAnswer(int answer);
    // The next `count` registrations fail.
    void FailSessionRegistrations(int count);

    // ---- What the package did ----
    TrayIconState Tray() const;
    int ShownCursorResource() const; // 0: none set
    std::vector<TrayMenuItem> LastMenu(int* resource = nullptr) const;
    std::vector<TrayMessageBox> MessageBoxes() const;
    int SessionRegistrations() const;
    bool WindowShownAt(ports::WindowHandle window, ports::Point* point) const;
    // The newest kEventLimit events, oldest first: a simulator run of any length streams them through
    // the observer and must not keep them all.
    static constexpr std::size_t kEventLimit = 4096;
    std::vector<DesktopEvent> Events() const;
    void SetObserver(std::function<void(const DesktopEvent&)> observer);

private:
    void Emit(DesktopEvent event);

    ports::Messages* messages_;
    mutable std::mutex mutex_;
    TrayIconState tray_;
    std::map<int, std::vector<TrayMenuItem>> menus_;
    std::vector<int> icons_;
    std::vector<int> cursors_;
    std::deque<std::uint32_t> picks_;
    int lastMenuResource_ = 0;
    std::vector<TrayMenuItem> lastMenu_;
    ports::Point cursorPos_{512, 384};
    int cursorResource_ = 0;
    int swap_ = 0;
    bool screenSaver_ = false;
    std::string windowsFolder_ = "C:\\Windows";
    int answer_ = ports::kIdOkAnswer;
    std::vector<TrayMessageBox> boxes_;
    int failRegistrations_ = 0;
    int registrations_ = 0;
    std::map<std::uintptr_t, ports::Point> placed_;
    std::deque<DesktopEvent> events_;
    std::function<void(const DesktopEvent&)> observer_;
};

} // namespace host
