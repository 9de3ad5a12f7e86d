// The settings schema: seeding the user's settings from the factory values, reading them into the
// library's records, and the single-key exports (debug capture, OS version, ignored mice).
//
// The user's copy under HKEY_CURRENT_USER is created on first use and again after every change of
// the factory "DriverVersion", which throws the old copy away so that a new driver starts from its
// own factory values; the pad key of the reported port is seeded once, with per-model overrides,
// and the same set is kept in "DefaultByCustomer" for a reset to defaults. Keys that cannot be
// opened are skipped and the records keep what they held; nothing here reports an error.
//
// The pad key is chosen by the reported port. While no touchpad is identified the port is -1 and
// no "Master_n" key applies: the path is then empty, which opens HKEY_CURRENT_USER itself, so
// seeding finds "its" key present and does nothing, and reading finds no pad values there (zeros,
// empty strings).
#include "ZYRCmds/cmds_registry_io.h"
#include "ZYRCmds/qor_cmds_app.h"

#include <cstdio>
#include <memory>
#include <string>

namespace zyrcmds {

namespace {

using ports::kHkeyCurrentUser;
using ports::kHkeyLocalMachine;

const std::string kUser = kUserKey;
const std::string kService = kServiceKey;

// ---- Pad values in the order they are read and written ----

struct PadValue {
    const char* name;
    std::int32_t PadSettings::*dword; // null for strings
    std::string PadSettings::*text;   // null for DWORDs
    bool seeded;                      // "DeviceType" and "RSMode" are read but never seeded
};

#define ZYR_DWORD(field)                                                                                     \
    { #field, &PadSettings::field, nullptr, true }
#define ZYR_TEXT(field)                                                                                      \
    { #field, nullptr, &PadSettings::field, true }
#define ZYR_ACTION(field) ZYR_DWORD(field), ZYR_TEXT(field##_Ex), ZYR_TEXT(field##_Path)

const PadValue kPadValues[] = {
    {"DeviceType", &PadSettings::DeviceType, nullptr, false},
    {"RSMode", &PadSettings::RSMode, nullptr, false},
    ZYR_DWORD(Button_Enable),
    ZYR_ACTION(Button_Left),
    ZYR_ACTION(Button_Middle),
    ZYR_ACTION(Button_Right),
    ZYR_DWORD(RS_Enable),
    ZYR_ACTION(RS_Left),
    ZYR_ACTION(RS_Up),
    ZYR_ACTION(RS_Down),
    ZYR_ACTION(RS_Right),
    ZYR_DWORD(SF_Zoom_Enable),
    ZYR_DWORD(SF_Zoom_STV),
    ZYR_DWORD(SF_Rotation_Enable),
    ZYR_DWORD(SF_Rotation_STV),
    ZYR_DWORD(Drag_Enable),
    ZYR_DWORD(Drag_Radio),
    ZYR_DWORD(Drag_Radio2_Slider),
    ZYR_DWORD(SC_V_Enable),
    ZYR_DWORD(SC_H_Enable),
    ZYR_DWORD(SC_AutoScroll_Enable),
    ZYR_DWORD(SC_Speed),
    ZYR_DWORD(SC_STV),
    ZYR_DWORD(Tap_Enable),
    ZYR_ACTION(Tap_Two_Finger),
    ZYR_ACTION(Tap_Three_Finger),
    ZYR_DWORD(Cover_Enable),
    ZYR_ACTION(Cover_Func),
    ZYR_DWORD(Cover_STV),
    ZYR_DWORD(STV_Slider),
    ZYR_DWORD(Palm_Slider),
    ZYR_DWORD(PageUpDown_Enable),
    ZYR_DWORD(ThreeFingerMoveUp),
    ZYR_DWORD(ThreeFingerMoveDown),
    ZYR_DWORD(ThreeFingerMoveLeft),
    ZYR_DWORD(ThreeFingerMoveRight),
    ZYR_DWORD(SM_Enable),
    ZYR_DWORD(SM_Radio),
    ZYR_DWORD(SM_Radio2_Slider),
    ZYR_DWORD(SL_Enable),
    ZYR_DWORD(SL_Key),
    ZYR_DWORD(EGS_V_Enable),
    ZYR_DWORD(EGS_H_Enable),
    ZYR_DWORD(EGS_AutoScroll_Enable),
    ZYR_DWORD(EGS_V_Area),
    ZYR_DWORD(EGS_H_Area),
    ZYR_DWORD(EGS_Speed),
    ZYR_DWORD(Light_Enable),
};

#undef ZYR_ACTION
#undef ZYR_TEXT
#undef ZYR_DWORD

void ReadPadValues(ports::Registry& reg, ports::RegKey key, PadSettings* pad, bool seededOnly) {
    for (const PadValue& v : kPadValues) {
        if (seededOnly && !v.seeded) {
            continue;
        }
        if (v.dword != nullptr) {
            pad->*v.dword = static_cast<std::int32_t>(ReadDword(reg, key, v.name));
        } else {
            pad->*v.text = ReadString(reg, key, v.name);
        }
    }
}

void WriteSeededPadValues(ports::Registry& reg, ports::RegKey key, const PadSettings& pad) {
    for (const PadValue& v : kPadValues) {
        if (!v.seeded) {
            continue;
        }
        if (v.dword != nullptr) {
            WriteDword(reg, key, v.name, static_cast<std::uint32_t>(pad.*v.dword));
        } else {
            WriteString(reg, key, v.name, pad.*v.text);
        }
    }
}

// Per-model corrections of the factory pad values: gestures a model tracks well are switched on,
// those it cannot do (or does differently) off.
void ApplyModelOverrides(std::int32_t model, PadSettings* pad) {
    switch (model) {
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x43:
        pad->Tap_Two_Finger = 7;
        pad->Tap_Three_Finger = 7;
        pad->ThreeFingerMoveUp = 0;
        pad->ThreeFingerMoveDown = 0;
        pad->SF_Zoom_Enable = 1;
        pad->SF_Rotation_Enable = 1;
        if (model != 0x40) {
            pad->Cover_STV = 3;
        }
        if (model == 0x42) {
            pad->SC_AutoScroll_Enable = 1;
            pad->EGS_V_Enable = 0;
            pad->EGS_H_Enable = 0;
        }
        break;
    case 0x61:
    case 0x62:
    case 0x64:
        pad->SF_Rotation_Enable = 1;
        break;
    case 0x63:
        pad->Tap_Two_Finger = 7;
        pad->Tap_Three_Finger = 7;
        pad->SF_Rotation_Enable = 1;
        break;
    case 0x70:
    case 0x71:
    case 0x72:
        pad->ThreeFingerMoveUp = 0;
        pad->SF_Rotation_Enable = 1;
        pad->Palm_Slider = 2;
        pad->Light_Enable = 1;
        break;
    default:
        break;
    }
}

// Models with a magnifier gesture get it on, the others off; nothing identified leaves the factory
// value.
std::int32_t ForcedMagEnable(std::int32_t model, std::int32_t factory) {
    switch (model) {
    case 0:
        return factory;
    case 0x20:
    case 0x21:
    case 0x30:
    case 0x31:
    case 0x61:
    case 0x62:
    case 0x70:
    case 0x71:
    case 0x72:
        return 1;
    default:
        return 0;
    }
}

bool IsPadModel(std::int32_t model) {
    return model == 0 || model > 2;
}

bool PortInRange(std::int32_t port) {
    return port >= 0 && port < kPortCount;
}

// "DeviceType\Master_n" below the user's key; empty (the root itself) for a port outside 0..3.
std::string PortKeyPath(const char* kind, std::int32_t port) {
    if (!PortInRange(port)) {
        return std::string();
    }
    return kUser + "\\DeviceType\\" + kind + std::to_string(port);
}

std::string PortValueName(int port, const char* suffix) {
    return "Port" + std::to_string(port) + "_" + suffix;
}

// The device report values, as the driver reported them.
void WriteDeviceReport(ports::Registry& reg, ports::RegKey key, const MainSettings& m) {
    WriteDword(reg, key, "KBCSupportMode", static_cast<std::uint32_t>(m.KBCSupportMode));
    WriteDword(reg, key, "KBCMode", static_cast<std::uint32_t>(m.KBCMode));
    WriteDword(reg, key, "DevicePort", static_cast<std::uint32_t>(m.DevicePort));
    for (int port = 0; port < kPortCount; ++port) {
        WriteDword(reg, key, PortValueName(port, "MasterDeviceType").c_str(),
                   static_cast<std::uint32_t>(m.MasterDeviceType[port]));
        WriteDword(reg, key, PortValueName(port, "SlaveDeviceType").c_str(),
                   static_cast<std::uint32_t>(m.SlaveDeviceType[port]));
        WriteDword(reg, key, PortValueName(port, "MasterIsConnected").c_str(),
                   static_cast<std::uint32_t>(m.MasterIsConnected[port]));
        WriteDword(reg, key, PortValueName(port, "SlaveIsConnected").c_str(),
                   static_cast<std::uint32_t>(m.SlaveIsConnected[port]));
        WriteDword(reg, key, PortValueName(port, "RockSwitch").c_str(),
                   static_cast<std::uint32_t>(m.RockSwitch[port]));
    }
}

const char* const kDisplaySwitchNames[kDisplayFlagCount] = {
    "Button_Display", "Tap_Display",   "Scroll1_Display", "Scroll2_Display",     "Zoom_Display",
    "Rotate_Display", "Drag_Display",  "MAG_Display",     "Swipe_Display",       "FastKey_Display",
    "Cover_Display",  "Palm_Display",  "STV_Display",     "SmartMotion_Display", "EdgeScroll_Display",
    "MAG2_Display",   "Light_Display", "TapTwo_Display",  "ScrollOnlyV_Display", "SwipeTwo_Display",
};

// The main options as the factory (service key) holds them, into `m`.
void ReadServiceMainOptions(ports::Registry& reg, MainSettings* m) {
    RegKeyGuard key(reg, OpenKey(reg, kHkeyLocalMachine, (kService + "\\MainOption").c_str(), false));
    if (!key.Valid()) {
        return;
    }
    m->DriverVersion = ReadString(reg, key.Get(), "DriverVersion");
    m->IconType = static_cast<std::int32_t>(ReadDword(reg, key.Get(), "IconType"));
    m->OSVersion = static_cast<std::int32_t>(ReadDword(reg, key.Get(), "OSVersion"));
    m->DisableWhenDetectUSBMouse =
        static_cast<std::int32_t>(ReadDword(reg, key.Get(), "DisableWhenDetectUSBMouse"));
    m->Mag_Enable = static_cast<std::int32_t>(ReadDword(reg, key.Get(), "Mag_Enable"));
    m->Mag_P = static_cast<std::int32_t>(ReadDword(reg, key.Get(), "Mag_P"));
    m->Mag_X = static_cast<std::int32_t>(ReadDword(reg, key.Get(), "Mag_X"));
    m->Mag_Y = static_cast<std::int32_t>(ReadDword(reg, key.Get(), "Mag_Y"));
}

void WriteMagValues(ports::Registry& reg, ports::RegKey key, const MainSettings& m) {
    WriteDword(reg, key, "Mag_Enable", static_cast<std::uint32_t>(m.Mag_Enable));
    WriteDword(reg, key, "Mag_P", static_cast<std::uint32_t>(m.Mag_P));
    WriteDword(reg, key, "Mag_X", static_cast<std::uint32_t>(m.Mag_X));
    WriteDword(reg, key, "Mag_Y", static_cast<std::uint32_t>(m.Mag_Y));
}

std::string ReadStringAt(ports::Registry& reg, ports::RegKey root, const std::string& path,
                         const char* name) {
    RegKeyGuard key(reg, OpenKey(reg, root, path.c_str(), false));
    return key.Valid() ? ReadString(reg, key.Get(), name) : std::string();
}

} // namespace

bool IsPadValueName(const std::string& name, bool* isText) {
    for (const PadValue& v : kPadValues) {
        if (name == v.name) {
            if (isText != nullptr) {
                *isText = v.text != nullptr;
            }
            return true;
        }
    }
    return false;
}

// ---- WriteMainRegistry --------------------------------------------------------------------------

std::int32_t CQorCmdsApp::WriteMainRegistry() {
    ports::Registry& reg = *platform_.Registry;
    MainSettings report = main_;

    // A new driver version starts from its own factory values: drop the user's whole copy.
    const std::string userVersion =
        ReadStringAt(reg, kHkeyCurrentUser, kUser + "\\MainOption", "DriverVersion");
    const std::string factoryVersion =
        ReadStringAt(reg, kHkeyLocalMachine, kService + "\\MainOption", "DriverVersion");
    if (userVersion != factoryVersion) {
        static const char* const kDropped[] = {"DeviceType\\Master_0",
                                               "DeviceType\\Master_1",
                                               "DeviceType\\Master_2",
                                               "DeviceType\\Master_3",
                                               "DeviceType\\Slave_0",
                                               "DeviceType\\Slave_1",
                                               "DeviceType\\Slave_2",
                                               "DeviceType\\Slave_3",
                                               "DeviceType",
                                               "DeviceMsg",
                                               "MainOption",
                                               "SolvaneDisplay",
                                               "Favorite",
                                               "DefaultByCustomer"};
        for (const char* sub : kDropped) {
            reg.RegDeleteKeyA(kHkeyCurrentUser, (kUser + "\\" + sub).c_str());
        }
        reg.RegDeleteKeyA(kHkeyCurrentUser, kUser.c_str());
    }

    // Install folder: follow the factory value.
    const std::string installDir = ReadStringAt(reg, kHkeyLocalMachine, kService, "InstallDir");
    if (!installDir.empty()) {
        RegKeyGuard user(reg, OpenKey(reg, kHkeyCurrentUser, kUser.c_str(), true));
        if (user.Valid()) {
            if (ReadString(reg, user.Get(), "InstallDir") != installDir) {
                WriteString(reg, user.Get(), "InstallDir", installDir);
            }
        } else {
            RegKeyGuard created(reg, CreateKey(reg, kHkeyCurrentUser, kUser.c_str(), nullptr));
            if (created.Valid()) {
                WriteString(reg, created.Get(), "InstallDir", installDir);
            }
        }
    }

    const std::int32_t port = report.DevicePort;
    const std::int32_t model = PortInRange(port) ? report.MasterDeviceType[port] : 0;
    const std::string padKey = PortKeyPath("Master_", port);

    MainSettings factory;
    ReadServiceMainOptions(reg, &factory);
    factory.Mag_Enable = ForcedMagEnable(model, factory.Mag_Enable);

    const std::string favoriteKey = kUser + "\\Favorite";
    if (!KeyExists(reg, kHkeyCurrentUser, favoriteKey.c_str())) {
        RegKeyGuard key(reg, CreateKey(reg, kHkeyCurrentUser, favoriteKey.c_str(), nullptr));
        if (key.Valid()) {
            WriteString(reg, key.Get(), "0", "C:\\Program Files\\Internet Explorer\\iexplore.exe");
            WriteDword(reg, key.Get(), "IndexCount", 1);
        }
    }

    const std::string deviceTypeKey = kUser + "\\DeviceType";
    if (!KeyExists(reg, kHkeyCurrentUser, deviceTypeKey.c_str())) {
        {
            RegKeyGuard key(reg, CreateKey(reg, kHkeyCurrentUser, deviceTypeKey.c_str(), nullptr));
            if (key.Valid()) {
                WriteDeviceReport(reg, key.Get(), report);
                for (int p = 0; p < kPortCount; ++p) {
                    const std::uint32_t on = p == port ? 1 : 0;
                    WriteDword(reg, key.Get(), PortValueName(p, "MasterEnable").c_str(), on);
                    WriteDword(reg, key.Get(), PortValueName(p, "SlaveEnable").c_str(), on);
                }
            }
        }
        {
            RegKeyGuard key(
                reg, CreateKey(reg, kHkeyCurrentUser, (kUser + "\\DefaultByCustomer").c_str(), nullptr));
            if (key.Valid()) {
                WriteMagValues(reg, key.Get(), factory);
            }
        }
        {
            RegKeyGuard key(reg, CreateKey(reg, kHkeyCurrentUser, (kUser + "\\MainOption").c_str(), nullptr));
            if (key.Valid()) {
                WriteString(reg, key.Get(), "DriverVersion", factory.DriverVersion);
                WriteDword(reg, key.Get(), "IconType", static_cast<std::uint32_t>(factory.IconType));
                WriteDword(reg, key.Get(), "OSVersion", static_cast<std::uint32_t>(factory.OSVersion));
                WriteDword(reg, key.Get(), "DisableWhenDetectUSBMouse",
                           static_cast<std::uint32_t>(factory.DisableWhenDetectUSBMouse));
                WriteMagValues(reg, key.Get(), factory);
            }
        }
    } else {
        // The user's port switches stay; only what the driver reports is refreshed.
        RegKeyGuard key(reg, OpenKey(reg, kHkeyCurrentUser, deviceTypeKey.c_str(), true));
        if (key.Valid()) {
            WriteDeviceReport(reg, key.Get(), report);
        }
    }

    // The pad key of the reported port is seeded once from the factory pad values. Without the
    // factory key every value counts as 0 (an empty text): the key is still written in full with
    // the model's own values, so the driver gets a whole settings block and not a missing one.
    if (IsPadModel(model) && !KeyExists(reg, kHkeyCurrentUser, padKey.c_str())) {
        PadSettings seeded;
        RegKeyGuard solvane(reg, OpenKey(reg, kHkeyLocalMachine, (kService + "\\Solvane").c_str(), false));
        if (solvane.Valid()) {
            ReadPadValues(reg, solvane.Get(), &seeded, true);
        }
        ApplyModelOverrides(model, &seeded);
        RegKeyGuard defaults(
            reg, CreateKey(reg, kHkeyCurrentUser, (kUser + "\\DefaultByCustomer").c_str(), nullptr));
        if (defaults.Valid()) {
            WriteSeededPadValues(reg, defaults.Get(), seeded);
        }
        RegKeyGuard pad(reg, CreateKey(reg, kHkeyCurrentUser, padKey.c_str(), nullptr));
        if (pad.Valid()) {
            WriteSeededPadValues(reg, pad.Get(), seeded);
        }
    }
    return 1;
}

// ---- UpdateRegistry -----------------------------------------------------------------------------

std::int32_t CQorCmdsApp::UpdateRegistry(MainSettings* mainOut, PadSettings* padOut, AuxSettings* auxOut,
                                         FavoriteList* favoritesOut) {
    ports::Registry& reg = *platform_.Registry;
    const std::string deviceTypeKey = kUser + "\\DeviceType";

    {
        RegKeyGuard key(reg, CreateKey(reg, kHkeyCurrentUser, deviceTypeKey.c_str(), nullptr));
        if (key.Valid()) {
            WriteDeviceReport(reg, key.Get(), main_);
        }
    }
    {
        RegKeyGuard key(reg, CreateKey(reg, kHkeyCurrentUser, (kUser + "\\SolvaneDisplay").c_str(), nullptr));
        if (key.Valid()) {
            for (int i = 0; i < kDisplayFlagCount; ++i) {
                WriteDword(reg, key.Get(), kDisplaySwitchNames[i],
                           static_cast<std::uint32_t>(display_.Flags[i]));
            }
        }
    }
    {
        // The "Temp_" switches let the control center apply a passing configuration without
        // touching the user's own choice.
        RegKeyGuard key(reg, OpenKey(reg, kHkeyCurrentUser, deviceTypeKey.c_str(), false));
        if (key.Valid()) {
            main_.GetTempMainData = static_cast<std::int32_t>(ReadDword(reg, key.Get(), "GetTempMainData"));
            const std::string prefix = main_.GetTempMainData == 1 ? "Temp_" : "";
            for (int p = 0; p < kPortCount; ++p) {
                main_.MasterEnable[p] = static_cast<std::int32_t>(
                    ReadDword(reg, key.Get(), (prefix + PortValueName(p, "MasterEnable")).c_str()));
                main_.SlaveEnable[p] = static_cast<std::int32_t>(
                    ReadDword(reg, key.Get(), (prefix + PortValueName(p, "SlaveEnable")).c_str()));
            }
        }
    }
    {
        RegKeyGuard key(reg, OpenKey(reg, kHkeyCurrentUser, (kUser + "\\Favorite").c_str(), false));
        if (key.Valid()) {
            // Read as the favourites library reads it, so the control center and the launcher
            // agree on the number of favourites whatever type or value it was given: a signed
            // count, none at 0 or below (0x80000000 and above), at most the capacity.
            const std::int32_t count = FavoriteCountOf(ReadStrictDword(reg, key.Get(), "IndexCount"));
            favorites_ = FavoriteList();
            favorites_.Count = count;
            for (std::int32_t i = 0; i < count; ++i) {
                favorites_.Slots[i * kFavoriteSlotsPerEntry] =
                    ReadString(reg, key.Get(), std::to_string(i).c_str());
            }
        }
    }
    {
        RegKeyGuard key(reg, OpenKey(reg, kHkeyCurrentUser, (kUser + "\\MainOption").c_str(), false));
        if (key.Valid()) {
            const bool temp = main_.GetTempMainData == 1;
            main_.DriverVersion = ReadString(reg, key.Get(), "DriverVersion");
            main_.OSVersion = static_cast<std::int32_t>(ReadDword(reg, key.Get(), "OSVersion"));
            main_.Mag_Enable = static_cast<std::int32_t>(ReadDword(reg, key.Get(), "Mag_Enable"));
            main_.Mag_P = static_cast<std::int32_t>(ReadDword(reg, key.Get(), "Mag_P"));
            main_.Mag_X = static_cast<std::int32_t>(ReadDword(reg, key.Get(), "Mag_X"));
            main_.Mag_Y = static_cast<std::int32_t>(ReadDword(reg, key.Get(), "Mag_Y"));
            main_.IconType =
                static_cast<std::int32_t>(ReadDword(reg, key.Get(), temp ? "Temp_IconType" : "IconType"));
            main_.DisableWhenDetectUSBMouse = static_cast<std::int32_t>(ReadDword(
                reg, key.Get(), temp ? "Temp_DisableWhenDetectUSBMouse" : "DisableWhenDetectUSBMouse"));
        } else {
            ReadServiceMainOptions(reg, &main_);
        }
    }

    const std::int32_t port = main_.DevicePort;
    const std::int32_t model = ReportedModel();
    if (IsPadModel(model)) {
        RegKeyGuard key(reg, OpenKey(reg, kHkeyCurrentUser, PortKeyPath("Master_", port).c_str(), false));
        if (key.Valid()) {
            ReadPadValues(reg, key.Get(), &pad_, false);
        } else {
            RegKeyGuard factory(reg,
                                OpenKey(reg, kHkeyLocalMachine, (kService + "\\Solvane").c_str(), false));
            if (factory.Valid()) {
                ReadPadValues(reg, factory.Get(), &pad_, false);
            }
        }
    }
    if (IsPadModel(ReportedSlaveType())) {
        // The second device has no settings of its own yet; its key is only looked at.
        RegKeyGuard key(reg, OpenKey(reg, kHkeyCurrentUser, PortKeyPath("Slave_", port).c_str(), false));
        if (!key.Valid()) {
            RegKeyGuard factory(reg,
                                OpenKey(reg, kHkeyLocalMachine, (kService + "\\PointStick").c_str(), false));
        }
    }

    if (mainOut != nullptr) {
        *mainOut = main_;
    }
    if (padOut != nullptr) {
        *padOut = pad_;
    }
    if (auxOut != nullptr) {
        *auxOut = aux_;
    }
    if (favoritesOut != nullptr) {
        *favoritesOut = favorites_;
    }
    SendSettingsToDriver();

    // The notebook's hot-key utility shows the pad state too; keep it in step where it is installed.
    if (model == 0x50 || model == 0x30 || model == 0x31) {
        RegKeyGuard key(reg, OpenKey(reg, kHkeyCurrentUser, "Software\\Dunmar\\Kestrel\\DUNMARACPI", true));
        if (key.Valid() && PortInRange(port)) {
            WriteDword(reg, key.Get(), "TouchPad", static_cast<std::uint32_t>(main_.MasterEnable[port]));
        }
    }
    return 1;
}

// ---- Single keys --------------------------------------------------------------------------------

// One complete capture or none: the key is dropped and rebuilt, and "DebugDataSaveComplete" is
// written last, so a reader that finds it knows every record before it is there.
std::int32_t CQorCmdsApp::GetDebugData() {
    auto buffer = std::make_unique<zyr::CommandBuffer>();
    if (!Request(*buffer, zyr::CmdReadDeviceInfo, zyr::SubDebugLog, nullptr, 0)) {
        return 0;
    }
    ports::Registry& reg = *platform_.Registry;
    const std::string keyPath = kUser + "\\DeviceMsg";
    reg.RegDeleteKeyA(kHkeyCurrentUser, keyPath.c_str());
    RegKeyGuard key(reg, CreateKey(reg, kHkeyCurrentUser, keyPath.c_str(), nullptr));
    if (!key.Valid()) {
        return 0;
    }
    // The count comes from the driver; never walk past the records the buffer can hold.
    std::uint32_t count = zyr::ReadU32(*buffer, zyr::offset::LogCount);
    if (count > zyr::kLogRecordCapacity) {
        count = zyr::kLogRecordCapacity;
    }
    WriteDword(reg, key.Get(), "DebugLength", count);
    WriteDword(reg, key.Get(), "DeviceMode", zyr::ReadU32(*buffer, zyr::offset::LogModeValue));
    WriteDword(reg, key.Get(), "ReportMode", zyr::ReadU32(*buffer, zyr::offset::LogPortKind));
    for (std::uint32_t record = 0; record < count; ++record) {
        std::string text;
        for (std::uint32_t field = 0; field < zyr::kLogRecordFieldCount; ++field) {
            char hex[16];
            std::snprintf(hex, sizeof(hex), "%.2X",
                          static_cast<unsigned>(zyr::ReadLogField(*buffer, record, field)));
            text += hex;
        }
        WriteString(reg, key.Get(), std::to_string(record).c_str(), text);
    }
    WriteDword(reg, key.Get(), "DebugDataSaveComplete", 1);
    return 1;
}

std::int32_t CQorCmdsApp::SetOsVersion(std::int32_t version) {
    ports::Registry& reg = *platform_.Registry;
    RegKeyGuard key(reg, CreateKey(reg, kHkeyCurrentUser, (kUser + "\\MainOption").c_str(), nullptr));
    if (!key.Valid()) {
        return 0;
    }
    WriteDword(reg, key.Get(), "OSVersion", static_cast<std::uint32_t>(version));
    return 1;
}

std::int32_t CQorCmdsApp::GetHIDMouseIgnore(HidIgnoreList* list) {
    ports::Registry& reg = *platform_.Registry;
    auto fresh = std::make_unique<HidIgnoreList>();
    RegKeyGuard key(reg, OpenKey(reg, kHkeyLocalMachine, (kService + "\\HIDMouseIgnore").c_str(), false));
    if (key.Valid()) {
        for (int i = 0; i < kHidIgnoreCapacity; ++i) {
            fresh->Names[i] = ReadString(reg, key.Get(), std::to_string(i).c_str());
            if (!fresh->Names[i].empty()) {
                ++fresh->Count;
            }
        }
    }
    if (list != nullptr) {
        *list = *fresh;
    }
    return 1;
}

} // namespace zyrcmds
