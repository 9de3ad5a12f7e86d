// The uninstaller's Windows entry: the program's work is UninstMain on the system's ports. An
// exception that reached the entry would end the program abnormally; it ends with exit code 1
// instead, so a setup program that runs it sees the failure.
#include "ZYRUninst/uninst_app.h"
#include "shared/export_boundary.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    return zyr::AtExportBoundary(1, [] { return zyruninst::UninstMain(zyruninst::DefaultPlatform()); });
}
