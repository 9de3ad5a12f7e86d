/*
 * Simulates the process table behind the processes port. Tests and the simulator add and end
 * processes with Start and Exit; the port reads the table through toolhelp snapshots and changes
 * it through OpenProcess, GetExitCodeProcess and TerminateProcess. Snapshots and process handles
 * are numbered from the one counter nextHandle_, so a number names at most one of them and
 * CloseHandle can try both maps. Ended processes stay in the list with their exit code. Failures
 * set the calling thread's last error, and starts, exits and terminations are appended to changes_
 * for timelines.
 */
#include "platform/host/host_processes.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/host/host_last_error.h"

namespace host {

namespace {

constexpr std::uint32_t kErrorNoMoreFiles = 18;                   // ERROR_NO_MORE_FILES
constexpr std::uint32_t kErrorBadLength = 24;                     // ERROR_BAD_LENGTH
constexpr std::uint32_t kProcessQueryLimitedInformation = 0x1000; // PROCESS_QUERY_LIMITED_INFORMATION

// Only a backslash separates directories here, and the extension is kept. For example
// "C:\\Apps\\Foo.EXE" becomes "foo.exe".
std::string LowerName(const std::string& image) {
    const std::size_t slash = image.rfind('\\');
    std::string name = slash == std::string::npos ? image : image.substr(slash + 1);
    for (char& c : name) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return name;
}

} // namespace

// For example an exit of image foo.exe with pid 8 and code 3 reads "process exited foo.exe (pid 8)
// code 3".
std::string ProcessChange::Describe() const {
    const std::string who = image + " (pid " + std::to_string(processId) + ")";
    switch (kind) {
    case Kind::Start:
        return "process started " + who;
    case Kind::Exit:
        return "process exited " + who + " code " + std::to_string(exitCode);
    case Kind::Terminate:
        return "process terminated " + who + " code " + std::to_string(exitCode);
    }
    // Reached only for a kind value outside the three cases.
    return std::string();
}

ports::Handle HostProcesses::CreateToolhelp32Snapshot(std::uint32_t flags, std::uint32_t) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The forced failure is checked before the flags. A request without the process flag fails
    // with invalid parameter; the second argument is ignored.
    if (snapshotsFail_ || (flags & ports::kTh32csSnapProcess) == 0) {
        SetThreadLastError(snapshotsFail_ ? kWin32NotEnoughMemory : kWin32InvalidParameter);
        return ports::kInvalidObjectHandle;
    }
    Snapshot snapshot;
    // Copies the processes that are running at this moment. Later starts, exits and terminations
    // do not show in this snapshot.
    for (const Process& p : processes_) {
        if (p.running) {
            snapshot.entries.push_back(p);
        }
    }
    const std::uintptr_t handle = nextHandle_++;
    snapshots_[handle] = std::move(snapshot);
    return ports::Handle{handle};
}

bool HostProcesses::FillEntry(ports::Handle snapshot, ports::ProcessEntry32* entry, bool first) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = snapshots_.find(static_cast<std::uintptr_t>(snapshot));
    // A null entry is reported as an invalid handle, the same as an unknown snapshot.
    if (it == snapshots_.end() || entry == nullptr) {
        SetThreadLastError(kWin32InvalidHandle);
        return false;
    }
    // The caller must set dwSize to at least the structure size; a smaller value fails before the
    // cursor moves.
    if (entry->dwSize < sizeof(ports::ProcessEntry32)) {
        SetThreadLastError(kErrorBadLength);
        return false;
    }
    Snapshot& s = it->second;
    // Process32First rewinds the cursor, so walking a snapshot can start over any number of times.
    if (first) {
        s.next = 0;
    }
    if (s.next >= s.entries.size()) {
        SetThreadLastError(kErrorNoMoreFiles);
        return false;
    }
    const Process& p = s.entries[s.next++];
    const std::uint32_t size = entry->dwSize;
    *entry = ports::ProcessEntry32{};
    entry->dwSize = size;
    entry->th32ProcessID = p.id;
    entry->cntThreads = 1;
    // Copies at most the buffer size minus one byte, so a long image name is cut short but always
    // ends in a terminator.
    const std::size_t n = std::min(p.image.size(), sizeof entry->szExeFile - 1);
    std::memcpy(entry->szExeFile, p.image.data(), n);
    entry->szExeFile[n] = '\0';
    return true;
}

bool HostProcesses::Process32First(ports::Handle snapshot, ports::ProcessEntry32* entry) {
    return FillEntry(snapshot, entry, true);
}

bool HostProcesses::Process32Next(ports::Handle snapshot, ports::ProcessEntry32* entry) {
    return FillEntry(snapshot, entry, false);
}

ports::Handle HostProcesses::OpenProcess(std::uint32_t desiredAccess, bool, std::uint32_t processId) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Process& p : processes_) {
        // Unknown ids and ended processes fall through to invalid parameter. Failure returns
        // handle 0, not kInvalidObjectHandle; the inherit flag is ignored.
        if (p.id != processId || !p.running) {
            continue;
        }
        if (p.options.refuseOpen) {
            SetThreadLastError(kWin32AccessDenied);
            return ports::Handle{0};
        }
        const std::uintptr_t handle = nextHandle_++;
        // The requested access is stored so GetExitCodeProcess and TerminateProcess can check it
        // later.
        handles_[handle] = ProcessHandle{processId, desiredAccess};
        return ports::Handle{handle};
    }
    SetThreadLastError(kWin32InvalidParameter);
    return ports::Handle{0};
}

bool HostProcesses::GetExitCodeProcess(ports::Handle process, std::uint32_t* exitCode) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = handles_.find(static_cast<std::uintptr_t>(process));
    if (it == handles_.end() || exitCode == nullptr) {
        SetThreadLastError(kWin32InvalidHandle);
        return false;
    }
    // Either query right is enough, full or limited.
    if ((it->second.access & (ports::kProcessQueryInformation | kProcessQueryLimitedInformation)) == 0) {
        SetThreadLastError(kWin32AccessDenied);
        return false;
    }
    for (const Process& p : processes_) {
        if (p.id == it->second.id) {
            if (p.options.refuseExitCode) {
                SetThreadLastError(kWin32AccessDenied);
                return false;
            }
            *exitCode = p.exitCode;
            return true;
        }
    }
    SetThreadLastError(kWin32InvalidHandle);
    return false;
}

bool HostProcesses::TerminateProcess(ports::Handle process, std::uint32_t exitCode) {
    std::function<void(std::uint32_t, const std::string&)> hook;
    std::uint32_t id = 0;
    std::string image;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = handles_.find(static_cast<std::uintptr_t>(process));
        if (it == handles_.end()) {
            SetThreadLastError(kWin32InvalidHandle);
            return false;
        }
        if ((it->second.access & ports::kProcessTerminate) == 0) {
            SetThreadLastError(kWin32AccessDenied);
            return false;
        }
        auto p = std::find_if(processes_.begin(), processes_.end(),
                              [&](const Process& q) { return q.id == it->second.id; });
        // The handle can outlive its process; terminating a process that has already ended is
        // refused with access denied.
        if (p == processes_.end() || !p->running) {
            SetThreadLastError(kWin32AccessDenied); // a process that has ended cannot be terminated
            return false;
        }
        p->running = false;
        p->exitCode = exitCode;
        id = p->id;
        image = p->image;
        changes_.push_back({ProcessChange::Kind::Terminate, id, image, exitCode});
        // The hook is copied under the lock and called after the lock is released. Because
        // std::mutex is not recursive, a hook that calls back into this object would deadlock if
        // it ran while the lock is held.
        hook = onTerminate_;
    }
    if (hook) {
        hook(id, image);
    }
    return true;
}

bool HostProcesses::CloseHandle(ports::Handle handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto key = static_cast<std::uintptr_t>(handle);
    // Erasing stops at the first map that holds the number, since no number names both a snapshot
    // and a process handle.
    if (snapshots_.erase(key) == 0 && handles_.erase(key) == 0) {
        SetThreadLastError(kWin32InvalidHandle);
        return false;
    }
    return true;
}

const char* HostProcesses::GetCommandLineA() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The pointer refers to the stored string and is invalidated by the next SetCommandLine.
    return commandLine_.c_str();
}

const wchar_t* HostProcesses::GetCommandLineW() {
    std::lock_guard<std::mutex> lock(mutex_);
    return wideCommandLine_.c_str();
}

std::uint32_t HostProcesses::Start(const std::string& image, ProcessOptions options) {
    std::lock_guard<std::mutex> lock(mutex_);
    Process p;
    p.id = nextId_;
    // Each call to Start gives an id four above the one before, and ids are never reused.
    nextId_ += 4; // process ids are multiples of four on Windows
    p.image = image;
    p.options = options;
    processes_.push_back(p);
    changes_.push_back({ProcessChange::Kind::Start, p.id, image, 0});
    return p.id;
}

bool HostProcesses::Exit(std::uint32_t processId, std::uint32_t exitCode) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Process& p : processes_) {
        // Only a process that is still running can exit. An unknown id or one that has already
        // ended returns false; unlike TerminateProcess, no hook is called.
        if (p.id == processId && p.running) {
            p.running = false;
            p.exitCode = exitCode;
            changes_.push_back({ProcessChange::Kind::Exit, p.id, p.image, exitCode});
            return true;
        }
    }
    return false;
}

bool HostProcesses::Running(std::uint32_t processId) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Process& p : processes_) {
        // Ids are unique, so the first match is the process; an unknown id reads as not running.
        if (p.id == processId) {
            return p.running;
        }
    }
    return false;
}

std::optional<std::uint32_t> HostProcesses::ExitCodeOf(std::uint32_t processId) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Process& p : processes_) {
        // There is no value while the process still runs, so a running process and an unknown id
        // both give nullopt.
        if (p.id == processId && !p.running) {
            return p.exitCode;
        }
    }
    return std::nullopt;
}

std::vector<std::uint32_t> HostProcesses::RunningNamed(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::uint32_t> out;
    // Compares lower-cased file names, so "FOO.EXE" finds a process started as "C:\\x\\foo.exe".
    // The name must include the same extension.
    const std::string wanted = LowerName(name);
    for (const Process& p : processes_) {
        if (p.running && LowerName(p.image) == wanted) {
            out.push_back(p.id);
        }
    }
    return out;
}

void HostProcesses::SetCommandLine(const std::string& commandLine) {
    std::lock_guard<std::mutex> lock(mutex_);
    commandLine_ = commandLine;
    // The wide copy is rebuilt here so GetCommandLineW always matches GetCommandLineA.
    wideCommandLine_ = WideText(commandLine);
}

void HostProcesses::SetSnapshotsFail(bool fail) {
    std::lock_guard<std::mutex> lock(mutex_);
    snapshotsFail_ = fail;
}

void HostProcesses::OnTerminate(std::function<void(std::uint32_t, const std::string&)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    onTerminate_ = std::move(hook);
}

std::size_t HostProcesses::OpenHandleCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Snapshots and process handles that have not been closed yet.
    return snapshots_.size() + handles_.size();
}

std::vector<ProcessChange> HostProcesses::Changes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return changes_;
}

void HostProcesses::ClearChanges() {
    std::lock_guard<std::mutex> lock(mutex_);
    changes_.clear();
}

} // namespace host
