// The files the package puts into its program folder, by name. The deferred-deletion library
// removes exactly these and nothing else, so whatever else a user keeps in the folder survives (and
// keeps the folder). The Windows package build installs the same list.
#pragma once

namespace zyruninst {

constexpr const wchar_t* kPackageFolder = L"\\Morvanta"; // under the program-files folder

constexpr const wchar_t* kPackageFiles[] = {
    L"ZYR.sys",         L"ZYR.inf",     L"ZYR.cat",     L"factory.reg",   L"ZYRCmds.dll",   L"ZYRCtrl.exe",
    L"ZYRFavorite.dll", L"ZYRApix.dll", L"ZYRInst.dll", L"ZYRUninst.exe", L"ZYRUninst.dll",
};

} // namespace zyruninst
