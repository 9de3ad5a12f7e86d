/*
 * Keeps a table of the simulated machine's files and folders and answers the shell port's calls
 * from it. Entries are stored under a key made by Fold, so every lookup goes through Fold. AddFile
 * and AddFolder fill the table, while Start, SHGetFileInfoW, PathFileExistsW and
 * SetCurrentDirectoryW read it. The three ShellExecute entry points turn their arguments into wide
 * strings and all end in Start, which resolves the file, records a ShellStart and calls the
 * observer. One non-recursive mutex guards the table, the current folder, the records, the
 * observer and the icon counter.
 */
#include "platform/host/host_shell.h"

#include "platform/host/host_default.h"
#include "platform/kernel/virtual_clock.h"

#include <algorithm>
#include <cstring>
#include <cwctype>

namespace host {

namespace {

// Builds the map key by turning ASCII a–z into capitals and stripping trailing backslashes, but
// never below three characters, so a drive root keeps its slash: "c:\windows\" becomes
// "C:\WINDOWS" and "c:\" becomes "C:\". Other characters, including any outside ASCII, stay as
// they are.
std::wstring Fold(const std::wstring& path) {
    std::wstring folded = path;
    for (wchar_t& c : folded) {
        if (c >= L'a' && c <= L'z') {
            c = static_cast<wchar_t>(c - L'a' + L'A');
        }
    }
    while (folded.size() > 3 && folded.back() == L'\\') {
        folded.pop_back();
    }
    return folded;
}

// Each byte becomes the wide character of the same value. The cast through unsigned char keeps
// bytes above 127 from turning negative. A null pointer gives an empty string, which Start reads
// as "not given".
std::wstring Widen(const char* text) {
    std::wstring wide;
    if (text != nullptr) {
        for (const char* p = text; *p != 0; ++p) {
            wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
        }
    }
    return wide;
}

// Lets the wide entry points pass a null argument as an empty string. Start then treats it as no
// verb, no file, no parameters or no folder.
std::wstring OrEmpty(const wchar_t* text) {
    return text != nullptr ? std::wstring(text) : std::wstring();
}

// A path counts as absolute when it has a drive letter and colon (even "C:name") or starts with
// two backslashes. Anything else is joined to a folder by Start.
bool IsAbsolute(const std::wstring& path) {
    return (path.size() >= 2 && path[1] == L':') ||
           (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\');
}

// Copies at most `capacity` - 1 characters and a zero.
void CopyTruncated(const std::wstring& text, wchar_t* buffer, std::size_t capacity) {
    // Capacity is counted in characters, not bytes. For example, a 300-character name copied into
    // a 260-slot buffer keeps 259 characters plus the terminator.
    const std::size_t length = std::min(text.size(), capacity - 1);
    std::memcpy(buffer, text.c_str(), length * sizeof(wchar_t));
    buffer[length] = L'\0';
}

} // namespace

// Builds one log line: "start" or "start failed", then the file as given, the verb and parameters
// only when they are non-empty, and the folder the start ran in. That folder is the caller's
// folder, or the current folder when the caller gave none.
std::string ShellStart::Describe() const {
    std::string text = started ? "start \"" : "start failed \"";
    text += NarrowForLog(file) + "\"";
    if (!verb.empty()) {
        text += " verb " + NarrowForLog(verb);
    }
    if (!parameters.empty()) {
        text += " parameters \"" + NarrowForLog(parameters) + "\"";
    }
    text += " in \"" + NarrowForLog(directory.empty() ? currentDirectory : directory) + "\"";
    return text;
}

// Every shell starts with these three folders, so the default current folder and the two special
// folders are in the table.
HostShell::HostShell(HostDialogs* dialogs) : dialogs_(dialogs) {
    AddFolder(L"C:\\Windows");
    AddFolder(L"C:\\Windows\\system32");
    AddFolder(L"C:\\Program Files");
}

// The caller must hold mutex_. The result points into entries_ and stays valid only until that
// entry is replaced or removed.
const HostShell::Entry* HostShell::FindLocked(const std::wstring& path) const {
    auto it = entries_.find(Fold(path));
    return it == entries_.end() ? nullptr : &it->second;
}

void HostShell::AddFile(const std::wstring& path, const std::wstring& displayName,
                        const std::wstring& typeName) {
    Entry entry;
    entry.path = path;
    // The name is what follows the last backslash, and the extension is what follows the last dot
    // in that name. The extension is folded, so "Readme.Txt" gives "TXT" and the type name "Text
    // Document".
    const std::size_t slash = path.rfind(L'\\');
    const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind(L'.');
    const std::wstring extension = dot == std::wstring::npos ? std::wstring() : Fold(name.substr(dot + 1));
    // For example, "C:\Tools\setup.exe" with no names given gets display name "setup" and type
    // "Application". "C:\notes.md" gets "notes" and "MD File", and a name with no dot gets the
    // type "File".
    entry.displayName =
        !displayName.empty() ? displayName : (dot == std::wstring::npos ? name : name.substr(0, dot));
    if (!typeName.empty()) {
        entry.typeName = typeName;
    } else if (extension == L"EXE") {
        entry.typeName = L"Application";
    } else if (extension == L"LNK") {
        entry.typeName = L"Shortcut";
    } else if (extension == L"TXT") {
        entry.typeName = L"Text Document";
    } else {
        entry.typeName = extension.empty() ? L"File" : extension + L" File";
    }
    // A file lives in a folder: its folders exist too.
    for (std::size_t cut = path.find(L'\\', 3); cut != std::wstring::npos && cut < path.size();
         cut = path.find(L'\\', cut + 1)) {
        // The search starts at index 3, so the drive root is never added. For "C:\Tools\Bin\a.exe"
        // the loop visits "C:\Tools" and then "C:\Tools\Bin", and adds only the ones missing.
        // Existing folders keep their entries.
        if (FindUnlocked(path.substr(0, cut)) == nullptr) {
            AddFolder(path.substr(0, cut));
        }
    }
    // The lock is taken only here because FindUnlocked and AddFolder above each take mutex_
    // themselves, and it is not recursive.
    std::lock_guard<std::mutex> lock(mutex_);
    // Assignment replaces any entry with the same folded path, so adding a path again keeps the
    // names given last.
    entries_[Fold(path)] = entry;
}

// Takes mutex_ for a single lookup, and the lock is released before the pointer is returned.
const HostShell::Entry* HostShell::FindUnlocked(const std::wstring& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    return FindLocked(path);
}

void HostShell::AddFolder(const std::wstring& path) {
    Entry entry;
    entry.path = path;
    const std::size_t slash = path.rfind(L'\\');
    // A folder's display name is its last component whole, with no extension split, e.g.
    // "C:\Program Files" gives "Program Files".
    entry.displayName = slash == std::wstring::npos ? path : path.substr(slash + 1);
    entry.typeName = L"File folder";
    entry.folder = true;
    std::lock_guard<std::mutex> lock(mutex_);
    entries_[Fold(path)] = entry;
}

bool HostShell::RemoveFile(const std::wstring& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Removes only the entry for that exact path. Entries below a removed folder stay in the
    // table.
    return entries_.erase(Fold(path)) == 1;
}

bool HostShell::Exists(const std::wstring& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty path is reported as absent without a lookup.
    return !path.empty() && FindLocked(path) != nullptr;
}

ports::ShellInstance HostShell::Start(const std::wstring& verb, const std::wstring& file,
                                      const std::wstring& parameters, const std::wstring& directory, int show,
                                      std::uint32_t mask) {
    // A unique_lock is used so that it can be released before the observer runs.
    std::unique_lock<std::mutex> lock(mutex_);
    ShellStart start;
    start.time = vclock::Now();
    start.verb = verb;
    start.file = file;
    start.parameters = parameters;
    start.directory = directory;
    start.currentDirectory = currentDirectory_;
    start.show = show;
    start.mask = mask;
    // A relative file is joined to the caller's folder, or to the current folder when none was
    // given. A backslash is added unless the base is empty or already ends in one. For example,
    // file "notepad.exe" with the default current folder resolves to
    // "C:\Windows\system32\notepad.exe".
    std::wstring full = file;
    if (!file.empty() && !IsAbsolute(file)) {
        const std::wstring base = directory.empty() ? currentDirectory_ : directory;
        full = base + (base.empty() || base.back() == L'\\' ? L"" : L"\\") + file;
    }
    // An empty file never matches. A folder entry matches like a file, so starting a folder path
    // counts as started.
    const Entry* entry = file.empty() ? nullptr : FindLocked(full);
    start.started = entry != nullptr;
    // resolved takes the spelling stored in the table, not the caller's casing.
    start.resolved = entry != nullptr ? entry->path : std::wstring();
    // Every call is recorded, whether or not the file was found.
    starts_.push_back(start);
    // The observer is copied under the lock and called after unlocking. This way an observer that
    // calls back into this shell (Starts, AddFile) does not block on mutex_, and a
    // SetStartObserver during the call does not destroy the function being run.
    const std::function<void(const ShellStart&)> observer = observer_;
    lock.unlock();
    if (observer) {
        observer(start);
    }
    return ports::ShellInstance{start.started ? ports::kShellStartedOk : ports::kShellErrFileNotFound};
}

ports::ShellInstance HostShell::ShellExecuteA(ports::WindowHandle /*owner*/, const char* operation,
                                              const char* file, const char* parameters, const char* directory,
                                              int showCommand) {
    // The owner window is not used. Narrow arguments are widened byte by byte, and null ones
    // become empty.
    return Start(Widen(operation), Widen(file), Widen(parameters), Widen(directory), showCommand);
}

ports::ShellInstance HostShell::ShellExecuteW(ports::WindowHandle /*owner*/, const wchar_t* operation,
                                              const wchar_t* file, const wchar_t* parameters,
                                              const wchar_t* directory, int showCommand) {
    return Start(OrEmpty(operation), OrEmpty(file), OrEmpty(parameters), OrEmpty(directory), showCommand);
}

ports::Bool HostShell::ShellExecuteExW(ports::ShellExecuteInfoW* info) {
    // A null pointer or a Size that differs from this build's struct size returns 0 without
    // recording any start.
    if (info == nullptr || info->Size != sizeof(ports::ShellExecuteInfoW)) {
        return 0;
    }
    info->InstApp = Start(OrEmpty(info->Verb), OrEmpty(info->File), OrEmpty(info->Parameters),
                          OrEmpty(info->Directory), info->Show, info->Mask);
    // As with ShellExecute, an instance value above 32 means success.
    return static_cast<std::uintptr_t>(info->InstApp) > 32 ? 1 : 0;
}

std::uintptr_t HostShell::SHGetFileInfoW(const wchar_t* path, std::uint32_t /*fileAttributes*/,
                                         ports::ShFileInfoW* info, std::uint32_t infoSize,
                                         std::uint32_t flags) {
    // Returns 0 when the path, the output struct or the struct size is wrong, or when the path is
    // not in the table.
    if (path == nullptr || info == nullptr || infoSize != sizeof(ports::ShFileInfoW)) {
        return 0;
    }
    // The entry is copied under the lock and the lock is released. This lets CreateIcon run
    // without holding mutex_.
    Entry entry;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const Entry* found = FindLocked(path);
        if (found == nullptr) {
            return 0;
        }
        entry = *found;
    }
    if ((flags & ports::kShgfiDisplayName) != 0) {
        // The capacity is the array's length in wide characters, so a long name is cut to fit
        // rather than overrunning.
        CopyTruncated(entry.displayName, info->DisplayName, sizeof(info->DisplayName) / sizeof(wchar_t));
    }
    if ((flags & ports::kShgfiTypeName) != 0) {
        CopyTruncated(entry.typeName, info->TypeName, sizeof(info->TypeName) / sizeof(wchar_t));
    }
    if ((flags & ports::kShgfiIcon) != 0) {
        // Every request makes a new icon, named after the stored path, even for the same file.
        const std::wstring name = L"icon of " + entry.path;
        if (dialogs_ != nullptr) {
            info->Icon = dialogs_->CreateIcon(name);
        } else {
            // Without a dialog manager, icons are plain numbers taken from nextIcon_ in steps of 2
            // under the lock, so each call gets a distinct value.
            std::lock_guard<std::mutex> lock(mutex_);
            info->Icon = ports::IconHandle{nextIcon_};
            nextIcon_ += 2;
        }
        info->IconIndex = 0;
    }
    return 1;
}

ports::Bool HostShell::PathFileExistsW(const wchar_t* path) {
    return path != nullptr && Exists(path) ? 1 : 0;
}

std::int32_t HostShell::SHGetFolderPathW(ports::WindowHandle /*owner*/, int folder, ports::Handle /*token*/,
                                         std::uint32_t /*flags*/, wchar_t* path) {
    if (path == nullptr) {
        return ports::kEFail;
    }
    // Only the Windows and Program Files folders are known. Any other id gets an empty string and
    // E_FAIL.
    switch (folder) {
    case ports::kCsidlWindows:
        CopyTruncated(L"C:\\Windows", path, ports::kMaxPath);
        return ports::kSOk;
    case ports::kCsidlProgramFiles:
        CopyTruncated(L"C:\\Program Files", path, ports::kMaxPath);
        return ports::kSOk;
    default:
        path[0] = L'\0';
        return ports::kEFail;
    }
}

ports::Bool HostShell::SetCurrentDirectoryW(const wchar_t* path) {
    if (path == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    const Entry* entry = FindLocked(path);
    if (entry == nullptr || !entry->folder) {
        return 0; // as Windows: the folder must exist
    }
    // Stores the table's spelling of the folder, so a later GetCurrentDirectoryW returns that
    // spelling rather than the caller's casing.
    currentDirectory_ = entry->path;
    return 1;
}

std::uint32_t HostShell::GetCurrentDirectoryW(std::uint32_t bufferLength, wchar_t* buffer) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto length = static_cast<std::uint32_t>(currentDirectory_.size());
    // When the buffer is null or too small, returns the size needed including the terminator.
    // Otherwise it copies the text and returns its length without the terminator. With
    // "C:\Windows\system32" (19 characters), a 19-slot buffer gets 20 back, and a 20-slot buffer
    // gets the text and 19.
    if (buffer == nullptr || bufferLength < length + 1) {
        return length + 1;
    }
    std::memcpy(buffer, currentDirectory_.c_str(), (currentDirectory_.size() + 1) * sizeof(wchar_t));
    return length;
}

std::vector<ShellStart> HostShell::Starts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy, so the caller can read it while starts continue.
    return starts_;
}

void HostShell::SetStartObserver(std::function<void(const ShellStart&)> observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    observer_ = std::move(observer);
}

void HostShell::ClearStarts() {
    std::lock_guard<std::mutex> lock(mutex_);
    starts_.clear();
}

} // namespace host

namespace host {

// Built once on first call and bound to the default desktop. The shell created below keeps a
// pointer to it.
HostDialogs& DefaultDialogs() {
    static HostDialogs dialogs(&DefaultDesktop());
    return dialogs;
}

HostShell& DefaultShell() {
    // The lambda runs only once, guarded by function-local static initialisation. It also gives
    // the default dialogs a path-exists callback that asks this shell's table. The callback refers
    // to the static instance, which lives until the program ends.
    static HostShell* shell = [] {
        static HostShell instance(&DefaultDialogs());
        DefaultDialogs().SetPathExists([](const std::wstring& path) { return instance.Exists(path); });
        return &instance;
    }();
    return *shell;
}

} // namespace host
