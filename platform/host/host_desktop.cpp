/*
 * Simulates a desktop's window manager for the host build. One mutex guards three things: a map of
 * window records keyed by handle, a front-first list of top-level windows, and a front-first child
 * list in each record. The port methods answer Win32-style queries from these records: class name,
 * title, z-order neighbours, visibility and foreground. The driving methods create, destroy,
 * retitle and raise windows, and each of these changes is appended to a log of DesktopChange
 * entries, which Describe turns into text. SiblingsOf, DestroyLocked and Record expect the caller
 * to hold the mutex already.
 */
#include "platform/host/host_desktop.h"

#include "platform/ports/messages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace host {

using ports::WindowHandle;

namespace {

std::uintptr_t Key(WindowHandle window) {
    return static_cast<std::uintptr_t>(window);
}

// Win32's copy rule for window strings: at most maxCount - 1 characters, always terminated.
int CopyOut(const std::string& text, char* buffer, int maxCount) {
    // A null buffer or a non-positive count writes nothing and reports zero characters.
    if (buffer == nullptr || maxCount <= 0) {
        return 0;
    }
    // With maxCount 4 and a text of "Notepad", n is 3: "Not" is copied, buffer[3] gets the
    // terminator, and the return is the copied count, not the full length.
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(maxCount - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

void Remove(std::vector<WindowHandle>* list, WindowHandle window) {
    // The erase-remove pair drops every occurrence of the handle, not only the first.
    list->erase(std::remove(list->begin(), list->end(), window), list->end());
}

} // namespace

std::string DesktopChange::Describe() const {
    char handle[32];
    // The # flag prints a 0x prefix for any non-zero handle; a zero handle prints as plain 0.
    std::snprintf(handle, sizeof(handle), "%#llx", static_cast<unsigned long long>(window));
    const std::string who = std::string(handle) + " [" + className + "] \"" + title + "\"";
    switch (kind) {
    case Kind::Create:
        return "window create " + who;
    case Kind::Destroy:
        return "window destroy " + who;
    case Kind::SetTitle:
        return "window title " + who;
    case Kind::Foreground:
        // A foreground change to no window has no record to name, so it reads "foreground none".
        return window == ports::kNoWindow ? std::string("foreground none") : "foreground " + who;
    }
    // Reached only for a kind value outside the enumerators.
    return std::string();
}

// ---- Internals (mutex held) ---------------------------------------------------------------------

std::vector<WindowHandle>* HostDesktop::SiblingsOf(WindowHandle window) {
    // Returns the vector holding the window in z-order: topLevel_ for a top-level window, its
    // parent's child list otherwise. It returns null when either the window or its parent record
    // is missing.
    auto it = windows_.find(Key(window));
    if (it == windows_.end()) {
        return nullptr;
    }
    if (it->second.parent == ports::kNoWindow) {
        return &topLevel_;
    }
    auto parent = windows_.find(Key(it->second.parent));
    return parent == windows_.end() ? nullptr : &parent->second.children;
}

void HostDesktop::DestroyLocked(WindowHandle window) {
    auto it = windows_.find(Key(window));
    if (it == windows_.end()) {
        return;
    }
    // The children are copied because each recursive call removes that child from this very vector
    // through SiblingsOf, which would invalidate a loop over the original.
    const std::vector<WindowHandle> children = it->second.children;
    for (WindowHandle child : children) {
        DestroyLocked(child);
    }
    // Recording before the erase lets the Destroy entry still carry class name and title. Because
    // of the recursion, the entries for descendants come before the parent's own entry.
    Record(DesktopChange::Kind::Destroy, window);
    if (std::vector<WindowHandle>* siblings = SiblingsOf(window)) {
        Remove(siblings, window);
    }
    windows_.erase(Key(window));
    // Destroying the foreground window clears it and logs a Foreground change naming no window.
    if (foreground_ == window) {
        foreground_ = ports::kNoWindow;
        Record(DesktopChange::Kind::Foreground, ports::kNoWindow);
    }
}

void HostDesktop::Record(DesktopChange::Kind kind, WindowHandle window) {
    DesktopChange change;
    change.kind = kind;
    change.window = window;
    // For a handle with no record, such as kNoWindow, the entry keeps empty class name and title.
    auto it = windows_.find(Key(window));
    if (it != windows_.end()) {
        change.className = it->second.className;
        change.title = it->second.title;
    }
    changes_.push_back(std::move(change));
}

// ---- The port -----------------------------------------------------------------------------------

WindowHandle HostDesktop::GetForegroundWindow() {
    std::lock_guard<std::mutex> lock(mutex_);
    return foreground_;
}

int HostDesktop::GetClassNameA(WindowHandle window, char* buffer, int maxCount) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = windows_.find(Key(window));
    if (it == windows_.end()) {
        if (buffer != nullptr && maxCount > 0) {
            buffer[0] = '\0';
        }
        return 0;
    }
    return CopyOut(it->second.className, buffer, maxCount);
}

int HostDesktop::GetWindowTextA(WindowHandle window, char* buffer, int maxCount) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = windows_.find(Key(window));
    if (it == windows_.end()) {
        if (buffer != nullptr && maxCount > 0) {
            buffer[0] = '\0';
        }
        return 0;
    }
    return CopyOut(it->second.title, buffer, maxCount);
}

WindowHandle HostDesktop::GetWindow(WindowHandle window, std::uint32_t command) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = windows_.find(Key(window));
    if (it == windows_.end()) {
        return ports::kNoWindow;
    }
    // The front child is the one created most recently, because CreateWindow inserts at the front.
    if (command == ports::kGwChild) {
        const std::vector<WindowHandle>& children = it->second.children;
        return children.empty() ? ports::kNoWindow : children.front();
    }
    if (command == ports::kGwOwner) {
        return ports::kNoWindow; // the simulated desktop has no owned windows
    }
    std::vector<WindowHandle>* siblings = SiblingsOf(window);
    if (siblings == nullptr || siblings->empty()) {
        return ports::kNoWindow;
    }
    auto at = std::find(siblings->begin(), siblings->end(), window);
    switch (command) {
    case ports::kGwHwndFirst:
        return siblings->front();
    case ports::kGwHwndLast:
        return siblings->back();
    case ports::kGwHwndNext:
        // Next of the last sibling and Prev of the first both give kNoWindow, as does a window
        // missing from its sibling list.
        return (at == siblings->end() || at + 1 == siblings->end()) ? ports::kNoWindow : *(at + 1);
    case ports::kGwHwndPrev:
        return (at == siblings->end() || at == siblings->begin()) ? ports::kNoWindow : *(at - 1);
    default:
        return ports::kNoWindow;
    }
}

WindowHandle HostDesktop::GetDesktopWindow() {
    return kDesktopWindow;
}

WindowHandle HostDesktop::GetTopWindow(WindowHandle window) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Both the null handle and the desktop handle stand for the top level itself.
    if (window == ports::kNoWindow || window == kDesktopWindow) {
        return topLevel_.empty() ? ports::kNoWindow : topLevel_.front();
    }
    auto it = windows_.find(Key(window));
    if (it == windows_.end() || it->second.children.empty()) {
        return ports::kNoWindow;
    }
    return it->second.children.front();
}

bool HostDesktop::IsWindowVisible(WindowHandle window) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Visible only when every window up to the top level is shown. The walk is bounded by the
    // number of windows, so a damaged parent chain cannot loop.
    for (std::size_t steps = 0; steps <= windows_.size(); ++steps) {
        auto it = windows_.find(Key(window));
        if (it == windows_.end() || !it->second.visible) {
            return false;
        }
        if (it->second.parent == ports::kNoWindow) {
            return true;
        }
        window = it->second.parent;
    }
    return false;
}

bool HostDesktop::SetWindowVisible(WindowHandle window, bool visible) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = windows_.find(Key(window));
    if (it == windows_.end()) {
        return false;
    }
    it->second.visible = visible;
    return true;
}

bool HostDesktop::SetShowCommand(WindowHandle window, std::int32_t command) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = windows_.find(Key(window));
    if (it == windows_.end()) {
        return false;
    }
    // Any show command other than kSwHide makes the window visible; the raw command is kept for
    // ShowCommand.
    it->second.visible = command != static_cast<std::int32_t>(ports::kSwHide);
    it->second.showCommand = command;
    return true;
}

std::int32_t HostDesktop::ShowCommand(WindowHandle window) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = windows_.find(Key(window));
    // An unknown window reports -1.
    return it == windows_.end() ? -1 : it->second.showCommand;
}

// ---- Driving the desktop ------------------------------------------------------------------------

WindowHandle HostDesktop::CreateWindow(const std::string& className, const std::string& title,
                                       WindowHandle parent) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A parent without a record refuses the creation with kNoWindow, and no handle is consumed.
    if (parent != ports::kNoWindow && windows_.find(Key(parent)) == windows_.end()) {
        return ports::kNoWindow;
    }
    // If nextHandle_ holds h, this window gets h and the next one h + 0x10.
    const WindowHandle window{nextHandle_};
    nextHandle_ += 0x10;
    Window record;
    record.className = className;
    record.title = title;
    record.parent = parent;
    windows_[Key(window)] = record;
    if (parent == ports::kNoWindow) {
        // New windows go to the front of their sibling list, so GetTopWindow and kGwChild return
        // them first.
        topLevel_.insert(topLevel_.begin(), window);
    } else {
        // The lookup through operator[] finds the existing parent record, since its presence was
        // checked above.
        std::vector<WindowHandle>& children = windows_[Key(parent)].children;
        children.insert(children.begin(), window);
    }
    Record(DesktopChange::Kind::Create, window);
    return window;
}

bool HostDesktop::DestroyWindow(WindowHandle window) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (windows_.find(Key(window)) == windows_.end()) {
        return false;
    }
    DestroyLocked(window);
    return true;
}

bool HostDesktop::SetWindowText(WindowHandle window, const std::string& title) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = windows_.find(Key(window));
    if (it == windows_.end()) {
        return false;
    }
    it->second.title = title;
    Record(DesktopChange::Kind::SetTitle, window);
    return true;
}

bool HostDesktop::SetForegroundWindow(WindowHandle window) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (window == ports::kNoWindow) {
        // Clearing the foreground always succeeds and is logged, even when nothing was in front.
        foreground_ = ports::kNoWindow;
        Record(DesktopChange::Kind::Foreground, window);
        return true;
    }
    auto it = windows_.find(Key(window));
    if (it == windows_.end()) {
        return false;
    }
    // The foreground is always a top-level window.
    WindowHandle top = window;
    // Climbs to the top-level ancestor; for example, a grandchild of top-level window T makes T
    // the foreground.
    while (windows_[Key(top)].parent != ports::kNoWindow) {
        top = windows_[Key(top)].parent;
    }
    // Raising moves that top-level window to the front of the z-order.
    Remove(&topLevel_, top);
    topLevel_.insert(topLevel_.begin(), top);
    foreground_ = top;
    Record(DesktopChange::Kind::Foreground, top);
    return true;
}

WindowHandle HostDesktop::OpenForeground(const std::string& className, const std::string& title) {
    // Creation and raising each take the lock separately, so another thread can act on the desktop
    // between the two steps.
    WindowHandle window = CreateWindow(className, title);
    SetForegroundWindow(window);
    return window;
}

bool HostDesktop::IsWindow(WindowHandle window) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return windows_.find(Key(window)) != windows_.end();
}

std::vector<WindowHandle> HostDesktop::TopLevelWindows() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy, so callers can walk it without holding the lock while windows change.
    return topLevel_;
}

std::vector<DesktopChange> HostDesktop::Changes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return changes_;
}

void HostDesktop::ClearChanges() {
    std::lock_guard<std::mutex> lock(mutex_);
    changes_.clear();
}

} // namespace host
