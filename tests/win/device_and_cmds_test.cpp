// The device channel and the command library on a machine without the driver (Wine has no ZYR):
// the control device cannot be opened, and the library, loaded and bound by name as the control
// center does, reports every driver request as failed while its registry exports still work.
#include "ZYRCmds/cmds_records.h"
#include "platform/ports/sync.h"
#include "platform/win32/win32_device_channel.h"
#include "platform/win32/win32_modules.h"
#include "platform/win32/win32_registry.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>

namespace {

TEST(Win32DeviceChannel, MissingDriverCannotBeOpened) {
    win32::Win32DeviceChannel channel;
    ::SetLastError(0);
    const ports::FileHandle handle =
        channel.CreateFileA("\\\\.\\ZYR", ports::kGenericRead | ports::kGenericWrite, ports::kNoSharing,
                            ports::kOpenExisting, ports::kNoFlags);
    EXPECT_EQ(handle, ports::kInvalidHandleValue);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(Win32DeviceChannel, RequestOnAnInvalidHandleFailsAndReturnsNoBytes) {
    win32::Win32DeviceChannel channel;
    std::uint8_t buffer[16] = {};
    std::uint32_t returned = 1234;
    EXPECT_EQ(channel.DeviceIoControl(ports::kInvalidHandleValue, 0x9C412000, buffer, sizeof(buffer), buffer,
                                      sizeof(buffer), &returned),
              0);
    EXPECT_EQ(returned, 0u);
    // A null byte count is allowed by the port.
    EXPECT_EQ(channel.DeviceIoControl(ports::kInvalidHandleValue, 0x9C412000, buffer, sizeof(buffer), buffer,
                                      sizeof(buffer), nullptr),
              0);
}

// Binding by name as the control center does: a missing library and a missing entry point fail with
// the last errors the port names.
TEST(Win32Modules, MissingLibraryAndEntryPointFailWithTheirErrors) {
    win32::Win32Modules modules;
    ::SetLastError(0);
    EXPECT_EQ(modules.LoadLibraryA("ZYRNoSuchLibrary.dll"), ports::kNoModule);
    EXPECT_EQ(::GetLastError(), ports::kErrorModNotFound);

    const ports::ModuleHandle library = modules.LoadLibraryW(L"" ZYR_WINE_PACKAGE_DIR "/ZYRCmds.dll");
    ASSERT_NE(library, ports::kNoModule);
    EXPECT_NE(modules.GetProcAddress(library, "DispatchCreate"), nullptr);
    EXPECT_NE(modules.GetProcAddress(library, "GetHIDMouseIgnore"), nullptr);
    ::SetLastError(0);
    EXPECT_EQ(modules.GetProcAddress(library, "FavoriteShow"), nullptr);
    EXPECT_EQ(::GetLastError(), ports::kErrorProcNotFound);
    EXPECT_NE(modules.FreeLibrary(library), 0);
}

// The command library as the control center sees it: a DLL from the package folder, bound by name.
class CommandLibrary : public ::testing::Test {
protected:
    using NoArgs = std::int32_t (*)();
    using OneArg = std::int32_t (*)(std::int32_t);
    using TwoArgs = std::int32_t (*)(std::int32_t, std::int32_t);
    using Display = std::int32_t (*)(zyrcmds::DisplayFlags*);

    void SetUp() override {
        ::RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Morvanta");
        module_ = ::LoadLibraryA(ZYR_WINE_PACKAGE_DIR "/ZYRCmds.dll");
        ASSERT_NE(module_, nullptr) << "error " << ::GetLastError();
    }
    void TearDown() override {
        if (module_ != nullptr) {
            ::FreeLibrary(module_);
        }
        ::RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Morvanta");
    }

    template <typename Fn>
    Fn Bind(const char* name) {
        FARPROC proc = ::GetProcAddress(module_, name);
        EXPECT_NE(proc, nullptr) << name;
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
    }

    HMODULE module_ = nullptr;
};

TEST_F(CommandLibrary, EveryDriverRequestFailsWithoutTheDriver) {
    EXPECT_EQ(Bind<NoArgs>("DispatchCreate")(), 0);
    struct Case {
        const char* name;
        std::int32_t result;
    };
    const Case noArgs[] = {
        {"CreateZYRGestureEventToKernel", 0}, {"CreateZYRScrollEventToKernel", 0},
        {"CreateZYRSolvaneEventToKernel", 0}, {"GetDebugData", 0},
        {"SuspendEnableKernelData", 0},       {"GetKBCData", 0},
    };
    for (const Case& c : noArgs) {
        EXPECT_EQ(Bind<NoArgs>(c.name)(), c.result) << c.name;
    }
    const Case oneArg[] = {
        {"SwapButton", 0},   {"DisableWhenUSBMouse", 0}, {"DisableWhenType", 0},
        {"NotifyEnable", 0}, {"SmartMotionSlowDown", 0},
    };
    for (const Case& c : oneArg) {
        EXPECT_EQ(Bind<OneArg>(c.name)(1), c.result) << c.name;
    }
    EXPECT_EQ(Bind<TwoArgs>("LightSetting")(1, 1), 0);
    EXPECT_EQ(Bind<TwoArgs>("ABS_ModeSetting")(0, 0), 0);

    // The flags are copied out even when the request failed: never read from the driver, all 0.
    zyrcmds::DisplayFlags flags;
    for (std::int32_t& flag : flags.Flags) {
        flag = 77;
    }
    EXPECT_EQ(Bind<Display>("GetUIDisplay")(&flags), 0);
    for (std::int32_t flag : flags.Flags) {
        EXPECT_EQ(flag, 0);
    }
    // GetDebugData wrote nothing.
    HKEY key = nullptr;
    EXPECT_EQ(::RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Morvanta\\DeviceMsg", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(CommandLibrary, RegistryExportsWorkWithoutTheDriver) {
    EXPECT_EQ(Bind<OneArg>("SetOsVersion")(3), 1);
    DWORD value = 0;
    DWORD size = sizeof(value);
    DWORD type = 0;
    ASSERT_EQ(::RegGetValueA(HKEY_CURRENT_USER, "Software\\Morvanta\\MainOption", "OSVersion", RRF_RT_ANY,
                             &type, &value, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(value, 3u);
}

} // namespace
