// The install step, written once for both callers (see the header). Hazards: the property buffers
// are fixed (256 narrow or 256 wide characters) and Windows fills them with whatever the device
// reports, so every scan of them is bounded by the buffer and a buffer is cleared before each read:
// a failed read must not leave the previous device's service in place to be compared again.
#include "shared/update_mouse_driver.h"

#include <cstring>
#include <cwchar>

namespace zyr {

namespace {

// Size of the property buffer in characters; ReadProperty receives sizeof buffer, so its byte
// count grows with the character type.
constexpr std::size_t kPropertyChars = 256;
// The derived identifier copies from this position of the first hardware identifier, and takes at
// most kDerivedLength characters.
constexpr std::size_t kDerivedPosition = 5;
constexpr std::size_t kDerivedLength = 7;

// Narrow policy: ANSI Setup API calls and a case-blind service match, so "I8042PRT" also counts as
// kService.
struct NarrowForm {
    using Char = char;
    static constexpr bool kCaseBlindService = true;
    static constexpr const char* kService = "i8042prt";
    static constexpr const char* kFallbackId = "*PNP0F03";
    static std::uint32_t Attributes(ports::Files& files, const char* path) {
        return files.GetFileAttributesA(path);
    }
    static bool ReadProperty(ports::DeviceSetup& setup, ports::DevInfoSet set,
                             const ports::SpDevInfoData* data, std::uint32_t property, Char* buffer,
                             std::uint32_t bytes) {
        return setup.SetupDiGetDeviceRegistryPropertyA(
            set, data, property, nullptr, reinterpret_cast<std::uint8_t*>(buffer), bytes, nullptr);
    }
    static bool Update(ports::DeviceSetup& setup, const Char* id, const Char* inf, std::int32_t* restart) {
        return setup.UpdateDriverForPlugAndPlayDevicesA(ports::kNoWindow, id, inf, ports::kInstallFlagForce,
                                                        restart);
    }
};

// Wide policy: the W calls and an exact service match, with the same static interface as
// NarrowForm so Run can use either.
struct WideForm {
    using Char = wchar_t;
    static constexpr bool kCaseBlindService = false;
    static constexpr const wchar_t* kService = L"i8042prt";
    static constexpr const wchar_t* kFallbackId = L"*PNP0F03";
    static std::uint32_t Attributes(ports::Files& files, const wchar_t* path) {
        return files.GetFileAttributesW(path);
    }
    static bool ReadProperty(ports::DeviceSetup& setup, ports::DevInfoSet set,
                             const ports::SpDevInfoData* data, std::uint32_t property, Char* buffer,
                             std::uint32_t bytes) {
        return setup.SetupDiGetDeviceRegistryPropertyW(
            set, data, property, nullptr, reinterpret_cast<std::uint8_t*>(buffer), bytes, nullptr);
    }
    static bool Update(ports::DeviceSetup& setup, const Char* id, const Char* inf, std::int32_t* restart) {
        return setup.UpdateDriverForPlugAndPlayDevicesW(ports::kNoWindow, id, inf, ports::kInstallFlagForce,
                                                        restart);
    }
};

template <typename Char>
Char Fold(Char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c;
}

// Compares a zero-terminated name with the start of a buffer of `capacity` characters; the buffer
// need not hold a zero (then it cannot be equal).
template <typename Char>
bool SameName(const Char* buffer, std::size_t capacity, const Char* name, bool caseBlind) {
    // Stops at the first difference or at a terminator both strings share, so name is never read
    // past its own zero. Example: a buffer holding "i8042prt" and then zeros equals kService at i
    // = 8.
    std::size_t i = 0;
    for (; i < capacity; ++i) {
        const Char a = caseBlind ? Fold(buffer[i]) : buffer[i];
        const Char b = caseBlind ? Fold(name[i]) : name[i];
        if (a != b) {
            return false;
        }
        if (a == 0) {
            return true;
        }
    }
    return false;
}

template <typename Char>
void Derive(const Char* list, std::size_t capacity, Char* out) {
    // The length is capped at capacity, so a list without a terminator is read only up to the
    // buffer's end.
    std::size_t length = 0;
    while (length < capacity && list[length] != 0) {
        ++length;
    }
    std::size_t n = 0;
    out[n++] = '*';
    // Example: a first identifier "ABCDE1234567XY" has length 14, so i runs from 5 to 11 and the
    // result is "*1234567". With length 7, only i = 5 and 6 copy, giving "*" and two characters.
    for (std::size_t i = kDerivedPosition; i < length && i < kDerivedPosition + kDerivedLength; ++i) {
        out[n++] = list[i];
    }
    out[n] = 0;
}

template <typename Form>
std::uint32_t Run(const InstallPorts& p, const typename Form::Char* infPath, SetupErrorReporter report) {
    using Char = typename Form::Char;
    if (infPath == nullptr || Form::Attributes(*p.Files, infPath) == ports::kInvalidFileAttributes) {
        return kInstallFailed;
    }
    Char buffer[kPropertyChars];
    // Nine characters: the '*', up to seven copied characters and the terminator.
    Char derived[kDerivedLength + 2];
    bool haveDerived = false;

    // A failure here is reported but does not end the step; the fallback install still runs.
    const ports::DevInfoSet set = p.Setup->SetupDiGetClassDevsA(&ports::kGuidDevClassMouse, nullptr,
                                                                ports::kNoWindow, ports::kDigcfPresent);
    if (set == ports::kInvalidDevInfoSet) {
        if (report != nullptr) {
            report("GetClassDev Present");
        }
    } else {
        ports::SpDevInfoData data;
        // Set once before the loop; the same record is reused for every index.
        data.cbSize = sizeof data;
        for (std::uint32_t index = 0; p.Setup->SetupDiEnumDeviceInfo(set, index, &data); ++index) {
            std::memset(buffer, 0, sizeof buffer);
            if (!Form::ReadProperty(*p.Setup, set, &data, ports::kSpdrpService, buffer, sizeof buffer) ||
                !SameName(buffer, kPropertyChars, Form::kService, Form::kCaseBlindService)) {
                continue;
            }
            std::memset(buffer, 0, sizeof buffer);
            // If this read fails, haveDerived stays false and the loop still ends, so only the
            // fallback identifier is tried.
            if (Form::ReadProperty(*p.Setup, set, &data, ports::kSpdrpHardwareId, buffer, sizeof buffer)) {
                Derive(buffer, kPropertyChars, derived);
                haveDerived = true;
            }
            break; // only the first device the port driver serves counts
        }
        // Freed only when the set was obtained, and before any install call.
        p.Setup->SetupDiDestroyDeviceInfoList(set);
    }

    std::int32_t restart = 0;
    // Short-circuit: without a derived identifier no install is attempted for it. Both calls write
    // the same restart variable.
    bool installed = haveDerived && Form::Update(*p.Setup, derived, infPath, &restart);
    if (!installed) {
        installed = Form::Update(*p.Setup, Form::kFallbackId, infPath, &restart);
    }
    if (!installed) {
        return kInstallFailed;
    }
    // Any nonzero restart value gives kInstallNeedsRestart; zero gives kInstallDone.
    return restart != 0 ? kInstallNeedsRestart : kInstallDone;
}

} // namespace

std::uint32_t UpdateMouseDriver(const InstallPorts& ports, const char* infPath, SetupErrorReporter report) {
    return Run<NarrowForm>(ports, infPath, report);
}

// Passes no reporter, so a failed device listing shows nothing.
std::uint32_t UpdateMouseDriver(const InstallPorts& ports, const wchar_t* infPath) {
    return Run<WideForm>(ports, infPath, nullptr);
}

// Both overloads forward to the same Derive that Run uses, so they give exactly the identifier the
// install tries first.
void DeriveHardwareId(const char* list, std::size_t capacity, char* out) {
    Derive(list, capacity, out);
}

void DeriveHardwareId(const wchar_t* list, std::size_t capacity, wchar_t* out) {
    Derive(list, capacity, out);
}

} // namespace zyr
