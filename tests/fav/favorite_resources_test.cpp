// The dialogs' one description and their texts in 30 languages, and the resource loader's choice
// of a language.
#include "ZYRFavorite/favorite_resources.h"
#include "platform/host/host_dialogs.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <set>
#include <string>

namespace {

using namespace zyrfav;

// Every text set must give a non-null, non-empty string for every text index. The std::set keeps
// only distinct ids, so a duplicated language fails the count of 30.
TEST(FavoriteResourcesTest, ThirtyLanguagesEachWithEveryText) {
    std::set<std::uint16_t> languages;
    for (const FavoriteTextSet& set : kFavoriteTextSets) {
        SCOPED_TRACE(set.Language);
        languages.insert(set.Language);
        for (int t = 0; t < kTextCount; ++t) {
            // ASSERT ends this set's checks at the first null, so wcslen is never reached with a
            // null pointer.
            ASSERT_NE(set.Texts[t], nullptr) << "text " << t;
            EXPECT_GT(std::wcslen(set.Texts[t]), 0u) << "text " << t;
        }
    }
    EXPECT_EQ(languages.size(), 30u);
    // Each of these ids must be present exactly once; 20 is the neutral Norwegian set that the
    // loader test maps 1044 and 2068 to.
    for (std::uint16_t language : {20, 1025, 1028, 1033, 1041, 1049, 2052, 2070, 3076, 3082}) {
        EXPECT_EQ(languages.count(language), 1u) << language;
    }
}

TEST(FavoriteResourcesTest, TextsOfSomeLanguagesAsGiven) {
    struct Case {
        std::uint16_t language;
        int text;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {1033, kTextTitle, L"My Favorites Setting"},
        {1033, kTextAddMore, L"Add more..."},
        {1033, kTextSave, L"Save"},
        {1033, kTextCancel, L"Cancel"},
        {1033, kTextAdd, L"Add"},
        {1033, kTextModify, L"Modify"},
        {1033, kTextDelete, L"Delete"},
        {1033, kTextSequence, L"Sequence"},
        {1033, kTextUp, L"Up"},
        {1033, kTextDown, L"Down"},
        {20, kTextTitle, L"Mine favoritter-innstilling"},
        {1031, kTextAddMore, L"Hinzuf\u00fcgen..."},
        {1028, kTextUp, L"\u2191"},
        {1041, kTextCancel, L"\u30ad\u30e3\u30f3\u30bb\u30eb"},
        {1048, kTextAddMore, L"Adaug\u0103 mai mult\u2026"},
        {1025, kTextAddMore, L"...\u0625\u0636\u0627\u0641\u0629"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        // FindTextSet matches the id exactly; the ASSERT stops this case before dereferencing a
        // missing set.
        const FavoriteTextSet* set = FindTextSet(c.language);
        ASSERT_NE(set, nullptr);
        EXPECT_STREQ(set->Texts[c.text], c.expected);
    }
    EXPECT_EQ(FindTextSet(1044), nullptr); // Norwegian comes through the loader's choice
}

// Checks the templates built for language 1033 against one row per control in template item order:
// id, class, rectangle, required style bits and text.
TEST(FavoriteResourcesTest, LayoutsAsDescribed) {
    struct Row {
        int dialog;
        int id;
        ports::ControlClass controlClass;
        int x, y, cx, cy;
        std::uint32_t mustHave;
        int text;
    };
    // The bits both list boxes must carry; other bits may also be set, because rows are compared
    // through a mask.
    const std::uint32_t list = ports::kLbsOwnerDrawVariable | ports::kLbsHasStrings | ports::kLbsNotify |
                               ports::kWsVScroll | ports::kWsBorder | ports::kLbsNoIntegralHeight;
    const Row rows[] = {
        {kPopupDialogId, 1009, ports::ControlClass::ListBox, 0, 0, 140, 116, list, kNoText},
        {kPopupDialogId, 1001, ports::ControlClass::Button, 89, 118, 50, 11, 0, kTextAddMore},
        {kSettingsDialogId, 1, ports::ControlClass::Button, 117, 146, 50, 14, ports::kBsDefPushButton,
         kTextSave},
        {kSettingsDialogId, 2, ports::ControlClass::Button, 177, 145, 50, 14, 0, kTextCancel},
        {kSettingsDialogId, 2487, ports::ControlClass::ListBox, 87, 8, 140, 131, list, kNoText},
        {kSettingsDialogId, -1, ports::ControlClass::Button, 6, 4, 76, 135, ports::kBsGroupBox, kNoText},
        {kSettingsDialogId, 2483, ports::ControlClass::Button, 19, 16, 50, 14, 0, kTextAdd},
        {kSettingsDialogId, 2308, ports::ControlClass::Button, 19, 38, 50, 14, 0, kTextModify},
        {kSettingsDialogId, 2484, ports::ControlClass::Button, 19, 60, 50, 14, 0, kTextDelete},
        {kSettingsDialogId, 2485, ports::ControlClass::Button, 31, 83, 24, 14, ports::kBsFlat, kTextUp},
        {kSettingsDialogId, -1, ports::ControlClass::Static, 11, 103, 66, 8, ports::kSsCenter, kTextSequence},
        {kSettingsDialogId, 2486, ports::ControlClass::Button, 31, 116, 24, 14, ports::kBsFlat, kTextDown},
    };
    // FavoriteDialogTemplate takes a dialog id and a language id; the end of this test shows it
    // returning null for an unknown value of either.
    const ports::DialogTemplate* popup = FavoriteDialogTemplate(kPopupDialogId, 1033);
    const ports::DialogTemplate* settings = FavoriteDialogTemplate(kSettingsDialogId, 1033);
    ASSERT_NE(popup, nullptr);
    ASSERT_NE(settings, nullptr);
    // For 1033 the template sizes equal the table sizes, since the layout test shows DialogWidth
    // leaving English at the table's Cx.
    EXPECT_EQ(popup->Cx, 140);
    EXPECT_EQ(popup->Cy, 129);
    EXPECT_EQ(settings->Cx, 236);
    EXPECT_EQ(settings->Cy, 167);
    for (const ports::DialogTemplate* dialog : {popup, settings}) {
        EXPECT_STREQ(dialog->Caption, L"My Favorites Setting");
        EXPECT_STREQ(dialog->FontName, L"MS Shell Dlg");
        const std::uint32_t frame = ports::kWsCaption | ports::kWsSysMenu | ports::kDsModalFrame;
        // Only the frame bits are required; other dialog style bits are not compared.
        EXPECT_EQ(dialog->Style & frame, frame);
    }
    EXPECT_EQ(popup->ItemCount, 2);
    EXPECT_EQ(settings->ItemCount, 10);
    // One running item index per dialog, so rows for the same dialog must appear in the template's
    // item order.
    int index[2] = {0, 0};
    for (const Row& row : rows) {
        const ports::DialogTemplate* dialog = row.dialog == kPopupDialogId ? popup : settings;
        int& i = index[row.dialog == kPopupDialogId ? 0 : 1];
        SCOPED_TRACE(std::to_string(row.dialog) + " item " + std::to_string(i));
        // Stops before indexing past ItemCount if the rows list more controls than the template
        // has.
        ASSERT_LT(i, dialog->ItemCount);
        const ports::DialogItemTemplate& item = dialog->Items[i++];
        EXPECT_EQ(item.Id, row.id);
        EXPECT_EQ(item.Class, row.controlClass);
        EXPECT_EQ(item.X, row.x);
        EXPECT_EQ(item.Y, row.y);
        EXPECT_EQ(item.Cx, row.cx);
        EXPECT_EQ(item.Cy, row.cy);
        // Masked, so a row states only the bits that matter; a mustHave of 0 accepts any style.
        EXPECT_EQ(item.Style & row.mustHave, row.mustHave);
        // A kNoText row expects a null text pointer in the template, whereas the script writes an
        // empty string for the same item.
        if (row.text == kNoText) {
            EXPECT_EQ(item.Text, nullptr);
        } else {
            EXPECT_STREQ(item.Text, FindTextSet(1033)->Texts[row.text]);
        }
    }
    // Every language's dialogs carry that language's texts.
    const ports::DialogTemplate* german = FavoriteDialogTemplate(kSettingsDialogId, 1031);
    ASSERT_NE(german, nullptr);
    EXPECT_STREQ(german->Caption, L"Eigene Programme einstellen");
    EXPECT_STREQ(german->Items[0].Text, L"Speichern");
    EXPECT_EQ(german->Items[0].X, 117);
    // 4002 is not one of the two dialog ids and 1044 has no text set, so both lookups give null.
    EXPECT_EQ(FavoriteDialogTemplate(4002, 1033), nullptr);
    EXPECT_EQ(FavoriteDialogTemplate(kPopupDialogId, 1044), nullptr);
}

// Expected choices: an exact match wins, Norwegian variants go to 20, regional variants go to
// their main set, and unmatched ids such as 1026 or 0 get 1033.
TEST(ResourceLanguageTest, LoaderChoosesAsThePlatformDoes) {
    const std::uint16_t* available = FavoriteLanguages();
    struct Case {
        std::uint16_t ui;
        std::uint16_t chosen;
    };
    const Case cases[] = {
        {1033, 1033}, // exact
        {1031, 1031}, {3082, 3082}, {2070, 2070},
        {1046, 1046}, {1044, 20}, // Norwegian Bokmal: the neutral Norwegian set
        {2068, 20},               // Norwegian Nynorsk
        {2057, 1033},             // English (United Kingdom): the default English
        {3079, 1031},             // German (Austria)
        {3084, 1036},             // French (Canada)
        {4100, 1028},             // Chinese (Singapore): the Chinese set with the default sub-language
        {1026, 1033},             // Bulgarian: none, English
        {0, 1033},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ui);
        EXPECT_EQ(host::ChooseResourceLanguage(available, kFavoriteLanguageCount, c.ui), c.chosen);
    }
    // With no 1033 in the list, an unmatched 1041 gives 1031, the first entry here; an empty list
    // gives 0.
    const std::uint16_t noEnglish[] = {1031, 1036};
    EXPECT_EQ(host::ChooseResourceLanguage(noEnglish, 2, 1041), 1031);
    EXPECT_EQ(host::ChooseResourceLanguage(noEnglish, 0, 1041), 0);
}

// The layouts each language gets from the one table per dialog: English keeps the layout as given,
// every control of every language stays inside its dialog, the settings dialog's button column
// stays left of its list and inside its group box, and the bottom buttons keep their gap to the
// dialog's right edge. Arabic and Hebrew, and only they, are mirrored.
TEST(FavoriteLayoutTest, EveryLanguageKeepsItsControlsInPlace) {
    // English must reproduce the table unchanged: the width is layout->Cx, and each item keeps its
    // table X and Cx.
    for (const FavoriteDialogLayout* layout : {&kSettingsLayout, &kPopupLayout}) {
        EXPECT_EQ(DialogWidth(*layout, 1033), layout->Cx);
        for (int i = 0; i < layout->ItemCount; ++i) {
            const FavoriteItemLayout english = PlacedItem(*layout, i, 1033);
            EXPECT_EQ(english.X, layout->Items[i].X);
            EXPECT_EQ(english.Cx, layout->Items[i].Cx);
        }
    }
    EXPECT_EQ(kPopupLayout.Cx, 140);
    EXPECT_EQ(kSettingsLayout.Cx, 236);
    // Finds an item by control id and places it for the language; an id not in the layout gives a
    // default-constructed item.
    auto find = [](const FavoriteDialogLayout& layout, int id, std::uint16_t language) {
        for (int i = 0; i < layout.ItemCount; ++i) {
            if (layout.Items[i].Id == id) {
                return PlacedItem(layout, i, language);
            }
        }
        return FavoriteItemLayout{};
    };
    for (const FavoriteTextSet& set : kFavoriteTextSets) {
        SCOPED_TRACE(set.Language);
        for (const FavoriteDialogLayout* layout : {&kSettingsLayout, &kPopupLayout}) {
            // For every language the dialog never gets narrower than the table, no control
            // shrinks, and every control lies between 0 and the dialog's width.
            const int width = DialogWidth(*layout, set.Language);
            EXPECT_GE(width, layout->Cx);
            for (int i = 0; i < layout->ItemCount; ++i) {
                const FavoriteItemLayout item = PlacedItem(*layout, i, set.Language);
                EXPECT_GE(item.X, 0) << "control " << i;
                EXPECT_GE(item.Cx, layout->Items[i].Cx) << "control " << i;
                EXPECT_LE(item.X + item.Cx, width) << "control " << i;
            }
        }
        // The group box is found by exact style equality with kBsGroupBox, not by mask; if several
        // matched, the last would be used.
        int groupIndex = -1;
        for (int i = 0; i < kSettingsLayout.ItemCount; ++i) {
            if (kSettingsLayout.Items[i].Class == ports::ControlClass::Button &&
                kSettingsLayout.Items[i].Style == ports::kBsGroupBox) {
                groupIndex = i;
            }
        }
        ASSERT_GE(groupIndex, 0);
        const FavoriteItemLayout group = PlacedItem(kSettingsLayout, groupIndex, set.Language);
        const FavoriteItemLayout list = find(kSettingsLayout, kSettingsList, set.Language);
        // The group box must end strictly left of the list, and each side button must lie strictly
        // inside the group box horizontally, in every language.
        EXPECT_LT(group.X + group.Cx, list.X);
        for (const int id : {kSettingsAdd, kSettingsModify, kSettingsDelete, kSettingsUp, kSettingsDown}) {
            const FavoriteItemLayout button = find(kSettingsLayout, id, set.Language);
            EXPECT_GT(button.X, group.X) << id;
            EXPECT_LT(button.X + button.Cx, group.X + group.Cx) << id;
        }
        const FavoriteItemLayout cancel = find(kSettingsLayout, kSettingsCancel, set.Language);
        // The right gap is taken from the table: 236 - (177 + 50) = 9 units for Cancel. A wider
        // language must therefore shift the button right by exactly its extra width.
        EXPECT_EQ(DialogWidth(kSettingsLayout, set.Language) - (cancel.X + cancel.Cx), 236 - (177 + 50));
        const FavoriteItemLayout addMore = find(kPopupLayout, kPopupAddMore, set.Language);
        // The same rule for the pop-up: 140 - (89 + 50) leaves a 1-unit gap after the Add more
        // button.
        EXPECT_EQ(DialogWidth(kPopupLayout, set.Language) - (addMore.X + addMore.Cx), 140 - (89 + 50));
        // Only 1025 and 1037 get kWsExLayoutRtl, and the built settings template must carry the
        // same extended style that DialogExStyle reports.
        const bool rightToLeft = set.Language == 1025 || set.Language == 1037;
        EXPECT_EQ(DialogExStyle(set.Language), rightToLeft ? ports::kWsExLayoutRtl : 0u);
        EXPECT_EQ(FavoriteDialogTemplate(kSettingsDialogId, set.Language)->ExStyle,
                  DialogExStyle(set.Language));
        // The pop-up template's width must equal DialogWidth for the language, so the runtime
        // templates and the generated script agree.
        EXPECT_EQ(FavoriteDialogTemplate(kPopupDialogId, set.Language)->Cx,
                  DialogWidth(kPopupLayout, set.Language));
    }
    // The languages the Wine fit check found too narrow get their room.
    EXPECT_GT(LanguageExtra(kSettingsLayout, 1046), 0); // "Para Cima", "Para Baixo"
    EXPECT_GT(LanguageExtra(kSettingsLayout, 1049), 0); // "Последовательность"
    EXPECT_GT(LanguageExtra(kPopupLayout, 1048), 0);    // "Adaugă mai mult…"
}

} // namespace
