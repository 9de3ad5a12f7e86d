// The Windows icon and cursor files of the control center's pictures, a reader for them (so a test
// can check what the resource compiler will take), and a PNG contact sheet for people to look at.
//
// An .ico holds the picture at 16 and 32 pixels, a .cur the 32-pixel cursor with its hot spot. Each
// image is a 32-bit bottom-up bitmap with straight alpha followed by its one-bit AND mask (set where
// the pixel is mostly transparent), the form every Windows version since XP draws with alpha and
// older code paths still mask correctly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/icon_art/icon_art.h"

namespace zyricons {

using Bytes = std::vector<std::uint8_t>;

constexpr int kIconSizes[] = {16, 32};

// "icon_228.ico", "cursor_186.cur".
std::string FileNameOf(const ArtEntry& entry);

Bytes EncodeIcon(const std::vector<Image>& images);
Bytes EncodeCursor(const Image& image, int hotX, int hotY);
// The file of one picture, as the generator writes it.
Bytes EncodeArt(const ArtEntry& entry);

// One image of a parsed file, as its directory entry and bitmap header describe it.
struct ParsedImage {
    int Width = 0; // from the directory entry (0 there means 256)
    int Height = 0;
    int HotX = 0; // cursors; icons keep planes and bit count here
    int HotY = 0;
    int BitCount = 0;       // from the bitmap header
    Image Pixels;           // straight alpha, top-down
    std::vector<bool> Mask; // AND mask, top-down; true = transparent
};

struct ParsedFile {
    int Type = 0; // 1 icon, 2 cursor
    std::vector<ParsedImage> Images;
};

// Reads an .ico or .cur of the form above; false with `error` set when anything is out of form or
// out of the buffer.
bool ParseIconFile(const Bytes& bytes, ParsedFile* out, std::string* error);

// An 8-bit RGBA PNG of `width` x `height` pixels, rows top to bottom.
Bytes EncodePng(int width, int height, const std::vector<Rgba>& pixels);
// The PNG of every picture: at its sizes on light and dark grounds, and enlarged, with its number.
Bytes ContactSheetPng();

// Writes every picture's file into `folder` (which must exist); false with `error` on a write
// failure.
bool WriteAll(const std::string& folder, std::string* error);

} // namespace zyricons
