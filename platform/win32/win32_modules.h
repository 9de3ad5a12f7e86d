// The modules port over LoadLibraryA/W, GetProcAddress and FreeLibrary.
#pragma once

#include "platform/ports/modules.h"

namespace win32 {

class Win32Modules final : public ports::Modules {
public:
    ports::ModuleHandle LoadLibraryA(const char* fileName) override;
    ports::ModuleHandle LoadLibraryW(const wchar_t* fileName) override;
    ports::FarProc GetProcAddress(ports::ModuleHandle module, const char* procName) override;
    std::int32_t FreeLibrary(ports::ModuleHandle module) override;
};

Win32Modules& DefaultModules();

} // namespace win32
