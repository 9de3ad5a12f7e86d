// The committed resource script of ZYRFavorite.dll against the tables it is generated from.
#include "tests/fav/favorite_rc_script.h"

#include "ZYRFavorite/favorite_resources.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Returns the file's bytes unchanged. Binary mode keeps line endings as stored, so the comparison
// is byte-exact, and a file that cannot be opened yields an empty string, which the first test
// reports as missing.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Counts overlapping matches too, because each search resumes one character after the previous
// hit.
std::size_t Occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

// Compares the committed file with a fresh generation as whole strings, so any byte difference,
// line endings included, fails the test.
TEST(FavoriteResourceScript, CommittedScriptIsWhatTheTablesGive) {
    const std::string committed =
        ReadFile(std::string(ZYR_SOURCE_DIR) + "/" + zyrfav::kFavoriteResourceScriptPath);
    ASSERT_FALSE(committed.empty()) << zyrfav::kFavoriteResourceScriptPath << " is missing";
    // On a difference: build gen_favorite_rc and run it with the source folder, then commit the file.
    EXPECT_TRUE(committed == zyrfav::FavoriteResourceScript())
        << zyrfav::kFavoriteResourceScriptPath
        << " differs from the favourites tables; regenerate it with gen_favorite_rc <source dir>";
}

TEST(FavoriteResourceScript, EachLanguageHasBothDialogsWithItsTexts) {
    const std::string script = zyrfav::FavoriteResourceScript();
    // 60 headers, from two dialogs for each of the 30 text sets.
    EXPECT_EQ(Occurrences(script, " DIALOGEX 0, 0, "), 60u);
    EXPECT_EQ(Occurrences(script, "#pragma code_page(65001)\n"), 1u);
    // Arabic and Hebrew, and only they, are mirrored.
    EXPECT_EQ(Occurrences(script, "\nEXSTYLE WS_EX_LAYOUTRTL\n"), 4u);
    // The language statements in table order; each followed by its two dialogs' captions.
    std::size_t at = 0;
    // Each search starts from the previous match, so finding every language in turn proves the
    // table order. A block runs from its LANGUAGE statement to the next one or to the end of the
    // script.
    for (const zyrfav::FavoriteTextSet& set : zyrfav::kFavoriteTextSets) {
        char language[40];
        std::snprintf(language, sizeof(language), "LANGUAGE 0x%02X, 0x%02X\n", set.Language & 0x3FF,
                      set.Language >> 10);
        at = script.find(language, at);
        ASSERT_NE(at, std::string::npos) << "language " << set.Language;
        const std::size_t next = script.find("LANGUAGE ", at + 1);
        const std::string block =
            script.substr(at, next == std::string::npos ? std::string::npos : next - at);
        EXPECT_EQ(Occurrences(block, "DIALOGEX"), 2u) << set.Language;
        // 12 controls per language block: the settings dialog's 10 items plus the pop-up's 2.
        EXPECT_EQ(Occurrences(block, "CONTROL "), 12u) << set.Language;
        // Each dialog as wide as the language's layout gives it.
        for (const zyrfav::FavoriteDialogLayout* layout : {&zyrfav::kSettingsLayout, &zyrfav::kPopupLayout}) {
            // The leading newline anchors the header to the start of a line, so the resource id
            // cannot match as the tail of a longer number.
            const std::string head = "\n" + std::to_string(layout->ResourceId) + " DIALOGEX 0, 0, " +
                                     std::to_string(zyrfav::DialogWidth(*layout, set.Language)) + ", " +
                                     std::to_string(layout->Cy) + "\n";
            EXPECT_EQ(Occurrences(block, head), 1u) << set.Language << head;
        }
        // A mirrored language has EXSTYLE on both of its dialogs; every other language has none.
        EXPECT_EQ(Occurrences(block, "EXSTYLE WS_EX_LAYOUTRTL"),
                  zyrfav::IsRightToLeftLanguage(set.Language) ? 2u : 0u)
            << set.Language;
        // Stepping one past the match keeps later searches from landing on this same statement.
        at = at + 1;
    }
}

// Spot-checks exact lines: captions given as raw UTF-8 bytes, a -1 id, per-class style names in
// table order, and the dialog STYLE line.
TEST(FavoriteResourceScript, TextsAreUtf8AndControlsCarryTheirIdentifiersAndStyles) {
    const std::string script = zyrfav::FavoriteResourceScript();
    // Norwegian (language 20, no sub-language), Russian and Japanese captions in UTF-8.
    EXPECT_NE(script.find("LANGUAGE 0x14, 0x00\n"), std::string::npos);
    EXPECT_NE(
        script.find("CAPTION \"\xD0\x9D\xD0\xB0\xD1\x81\xD1\x82\xD1\x80\xD0\xBE\xD0\xB9\xD0\xBA\xD0\xB0 "),
        std::string::npos);
    EXPECT_NE(script.find("CAPTION \"\xE3\x83\x9E\xE3\x82\xA4"), std::string::npos);
    // The Save line shows the full CONTROL form: text, id, class, WS_CHILD | WS_VISIBLE, the class
    // names, then the English rectangle.
    EXPECT_NE(script.find("    CONTROL \"Save\", 1, \"Button\", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON | "
                          "WS_TABSTOP, 117, 146, 50, 14\n"),
              std::string::npos);
    EXPECT_NE(script.find("    CONTROL \"\", 2487, \"ListBox\", WS_CHILD | WS_VISIBLE | LBS_NOTIFY | "
                          "LBS_OWNERDRAWVARIABLE | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | "
                          "WS_BORDER | WS_TABSTOP, 87, 8, 140, 131\n"),
              std::string::npos);
    EXPECT_NE(
        script.find("    CONTROL \"Up\", 2485, \"Button\", WS_CHILD | WS_VISIBLE | BS_FLAT | WS_TABSTOP, "
                    "31, 83, 24, 14\n"),
        std::string::npos);
    EXPECT_NE(script.find("    CONTROL \"Sequence\", -1, \"Static\", WS_CHILD | WS_VISIBLE | SS_CENTER, "
                          "11, 103, 66, 8\n"),
              std::string::npos);
    EXPECT_NE(script.find("STYLE DS_SHELLFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU\n"),
              std::string::npos);
}

} // namespace
