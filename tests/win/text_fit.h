// What a user of each language sees of a window's texts, measured on the real window under Wine:
// whether a control's text fits its client area in the control's own font, whether every character
// has a glyph (none drawn as the font's empty box), and pictures of the window for the gallery.
//
// The measurement is the one the controls themselves make: DrawText with DT_CALCRECT on a DC with
// the window's font (WM_GETFONT) selected, one line, prefix characters honoured. A push button draws
// its text clipped to its client area less its edge, so the edge is taken off first.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace textfit {

// The languages of the package's resources (Norwegian as the favourites' neutral 20 and the tray
// menus' 1044), with an English name for pictures and messages.
struct LanguageName {
    std::uint16_t Language;
    const char* Name;
};
constexpr int kLanguageNameCount = 31;
extern const LanguageName kLanguageNames[kLanguageNameCount];
std::string NameOf(std::uint16_t language);

// A text's single-line extent in `font`, as DrawText measures it.
SIZE TextExtent(HFONT font, const std::wstring& text);

// The characters of `text` that `font` (with the system's font links) draws as the empty box of a
// missing glyph, or not at all. Blanks are not looked at.
std::wstring MissingGlyphs(HFONT font, const std::wstring& text);

// One control that does not hold its text, or a text that has no glyphs; empty when all is well.
// `what` names the window for the message.
std::vector<std::string> CheckControl(HWND control, const std::string& what);
// The same for a dialog's caption in the caption font, against its title bar less the close box.
std::vector<std::string> CheckCaption(HWND dialog, const std::string& what);

// Escapes non-ASCII characters as \uXXXX for messages.
std::string Printable(const std::wstring& text);

// A picture of the screen area of `window` (which must be shown and painted), as 32-bit BGRX rows.
struct Picture {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint32_t> Pixels;
};
Picture CaptureWindow(HWND window);
Picture CaptureRect(const RECT& area);
// Writes a PNG through the system's imaging component; false when it could not.
bool SavePng(const Picture& picture, const std::wstring& path);

// Lets every message that is waiting for this thread run (paints included).
void Pump();

// The folder for the gallery's single pictures: <screenshots>\languages\<family>, created and
// emptied of earlier pictures.
std::wstring GalleryFolder(const std::string& screenshotDir, const std::string& family);

} // namespace textfit
