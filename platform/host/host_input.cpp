/*
 * Implements HostInput so that each port call takes the mutex, updates the kept state and builds
 * its records through KeyLocked, MouseLocked or RecordLocked. Those append each record to the
 * bounded history and to a local pending list. After the lock is released, Notify hands the
 * pending records to the observer in the order they were made. The query methods copy state out
 * under the same lock. Reset restores the starting state without touching the observer or the
 * hook-handle counter.
 */
#include "platform/host/host_input.h"

#include <cstdio>

namespace host {

namespace {

// Gives lower-case hex with a 0x prefix, e.g. 65 becomes "0x41". The 24 characters hold any 64-bit
// value with its prefix and terminator.
std::string Hex(std::uintptr_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// Turns a null C string into an empty string, so optional Win32 arguments can be passed straight
// through.
std::string Text(const char* text) {
    return text == nullptr ? std::string() : std::string(text);
}

} // namespace

// Names only the listed keys. Any other code falls back to Hex, so an unlisted letter key prints
// as its number rather than a letter.
std::string HostInput::KeyName(std::uint32_t vk) {
    switch (vk) {
    case ports::kVkTab:
        return "Tab";
    case ports::kVkShift:
        return "Shift";
    case ports::kVkControl:
        return "Ctrl";
    case ports::kVkMenu:
        return "Alt";
    case ports::kVkPrior:
        return "PageUp";
    case ports::kVkNext:
        return "PageDown";
    case ports::kVkEnd:
        return "End";
    case ports::kVkHome:
        return "Home";
    case ports::kVkLeft:
        return "Left";
    case ports::kVkUp:
        return "Up";
    case ports::kVkRight:
        return "Right";
    case ports::kVkDown:
        return "Down";
    case ports::kVkD:
        return "D";
    case ports::kVkLWin:
        return "Win";
    case ports::kVkF4:
        return "F4";
    case ports::kVkBrowserBack:
        return "BrowserBack";
    case ports::kVkBrowserForward:
        return "BrowserForward";
    case ports::kVkOemPlus:
        return "Plus";
    case ports::kVkOemComma:
        return "Comma";
    case ports::kVkOemMinus:
        return "Minus";
    case ports::kVkOemPeriod:
        return "Period";
    default:
        return Hex(vk);
    }
}

// Keeps at most kRecordLimit records by dropping the oldest before appending. The record is copied
// into the history and then moved into pending, so both hold it.
void HostInput::RecordLocked(InputRecord record, std::vector<InputRecord>* pending) {
    if (records_.size() >= kRecordLimit) {
        records_.pop_front();
    }
    records_.push_back(record);
    pending->push_back(std::move(record));
}

void HostInput::Notify(const std::vector<InputRecord>& pending) {
    // Copies the observer under the lock and calls it after releasing it. An observer that calls
    // back into this object therefore does not deadlock on the non-recursive mutex, and a
    // concurrent SetObserver cannot swap it mid-loop.
    std::function<void(const InputRecord&)> observer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        observer = observer_;
    }
    if (!observer) {
        return;
    }
    for (const InputRecord& record : pending) {
        observer(record);
    }
}

void HostInput::KeyLocked(std::uint32_t vk, bool up, std::vector<InputRecord>* pending) {
    // Only the low byte of the virtual key is kept, for the held set, the record code and the name
    // alike.
    const std::uint8_t key = static_cast<std::uint8_t>(vk);
    // Releasing a key that is not held, or pressing one already held, leaves the set unchanged,
    // but each call still makes a record.
    if (up) {
        held_.erase(key);
    } else {
        held_.insert(key);
    }
    InputRecord record;
    record.kind = InputRecord::Kind::Key;
    record.code = key;
    record.up = up;
    record.text = "key " + KeyName(key) + (up ? " up" : " down");
    RecordLocked(std::move(record), pending);
}

void HostInput::MouseLocked(std::uint32_t flags, std::uint32_t data, std::vector<InputRecord>* pending) {
    // Reinterprets the data as signed so a downward turn reads negative, e.g. 0xFFFFFF88 gives
    // "wheel -120".
    const std::int32_t amount = static_cast<std::int32_t>(data);
    // A wheel event yields one record and returns before the buttons are checked, so button bits
    // set alongside it are not recorded. With both wheel bits set, the text says hwheel.
    if ((flags & (ports::kMouseEventWheel | ports::kMouseEventHWheel)) != 0) {
        InputRecord record;
        record.kind = InputRecord::Kind::Wheel;
        record.code = flags;
        record.amount = amount;
        char text[48];
        std::snprintf(text, sizeof text, "%s %+d",
                      (flags & ports::kMouseEventHWheel) != 0 ? "hwheel" : "wheel", amount);
        record.text = text;
        RecordLocked(std::move(record), pending);
        return;
    }
    // Each set button bit gives its own record, in this table's order. Flags holding left down and
    // left up record "mouse left down" then "mouse left up"; flags with none of these bits record
    // nothing.
    static const struct {
        std::uint32_t flag;
        const char* name;
    } kButtons[] = {
        {ports::kMouseEventLeftDown, "left down"},     {ports::kMouseEventLeftUp, "left up"},
        {ports::kMouseEventRightDown, "right down"},   {ports::kMouseEventRightUp, "right up"},
        {ports::kMouseEventMiddleDown, "middle down"}, {ports::kMouseEventMiddleUp, "middle up"},
    };
    for (const auto& button : kButtons) {
        if ((flags & button.flag) != 0) {
            InputRecord record;
            record.kind = InputRecord::Kind::Mouse;
            record.code = button.flag;
            record.text = std::string("mouse ") + button.name;
            RecordLocked(std::move(record), pending);
        }
    }
}

std::uint32_t HostInput::SendInput(std::uint32_t count, const ports::InputEvent* inputs, std::int32_t size) {
    // Rejects the whole call, recording nothing, when the array is null or the caller's structure
    // size differs from this build's InputEvent.
    if (inputs == nullptr || size != static_cast<std::int32_t>(sizeof(ports::InputEvent))) {
        return 0;
    }
    std::vector<InputRecord> pending;
    // Counts the inputs processed and is the return value. An unknown type therefore reports how
    // many came before it, and those stay recorded.
    std::uint32_t queued = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (std::uint32_t i = 0; i < count; ++i) {
            const ports::InputEvent& input = inputs[i];
            if (input.type == ports::kInputKeyboard) {
                KeyLocked(input.ki.wVk, (input.ki.dwFlags & ports::kKeyEventKeyUp) != 0, &pending);
            } else if (input.type == ports::kInputMouse) {
                MouseLocked(input.mi.dwFlags, input.mi.mouseData, &pending);
            } else {
                break; // an unknown kind ends the sequence, as a rejected input does
            }
            ++queued;
        }
    }
    // The observer runs once per record, after the whole batch and outside the lock.
    Notify(pending);
    return queued;
}

// Takes the same recording path as one keyboard input to SendInput, but with no size check and no
// count.
void HostInput::keybd_event(std::uint8_t vk, std::uint8_t scan, std::uint32_t flags,
                            std::uintptr_t extraInfo) {
    (void)scan;
    (void)extraInfo;
    std::vector<InputRecord> pending;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        KeyLocked(vk, (flags & ports::kKeyEventKeyUp) != 0, &pending);
    }
    Notify(pending);
}

// Pointer movement is not modelled: dx and dy are dropped, so a flag word holding only a move
// records nothing.
void HostInput::mouse_event(std::uint32_t flags, std::uint32_t dx, std::uint32_t dy, std::uint32_t data,
                            std::uintptr_t extraInfo) {
    (void)dx;
    (void)dy;
    (void)extraInfo;
    std::vector<InputRecord> pending;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        MouseLocked(flags, data, &pending);
    }
    Notify(pending);
}

ports::InstanceHandle HostInput::ShellExecuteA(ports::WindowHandle owner, const char* operation,
                                               const char* file, const char* parameters,
                                               const char* directory, std::int32_t showCommand) {
    (void)owner;
    (void)showCommand;
    std::vector<InputRecord> pending;
    // Win32 reads any result above 32 as success, the same test the record text uses below. Every
    // start that succeeds returns this value.
    std::uintptr_t result = 42;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A null directory means the current folder at the time of the call. An empty but non-null
        // one is kept as empty.
        StartedProgram program{Text(operation), Text(file), Text(parameters),
                               directory == nullptr ? currentDirectory_ : Text(directory)};
        // Missing is an exact, case-sensitive match against names given to MarkMissingProgram. A
        // failed start is still recorded but is not added to the started list.
        if (program.file.empty() || missing_.count(program.file) != 0) {
            result = ports::kSeErrFileNotFound;
        } else {
            // The started list is bounded like the records: the oldest start is dropped once
            // kRecordLimit is reached.
            if (started_.size() >= kRecordLimit) {
                started_.pop_front();
            }
            started_.push_back(program);
        }
        InputRecord record;
        record.kind = InputRecord::Kind::Shell;
        record.file = program.file;
        record.directory = program.directory;
        // Holds the returned result, so a test can tell success from the not-found code.
        record.code = static_cast<std::uint32_t>(result);
        record.text = "shell " + (program.operation.empty() ? std::string("(default)") : program.operation) +
                      " \"" + program.file + "\" dir=\"" + program.directory + "\"" +
                      (result > 32 ? "" : " failed");
        RecordLocked(std::move(record), &pending);
    }
    Notify(pending);
    return ports::InstanceHandle{result};
}

ports::Bool HostInput::SetCurrentDirectoryA(const char* path) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Null or empty paths fail; any other text is accepted without a check.
    if (path == nullptr || path[0] == '\0') {
        return 0;
    }
    currentDirectory_ = path;
    return 1;
}

std::uint32_t HostInput::GetCurrentDirectoryA(std::uint32_t bufferLength, char* buffer) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto length = static_cast<std::uint32_t>(currentDirectory_.size());
    // Follows the Win32 contract. When the buffer is null or too small, the size needed including
    // the terminator is returned and nothing is written; otherwise the length without the
    // terminator is returned. For "C:\\X" (4 chars), a buffer of 4 returns 5, and a buffer of 5
    // gets the text and returns 4.
    if (buffer == nullptr || bufferLength < length + 1) {
        return length + 1;
    }
    currentDirectory_.copy(buffer, length);
    buffer[length] = '\0';
    return length;
}

std::string HostInput::CurrentDirectory() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return currentDirectory_;
}

ports::HookHandle HostInput::SetWindowsHookExA(std::int32_t hookKind, ports::HookProc proc) {
    // Only the low-level keyboard and mouse kinds are accepted; others and a null procedure fail
    // without a record. The procedure is never stored or called.
    if (proc == nullptr || (hookKind != ports::kWhKeyboardLl && hookKind != ports::kWhMouseLl)) {
        return ports::kNoHook;
    }
    std::vector<InputRecord> pending;
    std::uintptr_t handle = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Handles count up and are never reused, even after Reset, so a stale handle cannot unhook
        // a newer hook.
        handle = nextHook_++;
        hooks_[handle] = hookKind;
        InputRecord record;
        record.kind = InputRecord::Kind::Hook;
        record.code = static_cast<std::uint32_t>(hookKind);
        record.text = std::string("hook ") + (hookKind == ports::kWhMouseLl ? "mouse" : "keyboard") + " on";
        RecordLocked(std::move(record), &pending);
    }
    Notify(pending);
    return ports::HookHandle{handle};
}

ports::Bool HostInput::UnhookWindowsHookEx(ports::HookHandle hook) {
    std::vector<InputRecord> pending;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = hooks_.find(static_cast<std::uintptr_t>(hook));
        // An unknown or already removed handle fails and makes no record.
        if (found == hooks_.end()) {
            return 0;
        }
        InputRecord record;
        record.kind = InputRecord::Kind::Hook;
        // Read before the erase below, since found is invalid afterwards.
        record.code = static_cast<std::uint32_t>(found->second);
        record.up = true;
        record.text =
            std::string("hook ") + (found->second == ports::kWhMouseLl ? "mouse" : "keyboard") + " off";
        hooks_.erase(found);
        RecordLocked(std::move(record), &pending);
    }
    Notify(pending);
    return 1;
}

ports::Bool HostInput::MagInitialize() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Calling it again while initialized succeeds and keeps the current transform.
    magInitialized_ = true;
    return 1;
}

ports::Bool HostInput::MagUninitialize() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only an initialized magnifier can be shut down. Doing so restores level 1 and zero offsets.
    if (!magInitialized_) {
        return 0;
    }
    magInitialized_ = false;
    magLevel_ = 1.0f;
    magX_ = 0;
    magY_ = 0;
    return 1;
}

ports::Bool HostInput::MagSetFullscreenTransform(float level, std::int32_t xOffset, std::int32_t yOffset) {
    std::vector<InputRecord> pending;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // As on Windows: only after MagInitialize, and never below no magnification.
        if (!magInitialized_ || !(level >= 1.0f)) {
            // The negated comparison also rejects NaN, because every comparison with NaN is false.
            return 0;
        }
        magLevel_ = level;
        magX_ = xOffset;
        magY_ = yOffset;
        InputRecord record;
        record.kind = InputRecord::Kind::Magnifier;
        // Stores the level as a rounded percentage, e.g. 1.5 gives 150 and 2.004 gives 200.
        record.amount = static_cast<std::int32_t>(level * 100.0f + 0.5f);
        char text[64];
        std::snprintf(text, sizeof text, "magnifier %d%% at %d,%d", record.amount, xOffset, yOffset);
        record.text = text;
        RecordLocked(std::move(record), &pending);
    }
    Notify(pending);
    return 1;
}

ports::Bool HostInput::MagGetFullscreenTransform(float* level, std::int32_t* xOffset, std::int32_t* yOffset) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Reading needs an initialized magnifier and all three outputs; on failure nothing is written.
    if (!magInitialized_ || level == nullptr || xOffset == nullptr || yOffset == nullptr) {
        return 0;
    }
    *level = magLevel_;
    *xOffset = magX_;
    *yOffset = magY_;
    return 1;
}

std::vector<InputRecord> HostInput::Records() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copies the deque out, so the result survives later calls that trim the history.
    return std::vector<InputRecord>(records_.begin(), records_.end());
}

std::size_t HostInput::RecordCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_.size();
}

std::vector<std::uint8_t> HostInput::HeldKeys() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The set already keeps keys in ascending order.
    return std::vector<std::uint8_t>(held_.begin(), held_.end());
}

std::vector<StartedProgram> HostInput::StartedPrograms() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::vector<StartedProgram>(started_.begin(), started_.end());
}

// True when at least one hook of the kind is installed. Two installs of the same kind need two
// unhooks before this turns false.
bool HostInput::HookInstalled(std::int32_t hookKind) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& hook : hooks_) {
        if (hook.second == hookKind) {
            return true;
        }
    }
    return false;
}

bool HostInput::MagnifierInitialized() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return magInitialized_;
}

float HostInput::MagnifierLevel() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return magLevel_;
}

void HostInput::MarkMissingProgram(const std::string& file) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Affects only later ShellExecuteA calls; starts already recorded stay as they are.
    missing_.insert(file);
}

void HostInput::SetObserver(std::function<void(const InputRecord&)> observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A Notify already running keeps calling the observer it copied.
    observer_ = std::move(observer);
}

// Leaves the observer and the hook-handle counter as they were, and notifies nobody.
void HostInput::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.clear();
    held_.clear();
    hooks_.clear();
    started_.clear();
    missing_.clear();
    magInitialized_ = false;
    magLevel_ = 1.0f;
    magX_ = 0;
    magY_ = 0;
    currentDirectory_ = "C:\\Program Files\\Morvanta";
}

// Being a function-local static, it is built on the first call, thread-safely since C++11, and
// lives until the process ends.
HostInput& DefaultInput() {
    static HostInput input;
    return input;
}

} // namespace host
