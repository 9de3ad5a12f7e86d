/*
 * Builds one UTF-8 string holding a Windows resource script with a DIALOGEX for the settings and
 * pop-up dialogs in every language of kFavoriteTextSets. FavoriteResourceScript writes the header
 * and then, for each text set, a LANGUAGE statement followed by both dialogs through AppendDialog.
 * AppendDialog asks DialogWidth, DialogExStyle and PlacedItem for the language's geometry and
 * formats one CONTROL line per item. Styles turns a style word into symbolic names from a
 * per-class table plus a hex remainder. Quoted escapes each text and encodes it with AppendUtf8.
 */
#include "tests/fav/favorite_rc_script.h"

#include "ZYRFavorite/favorite_resources.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zyrfav {

namespace {

// Pairs a style mask with the name written for it in the script; Bit may cover several bits, and
// Styles names it only when all of them are set.
struct StyleName {
    std::uint32_t Bit;
    const char* Name;
};

// Names for the style bits the layouts use, so the script reads like a hand-written one; bits
// without a name are written in hex and still reach the resource.
constexpr StyleName kDialogStyles[] = {
    {ports::kDsShellFont, "DS_SHELLFONT"}, {ports::kDsModalFrame, "DS_MODALFRAME"},
    {ports::kWsPopup, "WS_POPUP"},         {ports::kWsCaption, "WS_CAPTION"},
    {ports::kWsSysMenu, "WS_SYSMENU"},
};
// The order of entries in each table is the order the names appear after WS_CHILD | WS_VISIBLE,
// which the exact lines in the script test depend on.
constexpr StyleName kButtonStyles[] = {
    {ports::kBsGroupBox, "BS_GROUPBOX"}, {ports::kBsDefPushButton, "BS_DEFPUSHBUTTON"},
    {ports::kBsFlat, "BS_FLAT"},         {ports::kWsTabStop, "WS_TABSTOP"},
    {ports::kWsGroup, "WS_GROUP"},
};
constexpr StyleName kListStyles[] = {
    {ports::kLbsNotify, "LBS_NOTIFY"},         {ports::kLbsOwnerDrawVariable, "LBS_OWNERDRAWVARIABLE"},
    {ports::kLbsHasStrings, "LBS_HASSTRINGS"}, {ports::kLbsNoIntegralHeight, "LBS_NOINTEGRALHEIGHT"},
    {ports::kWsVScroll, "WS_VSCROLL"},         {ports::kWsBorder, "WS_BORDER"},
    {ports::kWsTabStop, "WS_TABSTOP"},
};
constexpr StyleName kStaticStyles[] = {
    {ports::kSsCenter, "SS_CENTER"},
    {ports::kWsGroup, "WS_GROUP"},
};

// Joins names with " | ": it starts from always, adds each entry whose bits are all present, then
// writes any leftover bits in hex. With always empty and style 0 nothing is added, so the result
// is "0".
template <std::size_t N>
std::string Styles(std::uint32_t style, const StyleName (&names)[N], const char* always) {
    std::string text = always;
    for (const StyleName& name : names) {
        // An entry of 0 would match every style, so it is skipped.
        if ((style & name.Bit) == name.Bit && name.Bit != 0) {
            text += text.empty() ? "" : " | ";
            text += name.Name;
            // Clearing matched bits keeps them out of the hex remainder and stops a later entry
            // that shares those bits from matching again, so table order decides which name wins
            // when values overlap.
            style &= ~name.Bit;
        }
    }
    if (style != 0) {
        char hex[16];
        // 16 bytes hold "0x", at most eight hex digits of a 32-bit value and the terminator.
        std::snprintf(hex, sizeof(hex), "0x%X", static_cast<unsigned>(style));
        text += text.empty() ? "" : " | ";
        text += hex;
    }
    return text.empty() ? "0" : text;
}

// Appends c as 1 to 4 UTF-8 bytes, chosen by its range. For example, U+00FC takes the two-byte
// branch: 0xC0|(0xFC>>6)=0xC3 and 0x80|(0xFC&0x3F)=0xBC. U+2026 takes the three-byte branch and
// gives 0xE2 0x80 0xA6.
void AppendUtf8(char32_t c, std::string* out) {
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (c >> 12)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (c >> 18)));
        out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// A quoted resource-script string: quotes doubled, backslashes escaped, UTF-8.
std::string Quoted(const wchar_t* text) {
    std::string out = "\"";
    // A null text is written as an empty quoted string.
    for (const wchar_t* p = text != nullptr ? text : L""; *p != L'\0'; ++p) {
        // In resource script strings a quote is written twice and a backslash starts an escape, so
        // both are rewritten before the UTF-8 encoding of everything else.
        if (*p == L'"') {
            out += "\"\"";
        } else if (*p == L'\\') {
            out += "\\\\";
        } else {
            AppendUtf8(static_cast<char32_t>(*p), &out);
        }
    }
    return out + "\"";
}

// Gives the class string for the CONTROL statement; a value outside the three enumerators falls
// through to Static.
const char* ClassName(ports::ControlClass controlClass) {
    switch (controlClass) {
    case ports::ControlClass::Button:
        return "Button";
    case ports::ControlClass::ListBox:
        return "ListBox";
    case ports::ControlClass::Static:
        return "Static";
    }
    return "Static";
}

// Every control starts from WS_CHILD | WS_VISIBLE, followed by names from its class's table; an
// unknown class gives a bare 0.
std::string ControlStyles(const FavoriteItemLayout& item) {
    switch (item.Class) {
    case ports::ControlClass::Button:
        return Styles(item.Style, kButtonStyles, "WS_CHILD | WS_VISIBLE");
    case ports::ControlClass::ListBox:
        return Styles(item.Style, kListStyles, "WS_CHILD | WS_VISIBLE");
    case ports::ControlClass::Static:
        return Styles(item.Style, kStaticStyles, "WS_CHILD | WS_VISIBLE");
    }
    return "0";
}

// Appends one DIALOGEX block: a header with the language's width, then STYLE, an optional EXSTYLE,
// CAPTION and FONT, then one CONTROL line per item between BEGIN and END, followed by a blank
// line.
void AppendDialog(const FavoriteDialogLayout& layout, const FavoriteTextSet& texts, std::string* out) {
    char line[256];
    // The width comes from DialogWidth for the language, while the height is always the table's
    // Cy; the script test rebuilds this exact header to find it.
    std::snprintf(line, sizeof(line), "%d DIALOGEX 0, 0, %d, %d\n", layout.ResourceId,
                  DialogWidth(layout, texts.Language), layout.Cy);
    *out += line;
    *out += "STYLE " + Styles(layout.Style, kDialogStyles, "") + "\n";
    if ((DialogExStyle(texts.Language) & ports::kWsExLayoutRtl) != 0) {
        *out += "EXSTYLE WS_EX_LAYOUTRTL\n"; // mirrored: the layout reads from the right
    }
    *out += "CAPTION " + Quoted(texts.Texts[kTextTitle]) + "\n";
    // The three trailing FONT fields are the weight, italic flag and character set of the DIALOGEX
    // FONT statement.
    std::snprintf(line, sizeof(line), "FONT %d, ", layout.FontSize);
    *out += line + Quoted(layout.FontName) + ", 0, 0, 0x1\n";
    *out += "BEGIN\n";
    for (int i = 0; i < layout.ItemCount; ++i) {
        // PlacedItem returns the item already moved and widened for the language, so the script
        // carries per-language rectangles rather than the table's.
        const FavoriteItemLayout item = PlacedItem(layout, i, texts.Language);
        // Items without text, such as the list boxes, get an empty quoted string.
        const wchar_t* text = item.Text == kNoText ? L"" : texts.Texts[item.Text];
        // The CONTROL line is assembled in order: quoted text, then id and class, then styles,
        // then x, y, cx, cy. Ids are printed signed, so -1 stays -1.
        std::snprintf(line, sizeof(line), ", %d, \"%s\", ", item.Id, ClassName(item.Class));
        *out += "    CONTROL " + Quoted(text) + line + ControlStyles(item);
        std::snprintf(line, sizeof(line), ", %d, %d, %d, %d\n", item.X, item.Y, item.Cx, item.Cy);
        *out += line;
    }
    *out += "END\n\n";
}

} // namespace

std::string FavoriteResourceScript() {
    std::string out;
    out += "// Dialogs of ZYRFavorite.dll in 30 languages. Written by gen_favorite_rc from the tables in\n"
           "// ZYRFavorite/favorite_resources.cpp; change the tables and run it again rather than editing\n"
           "// this file (a host test compares the two).\n";
    out += "#include <windows.h>\n\n";
    // Code page 65001 tells the resource compiler the script is UTF-8, which matches what
    // AppendUtf8 writes.
    out += "#pragma code_page(65001)\n\n";
    // Languages follow kFavoriteTextSets order, each with the settings dialog before the pop-up;
    // the script test depends on this order.
    for (int i = 0; i < kFavoriteLanguageCount; ++i) {
        const FavoriteTextSet& texts = kFavoriteTextSets[i];
        char line[64];
        // Splits the language id into its low 10 bits (primary language) and its upper bits
        // (sub-language). For example, 1033 = 0x409 gives "LANGUAGE 0x09, 0x01", and 20 gives
        // "0x14, 0x00".
        std::snprintf(line, sizeof(line), "LANGUAGE 0x%02X, 0x%02X\n\n", texts.Language & 0x3FF,
                      texts.Language >> 10);
        out += line;
        AppendDialog(kSettingsLayout, texts, &out);
        AppendDialog(kPopupLayout, texts, &out);
    }
    return out;
}

} // namespace zyrfav
