/*
 * Implements the desktop port over recorded state held under one mutex: the tray icon, registered
 * menus, icon and cursor resources, scripted menu picks and message-box answers, and window
 * placements. Handles are a base plus the resource number, not pointers. LoadIconA, LoadMenuA and
 * LoadCursorA encode a resource, and SetCursor, TrackPopupMenu and Shell_NotifyIconA decode it
 * again. Observable changes go through Emit, which appends to a bounded history and then calls the
 * observer outside the lock. Posts to an owner window go through the messages port and are skipped
 * when it is null.
 */
#include "platform/host/host_user_shell.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace host {

namespace {

bool Contains(const std::vector<int>& list, int value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The tip is read up to its first NUL. When the array holds none, all sizeof Tip bytes are taken,
// so the read never goes past the field.
std::string TipOf(const ports::NotifyIconDataA& data) {
    const char* end = static_cast<const char*>(std::memchr(data.Tip, 0, sizeof data.Tip));
    return std::string(data.Tip, end == nullptr ? sizeof data.Tip : static_cast<std::size_t>(end - data.Tip));
}

// Reverses LoadIconA's encoding: 0x70005 gives 5, and any handle at or below kIconHandleBase gives
// 0.
int IconResourceOf(ports::IconHandle icon) {
    const auto value = static_cast<std::uintptr_t>(icon);
    return value > kIconHandleBase ? static_cast<int>(value - kIconHandleBase) : 0;
}

} // namespace

HostUserShell::HostUserShell(ports::Messages* messages) : messages_(messages) {}

// The observer is copied under the lock and called after the lock is released. An observer that
// calls back into this shell therefore does not deadlock on mutex_, and a concurrent SetObserver
// cannot replace the function mid-call.
void HostUserShell::Emit(DesktopEvent event) {
    std::function<void(const DesktopEvent&)> observer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The history is capped at kEventLimit: the oldest event is dropped before a new one is
        // appended.
        if (events_.size() >= kEventLimit) {
            events_.pop_front();
        }
        events_.push_back(event);
        observer = observer_;
    }
    if (observer) {
        observer(event);
    }
}

ports::Bool HostUserShell::Shell_NotifyIconA(std::uint32_t message, const ports::NotifyIconDataA* data) {
    // The size field must match this port's struct exactly; otherwise the call fails without
    // recording an event.
    if (data == nullptr || data->Size != sizeof(ports::NotifyIconDataA)) {
        return 0;
    }
    std::string text;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only one icon is tracked. A call matches it only when the icon is present with the same
        // window and id.
        const bool same = tray_.Present && tray_.Window == data->Window && tray_.Id == data->Id;
        switch (message) {
        case ports::kNimAdd:
            if (same) {
                return 0; // already there: Windows refuses a second add
            }
            // An add for a different window or id replaces the previous icon wholesale, resetting
            // callback, icon resource and tip before the flags below fill them in.
            tray_ = TrayIconState{};
            tray_.Present = true;
            tray_.Window = data->Window;
            tray_.Id = data->Id;
            break;
        case ports::kNimModify:
            if (!same) {
                return 0;
            }
            break;
        case ports::kNimDelete:
            if (!same) {
                return 0;
            }
            tray_ = TrayIconState{};
            text = "deleted";
            break;
        default:
            return 0;
        }
        // The flags choose which fields add and modify copy. On modify, unset flags keep the
        // earlier values; on add, they keep the zeroed defaults. The event reads, for example,
        // "added 3" or "icon 3", with the resource from this call or an earlier one.
        if (message != ports::kNimDelete) {
            if ((data->Flags & ports::kNifMessage) != 0) {
                tray_.CallbackMessage = data->CallbackMessage;
            }
            if ((data->Flags & ports::kNifIcon) != 0) {
                tray_.IconResource = IconResourceOf(data->Icon);
            }
            if ((data->Flags & ports::kNifTip) != 0) {
                tray_.Tip = TipOf(*data);
            }
            text = std::string(message == ports::kNimAdd ? "added" : "icon") + " " +
                   std::to_string(tray_.IconResource);
        }
    }
    // The event is emitted after the lock is released; a delete reports just "deleted".
    Emit({"tray", text});
    return 1;
}

ports::IconHandle HostUserShell::LoadIconA(ports::ModuleHandle /*instance*/, int resource) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only resources registered by AddIcons load; resource 5 gives handle 0x70005.
    if (resource <= 0 || !Contains(icons_, resource)) {
        return ports::kNoIcon;
    }
    return ports::IconHandle{kIconHandleBase + static_cast<std::uintptr_t>(resource)};
}

ports::MenuHandle HostUserShell::LoadMenuA(ports::ModuleHandle /*instance*/, int resource) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Resources at or above kSubMenuFlag (0x8000) are refused so the handle's sub-menu bit stays
    // free; menu 2 becomes 0x60002.
    if (resource <= 0 || resource >= static_cast<int>(kSubMenuFlag) || menus_.count(resource) == 0) {
        return ports::kNoMenu;
    }
    return ports::MenuHandle{kMenuHandleBase + static_cast<std::uintptr_t>(resource)};
}

ports::MenuHandle HostUserShell::GetSubMenu(ports::MenuHandle menu, int position) {
    const auto value = static_cast<std::uintptr_t>(menu);
    // Each menu has one pop-up, at position 0. Its handle is the menu handle with kSubMenuFlag
    // set, so 0x60002 becomes 0x68002. A handle that already carries the flag is refused.
    if (position != 0 || value <= kMenuHandleBase || (value & kSubMenuFlag) != 0) {
        return ports::kNoMenu;
    }
    return ports::MenuHandle{value | kSubMenuFlag};
}

ports::Bool HostUserShell::TrackPopupMenu(ports::MenuHandle menu, std::uint32_t /*flags*/, int x, int y,
                                          int /*reserved*/, ports::WindowHandle owner, const void* /*rect*/) {
    const auto value = static_cast<std::uintptr_t>(menu);
    // Only flagged handles from GetSubMenu can be shown. Clearing the flag and subtracting the
    // base recovers the resource: 0x68002 gives 2.
    if ((value & kSubMenuFlag) == 0 || value <= kMenuHandleBase) {
        return 0;
    }
    const int resource = static_cast<int>((value & ~kSubMenuFlag) - kMenuHandleBase);
    std::uint32_t pick = 0;
    std::string text;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = menus_.find(resource);
        if (found == menus_.end()) {
            return 0;
        }
        lastMenuResource_ = resource;
        lastMenu_ = found->second;
        // Each shown menu consumes one scripted pick, oldest first; with none queued the menu is
        // dismissed.
        if (!picks_.empty()) {
            pick = picks_.front();
            picks_.pop_front();
        }
        text = "menu " + std::to_string(resource) + " at " + std::to_string(x) + "," + std::to_string(y);
        bool known = false;
        // Separators (command 0) are left out of the event text and never match a pick.
        for (const TrayMenuItem& item : found->second) {
            if (item.Command != 0) {
                text += " [" + item.Text + "]";
                known = known || item.Command == pick;
            }
        }
        if (!known) {
            pick = 0; // a pick that is not on this menu dismisses it
        }
        text += pick == 0 ? " dismissed" : " chose " + std::to_string(pick);
    }
    Emit({"menu", text});
    // The command is posted as WM_COMMAND with the command in wParam, after the lock is released
    // and after Emit, so observers see the menu event before the command arrives.
    if (pick != 0 && messages_ != nullptr) {
        messages_->PostMessageA(owner, ports::kWmCommand, pick, 0);
    }
    return 1;
}

ports::Bool HostUserShell::DestroyMenu(ports::MenuHandle menu) {
    // No menu state is freed; any handle above the menu base is accepted.
    return static_cast<std::uintptr_t>(menu) > kMenuHandleBase ? 1 : 0;
}

ports::Bool HostUserShell::SetForegroundWindow(ports::WindowHandle window) {
    return window == ports::kNoWindow ? 0 : 1;
}

ports::Bool HostUserShell::GetCursorPos(ports::Point* point) {
    if (point == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    *point = cursorPos_;
    return 1;
}

ports::CursorHandle HostUserShell::LoadCursorA(ports::ModuleHandle /*instance*/, int resource) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The standard arrow always loads; other cursors must first be registered with AddCursors.
    if (resource <= 0 || (resource != ports::kIdcArrow && !Contains(cursors_, resource))) {
        return ports::kNoCursorHandle;
    }
    return ports::CursorHandle{kCursorHandleBase + static_cast<std::uintptr_t>(resource)};
}

ports::CursorHandle HostUserShell::SetCursor(ports::CursorHandle cursor) {
    const auto value = static_cast<std::uintptr_t>(cursor);
    // A null or foreign handle and the arrow itself both count as the normal shape, resource 0.
    int resource = value > kCursorHandleBase ? static_cast<int>(value - kCursorHandleBase) : 0;
    if (resource == ports::kIdcArrow) {
        resource = 0; // the standard arrow: the normal shape
    }
    int previous = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        previous = cursorResource_;
        cursorResource_ = resource;
    }
    // An event is emitted only when the shape changes, so setting the same cursor again leaves no
    // trace.
    if (previous != resource) {
        Emit({"cursor", resource == 0 ? std::string("normal") : "shape " + std::to_string(resource)});
    }
    // Returns the previous cursor re-encoded, or kNoCursorHandle when the normal shape was shown,
    // even if the arrow was set explicitly.
    return previous == 0 ? ports::kNoCursorHandle
                         : ports::CursorHandle{kCursorHandleBase + static_cast<std::uintptr_t>(previous)};
}

ports::Bool HostUserShell::SetWindowPos(ports::WindowHandle window, ports::WindowHandle /*insertAfter*/,
                                        int x, int y, int /*cx*/, int /*cy*/, std::uint32_t /*flags*/) {
    if (window == ports::kNoWindow) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the position is kept, keyed by the handle value; a later call for the same window
    // overwrites it.
    placed_[static_cast<std::uintptr_t>(window)] = ports::Point{x, y};
    return 1;
}

int HostUserShell::GetSystemMetrics(int index) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the swap-button metric is modelled; every other index reads 0.
    return index == ports::kSmSwapButton ? swap_ : 0;
}

ports::Bool HostUserShell::SystemParametersInfoA(std::uint32_t action, std::uint32_t /*parameter*/,
                                                 void* value, std::uint32_t /*winIni*/) {
    // Only the screen-saver query is answered, and value must point to a ports::Bool.
    if (action != ports::kSpiGetScreenSaverRunning || value == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    *static_cast<ports::Bool*>(value) = screenSaver_ ? 1 : 0;
    return 1;
}

std::uint32_t HostUserShell::GetWindowsDirectoryA(char* buffer, std::uint32_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto length = static_cast<std::uint32_t>(windowsFolder_.size());
    // When buffer is null or too small, the call returns the size needed including the terminator.
    // On success it returns the copied length without it. For C:\Windows that is 11 and then 10.
    if (buffer == nullptr || size <= length) {
        return length + 1;
    }
    std::memcpy(buffer, windowsFolder_.c_str(), length + 1);
    return length;
}

// The simulated system's ANSI code page is UTF-8 (its menus and texts are UTF-8), so both code pages
// decode UTF-8. A wide character here is a whole code point; a byte that starts no valid sequence
// becomes U+FFFD, as the system's conversion does without its strict flag.
int HostUserShell::MultiByteToWideChar(std::uint32_t codePage, std::uint32_t /*flags*/, const char* text,
                                       int length, wchar_t* buffer, int size) {
    // A length of -1 means NUL-terminated and counts the terminator, so the result includes a wide
    // NUL. A size of 0 asks only for the needed count.
    if (text == nullptr || length == 0 || length < -1 || size < 0 || (size > 0 && buffer == nullptr) ||
        (codePage != ports::kCpAcp && codePage != ports::kCpUtf8)) {
        return 0;
    }
    const auto bytes = reinterpret_cast<const unsigned char*>(text);
    const std::size_t count = length == -1 ? std::strlen(text) + 1 : static_cast<std::size_t>(length);
    std::wstring out;
    for (std::size_t i = 0; i < count;) {
        const unsigned char lead = bytes[i];
        // The lead byte's high bits give the number of continuation bytes: 0xxxxxxx none, 110xxxxx
        // one, 1110xxxx two, 11110xxx three. Any other lead, including a stray continuation byte,
        // is invalid.
        int extra = lead < 0x80             ? 0
                    : (lead & 0xE0) == 0xC0 ? 1
                    : (lead & 0xF0) == 0xE0 ? 2
                    : (lead & 0xF8) == 0xF0 ? 3
                                            : -1;
        std::uint32_t point = extra == 0   ? lead
                              : extra == 1 ? (lead & 0x1Fu)
                              : extra == 2 ? (lead & 0x0Fu)
                                           : (lead & 0x07u);
        // The whole sequence must lie inside count, so a sequence cut off at the end is invalid.
        bool valid = extra >= 0 && i + static_cast<std::size_t>(extra) < count;
        for (int k = 1; valid && k <= extra; ++k) {
            const unsigned char next = bytes[i + static_cast<std::size_t>(k)];
            valid = (next & 0xC0) == 0x80;
            point = (point << 6) | (next & 0x3Fu);
        }
        static const std::uint32_t kSmallest[4] = {0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms, values above U+10FFFF and surrogate code points. For example, C0
        // 80 decodes to 0, which is below 0x80 and so is rejected.
        valid = valid && point >= kSmallest[extra] && point <= 0x10FFFF && (point < 0xD800 || point > 0xDFFF);
        if (!valid) {
            out.push_back(static_cast<wchar_t>(0xFFFD));
            // An invalid sequence yields one U+FFFD and advances a single byte. A truncated E2 82
            // therefore yields two U+FFFD.
            ++i;
            continue;
        }
        out.push_back(static_cast<wchar_t>(point));
        i += static_cast<std::size_t>(extra) + 1;
    }
    const int needed = static_cast<int>(out.size());
    if (size == 0) {
        return needed;
    }
    // If the buffer cannot hold the whole result, the call returns 0 and writes nothing.
    if (needed > size) {
        return 0;
    }
    std::copy(out.begin(), out.end(), buffer);
    return needed;
}

int HostUserShell::MessageBoxA(ports::WindowHandle /*owner*/, const char* text, const char* caption,
                               std::uint32_t type) {
    TrayMessageBox record;
    // A null caption is recorded as "Error" and a null text as empty. The scripted answer in force
    // at the call is stored with the record and returned.
    record.Text = text == nullptr ? "" : text;
    record.Caption = caption == nullptr ? "Error" : caption;
    record.Type = type;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        record.Answer = answer_;
        boxes_.push_back(record);
    }
    Emit({"msgbox", "\"" + record.Text + "\" / \"" + record.Caption + "\" type " + std::to_string(type)});
    return record.Answer;
}

ports::Bool HostUserShell::WTSRegisterSessionNotification(ports::WindowHandle window,
                                                          std::uint32_t /*flags*/) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A null window fails without using up a scripted failure. Other calls first use up the count
    // from FailSessionRegistrations, and only then count successes.
    if (window == ports::kNoWindow) {
        return 0;
    }
    if (failRegistrations_ > 0) {
        --failRegistrations_;
        return 0;
    }
    ++registrations_;
    return 1;
}

void HostUserShell::AddMenu(int resource, std::vector<TrayMenuItem> items) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A second AddMenu for the same resource replaces its items.
    menus_[resource] = std::move(items);
}

void HostUserShell::AddIcons(const std::vector<int>& resources) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Duplicates are kept; LoadIconA only asks whether a resource is present.
    icons_.insert(icons_.end(), resources.begin(), resources.end());
}

void HostUserShell::AddCursors(const std::vector<int>& resources) {
    std::lock_guard<std::mutex> lock(mutex_);
    cursors_.insert(cursors_.end(), resources.begin(), resources.end());
}

bool HostUserShell::ClickTray(std::uint32_t mouseMessage) {
    TrayIconState tray;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The icon is copied under the lock, and the post is made outside it.
        tray = tray_;
    }
    if (!tray.Present || messages_ == nullptr) {
        return false;
    }
    // wParam carries the icon id and lParam the mouse message.
    return messages_->PostMessageA(tray.Window, tray.CallbackMessage, tray.Id, mouseMessage) != 0;
}

void HostUserShell::PickNextMenuItem(std::uint32_t command) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Picks queue up, and each later TrackPopupMenu call consumes one.
    picks_.push_back(command);
}

void HostUserShell::SetCursorPos(int x, int y) {
    std::lock_guard<std::mutex> lock(mutex_);
    cursorPos_ = ports::Point{x, y};
}

void HostUserShell::SetSwapButton(int swapped) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Any nonzero value is stored as 1, which GetSystemMetrics returns.
    swap_ = swapped != 0 ? 1 : 0;
}

void HostUserShell::SetScreenSaverRunning(bool running) {
    std::lock_guard<std::mutex> lock(mutex_);
    screenSaver_ = running;
}

void HostUserShell::SetWindowsDirectory(const std::string& folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    windowsFolder_ = folder;
}

void HostUserShell::SetMessageBoxAnswer(int answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answer_ = answer;
}

void HostUserShell::FailSessionRegistrations(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    failRegistrations_ = count;
}

TrayIconState HostUserShell::Tray() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return tray_;
}

int HostUserShell::ShownCursorResource() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cursorResource_;
}

std::vector<TrayMenuItem> HostUserShell::LastMenu(int* resource) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (resource != nullptr) {
        *resource = lastMenuResource_;
    }
    return lastMenu_;
}

std::vector<TrayMessageBox> HostUserShell::MessageBoxes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return boxes_;
}

int HostUserShell::SessionRegistrations() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return registrations_;
}

bool HostUserShell::WindowShownAt(ports::WindowHandle window, ports::Point* point) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = placed_.find(static_cast<std::uintptr_t>(window));
    if (found == placed_.end()) {
        return false;
    }
    if (point != nullptr) {
        *point = found->second;
    }
    return true;
}

std::vector<DesktopEvent> HostUserShell::Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::vector<DesktopEvent>(events_.begin(), events_.end());
}

void HostUserShell::SetObserver(std::function<void(const DesktopEvent&)> observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The observer runs on whichever thread calls Emit, outside the lock.
    observer_ = std::move(observer);
}

} // namespace host
