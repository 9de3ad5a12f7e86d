// The favourites dialogs as users of each of the 30 languages see them, under Wine with real fonts:
// every dialog is built by the dialog manager from ZYRFavorite.dll's own resources in each language,
// shown, and measured. Each control's text must fit its client area in the dialog's font and each
// caption its title bar; no character may come out as a missing glyph. Arabic and Hebrew dialogs
// are mirrored. A picture of every dialog in every language goes to the gallery folder
// (screenshots/languages/), from which scripts/wine-tests.sh makes one contact sheet per dialog.
#include "ZYRFavorite/favorite_resources.h"
#include "tests/win/text_fit.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

INT_PTR CALLBACK InertDialog(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

struct DialogFamily {
    const zyrfav::FavoriteDialogLayout* Layout;
    const char* Family; // gallery folder
};
const DialogFamily kFamilies[] = {
    {&zyrfav::kSettingsLayout, "favorite_settings"},
    {&zyrfav::kPopupLayout, "favorite_popup"},
};

class FavoriteDialogsInEveryLanguage : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = ::LoadLibraryA(ZYR_WINE_PACKAGE_DIR "/ZYRFavorite.dll");
        ASSERT_NE(module_, nullptr) << "error " << ::GetLastError();
    }
    void TearDown() override {
        if (module_ != nullptr) {
            ::FreeLibrary(module_);
        }
    }
    const void* Resource(int id, std::uint16_t language, DWORD* size) {
        const HRSRC found = ::FindResourceExW(module_, MAKEINTRESOURCEW(5), MAKEINTRESOURCEW(id), language);
        if (found == nullptr) {
            return nullptr;
        }
        *size = ::SizeofResource(module_, found);
        return ::LockResource(::LoadResource(module_, found));
    }
    // The dialog in `language`, shown at the screen's top left corner and painted.
    HWND Show(int id, std::uint16_t language) {
        DWORD size = 0;
        const auto* resource = static_cast<const DLGTEMPLATE*>(Resource(id, language, &size));
        if (resource == nullptr) {
            return nullptr;
        }
        const HWND dialog = ::CreateDialogIndirectParamW(module_, resource, nullptr, InertDialog, 0);
        if (dialog != nullptr) {
            ::SetWindowPos(dialog, HWND_TOP, 8, 8, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
            ::RedrawWindow(dialog, nullptr, nullptr,
                           RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
            textfit::Pump();
        }
        return dialog;
    }
    HMODULE module_ = nullptr;
};

// Every text of both dialogs in every language fits and has its glyphs; the pictures are kept.
TEST_F(FavoriteDialogsInEveryLanguage, EveryTextFitsAndHasItsGlyphs) {
    std::vector<std::string> problems;
    int measured = 0;
    for (const DialogFamily& family : kFamilies) {
        const std::wstring gallery = textfit::GalleryFolder(ZYR_WINE_SCREENSHOT_DIR, family.Family);
        for (const zyrfav::FavoriteTextSet& texts : zyrfav::kFavoriteTextSets) {
            const std::string what = std::string(family.Family) + " in " + textfit::NameOf(texts.Language) +
                                     " (" + std::to_string(texts.Language) + ")";
            const HWND dialog = Show(family.Layout->ResourceId, texts.Language);
            if (dialog == nullptr) {
                problems.push_back(what + ": the dialog cannot be built");
                continue;
            }
            for (const std::string& problem : textfit::CheckCaption(dialog, what)) {
                problems.push_back(problem);
            }
            int controls = 0;
            for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr;
                 child = ::GetWindow(child, GW_HWNDNEXT), ++controls) {
                for (const std::string& problem : textfit::CheckControl(child, what)) {
                    problems.push_back(problem);
                }
                ++measured;
            }
            if (controls != family.Layout->ItemCount) {
                problems.push_back(what + ": " + std::to_string(controls) + " controls");
            }
            wchar_t name[64];
            ::wsprintfW(name, L"\\%04u-", static_cast<unsigned>(texts.Language));
            const std::string language = textfit::NameOf(texts.Language);
            const std::wstring file =
                gallery + name + std::wstring(language.begin(), language.end()) + L".png";
            EXPECT_TRUE(textfit::SavePng(textfit::CaptureWindow(dialog), file)) << what;
            ::DestroyWindow(dialog);
        }
    }
    EXPECT_EQ(measured, 30 * (zyrfav::kSettingsLayout.ItemCount + zyrfav::kPopupLayout.ItemCount));
    std::string all;
    for (const std::string& problem : problems) {
        all += "\n  " + problem;
    }
    EXPECT_TRUE(problems.empty()) << problems.size() << " texts do not show whole:" << all;
}

// Arabic and Hebrew dialogs are stored and built mirrored, the others not: the settings dialog's list
// then lies left of the button column, and on the mirrored dialog right of it.
TEST_F(FavoriteDialogsInEveryLanguage, RightToLeftLanguagesAreMirrored) {
    for (const zyrfav::FavoriteTextSet& texts : zyrfav::kFavoriteTextSets) {
        const std::uint16_t primary = texts.Language & 0x3FF;
        const bool rightToLeft = primary == LANG_ARABIC || primary == LANG_HEBREW;
        for (const DialogFamily& family : kFamilies) {
            SCOPED_TRACE(std::string(family.Family) + " in " + textfit::NameOf(texts.Language));
            DWORD size = 0;
            const auto* words =
                static_cast<const WORD*>(Resource(family.Layout->ResourceId, texts.Language, &size));
            ASSERT_NE(words, nullptr);
            ASSERT_GE(size, 26u);
            ASSERT_EQ(words[1], 0xFFFF) << "not a DIALOGEX";
            const DWORD storedExStyle = words[4] | (static_cast<DWORD>(words[5]) << 16);
            EXPECT_EQ((storedExStyle & WS_EX_LAYOUTRTL) != 0, rightToLeft);

            const HWND dialog = Show(family.Layout->ResourceId, texts.Language);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ((::GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0, rightToLeft);
            if (family.Layout == &zyrfav::kSettingsLayout) {
                RECT list = {};
                RECT add = {};
                ::GetWindowRect(::GetDlgItem(dialog, zyrfav::kSettingsList), &list);
                ::GetWindowRect(::GetDlgItem(dialog, zyrfav::kSettingsAdd), &add);
                if (rightToLeft) {
                    EXPECT_GT(add.left, list.right) << "the button column is right of the list";
                } else {
                    EXPECT_LT(add.right, list.left) << "the button column is left of the list";
                }
            }
            ::DestroyWindow(dialog);
        }
    }
}

} // namespace
