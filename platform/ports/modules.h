// Libraries loaded at run time, as package code sees them.
//
// The control center binds the command library, the hook library and the favourites library by bare
// file name and looks their entry points up by name, so a missing library or a missing entry point
// is a real path it must survive. Each member has the name, parameter order and result of the Win32
// call it stands for (LoadLibraryA/W, GetProcAddress, FreeLibrary), so the Windows implementation
// forwards every call unchanged; the host build (platform/host) answers from a table of the
// libraries the simulated desktop "has installed", the package's own linked into the process.
//
// A failed call leaves its reason in the thread's last error (ports::Sync::GetLastError):
// kErrorModNotFound for a library that is not there, kErrorProcNotFound for a missing entry point.
#pragma once

#include <cstdint>

namespace ports {

// A loaded library (HMODULE). Zero is none.
enum class ModuleHandle : std::uintptr_t {};
constexpr ModuleHandle kNoModule = ModuleHandle{0};

// An entry point as GetProcAddress returns it (FARPROC); the caller casts it to the entry's real
// type with reinterpret_cast.
using FarProc = void (*)();

class Modules {
public:
    virtual ~Modules() = default;

    // Loads a library by file name ("ZYRCmds.dll"; the extension may be left off) and counts one
    // more reference to it; kNoModule when it cannot be loaded.
    virtual ModuleHandle LoadLibraryA(const char* fileName) = 0;
    virtual ModuleHandle LoadLibraryW(const wchar_t* fileName) = 0;

    // The entry point `procName` of a loaded library; null when it has none or the handle is not a
    // loaded library.
    virtual FarProc GetProcAddress(ModuleHandle module, const char* procName) = 0;

    // Drops one reference; with the last one the library is unloaded and its entry points must not
    // be called any more. Nonzero on success.
    virtual std::int32_t FreeLibrary(ModuleHandle module) = 0;
};

} // namespace ports
