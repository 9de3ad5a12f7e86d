/*
 * Defines the tables declared in inst_resources.h: six US English strings keyed 1 to 6, and one
 * version record. The array's size must stay equal to the six in the extern declaration.
 */
#include "ZYRInst/inst_resources.h"

namespace zyrinst {

const StringEntry kStringTable[6] = {
    {1, "You have chosen to remove the program from your system."},
    {2, "Remove the Program"},
    {3, "You must restart your system for the configuration changes made to QOR Ware to take effect.\n"
        " Click Yes to restart now or No if you plan to restart later."},
    {4, "Finish "},
    {5, "\\Program Files\\Morvanta"},
    {6, "You do not have administrative on this computer. Please re-login system with Administrator "
        "privileges."},
};

// The fields follow VersionInfo's order: file version, product version, version text, description,
// internal name, then the module name that the export table carries.
const VersionInfo kVersion = {
    {7, 0, 0, 0},  {7, 0, 0, 0},  "7.0.0.0 (64-bit Installation)", "ZYR Ware Uninstall Application",
    "ZYRInst.Dll", "QorInst.dll",
};

} // namespace zyrinst
