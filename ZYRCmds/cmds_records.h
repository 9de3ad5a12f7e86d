// The settings records the command library fills and the control center owns.
//
// The library keeps its own copy of MainSettings, PadSettings, AuxSettings and FavoriteList, fills
// them from the driver's device report and from the registry, and copies them out in UpdateRegistry;
// DisplayFlags and HidIgnoreList are filled and copied by their own exports. Both sides are built
// together from this header, so the records may hold std::string. Fields are in the order the
// control center and the library agree on; registry values keep their registry names as field
// names, so a field is found by the name the settings dialogs show.
//
// Nothing here is shared with the driver: what the driver receives is built from these records into
// the command buffer's payload bytes.
#pragma once

#include <cstdint>
#include <string>

namespace zyrcmds {

constexpr int kPortCount = 4;

struct MainSettings {
    std::int32_t KBCSupportMode = 0;            // slot 0
    std::int32_t KBCMode = 0;                   // slot 1
    std::int32_t DevicePort = 0;                // slot 2: -1 while no touchpad was identified
    std::int32_t Reserved3[4] = {};             // slots 3..6
    std::int32_t MasterDeviceType[4] = {};      // slots 7..10: model code of ports 0..3
    std::int32_t SlaveDeviceType[4] = {};       // slots 11..14
    std::int32_t MasterEnable[4] = {};          // slots 15..18
    std::int32_t SlaveEnable[4] = {};           // slots 19..22
    std::int32_t MasterIsConnected[4] = {};     // slots 23..26
    std::int32_t SlaveIsConnected[4] = {};      // slots 27..30: capability flags of ports 0..3
    std::int32_t RockSwitch[4] = {};            // slots 31..34
    std::int32_t Reserved35 = 0;                // slot 35
    std::string DriverVersion;                  // slot 36
    std::int32_t IconType = 0;                  // slot 37
    std::int32_t OSVersion = 0;                 // slot 38
    std::int32_t DisableWhenDetectUSBMouse = 0; // slot 39
    std::int32_t Mag_Enable = 0;                // slot 40
    std::int32_t Mag_P = 0;                     // slot 41
    std::int32_t Mag_X = 0;                     // slot 42
    std::int32_t Mag_Y = 0;                     // slot 43
    std::int32_t GetTempMainData = 0;           // slot 44
};

struct PadSettings {
    std::int32_t DeviceType = 0;
    std::int32_t RSMode = 0;
    std::int32_t Button_Enable = 0;
    std::int32_t Button_Left = 0;
    std::string Button_Left_Ex, Button_Left_Path;
    std::int32_t Button_Middle = 0;
    std::string Button_Middle_Ex, Button_Middle_Path;
    std::int32_t Button_Right = 0;
    std::string Button_Right_Ex, Button_Right_Path;
    std::int32_t RS_Enable = 0;
    std::int32_t RS_Left = 0;
    std::string RS_Left_Ex, RS_Left_Path;
    std::int32_t RS_Up = 0;
    std::string RS_Up_Ex, RS_Up_Path;
    std::int32_t RS_Down = 0;
    std::string RS_Down_Ex, RS_Down_Path;
    std::int32_t RS_Right = 0;
    std::string RS_Right_Ex, RS_Right_Path;
    std::int32_t SF_Zoom_Enable = 0;
    std::int32_t SF_Zoom_STV = 0;
    std::int32_t SF_Rotation_Enable = 0;
    std::int32_t SF_Rotation_STV = 0;
    std::int32_t Drag_Enable = 0;
    std::int32_t Drag_Radio = 0;
    std::int32_t Drag_Radio2_Slider = 0;
    std::int32_t SC_V_Enable = 0;
    std::int32_t SC_H_Enable = 0;
    std::int32_t SC_AutoScroll_Enable = 0;
    std::int32_t SC_Speed = 0;
    std::int32_t SC_STV = 0;
    std::int32_t Tap_Enable = 0;
    std::int32_t Tap_Two_Finger = 0;
    std::string Tap_Two_Finger_Ex, Tap_Two_Finger_Path;
    std::int32_t Tap_Three_Finger = 0;
    std::string Tap_Three_Finger_Ex, Tap_Three_Finger_Path;
    std::int32_t Cover_Enable = 0;
    std::int32_t Cover_Func = 0;
    std::string Cover_Func_Ex, Cover_Func_Path;
    std::int32_t Cover_STV = 0;
    std::int32_t Palm_Slider = 0; // before STV_Slider here, after it in the registry
    std::int32_t STV_Slider = 0;
    std::int32_t SM_Enable = 0;
    std::int32_t SM_Radio = 0;
    std::int32_t SM_Radio2_Slider = 0;
    std::int32_t SL_Enable = 0;
    std::int32_t SL_Key = 0;
    std::int32_t EGS_V_Enable = 0;
    std::int32_t EGS_H_Enable = 0;
    std::int32_t EGS_AutoScroll_Enable = 0;
    std::int32_t EGS_V_Area = 0;
    std::int32_t EGS_H_Area = 0;
    std::int32_t EGS_Speed = 0;
    std::int32_t PageUpDown_Enable = 0;
    std::int32_t ThreeFingerMoveUp = 0;
    std::int32_t ThreeFingerMoveDown = 0;
    std::int32_t ThreeFingerMoveLeft = 0;
    std::int32_t ThreeFingerMoveRight = 0;
    std::int32_t Light_Enable = 0;
};

// The second pointing device behind the pad. No registry value fills it; only Enable and the three
// button values reach the driver.
struct AuxSettings {
    std::int32_t Reserved0 = 0;
    std::int32_t Enable = 0;
    std::int32_t Left = 0;
    std::string Left_Ex, Left_Path;
    std::int32_t Middle = 0;
    std::string Middle_Ex, Middle_Path;
    std::int32_t Right = 0;
    std::string Right_Ex, Right_Path;
    std::int32_t ReservedA[4] = {};
    std::string ReservedText[2];
    std::int32_t ReservedB[6] = {};
};

constexpr int kFavoriteCapacity = 20;
constexpr int kFavoriteSlotsPerEntry = 3;

// How many favourites the stored "IndexCount" gives, for every reader of it (this library's
// UpdateRegistry and the favourites library's load): the DWORD as a signed count, none at 0 or below
// (0x80000000 and above), at most the capacity. One rule, so the control center never opens a
// pop-up that the favourites library fills with no rows.
constexpr std::int32_t FavoriteCountOf(std::uint32_t indexCount) {
    const auto count = static_cast<std::int32_t>(indexCount);
    return count <= 0 ? 0 : count > kFavoriteCapacity ? kFavoriteCapacity : count;
}
constexpr int kFavoriteSlotCount = kFavoriteCapacity * kFavoriteSlotsPerEntry;

// Favourite i is registry string "i" in slot 3 * i; the other slots belong to the favourites
// launcher and stay empty here.
struct FavoriteList {
    std::int32_t Count = 0;
    std::string Slots[kFavoriteSlotCount];
};

constexpr int kDisplayFlagCount = 20;

// The capability flags 0..19, in the order of the display switches ("Button_Display" first).
struct DisplayFlags {
    std::int32_t Flags[kDisplayFlagCount] = {};
};

constexpr int kHidIgnoreCapacity = 100;

// Slot i holds the ignore key's string "i" (empty when missing); Count is the number of non-empty
// slots, which are not compacted.
struct HidIgnoreList {
    std::int32_t Count = 0;
    std::string Names[kHidIgnoreCapacity];
};

} // namespace zyrcmds
