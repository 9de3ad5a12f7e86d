// The libraries the simulated desktop "has installed", behind the modules port.
//
// A library is a file name and a table of named entry points; the package's own libraries are
// linked into the process and installed here by a registration call (sim/installation: InstallZyrCmdsLibrary for the
// command library; the hook library and the favourites library register theirs the same way).
// Tests can take a library away (LoadLibraryA then fails with kErrorModNotFound) or hide one entry
// point (GetProcAddress then fails with kErrorProcNotFound) to walk the package's failure paths.
// File names compare without case and with or without ".dll"; a path is reduced to its file name.
// Loads are counted; the last FreeLibrary unloads the library, after which its handle is no longer
// valid and GetProcAddress on it fails. Every call is logged for tests and timelines.
#pragma once

#include "platform/ports/modules.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace host {

struct LibraryExport {
    const char* Name;
    ports::FarProc Proc;
};

// Casts an entry of any function type to the port's FarProc for a LibraryExport table.
template <typename F>
ports::FarProc Export(F* function) {
    return reinterpret_cast<ports::FarProc>(function);
}

class HostModules final : public ports::Modules {
public:
    // ---- The port ----
    ports::ModuleHandle LoadLibraryA(const char* fileName) override;
    ports::ModuleHandle LoadLibraryW(const wchar_t* fileName) override;
    ports::FarProc GetProcAddress(ports::ModuleHandle module, const char* procName) override;
    std::int32_t FreeLibrary(ports::ModuleHandle module) override;

    // ---- Installing and breaking libraries (tests, simulator) ----
    // Installs (or replaces) a library with its entry points.
    void Install(const std::string& fileName, const std::vector<LibraryExport>& exports);
    // The library is no longer installed: later loads fail (a loaded copy stays loaded).
    void Uninstall(const std::string& fileName);
    // The library loads, but without this entry point.
    void HideEntry(const std::string& fileName, const std::string& entry);
    bool Installed(const std::string& fileName);

    // ---- Inspection ----
    bool Loaded(const std::string& fileName);
    int LoadCount(const std::string& fileName);
    std::vector<std::string> Log(); // "load ZYRCmds.dll", "proc ZYRCmds.dll DispatchCreate", "free ..."
    void ClearLog();

private:
    struct Library {
        std::string FileName; // as installed
        std::map<std::string, ports::FarProc> Exports;
        bool Installed = true;
        int Loads = 0;
        std::uintptr_t Handle = 0; // while loaded
    };

    Library* Find(const std::string& fileName);
    Library* ByHandle(ports::ModuleHandle module);

    std::mutex mutex_;
    std::map<std::string, Library> libraries_; // by folded base name
    // Where 64-bit libraries load by default (32-bit ones, in the WebAssembly build, lower down).
    std::uintptr_t nextHandle_ =
        static_cast<std::uintptr_t>(sizeof(void*) == 8 ? 0x180000000ULL : 0x10000000ULL);
    std::vector<std::string> log_;
};

} // namespace host
