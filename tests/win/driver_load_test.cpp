// ZYR.sys as the kernel loads it, under Wine: registered as a kernel-driver service and started, the
// image's imports resolve and DriverEntry returns success (the service runs); it stops and is
// removed again. Wine has no i8042 stack, so no device is ever added.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

constexpr const char* kService = "ZYRLoadTest";

std::string WindowsPath(std::string path) {
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

// Starting a kernel-driver service returns once DriverEntry has returned, and a stop request once
// the driver has unloaded; the state is read right after each.
DWORD StateOf(SC_HANDLE service) {
    SERVICE_STATUS status = {};
    return ::QueryServiceStatus(service, &status) ? status.dwCurrentState : 0;
}

TEST(DriverImage, LoadsStartsAndStopsAsAKernelService) {
    const SC_HANDLE manager = ::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, nullptr) << "error " << ::GetLastError();
    if (const SC_HANDLE stale = ::OpenServiceA(manager, kService, SERVICE_ALL_ACCESS)) {
        SERVICE_STATUS status = {};
        ::ControlService(stale, SERVICE_CONTROL_STOP, &status);
        ::DeleteService(stale);
        ::CloseServiceHandle(stale);
    }
    const std::string image = WindowsPath(ZYR_WINE_PACKAGE_DIR "/ZYR.sys");
    const SC_HANDLE service = ::CreateServiceA(
        manager, kService, kService, SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START,
        SERVICE_ERROR_NORMAL, image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(service, nullptr) << "error " << ::GetLastError();

    EXPECT_TRUE(::StartServiceA(service, 0, nullptr)) << "error " << ::GetLastError();
    EXPECT_EQ(StateOf(service), static_cast<DWORD>(SERVICE_RUNNING));

    SERVICE_STATUS status = {};
    EXPECT_TRUE(::ControlService(service, SERVICE_CONTROL_STOP, &status)) << "error " << ::GetLastError();
    EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(StateOf(service), static_cast<DWORD>(SERVICE_STOPPED));

    EXPECT_TRUE(::DeleteService(service));
    ::CloseServiceHandle(service);
    ::CloseServiceHandle(manager);
}

} // namespace
