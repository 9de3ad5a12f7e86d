// The deferred-deletion entry. It runs from the temporary folder, so it never deletes itself; it
// deletes by name from a fixed list, never by searching, so a folder that holds other files (a
// user's own, or a second product's) loses only the package's files and then stays. A file in use
// or read-only stays as well. Nothing raised inside unwinds into RUNDLL32 (shared/export_boundary.h).
//
// Then the driver goes: its service, its image in the system's drivers folder and the package's
// INF in the driver store, but only once the filter is out of use (the standard driver took over
// the pointing device and Windows has restarted since). Until then the entry puts itself back under
// RunOnce, so that a later logon finishes the work; the setup program clears that value when the
// package is installed again.
#include "ZYRUninst/delete_entry.h"

#include <string>

#include "ZYRUninst/driver_store.h"
#include "ZYRUninst/package_files.h"
#include "ZYRUninst/uninst_logic.h"
#include "shared/export_boundary.h"
#include "platform/ports/files.h"
#include "platform/ports/registry.h"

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
constexpr const wchar_t* kFilter = L"ZYR";
// A section name that only the package's own INF has.
constexpr const wchar_t* kInfSignature = L"ZYR_Service_Inst";

void DeleteProgramFolder(const Platform& p, const std::wstring& programFiles) {
    const std::wstring folder = programFiles + kPackageFolder;
    for (const wchar_t* name : kPackageFiles) {
        const std::wstring path = folder + L"\\" + name;
        if (path.size() < kPathChars) {
            p.Files->DeleteFileW(path.c_str());
        }
    }
    if (folder.size() < kPathChars) {
        p.Files->RemoveDirectoryW(folder.c_str());
    }
}

// Puts the entry back under RunOnce, naming the copy in the temporary folder (the file RUNDLL32
// runs now), when that copy is there.
void RunAgainAtNextLogon(const Platform& p) {
    wchar_t temp[kPathChars] = {};
    const std::uint32_t length = p.Files->GetTempPathW(kPathChars, temp);
    if (length == 0 || length >= kPathChars) {
        return;
    }
    const std::wstring copy = std::wstring(temp) + L"ZYRUninst.dll";
    if (copy.size() >= kPathChars ||
        p.Files->GetFileAttributesW(copy.c_str()) == ports::kInvalidFileAttributes) {
        return;
    }
    ports::RegKey key = ports::kNoKey;
    if (p.Registry->RegCreateKeyExW(ports::kHkeyLocalMachine,
                                    L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
                                    ports::kKeyAllAccess, &key, nullptr) == ports::kErrorSuccess) {
        const std::wstring command = DeferredDeletionCommand(copy);
        p.Registry->RegSetValueExW(key, L"ZYRUnst", ports::kRegSz,
                                   reinterpret_cast<const std::uint8_t*>(command.data()),
                                   static_cast<std::uint32_t>(command.size() * sizeof(wchar_t)));
        p.Registry->RegCloseKey(key);
    }
}

void RemoveDriver(const Platform& p) {
    if (p.Drivers == nullptr) {
        return;
    }
    if (p.Drivers->FilterInUse(kFilter)) {
        RunAgainAtNextLogon(p);
        return;
    }
    p.Drivers->DeleteFilterService(kFilter);
    wchar_t windows[kPathChars] = {};
    const std::uint32_t length = p.Files->GetWindowsDirectoryW(windows, kPathChars);
    const std::wstring image = std::wstring(windows) + L"\\System32\\drivers\\ZYR.sys";
    if (length > 0 && length < kPathChars && image.size() < kPathChars) {
        p.Files->DeleteFileW(image.c_str());
    }
    p.Drivers->RemoveDriverPackages(L"ZYR.inf", kInfSignature);
}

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
        // Without the folder's place there is no program folder that is surely ours.
        if (!programFiles.empty()) {
            zyruninst::DeleteProgramFolder(p, programFiles);
        }
        zyruninst::RemoveDriver(p);
    });
}
