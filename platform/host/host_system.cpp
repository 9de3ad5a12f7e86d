/*
 * Implements the system port from values held under one mutex. The three port queries read the
 * version, UI language and console session, and the setters change them, so a test can alter facts
 * while package threads query them.
 */
#include "platform/host/host_system.h"

#include "platform/host/host_sync.h"
#include "platform/ports/sync.h"

#include <cstring>

namespace host {

std::int32_t HostSystem::GetVersionExA(ports::OsVersionInfoA* info) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The caller must set OsVersionInfoSize to exactly sizeof(ports::OsVersionInfoA). A null
    // pointer, any other size or FailVersionQuery(true) returns 0 and sets the thread's last error
    // to invalid parameter, leaving *info unchanged.
    if (info == nullptr || info->OsVersionInfoSize != sizeof(ports::OsVersionInfoA) || failVersion_) {
        SetThreadLastErrorValue(ports::kErrorInvalidParameter);
        return 0;
    }
    info->MajorVersion = major_;
    info->MinorVersion = minor_;
    info->BuildNumber = build_;
    // PlatformId is fixed; only major, minor and build come from settable state.
    info->PlatformId = ports::kVerPlatformWin32Nt;
    // The service-pack text is always empty, because the whole CsdVersion array is zeroed.
    std::memset(info->CsdVersion, 0, sizeof(info->CsdVersion));
    return 1;
}

std::uint16_t HostSystem::GetUserDefaultUILanguage() {
    std::lock_guard<std::mutex> lock(mutex_);
    return language_;
}

std::uint32_t HostSystem::WTSGetActiveConsoleSessionId() {
    std::lock_guard<std::mutex> lock(mutex_);
    return session_;
}

void HostSystem::SetVersion(std::uint32_t major, std::uint32_t minor, std::uint32_t build) {
    std::lock_guard<std::mutex> lock(mutex_);
    major_ = major;
    minor_ = minor;
    build_ = build;
}

void HostSystem::FailVersionQuery(bool fail) {
    std::lock_guard<std::mutex> lock(mutex_);
    failVersion_ = fail;
}

void HostSystem::SetUiLanguage(std::uint16_t language) {
    std::lock_guard<std::mutex> lock(mutex_);
    language_ = language;
}

void HostSystem::SetActiveConsoleSession(std::uint32_t session) {
    std::lock_guard<std::mutex> lock(mutex_);
    session_ = session;
}

} // namespace host
