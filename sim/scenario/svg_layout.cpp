// Pad positions: one- and three-finger frames carry 12-bit positions, two-finger frames a coarser
// 9-bit field at a quarter of the scale (the driver matches the two by dividing by four), so those
// are scaled by 4 to share the panel; y grows upwards on the pad and downwards on the screen. The
// panel shows a nominal pad, grown to take in every position the run used.
//
// The time axis keeps every stretch with something in it at one common scale and draws each quiet
// stretch between them as a narrow hatched fold, so a thirty-second run with three strokes still
// gives each stroke room. Text widths are estimated generously for a common sans-serif face, so a
// renderer's real glyphs stay inside the boxes the layout keeps apart.
#include "sim/scenario/svg_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <map>

#include "shared/event_names.h"
#include "sim/icon_art/icon_art.h"

namespace sim::scenario {
namespace {

// All lengths here are SVG user units. The picture is always kWidth wide, and only its height
// grows with the lanes and labels placed. The pad panel covers x 64 to 484 and y 48 to 348.
constexpr double kWidth = 1180;
constexpr double kTitleTop = 8;
// kPadLeft and kPadTop also anchor the pad's unit labels, which are placed to the left of and
// under this corner.
constexpr double kPadLeft = 64;
constexpr double kPadTop = 48;
constexpr double kPadW = 420;
constexpr double kPadH = 300;
// The pointer panel starts kPathGap to the right of the pad panel's full width (64 + 420 + 44 =
// 528), even when the pad itself is drawn narrower.
constexpr double kPathGap = 44;
constexpr double kPathSize = 260;
constexpr double kLegendGap = 36;
// The plot runs from x 150 to 1156, which is 1006 pixel columns. TimeAxis::Column and FingersLane
// keep one slot per column, and the gutter to the left holds the lane titles.
constexpr double kPlotLeft = 150;
constexpr double kPlotRight = kWidth - 24;
// Each fold takes this width out of the plot. With three segments, 1006 - 2 * 26 = 954 pixels
// remain for the time itself.
constexpr double kFoldW = 26;
constexpr double kLaneGap = 6;
// kRowH is the step between label rows under a lane or under the axis. A lane with labels grows by
// kRowH for each row it used, up to kLabelRows rows (kAxisLabelRows for the axis).
constexpr double kRowH = 13;
constexpr int kLabelRows = 3;
constexpr int kAxisLabelRows = 4;
constexpr double kLabelSize = 10;
// Entries closer than this many pixels to the entry before them, within one axis segment, share
// one burst label.
constexpr double kClusterGapPx = 40;
// BuildAxis doubles its merge gap until the axis has no more than kMaxSegments stretches, so it
// has at most 23 folds.
constexpr std::size_t kMaxSegments = 24;
// Once this many lanes exist, a kind missing from kLaneStyles goes into a shared "other" lane.
// Kinds from the table always get a lane of their own.
constexpr std::size_t kMaxLanes = 24;
// These caps bound the output size. Whatever passes a cap is counted in labelsLeftOut or
// pointsLeftOut, and Footer reports it.
constexpr std::size_t kMaxPadLabels = 60;
constexpr std::size_t kMaxTracePoints = 6000;
constexpr std::size_t kMaxPathPoints = 3000;
constexpr std::size_t kMaxPadDots = 400;
// kLabelChars is the character limit for a label on the pad and for the text of a failed
// expectation on the axis.
constexpr std::size_t kLabelChars = 44;
// What a lane's label shows of one text of the kinds that name things at length (a menu, a started
// program, an install step); other lanes' labels are short names.
constexpr std::size_t kLongLabelChars = 96;
// Labels in the other lanes are cut to 26 characters. Clean counts characters, so a label can take
// more bytes than this.
constexpr std::size_t kShortLabelChars = 26;
// The most of a text a tooltip holds.
constexpr std::size_t kTooltipChars = 600;
constexpr std::size_t kMaxStrokeMarks = 60; // numbered strokes on the pad and on the axis
constexpr std::size_t kMaxArrows = 200;
constexpr std::size_t kMaxGlyphs = 48; // per state lane
// The side of a tray or cursor picture in pixels. A state band is kGlyph + 4 high, so a picture
// fits in it with 2 pixels to spare on each side.
constexpr double kGlyph = 16;
// The nominal pad size, used when no PadOutline is known. Even then it only grows, never shrinks,
// to fit the positions the run used.
constexpr double kNominalPadX = 1280;
constexpr double kNominalPadY = 900;
// Each time that holds a stretch open covers 40 ms before it and 100 ms after it, clipped to the
// window.
constexpr vclock::Time kContextBefore = 40 * vclock::kMillisecond;
constexpr vclock::Time kContextAfter = 100 * vclock::kMillisecond;
// Stretches closer than kFoldGap merge rather than fold. A quiet gap of 300 ms stays on the axis,
// while one of 500 ms becomes a fold.
constexpr vclock::Time kFoldGap = 400 * vclock::kMillisecond;

// One colour per finger count: 1 is blue, 2 is green, and any other count is orange. Traces, the
// fingers lane and the legend all use this mapping, so they agree.
const char* FingerColour(int fingers) {
    return fingers == 1 ? "#1f77b4" : fingers == 2 ? "#2ca02c" : "#ff7f0e";
}

// key is matched against the lane names LanesOf gives. labels decides whether MarkLane puts burst
// labels under its ticks or draws ticks only.
struct LaneStyle {
    const char* key;
    const char* title;
    const char* colour;
    bool labels;
};

// Lane order and looks. A kind outside this table still gets a lane, after these, named by itself.
const LaneStyle kLaneStyles[] = {
    {"fingers", "fingers", "#1f77b4", false},
    {"buttons", "buttons", "#444", false},
    {"motion", "pointer dx / dy", "#1f77b4", false},
    {"gesture", "gesture events", "#7b3fa0", true},
    {"scroll", "scroll events", "#1d7f5f", true},
    {"solvane", "Solvane events", "#9a6a12", true},
    {"event", "other events", "#666", true},
    {"action", "hook actions", "#c0392b", true},
    {"input", "input", "#8e44ad", true},
    {"broadcast", "broadcasts", "#2c7bb6", true},
    {"timer", "timers", "#7f8c8d", true},
    {"tray", "tray", "#d35400", true},
    {"cursor", "gesture cursor", "#16a085", true},
    {"shell", "shell", "#34495e", true},
    {"msgbox", "message boxes", "#b03a2e", true},
    {"dialog", "dialogs", "#5d6d7e", true},
    {"ctrl", "control center", "#4a4a4a", true},
    {"install", "installation", "#1b4f72", true},
    {"device", "device setup", "#2e4053", true},
    {"file", "files", "#6e2c00", true},
    {"process", "processes", "#512e5f", true},
    {"box", "message boxes", "#b03a2e", true},
    {"restart", "restarts", "#922b21", true},
    {"registry", "registry", "#6c5b7b", true},
    {"pnp", "Plug and Play", "#355c7d", true},
    {"power", "power", "#c06c84", true},
    {"wire", "aux wire", "#999", false},
};

// A linear search of the static table. The pointer stays valid for the whole program. On nullptr,
// Lanes titles the lane with its cleaned key and draws it in #555.
const LaneStyle* StyleOf(const std::string& key) {
    for (const LaneStyle& style : kLaneStyles) {
        if (key == style.key) {
            return &style;
        }
    }
    return nullptr;
}

// The table position serves as the sort rank for lanes. -1 marks an unknown key, which
// CollectLanes treats as 1000 so that it sorts after every table entry.
int StyleIndex(const std::string& key) {
    for (std::size_t i = 0; i < sizeof kLaneStyles / sizeof kLaneStyles[0]; ++i) {
        if (key == kLaneStyles[i].key) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Printable characters only (a note or a registry value may carry anything: a control character
// or a byte that is no UTF-8 becomes '?'), cut to `limit` characters.
std::string Clean(const std::string& text, std::size_t limit) {
    // Clean counts characters, not bytes: a multi-byte UTF-8 character counts once, and so does
    // each invalid byte.
    std::string out;
    std::size_t characters = 0;
    std::size_t cut = std::string::npos; // where the text ends if it is shortened
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t c = 0;
        const std::size_t length = Utf8Char(text, i, &c);
        // The output size is recorded when limit - 3 characters have been copied, so that the kept
        // part plus "..." makes exactly limit characters. With limit 10 and a 12-character text, 7
        // characters are kept and "..." is added. A limit of 3 or less keeps only "...".
        if (characters == (limit > 3 ? limit - 3 : 0)) {
            cut = out.size();
        }
        // Printable means ASCII 0x20 to 0x7e, or anything from U+00A0 up except U+FFFE and U+FFFF.
        // DEL and the C1 controls 0x80 to 0x9f become '?'.
        const bool printable =
            length > 0 && ((c >= 0x20 && c < 0x7f) || (c >= 0xa0 && c != 0xfffe && c != 0xffff));
        // A printable character is copied as its original bytes. An undecodable byte becomes one
        // '?' and advances by one byte, so decoding resynchronises at the next byte.
        out += printable ? text.substr(i, length) : std::string("?");
        i += length > 0 ? length : 1;
        ++characters;
    }
    // The text is cut only when it has more than limit characters. A text of exactly limit
    // characters is kept whole.
    if (characters > limit) {
        out = out.substr(0, cut) + "...";
    }
    return out;
}

// `text` cut to `limit` as Clean cuts it; when that shortens it, `whole` gets the whole text (for
// a tooltip), after what it holds already.
std::string Shorten(const std::string& text, std::size_t limit, std::string* whole) {
    // Both versions are cleaned. They differ only when the text is longer than limit, and only
    // then does the tooltip take the longer text.
    const std::string out = Clean(text, limit);
    const std::string all = Clean(text, kTooltipChars);
    // Once the tooltip holds kTooltipChars bytes it takes nothing more. A second call with the
    // same `whole` appends after "; ", which lets one burst label collect the texts of both the
    // keys it shows.
    if (out != all && whole != nullptr && whole->size() < kTooltipChars) {
        *whole += (whole->empty() ? "" : "; ") + all;
    }
    return out;
}

// Lanes whose entries name things at length, whose labels get the long limit.
bool LongTextLane(const std::string& lane) {
    // This list decides between kLongLabelChars (96) and kShortLabelChars (26) in BurstLabels.
    // "menu" is listed here although kLaneStyles has no style for it.
    static const char* const kLanes[] = {"menu",   "shell", "install", "device", "file",   "process",
                                         "msgbox", "box",   "dialog",  "ctrl",   "restart"};
    return std::any_of(std::begin(kLanes), std::end(kLanes), [&](const char* k) { return lane == k; });
}

double TextWidth(const std::string& text, double size) {
    double em = 0;
    for (char c : text) {
        if ((static_cast<unsigned char>(c) & 0xc0) == 0x80) {
            continue; // a character's further bytes: counted with its first
        } else if (c == 'm' || c == 'w' || c == 'M' || c == 'W' || c == '@') {
            em += 1.0;
        } else if (c >= 'A' && c <= 'Z') {
            em += 0.78;
        } else if (c >= 'a' && c <= 'z') {
            em += 0.63;
        } else if (c >= '0' && c <= '9') {
            em += 0.65;
        } else if (c == ' ' || c == '.' || c == ',' || c == ':' || c == ';' || c == '|' || c == '\'') {
            em += 0.36;
        } else {
            em += 0.7;
        }
    }
    return em * size + 2;
}

// Only two-finger positions are multiplied by 4. A two-finger x of 200 is drawn at 800 pad units,
// the same place a one-finger x of 800 would take.
double Scaled(int v, int fingers) {
    return fingers == 2 ? v * 4.0 : v;
}

// The unit depends on the step. Seconds are used when the step is at least a second, or when the
// time is at least a second and the step at least a millisecond. The loop adds one decimal for
// each factor of ten the step lies below a second, at most three: with a 50 ms step, 1.25 s prints
// as "1.25 s". With a 1 ms step, 12.3456 s prints as "12.346 s" and 0.5 s as "500 ms".
std::string FormatSeconds(vclock::Time t, vclock::Time step) {
    char buffer[48];
    const double ms = static_cast<double>(t) / vclock::kMillisecond;
    if (step >= vclock::kSecond || (t >= vclock::kSecond && step >= vclock::kMillisecond)) {
        int decimals = 0;
        for (vclock::Time s = step; s < vclock::kSecond && decimals < 3; s *= 10) {
            ++decimals;
        }
        std::snprintf(buffer, sizeof buffer, "%.*f s", decimals, ms / 1000);
    } else if (step >= vclock::kMillisecond) {
        std::snprintf(buffer, sizeof buffer, "%.0f ms", ms);
    } else {
        std::snprintf(buffer, sizeof buffer, "%.3f ms", ms);
    }
    return buffer;
}

// Fold lengths are rounded more coarsely as they grow: 12.4 s gives "12 s", 2.34 s gives "2.3 s",
// and 640 ms gives "640 ms".
std::string FormatLength(vclock::Time length) {
    char buffer[48];
    const double ms = static_cast<double>(length) / vclock::kMillisecond;
    if (length >= 10 * vclock::kSecond) {
        std::snprintf(buffer, sizeof buffer, "%.0f s", ms / 1000);
    } else if (length >= vclock::kSecond) {
        std::snprintf(buffer, sizeof buffer, "%.1f s", ms / 1000);
    } else {
        std::snprintf(buffer, sizeof buffer, "%.0f ms", ms);
    }
    return buffer;
}

// The short name without its family's prefix; scroll steps keep their direction only.
std::string EventLabel(const std::string& name, int* step) {
    *step = 0;
    // The stems are tried in turn on the label already shortened, so at most one of them matches a
    // name that carries only one family prefix.
    std::string label = name;
    for (const char* stem : {"ZYRGesture_", "ZYRScroll_", "ZYRSolvane_"}) {
        const std::string prefix = stem;
        if (label.rfind(prefix, 0) == 0) {
            label = label.substr(prefix.size());
        }
    }
    // Only scroll events, and not their Finish_ ones, have a trailing "_<digits>" read as a step.
    // "ZYRScroll_Down_12" gives the label "Down" with step 12. A name with nothing after its last
    // underscore keeps its label, and its step stays 0.
    if (name.rfind("ZYRScroll_", 0) == 0 && label.rfind("Finish_", 0) != 0) {
        const std::size_t underscore = label.rfind('_');
        // The underscore must be followed by at least one character, and all of those characters
        // must be digits. Otherwise the label stays as it is.
        if (underscore != std::string::npos && underscore + 1 < label.size() &&
            label.find_first_not_of("0123456789", underscore + 1) == std::string::npos) {
            *step = std::atoi(label.c_str() + underscore + 1);
            label = label.substr(0, underscore);
        }
    }
    return label;
}

// EventFamily scans every group's short names, from 1 to EventCount inclusive. A group's number
// indexes kFamilies, so groups 0, 1 and 2 map to gesture, scroll and solvane. A name found in no
// group goes to the "event" lane.
std::string EventFamily(const std::string& name) {
    static const char* const kFamilies[] = {"gesture", "scroll", "solvane"};
    for (std::uint32_t g = 0; g < zyr::kEventGroupCount; ++g) {
        const auto group = static_cast<zyr::EventGroup>(g);
        for (std::uint32_t n = 1; n <= zyr::EventCount(group); ++n) {
            const char* shortName = zyr::EventShortName(group, n);
            if (shortName != nullptr && name == shortName) {
                return kFamilies[g];
            }
        }
    }
    return "event";
}

// The resource a tray or cursor entry puts in effect ("added 230", "icon 236", "shape 186"), or 0
// for the icon deleted, the normal cursor and any text of another form.
int StateResource(const std::string& lane, const std::string& text) {
    // A cursor entry must use the prefix "shape ", and a tray entry must use "added " or "icon ".
    // One to six digits must follow, and nothing else. A cursor's "shape 186" gives 186, while
    // "icon 1234567" and "icon 12a" both give 0.
    const char* const prefixes[] = {"added ", "icon ", "shape "};
    for (const char* prefix : prefixes) {
        const std::string p = prefix;
        if ((lane == "cursor") != (p == "shape ") || text.rfind(p, 0) != 0 || text.size() == p.size() ||
            text.size() > p.size() + 6 ||
            text.find_first_not_of("0123456789", p.size()) != std::string::npos) {
            continue;
        }
        return std::atoi(text.c_str() + p.size());
    }
    return 0;
}

// "236 touch 1", "186 rotate right", "no icon", "normal"; empty for a text of another form.
std::string StateName(const std::string& lane, const TimelineEntry& entry, const zyricons::ArtEntry** art) {
    *art = nullptr;
    // Resource 0 covers three cases: the deleted tray icon, the normal cursor, and any other text.
    // Only the first two have a name here.
    const int resource = StateResource(lane, entry.text);
    if (resource == 0) {
        if (lane == "tray" && entry.text == "deleted") {
            return "no icon";
        }
        return lane == "cursor" && entry.text == "normal" ? "normal" : "";
    }
    *art = zyricons::FindArt(resource, lane == "cursor");
    return std::to_string(resource) + (*art != nullptr ? std::string(" ") + (*art)->Name : std::string());
}

// A light tint of what the icon shows, so that a run of states reads at a glance even where the
// bands are too narrow for their pictures.
const char* StateTint(const std::string& lane, const TimelineEntry& entry, const zyricons::ArtEntry* art) {
    // A cursor band is tinted only while a shaped cursor is in effect. The normal cursor and
    // unparsed texts get no band.
    if (lane == "cursor") {
        return StateResource(lane, entry.text) != 0 ? "#d2efe8" : nullptr;
    }
    // A tray entry without art is tinted grey, unless the icon was deleted, in which case no band
    // is drawn.
    if (art == nullptr) {
        return entry.text == "deleted" ? nullptr : "#ececec";
    }
    const std::int32_t state = art->State;
    if (art->Kind == zyricons::ArtKind::Logo) {
        return "#d6e1f4";
    }
    // The state tests run in this order, and the first match wins. For example, 0x800 gets the
    // cyan tint before the test of bits 8 to 10 could give it the blue one.
    if (state == 2 || state == 4) {
        return "#f6d3d3";
    }
    if (state == 3) {
        return "#f6e4d0";
    }
    if (state == 0x800 || state == 0x900) {
        return "#cdf3f7";
    }
    if (((state >> 8) & 7) != 0) {
        return "#d6e3fa";
    }
    return ((state >> 4) & 7) != 0 ? "#fbefb5" : "#e8e8e8";
}

// What a lane's label says about one entry; entries with the same key are counted together.
std::string LabelKey(const std::string& lane, const TimelineEntry& entry, int* step) {
    *step = 0;
    // Event entries group by their short label and carry the scroll step back to the caller. Steps
    // are therefore counted together, and BurstLabels shows them as a step range.
    if (entry.kind == "event") {
        return EventLabel(entry.text, step);
    }
    // Tray and cursor entries group by their state name. When no state name applies, they group by
    // their raw text.
    if (lane == "tray" || lane == "cursor") {
        const zyricons::ArtEntry* art = nullptr;
        const std::string name = StateName(lane, entry, &art);
        return name.empty() ? entry.text : name;
    }
    if (lane == "registry") {
        // "set [KEY] "Name"=value": the operation and the value's name, or the key's last part.
        const std::string op = entry.text.substr(0, entry.text.find(' '));
        const std::size_t quote = entry.text.find("] \"");
        if (quote != std::string::npos) {
            const std::size_t end = entry.text.find('"', quote + 3);
            // Without a closing quote, at most 24 bytes of the value's name are kept.
            return op + " " + entry.text.substr(quote + 3, end == std::string::npos ? 24 : end - quote - 3);
        }
        const std::size_t close = entry.text.rfind(']');
        // With no quoted name, the key's last path part is used: "delete [HKLM\Soft\Foo]" gives
        // "delete Foo". Text without a backslash inside the brackets gives only the operation.
        const std::size_t slash = entry.text.rfind('\\', close);
        if (close != std::string::npos && slash != std::string::npos && slash < close) {
            return op + " " + entry.text.substr(slash + 1, close - slash - 1);
        }
        return op;
    }
    return entry.text;
}

// A stretch of time [t0, t1] and the pixels [x0, x1] it is drawn on. Between two consecutive
// segments lies a fold of kFoldW pixels.
struct Segment {
    vclock::Time t0 = 0;
    vclock::Time t1 = 0;
    double x0 = 0;
    double x1 = 0;
};

class TimeAxis {
public:
    std::vector<Segment> segments;

    // X maps a time linearly within its segment. With a segment of 0 to 100 ms drawn at x 150 to
    // 650, 25 ms maps to 275. A time before the first segment maps to that segment's start, and a
    // time in a fold maps to the fold's middle, because the next x0 lies kFoldW past the previous
    // x1. A time after the axis maps to the axis end.
    double X(vclock::Time t) const {
        if (segments.empty()) {
            return kPlotLeft;
        }
        for (const Segment& s : segments) {
            if (t < s.t0) {
                return &s == &segments.front() ? s.x0 : s.x0 - kFoldW / 2;
            }
            if (t <= s.t1) {
                const double span = static_cast<double>(s.t1 - s.t0);
                return span <= 0 ? s.x0 : s.x0 + static_cast<double>(t - s.t0) / span * (s.x1 - s.x0);
            }
        }
        return segments.back().x1;
    }
    // The index of the segment a time lies in or, inside a fold, of the segment after it.
    std::size_t SegmentIndex(vclock::Time t) const {
        // Segments are walked until one ends at or after t. A time past the last segment returns
        // the last index.
        std::size_t i = 0;
        while (i + 1 < segments.size() && t > segments[i].t1) {
            ++i;
        }
        return i;
    }
    // The pixel column of a time, as an index from the plot's left edge.
    int Column(vclock::Time t) const {
        // Column truncates the x offset and clamps it to 0 through 1005. Every time therefore has
        // a valid slot in FingersLane's arrays and in ColumnMarks' map.
        const int width = static_cast<int>(kPlotRight - kPlotLeft);
        return std::clamp(static_cast<int>(X(t) - kPlotLeft), 0, width - 1);
    }
};

// Merge expects times sorted ascending. With a gap of 400 ms, times of 1.00 s and 1.30 s open
// [0.96, 1.10] and [1.26, 1.40], and these merge into [0.96, 1.40] because 1.26 <= 1.50. A time of
// 2.00 s opens [1.96, 2.10]. That start is past 1.80, so a fold lies between 1.40 and 1.96.
std::vector<Segment> Merge(const std::vector<vclock::Time>& times, vclock::Time gap, vclock::Time lo,
                           vclock::Time hi) {
    std::vector<Segment> out;
    for (vclock::Time t : times) {
        // The subtraction happens only when t exceeds kContextBefore, so the start never goes
        // below zero. It also never goes below lo.
        const vclock::Time start = std::max(lo, t > kContextBefore ? t - kContextBefore : 0);
        const vclock::Time end = std::min(hi, t + kContextAfter);
        if (!out.empty() && start <= out.back().t1 + gap) {
            out.back().t1 = std::max(out.back().t1, end);
        } else {
            // When hi lies before start, the new segment gets zero length rather than ending
            // before it starts.
            out.push_back({start, std::max(start, end), 0, 0});
        }
    }
    return out;
}

// Builder appends to the layout, in the order RenderSvg draws. Place keeps a text only when it
// overlaps no text already placed, so the texts placed first win space. Shapes are never checked
// for overlap.
class Builder {
public:
    explicit Builder(PictureLayout* out) : out_(out) {}

    TextBox Text(double x, double y, const std::string& text, double size = 11,
                 const std::string& colour = "#222") const {
        TextBox box;
        box.x = x;
        box.y = y;
        box.size = size;
        box.text = text;
        box.w = TextWidth(text, size);
        // A box is 1.3 times the font size high. RenderSvg sets the baseline at 0.98 of the size,
        // so the glyphs stay inside this height.
        box.h = size * 1.3;
        box.colour = colour;
        return box;
    }
    bool Free(const TextBox& box) const {
        for (const TextBox& placed : out_->texts) {
            if (BoxesIntersect(placed, box)) {
                return false;
            }
        }
        return true;
    }
    bool Place(const TextBox& box) {
        if (!Free(box)) {
            return false;
        }
        out_->texts.push_back(box);
        return true;
    }
    void Add(ShapeKind kind, std::vector<double> points, const std::string& stroke, const std::string& fill,
             double width = 1, double opacity = 1, bool dashed = false) {
        Shape shape;
        shape.kind = kind;
        shape.points = std::move(points);
        shape.stroke = stroke;
        shape.fill = fill;
        shape.strokeWidth = width;
        shape.opacity = opacity;
        shape.dashed = dashed;
        out_->shapes.push_back(std::move(shape));
    }
    void Line(double x1, double y1, double x2, double y2, const std::string& colour, double width = 1,
              double opacity = 1) {
        Add(ShapeKind::Line, {x1, y1, x2, y2}, colour, "none", width, opacity);
    }
    void Rect(double x, double y, double w, double h, const std::string& fill, double opacity = 1,
              const std::string& stroke = "none") {
        Add(ShapeKind::Rect, {x, y, w, h}, stroke, fill, 1, opacity);
    }

private:
    PictureLayout* out_;
};

// PadScale maps pad units to picture coordinates, with the pad's y turned upwards. With the
// defaults, x 640 maps to 64 + 640 / 1280 * 420 = 274, and y 0 maps to the panel's bottom edge at
// 348.
struct PadScale {
    double maxX = kNominalPadX;
    double maxY = kNominalPadY;
    double w = kPadW; // the pad's drawing: its real shape when known, else the whole panel
    double h = kPadH;
    double X(double x) const { return kPadLeft + x / maxX * w; }
    double Y(double y) const { return kPadTop + h - y / maxY * h; }
};

// One lane's entries in time order.
struct LaneData {
    // key is the lane's name, as given by LanesOf or as forced by the fingers lane or the "other"
    // overflow.
    std::string key;
    std::vector<const TimelineEntry*> entries;
};

// The Layouter holds references to its inputs, so the inputs must outlive it. It fills out_ in one
// pass: the axis is built first, then the panels are placed, then the lanes, the axis and the
// footer, moving downwards.
class Layouter {
public:
    Layouter(const std::string& title, const std::vector<TimelineEntry>& timeline,
             const std::vector<FrameRecord>& frames, const PictureOptions& options)
        : title_(title), timeline_(timeline), frames_(frames), options_(options), b_(&out_) {}

    // Run must be called only once, because it moves out_ away at the end.
    PictureLayout Run() {
        SelectWindow();
        BuildAxis();
        out_.width = kWidth;
        // This rectangle is the first shape, so it is drawn under everything else. Lane shading is
        // inserted right after it at laneShadeIndex_, and the rectangle's size is set only once
        // the final height is known.
        b_.Rect(0, 0, kWidth, 1, "white"); // replaced below by the full background
        const TextBox title = b_.Text(10, kTitleTop, Clean(title_, 110), 14);
        TextBox bold = title;
        bold.bold = true;
        // The title is placed before anything else, so no other text can take its room.
        b_.Place(bold);
        PadPanel();
        const double legendLeft = PointerPanel();
        // The lanes start below whichever is lower: the legend, or the pad panel plus 30 pixels.
        // The lanes therefore start at y 396 or further down.
        double bottom = Legend(legendLeft);
        bottom = std::max(bottom, kPadTop + kPadH + 30);
        double y = Lanes(bottom + 18);
        y = Axis(y);
        y = Footer(y);
        out_.height = y + 10;
        // front() is the background rectangle from the start of Run. It now spans the whole
        // picture.
        out_.shapes.front().points = {0, 0, kWidth, out_.height};
        return std::move(out_);
    }

private:
    // The window is inclusive at both ends.
    bool InWindow(vclock::Time t) const { return t >= lo_ && t <= hi_; }

    void SelectWindow() {
        lo_ = options_.hasFrom ? options_.from : 0;
        // Without an end, hi_ is the largest Time. An end given before the start is raised to the
        // start, leaving a window of a single instant.
        hi_ = options_.hasTo ? std::max(options_.to, lo_) : ~vclock::Time{0};
        for (const TimelineEntry& e : timeline_) {
            if (InWindow(e.time)) {
                entries_.push_back(&e);
            }
        }
        // The sort is stable, so entries sharing a time keep their recorded order. Burst labels
        // and state bands depend on that order.
        std::stable_sort(entries_.begin(), entries_.end(),
                         [](const TimelineEntry* a, const TimelineEntry* b) { return a->time < b->time; });
        // The frame in force when the window opens counts as its first.
        for (std::size_t i = 0; i < frames_.size(); ++i) {
            // frames_ must be in time order. A frame counts as the last one before the window when
            // the next frame is already in the window, or when no frame follows. With frames at
            // 10, 20 and 30 ms and a window from 25 ms, the frames at 20 and 30 are kept.
            const bool before = frames_[i].time < lo_;
            const bool lastBefore = before && (i + 1 == frames_.size() || frames_[i + 1].time >= lo_);
            if ((InWindow(frames_[i].time) || lastBefore) && frames_[i].time <= hi_) {
                frameIdx_.push_back(i);
            }
        }
    }

    void BuildAxis() {
        std::vector<vclock::Time> times;
        // The wire does not hold a stretch open by itself: the pad's start-up traffic would take a
        // third of a short run's axis. Its bytes in a fold are drawn at the fold.
        for (const TimelineEntry* e : entries_) {
            if (e->kind != "aux-in" && e->kind != "aux-out") {
                times.push_back(e->time);
            }
        }
        for (std::size_t i : frameIdx_) {
            // A frame from before the window counts at lo_. It gives the state at the window's
            // opening and does not stretch the axis back before the window.
            times.push_back(std::max(frames_[i].time, lo_));
        }
        // The window's given ends always hold a stretch open, so the axis shows the whole window
        // that was asked for.
        if (options_.hasFrom) {
            times.push_back(lo_);
        }
        if (options_.hasTo) {
            times.push_back(hi_);
        }
        // With nothing at all, lo_ alone makes one stretch, so the axis still has a segment.
        if (times.empty()) {
            times.push_back(lo_);
        }
        std::sort(times.begin(), times.end());
        // Without a given end, the axis ends kContextAfter past the last time. Without a given
        // start, it may begin at 0.
        const vclock::Time hi = options_.hasTo ? hi_ : times.back() + kContextAfter;
        const vclock::Time lo = options_.hasFrom ? lo_ : 0;
        vclock::Time gap = kFoldGap;
        std::vector<Segment> segments = Merge(times, gap, lo, hi);
        // The gap doubles until at most kMaxSegments stretches remain. A gap wider than the whole
        // span merges everything into one segment, so the loop ends.
        while (segments.size() > kMaxSegments) {
            gap *= 2;
            segments = Merge(times, gap, lo, hi);
        }
        // A stretch of zero length gets 1 ms. This keeps the total and every segment span
        // non-zero, which X and the share of pixels below divide by.
        for (Segment& s : segments) {
            if (s.t1 <= s.t0) {
                s.t1 = s.t0 + vclock::kMillisecond;
            }
        }
        out_.folds = static_cast<int>(segments.size()) - 1;
        vclock::Time total = 0;
        for (const Segment& s : segments) {
            total += s.t1 - s.t0;
        }
        // All segments share one scale. With 1006 - 2 * 26 = 954 pixels for 3 s of kept time, each
        // second takes 318 pixels, whether it falls in the first stretch or the last.
        const double avail = (kPlotRight - kPlotLeft) - out_.folds * kFoldW;
        double x = kPlotLeft;
        for (Segment& s : segments) {
            s.x0 = x;
            s.x1 = x + static_cast<double>(s.t1 - s.t0) / static_cast<double>(total) * avail;
            x = s.x1 + kFoldW;
        }
        axis_.segments = segments;
        out_.axisFrom = segments.front().t0;
        out_.axisTo = segments.back().t1;
        // pxPerNs_ is the pixels per unit of vclock::Time. Axis uses it to choose the tick step.
        pxPerNs_ = avail / static_cast<double>(total);
    }

    // ---- The pad ---------------------------------------------------------------------------------

    void PadPanel() {
        // The pad as the driver found it (or the nominal one), grown to take in every position used.
        const PadOutline& outline = options_.pad;
        // Without a known outline, the drawing keeps the whole 420 by 300 panel, and x and y are
        // scaled independently.
        pad_.maxX = outline.known ? outline.maxX : kNominalPadX;
        pad_.maxY = outline.known ? outline.maxY : kNominalPadY;
        for (std::size_t i : frameIdx_) {
            const PadFrame& f = frames_[i].frame;
            for (int k = 0; k < f.fingers && k < 3; ++k) {
                // Each position used extends the pad to it plus 20 units, so traces never touch
                // the pad's edge.
                pad_.maxX = std::max(pad_.maxX, Scaled(f.f[k].x, f.fingers) + 20);
                pad_.maxY = std::max(pad_.maxY, Scaled(f.f[k].y, f.fingers) + 20);
            }
        }
        // A known pad keeps its aspect ratio. For 1300 by 1000 units, the scale is min(420 / 1300,
        // 300 / 1000) = 0.3, which gives a drawing of 390 by 300.
        if (outline.known) {
            const double scale = std::min(kPadW / pad_.maxX, kPadH / pad_.maxY);
            pad_.w = pad_.maxX * scale;
            pad_.h = pad_.maxY * scale;
        }
        b_.Place(b_.Text(kPadLeft, kPadTop - 18,
                         "pad: numbered strokes with arrows; each gesture once per stroke (xN)"));
        b_.Add(ShapeKind::Rect, {kPadLeft, kPadTop, pad_.w, pad_.h}, "#444", "#f4f4f4");
        // The zones are drawn before the unit labels, because PadUnits adds the zoneNote_ that
        // PadZones leaves.
        if (outline.known) {
            PadZones(outline);
        }
        // FindStrokes must run before Traces and StrokeMarks: the strokes it finds give the
        // arrows, the numbers and the fingers lane's marks. PadLabels runs last, because it avoids
        // the trace points that Traces records.
        PadUnits();
        FindStrokes();
        Traces();
        StrokeMarks();
        if (std::none_of(frameIdx_.begin(), frameIdx_.end(),
                         [&](std::size_t i) { return frames_[i].frame.fingers > 0; })) {
            b_.Place(b_.Text(kPadLeft + 12, kPadTop + 10, "no finger touched the pad", 11, "#777"));
        }
        PadLabels();
    }

    void PadUnits() {
        // The step chosen is the first one here whose ticks lie at least 48 pixels apart. For a
        // 1280-unit pad drawn 420 wide, 100 gives 32.8 pixels and 200 gives 65.6, so ticks fall at
        // 0, 200, ..., 1200. A pad so dense that 2000 is too small falls back to 5000.
        const double steps[] = {100, 200, 250, 500, 1000, 2000};
        const auto pick = [&](double span, double pixels) {
            for (double s : steps) {
                if (s / span * pixels >= 48) {
                    return s;
                }
            }
            return 5000.0;
        };
        const double stepX = pick(pad_.maxX, pad_.w);
        for (double v = 0; v <= pad_.maxX; v += stepX) {
            const double x = pad_.X(v);
            b_.Line(x, kPadTop + pad_.h, x, kPadTop + pad_.h + 4, "#444");
            TextBox box = b_.Text(0, kPadTop + pad_.h + 5, std::to_string(static_cast<int>(v)), 9, "#555");
            box.x = x - box.w / 2;
            b_.Place(box);
        }
        const double stepY = pick(pad_.maxY, pad_.h);
        for (double v = 0; v <= pad_.maxY; v += stepY) {
            const double y = pad_.Y(v);
            b_.Line(kPadLeft - 4, y, kPadLeft, y, "#444");
            // The y labels are right-aligned 6 pixels left of the pad and centred on their ticks.
            TextBox box = b_.Text(0, 0, std::to_string(static_cast<int>(v)), 9, "#555");
            box.x = kPadLeft - 6 - box.w;
            box.y = y - box.h / 2;
            b_.Place(box);
        }
        // The units note is right-aligned under the pad's right edge, one row below the tick
        // labels.
        TextBox unit = b_.Text(0, kPadTop + pad_.h + 18, "pad units (two-finger positions x4)", 9, "#555");
        unit.x = kPadLeft + pad_.w - unit.w;
        b_.Place(unit);
        if (!zoneNote_.empty()) {
            b_.Place(b_.Text(kPadLeft, kPadTop + pad_.h + 30, zoneNote_, 9, "#555"));
        }
    }

    // The pad's zones as the driver set them up: the edge-scroll strips shaded, the edge-motion
    // frame dashed (as the playground draws them).
    void PadZones(const PadOutline& o) {
        std::string note;
        if (o.edgeScroll) {
            // Both strips are clamped to the pad drawing. The right strip runs from the
            // edge-scroll x to the pad's right edge. The bottom strip runs from the edge-scroll y
            // down to the pad's bottom edge, because pad y grows upwards.
            const double right = std::clamp(pad_.X(o.scrollRightX), kPadLeft, kPadLeft + pad_.w);
            const double bottom = std::clamp(pad_.Y(o.scrollBottomY), kPadTop, kPadTop + pad_.h);
            b_.Add(ShapeKind::Rect, {right, kPadTop, kPadLeft + pad_.w - right, pad_.h}, "none", "#4a90d9", 1,
                   0.18);
            b_.Add(ShapeKind::Rect, {kPadLeft, bottom, pad_.w, kPadTop + pad_.h - bottom}, "none", "#4a90d9",
                   1, 0.18);
            note = "blue: edge-scroll strips";
        }
        if (o.edgeMotion) {
            // motionTop is the larger pad y, so it maps to the smaller picture y. PadOutlineOf
            // sets edgeMotion only when top exceeds bottom and right exceeds left, which gives the
            // frame a positive size.
            const double x0 = std::clamp(pad_.X(o.motionLeft), kPadLeft, kPadLeft + pad_.w);
            const double x1 = std::clamp(pad_.X(o.motionRight), kPadLeft, kPadLeft + pad_.w);
            const double y0 = std::clamp(pad_.Y(o.motionTop), kPadTop, kPadTop + pad_.h);
            const double y1 = std::clamp(pad_.Y(o.motionBottom), kPadTop, kPadTop + pad_.h);
            b_.Add(ShapeKind::Rect, {x0, y0, x1 - x0, y1 - y0}, "#d07020", "none", 1, 1, true);
            note += std::string(note.empty() ? "" : ", ") + "dashed: edge-motion frame";
        }
        zoneNote_ = note;
    }

    // ---- Strokes: from a first finger down to the last one up --------------------------------------

    struct Stroke {
        // start is the time of the frame where the stroke began. number counts every stroke in the
        // window, including strokes beyond the ones stored.
        vclock::Time start = 0;
        int number = 0;
        double x0 = 0; // where the first finger landed, in picture units
        double y0 = 0;
        std::vector<double> path; // the first finger's positions (x y pairs), at most kStrokePath
    };
    // A stroke's path keeps at most kStrokePath x,y pairs, which is enough to find the direction
    // at its end.
    static constexpr std::size_t kStrokePath = 64;

    // A stroke begins with each touching frame after a frame without fingers. lastFingers starts
    // at 0, so a finger already down when the window opens also begins a stroke.
    void FindStrokes() {
        int lastFingers = 0;
        int number = 0;
        for (std::size_t i : frameIdx_) {
            const PadFrame& f = frames_[i].frame;
            if (f.fingers > 0 && lastFingers == 0) {
                ++number;
                // Only the first kMaxArrows strokes are stored. Numbering goes on past them, so
                // out_.strokes still counts every stroke.
                if (strokes_.size() < kMaxArrows) {
                    Stroke stroke;
                    stroke.start = frames_[i].time;
                    stroke.number = number;
                    stroke.x0 = pad_.X(Scaled(f.f[0].x, f.fingers));
                    stroke.y0 = pad_.Y(Scaled(f.f[0].y, f.fingers));
                    strokes_.push_back(std::move(stroke));
                }
            }
            // The number check keeps positions of unstored strokes off the last stored stroke.
            if (f.fingers > 0 && !strokes_.empty() && strokes_.back().number == number) {
                // The last positions tell the direction; a long stroke keeps its newest ones.
                std::vector<double>& path = strokes_.back().path;
                // Once full, the path drops its oldest pair for each new pair, so it holds the
                // last 64 positions of finger 0, each scaled for its frame's finger count.
                if (path.size() >= 2 * kStrokePath) {
                    path.erase(path.begin(), path.begin() + 2);
                }
                path.push_back(pad_.X(Scaled(f.f[0].x, f.fingers)));
                path.push_back(pad_.Y(Scaled(f.f[0].y, f.fingers)));
            }
            lastFingers = f.fingers;
        }
        out_.strokes = static_cast<std::size_t>(number);
    }

    // Each stroke's number where it began and an arrowhead where it ended, pointing the way the
    // fingers went; the same numbers stand on the time axis over the fingers lane.
    void StrokeMarks() {
        for (const Stroke& s : strokes_) {
            const std::vector<double>& p = s.path;
            if (p.size() < 4) {
                continue;
            }
            const double ex = p[p.size() - 2];
            const double ey = p[p.size() - 1];
            // The direction over the last stretch at least 12 pixels long.
            std::size_t k = p.size() - 4;
            while (k >= 2 && std::hypot(ex - p[k], ey - p[k + 1]) < 12) {
                k -= 2;
            }
            const double dx = ex - p[k];
            const double dy = ey - p[k + 1];
            const double length = std::hypot(dx, dy);
            if (length < 6) {
                continue; // a tap or a resting finger has no direction
            }
            const double ux = dx / length;
            const double uy = dy / length;
            // The arrowhead's tip lies 5 pixels past the end, along the direction. Its back
            // corners lie 6 pixels behind the end, 5 pixels to either side of the line.
            b_.Add(ShapeKind::Polygon,
                   {ex + ux * 5, ey + uy * 5, ex - ux * 6 - uy * 5, ey - uy * 6 + ux * 5,
                    ex - ux * 6 + uy * 5, ey - uy * 6 - ux * 5},
                   "none", "#333", 1, 0.85);
        }
        std::size_t shown = 0;
        for (const Stroke& s : strokes_) {
            if (shown >= kMaxStrokeMarks) {
                ++out_.labelsLeftOut;
                continue;
            }
            const std::string text = std::to_string(s.number);
            bool placed = false;
            // The number's four candidate places around the landing point are tried up-left first,
            // then up-right, down-left and down-right. A place counts only inside the pad with 1
            // pixel to spare, and only where no text is placed yet.
            const double offsets[][2] = {{-14, -14}, {4, -14}, {-14, 2}, {4, 2}};
            for (const auto& o : offsets) {
                TextBox box = b_.Text(s.x0 + o[0], s.y0 + o[1], text, 10, "#111");
                box.bold = true;
                if (box.x >= kPadLeft + 1 && box.x + box.w <= kPadLeft + pad_.w - 1 && box.y >= kPadTop + 1 &&
                    box.y + box.h <= kPadTop + pad_.h - 1 && b_.Place(box)) {
                    placed = true;
                    break;
                }
            }
            // Strokes after the first 60, and numbers that fit nowhere, are all counted as left
            // out.
            shown += placed ? 1 : 0;
            out_.labelsLeftOut += placed ? 0 : 1;
        }
    }

    void Traces() {
        std::size_t points = 0;
        // A landing ring, a lone point and a palm ring each take one of kMaxPadDots. Rings refused
        // for the budget are counted as points left out.
        std::size_t dots = 0; // start rings, lone points and palm rings share one budget
        double lastRingX = -100;
        double lastRingY = -100;
        const auto dot = [&](std::vector<double> circle, const std::string& stroke, const std::string& fill,
                             double width) {
            if (dots >= kMaxPadDots) {
                ++out_.pointsLeftOut;
                return;
            }
            b_.Add(ShapeKind::Circle, std::move(circle), stroke, fill, width);
            ++dots;
        };
        // Each finger slot gets its own polylines. A line breaks at every change of finger count,
        // because the colour follows the count and two-finger positions are scaled differently.
        for (int finger = 0; finger < 3; ++finger) {
            std::vector<double> line;
            int count = 0;
            bool touched = false;
            const auto flush = [&]() {
                if (line.size() >= 4) {
                    b_.Add(ShapeKind::Polyline, line, FingerColour(count), "none", 2);
                } else if (line.size() == 2) {
                    dot({line[0], line[1], 2.5}, "none", FingerColour(count), 1);
                }
                line.clear();
            };
            for (std::size_t i : frameIdx_) {
                const PadFrame& f = frames_[i].frame;
                // In a three-finger frame only the first finger is traced. Its other slots count
                // as not touching there.
                const bool touches = f.fingers > finger && !(f.fingers == 3 && finger > 0);
                if (!touches || f.fingers != count) {
                    flush();
                    count = f.fingers;
                }
                // A landing is the first touching frame after a frame where this slot did not
                // touch. A change of count while touching starts a new line but draws no ring.
                const bool lands = touches && !touched;
                touched = touches;
                if (!touches) {
                    continue;
                }
                const double x = pad_.X(Scaled(f.f[finger].x, f.fingers));
                const double y = pad_.Y(Scaled(f.f[finger].y, f.fingers));
                if (lands) {
                    // Where the finger landed: an open ring, so the direction of the trace reads.
                    dot({x, y, 3.5}, FingerColour(f.fingers), "white", 1.5);
                }
                const std::size_t n = line.size();
                // Points closer than 1.5 pixels to the last kept point are dropped and not
                // counted. Points beyond the budget are counted in pointsLeftOut.
                if (n >= 2 && std::hypot(x - line[n - 2], y - line[n - 1]) < 1.5) {
                    // Too close to the previous point to show.
                } else if (points >= kMaxTracePoints) {
                    ++out_.pointsLeftOut;
                } else {
                    line.push_back(x);
                    line.push_back(y);
                    ++points;
                    // Every kept point leaves a 4 by 4 obstacle, so that pad labels keep off the
                    // traces when they can.
                    padObstacles_.push_back(Box(x - 2, y - 2, 4, 4));
                }
                // A palm or a width of 12 or more draws a red ring. It is skipped within 6 pixels
                // of the last ring, and that last ring is shared by all finger slots.
                if ((f.palm || f.width >= 12) && std::hypot(x - lastRingX, y - lastRingY) > 6) {
                    dot({x, y, 9}, "#d62728", "none", 1.2);
                    lastRingX = x;
                    lastRingY = y;
                }
            }
            flush();
        }
    }

    // stroke is -1 before any touching frame. count adds up the events of one label key within one
    // stroke, and minStep and maxStep hold its scroll steps.
    struct PadGroup {
        int stroke = -1;
        std::string key;
        double x = 0;
        double y = 0;
        int count = 0;
        int minStep = 0;
        int maxStep = 0;
    };

    // Events and frames are walked together in time order. Each event takes the stroke number and
    // the first finger's position from the last frame at or before it. An event before any touch
    // is anchored at the bottom middle of the pad.
    void PadLabels() {
        std::vector<PadGroup> groups;
        int stroke = -1;
        int lastFingers = 0;
        double lastX = kPadLeft + pad_.w / 2;
        double lastY = kPadTop + pad_.h - 20;
        std::size_t fi = 0;
        for (const TimelineEntry* e : entries_) {
            if (e->kind != "event") {
                continue;
            }
            const std::string family = EventFamily(e->text);
            int step = 0;
            const std::string key = EventLabel(e->text, &step);
            // Buttons and the rock switch sit beside the pad: their events get no label on it.
            if ((family != "gesture" && family != "scroll") || key.rfind("Finish_", 0) == 0 ||
                key.find("Button_") != std::string::npos || key.rfind("RS_", 0) == 0) {
                continue;
            }
            while (fi < frameIdx_.size() && frames_[frameIdx_[fi]].time <= e->time) {
                const PadFrame& f = frames_[frameIdx_[fi]].frame;
                if (f.fingers > 0 && lastFingers == 0) {
                    ++stroke;
                }
                if (f.fingers > 0) {
                    lastX = pad_.X(Scaled(f.f[0].x, f.fingers));
                    lastY = pad_.Y(Scaled(f.f[0].y, f.fingers));
                }
                lastFingers = f.fingers;
                ++fi;
            }
            // Groups are found by stroke and label key together. A gesture repeated in one stroke
            // is therefore labelled once, with its count, at the place of its first occurrence.
            auto it = std::find_if(groups.begin(), groups.end(),
                                   [&](const PadGroup& g) { return g.stroke == stroke && g.key == key; });
            if (it == groups.end()) {
                groups.push_back({stroke, key, lastX, lastY, 0, step, step});
                it = groups.end() - 1;
            }
            // An entry may stand for several events, so the group adds the entry's count, not 1.
            it->count += static_cast<int>(e->count);
            it->minStep = std::min(it->minStep, step);
            it->maxStep = std::max(it->maxStep, step);
        }
        // All anchors are recorded before any label is placed, so that an early label cannot cover
        // a later group's dot.
        for (const PadGroup& g : groups) {
            anchors_.push_back(Box(g.x - 4, g.y - 4, 8, 8));
        }
        for (const PadGroup& g : groups) {
            // For example, a group "Down" seen 5 times with steps 2 to 7 reads "Down x5 (steps
            // 2-7)".
            std::string text = g.key + (g.count > 1 ? " x" + std::to_string(g.count) : "");
            if (g.maxStep > 0) {
                text += g.minStep == g.maxStep
                            ? " (step " + std::to_string(g.maxStep) + ")"
                            : " (steps " + std::to_string(g.minStep) + "-" + std::to_string(g.maxStep) + ")";
            }
            std::string whole;
            const std::string shown = Shorten(text, kLabelChars, &whole);
            // After kMaxPadLabels labels, the remaining groups are only counted as left out. They
            // get neither a dot nor a label.
            if (out_.padLabels >= kMaxPadLabels || !PlacePadLabel(g.x, g.y, shown, whole)) {
                ++out_.labelsLeftOut;
            }
        }
    }

    // Box is a bare rectangle for the overlap tests. Only its position and size are set.
    static TextBox Box(double x, double y, double w, double h) {
        TextBox box;
        box.x = x;
        box.y = y;
        box.w = w;
        box.h = h;
        return box;
    }

    // Covers is true when a box hits a gesture dot, or hits a trace point while traces are to be
    // avoided.
    bool Covers(const TextBox& box, bool traces) const {
        for (const TextBox& a : anchors_) {
            if (BoxesIntersect(a, box)) {
                return true;
            }
        }
        if (traces) {
            for (const TextBox& o : padObstacles_) {
                if (BoxesIntersect(o, box)) {
                    return true;
                }
            }
        }
        return false;
    }

    // A label goes to the nearest free place around its anchor: off the traces if it can, never over
    // another label or another gesture's dot.
    bool PlacePadLabel(double ax, double ay, const std::string& text, const std::string& whole) {
        // The first pass keeps labels off the traces. The second pass allows them over traces but
        // still keeps them off other labels and dots. When both fail, only the dot is drawn.
        for (bool avoidTraces : {true, false}) {
            if (TryPadLabel(ax, ay, text, whole, avoidTraces)) {
                return true;
            }
        }
        b_.Add(ShapeKind::Circle, {ax, ay, 3.5}, "none", "#9467bd");
        return false;
    }

    bool TryPadLabel(double ax, double ay, const std::string& text, const std::string& whole,
                     bool avoidTraces) {
        TextBox proto = b_.Text(0, 0, text, 11, "#5b2c87");
        proto.title = whole;
        // Rings of growing radius are searched, and the nearest free place wins. Beyond 180 pixels
        // the label gives up.
        const double radii[] = {7, 18, 32, 48, 66, 88, 115, 145, 180};
        for (double r : radii) {
            for (int k = 0; k < 16; ++k) {
                // Right of the anchor first, then alternately above and below, then the left.
                static const int kOrder[16] = {0, 15, 1, 14, 2, 13, 3, 12, 4, 11, 5, 10, 6, 9, 7, 8};
                // There are 16 directions, 22.5 degrees apart. Screen y grows downwards, so a
                // positive sine lies above the anchor. kOrder takes 0 degrees first, then -22.5
                // (below right), then +22.5 (above right), and so on outwards, ending at 180
                // degrees.
                const double angle = kOrder[k] * 3.14159265358979 / 8;
                const double cx = ax + r * std::cos(angle);
                const double cy = ay - r * std::sin(angle);
                TextBox box = proto;
                // Boxes on the right half, including the two vertical directions, start at the
                // point on the ring. Boxes on the left half end there, so the text grows away from
                // the anchor.
                box.x = std::cos(angle) >= -0.01 ? cx : cx - box.w;
                box.y = cy - box.h / 2;
                // The label must stay 2 pixels inside the pad, be free of placed text, and keep
                // off the dots (and the traces on the first pass).
                if (box.x < kPadLeft + 2 || box.x + box.w > kPadLeft + pad_.w - 2 || box.y < kPadTop + 2 ||
                    box.y + box.h > kPadTop + pad_.h - 2 || !b_.Free(box) || Covers(box, avoidTraces)) {
                    continue;
                }
                // A white backing at 0.8 opacity keeps the label readable over traces and zone
                // shading drawn earlier.
                b_.Rect(box.x - 1, box.y, box.w + 2, box.h, "white", 0.8);
                if (r > 10) {
                    // The leader line ends at the box point nearest the anchor. It is drawn only
                    // past the innermost radius, where the gap shows.
                    const double lx = std::clamp(ax, box.x, box.x + box.w);
                    const double ly = std::clamp(ay, box.y, box.y + box.h);
                    b_.Line(ax, ay, lx, ly, "#9467bd", 1);
                }
                // The dot is added after the backing and the leader, so it is drawn on top of
                // both.
                b_.Add(ShapeKind::Circle, {ax, ay, 3.5}, "none", "#9467bd");
                b_.Place(box);
                ++out_.padLabels;
                return true;
            }
        }
        return false;
    }

    // ---- Pointer path and legend ----------------------------------------------------------------

    double PointerPanel() {
        // The path adds up the relative moves of the reports, starting at 0,0. Absolute reports
        // and zero moves add no point.
        std::vector<std::pair<long, long>> path{{0, 0}};
        bool moved = false;
        for (const TimelineEntry* e : entries_) {
            if (e->kind == "report" && (e->report.Flags & MOUSE_MOVE_ABSOLUTE) == 0) {
                if (e->report.LastX != 0 || e->report.LastY != 0) {
                    moved = true;
                    path.emplace_back(path.back().first + e->report.LastX,
                                      path.back().second + e->report.LastY);
                }
            }
        }
        const double left = kPadLeft + kPadW + kPathGap;
        // Without movement no pointer panel is drawn, and the legend moves into its place.
        if (!moved) {
            return left;
        }
        out_.pointerPanel = true;
        long minX = 0, maxX = 0, minY = 0, maxY = 0;
        for (const auto& p : path) {
            minX = std::min(minX, p.first);
            maxX = std::max(maxX, p.first);
            minY = std::min(minY, p.second);
            maxY = std::max(maxY, p.second);
        }
        // One span serves both axes, so the path keeps its shape. The span is the larger extent,
        // at least 20 counts. y is not flipped, so a positive LastY draws downwards.
        const double span = static_cast<double>(std::max<long>(std::max(maxX - minX, maxY - minY), 20));
        const double inner = kPathSize - 20;
        const auto px = [&](long x) { return left + 10 + (x - minX) / span * inner; };
        const auto py = [&](long y) { return kPadTop + 10 + (y - minY) / span * inner; };
        b_.Place(b_.Text(left, kPadTop - 18, "pointer path from the reports"));
        b_.Add(ShapeKind::Rect, {left, kPadTop, kPathSize, kPathSize}, "#bbb", "white");
        std::vector<double> points;
        std::size_t kept = 0;
        for (const auto& p : path) {
            const double x = px(p.first);
            const double y = py(p.second);
            const std::size_t n = points.size();
            // Points less than a pixel apart are merged before the cap applies, so only visible
            // points use the budget.
            if (n >= 2 && std::hypot(x - points[n - 2], y - points[n - 1]) < 1) {
                continue;
            }
            if (kept >= kMaxPathPoints) {
                ++out_.pointsLeftOut;
                continue;
            }
            points.push_back(x);
            points.push_back(y);
            ++kept;
        }
        if (points.size() >= 4) {
            b_.Add(ShapeKind::Polyline, points, "#333", "none", 1.5);
        }
        // The start is the origin, the end is the last sum. Both are drawn even when the line
        // itself was too short to draw.
        b_.Add(ShapeKind::Circle, {px(0), py(0), 3.5}, "none", "black");
        b_.Add(ShapeKind::Rect, {px(path.back().first) - 3, py(path.back().second) - 3, 6, 6}, "black",
               "white", 1.5);
        // "moves" counts the non-zero reports, because each of them added exactly one point to the
        // path.
        b_.Place(b_.Text(left, kPadTop + kPathSize + 4,
                         "dot: start, square: end; " + std::to_string(path.size() - 1) + " moves, " +
                             std::to_string(static_cast<long>(span)) + " counts across",
                         9, "#555"));
        // The legend starts kLegendGap to the right of the pointer panel.
        return left + kPathSize + kLegendGap;
    }

    double Legend(double left) {
        double y = kPadTop - 18;
        b_.Place(b_.Text(left, y, "legend", 11, "#222"));
        y += 18;
        // Each row places its text at y, returns the row's vertical middle (6.5 pixels down, half
        // a 10-point box) for its sample drawing, and moves down 15 pixels.
        const auto row = [&](const std::string& text) {
            b_.Place(b_.Text(left + 26, y, text, 10, "#333"));
            const double mid = y + 6.5;
            y += 15;
            return mid;
        };
        // The samples use the same colours and shapes as the drawings they explain. The legend is
        // drawn in full whatever the run contains.
        for (int n = 1; n <= 3; ++n) {
            const double mid = row(std::to_string(n) + (n == 1 ? " finger" : " fingers") + " on the pad");
            b_.Line(left, mid, left + 20, mid, FingerColour(n), 2.5);
        }
        double mid = row("palm contact");
        b_.Add(ShapeKind::Circle, {left + 10, mid, 6}, "#d62728", "none", 1.2);
        mid = row("gesture or scroll event, named once per stroke");
        b_.Add(ShapeKind::Circle, {left + 10, mid, 3.5}, "none", "#9467bd");
        y += 6;
        b_.Place(b_.Text(left, y, "lanes, on one time axis", 11, "#222"));
        y += 18;
        mid = row("fingers: bar height = count, shaded band = pressure");
        b_.Rect(left, mid - 2, 20, 8, FingerColour(2), 0.45);
        b_.Add(ShapeKind::Polygon, {left, mid - 4, left + 20, mid - 1, left + 20, mid + 6, left, mid + 6},
               "none", "#555", 1, 0.22);
        b_.Line(left, mid - 4, left + 20, mid - 1, "#222", 1);
        mid = row("buttons: raised while held, L / M / R");
        b_.Add(ShapeKind::Polyline,
               {left, mid + 4, left + 6, mid + 4, left + 6, mid - 4, left + 14, mid - 4, left + 14, mid + 4,
                left + 20, mid + 4},
               "#444", "none", 1.5);
        mid = row("pointer: dx and dy per pixel column");
        b_.Rect(left + 4, mid - 5, 4, 10, "#1f77b4");
        b_.Rect(left + 12, mid - 2, 4, 7, "#ff7f0e");
        mid = row("events: one tick per event, a label per burst");
        b_.Line(left + 10, mid - 5, left + 10, mid + 5, "#7b3fa0", 1.5);
        mid = row("tray / cursor: the one shown, until it changes");
        b_.Rect(left, mid - 6, 20, 12, "#d6e3fa");
        b_.Line(left, mid - 6, left, mid + 6, "#d35400", 1);
        mid = row("scenario line or note on the time axis");
        b_.Add(ShapeKind::Polygon, {left + 6, mid - 4, left + 14, mid - 4, left + 10, mid + 3}, "none",
               "#355c7d");
        mid = row("expectation held / failed");
        b_.Line(left + 5, mid - 4, left + 5, mid + 4, "#2e9d4a", 2);
        b_.Add(ShapeKind::Polygon, {left + 10, mid - 5, left + 20, mid - 5, left + 15, mid + 5}, "none",
               "#d62728");
        mid = row("quiet stretch folded, (its length) under the axis");
        b_.Rect(left + 4, mid - 6, 12, 12, "#e4e4e4", 1, "#aaa");
        // The returned y lies below the last row. Run compares it with the pad panel's bottom to
        // find where the lanes start.
        return y;
    }

    // ---- Lanes ----------------------------------------------------------------------------------

    std::vector<LaneData> CollectLanes() {
        std::vector<LaneData> lanes;
        // laneFor gives the lane for a key, creating it when needed. An unknown key that comes
        // after kMaxLanes lanes exist joins the shared "other" lane instead.
        const auto laneFor = [&](const std::string& wanted) -> LaneData& {
            std::string key = wanted;
            auto it =
                std::find_if(lanes.begin(), lanes.end(), [&](const LaneData& l) { return l.key == key; });
            if (it == lanes.end() && StyleIndex(key) < 0 && lanes.size() >= kMaxLanes) {
                key = "other";
                it =
                    std::find_if(lanes.begin(), lanes.end(), [&](const LaneData& l) { return l.key == key; });
            }
            if (it == lanes.end()) {
                lanes.push_back({key, {}});
                it = lanes.end() - 1;
            }
            return *it;
        };
        // The fingers lane exists only when some frame in the window has a finger down.
        if (std::any_of(frameIdx_.begin(), frameIdx_.end(),
                        [&](std::size_t i) { return frames_[i].frame.fingers > 0; })) {
            laneFor("fingers");
        }
        for (const TimelineEntry* e : entries_) {
            // One entry can land in two lanes: a report with button flags is drawn in both the
            // motion and the buttons lane.
            for (const std::string& key : LanesOf(*e)) {
                laneFor(key).entries.push_back(e);
            }
        }
        // Table order first, then the other kinds as they first occurred.
        std::stable_sort(lanes.begin(), lanes.end(), [](const LaneData& a, const LaneData& b) {
            const int ia = StyleIndex(a.key);
            const int ib = StyleIndex(b.key);
            return (ia < 0 ? 1000 : ia) < (ib < 0 ? 1000 : ib);
        });
        return lanes;
    }

    double Lanes(double top) {
        double y = top;
        lanesTop_ = top;
        // Each lane's drawing returns its height. The next lane starts below it after kLaneGap, so
        // the lanes never overlap.
        for (const LaneData& data : CollectLanes()) {
            Lane lane;
            lane.key = data.key;
            const LaneStyle* style = StyleOf(data.key);
            lane.title = style != nullptr ? style->title : Clean(data.key, 18);
            lane.top = y;
            // The fingers lane counts frames. Other lanes count the events their entries stand
            // for.
            lane.entries = data.key == "fingers" ? frameIdx_.size() : Counted(data.entries);
            const std::string colour = style != nullptr ? style->colour : "#555";
            if (data.key == "fingers") {
                lane.height = FingersLane(y);
            } else if (data.key == "buttons") {
                lane.height = ButtonsLane(y, data, &lane);
            } else if (data.key == "motion") {
                lane.height = MotionLane(y, data, &lane);
            } else if (data.key == "tray" || data.key == "cursor") {
                lane.height = StateLane(y, data, colour, &lane);
            } else {
                lane.height = MarkLane(y, data, colour, style == nullptr || style->labels, &lane);
            }
            // Alternate shading behind the lane, and its title in the gutter.
            out_.shapes.insert(out_.shapes.begin() + static_cast<long>(laneShadeIndex_),
                               Shape{ShapeKind::Rect,
                                     {8, y - kLaneGap / 2, kPlotRight - 8, lane.height + kLaneGap},
                                     "none",
                                     out_.lanes.size() % 2 == 0 ? "#f7f7fa" : "#ffffff",
                                     1,
                                     1,
                                     false});
            // The title goes in the gutter at x 12. The lane's scale notes sit 15 pixels lower, so
            // the title does not block them.
            b_.Place(b_.Text(12, y + 2, lane.title, 11, "#222"));
            out_.labelsLeftOut += lane.labelsLeftOut;
            out_.lanes.push_back(std::move(lane));
            y += out_.lanes.back().height + kLaneGap;
        }
        // With no lane at all, a note names the axis span so that the picture is not silently
        // empty.
        if (out_.lanes.empty()) {
            b_.Place(b_.Text(kPlotLeft, y + 2,
                             "nothing happened between " +
                                 FormatSeconds(out_.axisFrom, vclock::kMillisecond) + " and " +
                                 FormatSeconds(out_.axisTo, vclock::kMillisecond),
                             11, "#a33"));
            y += 22;
        }
        return y;
    }

    // Frame state over the plot's columns: the most fingers and the highest pressure per column.
    double FingersLane(double top) {
        // Each frame holds from its own time until the next frame in the window. The last frame
        // holds until the axis end, and a frame from before the window starts at the axis start.
        // Each column keeps the most fingers, the highest pressure and any palm seen in it.
        const double height = 44;
        const int columns = static_cast<int>(kPlotRight - kPlotLeft);
        std::vector<int> fingers(static_cast<std::size_t>(columns), 0);
        std::vector<int> pressure(static_cast<std::size_t>(columns), -1);
        std::vector<bool> palm(static_cast<std::size_t>(columns), false);
        for (std::size_t k = 0; k < frameIdx_.size(); ++k) {
            const FrameRecord& r = frames_[frameIdx_[k]];
            const vclock::Time start = std::max(r.time, out_.axisFrom);
            const vclock::Time end = k + 1 < frameIdx_.size() ? frames_[frameIdx_[k + 1]].time : out_.axisTo;
            if (end < start) {
                continue;
            }
            const int c0 = axis_.Column(start);
            // A frame fills its columns up to the one before the next frame's column. When both
            // frames fall in the same column, that column takes the larger value. With frames at
            // columns 10 and 14, the first fills 10 to 13.
            const int c1 = std::max(c0, axis_.Column(end) - (k + 1 < frameIdx_.size() ? 1 : 0));
            for (int c = c0; c <= c1; ++c) {
                const std::size_t i = static_cast<std::size_t>(c);
                fingers[i] = std::max(fingers[i], r.frame.fingers);
                if (r.frame.fingers > 0) {
                    pressure[i] = std::max(pressure[i], static_cast<int>(r.frame.pressure));
                    palm[i] = palm[i] || r.frame.palm || r.frame.width >= 12;
                }
            }
        }
        const double base = top + height;
        int c = 0;
        // Runs of equal finger counts become one rectangle each, 12 pixels per finger, so three
        // fingers reach 36 of the lane's 44 pixels.
        while (c < columns) {
            int e = c;
            while (e + 1 < columns &&
                   fingers[static_cast<std::size_t>(e + 1)] == fingers[static_cast<std::size_t>(c)]) {
                ++e;
            }
            const int n = fingers[static_cast<std::size_t>(c)];
            if (n > 0) {
                const double h = n * 12.0;
                b_.Rect(kPlotLeft + c, base - h, e - c + 1, h, FingerColour(std::min(n, 3)), 0.45);
            }
            c = e + 1;
        }
        // Palm columns are merged into red strips across the lane's top edge.
        for (c = 0; c < columns; ++c) {
            if (!palm[static_cast<std::size_t>(c)]) {
                continue;
            }
            int e = c;
            while (e + 1 < columns && palm[static_cast<std::size_t>(e + 1)]) {
                ++e;
            }
            b_.Rect(kPlotLeft + c, top + 1, e - c + 1, 4, "#d62728");
            c = e;
        }
        // Pressure: a shaded band with its edge drawn, one per run of touching columns; a column
        // inside a flat stretch adds no point.
        std::vector<double> line;
        const auto flush = [&]() {
            if (line.size() >= 4) {
                std::vector<double> band = line;
                band.insert(band.end(), {line[line.size() - 2], base, line[0], base});
                b_.Add(ShapeKind::Polygon, band, "none", "#555", 1, 0.22);
                b_.Add(ShapeKind::Polyline, line, "#222", "none", 1.2);
            }
            line.clear();
        };
        const auto at = [&](int column) {
            return column >= 0 && column < columns ? pressure[static_cast<std::size_t>(column)] : -1;
        };
        for (c = 0; c < columns; ++c) {
            const int p = at(c);
            if (p < 0) {
                flush();
                continue;
            }
            // A column whose neighbours on both sides hold the same pressure adds no point. A flat
            // stretch is drawn as one segment between its end columns.
            if (at(c - 1) == p && at(c + 1) == p) {
                continue;
            }
            line.push_back(kPlotLeft + c + 0.5);
            // A pressure of 0 to 255 maps to 0 to 40 pixels above the base. -1 marks columns with
            // no finger and breaks the band.
            line.push_back(base - p / 255.0 * (height - 4));
        }
        flush();
        b_.Line(kPlotLeft, base, kPlotRight, base, "#bbb", 0.8);
        b_.Place(b_.Text(12, top + 17, "count 0-3, pressure", 9, "#666"));
        // The strokes' numbers, as on the pad, where each begins.
        std::size_t shown = 0;
        // The stroke numbers are the stored strokes that fall inside the axis, and only those that
        // find free room get a guide line down to the base.
        for (const Stroke& s : strokes_) {
            if (shown >= kMaxStrokeMarks || s.start < out_.axisFrom || s.start > out_.axisTo) {
                continue;
            }
            const double x = axis_.X(s.start);
            TextBox box = b_.Text(x - 1, top - 2, std::to_string(s.number), 9, "#111");
            box.bold = true;
            if (b_.Place(box)) {
                b_.Line(x, top + 9, x, base, "#111", 0.6, 0.5);
                ++shown;
            }
        }
        return height;
    }

    // The lane has three rows, L over M over R. Each row's floor line lies at its row's bottom
    // minus 2, and a held stretch is drawn raised 9 pixels above that floor.
    double ButtonsLane(double top, const LaneData& data, Lane* lane) {
        struct Row {
            const char* name;
            USHORT down;
            USHORT up;
        };
        static const Row kRows[] = {{"L", MOUSE_LEFT_BUTTON_DOWN, MOUSE_LEFT_BUTTON_UP},
                                    {"M", MOUSE_MIDDLE_BUTTON_DOWN, MOUSE_MIDDLE_BUTTON_UP},
                                    {"R", MOUSE_RIGHT_BUTTON_DOWN, MOUSE_RIGHT_BUTTON_UP}};
        const double rowH = 14;
        lane->marks = ColumnMarks(data.entries);
        for (std::size_t r = 0; r < 3; ++r) {
            const double low = top + (r + 1) * rowH - 2;
            const double high = low - rowH + 5;
            b_.Place(b_.Text(kPlotLeft - 14, low - 11, kRows[r].name, 9, "#555"));
            b_.Line(kPlotLeft, low, kPlotRight, low, "#ccc", 0.8);
            // Held stretches as raised boxes; stretches closer than a pixel merge.
            std::vector<std::pair<double, double>> held;
            bool down = false;
            double downX = kPlotLeft;
            bool seen = false;
            for (const TimelineEntry* e : data.entries) {
                const USHORT flags = e->report.ButtonFlags;
                const double x = axis_.X(e->time);
                // Within a row, a down starts a held stretch unless one is already open. Repeated
                // downs are held from the first one.
                if ((flags & kRows[r].down) != 0) {
                    if (!down) {
                        downX = x;
                    }
                    down = true;
                    seen = true;
                }
                if ((flags & kRows[r].up) != 0) {
                    // An up seen before any down of this row means the button was held since
                    // before the axis. That stretch starts at the plot's left edge. An up after an
                    // up draws nothing.
                    if (!down && !seen) {
                        downX = kPlotLeft; // held since before the axis starts
                    }
                    if (down || !seen) {
                        // A held stretch is at least 2 pixels wide, so a click within one column
                        // still shows.
                        held.emplace_back(downX, std::max(x, downX + 2));
                    }
                    down = false;
                    seen = true;
                }
            }
            // A button still down at the last entry is held until the axis end.
            if (down) {
                held.emplace_back(downX, std::max(axis_.X(out_.axisTo), downX + 2));
            }
            std::vector<std::pair<double, double>> merged;
            for (const auto& h : held) {
                // Stretches that touch or lie within a pixel of each other merge into one raised
                // box.
                if (!merged.empty() && h.first <= merged.back().second + 1) {
                    merged.back().second = std::max(merged.back().second, h.second);
                } else {
                    merged.push_back(h);
                }
            }
            for (const auto& h : merged) {
                b_.Add(ShapeKind::Polyline, {h.first, low, h.first, high, h.second, high, h.second, low},
                       "#333", "none", 1.5);
                b_.Rect(h.first, high, h.second - h.first, low - high, "#333", 0.18);
            }
        }
        return 3 * rowH + 2;
    }

    double MotionLane(double top, const LaneData& data, Lane* lane) {
        const double rowH = 26;
        lane->marks = ColumnMarks(data.entries);
        long most = 1;
        for (const LaneMark& m : lane->marks) {
            // One scale serves both rows: the largest column total of |dx| or |dy|, or a wheel
            // total divided by 8, and at least 1. With a dx of 30 and a dy of -12, the dy bar is
            // -12 / 30 * 12 = -4.8 pixels, which is drawn below the line.
            most = std::max({most, std::abs(m.dx), std::abs(m.dy), std::abs(m.wheel) / 8});
        }
        const char* names[] = {"dx", "dy"};
        for (int r = 0; r < 2; ++r) {
            const double mid = top + rowH * r + rowH / 2;
            b_.Line(kPlotLeft, mid, kPlotRight, mid, "#ccc", 0.8);
            b_.Place(b_.Text(kPlotLeft - 20, mid - 6, names[r], 9, "#555"));
            for (const LaneMark& m : lane->marks) {
                const long v = r == 0 ? m.dx : m.dy;
                if (v != 0) {
                    const double h = static_cast<double>(v) / static_cast<double>(most) * (rowH / 2 - 1);
                    // Positive values up, as a signal trace reads (screen y grows downwards).
                    b_.Line(m.x, mid, m.x, mid - h, r == 0 ? "#1f77b4" : "#ff7f0e", 1.2);
                }
                if (r == 1 && m.wheel != 0) {
                    // The wheel is drawn in purple on the dy row, divided by 8 and clamped to the
                    // half-row. A wheel of 120 with a scale of 30 is drawn 15 / 30 * 12 = 6 pixels
                    // high.
                    const double h =
                        std::clamp(static_cast<double>(m.wheel) / 8 / static_cast<double>(most), -1.0, 1.0) *
                        (rowH / 2 - 1);
                    b_.Line(m.x, mid, m.x, mid - h, "#9467bd", 1.2);
                }
            }
        }
        // Every report leaves a dot on the lane's floor, so the report rate shows too.
        const double floor = top + 2 * rowH + 2;
        for (const LaneMark& m : lane->marks) {
            b_.Line(m.x, floor, m.x, floor + 3, "#999", 1);
        }
        b_.Place(b_.Text(12, top + 17, "+-" + std::to_string(most) + " per column", 9, "#666"));
        return 2 * rowH + 6;
    }

    // The run's entries the list stands for (a picture's summary of a long run merges entries).
    static std::size_t Counted(const std::vector<const TimelineEntry*>& entries) {
        std::size_t total = 0;
        for (const TimelineEntry* e : entries) {
            total += e->count;
        }
        return total;
    }

    std::vector<LaneMark> ColumnMarks(const std::vector<const TimelineEntry*>& entries) const {
        // The map keeps one mark per pixel column, in ascending column order.
        std::map<int, LaneMark> columns;
        for (const TimelineEntry* e : entries) {
            const int c = axis_.Column(e->time);
            LaneMark& m = columns[c];
            // A column seen for the first time takes its middle x and its first time. Later
            // entries in the column only move last and add to the sums.
            if (m.count == 0) {
                m.x = kPlotLeft + c + 0.5;
                m.first = e->time;
            }
            m.last = e->time;
            m.count += e->count; // more than one for an entry that stands for several
            if (e->kind == "report") {
                if ((e->report.Flags & MOUSE_MOVE_ABSOLUTE) == 0) {
                    m.dx += e->report.LastX;
                    m.dy += e->report.LastY;
                }
                if ((e->report.ButtonFlags & MOUSE_WHEEL) != 0) {
                    // ButtonData is read as signed, so wheel turns towards the user give negative
                    // totals.
                    m.wheel += static_cast<SHORT>(e->report.ButtonData);
                }
            } else if (e->kind == "aux-in") {
                m.dx += static_cast<long>(e->bytes.size() * e->count);
            } else if (e->kind == "aux-out") {
                m.dy += static_cast<long>(e->bytes.size() * e->count);
            } else if (e->kind == "event") {
                int step = 0;
                EventLabel(e->text, &step);
                // A column keeps the largest scroll step among its events, and scroll ticks are
                // sized by it.
                m.step = std::max(m.step, step);
            }
        }
        std::vector<LaneMark> out;
        for (auto& [c, m] : columns) {
            out.push_back(m);
        }
        return out;
    }

    double MarkLane(double top, const LaneData& data, const std::string& colour, bool labels, Lane* lane) {
        const double tickBand = 16;
        const double base = top + tickBand;
        lane->marks = ColumnMarks(data.entries);
        b_.Line(kPlotLeft, base, kPlotRight, base, "#ccc", 0.8);
        for (const LaneMark& m : lane->marks) {
            // Tick height grows with the log of the column's count, 5 plus 2 per doubling, capped
            // at 11. A count of 2 gives 7 and a count of 8 gives 11.
            double h = 5 + std::min(6.0, std::log2(static_cast<double>(m.count)) * 2);
            if (data.key == "scroll" && m.step > 0) {
                // Scroll steps take their own scale. Step 1 gives about 5.9 pixels and step 40
                // gives 14.
                h = 4 + 10 * std::log(1.0 + m.step) / std::log(41.0);
            }
            if (data.key == "wire") {
                // Bytes to the host up, to the device down.
                if (m.dx > 0) {
                    // Wire ticks start 7 pixels above the base. Bytes to the host go up and bytes
                    // to the device go down, each by 2 plus the log of the bytes, capped at 7.
                    b_.Line(m.x, base - 7, m.x, base - 7 - std::min(7.0, 2 + std::log2(1.0 + m.dx)),
                            "#1f77b4");
                }
                if (m.dy > 0) {
                    b_.Line(m.x, base - 7, m.x, base - 7 + std::min(7.0, 2 + std::log2(1.0 + m.dy)), "#888");
                }
                continue;
            }
            b_.Line(m.x, base, m.x, base - h, colour, 1.5);
        }
        if (!labels) {
            // A lane without labels is just its tick band. With labels, it grows by one kRowH for
            // each label row actually used.
            return tickBand + 2;
        }
        const int rowsUsed = BurstLabels(data.key, data.entries, base, colour, lane);
        return tickBand + rowsUsed * kRowH + 3;
    }

    // Labels under a lane's base line: entries closer than kClusterGapPx to the one before share one
    // label. Returns the label rows used.
    int BurstLabels(const std::string& laneKey, const std::vector<const TimelineEntry*>& entries, double base,
                    const std::string& colour, Lane* lane) {
        int rowsUsed = 0;
        std::size_t i = 0;
        while (i < entries.size()) {
            std::size_t j = i + 1;
            // A fold ends a burst: what lies on either side of a quiet stretch is not one thing.
            while (j < entries.size() &&
                   axis_.SegmentIndex(entries[j]->time) == axis_.SegmentIndex(entries[j - 1]->time) &&
                   axis_.X(entries[j]->time) - axis_.X(entries[j - 1]->time) <= kClusterGapPx) {
                ++j;
            }
            struct Count {
                std::string key;
                int count;
                int minStep;
                int maxStep;
            };
            std::vector<Count> counts;
            std::map<std::string, std::size_t> index;
            for (std::size_t k = i; k < j; ++k) {
                int step = 0;
                const std::string key = LabelKey(laneKey, *entries[k], &step);
                // Keys keep the order in which they first appear. index maps a key to its slot, so
                // repeats add to the first occurrence.
                const auto found = index.emplace(key, counts.size());
                if (found.second) {
                    counts.push_back({key, 0, step, step});
                }
                Count& c = counts[found.first->second];
                c.count += static_cast<int>(entries[k]->count);
                c.minStep = std::min(c.minStep, step);
                c.maxStep = std::max(c.maxStep, step);
            }
            std::string text;
            std::string whole;
            const std::size_t limit = LongTextLane(laneKey) ? kLongLabelChars : kShortLabelChars;
            // Only the first two keys are named. The rest are summed: keys A (2), B (1) and C (2)
            // read "A x2, B +2 more".
            const std::size_t shown = std::min<std::size_t>(counts.size(), 2);
            for (std::size_t k = 0; k < shown; ++k) {
                const Count& c = counts[k];
                text += (k == 0 ? "" : ", ") + Shorten(c.key, limit, &whole) +
                        (c.count > 1 ? " x" + std::to_string(c.count) : "");
                if (c.maxStep > 0) {
                    text += c.minStep == c.maxStep ? " (step " + std::to_string(c.maxStep) + ")"
                                                   : " (steps " + std::to_string(c.minStep) + "-" +
                                                         std::to_string(c.maxStep) + ")";
                }
            }
            if (counts.size() > shown) {
                std::size_t rest = 0;
                for (std::size_t k = shown; k < counts.size(); ++k) {
                    rest += static_cast<std::size_t>(counts[k].count);
                }
                text += " +" + std::to_string(rest) + " more";
            }
            // Long texts take what the plot's width allows; the tooltip keeps them whole.
            if (TextWidth(text, kLabelSize) > kPlotRight - kPlotLeft) {
                std::size_t fit = text.size();
                while (fit > 8 && TextWidth(Clean(text, fit), kLabelSize) > kPlotRight - kPlotLeft) {
                    fit -= 4;
                }
                whole = Clean(text, kTooltipChars);
                text = Clean(text, fit);
            }
            const double x0 = axis_.X(entries[i]->time);
            const double x1 = axis_.X(entries[j - 1]->time);
            // Bursts at least 3 pixels wide get a bar along the base line, showing how far the
            // label's entries reach.
            if (x1 - x0 >= 3) {
                b_.Rect(x0, base - 2, x1 - x0, 2, colour, 0.45);
            }
            bool placed = false;
            // Rows are tried downwards from the base. The box is clamped inside the plot, so a
            // label near the right edge moves left of its burst.
            for (int r = 0; r < kLabelRows && !placed; ++r) {
                TextBox box = b_.Text(x0 - 1, base + 1 + r * kRowH, text, kLabelSize, colour);
                box.title = whole;
                box.x = std::max(kPlotLeft, std::min(box.x, kPlotRight - box.w));
                if (b_.Place(box)) {
                    placed = true;
                    rowsUsed = std::max(rowsUsed, r + 1);
                }
            }
            if (!placed) {
                ++lane->labelsLeftOut;
            }
            i = j;
        }
        return rowsUsed;
    }

    // The tray icon and the gesture cursor as states over time: a band from each change to the next
    // (the last one to the end of the axis) holding the picture the user saw, drawn from the same
    // art as the Windows resources, with its resource number; ticks under the band mark the
    // changes. Bands too narrow for their name leave it to a burst label under the ticks.
    double StateLane(double top, const LaneData& data, const std::string& colour, Lane* lane) {
        // The band holds a 16-pixel picture with 2 pixels to spare above and below. The base line
        // lies 7 pixels below the band, and its ticks rise from there.
        const double bandTop = top + 2;
        const double bandH = kGlyph + 4;
        const double base = bandTop + bandH + 7;
        lane->marks = ColumnMarks(data.entries);
        b_.Line(kPlotLeft, base, kPlotRight, base, "#ccc", 0.8);
        for (const LaneMark& m : lane->marks) {
            b_.Line(m.x, base, m.x, base - 3 - std::min(3.0, std::log2(static_cast<double>(m.count))), colour,
                    1.5);
        }
        // The state in force when a window of time opens is the last change before it.
        const TimelineEntry* before = nullptr;
        // The state in force when the window opens is the latest entry of this kind before lo_. On
        // equal times, the later entry in the timeline wins.
        for (const TimelineEntry& e : timeline_) {
            if (e.kind == data.key && e.time < lo_ && (before == nullptr || e.time >= before->time)) {
                before = &e;
            }
        }
        std::vector<const TimelineEntry*> bands;
        if (before != nullptr) {
            bands.push_back(before);
        }
        bands.insert(bands.end(), data.entries.begin(), data.entries.end());
        std::vector<const TimelineEntry*> unlabelled;
        std::size_t glyphs = 0;
        for (std::size_t i = 0; i < bands.size(); ++i) {
            const TimelineEntry* e = bands[i];
            // The band of that earlier state starts at the axis start. Every band ends at the next
            // change, and the last band ends at the axis end.
            const double x0 = e == before ? axis_.X(out_.axisFrom) : axis_.X(e->time);
            const double x1 = i + 1 < bands.size() ? axis_.X(bands[i + 1]->time) : axis_.X(out_.axisTo);
            const zyricons::ArtEntry* art = nullptr;
            const std::string name = StateName(data.key, *e, &art);
            const char* tint = StateTint(data.key, *e, art);
            if (tint != nullptr && x1 > x0) {
                b_.Rect(x0, bandTop, std::max(1.0, x1 - x0), bandH, tint);
                b_.Line(x0, bandTop, x0, bandTop + bandH, colour, 1);
            }
            if (data.key == "cursor" && name == "normal") {
                continue; // the end of the band before says it
            }
            double textX = x0 + 2;
            // A picture is drawn only in a band at least 20 pixels wide, and only for the first
            // kMaxGlyphs bands. The text then starts after the picture.
            if (art != nullptr && x1 - x0 >= kGlyph + 4 && glyphs < kMaxGlyphs) {
                Glyph(*art, x0 + 2, bandTop + 2);
                ++glyphs;
                textX += kGlyph + 2;
            }
            std::string whole;
            const std::string text = name.empty() ? Shorten(e->text, kShortLabelChars, &whole) : name;
            bool placed = false;
            // The full name is tried first, then its first word. The first word of "236 touch 1"
            // is "236", and its tooltip keeps the full text.
            for (const std::string& candidate : {text, text.substr(0, text.find(' '))}) {
                TextBox box = b_.Text(textX, bandTop + (bandH - kLabelSize * 1.3) / 2, candidate, kLabelSize);
                box.title = candidate == text ? whole : Clean(text, kTooltipChars);
                if (!placed && box.x + box.w <= x1 - 1 && box.x + box.w <= kPlotRight && b_.Place(box)) {
                    placed = true;
                }
            }
            // A state the band could not label is sent to burst labels under the ticks. The state
            // from before the window is not, because it has no tick.
            if (!placed && e != before) {
                unlabelled.push_back(e);
            }
        }
        const int rows = BurstLabels(data.key, unlabelled, base, colour, lane);
        return (base - top) + rows * kRowH + 3;
    }

    // A picture as one rectangle per run of equal pixels in a row.
    void Glyph(const zyricons::ArtEntry& art, double x, double y) {
        // A picture is kGlyph pixels square, and each pixel is one picture unit. Runs of equal
        // colour in a row become one rectangle, with alpha as opacity. Fully transparent runs draw
        // nothing.
        const zyricons::Image image = zyricons::DrawArt(art, static_cast<int>(kGlyph));
        for (int row = 0; row < image.Size; ++row) {
            int col = 0;
            while (col < image.Size) {
                const zyricons::Rgba p = image.At(col, row);
                int end = col + 1;
                while (end < image.Size && image.At(end, row).R == p.R && image.At(end, row).G == p.G &&
                       image.At(end, row).B == p.B && image.At(end, row).A == p.A) {
                    ++end;
                }
                if (p.A > 0) {
                    char fill[8];
                    std::snprintf(fill, sizeof fill, "#%02x%02x%02x", p.R, p.G, p.B);
                    b_.Rect(x + col, y + row, end - col, 1, fill, p.A / 255.0);
                }
                col = end;
            }
        }
    }

    // ---- Time axis, scenario lines and expectations ---------------------------------------------

    double Axis(double top) {
        const double y = top + 6;
        const double lanesBottom = top - kLaneGap / 2;
        // Folds: hatched across the lanes, their length under the axis.
        for (std::size_t i = 0; i + 1 < axis_.segments.size(); ++i) {
            const double x0 = axis_.segments[i].x1;
            const double x1 = axis_.segments[i + 1].x0;
            b_.Add(
                ShapeKind::Rect,
                {x0 + 2, lanesTop_ - kLaneGap / 2, x1 - x0 - 4, lanesBottom - lanesTop_ + kLaneGap / 2 + 8},
                "#bbb", "#e9e9e9", 0.8, 0.9, true);
            for (double hy = lanesTop_; hy + 8 < lanesBottom; hy += 10) {
                b_.Line(x0 + 3, hy + 8, x1 - 3, hy, "#c8c8c8", 0.8);
            }
            TextBox box =
                b_.Text(0, y + 6, "(" + FormatLength(axis_.segments[i + 1].t0 - axis_.segments[i].t1) + ")",
                        8, "#777");
            box.x = (x0 + x1) / 2 - box.w / 2;
            b_.Place(box);
        }
        for (const Segment& s : axis_.segments) {
            b_.Line(s.x0, y, s.x1, y, "#333", 1.2);
        }
        // Ticks at a round step at least 70 pixels apart.
        vclock::Time step = vclock::kMicrosecond;
        static const int kMantissa[] = {1, 2, 5};
        for (int k = 0; k < 40; ++k) {
            const vclock::Time candidate = static_cast<vclock::Time>(kMantissa[k % 3]) * step;
            if (candidate * pxPerNs_ >= 70) {
                step = candidate;
                break;
            }
            if (k % 3 == 2) {
                step *= 10;
            }
        }
        for (const Segment& s : axis_.segments) {
            // The ticks start at the segment's first multiple of the step. A segment starting at
            // 1.23 s with a 200 ms step gets its first tick at 1.4 s.
            for (vclock::Time t = (s.t0 + step - 1) / step * step; t <= s.t1; t += step) {
                const double x = axis_.X(t);
                b_.Line(x, y, x, y + 4, "#333");
                TextBox box = b_.Text(0, y + 5, FormatSeconds(t, step), 9, "#333");
                // Tick labels are clamped so they stay inside the picture. A label that would
                // overlap another text is dropped.
                box.x = std::clamp(x - box.w / 2, kPlotLeft - 20, kWidth - 4 - box.w);
                b_.Place(box);
            }
        }
        b_.Place(b_.Text(12, y - 7, "time", 11, "#222"));
        return AxisMarks(y + 20);
    }

    double AxisMarks(double top) {
        std::vector<const TimelineEntry*> marks;
        for (const TimelineEntry* e : entries_) {
            if (e->kind == "note" || e->kind == "check") {
                marks.push_back(e);
            }
        }
        // The marks of notes and checks are stored as they are, with one per pixel column.
        out_.axisMarks = ColumnMarks(marks);
        const double axisY = top - 18;
        // One symbol of each sort per pixel column, however many entries fell there.
        enum : int { kNote = 1, kHeld = 2, kFailed = 4 };
        std::map<int, int> columns;
        for (const TimelineEntry* e : marks) {
            // A column's bits combine all its entries, so it draws at most one symbol of each
            // sort. A check whose text starts with "FAIL" is a failure, and any other check held.
            columns[axis_.Column(e->time)] |= e->kind == "note"               ? kNote
                                              : e->text.rfind("FAIL", 0) == 0 ? kFailed
                                                                              : kHeld;
        }
        for (const auto& [column, sorts] : columns) {
            const double x = kPlotLeft + column + 0.5;
            if ((sorts & kHeld) != 0) {
                b_.Line(x, axisY - 9, x, axisY - 1, "#2e9d4a", 2);
            }
            if ((sorts & kNote) != 0) {
                b_.Add(ShapeKind::Polygon, {x - 3.5, axisY - 9, x + 3.5, axisY - 9, x, axisY - 2}, "none",
                       "#355c7d");
            }
            if ((sorts & kFailed) != 0) {
                b_.Add(ShapeKind::Polygon, {x - 5, axisY - 12, x + 5, axisY - 12, x, axisY - 1}, "none",
                       "#d62728");
                // A failed check also draws a faint red line up through all the lanes, so the
                // moment shows in every lane.
                b_.Line(x, lanesTop_, x, axisY - 12, "#d62728", 1, 0.6);
            }
        }
        int rowsUsed = 0;
        const auto place = [&](const TimelineEntry* e, const std::string& text, const std::string& colour,
                               const std::string& whole) {
            const double x = axis_.X(e->time);
            // A label takes the first of four rows under the axis where it fits. Lower rows get a
            // faint leader line up to the axis. Held checks get a symbol but no label.
            for (int r = 0; r < kAxisLabelRows; ++r) {
                TextBox box = b_.Text(x - 3, top + r * kRowH, text, kLabelSize, colour);
                box.title = whole;
                box.x = std::max(8.0, std::min(box.x, kPlotRight - box.w));
                if (b_.Place(box)) {
                    rowsUsed = std::max(rowsUsed, r + 1);
                    if (r > 0) {
                        b_.Line(x, axisY, x, box.y, colour, 0.5, 0.5);
                    }
                    return;
                }
            }
            ++out_.labelsLeftOut;
        };
        // Failed expectations first: they matter most.
        for (const TimelineEntry* e : marks) {
            if (e->kind == "check" && e->text.rfind("FAIL", 0) == 0) {
                // "FAIL" and the spaces after it are removed: "FAIL  x too low" becomes "x too
                // low". A text of only spaces becomes empty.
                std::string text = e->text.substr(4);
                text = text.substr(std::min(text.find_first_not_of(' '), text.size()));
                std::string whole;
                const std::string shown = Shorten(text, kLabelChars, &whole);
                place(e, "failed: " + shown, "#c0392b", whole);
            }
        }
        for (const TimelineEntry* e : marks) {
            if (e->kind == "note") {
                std::string whole;
                const std::string shown = Shorten(e->text, 34, &whole);
                place(e, shown, "#355c7d", whole);
            }
        }
        // The marks take at least one row, even when no label was placed.
        return top + std::max(rowsUsed, 1) * kRowH + 6;
    }

    double Footer(double top) {
        double y = top;
        // This line gives the span that was drawn. Fold and window parts are added only when there
        // are folds or a window was given.
        std::string span = "time " + FormatSeconds(out_.axisFrom, vclock::kMillisecond) + " to " +
                           FormatSeconds(out_.axisTo, vclock::kMillisecond);
        if (out_.folds > 0) {
            span += "; " + std::to_string(out_.folds) +
                    (out_.folds == 1 ? " quiet stretch" : " quiet stretches") + " folded";
        }
        if (options_.hasFrom || options_.hasTo) {
            span += "; window " +
                    (options_.hasFrom ? FormatSeconds(lo_, vclock::kMillisecond) : std::string("start")) +
                    " to " + (options_.hasTo ? FormatSeconds(hi_, vclock::kMillisecond) : std::string("end"));
        }
        b_.Place(b_.Text(12, y, span, 10, "#444"));
        y += 15;
        // This line appears only when something was left out, and it tells which kinds were left
        // out.
        if (out_.labelsLeftOut > 0 || out_.pointsLeftOut > 0) {
            std::string left = "left out for room:";
            if (out_.labelsLeftOut > 0) {
                left += " " + std::to_string(out_.labelsLeftOut) +
                        (out_.labelsLeftOut == 1 ? " label" : " labels") + " (marks still drawn)";
            }
            if (out_.pointsLeftOut > 0) {
                left += std::string(out_.labelsLeftOut > 0 ? "," : "") + " " +
                        std::to_string(out_.pointsLeftOut) +
                        (out_.pointsLeftOut == 1 ? " trace point" : " trace points");
            }
            b_.Place(b_.Text(12, y, left, 10, "#a33"));
            y += 15;
        }
        return y;
    }

    // References, not copies. Each of these inputs must outlive the Layouter, as they do for the
    // temporary in LayoutPicture.
    const std::string& title_;
    const std::vector<TimelineEntry>& timeline_;
    const std::vector<FrameRecord>& frames_;
    const PictureOptions& options_;
    PictureLayout out_;
    Builder b_;
    // lo_ and hi_ bound the window inclusively. Without a given end, hi_ is the largest Time.
    vclock::Time lo_ = 0;
    vclock::Time hi_ = 0;
    std::vector<const TimelineEntry*> entries_;
    // frameIdx_ holds indices into frames_, in frame order. It includes the frame in force when
    // the window opens.
    std::vector<std::size_t> frameIdx_;
    TimeAxis axis_;
    double pxPerNs_ = 0;
    PadScale pad_;
    std::vector<Stroke> strokes_; // at most kMaxArrows
    std::string zoneNote_;
    double lanesTop_ = 0;
    std::vector<TextBox> padObstacles_; // trace points, as small boxes
    std::vector<TextBox> anchors_;      // the gesture dots
    std::size_t laneShadeIndex_ = 1;    // right after the background
};

} // namespace

// Edges that only touch do not intersect. A box from x 0 with width 10 and a box from x 10 can
// both be placed.
bool BoxesIntersect(const TextBox& a, const TextBox& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

std::vector<std::string> LanesOf(const TimelineEntry& entry) {
    // A report always goes to the motion lane. When it carries a button change, it goes to the
    // buttons lane as well.
    if (entry.kind == "report") {
        constexpr USHORT kButtons = MOUSE_LEFT_BUTTON_DOWN | MOUSE_LEFT_BUTTON_UP | MOUSE_RIGHT_BUTTON_DOWN |
                                    MOUSE_RIGHT_BUTTON_UP | MOUSE_MIDDLE_BUTTON_DOWN | MOUSE_MIDDLE_BUTTON_UP;
        if ((entry.report.ButtonFlags & kButtons) != 0) {
            return {"motion", "buttons"};
        }
        return {"motion"};
    }
    if (entry.kind == "event") {
        return {EventFamily(entry.text)};
    }
    // Notes and checks get no lane. AxisMarks draws them on the time axis instead.
    if (entry.kind == "note" || entry.kind == "check") {
        return {};
    }
    if (entry.kind == "aux-in" || entry.kind == "aux-out") {
        return {"wire"};
    }
    // These names are taken by lanes drawn from frames and reports, so recorded kinds of the same
    // names get a lane of their own.
    if (entry.kind == "fingers" || entry.kind == "buttons" || entry.kind == "motion") {
        return {"kind " + entry.kind}; // a recorded kind that happens to share a drawn lane's name
    }
    return {entry.kind};
}

// Each call builds a fresh Layouter and runs it once.
PictureLayout LayoutPicture(const std::string& title, const std::vector<TimelineEntry>& timeline,
                            const std::vector<FrameRecord>& frames, const PictureOptions& options) {
    return Layouter(title, timeline, frames, options).Run();
}

// at must lie inside text. Returns the sequence length and sets the character, or returns 0
// without setting it for a bad lead byte, a truncated sequence, a bad continuation byte, an
// overlong form, a value past U+10FFFF, or a surrogate. For example, C3 A9 gives 0xE9 with length
// 2, while C0 80 is overlong and gives 0.
std::size_t Utf8Char(const std::string& text, std::size_t at, std::uint32_t* character) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    std::uint32_t c = 0;
    std::uint32_t least = 0; // the smallest character a sequence of this length may encode
    if (lead < 0x80) {
        *character = lead;
        return 1;
    } else if ((lead & 0xe0) == 0xc0) {
        length = 2;
        c = lead & 0x1f;
        least = 0x80;
    } else if ((lead & 0xf0) == 0xe0) {
        length = 3;
        c = lead & 0x0f;
        least = 0x800;
    } else if ((lead & 0xf8) == 0xf0) {
        length = 4;
        c = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    // The length check comes before any continuation byte is read, so a sequence cut off at the
    // end never reads past the string.
    if (text.size() - at < length) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(at + k) & 0xc0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (byte(at + k) & 0x3f);
    }
    if (c < least || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) {
        return 0;
    }
    *character = c;
    return length;
}

// An empty word is rejected. A bare number is taken as milliseconds: "1500" and "1.5" become
// "1500ms" and "1.5ms". Any other word goes to ParseDuration as it stands.
bool ParsePictureTime(const std::string& word, vclock::Time* time) {
    if (word.empty()) {
        return false;
    }
    if (word.find_first_not_of("0123456789.") == std::string::npos) {
        return ParseDuration(word + "ms", time);
    }
    return ParseDuration(word, time);
}

} // namespace sim::scenario
