// The layout of a run's picture, computed apart from the SVG text so that tests can look at where
// everything went.
//
// Top: the pad with the finger traces and one label per gesture and stroke, the pointer path beside
// it (only when the reports moved the pointer) and a legend. Below: time lanes over one shared time
// axis, as a logic analyser shows signals: fingers (count and pressure), the buttons the class
// driver received, pointer motion, then one lane per kind of timeline entry that occurs (named
// events per family, then any other kind: registry, Plug and Play, power, the wire, and whatever
// user-mode kinds a run records). Scenario lines and expectations are marked on the axis.
//
// Everything the picture holds is bounded whatever the run: lane marks are gathered per pixel
// column (a mark carries how many entries fell on it), traces drop points closer than a pixel, and
// labels that find no free place are left out and counted. Every text is a box; the layout never
// lets two boxes intersect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/notebook/notebook.h"
#include "sim/scenario/scenario.h"

namespace sim::scenario {

// What the driver found out about the pad at detection, in pad units (y upwards), for drawing the
// pad as it is: its extent, the edge-scroll strips and the edge-motion frame.
struct PadOutline {
    bool known = false; // false: a nominal pad, grown to take in every position the run used
    int maxX = 0;
    int maxY = 0;
    bool edgeScroll = false;
    int scrollRightX = 0;  // the right strip: from here to the right edge
    int scrollBottomY = 0; // the bottom strip: from the bottom edge up to here
    bool edgeMotion = false;
    int motionLeft = 0; // the frame inside which no edge motion happens
    int motionRight = 0;
    int motionTop = 0;
    int motionBottom = 0;
};

struct PictureOptions {
    // The time window of the lanes and traces; without it, the whole run.
    bool hasFrom = false;
    bool hasTo = false;
    vclock::Time from = 0;
    vclock::Time to = 0;
    PadOutline pad;
};

// A text placed by its box: top-left corner, width and height as estimated for the font size.
struct TextBox {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    double size = 11;
    std::string text; // plain text, already free of markup and control bytes
    std::string colour = "#222";
    bool bold = false;
    std::string title; // the whole text when `text` is a shortened form of it (a tooltip); else empty
};

bool BoxesIntersect(const TextBox& a, const TextBox& b);

enum class ShapeKind { Line, Rect, Polyline, Polygon, Circle };

struct Shape {
    ShapeKind kind = ShapeKind::Line;
    std::vector<double> points; // Line: x1 y1 x2 y2; Rect: x y w h; Polyline, Polygon: x y pairs;
                                // Circle: cx cy r
    std::string stroke = "none";
    std::string fill = "none";
    double strokeWidth = 1;
    double opacity = 1;
    bool dashed = false;
};

// Entries that fell on one pixel column of a lane.
struct LaneMark {
    double x = 0;
    vclock::Time first = 0;
    vclock::Time last = 0;
    std::size_t count = 0;
    long dx = 0; // motion lane: summed motion; wire lane: bytes to the host
    long dy = 0;
    long wheel = 0;
    int step = 0; // scroll lane: the largest step
};

struct Lane {
    std::string key;   // "fingers", "buttons", "motion", an event family, or a timeline kind
    std::string title; // as the picture names it
    double top = 0;
    double height = 0;
    std::size_t entries = 0; // timeline entries (frames for "fingers") the lane shows
    std::vector<LaneMark> marks;
    std::size_t labelsLeftOut = 0;
};

struct PictureLayout {
    double width = 0;
    double height = 0;
    std::vector<Shape> shapes; // in drawing order, under the texts
    std::vector<TextBox> texts;
    std::vector<Lane> lanes;         // only lanes with entries, top to bottom
    std::vector<LaneMark> axisMarks; // scenario lines, notes and expectations
    vclock::Time axisFrom = 0;
    vclock::Time axisTo = 0;
    int folds = 0;                 // quiet stretches drawn narrow
    std::size_t padLabels = 0;     // gesture labels placed on the pad
    std::size_t strokes = 0;       // strokes in the window, numbered on the pad and on the time axis
    std::size_t labelsLeftOut = 0; // lane, axis and pad labels that found no place
    std::size_t pointsLeftOut = 0; // trace and path points dropped
    bool pointerPanel = false;
};

// The lanes a timeline entry belongs to: a report is in "motion" and, with a button change, in
// "buttons"; a named event in its family's lane ("gesture", "scroll", "solvane"; "event" for a
// name outside the table); notes and checks in none (they go on the axis); any other kind in the
// lane of that name (the wire's two directions share "wire").
std::vector<std::string> LanesOf(const TimelineEntry& entry);

PictureLayout LayoutPicture(const std::string& title, const std::vector<TimelineEntry>& timeline,
                            const std::vector<FrameRecord>& frames, const PictureOptions& options = {});

// A point in virtual time from the command line: a duration with its unit ("250ms", "1.5s") or a
// bare number of milliseconds.
bool ParsePictureTime(const std::string& word, vclock::Time* time);

// The character that the well-formed UTF-8 sequence at `text[at]` encodes, with the sequence's
// length; 0 for a byte that starts none (a stray continuation byte, an overlong or cut sequence,
// a surrogate, a value past U+10FFFF). Texts in a picture are UTF-8: a label may name a menu in
// any language.
std::size_t Utf8Char(const std::string& text, std::size_t at, std::uint32_t* character);

} // namespace sim::scenario
