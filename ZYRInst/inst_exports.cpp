// The installer library's six exports and its error box.
//
// State: one library-wide window handle, set by a successful CheckTaskApl and read by CloseTaskApl;
// it is never cleared and not guarded, so the two are meant for one thread at a time. Everything
// else lives for one call. Buffers have the sizes callers of this library have always seen (256
// characters for titles, image names and the program-files value, 260 for paths); every copy into
// them is bounded, and a path that does not fit is not used at all, because a cut path could name
// another file or folder. Each export returns its failure value (2 for the install step, 0 for the
// others) rather than let an exception unwind into the setup program (shared/export_boundary.h).
#include <cstdio>
#include <cstring>

#include "ZYRInst/inst_platform.h"
#include "ZYRInst/zyr_inst.h"
#include "shared/export_boundary.h"
#include "shared/update_mouse_driver.h"

namespace zyrinst {

namespace {

constexpr int kTitleChars = 256;
constexpr int kImageChars = 256;
constexpr std::uint32_t kProgramFilesBytes = 256;
constexpr std::size_t kPathChars = 260; // at most 259 characters and the zero

struct Library {
    Platform ports;
    bool started = false; // false: the next call starts on the build's default ports
    ports::WindowHandle foundWindow = ports::kNoWindow;
};

Library& State() {
    static Library library;
    return library;
}

Library& Lib() {
    Library& library = State();
    if (!library.started) {
        library.ports = DefaultPlatform();
        library.started = true;
    }
    return library;
}

Platform WithDefaults(const Platform& given) {
    if (given.Registry && given.Windows && given.Messages && given.Processes && given.Files && given.Setup &&
        given.Session && given.Sync) {
        return given;
    }
    const Platform d = DefaultPlatform();
    Platform p = given;
    p.Registry = p.Registry != nullptr ? p.Registry : d.Registry;
    p.Windows = p.Windows != nullptr ? p.Windows : d.Windows;
    p.Messages = p.Messages != nullptr ? p.Messages : d.Messages;
    p.Processes = p.Processes != nullptr ? p.Processes : d.Processes;
    p.Files = p.Files != nullptr ? p.Files : d.Files;
    p.Setup = p.Setup != nullptr ? p.Setup : d.Setup;
    p.Session = p.Session != nullptr ? p.Session : d.Session;
    p.Sync = p.Sync != nullptr ? p.Sync : d.Sync;
    return p;
}

zyr::InstallPorts InstallPortsOf(const Platform& p) {
    zyr::InstallPorts ip;
    ip.Files = p.Files;
    ip.Setup = p.Setup;
    ip.Session = p.Session;
    return ip;
}

// "ProgramFilesDir" into `out` (kProgramFilesBytes). False when it cannot be read, or when it fills
// the buffer without a terminating zero (a cut folder name is no folder of ours).
bool ReadProgramFilesDir(ports::Registry& registry, char* out) {
    std::memset(out, 0, kProgramFilesBytes);
    ports::RegKey key = ports::kNoKey;
    if (registry.RegOpenKeyExA(ports::kHkeyLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion",
                               ports::kKeyRead, &key) != 0) {
        return false;
    }
    std::uint32_t size = kProgramFilesBytes;
    const ports::RegStatus status = registry.RegQueryValueExA(key, "ProgramFilesDir", nullptr,
                                                              reinterpret_cast<std::uint8_t*>(out), &size);
    registry.RegCloseKey(key);
    if (status != 0) {
        std::memset(out, 0, kProgramFilesBytes);
        return false;
    }
    return std::memchr(out, '\0', kProgramFilesBytes) != nullptr;
}

// Formats into a path buffer; false when the result does not fit.
template <typename... Args>
bool BuildPath(char (&out)[kPathChars], const char* format, Args... args) {
    const int n = std::snprintf(out, sizeof out, format, args...);
    return n >= 0 && static_cast<std::size_t>(n) < sizeof out;
}

} // namespace

void LoadLibraryOn(const Platform& platform) {
    Library& l = State();
    l.ports = WithDefaults(platform);
    l.started = true;
    l.foundWindow = ports::kNoWindow;
}

void UnloadLibrary() {
    Library& l = State();
    l.started = false;
    l.foundWindow = ports::kNoWindow;
}

int ReportSetupError(const char* caption) {
    ports::SessionControl& session = *Lib().ports.Session;
    ports::Sync& sync = *Lib().ports.Sync;
    const std::uint32_t error = sync.GetLastError();
    char* text = nullptr;
    const std::uint32_t length = session.FormatMessageA(
        ports::kFormatMessageAllocateBuffer | ports::kFormatMessageFromSystem |
            ports::kFormatMessageIgnoreInserts,
        nullptr, error, ports::kLangEnglishUs, reinterpret_cast<char*>(&text), 0, nullptr);
    if (length != 0 && text != nullptr) {
        session.MessageBoxA(ports::kNoWindow, text, caption, ports::kMbOk | ports::kMbIconInformation);
        session.LocalFree(text);
    }
    sync.SetLastError(error);
    return 0;
}

} // namespace zyrinst

using zyrinst::Lib;

extern "C" {

std::uint32_t InstallINF(const char* infPath) {
    return zyr::AtExportBoundary(2, [&]() -> std::uint32_t {
        return zyr::UpdateMouseDriver(zyrinst::InstallPortsOf(Lib().ports), infPath,
                                      &zyrinst::ReportSetupError);
    });
}

std::uint32_t ZYRInstall(ports::WindowHandle, ports::ModuleHandle, const char* commandLine, int) {
    return zyr::AtExportBoundary(2, [&]() -> std::uint32_t {
        CloseTaskApl("ZYRCtrl");
        TerminateTaskApl("ZYRCtrl.exe");
        return InstallINF(commandLine);
    });
}

std::int32_t CheckTaskApl(const char* title) {
    return zyr::AtExportBoundary(0, [&]() -> std::int32_t {
        zyrinst::Library& l = Lib();
        if (title == nullptr) {
            return 0;
        }
        ports::Windows& windows = *l.ports.Windows;
        char buffer[zyrinst::kTitleChars];
        // The list is walked once from the top; the walk is bounded so that a window list that changes
        // under it (windows come and go) cannot keep it going for ever.
        ports::WindowHandle window = windows.GetTopWindow(windows.GetDesktopWindow());
        for (int steps = 0; window != ports::kNoWindow && steps < 1000000; ++steps) {
            std::memset(buffer, 0, sizeof buffer);
            windows.GetWindowTextA(window, buffer, zyrinst::kTitleChars - 1);
            if (std::strcmp(buffer, title) == 0) {
                l.foundWindow = window;
                return 1;
            }
            window = windows.GetWindow(window, ports::kGwHwndNext);
        }
        return 0;
    });
}

std::intptr_t CloseTaskApl(const char* title) {
    return zyr::AtExportBoundary(0, [&]() -> std::intptr_t {
        if (CheckTaskApl(title) != 1) {
            return 0;
        }
        zyrinst::Library& l = Lib();
        return l.ports.Messages->SendMessageA(l.foundWindow, ports::kWmClose, 0, 0);
    });
}

std::int32_t TerminateTaskApl(const char* imageName) {
    return zyr::AtExportBoundary(0, [&]() -> std::int32_t {
        ports::Processes& processes = *Lib().ports.Processes;
        const ports::Handle snapshot = processes.CreateToolhelp32Snapshot(ports::kTh32csSnapProcess, 0);
        if (snapshot == ports::kInvalidObjectHandle) {
            return 0;
        }
        // A name that does not fit the buffer is not supported: it stays empty and matches no process,
        // rather than being cut to a name that could match another program.
        char wanted[zyrinst::kImageChars] = {};
        if (imageName != nullptr && std::strlen(imageName) < sizeof wanted) {
            std::memcpy(wanted, imageName, std::strlen(imageName));
        }
        ports::ProcessEntry32 entry;
        entry.dwSize = sizeof entry;
        for (bool more = processes.Process32First(snapshot, &entry); more;
             more = processes.Process32Next(snapshot, &entry)) {
            entry.szExeFile[sizeof entry.szExeFile - 1] = '\0';
            const char* slash = std::strrchr(entry.szExeFile, '\\');
            const char* name = slash != nullptr ? slash + 1 : entry.szExeFile;
            if (std::strcmp(name, wanted) != 0) {
                continue;
            }
            const ports::Handle process =
                processes.OpenProcess(ports::kProcessAllAccess, false, entry.th32ProcessID);
            if (process != ports::Handle{0}) {
                std::uint32_t code = 0;
                if (processes.GetExitCodeProcess(process, &code)) {
                    processes.TerminateProcess(process, code);
                }
                processes.CloseHandle(process);
            }
            break;
        }
        return processes.CloseHandle(snapshot) ? 1 : 0;
    });
}

void Vurom_DeleteFile(ports::WindowHandle, ports::ModuleHandle, const char*, int) {
    zyr::AtExportBoundary([&] {
        zyrinst::Library& l = Lib();
        ports::Files& files = *l.ports.Files;
        char programFiles[zyrinst::kProgramFilesBytes];
        if (!zyrinst::ReadProgramFilesDir(*l.ports.Registry, programFiles)) {
            return;
        }
        char pattern[zyrinst::kPathChars];
        if (!zyrinst::BuildPath(pattern, "%s\\Morvanta\\*.*", programFiles)) {
            return;
        }
        ports::Win32FindDataA found;
        const ports::Handle search = files.FindFirstFileA(pattern, &found);
        if (search == ports::kInvalidObjectHandle) {
            return;
        }
        do {
            found.cFileName[sizeof found.cFileName - 1] = '\0';
            if (std::strcmp(found.cFileName, ".") == 0 || std::strcmp(found.cFileName, "..") == 0) {
                continue;
            }
            char path[zyrinst::kPathChars];
            if (zyrinst::BuildPath(path, "%s\\Morvanta\\%s", programFiles, found.cFileName)) {
                files.DeleteFileA(path);
            }
        } while (files.FindNextFileA(search, &found));
        files.FindClose(search);
        char folder[zyrinst::kPathChars];
        if (zyrinst::BuildPath(folder, "%s\\Morvanta", programFiles)) {
            files.RemoveDirectoryA(folder);
        }
    });
}

} // extern "C"
