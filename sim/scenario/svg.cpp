// The SVG text is written from the layout alone: shapes in order, then every text on top. Texts are
// placed by their boxes' top-left corners; the baseline sits a little under the box's top so that
// the glyphs fill the box the layout reserved.
#include "sim/scenario/svg.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "driver/device_context.h"

namespace sim::scenario {
namespace {

std::string Num(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", v);
    return buffer;
}

// Markup characters as entities, and every character beyond ASCII as a character reference, so
// that the file is ASCII whatever language its labels are in; a byte that is no UTF-8 becomes '?'.
std::string Escape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (static_cast<unsigned char>(c) < 0x80) {
            out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
            ++i;
            continue;
        }
        std::uint32_t character = 0;
        const std::size_t length = Utf8Char(text, i, &character);
        if (length == 0 || character < 0xa0) {
            out += '?';
            i += length > 0 ? length : 1;
            continue;
        }
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "&#x%X;", static_cast<unsigned>(character));
        out += buffer;
        i += length;
    }
    return out;
}

// The stroke colour comes last, right before a shape's geometry follows for lines with points.
std::string Paint(const Shape& s) {
    std::string out = " fill=\"" + s.fill + "\"";
    if (s.stroke != "none" && s.strokeWidth != 1) {
        out += " stroke-width=\"" + Num(s.strokeWidth) + "\"";
    }
    if (s.opacity < 1) {
        out += " opacity=\"" + Num(s.opacity) + "\"";
    }
    if (s.dashed) {
        out += " stroke-dasharray=\"3,2\"";
    }
    return out + " stroke=\"" + s.stroke + "\"";
}

std::string Points(const std::vector<double>& p) {
    std::string out;
    for (std::size_t i = 0; i + 1 < p.size(); i += 2) {
        out += (i == 0 ? "" : " ") + Num(p[i]) + "," + Num(p[i + 1]);
    }
    return out;
}

} // namespace

std::string RenderSvg(const PictureLayout& layout) {
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Num(layout.width) +
                      "\" height=\"" + Num(layout.height) + "\" viewBox=\"0 0 " + Num(layout.width) + " " +
                      Num(layout.height) + "\" font-family=\"DejaVu Sans, Verdana, sans-serif\">\n";
    for (const Shape& s : layout.shapes) {
        const std::vector<double>& p = s.points;
        switch (s.kind) {
        case ShapeKind::Line:
            if (p.size() == 4) {
                svg += "<line x1=\"" + Num(p[0]) + "\" y1=\"" + Num(p[1]) + "\" x2=\"" + Num(p[2]) +
                       "\" y2=\"" + Num(p[3]) + "\"" + Paint(s) + "/>\n";
            }
            break;
        case ShapeKind::Rect:
            if (p.size() == 4) {
                svg += "<rect x=\"" + Num(p[0]) + "\" y=\"" + Num(p[1]) + "\" width=\"" + Num(p[2]) +
                       "\" height=\"" + Num(p[3]) + "\"" + Paint(s) + "/>\n";
            }
            break;
        case ShapeKind::Polyline:
            svg += "<polyline" + Paint(s) + " points=\"" + Points(p) + "\"/>\n";
            break;
        case ShapeKind::Polygon:
            svg += "<polygon" + Paint(s) + " points=\"" + Points(p) + "\"/>\n";
            break;
        case ShapeKind::Circle:
            if (p.size() == 3) {
                svg += "<circle cx=\"" + Num(p[0]) + "\" cy=\"" + Num(p[1]) + "\" r=\"" + Num(p[2]) + "\"" +
                       Paint(s) + "/>\n";
            }
            break;
        }
    }
    for (const TextBox& t : layout.texts) {
        svg += "<text x=\"" + Num(t.x + 1) + "\" y=\"" + Num(t.y + t.size * 0.98) + "\" font-size=\"" +
               Num(t.size) + "\" fill=\"" + t.colour + "\"" + (t.bold ? " font-weight=\"bold\"" : "") + ">" +
               (t.title.empty() ? std::string() : "<title>" + Escape(t.title) + "</title>") + Escape(t.text) +
               "</text>\n";
    }
    svg += "</svg>\n";
    return svg;
}

PadOutline PadOutlineOf(Notebook& notebook) {
    PadOutline out;
    PDEVICE_OBJECT filter = notebook.FilterDevice();
    if (filter == nullptr || filter->DeviceExtension == nullptr) {
        return out;
    }
    const DeviceContext* context = static_cast<const DeviceContext*>(filter->DeviceExtension);
    const PadGeometry& g = context->Geometry;
    const UCHAR* block = context->SettingsBlock;
    // The size the pad reported, or else the frame its edge zones imply, or else the nominal pad.
    out.maxX = g.PadMaxX > 0          ? static_cast<int>(g.PadMaxX)
               : g.EdgeZoneRight > 0  ? static_cast<int>(g.EdgeZoneRight + g.EdgeZoneLeft)
               : g.EdgeScrollX[0] > 0 ? static_cast<int>(g.EdgeScrollX[0] + 32)
                                      : 1280;
    out.maxY = g.PadMaxY > 0       ? static_cast<int>(g.PadMaxY)
               : g.EdgeZoneTop > 0 ? static_cast<int>(g.EdgeZoneTop + g.EdgeZoneBottom)
                                   : 900;
    out.known = out.maxX > 0 && out.maxY > 0;
    // Settings block bytes: 44/45 the edge-scroll areas (0..4), 66/67 whether the pad does edge
    // motion and edge scrolling.
    if (block[67] != 0) {
        out.edgeScroll = true;
        out.scrollRightX = static_cast<int>(g.EdgeScrollX[std::min<int>(4, block[44])]);
        out.scrollBottomY = static_cast<int>(g.EdgeScrollY[std::min<int>(4, block[45])]);
    }
    if (block[66] != 0 && g.EdgeZoneRight > g.EdgeZoneLeft && g.EdgeZoneTop > g.EdgeZoneBottom) {
        out.edgeMotion = true;
        out.motionLeft = static_cast<int>(g.EdgeZoneLeft);
        out.motionRight = static_cast<int>(g.EdgeZoneRight);
        out.motionTop = static_cast<int>(g.EdgeZoneTop);
        out.motionBottom = static_cast<int>(g.EdgeZoneBottom);
    }
    return out;
}

std::string DrawSvg(const std::string& title, const std::vector<TimelineEntry>& timeline,
                    const std::vector<FrameRecord>& frames, const PictureOptions& options) {
    return RenderSvg(LayoutPicture(title, timeline, frames, options));
}

} // namespace sim::scenario
