/*
 * Measures how a window's texts render in their own fonts, and captures screen pictures for a
 * gallery. MissingGlyphs draws each character alone into a small white bitmap through DrawCell. It
 * reports the character when the result is empty or matches the picture of either of two
 * unassigned code points; combining marks are judged instead by whether they change their base's
 * picture. CheckControl and CheckCaption combine that glyph check with a size check from
 * TextExtent and return readable messages. CaptureRect copies screen pixels into a Picture,
 * SavePng writes one out through WIC, and GalleryFolder prepares the emptied folder those files go
 * into.
 */
#include "tests/win/text_fit.h"

#include <initguid.h>

#include <wincodec.h>

#include <cstdio>

namespace textfit {

// Looked up by scanning in order, so the first entry with a matching number wins; two numbers may
// share one name, as 20 and 1044 do here.
const LanguageName kLanguageNames[kLanguageNameCount] = {
    {20, "Norwegian"},
    {1044, "Norwegian"},
    {1025, "Arabic"},
    {1028, "Chinese (TW)"},
    {1029, "Czech"},
    {1030, "Danish"},
    {1031, "German"},
    {1032, "Greek"},
    {1033, "English"},
    {1035, "Finnish"},
    {1036, "French"},
    {1037, "Hebrew"},
    {1038, "Hungarian"},
    {1040, "Italian"},
    {1041, "Japanese"},
    {1042, "Korean"},
    {1043, "Dutch"},
    {1045, "Polish"},
    {1046, "Portuguese (BR)"},
    {1048, "Romanian"},
    {1049, "Russian"},
    {1050, "Croatian"},
    {1051, "Slovak"},
    {1053, "Swedish"},
    {1054, "Thai"},
    {1055, "Turkish"},
    {1060, "Slovenian"},
    {2052, "Chinese (PRC)"},
    {2070, "Portuguese (PT)"},
    {3076, "Chinese (HK)"},
    {3082, "Spanish"},
};

// A linear scan over the table; a number not in it gives a generic label, e.g. 9999 becomes
// "language 9999".
std::string NameOf(std::uint16_t language) {
    for (const LanguageName& entry : kLanguageNames) {
        if (entry.Language == language) {
            return entry.Name;
        }
    }
    return "language " + std::to_string(language);
}

std::string Printable(const std::wstring& text) {
    std::string out;
    for (const wchar_t c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
            out += escape;
        }
    }
    return out;
}

SIZE TextExtent(HFONT font, const std::wstring& text) {
    // A memory DC compatible with the screen is enough for measuring, because DT_CALCRECT makes
    // DrawText compute the rectangle without drawing.
    const HDC dc = ::CreateCompatibleDC(nullptr);
    // A null font falls back to the stock system font, so a control that returns no font from
    // WM_GETFONT is still measured in a font.
    const HGDIOBJ old = ::SelectObject(dc, font != nullptr ? font : ::GetStockObject(SYSTEM_FONT));
    // The rectangle starts empty at the origin and DrawText grows it to fit. Without DT_NOPREFIX,
    // an ampersand counts as a mnemonic prefix and is not measured.
    RECT rect = {0, 0, 0, 0};
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, DT_CALCRECT | DT_SINGLELINE);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    // The previous object is restored before the DC is deleted, so the caller's font is never left
    // selected in a destroyed DC.
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

namespace {

// A few characters drawn black on white in a cell of their own; the pixels compare exactly.
std::vector<std::uint32_t> DrawCell(HFONT font, const std::wstring& text) {
    // A 64 by 64 cell with the text placed at 8,8. DrawText clips to the remaining 56 by 56, so
    // only the start of a long string is compared.
    constexpr int kCell = 64;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = kCell;
    // A negative height gives top-down rows, so the first pixel in memory is the top-left one.
    info.bmiHeader.biHeight = -kCell;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HDC dc = ::CreateCompatibleDC(nullptr);
    const HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    std::vector<std::uint32_t> pixels;
    // An empty vector comes back when the bitmap cannot be made. Blank treats that as blank, and
    // two failed cells compare equal.
    if (bitmap == nullptr || bits == nullptr) {
        ::DeleteDC(dc);
        return pixels;
    }
    const HGDIOBJ oldBitmap = ::SelectObject(dc, bitmap);
    const HGDIOBJ oldFont = ::SelectObject(dc, font);
    const RECT all = {0, 0, kCell, kCell};
    ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    ::SetTextColor(dc, RGB(0, 0, 0));
    ::SetBkMode(dc, TRANSPARENT);
    RECT place = {8, 8, kCell, kCell};
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &place, DT_SINGLELINE | DT_NOPREFIX);
    ::GdiFlush();
    const auto* first = static_cast<const std::uint32_t*>(bits);
    pixels.assign(first, first + kCell * kCell);
    // The top byte of each 32-bit pixel is not colour, so it is cleared. Equality and the white
    // test in Blank then depend only on the colour bytes.
    for (std::uint32_t& p : pixels) {
        p &= 0xFFFFFF;
    }
    ::SelectObject(dc, oldFont);
    ::SelectObject(dc, oldBitmap);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
    return pixels;
}

// True when every pixel is pure white (0xFFFFFF), and also for an empty vector.
bool Blank(const std::vector<std::uint32_t>& pixels) {
    for (const std::uint32_t p : pixels) {
        if (p != 0xFFFFFF) {
            return false;
        }
    }
    return true;
}

} // namespace

// Each character costs at least one rendering. Each one missing is listed once, in order of its
// first appearance.
std::wstring MissingGlyphs(HFONT font, const std::wstring& text) {
    // Unassigned code points: whatever the font draws for them is its picture of a missing glyph.
    const std::vector<std::uint32_t> missing1 = DrawCell(font, std::wstring(1, static_cast<wchar_t>(0x0378)));
    const std::vector<std::uint32_t> missing2 = DrawCell(font, std::wstring(1, static_cast<wchar_t>(0x0380)));
    // GetStringTypeW writes one type word per character; the extra slot is never read.
    std::vector<WORD> types(text.size() + 1, 0);
    ::GetStringTypeW(CT_CTYPE3, text.c_str(), static_cast<int>(text.size()), types.data());
    std::wstring absent;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        // Spaces and no-break spaces draw nothing by design and would look missing. A character
        // already reported is skipped so the result holds no duplicates.
        if (c == L' ' || c == 0x00A0 || absent.find(c) != std::wstring::npos) {
            continue;
        }
        if ((types[i] & C3_NONSPACING) != 0) {
            // A mark shows only on its base: the base with its marks up to this one must differ from
            // the base with the marks before it.
            std::size_t base = i;
            while (base > 0 && (types[base - 1] & C3_NONSPACING) != 0) {
                --base;
            }
            // A mark at the start of the text, or after only other marks, has no base and is never
            // reported.
            if (base > 0) {
                --base;
                if (DrawCell(font, text.substr(base, i - base + 1)) ==
                    DrawCell(font, text.substr(base, i - base))) {
                    absent.push_back(c);
                }
            }
            continue;
        }
        const std::vector<std::uint32_t> drawn = DrawCell(font, std::wstring(1, c));
        // A character counts as missing when it draws nothing or draws the same picture as either
        // unassigned code point.
        if (Blank(drawn) || drawn == missing1 || drawn == missing2) {
            absent.push_back(c);
        }
    }
    return absent;
}

namespace {

std::wstring TextOf(HWND window) {
    const int length = ::GetWindowTextLengthW(window);
    // One extra slot holds the terminator GetWindowTextW writes; the resize drops it again,
    // leaving an empty string for an empty title.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    ::GetWindowTextW(window, &text[0], length + 1);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::string ClassOf(HWND window) {
    // Class names longer than 63 characters come back truncated.
    char name[64] = {};
    ::GetClassNameA(window, name, sizeof name);
    return name;
}

} // namespace

std::vector<std::string> CheckControl(HWND control, const std::string& what) {
    std::vector<std::string> problems;
    const std::wstring text = TextOf(control);
    // A control without text has nothing to check, so no font or size work is done.
    if (text.empty()) {
        return problems;
    }
    const HFONT font = reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0));
    // E.g. what "About", ID 1001 and text "OK" give: About control 1001 "OK".
    const std::string name =
        what + " control " + std::to_string(::GetDlgCtrlID(control)) + " \"" + Printable(text) + "\"";
    const std::wstring absent = MissingGlyphs(font, text);
    if (!absent.empty()) {
        problems.push_back(name + ": no glyph for " + Printable(absent));
    }
    RECT client = {};
    ::GetClientRect(control, &client);
    int width = client.right - client.left;
    int height = client.bottom - client.top;
    const std::string className = ClassOf(control);
    const LONG style = ::GetWindowLongW(control, GWL_STYLE);
    // The BS_ type bits mean something only for the Button class, so the class name is checked
    // too. Check boxes and radio buttons keep the full client area.
    const LONG kind = style & BS_TYPEMASK;
    const bool pushButton =
        ::lstrcmpiA(className.c_str(), "Button") == 0 && (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON);
    if (pushButton) {
        // The button draws its text clipped to its client area less its edge.
        const int marginX = ::GetSystemMetrics(SM_CXEDGE);
        const int marginY = ::GetSystemMetrics(SM_CYEDGE);
        width -= 2 * marginX;
        height -= 2 * marginY;
    }
    const SIZE extent = TextExtent(font, text);
    // A text too wide or too tall is reported once, with both needed and available sizes.
    if (extent.cx > width || extent.cy > height) {
        problems.push_back(name + ": needs " + std::to_string(extent.cx) + " x " + std::to_string(extent.cy) +
                           " pixels, has " + std::to_string(width) + " x " + std::to_string(height));
    }
    return problems;
}

std::vector<std::string> CheckCaption(HWND dialog, const std::string& what) {
    std::vector<std::string> problems;
    const std::wstring caption = TextOf(dialog);
    if (caption.empty()) {
        return problems;
    }
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof(metrics);
    ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
    // The caption is measured in the system caption font, not the dialog's own. The created font
    // is deleted before the function returns.
    const HFONT font = ::CreateFontIndirectW(&metrics.lfCaptionFont);
    const std::string name = what + " caption \"" + Printable(caption) + "\"";
    const std::wstring absent = MissingGlyphs(font, caption);
    if (!absent.empty()) {
        problems.push_back(name + ": no glyph for " + Printable(absent));
    }
    RECT window = {};
    ::GetWindowRect(dialog, &window);
    // The title bar within the frame, less the close box and a small gap on each side of the text.
    const int frame = ::GetSystemMetrics(SM_CXFIXEDFRAME);
    // E.g. a 300-pixel window with a 3-pixel frame and an 18-pixel caption button: 300 - 6 - 18 -
    // 8 = 268 pixels. Only the width is checked.
    const int width = (window.right - window.left) - 2 * frame - metrics.iCaptionWidth - 2 * 4;
    const SIZE extent = TextExtent(font, caption);
    if (extent.cx > width) {
        problems.push_back(name + ": needs " + std::to_string(extent.cx) + " pixels, has " +
                           std::to_string(width));
    }
    ::DeleteObject(font);
    return problems;
}

void Pump() {
    MSG msg;
    // At most 1000 messages per call, so a window that keeps posting messages cannot hold the
    // caller forever; it also returns as soon as the queue is empty.
    for (int round = 0; round < 1000 && ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++round) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

Picture CaptureRect(const RECT& area) {
    Picture picture;
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    // An empty or inverted rectangle gives a zero-sized Picture with no pixels, which SavePng
    // refuses.
    if (width <= 0 || height <= 0) {
        return picture;
    }
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // Top-down rows, so Pixels[y * Width + x] is the pixel x across and y down.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HDC memory = ::CreateCompatibleDC(nullptr);
    const HBITMAP bitmap = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr || bits == nullptr) {
        ::DeleteDC(memory);
        return picture;
    }
    const HGDIOBJ old = ::SelectObject(memory, bitmap);
    const HDC screen = ::GetDC(nullptr);
    ::BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY | CAPTUREBLT);
    ::ReleaseDC(nullptr, screen);
    ::GdiFlush();
    picture.Width = width;
    picture.Height = height;
    const auto* first = static_cast<const std::uint32_t*>(bits);
    // The top byte of each pixel is kept as read; SavePng uses only the low three bytes.
    picture.Pixels.assign(first, first + static_cast<std::size_t>(width) * height);
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    return picture;
}

Picture CaptureWindow(HWND window) {
    RECT rect = {};
    ::GetWindowRect(window, &rect);
    // GetWindowRect gives screen coordinates including the frame, so whatever covers the window on
    // screen is captured too.
    return CaptureRect(rect);
}

bool SavePng(const Picture& picture, const std::wstring& path) {
    if (picture.Pixels.empty()) {
        return false;
    }
    // COM is released at the end only if this call initialised it. Without that check, a failed
    // call would leave the count unbalanced.
    const bool initialised = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    IWICImagingFactory* factory = nullptr;
    IWICStream* stream = nullptr;
    IWICBitmapEncoder* encoder = nullptr;
    IWICBitmapFrameEncode* frame = nullptr;
    // The chain stops at the first failure, leaving later interface pointers null; the release
    // loop skips those.
    bool ok = SUCCEEDED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_IWICImagingFactory, reinterpret_cast<void**>(&factory))) &&
              SUCCEEDED(factory->CreateStream(&stream)) &&
              SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) &&
              SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
              SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
              SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
              SUCCEEDED(frame->SetSize(static_cast<UINT>(picture.Width), static_cast<UINT>(picture.Height)));
    if (ok) {
        WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
        // SetPixelFormat may replace the format with the nearest one the encoder supports. Writing
        // proceeds only if it stayed 24-bit BGR, which is the layout the bytes below are packed
        // in.
        ok = SUCCEEDED(frame->SetPixelFormat(&format)) && format == GUID_WICPixelFormat24bppBGR;
    }
    if (ok) {
        // Rows are packed with no padding, so the stride is Width * 3; e.g. a 5-pixel-wide picture
        // has a 15-byte stride.
        std::vector<BYTE> rows(static_cast<std::size_t>(picture.Width) * 3 * picture.Height);
        for (std::size_t i = 0; i < picture.Pixels.size(); ++i) {
            // The low byte is blue, then green, then red, matching the BGR order of the frame.
            rows[i * 3 + 0] = static_cast<BYTE>(picture.Pixels[i] & 0xFF);
            rows[i * 3 + 1] = static_cast<BYTE>((picture.Pixels[i] >> 8) & 0xFF);
            rows[i * 3 + 2] = static_cast<BYTE>((picture.Pixels[i] >> 16) & 0xFF);
        }
        ok = SUCCEEDED(frame->WritePixels(static_cast<UINT>(picture.Height),
                                          static_cast<UINT>(picture.Width * 3),
                                          static_cast<UINT>(rows.size()), rows.data())) &&
             SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
    }
    // Releases run in reverse order of creation, from frame to factory.
    for (IUnknown* object : {static_cast<IUnknown*>(frame), static_cast<IUnknown*>(encoder),
                             static_cast<IUnknown*>(stream), static_cast<IUnknown*>(factory)}) {
        if (object != nullptr) {
            object->Release();
        }
    }
    if (initialised) {
        ::CoUninitialize();
    }
    return ok;
}

std::wstring GalleryFolder(const std::string& screenshotDir, const std::string& family) {
    // Each byte is widened to a wide character; slashes become backslashes, e.g. "out/shots" with
    // family "Dialogs" becomes out\shots\languages\Dialogs.
    std::wstring folder(screenshotDir.begin(), screenshotDir.end());
    for (wchar_t& c : folder) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    ::CreateDirectoryW(folder.c_str(), nullptr);
    folder += L"\\languages";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    folder += L"\\" + std::wstring(family.begin(), family.end());
    ::CreateDirectoryW(folder.c_str(), nullptr);
    // No picture of an earlier run may stand in the new sheet.
    WIN32_FIND_DATAW found = {};
    // Only PNG files are removed; other files in the folder stay.
    const HANDLE search = ::FindFirstFileW((folder + L"\\*.png").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            ::DeleteFileW((folder + L"\\" + found.cFileName).c_str());
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    return folder;
}

} // namespace textfit
