/*
 * Implements the session-control port for the simulated desktop, with all state in one object
 * guarded by mutex_. FormatMessageA looks codes up in a fixed English table and either copies the
 * text into the caller's buffer or hands out a heap copy that LocalFree must return, tracked in
 * allocations_. Message boxes take their answer from answers_ and are appended to boxes_.
 * OpenProcessToken hands out counter handles that remember their access mask.
 * AdjustTokenPrivileges switches the single shutdown privilege, which ExitWindowsEx checks before
 * logging a reboot or shutdown and calling the exit hook.
 */
#include "platform/host/host_session_control.h"

#include <cstring>

#include "platform/host/host_last_error.h"

namespace host {

namespace {

constexpr std::uint32_t kShutdownLuid = 19; // the LUID Windows gives SeShutdownPrivilege
// All bits set: the pseudo-handle GetCurrentProcess returns, and the only process OpenProcessToken
// accepts.
constexpr std::uintptr_t kCurrentProcess = ~static_cast<std::uintptr_t>(0);
constexpr std::uint32_t kErrorResourceLangNotFound = 15105; // ERROR_RESOURCE_LANG_NOT_FOUND
constexpr std::uint32_t kErrorInsufficientBuffer = 122;     // ERROR_INSUFFICIENT_BUFFER

// One row of the message table; each text ends with CRLF, as system texts do.
struct SystemText {
    std::uint32_t code;
    const char* text;
};

// The system message table of the simulated desktop: US English texts of the codes the package's
// calls can leave behind.
const SystemText kSystemTexts[] = {
    {0, "The operation completed successfully.\r\n"},
    {2, "The system cannot find the file specified.\r\n"},
    {3, "The system cannot find the path specified.\r\n"},
    {5, "Access is denied.\r\n"},
    {6, "The handle is invalid.\r\n"},
    {8, "Not enough memory resources are available to process this command.\r\n"},
    {13, "The data is invalid.\r\n"},
    {87, "The parameter is incorrect.\r\n"},
    {122, "The data area passed to a system call is too small.\r\n"},
    {259, "No more data is available.\r\n"},
    {1300, "Not all privileges or groups referenced are assigned to the caller.\r\n"},
    {1314, "A required privilege is not held by the client.\r\n"},
    {0xE0000203, "There is no driver selected for the device information set or element.\r\n"},
    {0xE0000209, "The class installer has denied the request to install or upgrade this device.\r\n"},
    {0xE000020B, "The device instance does not exist in the hardware tree.\r\n"},
};

// Encodes each wchar_t on its own as one UTF-8 code point of one to four bytes; null input gives
// an empty string. Example: L'é' (0xE9) is below 0x800, so it yields 0xC3 (0xC0 | 0xE9 >> 6), then
// 0xA9 (0x80 | 0x29).
std::string Utf8(const wchar_t* text) {
    std::string out;
    if (text == nullptr) {
        return out;
    }
    for (; *text != L'\0'; ++text) {
        const auto c = static_cast<std::uint32_t>(*text);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

} // namespace

// An answer outside the four known buttons prints as "?".
std::string MessageBoxRecord::Describe() const {
    const char* button = answer == ports::kIdBoxOk       ? "OK"
                         : answer == ports::kIdBoxCancel ? "Cancel"
                         : answer == ports::kIdBoxYes    ? "Yes"
                         : answer == ports::kIdBoxNo     ? "No"
                                                         : "?";
    std::string shown = text;
    // CR and LF become spaces so the record stays on one timeline line; "Restart now?\r\n" ends in
    // two spaces.
    for (char& c : shown) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return "message box \"" + caption + "\": \"" + shown + "\" -> " + button;
}

// Only FORMAT_MESSAGE_FROM_SYSTEM is served. Source and arguments are ignored, so no insert is
// expanded. Only languageId 0 or US English is accepted. The result counts characters without the
// terminating null, and 0 means failure with the thread's last error set.
std::uint32_t HostSessionControl::FormatMessageA(std::uint32_t flags, const void*, std::uint32_t messageId,
                                                 std::uint32_t languageId, char* buffer, std::uint32_t size,
                                                 void*) {
    if ((flags & ports::kFormatMessageFromSystem) == 0 || buffer == nullptr) {
        SetThreadLastError(kWin32InvalidParameter);
        return 0;
    }
    if (languageId != 0 && languageId != ports::kLangEnglishUs) {
        SetThreadLastError(kErrorResourceLangNotFound);
        return 0;
    }
    const char* text = nullptr;
    for (const SystemText& entry : kSystemTexts) {
        if (entry.code == messageId) {
            text = entry.text;
        }
    }
    if (text == nullptr) {
        SetThreadLastError(ports::kErrorMrMidNotFound);
        return 0;
    }
    const std::size_t length = std::strlen(text);
    // With the allocate flag, buffer is really a char** that receives a new copy, and size is not
    // checked. The copy is recorded so LiveAllocations shows any text that was never passed to
    // LocalFree.
    if ((flags & ports::kFormatMessageAllocateBuffer) != 0) {
        char* copy = new char[length + 1];
        std::memcpy(copy, text, length + 1);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            allocations_.insert(copy);
        }
        char** out = reinterpret_cast<char**>(buffer);
        *out = copy;
        return static_cast<std::uint32_t>(length);
    }
    // size must include the null: code 87's text is 29 characters, so it needs size 30, or the
    // call fails and nothing is written.
    if (size < length + 1) {
        SetThreadLastError(kErrorInsufficientBuffer);
        return 0;
    }
    std::memcpy(buffer, text, length + 1);
    return static_cast<std::uint32_t>(length);
}

// Frees only pointers FormatMessageA handed out. Any other pointer is left alone and returned with
// ERROR_INVALID_HANDLE, while success returns null. Null returns null and sets no error.
void* HostSessionControl::LocalFree(void* memory) {
    if (memory == nullptr) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (allocations_.erase(memory) == 0) {
        SetThreadLastError(kWin32InvalidHandle);
        return memory; // not ours: the failure result
    }
    delete[] static_cast<char*>(memory);
    return nullptr;
}

// type & 0x0F selects the button set. The front queued answer is always consumed, but it is used
// only when it names one of this box's buttons; otherwise the default (Yes for a yes/no box, else
// OK) stands. Example: Cancel queued for an OK-only box is dropped and the box answers OK. Button
// sets other than the three checked accept any queued answer.
int HostSessionControl::Show(ports::WindowHandle owner, std::string text, std::string caption,
                             std::uint32_t type) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::uint32_t buttons = type & 0x0F;
    int answer = buttons == ports::kMbYesNo ? ports::kIdBoxYes : ports::kIdBoxOk;
    if (!answers_.empty()) {
        const int queued = answers_.front();
        answers_.pop_front();
        // A box answers only with one of its own buttons.
        const bool fits =
            buttons == ports::kMbOk         ? queued == ports::kIdBoxOk
            : buttons == ports::kMbOkCancel ? (queued == ports::kIdBoxOk || queued == ports::kIdBoxCancel)
            : buttons == ports::kMbYesNo    ? (queued == ports::kIdBoxYes || queued == ports::kIdBoxNo)
                                            : true;
        if (fits) {
            answer = queued;
        }
    }
    boxes_.push_back({owner, std::move(text), std::move(caption), type, answer});
    return answer;
}

int HostSessionControl::MessageBoxA(ports::WindowHandle owner, const char* text, const char* caption,
                                    std::uint32_t type) {
    // A null text shows as empty and a null caption as "Error".
    return Show(owner, text != nullptr ? text : "", caption != nullptr ? caption : "Error", type);
}

int HostSessionControl::MessageBoxW(ports::WindowHandle owner, const wchar_t* text, const wchar_t* caption,
                                    std::uint32_t type) {
    // Wide strings are converted so boxes_ holds UTF-8 for both variants.
    return Show(owner, Utf8(text), caption != nullptr ? Utf8(caption) : "Error", type);
}

ports::Handle HostSessionControl::GetCurrentProcess() {
    return ports::Handle{kCurrentProcess};
}

// Each call mints a fresh handle from 0x9000 upward and stores desiredAccess, which
// AdjustTokenPrivileges checks for the adjust right. The handle stays in tokens_, and so in
// OpenHandleCount, until CloseHandle.
bool HostSessionControl::OpenProcessToken(ports::Handle process, std::uint32_t desiredAccess,
                                          ports::Handle* token) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (static_cast<std::uintptr_t>(process) != kCurrentProcess || token == nullptr) {
        SetThreadLastError(kWin32InvalidHandle);
        return false;
    }
    const std::uintptr_t handle = nextHandle_++;
    tokens_[handle] = desiredAccess;
    *token = ports::Handle{handle};
    return true;
}

// The system name is ignored. Comparison lowers ASCII letters first, so "SESHUTDOWNPRIVILEGE" also
// maps to kShutdownLuid; any other name fails with ERROR_NO_SUCH_PRIVILEGE.
bool HostSessionControl::LookupPrivilegeValueA(const char*, const char* name, ports::Luid* luid) {
    if (name == nullptr || luid == nullptr) {
        SetThreadLastError(kWin32InvalidParameter);
        return false;
    }
    std::string lower = name;
    for (char& c : lower) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    if (lower != "seshutdownprivilege") {
        SetThreadLastError(ports::kErrorNoSuchPrivilege);
        return false;
    }
    luid->LowPart = kShutdownLuid;
    luid->HighPart = 0;
    return true;
}

// The token tracks one privilege. When previousState is given, it always reports that privilege as
// it stood before this call.
bool HostSessionControl::AdjustTokenPrivileges(ports::Handle token, bool disableAllPrivileges,
                                               const ports::TokenPrivileges* newState, std::uint32_t,
                                               ports::TokenPrivileges* previousState,
                                               std::uint32_t* returnLength) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = tokens_.find(static_cast<std::uintptr_t>(token));
    if (it == tokens_.end()) {
        SetThreadLastError(kWin32InvalidHandle);
        return false;
    }
    if ((it->second & ports::kTokenAdjustPrivileges) == 0) {
        SetThreadLastError(kWin32AccessDenied);
        return false;
    }
    if (previousState != nullptr) {
        previousState->PrivilegeCount = 1;
        previousState->Privileges[0].Luid.LowPart = kShutdownLuid;
        previousState->Privileges[0].Attributes = shutdownEnabled_ ? ports::kSePrivilegeEnabled : 0;
    }
    if (returnLength != nullptr) {
        *returnLength = sizeof(ports::TokenPrivileges);
    }
    // Disabling all ignores newState and only clears the enabled flag.
    if (disableAllPrivileges) {
        shutdownEnabled_ = false;
        SetThreadLastError(0);
        return true;
    }
    if (newState == nullptr) {
        SetThreadLastError(kWin32InvalidParameter);
        return false;
    }
    bool allAssigned = true;
    // Only the first entry of newState is examined: a count of 3 is treated as 1.
    const std::uint32_t count = newState->PrivilegeCount > 1 ? 1 : newState->PrivilegeCount;
    for (std::uint32_t i = 0; i < count; ++i) {
        const ports::LuidAndAttributes& p = newState->Privileges[i];
        // An entry is refused when it is not the shutdown LUID or the privilege is not held. The
        // call still returns true and reports this only through the last error. Example: after
        // SetShutdownPrivilegeHeld(false), enabling returns true with ERROR_NOT_ALL_ASSIGNED and
        // the flag stays off.
        if (p.Luid.LowPart != kShutdownLuid || p.Luid.HighPart != 0 || !shutdownHeld_) {
            allAssigned = false;
            continue;
        }
        shutdownEnabled_ = (p.Attributes & ports::kSePrivilegeEnabled) != 0;
    }
    // The last error is cleared on full success, because callers can tell the two outcomes apart
    // only by it.
    SetThreadLastError(allAssigned ? 0 : ports::kErrorNotAllAssigned);
    return true;
}

// Only token handles live here, so the process pseudo-handle or an already closed token fails.
bool HostSessionControl::CloseHandle(ports::Handle handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (tokens_.erase(static_cast<std::uintptr_t>(handle)) == 0) {
        SetThreadLastError(kWin32InvalidHandle);
        return false;
    }
    return true;
}

// Flags with neither the reboot nor the shutdown bit need no privilege. The hook is copied under
// the lock and run after the lock is released, so it can call back into this object (e.g.
// ExitRequests) without deadlocking on the non-recursive mutex.
bool HostSessionControl::ExitWindowsEx(std::uint32_t flags, std::uint32_t) {
    std::function<void(std::uint32_t)> hook;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const bool needsPrivilege = (flags & (ports::kEwxReboot | ports::kEwxShutdown)) != 0;
        if (needsPrivilege && !shutdownEnabled_) {
            SetThreadLastError(ports::kErrorPrivilegeNotHeld);
            return false;
        }
        exitRequests_.push_back(flags);
        hook = onExit_;
    }
    if (hook) {
        hook(flags);
    }
    return true;
}

void HostSessionControl::QueueAnswer(int answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.push_back(answer);
}

std::size_t HostSessionControl::PendingAnswers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return answers_.size();
}

void HostSessionControl::DropAnswers() {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.clear();
}

// Withdrawing the privilege also disables it, so the enabled flag is never set while the privilege
// is not held.
void HostSessionControl::SetShutdownPrivilegeHeld(bool held) {
    std::lock_guard<std::mutex> lock(mutex_);
    shutdownHeld_ = held;
    if (!held) {
        shutdownEnabled_ = false;
    }
}

bool HostSessionControl::ShutdownPrivilegeEnabled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shutdownEnabled_;
}

void HostSessionControl::OnExitWindows(std::function<void(std::uint32_t)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    onExit_ = std::move(hook);
}

std::vector<MessageBoxRecord> HostSessionControl::Boxes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return boxes_;
}

std::vector<std::uint32_t> HostSessionControl::ExitRequests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return exitRequests_;
}

std::size_t HostSessionControl::OpenHandleCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return tokens_.size();
}

std::size_t HostSessionControl::LiveAllocations() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return allocations_.size();
}

// Clears only the box and exit logs; queued answers, tokens and allocations remain.
void HostSessionControl::ClearLogs() {
    std::lock_guard<std::mutex> lock(mutex_);
    boxes_.clear();
    exitRequests_.clear();
}

} // namespace host
