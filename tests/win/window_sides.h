// The two desktops the window port's contract runs on: each makes windows its own way and hands
// them to the test through the port.
#pragma once

#include "platform/ports/window.h"

#include <memory>
#include <string>

class WindowSide {
public:
    virtual ~WindowSide() = default;
    virtual ports::Windows& Port() = 0;
    // A visible window of `className` (registered by the side when needed) titled `title`; a child
    // of `parent` unless that is kNoWindow.
    virtual ports::WindowHandle Make(const std::string& className, const std::string& title,
                                     ports::WindowHandle parent) = 0;
};

// The simulated desktop (window_host_side.cpp, built without the Windows headers, whose macros
// rename the host desktop's members).
std::unique_ptr<WindowSide> MakeHostWindowSide();
