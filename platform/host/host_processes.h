// The simulated desktop's process table behind the processes port: processes with an image path,
// started and ended by tests and the simulator, listed by snapshots, opened, and terminated by
// package code.
//
// As on Windows: a snapshot is a copy of the table at the moment it was taken (processes started
// or ended later do not change it); the entries come in start order; an entry's executable name is
// whatever the process was started with (the simulator gives bare names, as the process list shows
// them, but a full path is kept when one is given); opening needs the process to exist and to
// allow the access asked for; reading the exit code needs query access and termination needs
// terminate access. A process can be made to refuse being opened, or to refuse its exit code, as
// protected processes do. The calling process's command line is a settable fact.
//
// Every start and end is appended to a change log for the timeline; a hook tells the simulator
// when package code terminated a process, so it can take the process's windows away. Calls are
// serialised by one mutex; the hook runs outside it.
#pragma once

#include "platform/ports/process.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct ProcessChange {
    enum class Kind { Start, Exit, Terminate };
    Kind kind = Kind::Start;
    std::uint32_t processId = 0;
    std::string image;
    std::uint32_t exitCode = 0;

    std::string Describe() const; // one line for a timeline
};

struct ProcessOptions {
    bool refuseOpen = false;     // OpenProcess fails with access denied
    bool refuseExitCode = false; // GetExitCodeProcess fails with access denied
};

class HostProcesses final : public ports::Processes {
public:
    // ---- The port ----
    ports::Handle CreateToolhelp32Snapshot(std::uint32_t flags, std::uint32_t processId) override;
    bool Process32First(ports::Handle snapshot, ports::ProcessEntry32* entry) override;
    bool Process32Next(ports::Handle snapshot, ports::ProcessEntry32* entry) override;
    ports::Handle OpenProcess(std::uint32_t desiredAccess, bool inheritHandle,
                              std::uint32_t processId) override;
    bool GetExitCodeProcess(ports::Handle process, std::uint32_t* exitCode) override;
    bool TerminateProcess(ports::Handle process, std::uint32_t exitCode) override;
    bool CloseHandle(ports::Handle handle) override;
    const char* GetCommandLineA() override;
    const wchar_t* GetCommandLineW() override;

    // ---- Driving (tests, simulator) ----
    std::uint32_t Start(const std::string& image, ProcessOptions options = {}); // the new process id
    bool Exit(std::uint32_t processId, std::uint32_t exitCode);                 // ends on its own
    bool Running(std::uint32_t processId) const;
    std::optional<std::uint32_t> ExitCodeOf(std::uint32_t processId) const; // of an ended process
    // Running processes whose image's name part equals `name`, without regard to case.
    std::vector<std::uint32_t> RunningNamed(const std::string& name) const;
    void SetCommandLine(const std::string& commandLine);
    void SetSnapshotsFail(bool fail); // no snapshot can be taken (as when the system is out of resources)
    // Called after package code terminated a process, with its id and image.
    void OnTerminate(std::function<void(std::uint32_t, const std::string&)> hook);
    std::size_t OpenHandleCount() const;
    std::vector<ProcessChange> Changes() const;
    void ClearChanges();

private:
    struct Process {
        std::uint32_t id = 0;
        std::string image;
        ProcessOptions options;
        bool running = true;
        std::uint32_t exitCode = ports::kStillActive;
    };
    struct Snapshot {
        std::vector<Process> entries;
        std::size_t next = 0;
    };
    struct ProcessHandle {
        std::uint32_t id = 0;
        std::uint32_t access = 0;
    };

    bool FillEntry(ports::Handle snapshot, ports::ProcessEntry32* entry, bool first);

    mutable std::mutex mutex_;
    std::vector<Process> processes_; // start order
    std::map<std::uintptr_t, Snapshot> snapshots_;
    std::map<std::uintptr_t, ProcessHandle> handles_;
    std::uintptr_t nextHandle_ = 0x7000;
    std::uint32_t nextId_ = 1000;
    bool snapshotsFail_ = false;
    std::string commandLine_;
    std::wstring wideCommandLine_;
    std::function<void(std::uint32_t, const std::string&)> onTerminate_;
    std::vector<ProcessChange> changes_;
};

} // namespace host
