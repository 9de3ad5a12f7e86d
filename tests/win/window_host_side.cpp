/*
 * Supplies the simulated-desktop side of the window-port contract tests, with each instance owning
 * its own host desktop and creating windows in it.
 */
#include "platform/host/host_desktop.h"
#include "tests/win/window_sides.h"

namespace {

class HostWindowSide final : public WindowSide {
public:
    ports::Windows& Port() override { return desktop_; }
    ports::WindowHandle Make(const std::string& className, const std::string& title,
                             ports::WindowHandle parent) override {
        return desktop_.CreateWindow(className, title, parent);
    }

private:
    host::HostDesktop desktop_;
};

} // namespace

std::unique_ptr<WindowSide> MakeHostWindowSide() {
    return std::make_unique<HostWindowSide>();
}
