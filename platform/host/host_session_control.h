// The simulated desktop's session side behind the session-control port: the system message table
// (US English texts of the codes the package can meet), message boxes answered by a script, the process token
// with its privileges, and ExitWindowsEx, which records the request (the simulator turns a restart into a
// reboot of the notebook).
//
// As on Windows: a restart needs the shutdown privilege enabled in the process token, and a
// privilege can be enabled only when the token holds it; AdjustTokenPrivileges succeeds with
// ERROR_NOT_ALL_ASSIGNED when it could not enable one. Message boxes are modal and answered at
// once: by the next queued answer, else by the box's first button (OK or Yes). Text allocated by
// FormatMessageA is counted until LocalFree releases it, so a leak shows.
//
// Every box and every session request is appended to logs that tests and the timeline read. Calls
// are serialised by one mutex.
#pragma once

#include "platform/ports/session_control.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace host {

struct MessageBoxRecord {
    ports::WindowHandle owner = ports::kNoWindow;
    std::string text;    // UTF-8 (wide boxes are converted)
    std::string caption; // UTF-8
    std::uint32_t type = 0;
    int answer = 0;

    std::string Describe() const; // one line for a timeline
};

class HostSessionControl final : public ports::SessionControl {
public:
    // ---- The port ----
    std::uint32_t FormatMessageA(std::uint32_t flags, const void* source, std::uint32_t messageId,
                                 std::uint32_t languageId, char* buffer, std::uint32_t size,
                                 void* arguments) override;
    void* LocalFree(void* memory) override;
    int MessageBoxA(ports::WindowHandle owner, const char* text, const char* caption,
                    std::uint32_t type) override;
    int MessageBoxW(ports::WindowHandle owner, const wchar_t* text, const wchar_t* caption,
                    std::uint32_t type) override;
    ports::Handle GetCurrentProcess() override;
    bool OpenProcessToken(ports::Handle process, std::uint32_t desiredAccess, ports::Handle* token) override;
    bool LookupPrivilegeValueA(const char* systemName, const char* name, ports::Luid* luid) override;
    bool AdjustTokenPrivileges(ports::Handle token, bool disableAllPrivileges,
                               const ports::TokenPrivileges* newState, std::uint32_t bufferLength,
                               ports::TokenPrivileges* previousState, std::uint32_t* returnLength) override;
    bool CloseHandle(ports::Handle handle) override;
    bool ExitWindowsEx(std::uint32_t flags, std::uint32_t reason) override;

    // ---- Driving (tests, simulator) ----
    void QueueAnswer(int answer);             // the next box is closed with this button
    std::size_t PendingAnswers() const;       // queued answers no box has taken yet
    void DropAnswers();                       // answers no box took go unused
    void SetShutdownPrivilegeHeld(bool held); // held by default (an interactive user's token)
    bool ShutdownPrivilegeEnabled() const;
    // Called after a successful ExitWindowsEx, with its flags.
    void OnExitWindows(std::function<void(std::uint32_t)> hook);
    std::vector<MessageBoxRecord> Boxes() const;
    std::vector<std::uint32_t> ExitRequests() const; // flags of every successful ExitWindowsEx
    std::size_t OpenHandleCount() const;
    std::size_t LiveAllocations() const; // FormatMessageA texts not yet freed
    void ClearLogs();

private:
    int Show(ports::WindowHandle owner, std::string text, std::string caption, std::uint32_t type);

    mutable std::mutex mutex_;
    std::deque<int> answers_;
    std::vector<MessageBoxRecord> boxes_;
    bool shutdownHeld_ = true;
    bool shutdownEnabled_ = false;
    std::map<std::uintptr_t, std::uint32_t> tokens_; // handle -> access
    std::uintptr_t nextHandle_ = 0x9000;
    std::set<void*> allocations_;
    std::vector<std::uint32_t> exitRequests_;
    std::function<void(std::uint32_t)> onExit_;
};

} // namespace host
