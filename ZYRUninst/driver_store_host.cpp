/*
 * Answers the driver-store questions from the simulated desktop. Wide names are narrowed to ASCII
 * and compared case-insensitively with device filter lists and INF file names. FilterInUse reads
 * only the device nodes' filter lists. DeleteFilterService clears the service key.
 * RemoveDriverPackages scans the Windows folder's "inf" folder for matching copies.
 */
#include "ZYRUninst/driver_store_host.h"

#include <cctype>
#include <string>

#include "platform/host/host_device_manager.h"
#include "platform/host/host_files.h"
#include "platform/host/host_registry.h"

namespace zyruninst {

namespace {

// A null pointer gives an empty string, and each character above 0x7F becomes '?'; for example,
// L"ZYR" gives "ZYR".
std::string Narrow(const wchar_t* text) {
    std::string out;
    for (; text != nullptr && *text != L'\0'; ++text) {
        out.push_back(static_cast<unsigned>(*text) <= 0x7F ? static_cast<char>(*text) : '?');
    }
    return out;
}

// The cast to unsigned char keeps std::tolower defined for bytes above 0x7F.
std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Both sides are lowered on every comparison, so "zyr" matches "ZYR".
bool Lists(const std::vector<std::string>& filters, const std::string& name) {
    for (const std::string& f : filters) {
        if (Lower(f) == Lower(name)) {
            return true;
        }
    }
    return false;
}

} // namespace

// Goes through each node the device manager lists. A match in either the upper or the active upper
// filters gives true; no nodes gives false.
bool HostDriverStore::FilterInUse(const wchar_t* service) {
    const std::string name = Narrow(service);
    for (const host::DeviceNode& node : devices_.Devices()) {
        if (Lists(node.upperFilters, name) || Lists(node.activeUpperFilters, name)) {
            return true;
        }
    }
    return false;
}

bool HostDriverStore::DeleteFilterService(const wchar_t* service) {
    const std::string key = "System\\CurrentControlSet\\Services\\" + Narrow(service);
    // The Enum subkey goes first because RegDeleteKey does not delete a key that still has
    // subkeys.
    registry_.RegDeleteKeyA(ports::kHkeyLocalMachine, (key + "\\Enum").c_str());
    registry_.RegDeleteKeyA(ports::kHkeyLocalMachine, key.c_str());
    // The result comes from checking for the key afterwards, not from the delete calls, so a
    // service that never existed also gives true.
    return !registry_.KeyExists("HKEY_LOCAL_MACHINE\\" + key);
}

int HostDriverStore::RemoveDriverPackages(const wchar_t* originalName, const wchar_t* signature) {
    char windows[260] = {};
    const std::uint32_t length = files_.GetWindowsDirectoryA(windows, sizeof windows);
    // A length of 0 means failure, and 260 or more means the folder did not fit; either way
    // nothing is removed.
    if (length == 0 || length >= sizeof windows) {
        return 0;
    }
    const std::string folder = std::string(windows) + "\\inf";
    const std::string wanted = Narrow(signature);
    const std::string original = Lower(Narrow(originalName));
    int removed = 0;
    for (const std::string& name : files_.List(folder)) {
        const std::string lower = Lower(name);
        // "oem12.inf" counts, and so does "OEM.INF" (seven characters, starting "oem", ending
        // ".inf"). A name that matches neither this nor originalName is skipped without being
        // read.
        const bool oem =
            lower.rfind("oem", 0) == 0 && lower.size() > 4 && lower.substr(lower.size() - 4) == ".inf";
        if (!oem && lower != original) {
            continue;
        }
        const std::string path = folder + "\\" + name;
        const auto text = files_.ReadFile(path);
        // The signature search is case-sensitive on the raw text. An unreadable file is skipped,
        // and a copy counts only when its deletion succeeded.
        if (text && text->find(wanted) != std::string::npos && files_.DeleteFileA(path.c_str())) {
            ++removed;
        }
    }
    return removed;
}

} // namespace zyruninst
