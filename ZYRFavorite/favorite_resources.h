// The favourites library's resources: its two dialogs, laid out once, and their texts in 30
// languages.
//
// These tables are the one description of the dialogs. The host's resource loader builds each
// dialog from them (FavoriteDialogTemplate), and the Windows build generates its resource script
// from the same tables: one DIALOGEX per dialog and language, the layout from kPopupLayout and
// kSettingsLayout, every text from kFavoriteTextSets. Keep them plain data.
#pragma once

#include "platform/ports/dialogs.h"

#include <cstdint>

namespace zyrfav {

// Dialog resources and control identifiers.
constexpr int kPopupDialogId = 4001;    // the pop-up that starts a favourite
constexpr int kSettingsDialogId = 4000; // the dialog that edits the list
constexpr int kPopupList = 1009;
constexpr int kPopupAddMore = 1001;
constexpr int kSettingsSave = 1;   // IDOK
constexpr int kSettingsCancel = 2; // IDCANCEL
constexpr int kSettingsList = 2487;
constexpr int kSettingsAdd = 2483;
constexpr int kSettingsModify = 2308;
constexpr int kSettingsDelete = 2484;
constexpr int kSettingsUp = 2485;
constexpr int kSettingsDown = 2486;
constexpr int kNoControlId = -1;

// The texts of one language, in this order.
enum FavoriteText : int {
    kTextTitle,    // caption of both dialogs
    kTextAddMore,  // pop-up button 1001
    kTextSave,     // 1
    kTextCancel,   // 2
    kTextAdd,      // 2483
    kTextModify,   // 2308
    kTextDelete,   // 2484
    kTextSequence, // the centred label
    kTextUp,       // 2485
    kTextDown,     // 2486
    kTextCount,
    kNoText = -1,
};

struct FavoriteTextSet {
    std::uint16_t Language; // LANGID
    const wchar_t* Texts[kTextCount];
};

constexpr int kFavoriteLanguageCount = 30;
extern const FavoriteTextSet kFavoriteTextSets[kFavoriteLanguageCount];

// One control of a layout; Text indexes a text set (kNoText: none).
struct FavoriteItemLayout {
    ports::ControlClass Class;
    int Id;
    std::int16_t X;
    std::int16_t Y;
    std::int16_t Cx;
    std::int16_t Cy;
    std::uint32_t Style;
    int Text;
};

struct FavoriteDialogLayout {
    int ResourceId;
    std::int16_t Cx;
    std::int16_t Cy;
    std::uint32_t Style;
    const wchar_t* FontName;
    std::int16_t FontSize;
    const FavoriteItemLayout* Items;
    int ItemCount;
};

extern const FavoriteDialogLayout kPopupLayout;
extern const FavoriteDialogLayout kSettingsLayout;

// The text set of exactly `language`; null when the table has none.
const FavoriteTextSet* FindTextSet(std::uint16_t language);

// The dialog `resourceId` in exactly `language`, built from the tables; null when either is not
// there. The templates live as long as the process.
const ports::DialogTemplate* FavoriteDialogTemplate(int resourceId, std::uint16_t language);

// The languages of kFavoriteTextSets, in table order (for a resource loader's choice).
const std::uint16_t* FavoriteLanguages();

} // namespace zyrfav
