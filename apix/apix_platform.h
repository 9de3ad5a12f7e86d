// What the hook library reaches of the platform, how its one library object lives, and what a test
// or the simulator may watch of it.
//
// The library touches the system only through the input port, the windows port (for the
// foreground window that window commands act on) and the messages port (ShowWindow). The host build hands it
// the process-wide simulated desktop; tests and the simulator may start it on ports of their own. The library
// object is created on the first entry call and destroyed at unload; unloading removes any hook still
// installed and releases keys the library still holds down, so nothing stays stuck after the
// control center goes.
#pragma once

#include "platform/ports/input.h"
#include "platform/ports/messages.h"
#include "platform/ports/window.h"

#include <cstdint>
#include <functional>
#include <string>

namespace zyrapix {

struct Platform {
    ports::Input* Input = nullptr;
    ports::Windows* Windows = nullptr;
    ports::Messages* Messages = nullptr;
};

// The ports of this build (host: the simulated desktop).
Platform DefaultPlatform();

// Unloads the current library object and starts a fresh one on `platform` (null ports take the
// build's default).
void LoadLibraryOn(const Platform& platform);
void UnloadLibrary();

// One call the library received, as it received it.
struct ReceivedCall {
    enum class Kind { ProcessMessage, SetHookFlag, UpdateApixData, SetHwnd, SetOsVersion, Hooks };
    Kind kind = Kind::ProcessMessage;
    std::int32_t action = 0; // ProcessMessage: the code; SetHookFlag: the kind; SetOsVersion: the class
    std::int32_t value = 0;  // SetHookFlag: the value; Hooks: 1 installed, 0 removed
    std::string path;        // ProcessMessage: the path as read from the buffer
    std::int32_t horizontalStep = 0;
    std::int32_t verticalStep = 0;
};

// Called after each entry call with what it received, on the calling thread (the simulator puts the
// calls into its timeline). Empty to stop.
void SetCallObserver(std::function<void(const ReceivedCall&)> observer);

// What the library keeps between calls, for tests.
struct LibraryState {
    ports::WindowHandle Window = ports::kNoWindow;
    std::int32_t OsClass = 0;
    bool MouseHook = false;
    bool KeyboardHook = false;
    bool AutoScroll = false;
    std::int32_t RefreshCount = 0;      // SetHookFlag (1, 2) calls
    std::int32_t UpdateCount = 0;       // UpdateApixData calls
    std::int32_t ActivePortEnable = -1; // master enable of the active port in the last settings
    bool SwitcherOpen = false;          // the fast-key task switcher holds Alt
};
LibraryState CurrentState();

} // namespace zyrapix
