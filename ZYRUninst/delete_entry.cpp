// The deferred-deletion entry. It runs from the temporary folder, so it never deletes itself; it
// deletes by name from a fixed list, never by searching, so a folder that holds other files (a
// user's own, or a second product's) loses only the package's files and then stays. A file in use
// or read-only stays as well. Nothing raised inside unwinds into RUNDLL32 (shared/export_boundary.h).
#include "ZYRUninst/delete_entry.h"

#include <string>

#include "ZYRUninst/package_files.h"
#include "ZYRUninst/uninst_logic.h"
#include "shared/export_boundary.h"
#include "platform/ports/files.h"

namespace zyruninst {

namespace {

struct DeleteLibrary {
    Platform ports;
    bool started = false; // false: the entry starts on the build's default ports
};

DeleteLibrary& State() {
    static DeleteLibrary library;
    return library;
}

Platform& DeletePorts() {
    DeleteLibrary& library = State();
    if (!library.started) {
        library.ports = WithDefaults(Platform{});
        library.started = true;
    }
    return library.ports;
}

constexpr std::size_t kPathChars = 260;

} // namespace

void LoadDeleteLibraryOn(const Platform& platform) {
    State().ports = WithDefaults(platform);
    State().started = true;
}

} // namespace zyruninst

extern "C" void ZYR_DeleteFile(ports::WindowHandle, ports::ModuleHandle, const char*, int) {
    zyr::AtExportBoundary([&] {
        const zyruninst::Platform& p = zyruninst::DeletePorts();
        const std::wstring programFiles = zyruninst::ReadProgramFilesDir(*p.Registry);
        if (programFiles.empty()) {
            return; // without the folder's place there is nothing that is surely ours
        }
        const std::wstring folder = programFiles + zyruninst::kPackageFolder;
        for (const wchar_t* name : zyruninst::kPackageFiles) {
            const std::wstring path = folder + L"\\" + name;
            if (path.size() < zyruninst::kPathChars) {
                p.Files->DeleteFileW(path.c_str());
            }
        }
        if (folder.size() < zyruninst::kPathChars) {
            p.Files->RemoveDirectoryW(folder.c_str());
        }
    });
}
