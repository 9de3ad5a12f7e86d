// The control center's Windows entry: the whole program is RunControlCenter on the system's ports.
#include "ZYRCtrl/qor_ctrl_app.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    return zyrctrl::RunControlCenter(zyrctrl::DefaultPlatform());
}
