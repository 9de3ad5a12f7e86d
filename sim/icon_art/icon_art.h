// The control center's pictures: the 34 tray icons, the window icon and the six gesture cursors,
// drawn in code so that the Windows resources, the contact sheet and zyrsim's run pictures all come
// from one drawing.
//
// Every picture is drawn on a square of 16 art units, whatever its pixel size, and sampled 4 x 4
// per pixel for soft edges. Outlines are one pixel at every size (the drawing asks the canvas how
// long a pixel is), so the 16-pixel notification-area icons keep crisp borders. Tray icons say what
// they show through the tray state they stand for: the touch code, the touched button bars and the
// edge-scroll bar are decoded from that state rather than listed per icon, so an icon cannot drift
// from the state table it belongs to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zyricons {

struct Rgba {
    std::uint8_t R = 0;
    std::uint8_t G = 0;
    std::uint8_t B = 0;
    std::uint8_t A = 0;
};

// Straight (not premultiplied) alpha, rows top to bottom.
struct Image {
    int Size = 0;
    std::vector<Rgba> Pixels;
    const Rgba& At(int x, int y) const { return Pixels[static_cast<std::size_t>(y * Size + x)]; }
};

enum class ArtKind {
    TrayState, // the pad with what the tray state says
    Logo,      // icon 173
    Window,    // icon 144
    Magnifier, // cursors 189 and 190
    Rotate,    // cursors 184 and 186
    EdgeArrow, // cursors 188 and 183
};

struct ArtEntry {
    int Resource = 0;
    bool Cursor = false;
    ArtKind Kind = ArtKind::TrayState;
    std::int32_t State = 0; // TrayState: the tray state shown; Magnifier: 1 plus, 0 minus;
                            // Rotate: 1 clockwise; EdgeArrow: 1 vertical
    const char* Name = "";  // a few words for people: contact sheet and run pictures
    int HotX = 0;           // cursors: hot spot on the 32-pixel image
    int HotY = 0;
};

constexpr int kCursorSize = 32;

// Icons first (the 34 tray icons in resource order, then the window icon), then the cursors.
const std::vector<ArtEntry>& AllArt();
const ArtEntry* FindArt(int resource, bool cursor);

// The picture at `size` pixels square (16 or 32 for icons, 32 for cursors; any size draws).
Image DrawArt(const ArtEntry& entry, int size);

} // namespace zyricons
