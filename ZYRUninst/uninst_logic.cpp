// The uninstall sequence. No step reports a failure and none stops the sequence: keys that are
// gone, access that is denied (the program asks for no elevation), a failed copy or a refused
// driver update are passed over and the next step runs. Paths are built in 260-character buffers;
// a path that would not fit is not used (a cut path could name another file).
#include "ZYRUninst/uninst_logic.h"

#include <cstring>
#include <cwchar>
#include <vector>

#include "ZYRUninst/uninst_texts.h"
#include "platform/ports/files.h"
#include "platform/ports/messages.h"
#include "platform/ports/registry.h"
#include "platform/ports/session_control.h"
#include "platform/ports/setup.h"
#include "platform/ports/system.h"
#include "shared/update_mouse_driver.h"

namespace zyruninst {

namespace {

constexpr std::size_t kPathChars = 260;
constexpr const wchar_t* kMorvanta = L"Software\\Morvanta";

// Per user, subkeys before their parent.
constexpr const wchar_t* kUserKeys[] = {
    L"Software\\Morvanta\\DeviceType\\Master_0",
    L"Software\\Morvanta\\DeviceType\\Master_1",
    L"Software\\Morvanta\\DeviceType\\Master_2",
    L"Software\\Morvanta\\DeviceType\\Master_3",
    L"Software\\Morvanta\\DeviceType\\Slave_0",
    L"Software\\Morvanta\\DeviceType\\Slave_1",
    L"Software\\Morvanta\\DeviceType\\Slave_2",
    L"Software\\Morvanta\\DeviceType\\Slave_3",
    L"Software\\Morvanta\\DeviceType",
    L"Software\\Morvanta\\DeviceMsg",
    L"Software\\Morvanta\\MainOption",
    L"Software\\Morvanta\\SolvaneDisplay",
    L"Software\\Morvanta\\Favorite",
    L"Software\\Morvanta\\DefaultByCustomer",
};

// Per machine, without looking for subkeys.
constexpr const wchar_t* kMachineKeys[] = {
    L"System\\CurrentControlSet\\Services\\Morvanta\\DeviceType",
    L"System\\CurrentControlSet\\Services\\Morvanta\\MainOption",
    L"System\\CurrentControlSet\\Services\\Morvanta\\Solvane",
    L"System\\CurrentControlSet\\Services\\Morvanta\\PointStick",
    L"System\\CurrentControlSet\\Services\\Morvanta\\SolvaneDisplay",
    L"System\\CurrentControlSet\\Services\\Morvanta\\HIDMouseIgnore",
    L"System\\CurrentControlSet\\Services\\Morvanta\\FunctionOption",
    L"System\\CurrentControlSet\\Services\\Morvanta",
};

constexpr const wchar_t* kPageExtension = L"{3F8B6E21-C74A-4E95-B6D2-0A9C5E17F4B3}";
constexpr const wchar_t* kApproved =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
constexpr const wchar_t* kPageKeys[] = {
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Controls Folder\\Mouse\\shellex\\PropertySheetHandlers\\"
    L"DriverPages",
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Controls "
    L"Folder\\Mouse\\shellex\\PropertySheetHandlers\\ZYR",
};
constexpr const wchar_t* kClassKeys[] = {
    L"CLSID\\{3F8B6E21-C74A-4E95-B6D2-0A9C5E17F4B3}\\InProcServer32",
    L"CLSID\\{3F8B6E21-C74A-4E95-B6D2-0A9C5E17F4B3}",
};
constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kRunOnceKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
constexpr const wchar_t* kUninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Morvanta";

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f';
}

// Joins the parts into `out`; false when they do not fit.
bool Join(wchar_t (&out)[kPathChars], const std::wstring& a, const wchar_t* b) {
    const std::size_t lb = std::wcslen(b);
    if (a.size() + lb >= kPathChars) {
        out[0] = L'\0';
        return false;
    }
    std::wmemcpy(out, a.data(), a.size());
    std::wmemcpy(out + a.size(), b, lb);
    out[a.size() + lb] = L'\0';
    return true;
}

// The "Uninstalled" marker: the first four bytes of the value, whatever its type; 0 when missing.
std::uint32_t ReadMarker(ports::Registry& registry) {
    ports::RegKey key = ports::kNoKey;
    if (registry.RegOpenKeyExW(ports::kHkeyCurrentUser, kMorvanta, ports::kKeyRead, &key) !=
        ports::kErrorSuccess) {
        return 0;
    }
    std::uint32_t size = 0;
    std::uint32_t marker = 0;
    if (registry.RegQueryValueExW(key, L"Uninstalled", nullptr, nullptr, &size) == ports::kErrorSuccess &&
        size > 0) {
        std::vector<std::uint8_t> bytes(size);
        if (registry.RegQueryValueExW(key, L"Uninstalled", nullptr, bytes.data(), &size) ==
            ports::kErrorSuccess) {
            std::memcpy(&marker, bytes.data(), size < sizeof marker ? size : sizeof marker);
        }
    }
    registry.RegCloseKey(key);
    return marker;
}

} // namespace

bool IsSilentCommandLine(const wchar_t* commandLine) {
    if (commandLine == nullptr) {
        return false;
    }
    std::size_t end = std::wcslen(commandLine);
    while (end > 0 && IsBlank(commandLine[end - 1])) {
        --end;
    }
    std::size_t begin = 0;
    while (begin < end && IsBlank(commandLine[begin])) {
        ++begin;
    }
    if (end - begin < 2) {
        return false;
    }
    return commandLine[end - 2] == L'/' && (commandLine[end - 1] == L's' || commandLine[end - 1] == L'S');
}

std::wstring ReadProgramFilesDir(ports::Registry& registry) {
    ports::RegKey key = ports::kNoKey;
    if (registry.RegOpenKeyExW(ports::kHkeyLocalMachine, L"Software\\Microsoft\\Windows\\CurrentVersion",
                               ports::kKeyRead, &key) != ports::kErrorSuccess) {
        return std::wstring();
    }
    std::uint32_t longest = 0;
    registry.RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, &longest);
    std::vector<wchar_t> text(longest / sizeof(wchar_t) + 1, L'\0');
    std::uint32_t size = static_cast<std::uint32_t>((text.size() - 1) * sizeof(wchar_t));
    std::wstring out;
    if (registry.RegQueryValueExW(key, L"ProgramFilesDir", nullptr,
                                  reinterpret_cast<std::uint8_t*>(text.data()),
                                  &size) == ports::kErrorSuccess) {
        out.assign(text.data()); // the vector ends in a zero the query never writes
    }
    registry.RegCloseKey(key);
    return out;
}

std::wstring PresenceFilePath(const std::wstring& programFiles) {
    wchar_t path[kPathChars];
    return Join(path, programFiles, L"\\Morvanta\\ZYRUninst.dll") ? std::wstring(path) : std::wstring();
}

const wchar_t* Message(const Context& context, int id) {
    const std::uint16_t language = context.Ports.System != nullptr
                                       ? context.Ports.System->GetUserDefaultUILanguage()
                                       : std::uint16_t{0x0409};
    return LoadText(language, id);
}

bool HasMachineRights(ports::Registry& registry) {
    ports::RegKey key = ports::kNoKey;
    const ports::RegStatus status = registry.RegOpenKeyExW(
        ports::kHkeyLocalMachine, L"Software\\Microsoft\\Windows\\CurrentVersion", ports::kKeyWrite, &key);
    if (status == ports::kErrorSuccess) {
        registry.RegCloseKey(key);
    }
    // Only a refusal tells; a key that is not there says nothing about the rights.
    return status != ports::kErrorAccessDenied;
}

std::wstring DeferredDeletionCommand(const std::wstring& library) {
    return L"RUNDLL32.EXE \"" + library + L"\",ZYR_DeleteFile";
}

int RunUninstall(const Context& context, bool silent) {
    const Platform& p = context.Ports;
    ports::Registry& registry = *p.Registry;

    // 1. A user whose settings are already gone.
    if (ReadMarker(registry) == 1) {
        if (!silent) {
            AskForRestart(context);
        }
        return 1;
    }

    // Without administrator rights every machine-wide step would fail, while the user's part and
    // the marker would succeed, and the marker would then keep a later run with rights from
    // removing the rest. So such a run removes nothing and says why.
    if (!HasMachineRights(registry)) {
        if (!silent) {
            p.Session->MessageBoxW(context.Owner, Message(context, 5), Message(context, 2),
                                   ports::kMbOk | ports::kMbIconWarning);
        }
        return 0;
    }

    // 2. The control center closes at its own pace; nothing below waits for it.
    p.Messages->PostMessageA(ports::kHwndBroadcast, context.CloseMessage, 0, 0);

    // 3. The user's settings.
    for (const wchar_t* key : kUserKeys) {
        registry.RegDeleteKeyW(ports::kHkeyCurrentUser, key);
    }

    // 4. The marker, only in a key that is still there.
    ports::RegKey key = ports::kNoKey;
    if (registry.RegOpenKeyExW(ports::kHkeyCurrentUser, kMorvanta, ports::kKeyWrite, &key) ==
        ports::kErrorSuccess) {
        const std::uint32_t one = 1;
        std::uint8_t bytes[4];
        std::memcpy(bytes, &one, sizeof bytes);
        registry.RegSetValueExW(key, L"Uninstalled", ports::kRegDword, bytes, sizeof bytes);
        registry.RegCloseKey(key);
    }

    // 5. The machine defaults.
    for (const wchar_t* path : kMachineKeys) {
        registry.RegDeleteKeyW(ports::kHkeyLocalMachine, path);
    }

    // 6. The mouse control panel's property page.
    if (registry.RegCreateKeyExW(ports::kHkeyLocalMachine, kApproved, ports::kKeyAllAccess, &key, nullptr) ==
        ports::kErrorSuccess) {
        registry.RegDeleteValueW(key, kPageExtension);
        registry.RegCloseKey(key);
    }
    for (const wchar_t* path : kPageKeys) {
        registry.RegDeleteKeyW(ports::kHkeyLocalMachine, path);
    }
    for (const wchar_t* path : kClassKeys) {
        registry.RegDeleteKeyW(ports::kHkeyClassesRoot, path);
    }

    // 7. Nothing starts at logon any more.
    if (registry.RegCreateKeyExW(ports::kHkeyLocalMachine, kRunKey, ports::kKeyAllAccess, &key, nullptr) ==
        ports::kErrorSuccess) {
        registry.RegDeleteValueW(key, L"ZYRWare");
        registry.RegDeleteValueW(key, L"ZYRCtrl");
        registry.RegCloseKey(key);
    }

    // 8. The standard mouse driver back on the PS/2 pointing device; the result is not looked at.
    wchar_t windows[kPathChars] = {};
    const std::uint32_t length = p.Files->GetWindowsDirectoryW(windows, kPathChars);
    wchar_t inf[kPathChars];
    if (length > 0 && length < kPathChars && Join(inf, std::wstring(windows), L"\\inf\\msmouse.inf")) {
        zyr::InstallPorts install;
        install.Files = p.Files;
        install.Setup = p.Setup;
        install.Session = p.Session;
        zyr::UpdateMouseDriver(install, inf);
    }

    // 9. The deferred-deletion library goes to the temporary folder, out of the folder it empties.
    const std::wstring programFiles = ReadProgramFilesDir(registry);
    wchar_t temp[kPathChars] = {};
    const std::uint32_t tempLength = p.Files->GetTempPathW(kPathChars, temp);
    wchar_t source[kPathChars];
    wchar_t copy[kPathChars];
    const bool haveCopy = tempLength > 0 && tempLength < kPathChars &&
                          Join(source, programFiles, L"\\Morvanta\\ZYRUninst.dll") &&
                          Join(copy, std::wstring(temp), L"ZYRUninst.dll");
    if (haveCopy) {
        p.Files->CopyFileW(source, copy, false);
    }

    // 10. At the next logon Windows runs it once. The path is quoted, so a temporary folder with
    // blanks in its name still names the library.
    if (haveCopy && registry.RegCreateKeyExW(ports::kHkeyLocalMachine, kRunOnceKey, ports::kKeyAllAccess,
                                             &key, nullptr) == ports::kErrorSuccess) {
        const std::wstring command = DeferredDeletionCommand(copy);
        registry.RegSetValueExW(key, L"ZYRUnst", ports::kRegSz,
                                reinterpret_cast<const std::uint8_t*>(command.data()),
                                static_cast<std::uint32_t>(command.size() * sizeof(wchar_t)));
        registry.RegCloseKey(key);
    }

    // 11. The entry in the list of installed programs.
    if (registry.RegCreateKeyExW(ports::kHkeyLocalMachine, kUninstallKey, ports::kKeyAllAccess, &key,
                                 nullptr) == ports::kErrorSuccess) {
        registry.RegDeleteValueW(key, L"DisplayName");
        registry.RegDeleteValueW(key, L"UninstallString");
        registry.RegCloseKey(key);
        registry.RegDeleteKeyW(ports::kHkeyLocalMachine, kUninstallKey);
    }

    // 12.
    if (!silent) {
        AskForRestart(context);
    }
    return 1;
}

void AskForRestart(const Context& context) {
    const int answer = context.Ports.Session->MessageBoxW(
        context.Owner, Message(context, 3), Message(context, 4), ports::kMbYesNo | ports::kMbIconWarning);
    if (answer == ports::kIdBoxYes) {
        RestartSystem(context);
    }
}

void RestartSystem(const Context& context) {
    ports::SessionControl& session = *context.Ports.Session;
    ports::Handle token{0};
    if (session.OpenProcessToken(session.GetCurrentProcess(),
                                 ports::kTokenAdjustPrivileges | ports::kTokenQuery, &token)) {
        ports::TokenPrivileges privileges;
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = ports::kSePrivilegeEnabled;
        if (session.LookupPrivilegeValueA(nullptr, ports::kSeShutdownName, &privileges.Privileges[0].Luid)) {
            session.AdjustTokenPrivileges(token, false, &privileges, 0, nullptr, nullptr);
        }
        session.CloseHandle(token);
    }
    session.ExitWindowsEx(ports::kEwxReboot, 0);
}

} // namespace zyruninst
