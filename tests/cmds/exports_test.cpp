// No exception leaves an export: a port that throws (as the standard library does when memory runs
// out) makes the export return its failure value, and the library keeps working afterwards.
#include "tests/cmds/cmds_fixture.h"

#include <functional>
#include <new>

namespace cmds_test {
namespace {

// A registry that passes every call on, or throws while armed.
class ThrowingRegistry final : public ports::Registry {
public:
    // Keeps a reference to the wrapped registry, so that registry must outlive this wrapper.
    explicit ThrowingRegistry(ports::Registry& inner) : inner_(inner) {}
    // Tests set and clear this flag directly. While it is true, every call that goes through Trip
    // throws before it reaches the inner registry.
    bool armed = false;

    ports::RegStatus RegOpenKeyExA(ports::RegKey k, const char* s, ports::RegSam d,
                                   ports::RegKey* r) override {
        Trip();
        return inner_.RegOpenKeyExA(k, s, d, r);
    }
    ports::RegStatus RegCreateKeyExA(ports::RegKey k, const char* s, ports::RegSam d, ports::RegKey* r,
                                     std::uint32_t* disposition) override {
        Trip();
        return inner_.RegCreateKeyExA(k, s, d, r, disposition);
    }
    // Closing never trips, so keys opened before an armed call can still be closed while the
    // wrapper is armed.
    ports::RegStatus RegCloseKey(ports::RegKey k) override { return inner_.RegCloseKey(k); }
    ports::RegStatus RegQueryValueExA(ports::RegKey k, const char* n, std::uint32_t* t, std::uint8_t* d,
                                      std::uint32_t* s) override {
        Trip();
        return inner_.RegQueryValueExA(k, n, t, d, s);
    }
    ports::RegStatus RegSetValueExA(ports::RegKey k, const char* n, std::uint32_t t, const std::uint8_t* d,
                                    std::uint32_t s) override {
        Trip();
        return inner_.RegSetValueExA(k, n, t, d, s);
    }
    ports::RegStatus RegDeleteValueA(ports::RegKey k, const char* n) override {
        Trip();
        return inner_.RegDeleteValueA(k, n);
    }
    ports::RegStatus RegDeleteKeyA(ports::RegKey k, const char* s) override {
        Trip();
        return inner_.RegDeleteKeyA(k, s);
    }
    ports::RegStatus RegEnumValueA(ports::RegKey k, std::uint32_t i, char* n, std::uint32_t* ns,
                                   std::uint32_t* t, std::uint8_t* d, std::uint32_t* ds) override {
        Trip();
        return inner_.RegEnumValueA(k, i, n, ns, t, d, ds);
    }
    ports::RegStatus RegQueryInfoKeyA(ports::RegKey k, std::uint32_t* a, std::uint32_t* b, std::uint32_t* c,
                                      std::uint32_t* d, std::uint32_t* e) override {
        Trip();
        return inner_.RegQueryInfoKeyA(k, a, b, c, d, e);
    }
    ports::RegStatus RegOpenKeyExW(ports::RegKey k, const wchar_t* s, ports::RegSam d,
                                   ports::RegKey* r) override {
        Trip();
        return inner_.RegOpenKeyExW(k, s, d, r);
    }
    ports::RegStatus RegCreateKeyExW(ports::RegKey k, const wchar_t* s, ports::RegSam d, ports::RegKey* r,
                                     std::uint32_t* disposition) override {
        Trip();
        return inner_.RegCreateKeyExW(k, s, d, r, disposition);
    }
    ports::RegStatus RegQueryValueExW(ports::RegKey k, const wchar_t* n, std::uint32_t* t, std::uint8_t* d,
                                      std::uint32_t* s) override {
        Trip();
        return inner_.RegQueryValueExW(k, n, t, d, s);
    }
    ports::RegStatus RegSetValueExW(ports::RegKey k, const wchar_t* n, std::uint32_t t, const std::uint8_t* d,
                                    std::uint32_t s) override {
        Trip();
        return inner_.RegSetValueExW(k, n, t, d, s);
    }
    ports::RegStatus RegDeleteValueW(ports::RegKey k, const wchar_t* n) override {
        Trip();
        return inner_.RegDeleteValueW(k, n);
    }
    ports::RegStatus RegDeleteKeyW(ports::RegKey k, const wchar_t* s) override {
        Trip();
        return inner_.RegDeleteKeyW(k, s);
    }
    ports::RegStatus RegQueryInfoKeyW(ports::RegKey k, std::uint32_t* a, std::uint32_t* b, std::uint32_t* c,
                                      std::uint32_t* d, std::uint32_t* e) override {
        Trip();
        return inner_.RegQueryInfoKeyW(k, a, b, c, d, e);
    }

private:
    // Throws std::bad_alloc, the same exception the standard library throws when an allocation
    // fails, so the exports are tested against the failure they would actually meet.
    void Trip() const {
        if (armed) {
            throw std::bad_alloc();
        }
    }
    ports::Registry& inner_;
};

// A device channel that passes every call on, or throws while armed.
class ThrowingDevice final : public ports::DeviceChannel {
public:
    // Wraps the fixture's driver through a reference; the driver is a base-class member and is
    // built before this wrapper.
    explicit ThrowingDevice(ports::DeviceChannel& inner) : inner_(inner) {}
    bool armed = false;

    ports::FileHandle CreateFileA(const char* name, std::uint32_t access, std::uint32_t share,
                                  std::uint32_t disposition, std::uint32_t flags) override {
        Trip();
        return inner_.CreateFileA(name, access, share, disposition, flags);
    }
    ports::Bool DeviceIoControl(ports::FileHandle device, std::uint32_t code, const void* in,
                                std::uint32_t inLength, void* out, std::uint32_t outLength,
                                std::uint32_t* returned) override {
        Trip();
        return inner_.DeviceIoControl(device, code, in, inLength, out, outLength, returned);
    }
    // Like RegCloseKey, CloseHandle never trips, so a handle can still be released while the
    // wrapper is armed.
    ports::Bool CloseHandle(ports::FileHandle handle) override { return inner_.CloseHandle(handle); }

private:
    void Trip() const {
        if (armed) {
            throw std::bad_alloc();
        }
    }
    ports::DeviceChannel& inner_;
};

class ExportsTest : public CmdsTest {
protected:
    // The library is loaded on the two throwing wrappers after the base SetUp. The steps that
    // follow give every case an open handle, a pad reported on port 0 with model 0x50, and seeded
    // main settings. These steps run while both wrappers are disarmed.
    void SetUp() override {
        CmdsTest::SetUp();
        zyrcmds::Platform platform;
        platform.Registry = &throwingRegistry;
        platform.Device = &throwingDevice;
        platform.Windows = &desktop;
        zyrcmds::LoadLibraryOn(platform);
        // Without a reported pad, the settings exports would have no port to read. This call
        // reports one on port 0 with model 0x50.
        driver.ReportPad(0, 0x50);
        ASSERT_EQ(DispatchCreate(), 1);
        ASSERT_EQ(GetKBCData(), 1);
        ASSERT_EQ(WriteMainRegistry(), 1);
    }
    // These members are declared after the base class, so registry and driver already exist when
    // these wrappers bind to them.
    ThrowingRegistry throwingRegistry{registry};
    ThrowingDevice throwingDevice{driver};
};

// Chooses which of the two wrappers is armed for a case.
enum class Port { Registry, Device };

// Each case names an export for SCOPED_TRACE, picks the port to arm, and holds a call that returns
// the export's int32 result.
struct ExportCase {
    const char* name;
    Port throwing;
    std::function<std::int32_t()> call;
};

// Every export must return 0 when its port throws. The main, pad, flags and hid objects are locals
// so the capturing lambdas can write into them.
TEST_F(ExportsTest, ThrowingPortsGiveTheFailureValue) {
    zyrcmds::MainSettings main;
    zyrcmds::PadSettings pad;
    zyrcmds::DisplayFlags flags;
    zyrcmds::HidIgnoreList hid;
    const ExportCase cases[] = {
        {"DispatchCreate", Port::Device, [] { return DispatchCreate(); }},
        {"CreateZYRGestureEventToKernel", Port::Device, [] { return CreateZYRGestureEventToKernel(); }},
        {"CreateZYRScrollEventToKernel", Port::Device, [] { return CreateZYRScrollEventToKernel(); }},
        {"CreateZYRSolvaneEventToKernel", Port::Device, [] { return CreateZYRSolvaneEventToKernel(); }},
        {"SwapButton", Port::Device, [] { return SwapButton(1); }},
        {"UpdateRegistry", Port::Registry, [&] { return UpdateRegistry(&main, &pad, nullptr, nullptr); }},
        {"DisableWhenUSBMouse", Port::Device, [] { return DisableWhenUSBMouse(1); }},
        {"SetOsVersion", Port::Registry, [] { return SetOsVersion(6); }},
        {"DisableWhenType", Port::Device, [] { return DisableWhenType(0); }},
        {"NotifyEnable", Port::Device, [] { return NotifyEnable(1); }},
        {"WriteMainRegistry", Port::Registry, [] { return WriteMainRegistry(); }},
        {"GetDebugData", Port::Device, [] { return GetDebugData(); }},
        {"SuspendEnableKernelData", Port::Device, [] { return SuspendEnableKernelData(); }},
        {"GetUIDisplay", Port::Device, [&] { return GetUIDisplay(&flags); }},
        {"GetKBCData", Port::Device, [] { return GetKBCData(); }},
        {"SmartMotionSlowDown", Port::Device, [] { return SmartMotionSlowDown(1); }},
        {"APGestureSelect", Port::Device, [] { return APGestureSelect(ports::kNoWindow); }},
        {"LightSetting", Port::Device, [] { return LightSetting(1, 1); }},
        {"ABS_ModeSetting", Port::Device, [] { return ABS_ModeSetting(1, 0); }},
        {"GetHIDMouseIgnore", Port::Registry, [&] { return GetHIDMouseIgnore(&hid); }},
    };
    // For each case, exactly one wrapper is armed before the call and both are disarmed after it.
    for (const ExportCase& c : cases) {
        SCOPED_TRACE(c.name);
        (c.throwing == Port::Registry ? throwingRegistry.armed : throwingDevice.armed) = true;
        // The -7 sentinel shows whether the call returned at all. If an exception escaped, result
        // keeps -7 and the check against 0 also fails.
        std::int32_t result = -7;
        EXPECT_NO_THROW(result = c.call());
        EXPECT_EQ(result, 0);
        // Both wrappers are disarmed before the reopen below, so DispatchCreate runs without
        // throwing.
        throwingRegistry.armed = false;
        throwingDevice.armed = false;
        // The call lock was given back on the way out, and the next case finds an open handle.
        ASSERT_EQ(DispatchCreate(), 1);
    }
    // Once every case has run, a device export and a registry export both succeed again, showing
    // the library still works after all those failures.
    EXPECT_EQ(SwapButton(0), 1);
    EXPECT_EQ(UpdateRegistry(&main, &pad, nullptr, nullptr), 1);
}

} // namespace
} // namespace cmds_test
