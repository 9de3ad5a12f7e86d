// The filter counts as in use while its service is not stopped or any Mouse-class device, present
// or not, names it as an upper filter: deleting the service under such a device would leave the
// pointing device without a working stack at the next start. Driver-store copies are looked for
// under their published names ("oem*.inf") and under the package's own name, which Wine's driver
// store keeps; they are removed with force, since the filter they install is out of use by then and
// Windows would otherwise keep a copy it still records for a device that once used it.
#include "ZYRUninst/driver_store_win32.h"

#include <windows.h>
#include <initguid.h>
#include <devguid.h>
#include <setupapi.h>

#include <cwchar>
#include <string>
#include <vector>

namespace zyruninst {

namespace {

bool ListsName(const wchar_t* multi, std::size_t chars, const wchar_t* name) {
    std::size_t i = 0;
    while (i < chars && multi[i] != L'\0') {
        const std::size_t length = wcsnlen(multi + i, chars - i);
        if (length < chars - i && _wcsicmp(multi + i, name) == 0) {
            return true;
        }
        i += length + 1;
    }
    return false;
}

bool AnyDeviceLists(const wchar_t* service) {
    const HDEVINFO set = ::SetupDiGetClassDevsW(&GUID_DEVCLASS_MOUSE, nullptr, nullptr, 0);
    if (set == INVALID_HANDLE_VALUE) {
        return true; // unknown: keep the driver
    }
    bool listed = false;
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    for (DWORD index = 0; !listed && ::SetupDiEnumDeviceInfo(set, index, &device); ++index) {
        wchar_t filters[512] = {};
        DWORD type = 0;
        if (::SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_UPPERFILTERS, &type,
                                                reinterpret_cast<BYTE*>(filters),
                                                sizeof filters - 2 * sizeof(wchar_t), nullptr) &&
            type == REG_MULTI_SZ) {
            listed = ListsName(filters, sizeof filters / sizeof filters[0], service);
        }
    }
    ::SetupDiDestroyDeviceInfoList(set);
    return listed;
}

std::wstring InfFolder() {
    wchar_t windows[MAX_PATH] = {};
    const UINT length = ::GetWindowsDirectoryW(windows, MAX_PATH);
    if (length == 0 || length >= MAX_PATH - 16) {
        return std::wstring();
    }
    return std::wstring(windows) + L"\\inf";
}

// The file's text, as narrow bytes or as UTF-16 (with its byte-order mark) turned narrow; at most
// 1 MB is read, which is far more than an INF of this package holds.
std::string ReadText(const std::wstring& path) {
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::string();
    }
    std::vector<char> bytes(1 << 20);
    DWORD read = 0;
    const BOOL ok = ::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    ::CloseHandle(file);
    if (!ok) {
        return std::string();
    }
    bytes.resize(read);
    if (read >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::string narrow;
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
            narrow.push_back(bytes[i + 1] == 0 ? bytes[i] : '?');
        }
        return narrow;
    }
    return std::string(bytes.begin(), bytes.end());
}

std::string Narrow(const wchar_t* text) {
    std::string out;
    for (; *text != L'\0'; ++text) {
        out.push_back(static_cast<unsigned>(*text) <= 0x7F ? static_cast<char>(*text) : '?');
    }
    return out;
}

} // namespace

bool Win32DriverStore::FilterInUse(const wchar_t* service) {
    const SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager == nullptr) {
        return true; // unknown: keep the driver
    }
    bool inUse = false;
    const SC_HANDLE handle = ::OpenServiceW(manager, service, SERVICE_QUERY_STATUS);
    if (handle != nullptr) {
        SERVICE_STATUS status = {};
        inUse = !::QueryServiceStatus(handle, &status) || status.dwCurrentState != SERVICE_STOPPED;
        ::CloseServiceHandle(handle);
    } else {
        inUse = ::GetLastError() != ERROR_SERVICE_DOES_NOT_EXIST;
    }
    ::CloseServiceHandle(manager);
    return inUse || AnyDeviceLists(service);
}

bool Win32DriverStore::DeleteFilterService(const wchar_t* service) {
    const SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager == nullptr) {
        return false;
    }
    bool gone = false;
    const SC_HANDLE handle = ::OpenServiceW(manager, service, DELETE);
    if (handle != nullptr) {
        gone = ::DeleteService(handle) || ::GetLastError() == ERROR_SERVICE_MARKED_FOR_DELETE;
        ::CloseServiceHandle(handle);
    } else {
        gone = ::GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST;
    }
    ::CloseServiceHandle(manager);
    return gone;
}

int Win32DriverStore::RemoveDriverPackages(const wchar_t* originalName, const wchar_t* signature) {
    const std::wstring folder = InfFolder();
    if (folder.empty()) {
        return 0;
    }
    const std::string wanted = Narrow(signature);
    std::vector<std::wstring> ours;
    for (const std::wstring& pattern : {std::wstring(L"oem*.inf"), std::wstring(originalName)}) {
        WIN32_FIND_DATAW found = {};
        const HANDLE search = ::FindFirstFileW((folder + L"\\" + pattern).c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) {
            continue;
        }
        do {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                ReadText(folder + L"\\" + found.cFileName).find(wanted) != std::string::npos) {
                ours.push_back(found.cFileName);
            }
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    int removed = 0;
    for (const std::wstring& name : ours) {
        const std::wstring path = folder + L"\\" + name;
        if (::SetupUninstallOEMInfW(name.c_str(), SUOI_FORCEDELETE, nullptr) &&
            ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
            ++removed;
        }
    }
    return removed;
}

Win32DriverStore& DefaultDriverStore() {
    static Win32DriverStore store;
    return store;
}

} // namespace zyruninst
