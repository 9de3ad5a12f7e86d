/*
 * Keeps the installed libraries in a map keyed by folded base name. LoadLibraryA and LoadLibraryW
 * look an entry up by name, give it a handle on its first load and count loads. GetProcAddress and
 * FreeLibrary go back from a handle to the library through ByHandle, which matches only libraries
 * that are loaded now. Install, Uninstall and HideEntry edit the same table, and every port call
 * appends a line to log_. Each public method holds mutex_ for its whole body; Find and ByHandle
 * take no lock and rely on the caller holding it.
 */
#include "platform/host/host_modules.h"

#include "platform/host/host_sync.h"
#include "platform/ports/sync.h"

#include <cctype>
#include <cstdio>

namespace host {

namespace {

// "C:\Dir\ZYRCmds.DLL" -> "zyrcmds": libraries are found by file name alone, without case.
std::string BaseKey(const std::string& fileName) {
    std::string name = fileName;
    // Both separators count, so "a/b/x.dll" and "a\\b\\x.dll" give the same key.
    const std::size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) {
        name.erase(0, slash + 1);
    }
    std::string key;
    for (char c : name) {
        key.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    const std::string dll = ".dll";
    // The key must be longer than ".dll" to lose the suffix, so a name that is exactly ".dll"
    // keeps it and never becomes an empty key; "Lib.DLL" becomes "lib".
    if (key.size() > dll.size() && key.compare(key.size() - dll.size(), dll.size(), dll) == 0) {
        key.erase(key.size() - dll.size());
    }
    return key;
}

} // namespace

HostModules::Library* HostModules::Find(const std::string& fileName) {
    auto it = libraries_.find(BaseKey(fileName));
    return it == libraries_.end() ? nullptr : &it->second;
}

HostModules::Library* HostModules::ByHandle(ports::ModuleHandle module) {
    const auto value = static_cast<std::uintptr_t>(module);
    // Handle 0 is what a library that is not loaded holds, so it can never match.
    if (value == 0) {
        return nullptr;
    }
    for (auto& entry : libraries_) {
        if (entry.second.Loads > 0 && entry.second.Handle == value) {
            return &entry.second;
        }
    }
    return nullptr;
}

ports::ModuleHandle HostModules::LoadLibraryA(const char* fileName) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A null name is treated as empty. It is still logged as "load " and then fails with
    // kErrorModNotFound.
    const std::string name = fileName == nullptr ? std::string() : fileName;
    log_.push_back("load " + name);
    Library* library = name.empty() ? nullptr : Find(name);
    // An uninstalled library can still be loaded again while some earlier load is outstanding;
    // only an uninstalled library with zero loads is refused.
    if (library == nullptr || (!library->Installed && library->Loads == 0)) {
        SetThreadLastErrorValue(ports::kErrorModNotFound);
        return ports::kNoModule;
    }
    // Handles are not reused. In a 64-bit build the first load gets 0x180000000 and the next
    // 0x180100000, so a handle kept after the last FreeLibrary no longer matches in ByHandle.
    if (library->Loads == 0) {
        library->Handle = nextHandle_;
        nextHandle_ += 0x100000;
    }
    ++library->Loads;
    return ports::ModuleHandle{library->Handle};
}

ports::ModuleHandle HostModules::LoadLibraryW(const wchar_t* fileName) {
    std::string narrow;
    // Code units above 0x7F become '?', so a wide name with non-ASCII characters matches only a
    // library installed under that '?' spelling.
    for (const wchar_t* p = fileName; p != nullptr && *p != L'\0'; ++p) {
        const auto unit = static_cast<std::uint32_t>(*p);
        narrow.push_back(unit <= 0x7F ? static_cast<char>(unit) : '?');
    }
    // Null stays null rather than becoming an empty string, so it takes the same path as a null
    // narrow name.
    return LoadLibraryA(fileName == nullptr ? nullptr : narrow.c_str());
}

ports::FarProc HostModules::GetProcAddress(ports::ModuleHandle module, const char* procName) {
    std::lock_guard<std::mutex> lock(mutex_);
    Library* library = ByHandle(module);
    if (library == nullptr) {
        SetThreadLastErrorValue(ports::kErrorModNotFound);
        return nullptr;
    }
    const std::string name = procName == nullptr ? std::string() : procName;
    // Logs the name the library was installed under, not the spelling passed to LoadLibrary, and
    // logs nothing when the handle is bad.
    log_.push_back("proc " + library->FileName + " " + name);
    auto it = library->Exports.find(name);
    // An entry that is present with a null procedure counts as missing.
    if (it == library->Exports.end() || it->second == nullptr) {
        SetThreadLastErrorValue(ports::kErrorProcNotFound);
        return nullptr;
    }
    return it->second;
}

std::int32_t HostModules::FreeLibrary(ports::ModuleHandle module) {
    std::lock_guard<std::mutex> lock(mutex_);
    Library* library = ByHandle(module);
    if (library == nullptr) {
        SetThreadLastErrorValue(ports::kErrorModNotFound);
        return 0;
    }
    log_.push_back("free " + library->FileName);
    // Reaching zero clears the handle. The library stays in the map, so a later load gives it a
    // fresh handle.
    if (--library->Loads == 0) {
        library->Handle = 0;
    }
    return 1;
}

void HostModules::Install(const std::string& fileName, const std::vector<LibraryExport>& exports) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Reinstalling keeps Loads and Handle, so a copy that is already loaded keeps working. Its
    // exports and recorded file name are replaced by the new ones.
    Library& library = libraries_[BaseKey(fileName)];
    library.FileName = fileName;
    library.Installed = true;
    library.Exports.clear();
    for (const LibraryExport& e : exports) {
        library.Exports[e.Name] = e.Proc;
    }
}

void HostModules::Uninstall(const std::string& fileName) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Library* library = Find(fileName)) {
        library->Installed = false;
    }
}

void HostModules::HideEntry(const std::string& fileName, const std::string& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Library* library = Find(fileName)) {
        library->Exports.erase(entry);
    }
}

bool HostModules::Installed(const std::string& fileName) {
    std::lock_guard<std::mutex> lock(mutex_);
    Library* library = Find(fileName);
    return library != nullptr && library->Installed;
}

bool HostModules::Loaded(const std::string& fileName) {
    std::lock_guard<std::mutex> lock(mutex_);
    Library* library = Find(fileName);
    return library != nullptr && library->Loads > 0;
}

int HostModules::LoadCount(const std::string& fileName) {
    std::lock_guard<std::mutex> lock(mutex_);
    Library* library = Find(fileName);
    return library == nullptr ? 0 : library->Loads;
}

std::vector<std::string> HostModules::Log() {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

void HostModules::ClearLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.clear();
}

} // namespace host
