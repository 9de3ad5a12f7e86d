// The uninstaller's Windows entry: the program's work is UninstMain on the system's ports.
#include "ZYRUninst/uninst_app.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    return zyruninst::UninstMain(zyruninst::DefaultPlatform());
}
