// The simulated desktop's windows: a list of top-level windows in z-order, their children, and the
// foreground window, behind the windows port.
//
// Tests and the simulator create windows with a class name and a title, bring one to the
// foreground, retitle or destroy them; package code sees them through the port exactly as it would
// see real windows: class names and titles copied into its buffers with the Win32 truncation rule,
// the first child through GetWindow. A handle stays valid until its window is destroyed; a
// destroyed window's children go with it, and destroying the foreground window leaves no
// foreground window (Windows then activates another one; the package never relies on which).
//
// Every change (create, destroy, retitle, foreground) is appended to a change log. Calls are
// serialised by one mutex, since the control center polls the foreground from its own thread.
#pragma once

#include "platform/ports/window.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace host {

struct DesktopChange {
    enum class Kind { Create, Destroy, SetTitle, Foreground };
    Kind kind = Kind::Create;
    ports::WindowHandle window = ports::kNoWindow;
    std::string className;
    std::string title;

    std::string Describe() const; // one line for a timeline
};

class HostDesktop final : public ports::Windows {
public:
    // ---- The port ----
    ports::WindowHandle GetForegroundWindow() override;
    int GetClassNameA(ports::WindowHandle window, char* buffer, int maxCount) override;
    int GetWindowTextA(ports::WindowHandle window, char* buffer, int maxCount) override;
    ports::WindowHandle GetWindow(ports::WindowHandle window, std::uint32_t command) override;
    ports::WindowHandle GetDesktopWindow() override;
    ports::WindowHandle GetTopWindow(ports::WindowHandle window) override;
    bool IsWindowVisible(ports::WindowHandle window) override;

    // The desktop window's handle (it is no entry of the window list).
    static constexpr ports::WindowHandle kDesktopWindow = ports::WindowHandle{0x10000};
    // Windows are created visible; a hidden window stays in the z-order and keeps its title.
    bool SetWindowVisible(ports::WindowHandle window, bool visible);
    // ShowWindow of the messages port on any window: shows or hides it (SW_HIDE hides) and keeps
    // the command, which ShowCommand answers (-1 when the window never had one or does not exist).
    bool SetShowCommand(ports::WindowHandle window, std::int32_t command);
    std::int32_t ShowCommand(ports::WindowHandle window) const;

    // ---- Driving the desktop (tests, simulator) ----
    // A new window on top of its siblings: top-level when parent is kNoWindow, else a child of
    // parent (kNoWindow returned when parent does not exist).
    ports::WindowHandle CreateWindow(const std::string& className, const std::string& title,
                                     ports::WindowHandle parent = ports::kNoWindow);
    bool DestroyWindow(ports::WindowHandle window);
    bool SetWindowText(ports::WindowHandle window, const std::string& title);
    // Brings a top-level window (or the top-level window of a child) to the top and makes it the
    // foreground window; kNoWindow clears the foreground.
    bool SetForegroundWindow(ports::WindowHandle window);
    // Convenience: a new top-level window that becomes the foreground window.
    ports::WindowHandle OpenForeground(const std::string& className, const std::string& title);

    bool IsWindow(ports::WindowHandle window) const;
    std::vector<ports::WindowHandle> TopLevelWindows() const; // topmost first
    std::vector<DesktopChange> Changes() const;
    void ClearChanges();

private:
    struct Window {
        std::string className;
        std::string title;
        ports::WindowHandle parent = ports::kNoWindow;
        std::vector<ports::WindowHandle> children; // topmost first
        bool visible = true;
        std::int32_t showCommand = -1;
    };

    std::vector<ports::WindowHandle>* SiblingsOf(ports::WindowHandle window);
    void DestroyLocked(ports::WindowHandle window);
    void Record(DesktopChange::Kind kind, ports::WindowHandle window);

    mutable std::mutex mutex_;
    std::map<std::uintptr_t, Window> windows_;
    std::vector<ports::WindowHandle> topLevel_; // topmost first
    ports::WindowHandle foreground_ = ports::kNoWindow;
    std::uintptr_t nextHandle_ = 0x10010;
    std::vector<DesktopChange> changes_;
};

} // namespace host
