// The hook library object and its nine entry points.
//
// One object exists while the library is loaded; it is made on the first entry call. A mutex
// serialises every entry: ProcessMessage comes from the control center's API worker while its UI
// thread and other workers send settings and flags. The call observer runs after the lock is
// released, so an observer may look at the library's state.
//
// Held keys are the hazard here: the task switcher of the fast keys keeps Alt down between calls
// (open, steps, release come as separate actions). If the release never comes -- the control center
// closes, the hooks are removed -- Alt would stay down for the whole desktop, so removing the
// keyboard hook and unloading both release it.
//
// No exception leaves an entry point into the control center: each returns 0 instead
// (shared/export_boundary.h).
#include "apix/zyr_apix.h"
#include "shared/export_boundary.h"

#include "apix/apix_actions.h"
#include "apix/apix_platform.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace zyrapix {

namespace {

// The low-level hooks pass everything on: the library needs its hooks installed for the desktop's
// input to reach it in the control center's session, not to change any input.
std::intptr_t PassThroughHook(std::int32_t code, std::uintptr_t wParam, std::intptr_t lParam) {
    (void)code;
    (void)wParam;
    (void)lParam;
    return 0;
}

ports::InputEvent Key(std::uint8_t vk, bool up) {
    ports::InputEvent input;
    input.type = ports::kInputKeyboard;
    input.ki.wVk = vk;
    input.ki.dwFlags = up ? ports::kKeyEventKeyUp : 0;
    return input;
}

// The mi member is reset to a default MouseInput before the flags are set. The signed data goes
// into an unsigned field by modular conversion, so a wheel amount of -120 travels as 0xFFFFFF88
// and reads back as -120.
ports::InputEvent Mouse(std::uint32_t flags, std::int32_t data) {
    ports::InputEvent input;
    input.type = ports::kInputMouse;
    input.mi = ports::MouseInput();
    input.mi.dwFlags = flags;
    input.mi.mouseData = static_cast<std::uint32_t>(data);
    return input;
}

// Copies at most kPathBufferSize bytes: up to the first NUL in that span, or the whole span when
// it holds none, so an unterminated buffer is never read past its size. A null buffer gives an
// empty path, which StartProgram refuses.
std::string ReadPath(const char* buffer) {
    if (buffer == nullptr) {
        return std::string();
    }
    const void* end = std::memchr(buffer, 0, kPathBufferSize);
    const std::size_t length =
        end == nullptr ? static_cast<std::size_t>(kPathBufferSize) : static_cast<const char*>(end) - buffer;
    return std::string(buffer, length);
}

} // namespace

// Owns the ports, the settings state, both hook handles and the magnifier state. Methods ending in
// Locked expect the caller to hold Lock(); the entry points take that lock around each use, and
// the destructor takes it itself.
class ApixLibrary {
public:
    explicit ApixLibrary(const Platform& platform) : platform_(platform) {}
    // Runs when the library is replaced or unloaded. It lets go of Alt first, then removes both
    // hooks and turns off the magnifier it turned on.
    ~ApixLibrary() {
        std::lock_guard<std::mutex> lock(mutex_);
        ReleaseSwitcherLocked();
        RemoveHookLocked(&mouseHook_);
        RemoveHookLocked(&keyboardHook_);
        if (magnifierOn_) {
            platform_.Input->MagUninitialize();
        }
    }
    ApixLibrary(const ApixLibrary&) = delete;
    ApixLibrary& operator=(const ApixLibrary&) = delete;

    std::mutex& Lock() { return mutex_; }
    LibraryState& State() { return state_; }

    // Returns 1 both for a fresh hook and for one already installed. It returns 0 when the
    // platform gives no handle, which leaves the slot at kNoHook so a later call can try again.
    std::int32_t InstallHookLocked(std::int32_t kind, ports::HookHandle* slot) {
        if (*slot != ports::kNoHook) {
            return 1; // already installed: a second hook would double every input
        }
        *slot = platform_.Input->SetWindowsHookExA(kind, &PassThroughHook);
        return *slot != ports::kNoHook ? 1 : 0;
    }

    // The slot is cleared even when unhooking fails, so a handle is never unhooked twice and a
    // later install starts fresh. The result is 1 only on reported success, and 0 when nothing was
    // installed.
    std::int32_t RemoveHookLocked(ports::HookHandle* slot) {
        if (*slot == ports::kNoHook) {
            return 0;
        }
        const ports::Bool done = platform_.Input->UnhookWindowsHookEx(*slot);
        *slot = ports::kNoHook;
        return done != 0 ? 1 : 0;
    }

    ports::HookHandle* MouseHookSlot() { return &mouseHook_; }
    ports::HookHandle* KeyboardHookSlot() { return &keyboardHook_; }

    // Sends a lone Alt release. The flag is cleared whatever SendInput returns, so a second call
    // sends nothing.
    void ReleaseSwitcherLocked() {
        if (!state_.SwitcherOpen) {
            return;
        }
        const ports::InputEvent up = Key(ports::kVkMenu, true);
        platform_.Input->SendInput(1, &up, sizeof up);
        state_.SwitcherOpen = false;
    }

    // Sends the batch in one SendInput call and reports 1 only if every event was inserted. An
    // empty batch returns 0 without touching the platform, as for a scroll code whose steps clamp
    // to 0.
    std::int32_t Send(const std::vector<ports::InputEvent>& inputs) {
        if (inputs.empty()) {
            return 0;
        }
        const std::uint32_t sent = platform_.Input->SendInput(static_cast<std::uint32_t>(inputs.size()),
                                                              inputs.data(), sizeof(ports::InputEvent));
        return sent == inputs.size() ? 1 : 0;
    }

    // Keys are pressed in table order and released in reverse: {Alt, F4} becomes Alt down, F4
    // down, F4 up, Alt up. Reading stops at the first 0 or after kMaxChordKeys keys, so a row
    // using all three keys needs no terminator.
    std::int32_t ChordLocked(const std::uint8_t* keys) {
        std::vector<ports::InputEvent> inputs;
        int count = 0;
        while (count < kMaxChordKeys && keys[count] != 0) {
            inputs.push_back(Key(keys[count], false));
            ++count;
        }
        for (int i = count - 1; i >= 0; --i) {
            inputs.push_back(Key(keys[i], true));
        }
        return Send(inputs);
    }

    // The vertical event goes first, and an axis whose amount is 0 adds no event. A cancelling
    // code such as 0x1003 therefore sends nothing and returns 0.
    std::int32_t ScrollLocked(std::int32_t code, std::int32_t horizontalStep, std::int32_t verticalStep) {
        const WheelAmounts amounts = ScrollWheel(code, horizontalStep, verticalStep);
        std::vector<ports::InputEvent> inputs;
        if (amounts.Vertical != 0) {
            inputs.push_back(Mouse(ports::kMouseEventWheel, amounts.Vertical));
        }
        if (amounts.Horizontal != 0) {
            inputs.push_back(Mouse(ports::kMouseEventHWheel, amounts.Horizontal));
        }
        return Send(inputs);
    }

    // Initializes the magnifier on first use. A level of 1 or below resets the transform,
    // uninitializes it and marks it off; a higher level is applied and remembered. If applying
    // fails, the magnifier stays initialized and the remembered level keeps its old value.
    std::int32_t MagnifierLocked(float level) {
        if (!magnifierOn_) {
            if (platform_.Input->MagInitialize() == 0) {
                return 0;
            }
            magnifierOn_ = true;
        }
        if (level <= 1.0f) {
            platform_.Input->MagSetFullscreenTransform(1.0f, 0, 0);
            platform_.Input->MagUninitialize();
            magnifierOn_ = false;
            magnifierLevel_ = 1.0f;
            return 1;
        }
        if (platform_.Input->MagSetFullscreenTransform(level, 0, 0) == 0) {
            return 0;
        }
        magnifierLevel_ = level;
        return 1;
    }

    // Scroll codes are tested before the table because they are not rows, and a code found in
    // neither returns 0. Rows that the driver or the control center carry out also return 0.
    std::int32_t CarryOutLocked(std::int32_t action, const std::string& path, std::int32_t horizontalStep,
                                std::int32_t verticalStep) {
        if (IsScrollCode(action)) {
            return ScrollLocked(action, horizontalStep, verticalStep);
        }
        const ActionEntry* entry = FindAction(action);
        if (entry == nullptr) {
            return 0;
        }
        switch (entry->Kind) {
        case ActionKind::DriverButton:
            // The driver has already pressed and released the button; a second click here would
            // double every tap and break every drag.
            return 0;
        case ActionKind::DoubleClick:
            return Send({Mouse(ports::kMouseEventLeftDown, 0), Mouse(ports::kMouseEventLeftUp, 0),
                         Mouse(ports::kMouseEventLeftDown, 0), Mouse(ports::kMouseEventLeftUp, 0)});
        case ActionKind::Keys:
            return ChordLocked(entry->Keys);
        case ActionKind::CtrlWheel:
            // Ctrl is held only around one wheel event of Arg × kWheelDelta, so Arg -1 gives one
            // notch down, and the release comes in the same batch.
            return Send({Key(ports::kVkControl, false),
                         Mouse(ports::kMouseEventWheel, entry->Arg * ports::kWheelDelta),
                         Key(ports::kVkControl, true)});
        case ActionKind::ShowForeground: {
            const ports::WindowHandle window = platform_.Windows->GetForegroundWindow();
            if (window == ports::kNoWindow || window == state_.Window) {
                return 0; // never act on nothing or on the control center's own window
            }
            platform_.Messages->ShowWindow(window, entry->Arg);
            return 1;
        }
        case ActionKind::StartProgram: {
            if (path.empty()) {
                return 0;
            }
            // The control center has made the program's folder the current directory.
            const ports::InstanceHandle started = platform_.Input->ShellExecuteA(
                state_.Window, "open", path.c_str(), nullptr, nullptr, ports::kShellShowNormal);
            // ShellExecuteA reports success with a value above 32; lower values are error codes
            // and map to 0.
            return static_cast<std::uintptr_t>(started) > 32 ? 1 : 0;
        }
        // Opening when the switcher is already open only taps Tab, without a second Alt press. The
        // flag is set before the send, so even after a failed send a later release or unhook still
        // sends Alt up.
        case ActionKind::SwitcherOpen:
            if (state_.SwitcherOpen) {
                return Send({Key(ports::kVkTab, false), Key(ports::kVkTab, true)});
            }
            state_.SwitcherOpen = true;
            return Send({Key(ports::kVkMenu, false), Key(ports::kVkTab, false), Key(ports::kVkTab, true)});
        // A step opens the switcher on demand. From closed, Arg -1 sends Alt down, Shift down, Tab
        // down, Tab up, Shift up, which leaves only Alt held.
        case ActionKind::SwitcherStep: {
            std::vector<ports::InputEvent> inputs;
            if (!state_.SwitcherOpen) {
                inputs.push_back(Key(ports::kVkMenu, false));
                state_.SwitcherOpen = true;
            }
            if (entry->Arg < 0) {
                inputs.push_back(Key(ports::kVkShift, false));
            }
            inputs.push_back(Key(ports::kVkTab, false));
            inputs.push_back(Key(ports::kVkTab, true));
            if (entry->Arg < 0) {
                inputs.push_back(Key(ports::kVkShift, true));
            }
            return Send(inputs);
        }
        // Returns 0 with nothing sent when no switcher is open, for example a release after the
        // keyboard hook was removed.
        case ActionKind::SwitcherClose:
            if (!state_.SwitcherOpen) {
                return 0;
            }
            ReleaseSwitcherLocked();
            return 1;
        case ActionKind::MagnifierToggle:
            // Toggle flips between off and kMagnifierOnLevel, whatever level earlier steps
            // reached.
            return MagnifierLocked(magnifierOn_ ? 1.0f : kMagnifierOnLevel);
        case ActionKind::MagnifierStep: {
            // A step starts from 1.0 when the magnifier is off. Example: on at 2.0, two -1 steps
            // give 1.5 and then 1.0, which turns it off. From off, a +1 step gives 1.5 and turns
            // it on. At 16.0, +1 gives 16.5, which is clamped to 16.0.
            float level =
                (magnifierOn_ ? magnifierLevel_ : 1.0f) + static_cast<float>(entry->Arg) * kMagnifierStep;
            if (level > kMagnifierMax) {
                level = kMagnifierMax;
            }
            // Without this check, a step down while off would initialize and at once uninitialize
            // the magnifier; it returns 0 instead.
            if (level <= 1.0f && !magnifierOn_) {
                return 0;
            }
            return MagnifierLocked(level);
        }
        case ActionKind::Favorites:
            return 0;
        }
        // Reached only for a Kind value outside the enumerators handled above.
        return 0;
    }

private:
    Platform platform_;
    std::mutex mutex_;
    LibraryState state_;
    ports::HookHandle mouseHook_ = ports::kNoHook;
    ports::HookHandle keyboardHook_ = ports::kNoHook;
    bool magnifierOn_ = false;
    float magnifierLevel_ = 1.0f;
};

namespace {

// g_lifeMutex guards creating, replacing and destroying g_library; the observer has its own mutex,
// so setting or reading it never takes a library's lock.
std::mutex g_lifeMutex;
std::unique_ptr<ApixLibrary> g_library;
std::mutex g_observerMutex;
std::function<void(const ReceivedCall&)> g_observer;

// Fills only the three ports this library uses, Input, Windows and Messages, from DefaultPlatform,
// and keeps any port already given.
Platform WithDefaults(const Platform& platform) {
    if (platform.Input != nullptr && platform.Windows != nullptr && platform.Messages != nullptr) {
        return platform; // the build's defaults are not even created
    }
    const Platform defaults = DefaultPlatform();
    Platform merged = platform;
    if (merged.Input == nullptr) {
        merged.Input = defaults.Input;
    }
    if (merged.Windows == nullptr) {
        merged.Windows = defaults.Windows;
    }
    if (merged.Messages == nullptr) {
        merged.Messages = defaults.Messages;
    }
    return merged;
}

// The first entry call after load or unload creates the library on default ports.
ApixLibrary& Library() {
    std::lock_guard<std::mutex> lock(g_lifeMutex);
    if (!g_library) {
        g_library = std::make_unique<ApixLibrary>(WithDefaults(Platform()));
    }
    return *g_library;
}

// Copies the observer under its mutex and calls the copy, so replacing or clearing the observer
// does not disturb a call already running.
void Observe(const ReceivedCall& call) {
    std::function<void(const ReceivedCall&)> observer;
    {
        std::lock_guard<std::mutex> lock(g_observerMutex);
        observer = g_observer;
    }
    if (observer) {
        observer(call);
    }
}

ReceivedCall Call(ReceivedCall::Kind kind, std::int32_t action = 0, std::int32_t value = 0) {
    ReceivedCall call;
    call.kind = kind;
    call.action = action;
    call.value = value;
    return call;
}

} // namespace

// Ports left null take the build's defaults. The old library is destroyed before the new one is
// built, so it releases Alt, its hooks and the magnifier through its own ports first.
void LoadLibraryOn(const Platform& platform) {
    std::lock_guard<std::mutex> lock(g_lifeMutex);
    g_library.reset();
    g_library = std::make_unique<ApixLibrary>(WithDefaults(platform));
}

// The next entry call builds a new library on default ports with fresh state.
void UnloadLibrary() {
    std::lock_guard<std::mutex> lock(g_lifeMutex);
    g_library.reset();
}

void SetCallObserver(std::function<void(const ReceivedCall&)> observer) {
    std::lock_guard<std::mutex> lock(g_observerMutex);
    g_observer = std::move(observer);
}

// Returns a copy taken under the library's lock. Calling it before any entry call creates the
// library on default ports.
LibraryState CurrentState() {
    ApixLibrary& library = Library();
    std::lock_guard<std::mutex> lock(library.Lock());
    return library.State();
}

} // namespace zyrapix

using zyrapix::ApixLibrary;
using zyrapix::Call;
using zyrapix::Library;
using zyrapix::Observe;
using zyrapix::ReceivedCall;

extern "C" {

// The handle is stored even when null, but only a non-null one returns 1. The observer receives
// only the handle's low 32 bits.
std::int32_t SetHwnd(ports::WindowHandle window) {
    return zyr::AtExportBoundary(0, [&]() -> std::int32_t {
        ApixLibrary& library = Library();
        {
            std::lock_guard<std::mutex> lock(library.Lock());
            library.State().Window = window;
        }
        Observe(Call(ReceivedCall::Kind::SetHwnd,
                     static_cast<std::int32_t>(static_cast<std::uintptr_t>(window))));
        return window != ports::kNoWindow ? 1 : 0;
    });
}

// The class is stored unchecked, and the call always reports 1.
std::int32_t SetApixOSVersion(std::int32_t osClass) {
    return zyr::AtExportBoundary(0, [&]() -> std::int32_t {
        ApixLibrary& library = Library();
        {
            std::lock_guard<std::mutex> lock(library.Lock());
            library.State().OsClass = osClass;
        }
        Observe(Call(ReceivedCall::Kind::SetOsVersion, osClass));
        return 1;
    });
}

// MouseHook mirrors the slot, so it stays true when a hook was already installed. The observer
// sees value 1 even when installing failed.
std::int32_t SetMouseHookEx() {
    return zyr::AtExportBoundary(0, [&]() -> std::int32_t {
        ApixLibrary& library = Library();
        std::int32_t done = 0;
        {
            std::lock_guard<std::mutex> lock(library.Lock());
            done = library.InstallHookLocked(ports::kWhMouseLl, library.MouseHookSlot());
            library.State().MouseHook = *library.MouseHookSlot() != ports::kNoHook;
        }
        Observe(Call(ReceivedCall::Kind::Hooks, ports::kWhMouseLl, 1));
        return done;
    });
}

std::int32_t SetKBHookEx() {
    return zyr::AtExportBoundary(0, [&]() -> std::int32_t {
        ApixLibrary& library = Library();
        std::int32_t done = 0;
        {
            std::lock_guard<std::mutex> lock(library.Lock());
            done = library.InstallHookLocked(ports::kWhKeyboardLl, library.KeyboardHookSlot());
            library.State().KeyboardHook = *library.KeyboardHookSlot() != ports::kNoHook;
        }
        Observe(Call(ReceivedCall::Kind::Hooks, ports::kWhKeyboardLl, 1));
        return done;
    });
}

// MouseHook is cleared whatever the unhook returns, matching the slot, which RemoveHookLocked
// always clears.
std::int32_t UnMouseHookEx() {
    return zyr::AtExportBoundary(0, [&]() -> std::int32_t {
        ApixLibrary& library = Library();
        std::int32_t done = 0;
        {
            std::lock_guard<std::mutex> lock(library.Lock());
            done = library.RemoveHookLocked(library.MouseHookSlot());
            library.State().MouseHook = false;
        }
        Observe(Call(ReceivedCall::Kind::Hooks, ports::kWhMouseLl, 0));
        return done;
    });
}

std::int32_t UnKBHookEx() {
    return zyr::AtExportBoundary(0, [&]() -> std::int32_t {
        ApixLibrary& library = Library();
        std::int32_t done = 0;
        {
            std::lock_guard<std::mutex> lock(library.Lock());
            // Alt is released under the same lock as the removal, so no ProcessMessage can reopen
            // the switcher between the two.
            library.ReleaseSwitcherLocked();
            done = library.RemoveHookLocked(library.KeyboardHookSlot());
            library.State().KeyboardHook = false;
        }
        Observe(Call(ReceivedCall::Kind::Hooks, ports::kWhKeyboardLl, 0));
        return done;
    });
}

std::int32_t UpdateApixData(zyrcmds::MainSettings main, zyrcmds::PadSettings pad) {
    return zyr::AtExportBoundary(0, [&]() -> std::int32_t {
        (void)pad;
        ApixLibrary& library = Library();
        {
            std::lock_guard<std::mutex> lock(library.Lock());
            zyrapix::LibraryState& state = library.State();
            ++state.UpdateCount;
            const std::int32_t port = main.DevicePort;
            // ActivePortEnable is the master switch of the device's port when that port lies in 0
            // to kPortCount - 1, and -1 otherwise: a DevicePort of -1 or of kPortCount both give
            // -1.
            state.ActivePortEnable = (port >= 0 && port < zyrcmds::kPortCount) ? main.MasterEnable[port] : -1;
        }
        Observe(Call(ReceivedCall::Kind::UpdateApixData));
        return 1;
    });
}

std::int32_t SetHookFlag(std::int32_t kind, std::int32_t value) {
    return zyr::AtExportBoundary(0, [&]() -> std::int32_t {
        ApixLibrary& library = Library();
        std::int32_t done = 0;
        {
            std::lock_guard<std::mutex> lock(library.Lock());
            zyrapix::LibraryState& state = library.State();
            // Only two combinations are accepted: the auto-scroll flag with 0 or 1, and the
            // refresh flag with 2, which counts one refresh. Anything else returns 0 and changes
            // nothing, but it is still observed.
            if (kind == zyrapix::kHookFlagAutoScroll && (value == 0 || value == 1)) {
                state.AutoScroll = value == 1;
                done = 1;
            } else if (kind == zyrapix::kHookFlagRefresh && value == 2) {
                ++state.RefreshCount;
                done = 1;
            }
        }
        Observe(Call(ReceivedCall::Kind::SetHookFlag, kind, value));
        return done;
    });
}

std::int32_t ProcessMessage(std::int32_t action, char* path, std::int32_t reserved1,
                            std::int32_t horizontalStep, std::int32_t verticalStep, std::int32_t reserved2,
                            std::int32_t reserved3) {
    return zyr::AtExportBoundary(0, [&]() -> std::int32_t {
        (void)reserved1;
        (void)reserved2;
        (void)reserved3;
        // The path is copied before the lock is taken, so the caller's buffer is read once and the
        // action works on the library's own string.
        ReceivedCall call = Call(ReceivedCall::Kind::ProcessMessage, action);
        call.path = zyrapix::ReadPath(path);
        call.horizontalStep = horizontalStep;
        call.verticalStep = verticalStep;
        ApixLibrary& library = Library();
        // The observer sees the call before its effects, so a timeline lists the action ahead of the
        // input it became.
        Observe(call);
        // The lock is taken only after observing, so the observer runs without it, as in every
        // other entry point.
        std::lock_guard<std::mutex> lock(library.Lock());
        return library.CarryOutLocked(action, call.path, horizontalStep, verticalStep);
    });
}

} // extern "C"
