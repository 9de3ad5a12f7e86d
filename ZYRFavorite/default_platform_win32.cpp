// The favourites library on Windows: the system's registry, named events, dialog manager, shell and
// mouse input. The dialog resources are this DLL's own (generated into favorite_resources.rc), so
// the instance is the module the code runs in, whoever loaded it.
#include "ZYRFavorite/favorite_platform.h"

#include "platform/win32/win32_dialogs.h"
#include "platform/win32/win32_input.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_shell.h"
#include "platform/win32/win32_sync.h"

#include <windows.h>

namespace zyrfav {

namespace {

ports::ModuleHandle ThisModule() {
    HMODULE module = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                  GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCWSTR>(&ThisModule), &module)) {
        return ports::kNoModule;
    }
    return ports::ModuleHandle{reinterpret_cast<std::uintptr_t>(module)};
}

} // namespace

Platform DefaultPlatform() {
    Platform platform;
    platform.Registry = &win32::DefaultRegistry();
    platform.Sync = &win32::DefaultSync();
    platform.Dialogs = &win32::DefaultDialogs();
    platform.Shell = &win32::DefaultShell();
    platform.Input = &win32::DefaultInput();
    platform.Instance = ThisModule();
    return platform;
}

} // namespace zyrfav
