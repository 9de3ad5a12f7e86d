/*
 * Simulates a drive-letter file tree held in one map, keyed by the lower-cased normalised path,
 * where each entry keeps its path as first written, whether it is a folder, its content and its
 * read-only and in-use flags. The A and W port calls check for null arguments, turn wide text into
 * narrow with NarrowText and pass it to the locked internals (Attributes, FindFirst, FindNext,
 * Copy, Delete, RemoveDirectory), which normalise the path, look it up and set the thread's last
 * error when they fail. A search is a snapshot: FindFirst stores its matches under a new handle,
 * FindNext walks them and FindClose drops them. The driving methods shape the tree for tests, and
 * folders made, files written, copied and deleted, and folders removed are appended to a change
 * list. One mutex serialises everything, and the helpers called under it never take it again.
 */
#include "platform/host/host_files.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/host/host_last_error.h"

namespace host {

namespace {

// Wildcard match of one name against a mask, case-blind: '*' any run, '?' one character.
bool MatchMask(const char* mask, const char* name) {
    // Walks mask and name together; a '*' swallows its whole run of stars, and the rest of the
    // mask is then tried against each remaining suffix of the name, so "*.txt" against "a.txt"
    // fails on "a.txt" and succeeds on ".txt".
    while (*mask != '\0') {
        if (*mask == '*') {
            while (*mask == '*') {
                ++mask;
            }
            if (*mask == '\0') {
                return true;
            }
            for (const char* rest = name; *rest != '\0'; ++rest) {
                if (MatchMask(mask, rest)) {
                    return true;
                }
            }
            return false;
        }
        // The name ran out while the mask still wants a character, so there is no match.
        if (*name == '\0') {
            return false;
        }
        if (*mask != '?' && std::tolower(static_cast<unsigned char>(*mask)) !=
                                std::tolower(static_cast<unsigned char>(*name))) {
            return false;
        }
        ++mask;
        ++name;
    }
    // The mask is used up, which is a match only if the name is used up too.
    return *name == '\0';
}

bool MatchPattern(const std::string& mask, const std::string& name) {
    // Taken literally, "*.*" would need a dot; the shortcut lets "*.*" match "README" as well.
    if (mask == "*.*" || mask == "*") {
        return true; // every name, with or without a dot, as Windows reads these masks
    }
    return MatchMask(mask.c_str(), name.c_str());
}

template <typename Char>
void CopyName(const std::string& name, Char* out, std::size_t capacity) {
    // Truncates to capacity - 1 characters and always writes the terminator; widening through
    // unsigned char keeps bytes above 0x7F from turning negative.
    const std::size_t n = std::min(name.size(), capacity - 1);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<Char>(static_cast<unsigned char>(name[i]));
    }
    out[n] = 0;
}

template <typename Data>
void FillFindData(const std::string& name, std::uint32_t attributes, std::uint64_t size, Data* data) {
    *data = Data{};
    data->dwFileAttributes = attributes;
    // Splits the 64-bit size, e.g. 0x140000000 (5 GiB) gives high 1 and low 0x40000000.
    data->nFileSizeHigh = static_cast<std::uint32_t>(size >> 32);
    data->nFileSizeLow = static_cast<std::uint32_t>(size & 0xFFFFFFFFu);
    CopyName(name, data->cFileName, sizeof data->cFileName / sizeof data->cFileName[0]);
}

template <typename Char>
std::uint32_t CopyFolder(const std::string& text, Char* buffer, std::uint32_t capacity) {
    // Follows the Win32 folder-query convention: a null or short buffer gets the size needed with
    // the terminator, and success returns the length without it. For "C:\Temp\" (8 characters),
    // capacity 8 returns 9 and capacity 9 copies and returns 8.
    const auto needed = static_cast<std::uint32_t>(text.size() + 1);
    if (buffer == nullptr || capacity < needed) {
        return needed;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        buffer[i] = static_cast<Char>(static_cast<unsigned char>(text[i]));
    }
    buffer[text.size()] = 0;
    return needed - 1;
}

std::string NameOf(const std::string& path) {
    // The last component after the final backslash; a root such as "C:" has none and comes back
    // whole.
    const std::size_t slash = path.rfind('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// One timeline line per change; a kind outside the enum gives an empty string.
std::string FileChange::Describe() const {
    switch (kind) {
    case Kind::MakeDirectory:
        return "folder made " + path;
    case Kind::Write:
        return "file written " + path;
    case Kind::Copy:
        return "file copied " + from + " -> " + path;
    case Kind::Delete:
        return "file deleted " + path;
    case Kind::RemoveDirectory:
        return "folder removed " + path;
    }
    return std::string();
}

// Seeds the C drive's root under key "c:", which is what Normalize yields for "C:\" or "c:".
HostFiles::HostFiles() {
    Entry root;
    root.path = "C:";
    root.directory = true;
    entries_["c:"] = root;
}

// ---- Internals -----------------------------------------------------------------------------------

std::string HostFiles::Lower(const std::string& text) {
    // Byte-wise ASCII lower-casing; every map key goes through it, which is what makes lookups
    // case-blind.
    std::string out = text;
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// "C:\a\b" without a trailing backslash; "C:" for a drive's root; doubled separators folded.
std::string HostFiles::Normalize(const std::string& path) {
    // Example: "c:/Temp//x/../y\" becomes "c:\Temp\\x\..\y\", then drive "C:", then the parts
    // Temp, x, "..", y; the ".." erases "\x", giving "C:\Temp\y". Part case is kept.
    std::string text = path;
    std::replace(text.begin(), text.end(), '/', '\\');
    std::string out;
    if (text.size() >= 2 && text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0]))) {
        out = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])))) + ":";
        text = text.substr(2);
    } else {
        // No current directory is kept, so a relative path is read from C:'s root.
        out = "C:"; // the current drive
    }
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == '\\') {
            ++i;
        }
        const std::size_t end = text.find('\\', i);
        const std::string part = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
        if (!part.empty() && part != ".") {
            if (part == "..") {
                // At the root, out is just "C:" with no backslash, so ".." cannot climb above the
                // drive.
                const std::size_t slash = out.rfind('\\');
                if (slash != std::string::npos) {
                    out.erase(slash);
                }
            } else {
                out += "\\" + part;
            }
        }
        if (end == std::string::npos) {
            break;
        }
        i = end;
    }
    return out;
}

// "C:\a\b" gives "C:\a"; a root gives an empty string, which callers read as "this is a drive".
std::string HostFiles::ParentOf(const std::string& normalized) {
    const std::size_t slash = normalized.rfind('\\');
    return slash == std::string::npos ? std::string() : normalized.substr(0, slash);
}

// The returned pointer stays valid until that key is erased, as std::map nodes do not move.
const HostFiles::Entry* HostFiles::Find(const std::string& normalized) const {
    auto it = entries_.find(Lower(normalized));
    return it == entries_.end() ? nullptr : &it->second;
}

bool HostFiles::MakeDirectoryLocked(const std::string& normalized) {
    // An existing name counts as success only when it is a folder; a file of that name blocks the
    // folder.
    if (const Entry* existing = Find(normalized)) {
        return existing->directory;
    }
    const std::string parent = ParentOf(normalized);
    if (parent.empty()) {
        // A drive of its own.
        Entry drive;
        drive.path = normalized;
        drive.directory = true;
        entries_[Lower(normalized)] = drive;
        return true;
    }
    // Ancestors are made first, recursively, so "C:\a\b" on a bare C: makes "C:\a" and then
    // "C:\a\b".
    if (!MakeDirectoryLocked(parent)) {
        return false;
    }
    Entry folder;
    // Built from the parent's stored path, so an existing "C:\Data" keeps its case when
    // "c:\data\New" is made beneath it as "C:\Data\New".
    folder.path = Find(parent)->path + "\\" + NameOf(normalized);
    folder.directory = true;
    entries_[Lower(normalized)] = folder;
    Record(FileChange::Kind::MakeDirectory, folder.path);
    return true;
}

std::vector<const HostFiles::Entry*> HostFiles::Children(const std::string& normalized) const {
    std::vector<const Entry*> out;
    // Keys are sorted, so every descendant of "c:\a" lies in one run from lower_bound("c:\a\"); a
    // key such as "c:\ab" sorts after that run because '\' is below 'b'.
    const std::string prefix = Lower(normalized) + "\\";
    for (auto it = entries_.lower_bound(prefix); it != entries_.end(); ++it) {
        if (it->first.compare(0, prefix.size(), prefix) != 0) {
            break;
        }
        // Keeps only keys with no further backslash after the prefix, i.e. direct children:
        // "c:\a\b" but not "c:\a\b\c".
        if (it->first.find('\\', prefix.size()) == std::string::npos) {
            out.push_back(&it->second);
        }
    }
    return out;
}

bool HostFiles::HasChildren(const std::string& normalized) const {
    return !Children(normalized).empty();
}

void HostFiles::Record(FileChange::Kind kind, const std::string& path, const std::string& from) {
    FileChange change;
    change.kind = kind;
    change.path = path;
    change.from = from;
    changes_.push_back(change);
}

std::uint32_t HostFiles::Attributes(const Entry& entry) const {
    // A folder reports only the directory bit; a file is read-only or normal, never both.
    if (entry.directory) {
        return ports::kFileAttributeDirectory;
    }
    return entry.readOnly ? ports::kFileAttributeReadOnly : ports::kFileAttributeNormal;
}

std::uint32_t HostFiles::Attributes(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Entry* entry = Find(Normalize(path));
    if (entry == nullptr) {
        // The error depends on the parent: path-not-found when the folder itself is missing (for a
        // root the parent is empty and never found), file-not-found otherwise.
        const Entry* parent = Find(ParentOf(Normalize(path)));
        SetThreadLastError(parent == nullptr ? ports::kErrorPathNotFound : ports::kErrorFileNotFoundFile);
        return ports::kInvalidFileAttributes;
    }
    return Attributes(*entry);
}

ports::Handle HostFiles::FindFirst(const std::string& pattern, std::string* name, std::uint32_t* attributes,
                                   std::uint64_t* size) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string text = pattern;
    std::replace(text.begin(), text.end(), '/', '\\');
    // "C:\Temp\*.log" splits into folder "C:\Temp" and mask "*.log"; with no backslash the whole
    // pattern is a mask over C:'s root, and a trailing backslash leaves an empty mask, which is
    // refused.
    const std::size_t slash = text.rfind('\\');
    const std::string mask = slash == std::string::npos ? text : text.substr(slash + 1);
    const std::string folder =
        Normalize(slash == std::string::npos ? std::string("C:\\") : text.substr(0, slash + 1));
    const Entry* dir = Find(folder);
    if (dir == nullptr || !dir->directory || mask.empty()) {
        SetThreadLastError(ports::kErrorPathNotFound);
        return ports::kInvalidObjectHandle;
    }
    Search search;
    // "." and ".." are listed first, only below a drive's root and only when the mask matches them
    // ("*" does, "*.txt" does not); they are bare folder entries with no path.
    if (!ParentOf(folder).empty()) {
        for (const char* dots : {".", ".."}) {
            if (MatchPattern(mask, dots)) {
                Entry e;
                e.directory = true;
                search.entries.push_back(e);
                search.names.push_back(dots);
            }
        }
    }
    for (const Entry* child : Children(folder)) {
        const std::string childName = NameOf(child->path);
        if (MatchPattern(mask, childName)) {
            // The entry is copied, so later writes or deletes do not change what an open search
            // returns; matches come in lower-cased key order.
            search.entries.push_back(*child);
            search.names.push_back(childName);
        }
    }
    if (search.names.empty()) {
        SetThreadLastError(ports::kErrorFileNotFoundFile);
        return ports::kInvalidObjectHandle;
    }
    *name = search.names[0];
    *attributes = Attributes(search.entries[0]);
    *size = search.entries[0].content.size();
    // The first match goes back directly, so FindNext starts at the second.
    search.next = 1;
    // Handles come from a counter and are never reused while it runs.
    const std::uintptr_t handle = nextSearch_++;
    searches_[handle] = std::move(search);
    return ports::Handle{handle};
}

bool HostFiles::FindNext(ports::Handle search, std::string* name, std::uint32_t* attributes,
                         std::uint64_t* size) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = searches_.find(static_cast<std::uintptr_t>(search));
    if (it == searches_.end()) {
        SetThreadLastError(kWin32InvalidHandle);
        return false;
    }
    Search& s = it->second;
    // A used-up search stays open, and keeps counting in OpenSearchCount, until FindClose.
    if (s.next >= s.names.size()) {
        SetThreadLastError(ports::kErrorNoMoreFiles);
        return false;
    }
    *name = s.names[s.next];
    *attributes = Attributes(s.entries[s.next]);
    *size = s.entries[s.next].content.size();
    ++s.next;
    return true;
}

bool HostFiles::Copy(const std::string& existing, const std::string& newFile, bool failIfExists) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string from = Normalize(existing);
    const std::string to = Normalize(newFile);
    const Entry* source = Find(from);
    // A missing source gives file-not-found and a folder as source gives access-denied.
    if (source == nullptr || source->directory) {
        SetThreadLastError(source == nullptr ? ports::kErrorFileNotFoundFile : ports::kErrorAccessDeniedFile);
        return false;
    }
    // The target's folder must already exist; Copy creates no folders.
    const Entry* folder = Find(ParentOf(to));
    if (folder == nullptr || !folder->directory) {
        SetThreadLastError(ports::kErrorPathNotFound);
        return false;
    }
    if (const Entry* target = Find(to)) {
        // Checks run in this order, so a read-only target with failIfExists reports file-exists,
        // not access-denied.
        if (failIfExists) {
            SetThreadLastError(ports::kErrorFileExists);
            return false;
        }
        if (target->directory || target->readOnly) {
            SetThreadLastError(ports::kErrorAccessDeniedFile);
            return false;
        }
        if (target->inUse) {
            SetThreadLastError(ports::kErrorSharingViolation);
            return false;
        }
    }
    // The copy takes the source's content and read-only flag but is never in use.
    Entry copy = *source;
    copy.inUse = false;
    const Entry* target = Find(to);
    // An overwritten target keeps its stored name's case; a new one is the folder's stored path
    // plus the name as typed.
    copy.path = target != nullptr ? target->path : folder->path + "\\" + NameOf(to);
    // Taken before the assignment, which overwrites the very entry source points to when source
    // and target are the same file.
    const std::string sourcePath = source->path;
    entries_[Lower(to)] = copy;
    Record(FileChange::Kind::Copy, copy.path, sourcePath);
    return true;
}

bool HostFiles::Delete(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string normalized = Normalize(path);
    const Entry* entry = Find(normalized);
    if (entry == nullptr) {
        // The same parent-based choice of error as in Attributes.
        SetThreadLastError(Find(ParentOf(normalized)) == nullptr ? ports::kErrorPathNotFound
                                                                 : ports::kErrorFileNotFoundFile);
        return false;
    }
    // Folders and read-only files give access-denied, and an in-use file a sharing violation.
    if (entry->directory || entry->readOnly) {
        SetThreadLastError(ports::kErrorAccessDeniedFile);
        return false;
    }
    if (entry->inUse) {
        SetThreadLastError(ports::kErrorSharingViolation);
        return false;
    }
    // Copied before the erase, after which entry would dangle.
    const std::string shown = entry->path;
    entries_.erase(Lower(normalized));
    Record(FileChange::Kind::Delete, shown);
    return true;
}

bool HostFiles::RemoveDirectory(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string normalized = Normalize(path);
    const Entry* entry = Find(normalized);
    if (entry == nullptr) {
        SetThreadLastError(ports::kErrorFileNotFoundFile);
        return false;
    }
    // A file gets the directory error and a drive's root access-denied, so roots cannot be
    // removed.
    if (!entry->directory || ParentOf(normalized).empty()) {
        SetThreadLastError(entry->directory ? ports::kErrorAccessDeniedFile : 267u); // ERROR_DIRECTORY
        return false;
    }
    // Only an empty folder goes; nothing is removed recursively.
    if (HasChildren(normalized)) {
        SetThreadLastError(ports::kErrorDirNotEmpty);
        return false;
    }
    const std::string shown = entry->path;
    entries_.erase(Lower(normalized));
    Record(FileChange::Kind::RemoveDirectory, shown);
    return true;
}

// ---- The port ------------------------------------------------------------------------------------

std::uint32_t HostFiles::GetFileAttributesA(const char* path) {
    // A null path fails without setting the last error.
    return path == nullptr ? ports::kInvalidFileAttributes : Attributes(std::string(path));
}

std::uint32_t HostFiles::GetFileAttributesW(const wchar_t* path) {
    return path == nullptr ? ports::kInvalidFileAttributes : Attributes(NarrowText(path));
}

ports::Handle HostFiles::FindFirstFileA(const char* pattern, ports::Win32FindDataA* data) {
    std::string name;
    std::uint32_t attributes = 0;
    std::uint64_t size = 0;
    // Both pointers are checked before the lock is taken in FindFirst; data is filled only when a
    // handle comes back.
    if (pattern == nullptr || data == nullptr) {
        SetThreadLastError(kWin32InvalidParameter);
        return ports::kInvalidObjectHandle;
    }
    const ports::Handle handle = FindFirst(pattern, &name, &attributes, &size);
    if (handle != ports::kInvalidObjectHandle) {
        FillFindData(name, attributes, size, data);
    }
    return handle;
}

bool HostFiles::FindNextFileA(ports::Handle search, ports::Win32FindDataA* data) {
    std::string name;
    std::uint32_t attributes = 0;
    std::uint64_t size = 0;
    // A null data pointer fails without setting the last error or moving the search on.
    if (data == nullptr || !FindNext(search, &name, &attributes, &size)) {
        return false;
    }
    FillFindData(name, attributes, size, data);
    return true;
}

ports::Handle HostFiles::FindFirstFileW(const wchar_t* pattern, ports::Win32FindDataW* data) {
    std::string name;
    std::uint32_t attributes = 0;
    std::uint64_t size = 0;
    if (pattern == nullptr || data == nullptr) {
        SetThreadLastError(kWin32InvalidParameter);
        return ports::kInvalidObjectHandle;
    }
    const ports::Handle handle = FindFirst(NarrowText(pattern), &name, &attributes, &size);
    if (handle != ports::kInvalidObjectHandle) {
        FillFindData(name, attributes, size, data);
    }
    return handle;
}

bool HostFiles::FindNextFileW(ports::Handle search, ports::Win32FindDataW* data) {
    std::string name;
    std::uint32_t attributes = 0;
    std::uint64_t size = 0;
    if (data == nullptr || !FindNext(search, &name, &attributes, &size)) {
        return false;
    }
    FillFindData(name, attributes, size, data);
    return true;
}

bool HostFiles::FindClose(ports::Handle search) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An unknown or already closed handle gives invalid-handle.
    if (searches_.erase(static_cast<std::uintptr_t>(search)) == 0) {
        SetThreadLastError(kWin32InvalidHandle);
        return false;
    }
    return true;
}

bool HostFiles::CopyFileA(const char* existing, const char* newFile, bool failIfExists) {
    if (existing == nullptr || newFile == nullptr) {
        SetThreadLastError(kWin32InvalidParameter);
        return false;
    }
    return Copy(existing, newFile, failIfExists);
}

bool HostFiles::CopyFileW(const wchar_t* existing, const wchar_t* newFile, bool failIfExists) {
    if (existing == nullptr || newFile == nullptr) {
        SetThreadLastError(kWin32InvalidParameter);
        return false;
    }
    return Copy(NarrowText(existing), NarrowText(newFile), failIfExists);
}

bool HostFiles::DeleteFileA(const char* path) {
    // Null gives false without setting the last error.
    return path != nullptr && Delete(path);
}

bool HostFiles::DeleteFileW(const wchar_t* path) {
    return path != nullptr && Delete(NarrowText(path));
}

bool HostFiles::RemoveDirectoryA(const char* path) {
    return path != nullptr && RemoveDirectory(path);
}

bool HostFiles::RemoveDirectoryW(const wchar_t* path) {
    return path != nullptr && RemoveDirectory(NarrowText(path));
}

std::uint32_t HostFiles::GetTempPathA(std::uint32_t bufferLength, char* buffer) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The argument order (length first here, buffer first for the Windows directory) follows the
    // two Win32 functions.
    return CopyFolder(tempPath_, buffer, bufferLength);
}

std::uint32_t HostFiles::GetTempPathW(std::uint32_t bufferLength, wchar_t* buffer) {
    std::lock_guard<std::mutex> lock(mutex_);
    return CopyFolder(tempPath_, buffer, bufferLength);
}

std::uint32_t HostFiles::GetWindowsDirectoryA(char* buffer, std::uint32_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    return CopyFolder(windowsDirectory_, buffer, size);
}

std::uint32_t HostFiles::GetWindowsDirectoryW(wchar_t* buffer, std::uint32_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    return CopyFolder(windowsDirectory_, buffer, size);
}

// ---- Driving -------------------------------------------------------------------------------------

bool HostFiles::MakeDirectory(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Creates every missing ancestor; false when a file stands anywhere on the path.
    return MakeDirectoryLocked(Normalize(path));
}

bool HostFiles::WriteFile(const std::string& path, const std::string& content) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string normalized = Normalize(path);
    const std::string parent = ParentOf(normalized);
    // A bare drive has no parent and cannot be written; missing folders on the way are made first.
    if (parent.empty() || !MakeDirectoryLocked(parent)) {
        return false;
    }
    auto it = entries_.find(Lower(normalized));
    // A folder of that name is never replaced by a file.
    if (it != entries_.end() && it->second.directory) {
        return false;
    }
    // A fresh Entry replaces any old one, so read-only and in-use flags set earlier are not
    // carried over.
    Entry entry;
    entry.path = it != entries_.end() ? it->second.path : Find(parent)->path + "\\" + NameOf(normalized);
    entry.content = content;
    entries_[Lower(normalized)] = entry;
    Record(FileChange::Kind::Write, entry.path);
    return true;
}

std::optional<std::string> HostFiles::ReadFile(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Entry* entry = Find(Normalize(path));
    // nullopt for a missing path or a folder; an empty file gives an empty string.
    if (entry == nullptr || entry->directory) {
        return std::nullopt;
    }
    return entry->content;
}

bool HostFiles::Exists(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return Find(Normalize(path)) != nullptr;
}

bool HostFiles::IsDirectory(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Entry* entry = Find(Normalize(path));
    return entry != nullptr && entry->directory;
}

bool HostFiles::SetReadOnly(const std::string& path, bool readOnly) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(Lower(Normalize(path)));
    // Files only; flag changes are not recorded in the change list.
    if (it == entries_.end() || it->second.directory) {
        return false;
    }
    it->second.readOnly = readOnly;
    return true;
}

bool HostFiles::SetInUse(const std::string& path, bool inUse) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(Lower(Normalize(path)));
    if (it == entries_.end() || it->second.directory) {
        return false;
    }
    it->second.inUse = inUse;
    return true;
}

std::vector<std::string> HostFiles::List(const std::string& folder) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> names;
    // Direct children only, in lower-cased key order, without "." and "..".
    for (const Entry* child : Children(Normalize(folder))) {
        names.push_back(NameOf(child->path));
    }
    return names;
}

std::vector<std::string> HostFiles::Tree(const std::string& folder) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    const std::string prefix = Lower(Normalize(folder)) + "\\";
    // Every descendant at any depth, as stored paths; a folder sorts before its own contents
    // because its key is their prefix.
    for (auto it = entries_.lower_bound(prefix); it != entries_.end(); ++it) {
        if (it->first.compare(0, prefix.size(), prefix) != 0) {
            break;
        }
        out.push_back(it->second.path);
    }
    return out;
}

void HostFiles::SetTempPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    tempPath_ = path;
    // A trailing backslash is added as Win32 returns the temp path with one; an empty path becomes
    // "\". The Windows directory below is kept as given.
    if (tempPath_.empty() || tempPath_.back() != '\\') {
        tempPath_ += '\\';
    }
}

void HostFiles::SetWindowsDirectory(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    windowsDirectory_ = path;
}

std::size_t HostFiles::OpenSearchCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return searches_.size();
}

std::vector<FileChange> HostFiles::Changes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return changes_;
}

void HostFiles::ClearChanges() {
    std::lock_guard<std::mutex> lock(mutex_);
    changes_.clear();
}

} // namespace host
