/*
 * Builds in-memory dialog templates for both dialogs in every language from the layout and text
 * tables, and answers per-language layout questions. A language's extra width, found in the
 * layout's Extras, moves each control by ShiftX and widens it by GrowX, and widens the dialog by
 * the layout's GrowX. Arabic and Hebrew also get the mirrored extended style. All templates are
 * built together on the first call of FavoriteDialogTemplate or FavoriteLanguages and live as long
 * as the process. Every lookup matches the language exactly and has no fallback.
 */
#include "ZYRFavorite/favorite_resources.h"

#include <array>
#include <mutex>
#include <vector>

namespace zyrfav {

namespace {

using ports::ControlClass;

// Every control has WS_CHILD | WS_VISIBLE besides the styles given here.
constexpr std::uint32_t kListStyle = ports::kLbsOwnerDrawVariable | ports::kLbsHasStrings |
                                     ports::kLbsNotify | ports::kLbsNoIntegralHeight | ports::kWsVScroll |
                                     ports::kWsBorder | ports::kWsTabStop;
// Pop-up and settings buttons share this style; Save adds the default-button style, and Up and
// Down add the flat style.
constexpr std::uint32_t kButtonStyle = ports::kBsPushButton | ports::kWsTabStop;
constexpr std::uint32_t kDialogStyle =
    ports::kDsModalFrame | ports::kDsShellFont | ports::kWsPopup | ports::kWsCaption | ports::kWsSysMenu;

// The pop-up grows to the right with its list and button; in the settings dialog the button column
// (group box, its buttons and label) grows, and the list and the bottom buttons move right.
constexpr FavoriteItemLayout kPopupItems[] = {
    {ControlClass::ListBox, kPopupList, 0, 0, 140, 116, kListStyle, kNoText, 0, 1},
    {ControlClass::Button, kPopupAddMore, 89, 118, 50, 11, kButtonStyle, kTextAddMore, 0, 1},
};

// Save, Cancel and the list have ShiftX 1 and move right as a whole; the group box and everything
// in it have GrowX 1 and widen. Example: under extra 17, Save moves from X 117 to 134, the list
// from 87 to 104, the group box grows from 76 to 93 units and Add from 50 to 67.
constexpr FavoriteItemLayout kSettingsItems[] = {
    {ControlClass::Button, kSettingsSave, 117, 146, 50, 14, ports::kBsDefPushButton | ports::kWsTabStop,
     kTextSave, 1, 0},
    {ControlClass::Button, kSettingsCancel, 177, 145, 50, 14, kButtonStyle, kTextCancel, 1, 0},
    {ControlClass::ListBox, kSettingsList, 87, 8, 140, 131, kListStyle, kNoText, 1, 0},
    {ControlClass::Button, kNoControlId, 6, 4, 76, 135, ports::kBsGroupBox, kNoText, 0, 1},
    {ControlClass::Button, kSettingsAdd, 19, 16, 50, 14, kButtonStyle, kTextAdd, 0, 1},
    {ControlClass::Button, kSettingsModify, 19, 38, 50, 14, kButtonStyle, kTextModify, 0, 1},
    {ControlClass::Button, kSettingsDelete, 19, 60, 50, 14, kButtonStyle, kTextDelete, 0, 1},
    {ControlClass::Button, kSettingsUp, 31, 83, 24, 14, kButtonStyle | ports::kBsFlat, kTextUp, 0, 1},
    {ControlClass::Static, kNoControlId, 11, 103, 66, 8, ports::kSsCenter, kTextSequence, 0, 1},
    {ControlClass::Button, kSettingsDown, 31, 116, 24, 14, kButtonStyle | ports::kBsFlat, kTextDown, 0, 1},
};

// The languages whose texts need more room than English: the widest text of the growing part in
// the dialogs' font (8-point Tahoma, 1.5 pixels a dialog unit across) with the button's edge, and
// one unit to spare. The Wine fit check holds every language against its dialog.
constexpr FavoriteLanguageExtra kPopupExtras[] = {
    {1031, 2},  // "Hinzufügen..."
    {1048, 20}, // "Adaugă mai mult…"
    {3082, 4},  // the caption "Configuración de Mis programas"
};
// A language not listed in a table has extra 0 and keeps the English layout of that dialog.
constexpr FavoriteLanguageExtra kSettingsExtras[] = {
    {1025, 5},  // Down "أسفل"
    {1029, 6},  // Up "Nahoru"
    {1032, 3},  // Up "Επάνω"
    {1037, 2},  // Up "למעלה"
    {1043, 9},  // Up "Omhoog", Down "Omlaag"
    {1045, 5},  // Up "W górę"
    {1046, 17}, // Up "Para Cima", Down "Para Baixo"
    {1049, 10}, // the label "Последовательность"
    {1055, 3},  // Up "Yukarı"
    {2070, 16}, // Up "Para cima", Down "Para baixo"
};

// One dialog in one language, with its controls' texts filled in.
struct BuiltDialog {
    // The template's item pointer points into Items' buffer, so Items must not change after Build
    // has set the template.
    ports::DialogTemplate Template{};
    std::vector<ports::DialogItemTemplate> Items;
};

// Controls without a text (kNoText) get a null text; every other control takes its string from the
// language's set.
void Build(const FavoriteDialogLayout& layout, const FavoriteTextSet& texts, BuiltDialog* built) {
    built->Items.clear();
    for (int i = 0; i < layout.ItemCount; ++i) {
        const FavoriteItemLayout item = PlacedItem(layout, i, texts.Language);
        built->Items.push_back(
            ports::DialogItemTemplate{item.Class, item.Id, item.X, item.Y, item.Cx, item.Cy, item.Style,
                                      item.Text == kNoText ? nullptr : texts.Texts[item.Text]});
    }
    // Items.data() is taken only after every push_back, because a later reallocation would leave
    // the template pointing at freed memory.
    built->Template = ports::DialogTemplate{layout.ResourceId,
                                            DialogWidth(layout, texts.Language),
                                            layout.Cy,
                                            layout.Style,
                                            texts.Texts[kTextTitle],
                                            layout.FontName,
                                            layout.FontSize,
                                            built->Items.data(),
                                            layout.ItemCount,
                                            DialogExStyle(texts.Language)};
}

// All three arrays follow the order of kFavoriteTextSets, so index i in each of them describes the
// same language.
struct AllDialogs {
    BuiltDialog Popup[kFavoriteLanguageCount];
    BuiltDialog Settings[kFavoriteLanguageCount];
    std::uint16_t Languages[kFavoriteLanguageCount] = {};

    AllDialogs() {
        for (int i = 0; i < kFavoriteLanguageCount; ++i) {
            Build(kPopupLayout, kFavoriteTextSets[i], &Popup[i]);
            Build(kSettingsLayout, kFavoriteTextSets[i], &Settings[i]);
            Languages[i] = kFavoriteTextSets[i].Language;
        }
    }
};

// A function-local static, so all templates are built once on the first call; the language
// guarantees that this happens only once even with concurrent callers. They last until the process
// exits.
const AllDialogs& Dialogs() {
    static const AllDialogs dialogs;
    return dialogs;
}

} // namespace

// Language 1033 is English; 20 is Norwegian without a sub-language, which a resource loader
// chooses for every Norwegian UI language.
const FavoriteTextSet kFavoriteTextSets[kFavoriteLanguageCount] = {
    {20,
     {L"Mine favoritter-innstilling", L"Legg til...", L"Lagre", L"Avbryt", L"Legg til", L"Endre", L"Slett",
      L"Sekvens", L"Opp", L"Ned"}},
    {1025,
     {L"ضبط برامجي", L"...إضافة", L"حفظ", L"إلغاء", L"إضافة", L"تعديل", L"حذف", L"تتابع", L"أعلى", L"أسفل"}},
    {1028,
     {L"我的程式集設定", L"增加...", L"儲存", L"取消", L"新增", L"修改", L"刪除", L"順序移動", L"↑", L"↓"}},
    {1029,
     {L"Moje oblíbené nastavení", L"Přidat...", L"Uložit", L"Storno", L"Přidat", L"Upravit", L"Odstranit",
      L"Sekvence", L"Nahoru", L"Dolů"}},
    {1030,
     {L"Indstillinger af Mine favoritter", L"Tilføj...", L"Gem", L"Annuller", L"Tilføj", L"Modificer",
      L"Slet", L"Rækkefølge", L"Op", L"Ned"}},
    {1031,
     {L"Eigene Programme einstellen", L"Hinzufügen...", L"Speichern", L"Abbrechen", L"Hinzufügen", L"Ändern",
      L"Löschen", L"Sequenz", L"Auf", L"Ab"}},
    {1032,
     {L"Ρύθμιση Αγαπημένα", L"Προσθήκη...", L"Αποθήκευση", L"Ακύρωση", L"Προσθήκη", L"Τροποποίηση",
      L"Διαγραφή", L"Ακολουθία", L"Επάνω", L"Κάτω"}},
    {1033,
     {L"My Favorites Setting", L"Add more...", L"Save", L"Cancel", L"Add", L"Modify", L"Delete", L"Sequence",
      L"Up", L"Down"}},
    {1035,
     {L"Suosikit-asetus", L"Lisää...", L"Tallenna", L"Peruuta", L"Lisää", L"Muokkaa", L"Poista", L"Järjestys",
      L"Ylös", L"Alas"}},
    {1036,
     {L"Paramètre Mes programmes", L"Ajouter...", L"Enregistrer", L"Annuler", L"Ajouter", L"Modifier",
      L"Supprimer", L"Séquence", L"Haut", L"Bas"}},
    {1037,
     {L"הגדרות המועדפים שלי", L"...הוסף", L"שמור", L"ביטול", L"הוסף", L"שנה", L"מחק", L"רצף", L"למעלה",
      L"למטה"}},
    {1038,
     {L"Kedvencek beállítása", L"Hozzáadás...", L"Mentés", L"Mégse", L"Hozzáadás", L"Módosítás", L"Törlés",
      L"Sorozat", L"Fel", L"Le"}},
    {1040,
     {L"Impostazioni programmi", L"Aggiungi...", L"Salva", L"Annulla", L"Aggiungi", L"Modifica", L"Elimina",
      L"Sequenza", L"Su", L"Giù"}},
    {1041,
     {L"マイプログラム設定", L"追加...", L"保存", L"キャンセル", L"追加", L"変更", L"削除", L"順序", L"上",
      L"下"}},
    {1042,
     {L"내 프로그램 설정", L"추가...", L"저장", L"취소", L"추가", L"변경", L"삭제", L"연속", L"위", L"아래"}},
    {1043,
     {L"Instellingen Mijn Programma's", L"Toevoegen...", L"Opslaan", L"Annuleren", L"Toevoegen", L"Aanpassen",
      L"Wissen", L"Sequentie", L"Omhoog", L"Omlaag"}},
    {1045,
     {L"Moje ulubione ustawienia", L"Dodaj...", L"Zapisz", L"Anuluj", L"Dodaj", L"Modyfikuj", L"Usuń",
      L"Sekwencja", L"W górę", L"W dół"}},
    {1046,
     {L"Configurando Meus Programas", L"Adicionar...", L"Salvar", L"Cancelar", L"Adicionar", L"Modificar",
      L"Excluir", L"Seqüência", L"Para Cima", L"Para Baixo"}},
    {1048,
     {L"Setările mele favorite", L"Adaugă mai mult…", L"Salvare", L"Anulare", L"Adăugare", L"Modificare",
      L"Ştergere", L"Secvenţă", L"Sus", L"Jos"}},
    {1049,
     {L"Настройка моих программ", L"Добавить...", L"Сохранить", L"Отмена", L"Добавить", L"Изменить",
      L"Удалить", L"Последовательность", L"Вверх", L"Вниз"}},
    {1050,
     {L"Postavke Mojih favorita", L"Dodaj još…", L"Spremi", L"Odustani", L"Dodaj", L"Izmijeni", L"Izbriši",
      L"Slijed", L"Gore", L"Dolje"}},
    {1051,
     {L"Moje obľúbené nastavenia", L"Pridať...", L"Uložiť", L"Zrušiť", L"Pridať", L"Zmeniť", L"Vymazať",
      L"Sekvencia", L"Hore", L"Dole"}},
    {1053,
     {L"Mina programinställningar", L"Lägg till...", L"Spara", L"Avbryt", L"Lägg till", L"Ändra", L"Ta bort",
      L"Ordningsföljd", L"Upp", L"Ner"}},
    {1054,
     {L"การตั้งค่าโปรแกรมของฉัน", L"เพิ่ม...", L"บันทึก", L"ยกเลิก", L"เพิ่ม", L"แก้ไข", L"ลบ", L"ลำดับ", L"ขึ้น", L"ลง"}},
    {1055,
     {L"Sık Kullanılanlarım ayarı", L"Ekle...", L"Kaydet", L"İptal Et", L"Ekle", L"Değiştir", L"Sil",
      L"Sıralama", L"Yukarı", L"Aşağı"}},
    {1060,
     {L"Nastavitev mojih priljubljenih", L"Dodaj še…", L"Shrani", L"Prekliči", L"Dodaj", L"Spremeni",
      L"Izbriši", L"Zaporedje", L"Gor", L"Dol"}},
    {2052,
     {L"我的程序设置", L"添加...", L"保存", L"取消", L"添加", L"修改", L"删除", L"序列", L"向上", L"向下"}},
    {2070,
     {L"Ajustes de Meus Programas", L"Adicionar...", L"Salvar", L"Cancelar", L"Adicionar", L"Modificar",
      L"Excluir", L"Sequência", L"Para cima", L"Para baixo"}},
    {3076,
     {L"我的最愛設定", L"新增更多…", L"儲存", L"取消", L"新增", L"更改", L"刪除", L"順序", L"上", L"下"}},
    {3082,
     {L"Configuración de Mis programas", L"Añadir...", L"Guardar", L"Cancelar", L"Añadir", L"Modificar",
      L"Eliminar", L"Secuencia", L"Arriba", L"Abajo"}},
};

// English size 140 by 129 dialog units. GrowX 1 widens the pop-up by the whole extra width, e.g.
// to 160 under extra 20.
const FavoriteDialogLayout kPopupLayout = {kPopupDialogId,
                                           140,
                                           129,
                                           kDialogStyle,
                                           L"MS Shell Dlg",
                                           8,
                                           kPopupItems,
                                           static_cast<int>(sizeof(kPopupItems) / sizeof(kPopupItems[0])),
                                           1,
                                           kPopupExtras,
                                           static_cast<int>(sizeof(kPopupExtras) / sizeof(kPopupExtras[0]))};

// English size 236 by 167 units; it widens with GrowX 1 in the same way, e.g. to 253 under extra
// 17.
const FavoriteDialogLayout kSettingsLayout = {
    kSettingsDialogId,
    236,
    167,
    kDialogStyle,
    L"MS Shell Dlg",
    8,
    kSettingsItems,
    static_cast<int>(sizeof(kSettingsItems) / sizeof(kSettingsItems[0])),
    1,
    kSettingsExtras,
    static_cast<int>(sizeof(kSettingsExtras) / sizeof(kSettingsExtras[0]))};

// Linear search that returns the first match. Languages that are absent, which is most of them,
// give 0.
int LanguageExtra(const FavoriteDialogLayout& layout, std::uint16_t language) {
    for (int i = 0; i < layout.ExtraCount; ++i) {
        if (layout.Extras[i].Language == language) {
            return layout.Extras[i].Extra;
        }
    }
    return 0;
}

std::int16_t DialogWidth(const FavoriteDialogLayout& layout, std::uint16_t language) {
    // Example: the pop-up under a language with extra 20 is 140 + 1 * 20 = 160 units wide.
    return static_cast<std::int16_t>(layout.Cx + layout.GrowX * LanguageExtra(layout, language));
}

// `index` is not checked and must lie in 0..ItemCount - 1. Example: under extra 20, the pop-up's
// Add more button keeps X 89 (ShiftX 0) and widens from 50 to 70 (GrowX 1).
FavoriteItemLayout PlacedItem(const FavoriteDialogLayout& layout, int index, std::uint16_t language) {
    FavoriteItemLayout item = layout.Items[index];
    const int extra = LanguageExtra(layout, language);
    item.X = static_cast<std::int16_t>(item.X + item.ShiftX * extra);
    item.Cx = static_cast<std::int16_t>(item.Cx + item.GrowX * extra);
    return item;
}

bool IsRightToLeftLanguage(std::uint16_t language) {
    // The low ten bits of a LANGID are the primary language. 1025 & 0x3FF is 1 and 1037 & 0x3FF is
    // 13 (0x0D), so both are right-to-left; 20 stays 20 and is not.
    const std::uint16_t primary = language & 0x3FF;
    return primary == 0x01 || primary == 0x0D; // LANG_ARABIC, LANG_HEBREW
}

std::uint32_t DialogExStyle(std::uint16_t language) {
    return IsRightToLeftLanguage(language) ? ports::kWsExLayoutRtl : 0;
}

// Only an exact LANGID matches, so another sub-language of a listed primary language gets null.
const FavoriteTextSet* FindTextSet(std::uint16_t language) {
    for (const FavoriteTextSet& set : kFavoriteTextSets) {
        if (set.Language == language) {
            return &set;
        }
    }
    return nullptr;
}

// The language is matched first; a known language with any other resource id also returns null.
// The first call builds every template.
const ports::DialogTemplate* FavoriteDialogTemplate(int resourceId, std::uint16_t language) {
    for (int i = 0; i < kFavoriteLanguageCount; ++i) {
        if (kFavoriteTextSets[i].Language != language) {
            continue;
        }
        if (resourceId == kPopupDialogId) {
            return &Dialogs().Popup[i].Template;
        }
        if (resourceId == kSettingsDialogId) {
            return &Dialogs().Settings[i].Template;
        }
        return nullptr;
    }
    return nullptr;
}

// The returned array has kFavoriteLanguageCount entries and no terminator, so callers must bound
// it by that count.
const std::uint16_t* FavoriteLanguages() {
    return Dialogs().Languages;
}

} // namespace zyrfav
