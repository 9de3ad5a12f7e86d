// Shapes are tested point by point: a pixel's coverage is the share of its 16 samples inside the
// shape, and shapes are laid over each other in order. An outlined shape is the same shape grown by
// one pixel in the outline colour, then the shape itself on top, which also outlines a union of
// overlapping parts (a hand, a magnifier) as one body.
//
// The output must be the same bytes on every run of the same build: the Windows resources are
// committed and a test compares them with a fresh drawing. Everything here is plain arithmetic on
// doubles in a fixed order; nothing depends on the clock, addresses or hash order.
#include "sim/icon_art/icon_art.h"

#include <algorithm>
#include <cmath>

namespace zyricons {
namespace {

constexpr double kUnits = 16; // art units per side
constexpr int kSamples = 4;   // per pixel and axis
constexpr double kPi = 3.14159265358979323846;

struct Colour {
    double R, G, B, A;
};

constexpr Colour Hex(std::uint32_t rgb, double alpha = 1) {
    return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha};
}

const Colour kPadFill = Hex(0xA9A9A9);
const Colour kPadEdge = Hex(0x4A4A4A);
const Colour kBarFill = Hex(0x8A8A8A);
const Colour kBarTouched = Hex(0xFFD000);
const Colour kBarTouchedEdge = Hex(0x7A5C00);
const Colour kSpot = Hex(0x1457E0);
const Colour kSpotEdge = Hex(0x0A2A70);
const Colour kEdgeScroll = Hex(0x00D0E8);
const Colour kEdgeScrollEdge = Hex(0x006878);
const Colour kRed = Hex(0xE01818);
const Colour kRedEdge = Hex(0x6A0000);
const Colour kSkin = Hex(0xF2C08A);
const Colour kSkinEdge = Hex(0x7A4A1C);
const Colour kLogoBlue = Hex(0x1B4FA8);
const Colour kLogoEdge = Hex(0x0B2250);
const Colour kOrange = Hex(0xFF8A00);
const Colour kWhite = Hex(0xFFFFFF);
const Colour kBlack = Hex(0x000000);
const Colour kLens = Hex(0xCFE6FF, 0.85);
const Colour kArrowBlue = Hex(0x1B4FA8);

enum class Form { Rect, Circle, Ring, Capsule, Polygon, ArcBand };

struct Shape {
    Form form = Form::Rect;
    double a[6] = {0, 0, 0, 0, 0, 0};
    std::vector<double> points; // Polygon: x y pairs
};

Shape Rect(double x0, double y0, double x1, double y1) {
    Shape s;
    s.form = Form::Rect;
    s.a[0] = x0;
    s.a[1] = y0;
    s.a[2] = x1;
    s.a[3] = y1;
    return s;
}

Shape Circle(double cx, double cy, double r) {
    Shape s;
    s.form = Form::Circle;
    s.a[0] = cx;
    s.a[1] = cy;
    s.a[2] = r;
    return s;
}

Shape Ring(double cx, double cy, double outer, double inner) {
    Shape s = Circle(cx, cy, outer);
    s.form = Form::Ring;
    s.a[3] = inner;
    return s;
}

// Every point within r of the segment from (x0, y0) to (x1, y1).
Shape Capsule(double x0, double y0, double x1, double y1, double r) {
    Shape s;
    s.form = Form::Capsule;
    s.a[0] = x0;
    s.a[1] = y0;
    s.a[2] = x1;
    s.a[3] = y1;
    s.a[4] = r;
    return s;
}

Shape Polygon(std::vector<double> points) {
    Shape s;
    s.form = Form::Polygon;
    s.points = std::move(points);
    return s;
}

// The part of a ring from angle `from` through `span` radians, angles growing clockwise on screen.
Shape ArcBand(double cx, double cy, double outer, double inner, double from, double span) {
    Shape s = Ring(cx, cy, outer, inner);
    s.form = Form::ArcBand;
    s.a[4] = from;
    s.a[5] = span;
    return s;
}

double SegmentDistance(double px, double py, double x0, double y0, double x1, double y1) {
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((px - x0) * dx + (py - y0) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = px - (x0 + t * dx);
    const double ey = py - (y0 + t * dy);
    return std::sqrt(ex * ex + ey * ey);
}

bool InPolygon(const std::vector<double>& p, double x, double y) {
    bool inside = false;
    const std::size_t n = p.size() / 2;
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const double xi = p[2 * i], yi = p[2 * i + 1], xj = p[2 * j], yj = p[2 * j + 1];
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) {
            inside = !inside;
        }
    }
    return inside;
}

// `grow` widens the shape on every side (outlines).
bool Inside(const Shape& s, double x, double y, double grow) {
    const double* a = s.a;
    switch (s.form) {
    case Form::Rect:
        return x >= a[0] - grow && x < a[2] + grow && y >= a[1] - grow && y < a[3] + grow;
    case Form::Circle: {
        const double r = a[2] + grow;
        return (x - a[0]) * (x - a[0]) + (y - a[1]) * (y - a[1]) <= r * r;
    }
    case Form::Ring:
    case Form::ArcBand: {
        const double d = std::sqrt((x - a[0]) * (x - a[0]) + (y - a[1]) * (y - a[1]));
        if (d > a[2] + grow || d < a[3] - grow) {
            return false;
        }
        if (s.form == Form::Ring) {
            return true;
        }
        // Grown ends: a little more angle at the band's middle radius.
        const double extra = grow / std::max(0.5, (a[2] + a[3]) / 2);
        double angle = std::atan2(y - a[1], x - a[0]) - (a[4] - extra);
        while (angle < 0) {
            angle += 2 * kPi;
        }
        while (angle >= 2 * kPi) {
            angle -= 2 * kPi;
        }
        return angle <= a[5] + 2 * extra;
    }
    case Form::Capsule:
        return SegmentDistance(x, y, a[0], a[1], a[2], a[3]) <= a[4] + grow;
    case Form::Polygon: {
        if (InPolygon(s.points, x, y)) {
            return true;
        }
        if (grow <= 0) {
            return false;
        }
        const std::size_t n = s.points.size() / 2;
        for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
            if (SegmentDistance(x, y, s.points[2 * j], s.points[2 * j + 1], s.points[2 * i],
                                s.points[2 * i + 1]) <= grow) {
                return true;
            }
        }
        return false;
    }
    }
    return false;
}

enum class Mirror { None, LeftRight, Diagonal };

class Canvas {
public:
    explicit Canvas(int size)
        : size_(size), pixels_(static_cast<std::size_t>(size * size), Colour{0, 0, 0, 0}) {}

    // One pixel in art units.
    double Px() const { return kUnits / size_; }
    void SetMirror(Mirror mirror) { mirror_ = mirror; }

    // The union of `shapes`, each grown by `grow`, laid over what is there.
    void Fill(const std::vector<Shape>& shapes, const Colour& colour, double grow = 0) {
        const double step = Px() / kSamples;
        for (int py = 0; py < size_; ++py) {
            for (int px = 0; px < size_; ++px) {
                int hits = 0;
                for (int sy = 0; sy < kSamples; ++sy) {
                    for (int sx = 0; sx < kSamples; ++sx) {
                        double x = (px * kSamples + sx + 0.5) * step;
                        double y = (py * kSamples + sy + 0.5) * step;
                        if (mirror_ == Mirror::LeftRight) {
                            x = kUnits - x;
                        } else if (mirror_ == Mirror::Diagonal) {
                            std::swap(x, y);
                        }
                        for (const Shape& s : shapes) {
                            if (Inside(s, x, y, grow)) {
                                ++hits;
                                break;
                            }
                        }
                    }
                }
                if (hits > 0) {
                    Over(pixels_[static_cast<std::size_t>(py * size_ + px)], colour,
                         colour.A * hits / (kSamples * kSamples));
                }
            }
        }
    }
    void Fill(const Shape& shape, const Colour& colour, double grow = 0) {
        Fill(std::vector<Shape>{shape}, colour, grow);
    }
    // The shapes with a one-pixel outline of their union.
    void Outlined(const std::vector<Shape>& shapes, const Colour& fill, const Colour& edge) {
        Fill(shapes, edge, Px());
        Fill(shapes, fill);
    }

    Image Finish() const {
        Image image;
        image.Size = size_;
        for (const Colour& c : pixels_) {
            Rgba out;
            if (c.A > 0) {
                out.R = Byte(c.R / c.A);
                out.G = Byte(c.G / c.A);
                out.B = Byte(c.B / c.A);
                out.A = Byte(c.A);
            }
            image.Pixels.push_back(out);
        }
        return image;
    }

private:
    // Premultiplied inside the canvas.
    static void Over(Colour& dst, const Colour& src, double alpha) {
        dst.R = src.R * alpha + dst.R * (1 - alpha);
        dst.G = src.G * alpha + dst.G * (1 - alpha);
        dst.B = src.B * alpha + dst.B * (1 - alpha);
        dst.A = alpha + dst.A * (1 - alpha);
    }
    static std::uint8_t Byte(double v) {
        return static_cast<std::uint8_t>(std::clamp(static_cast<int>(std::lround(v * 255)), 0, 255));
    }

    int size_;
    Mirror mirror_ = Mirror::None;
    std::vector<Colour> pixels_;
};

// ---- Tray icons ------------------------------------------------------------------------------------

// The pad occupies x 1..15 and y 1..11, the button bars y 12..15.
constexpr double kPadX0 = 1, kPadY0 = 1, kPadX1 = 15, kPadY1 = 11;
constexpr double kPadCx = 8, kPadCy = 6;

void DrawPad(Canvas& c, int buttons) {
    c.Fill(Rect(kPadX0, kPadY0, kPadX1, kPadY1), kPadEdge);
    c.Fill(Rect(kPadX0 + c.Px(), kPadY0 + c.Px(), kPadX1 - c.Px(), kPadY1 - c.Px()), kPadFill);
    // Button bit 0x10 is the left bar, 0x20 the right one, 0x40 both.
    const bool left = (buttons & 0x5) != 0;
    const bool right = (buttons & 0x6) != 0;
    const double bars[2][2] = {{1, 7}, {9, 15}};
    for (int i = 0; i < 2; ++i) {
        const bool touched = i == 0 ? left : right;
        c.Fill(Rect(bars[i][0], 12, bars[i][1], 15), touched ? kBarTouchedEdge : kPadEdge);
        c.Fill(Rect(bars[i][0] + c.Px(), 12 + c.Px(), bars[i][1] - c.Px(), 15 - c.Px()),
               touched ? kBarTouched : kBarFill);
    }
}

void DrawSpots(Canvas& c, int touch) {
    std::vector<Shape> spots;
    if (touch >= 1 && touch <= 4) {
        static const double kRadius[] = {1.5, 2.2, 3.0, 3.8};
        spots.push_back(Circle(kPadCx, kPadCy, kRadius[touch - 1]));
    } else if (touch == 5) {
        spots.push_back(Circle(5.2, kPadCy, 2.1));
        spots.push_back(Circle(10.8, kPadCy, 2.1));
    } else if (touch == 6) {
        spots.push_back(Circle(4.2, 7.4, 1.75));
        spots.push_back(Circle(8, 4.0, 1.75));
        spots.push_back(Circle(11.8, 7.4, 1.75));
    }
    if (!spots.empty()) {
        c.Outlined(spots, kSpot, kSpotEdge);
    }
}

void DrawFinger(Canvas& c) {
    // A fingertip pressing the middle of the pad, coming in from the top right.
    const std::vector<Shape> contact = {Ring(kPadCx - 0.6, kPadCy + 1.6, 3.6, 2.5)};
    c.Fill(contact, kSpot);
    const std::vector<Shape> finger = {Capsule(14.5, -3, kPadCx, kPadCy, 2.5)};
    c.Outlined(finger, kSkin, kSkinEdge);
    c.Fill(Capsule(9.6, 3.4, 9.2, 4.4, 0.7), Hex(0xFFE6CC));
}

void DrawTrayState(Canvas& c, std::int32_t state) {
    const bool solvane = state >= 0x10 && state < 0x800;
    DrawPad(c, solvane ? (state >> 4) & 7 : 0);
    if (solvane) {
        DrawSpots(c, (state >> 8) & 7);
        return;
    }
    switch (state) {
    case 2:
        c.Outlined({Capsule(4, 2.8, 12, 9.2, 1.25), Capsule(12, 2.8, 4, 9.2, 1.25)}, kRed, kRedEdge);
        break;
    case 3:
        DrawFinger(c);
        break;
    case 4:
        // A light disc under the sign and no dark outline inside it: at 16 pixels an outlined ring
        // and bar run together into one dark blot.
        c.Fill(Circle(kPadCx, kPadCy, 3.8), Hex(0xFFFFFF, 0.7));
        c.Fill(Circle(kPadCx, kPadCy, 5.2), kRedEdge, c.Px());
        c.Fill(Circle(kPadCx, kPadCy, 3.6), Hex(0xFFFFFF, 0.7));
        c.Fill({Ring(kPadCx, kPadCy, 5.2, 3.6), Capsule(5.4, 3.4, 10.6, 8.6, 0.8)}, kRed);
        break;
    case 0x800:
        // On whole pixels at 16 so the bar stays sharp; a dark line on its inner side sets it off
        // from the pad.
        c.Fill(Rect(11, 2, 14, 10), kEdgeScrollEdge);
        c.Fill(Rect(11 + c.Px(), 2, 14, 10), kEdgeScroll);
        break;
    case 0x900:
        c.Fill(Rect(2, 7, 14, 10), kEdgeScrollEdge);
        c.Fill(Rect(2, 7 + c.Px(), 14, 10), kEdgeScroll);
        break;
    default:
        break;
    }
}

void DrawLogo(Canvas& c) {
    // A blue disc with a white touch ring and an orange contact point.
    c.Outlined({Circle(8, 8, 7.2)}, kLogoBlue, kLogoEdge);
    c.Fill(Ring(8, 8, 5.2, 3.6), kWhite);
    c.Fill(Circle(8, 8, 2.0), kOrange);
    c.Fill(Capsule(8, 0.8, 8, 2.4, 0.55), kWhite);
}

void DrawWindowIcon(Canvas& c) {
    // An open hand, fingers up, with a four-way arrow over its lower right.
    // Fingers a whole unit apart, so the outline between them survives at 16 pixels.
    const std::vector<Shape> hand = {
        Capsule(3.6, 9.0, 9.4, 9.0, 2.9),    Capsule(3.8, 10.0, 9.2, 11.6, 2.5),
        Capsule(2.6, 7.6, 2.6, 3.2, 0.75),   Capsule(5.1, 7.0, 5.1, 1.6, 0.75),
        Capsule(7.6, 7.0, 7.6, 1.2, 0.75),   Capsule(10.1, 7.6, 10.1, 2.4, 0.75),
        Capsule(11.4, 10.6, 14.0, 7.2, 0.9),
    };
    c.Outlined(hand, kSkin, kSkinEdge);
    const double cx = 11.5, cy = 11.5, arm = 3.9, head = 1.7, w = 0.55;
    const std::vector<Shape> arrow = {
        Rect(cx - arm + head * 0.6, cy - w, cx + arm - head * 0.6, cy + w),
        Rect(cx - w, cy - arm + head * 0.6, cx + w, cy + arm - head * 0.6),
        Polygon({cx - arm, cy, cx - arm + head, cy - head, cx - arm + head, cy + head}),
        Polygon({cx + arm, cy, cx + arm - head, cy - head, cx + arm - head, cy + head}),
        Polygon({cx, cy - arm, cx - head, cy - arm + head, cx + head, cy - arm + head}),
        Polygon({cx, cy + arm, cx - head, cy + arm - head, cx + head, cy + arm - head}),
    };
    c.Outlined(arrow, kArrowBlue, kWhite);
}

// ---- Cursors ---------------------------------------------------------------------------------------

void DrawMagnifier(Canvas& c, bool plus) {
    const double cx = 6.5, cy = 6.5;
    c.Fill({Capsule(10, 10, 14.6, 14.6, 1.35), Ring(cx, cy, 5.2, 3.6)}, kBlack, c.Px());
    c.Fill(Circle(cx, cy, 3.7), kLens);
    c.Fill({Capsule(10, 10, 14.6, 14.6, 1.35), Ring(cx, cy, 5.2, 3.6)}, kWhite);
    std::vector<Shape> sign = {Rect(cx - 2.2, cy - 0.5, cx + 2.2, cy + 0.5)};
    if (plus) {
        sign.push_back(Rect(cx - 0.5, cy - 2.2, cx + 0.5, cy + 2.2));
    }
    c.Fill(sign, kBlack);
}

// Two arrows chasing each other clockwise round the centre; the anticlockwise one is the mirror.
void DrawRotate(Canvas& c, bool clockwise) {
    c.SetMirror(clockwise ? Mirror::None : Mirror::LeftRight);
    const double cx = 8, cy = 8, outer = 6.0, inner = 4.2, mid = (outer + inner) / 2;
    std::vector<Shape> arrows;
    for (int k = 0; k < 2; ++k) {
        const double from = -kPi * 0.95 + k * kPi;
        const double span = kPi * 0.62;
        arrows.push_back(ArcBand(cx, cy, outer, inner, from, span));
        const double end = from + span;
        const double nx = std::cos(end), ny = std::sin(end); // outwards
        const double tx = -ny, ty = nx;                      // along the motion
        const double bx = cx + nx * mid, by = cy + ny * mid;
        arrows.push_back(Polygon(
            {bx + nx * 2.3, by + ny * 2.3, bx + tx * 2.9, by + ty * 2.9, bx - nx * 2.3, by - ny * 2.3}));
    }
    c.Fill(arrows, kBlack, c.Px());
    c.Fill(arrows, kWhite);
    c.Fill(Circle(cx, cy, 1.0), kBlack, c.Px());
    c.Fill(Circle(cx, cy, 1.0), kWhite);
}

// A bar with an arrow head at each end; the horizontal one is the vertical one mirrored on the
// diagonal.
void DrawEdgeArrow(Canvas& c, bool vertical) {
    c.SetMirror(vertical ? Mirror::None : Mirror::Diagonal);
    const std::vector<Shape> shape = {
        Rect(6.9, 4.4, 9.1, 11.6),
        Polygon({8, 0.8, 12.2, 5.0, 3.8, 5.0}),
        Polygon({8, 15.2, 12.2, 11.0, 3.8, 11.0}),
    };
    c.Fill(shape, kBlack, c.Px());
    c.Fill(shape, kWhite);
}

std::vector<ArtEntry> BuildArt() {
    struct Tray {
        int resource;
        std::int32_t state;
        const char* name;
    };
    // In resource order; the state is the one the tray table shows with the icon.
    static const Tray kTray[] = {
        {173, 1, "logo"},
        {227, 4, "pad disabled"},
        {228, 2, "error"},
        {229, 3, "finger on pad"},
        {230, 0, "pad"},
        {231, 0x900, "horizontal edge scroll"},
        {232, 0x800, "vertical edge scroll"},
        {233, 0x10, "left button"},
        {234, 0x20, "right button"},
        {235, 0x40, "both buttons"},
        {236, 0x100, "touch 1"},
        {237, 0x200, "touch 2"},
        {238, 0x300, "touch 3"},
        {239, 0x400, "touch 4"},
        {240, 0x210, "touch 2, left button"},
        {241, 0x220, "touch 2, right button"},
        {242, 0x240, "touch 2, both buttons"},
        {243, 0x500, "two fingers"},
        {244, 0x510, "two fingers, left button"},
        {245, 0x520, "two fingers, right button"},
        {246, 0x540, "two fingers, both buttons"},
        {247, 0x600, "three fingers"},
        {248, 0x610, "three fingers, left button"},
        {249, 0x620, "three fingers, right button"},
        {250, 0x640, "three fingers, both buttons"},
        {251, 0x440, "touch 4, both buttons"},
        {252, 0x110, "touch 1, left button"},
        {253, 0x310, "touch 3, left button"},
        {254, 0x410, "touch 4, left button"},
        {255, 0x120, "touch 1, right button"},
        {256, 0x320, "touch 3, right button"},
        {257, 0x420, "touch 4, right button"},
        {258, 0x140, "touch 1, both buttons"},
        {259, 0x340, "touch 3, both buttons"},
    };
    std::vector<ArtEntry> art;
    for (const Tray& t : kTray) {
        ArtEntry e;
        e.Resource = t.resource;
        e.Kind = t.resource == 173 ? ArtKind::Logo : ArtKind::TrayState;
        e.State = t.state;
        e.Name = t.name;
        art.push_back(e);
    }
    ArtEntry window;
    window.Resource = 144;
    window.Kind = ArtKind::Window;
    window.Name = "window icon";
    art.push_back(window);
    struct Cursor {
        int resource;
        ArtKind kind;
        std::int32_t variant;
        const char* name;
        int hotX, hotY;
    };
    // Magnifiers point with the lens centre, the others with the middle of the picture.
    static const Cursor kCursors[] = {
        {183, ArtKind::EdgeArrow, 0, "horizontal edge scroll", 16, 16},
        {184, ArtKind::Rotate, 0, "rotate left", 16, 16},
        {186, ArtKind::Rotate, 1, "rotate right", 16, 16},
        {188, ArtKind::EdgeArrow, 1, "vertical edge scroll", 16, 16},
        {189, ArtKind::Magnifier, 1, "zoom in", 13, 13},
        {190, ArtKind::Magnifier, 0, "zoom out", 13, 13},
    };
    for (const Cursor& k : kCursors) {
        ArtEntry e;
        e.Resource = k.resource;
        e.Cursor = true;
        e.Kind = k.kind;
        e.State = k.variant;
        e.Name = k.name;
        e.HotX = k.hotX;
        e.HotY = k.hotY;
        art.push_back(e);
    }
    return art;
}

} // namespace

const std::vector<ArtEntry>& AllArt() {
    static const std::vector<ArtEntry> kArt = BuildArt();
    return kArt;
}

const ArtEntry* FindArt(int resource, bool cursor) {
    for (const ArtEntry& e : AllArt()) {
        if (e.Resource == resource && e.Cursor == cursor) {
            return &e;
        }
    }
    return nullptr;
}

Image DrawArt(const ArtEntry& entry, int size) {
    Canvas c(std::max(1, size));
    switch (entry.Kind) {
    case ArtKind::TrayState:
        DrawTrayState(c, entry.State);
        break;
    case ArtKind::Logo:
        DrawLogo(c);
        break;
    case ArtKind::Window:
        DrawWindowIcon(c);
        break;
    case ArtKind::Magnifier:
        DrawMagnifier(c, entry.State != 0);
        break;
    case ArtKind::Rotate:
        DrawRotate(c, entry.State != 0);
        break;
    case ArtKind::EdgeArrow:
        DrawEdgeArrow(c, entry.State != 0);
        break;
    }
    return c.Finish();
}

} // namespace zyricons
