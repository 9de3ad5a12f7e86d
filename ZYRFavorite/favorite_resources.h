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

// One control of a layout; Text indexes a text set (kNoText: none). A language whose texts need
// more room widens the dialog's stretching column by its extra width E (dialog units): the
// control then moves by ShiftX * E and grows by GrowX * E.
struct FavoriteItemLayout {
    ports::ControlClass Class;
    int Id;
    std::int16_t X;
    std::int16_t Y;
    std::int16_t Cx;
    std::int16_t Cy;
    std::uint32_t Style;
    int Text;
    std::int8_t ShiftX;
    std::int8_t GrowX;
};

// The extra width, in dialog units, that one language's texts need in a dialog.
struct FavoriteLanguageExtra {
    std::uint16_t Language;
    std::int16_t Extra;
};

// One dialog: its layout as English shows it, and the languages that need it wider. The dialog
// grows by GrowX * E.
struct FavoriteDialogLayout {
    int ResourceId;
    std::int16_t Cx;
    std::int16_t Cy;
    std::uint32_t Style;
    const wchar_t* FontName;
    std::int16_t FontSize;
    const FavoriteItemLayout* Items;
    int ItemCount;
    std::int8_t GrowX;
    const FavoriteLanguageExtra* Extras;
    int ExtraCount;
};

extern const FavoriteDialogLayout kPopupLayout;
extern const FavoriteDialogLayout kSettingsLayout;

// The layout in one language: its extra width (0 for most), the dialog's width, a control's place
// and size, and the extended style (mirrored for Arabic and Hebrew).
int LanguageExtra(const FavoriteDialogLayout& layout, std::uint16_t language);
std::int16_t DialogWidth(const FavoriteDialogLayout& layout, std::uint16_t language);
FavoriteItemLayout PlacedItem(const FavoriteDialogLayout& layout, int index, std::uint16_t language);
bool IsRightToLeftLanguage(std::uint16_t language);
std::uint32_t DialogExStyle(std::uint16_t language);

// The text set of exactly `language`; null when the table has none.
const FavoriteTextSet* FindTextSet(std::uint16_t language);

// The dialog `resourceId` in exactly `language`, built from the tables; null when either is not
// there. The templates live as long as the process.
const ports::DialogTemplate* FavoriteDialogTemplate(int resourceId, std::uint16_t language);

// The languages of kFavoriteTextSets, in table order (for a resource loader's choice).
const std::uint16_t* FavoriteLanguages();

} // namespace zyrfav
