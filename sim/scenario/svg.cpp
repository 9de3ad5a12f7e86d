// The picture is plain SVG text, two panels side by side. Pad positions: one- and three-finger
// frames carry 12-bit positions, two-finger frames a coarser 9-bit field at a quarter of the scale
// (the driver matches the two by dividing by four), so those are scaled by 4 to share the panel; y
// grows upwards on the pad and downwards on the screen. The panel shows a nominal pad, grown to take
// in every position the scenario used.
#include "sim/scenario/svg.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <cstdio>

#include "sim/scenario/timeline_format.h"

namespace sim::scenario {
namespace {

constexpr double kPadW = 420;
constexpr double kPadH = 320;
constexpr double kMargin = 30;
constexpr double kPathW = 320;
constexpr double kNominalPadX = 1280;
constexpr double kNominalPadY = 900;

const char* FingerColour(int fingers) {
    return fingers == 1 ? "#1f77b4" : fingers == 2 ? "#2ca02c" : "#ff7f0e";
}

double Scaled(int v, int fingers) {
    return fingers == 2 ? v * 4.0 : v;
}

// Pad units to panel coordinates.
struct PadScale {
    double maxX = kNominalPadX;
    double maxY = kNominalPadY;
    double X(int x, int fingers) const { return kMargin + Scaled(x, fingers) / maxX * kPadW; }
    double Y(int y, int fingers) const { return kMargin + kPadH - Scaled(y, fingers) / maxY * kPadH; }
};

std::string Num(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", v);
    return buffer;
}

std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
    }
    return out;
}

} // namespace

std::string DrawSvg(const std::string& title, const std::vector<TimelineEntry>& timeline,
                    const std::vector<FrameRecord>& frames) {
    PadScale pad;
    for (const FrameRecord& r : frames) {
        for (int k = 0; k < r.frame.fingers && k < 3; ++k) {
            pad.maxX = std::max(pad.maxX, Scaled(r.frame.f[k].x, r.frame.fingers) + 20);
            pad.maxY = std::max(pad.maxY, Scaled(r.frame.f[k].y, r.frame.fingers) + 20);
        }
    }
    const double width = kMargin * 3 + kPadW + kPathW;
    const double height = kMargin * 2 + kPadH + 40;
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Num(width) + "\" height=\"" +
                      Num(height) + "\" font-family=\"sans-serif\" font-size=\"11\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += "<text x=\"" + Num(kMargin) + "\" y=\"18\" font-size=\"13\">" + Escape(title) + "</text>\n";
    svg += "<rect x=\"" + Num(kMargin) + "\" y=\"" + Num(kMargin) + "\" width=\"" + Num(kPadW) +
           "\" height=\"" + Num(kPadH) + "\" fill=\"#f4f4f4\" stroke=\"#444\" rx=\"8\"/>\n";
    svg += "<text x=\"" + Num(kMargin) + "\" y=\"" + Num(kMargin + kPadH + 16) +
           "\">pad: finger traces (blue 1, green 2, orange 3 fingers; red ring: palm)</text>\n";

    // Finger traces: one polyline per finger while the finger count stays the same.
    for (int finger = 0; finger < 3; ++finger) {
        std::string points;
        int count = 0;
        const auto flush = [&]() {
            if (!points.empty()) {
                svg += "<polyline fill=\"none\" stroke-width=\"2\" stroke=\"" +
                       std::string(FingerColour(count)) + "\" points=\"" + points + "\"/>\n";
            }
            points.clear();
        };
        for (const FrameRecord& r : frames) {
            const int fingers = r.frame.fingers;
            if (fingers <= finger || (fingers == 3 && finger > 0) || fingers != count) {
                flush();
                count = fingers;
            }
            if (fingers > finger && !(fingers == 3 && finger > 0)) {
                const Finger& f = r.frame.f[finger];
                points += Num(pad.X(f.x, fingers)) + "," + Num(pad.Y(f.y, fingers)) + " ";
                if (r.frame.palm || r.frame.width >= 12) {
                    svg += "<circle cx=\"" + Num(pad.X(f.x, fingers)) + "\" cy=\"" +
                           Num(pad.Y(f.y, fingers)) + "\" r=\"9\" fill=\"none\" stroke=\"#d62728\"/>\n";
                }
            }
        }
        flush();
    }

    // Event marks at the first finger's position when the event was set (or where it last was). A
    // run of the same event (scroll steps, repeated starts) is one mark with its count; finish events
    // and the indicator events are left out, they follow every step and every frame.
    double lastX = kMargin + kPadW / 2;
    double lastY = kMargin + kPadH / 2;
    std::size_t frameIndex = 0;
    std::map<std::pair<long, long>, int> labelRows;
    std::string runLabel;
    int runCount = 0;
    double runX = 0;
    double runY = 0;
    const auto flushRun = [&]() {
        if (runCount == 0) {
            return;
        }
        svg += "<circle cx=\"" + Num(runX) + "\" cy=\"" + Num(runY) + "\" r=\"4\" fill=\"#9467bd\"/>\n";
        const std::string text = runCount > 1 ? runLabel + " x" + std::to_string(runCount) : runLabel;
        // Labels near the same spot stack downwards instead of overwriting each other.
        const std::pair<long, long> cell{std::lround(runX / 40), std::lround(runY / 40)};
        const int row = labelRows[cell]++;
        svg += "<text x=\"" + Num(runX + 6) + "\" y=\"" + Num(runY - 6 + 12 * row) + "\" fill=\"#5b2c87\">" +
               Escape(text) + "</text>\n";
        runCount = 0;
    };
    for (const TimelineEntry& e : timeline) {
        if (e.kind != "event" || e.text.rfind("ZYRSolvane_", 0) == 0 ||
            e.text.rfind("ZYRScroll_Finish_", 0) == 0) {
            continue;
        }
        while (frameIndex < frames.size() && frames[frameIndex].time <= e.time) {
            const PadFrame& f = frames[frameIndex].frame;
            if (f.fingers > 0) {
                lastX = pad.X(f.f[0].x, f.fingers);
                lastY = pad.Y(f.f[0].y, f.fingers);
            }
            ++frameIndex;
        }
        std::string label = e.text;
        for (const char* stem : {"ZYRGesture_", "ZYRScroll_"}) {
            if (label.rfind(stem, 0) == 0) {
                label = label.substr(std::string(stem).size());
            }
        }
        if (runCount > 0 && label == runLabel) {
            ++runCount;
            continue;
        }
        flushRun();
        runLabel = label;
        runCount = 1;
        runX = lastX;
        runY = lastY;
    }
    flushRun();

    // Pointer path from the reports, scaled into its panel.
    std::vector<std::pair<long, long>> path{{0, 0}};
    for (const TimelineEntry& e : timeline) {
        if (e.kind == "report" && (e.report.Flags & MOUSE_MOVE_ABSOLUTE) == 0) {
            path.emplace_back(path.back().first + e.report.LastX, path.back().second + e.report.LastY);
        }
    }
    long minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (const auto& p : path) {
        minX = std::min(minX, p.first);
        maxX = std::max(maxX, p.first);
        minY = std::min(minY, p.second);
        maxY = std::max(maxY, p.second);
    }
    const double span = static_cast<double>(std::max<long>(std::max(maxX - minX, maxY - minY), 20));
    const double left = kMargin * 2 + kPadW;
    const double inner = kPathW - 20;
    const auto px = [&](long x) { return left + 10 + (x - minX) / span * inner; };
    const auto py = [&](long y) { return kMargin + 10 + (y - minY) / span * inner; };
    svg += "<rect x=\"" + Num(left) + "\" y=\"" + Num(kMargin) + "\" width=\"" + Num(kPathW) +
           "\" height=\"" + Num(kPathW) + "\" fill=\"none\" stroke=\"#bbb\"/>\n";
    svg += "<text x=\"" + Num(left) + "\" y=\"" + Num(kMargin + kPadH + 16) +
           "\">pointer path from the reports (" + std::to_string(path.size() - 1) +
           " reports; start: black dot)</text>\n";
    std::string points;
    for (const auto& p : path) {
        points += Num(px(p.first)) + "," + Num(py(p.second)) + " ";
    }
    svg += "<polyline fill=\"none\" stroke=\"#333\" stroke-width=\"1.5\" points=\"" + points + "\"/>\n";
    svg += "<circle cx=\"" + Num(px(0)) + "\" cy=\"" + Num(py(0)) + "\" r=\"3\" fill=\"black\"/>\n";
    svg += "</svg>\n";
    return svg;
}

} // namespace sim::scenario
