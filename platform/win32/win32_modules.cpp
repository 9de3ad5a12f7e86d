// Forwarding only; a failed call leaves the system's last error, which is what the port promises.
#include "platform/win32/win32_modules.h"

#include <windows.h>

namespace win32 {

namespace {

HMODULE ToHmodule(ports::ModuleHandle module) {
    return reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(module));
}

ports::ModuleHandle FromHmodule(HMODULE module) {
    return ports::ModuleHandle{reinterpret_cast<std::uintptr_t>(module)};
}

} // namespace

ports::ModuleHandle Win32Modules::LoadLibraryA(const char* fileName) {
    return FromHmodule(::LoadLibraryA(fileName));
}

ports::ModuleHandle Win32Modules::LoadLibraryW(const wchar_t* fileName) {
    return FromHmodule(::LoadLibraryW(fileName));
}

ports::FarProc Win32Modules::GetProcAddress(ports::ModuleHandle module, const char* procName) {
    const FARPROC proc = ::GetProcAddress(ToHmodule(module), procName);
    return reinterpret_cast<ports::FarProc>(reinterpret_cast<void*>(proc));
}

std::int32_t Win32Modules::FreeLibrary(ports::ModuleHandle module) {
    return ::FreeLibrary(ToHmodule(module));
}

Win32Modules& DefaultModules() {
    // Never destroyed, like the other Win32 ports: libraries are released while the process ends.
    static Win32Modules* const modules = new Win32Modules();
    return *modules;
}

} // namespace win32
