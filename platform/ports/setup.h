// Device installation as package code sees it: the present devices of a setup class, their
// registry properties, and the installation of a driver package (INF) on the devices that carry a
// hardware identifier.
//
// Each member has the name, parameter order and result of the Win32 call it stands for, so the
// Windows implementation forwards every call unchanged; the host build answers from the simulated
// desktop's device manager (platform/host/host_device_manager.h). Calls that fail set the calling
// thread's last error (GetLastError of sync.h) as the Win32 calls do. The narrow ("A") and wide
// ("W") forms both exist because the installer library works on narrow strings and the uninstaller on wide
// ones.
#pragma once

#include <cstdint>

#include "platform/ports/window.h"

namespace ports {

// A GUID, laid out as the Win32 record.
struct Guid {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::uint8_t Data4[8] = {};
};

inline bool SameGuid(const Guid& a, const Guid& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) {
        return false;
    }
    for (int i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i]) {
            return false;
        }
    }
    return true;
}

// GUID_DEVCLASS_MOUSE {4D36E96F-E325-11CE-BFC1-08002BE10318}
constexpr Guid kGuidDevClassMouse = {
    0x4D36E96F, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
// GUID_DEVCLASS_KEYBOARD {4D36E96B-E325-11CE-BFC1-08002BE10318}
constexpr Guid kGuidDevClassKeyboard = {
    0x4D36E96B, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// A device information set (HDEVINFO). INVALID_HANDLE_VALUE is no set.
enum class DevInfoSet : std::uintptr_t {};
constexpr DevInfoSet kInvalidDevInfoSet = DevInfoSet{~static_cast<std::uintptr_t>(0)};

// SP_DEVINFO_DATA: the caller sets cbSize to sizeof(SpDevInfoData) before an enumeration.
struct SpDevInfoData {
    std::uint32_t cbSize = 0;
    Guid ClassGuid;
    std::uint32_t DevInst = 0;
    std::uintptr_t Reserved = 0;
};

constexpr std::uint32_t kDigcfDefault = 0x01;              // DIGCF_DEFAULT
constexpr std::uint32_t kDigcfPresent = 0x02;              // DIGCF_PRESENT
constexpr std::uint32_t kDigcfAllClasses = 0x04;           // DIGCF_ALLCLASSES
constexpr std::uint32_t kSpdrpDeviceDesc = 0x00;           // SPDRP_DEVICEDESC
constexpr std::uint32_t kSpdrpHardwareId = 0x01;           // SPDRP_HARDWAREID (REG_MULTI_SZ)
constexpr std::uint32_t kSpdrpCompatibleIds = 0x02;        // SPDRP_COMPATIBLEIDS (REG_MULTI_SZ)
constexpr std::uint32_t kSpdrpService = 0x04;              // SPDRP_SERVICE (REG_SZ)
constexpr std::uint32_t kSpdrpUpperFilters = 0x11;         // SPDRP_UPPERFILTERS (REG_MULTI_SZ)
constexpr std::uint32_t kInstallFlagForce = 0x01;          // INSTALLFLAG_FORCE
constexpr std::uint32_t kInstallFlagReadOnly = 0x02;       // INSTALLFLAG_READONLY
constexpr std::uint32_t kInstallFlagNonInteractive = 0x04; // INSTALLFLAG_NONINTERACTIVE

// Last-error codes of the setup calls (Win32 values).
constexpr std::uint32_t kErrorInsufficientBuffer = 122;       // ERROR_INSUFFICIENT_BUFFER
constexpr std::uint32_t kErrorNoMoreItemsSetup = 259;         // ERROR_NO_MORE_ITEMS
constexpr std::uint32_t kErrorInvalidData = 13;               // ERROR_INVALID_DATA: property not present
constexpr std::uint32_t kErrorNoSuchDevInst = 0xE000020B;     // ERROR_NO_SUCH_DEVINST
constexpr std::uint32_t kErrorNoDriverSelected = 0xE0000203;  // ERROR_NO_DRIVER_SELECTED
constexpr std::uint32_t kErrorInvalidClass = 0xE0000209;      // ERROR_INVALID_CLASS
constexpr std::uint32_t kErrorInvalidHandleSetup = 6;         // ERROR_INVALID_HANDLE
constexpr std::uint32_t kErrorInvalidUserBuffer = 0xE0000100; // ERROR_INVALID_USER_BUFFER

class DeviceSetup {
public:
    virtual ~DeviceSetup() = default;

    // The devices of `classGuid` (with kDigcfPresent only those present); kInvalidDevInfoSet on
    // failure. `enumerator` may be null.
    virtual DevInfoSet SetupDiGetClassDevsA(const Guid* classGuid, const char* enumerator,
                                            WindowHandle parent, std::uint32_t flags) = 0;
    // Member `index` of the set; false with last error kErrorNoMoreItemsSetup past the end, and
    // kErrorInvalidUserBuffer when data->cbSize is not the record's size.
    virtual bool SetupDiEnumDeviceInfo(DevInfoSet set, std::uint32_t index, SpDevInfoData* data) = 0;
    // A registry property of a member, copied into `buffer` (`bufferSize` bytes). When it does not
    // fit: false, last error kErrorInsufficientBuffer, *requiredSize the bytes needed, and nothing
    // written. `regType` and `requiredSize` may be null.
    virtual bool SetupDiGetDeviceRegistryPropertyA(DevInfoSet set, const SpDevInfoData* data,
                                                   std::uint32_t property, std::uint32_t* regType,
                                                   std::uint8_t* buffer, std::uint32_t bufferSize,
                                                   std::uint32_t* requiredSize) = 0;
    // As above with wide strings: a REG_SZ or REG_MULTI_SZ property arrives as wchar_t text.
    virtual bool SetupDiGetDeviceRegistryPropertyW(DevInfoSet set, const SpDevInfoData* data,
                                                   std::uint32_t property, std::uint32_t* regType,
                                                   std::uint8_t* buffer, std::uint32_t bufferSize,
                                                   std::uint32_t* requiredSize) = 0;
    virtual bool SetupDiDestroyDeviceInfoList(DevInfoSet set) = 0;

    // Installs the INF at `fullInfPath` on every present device that carries `hardwareId` among its
    // hardware or compatible identifiers. *rebootRequired (may be null) is set to 1 when the change
    // takes effect only after a restart. False with the last error when no device carries the
    // identifier or the INF offers no driver for it.
    virtual bool UpdateDriverForPlugAndPlayDevicesA(WindowHandle parent, const char* hardwareId,
                                                    const char* fullInfPath, std::uint32_t installFlags,
                                                    std::int32_t* rebootRequired) = 0;
    virtual bool UpdateDriverForPlugAndPlayDevicesW(WindowHandle parent, const wchar_t* hardwareId,
                                                    const wchar_t* fullInfPath, std::uint32_t installFlags,
                                                    std::int32_t* rebootRequired) = 0;
};

} // namespace ports
