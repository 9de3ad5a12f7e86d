// The run's picture: the layout of the bundled scenarios keeps every text apart and shows every
// timeline entry in its lane (counted from the JSON timeline, not from the layout's own rules);
// lanes follow the kinds that occur; hostile and degenerate runs still give a small, readable
// picture; a real renderer draws two pictures that are not blank.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <zlib.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kernel/km_sim.h"
#include "sim/scenario/scenario.h"
#include "sim/scenario/svg.h"
#include "sim/scenario/svg_layout.h"
#include "sim/scenario/timeline_format.h"
#include "sim/icon_art/icon_art.h"

namespace {

namespace sc = sim::scenario;
using sim::TimelineEntry;

vclock::Time Ms(double ms) {
    return static_cast<vclock::Time>(ms * vclock::kMillisecond);
}

TimelineEntry Entry(double ms, const std::string& kind, const std::string& text) {
    TimelineEntry e;
    e.time = Ms(ms);
    e.kind = kind;
    e.text = text;
    return e;
}

TimelineEntry Report(double ms, int dx, int dy, USHORT buttonFlags = 0) {
    TimelineEntry e = Entry(ms, "report", "");
    e.report.LastX = dx;
    e.report.LastY = dy;
    e.report.ButtonFlags = buttonFlags;
    return e;
}

sc::FrameRecord Frame(double ms, int fingers, int x, int y, int pressure = 60) {
    sc::FrameRecord r;
    r.time = Ms(ms);
    r.frame.fingers = fingers;
    for (int k = 0; k < fingers && k < 3; ++k) {
        r.frame.f[k].x = x + 40 * k;
        r.frame.f[k].y = y;
    }
    r.frame.pressure = static_cast<std::uint8_t>(fingers > 0 ? pressure : 0);
    return r;
}

struct RunResult {
    std::vector<TimelineEntry> timeline;
    std::vector<sc::FrameRecord> frames;
};

RunResult RunScenario(const std::string& relative) {
    RunResult out;
    const sc::ParseResult parsed =
        sc::LoadScenario(std::string(ZYR_SOURCE_DIR) + "/tests/data/scenarios/" + relative);
    EXPECT_TRUE(parsed.ok()) << relative;
    if (!parsed.ok()) {
        return out;
    }
    km::ResetMachine();
    {
        sc::RunOptions options;
        options.stopAtFirstFailure = false;
        options.factoryFile = ZYR_FACTORY_REG;
        sc::Runner runner(parsed.scenario, options);
        runner.Run();
        out.timeline = runner.Machine().Timeline();
        out.frames = runner.Frames();
    }
    km::ResetMachine();
    return out;
}

// The value of a string field in one JSON line, empty when absent.
std::string JsonField(const std::string& line, const std::string& name) {
    const std::string key = "\"" + name + "\":\"";
    const std::size_t at = line.find(key);
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t start = at + key.size();
    return line.substr(start, line.find('"', start) - start);
}

// Per lane, how many entries the JSON timeline says belong there: events by their "group", reports
// in the motion lane and, with a button going down or up, in the buttons lane; the wire in one lane;
// notes and checks on the axis; every other kind in its own lane.
std::map<std::string, std::size_t> ExpectedLaneCounts(const std::vector<TimelineEntry>& timeline,
                                                      std::size_t* axisMarks) {
    std::map<std::string, std::size_t> counts;
    *axisMarks = 0;
    for (const TimelineEntry& e : timeline) {
        const std::string line = sc::FormatTimelineJson(e);
        const std::string kind = JsonField(line, "kind");
        if (kind == "event") {
            const std::string group = JsonField(line, "group");
            ++counts[group.empty() ? "event" : group];
        } else if (kind == "report") {
            ++counts["motion"];
            const std::size_t buttons = line.find("\"buttons\":[");
            const std::string list = line.substr(buttons, line.find(']', buttons) - buttons);
            if (list.find("-down") != std::string::npos || list.find("-up") != std::string::npos) {
                ++counts["buttons"];
            }
        } else if (kind == "aux") {
            ++counts["wire"];
        } else if (kind == "note" || kind == "check") {
            ++*axisMarks;
        } else {
            ++counts[kind];
        }
    }
    return counts;
}

std::size_t MarkTotal(const std::vector<sc::LaneMark>& marks) {
    std::size_t total = 0;
    for (const sc::LaneMark& m : marks) {
        total += m.count;
    }
    return total;
}

const sc::Lane* FindLane(const sc::PictureLayout& layout, const std::string& key) {
    for (const sc::Lane& lane : layout.lanes) {
        if (lane.key == key) {
            return &lane;
        }
    }
    return nullptr;
}

bool HasText(const sc::PictureLayout& layout, const std::string& fragment) {
    for (const sc::TextBox& t : layout.texts) {
        if (t.text.find(fragment) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// What every picture must hold: texts apart, inside the picture and printable; marks on the plot.
void ExpectReadable(const sc::PictureLayout& layout) {
    ASSERT_GT(layout.width, 0);
    ASSERT_GT(layout.height, 0);
    for (std::size_t i = 0; i < layout.texts.size(); ++i) {
        const sc::TextBox& a = layout.texts[i];
        EXPECT_GE(a.x, 0) << a.text;
        EXPECT_GE(a.y, 0) << a.text;
        EXPECT_LE(a.x + a.w, layout.width) << a.text;
        EXPECT_LE(a.y + a.h, layout.height) << a.text;
        // Printable characters in well-formed UTF-8 (no control character, no stray byte).
        for (std::size_t k = 0; k < a.text.size();) {
            std::uint32_t c = 0;
            const std::size_t length = sc::Utf8Char(a.text, k, &c);
            ASSERT_GT(length, 0u) << "a byte that is no UTF-8 in " << a.text;
            ASSERT_TRUE((c >= 0x20 && c < 0x7f) || c >= 0xa0) << "unprintable character in " << a.text;
            k += length;
        }
        for (std::size_t j = i + 1; j < layout.texts.size(); ++j) {
            const sc::TextBox& b = layout.texts[j];
            EXPECT_FALSE(sc::BoxesIntersect(a, b)) << "\"" << a.text << "\" at " << a.x << "," << a.y
                                                   << " and \"" << b.text << "\" at " << b.x << "," << b.y;
        }
    }
    for (const sc::Lane& lane : layout.lanes) {
        for (const sc::LaneMark& m : lane.marks) {
            EXPECT_GT(m.x, 0) << lane.key;
            EXPECT_LT(m.x, layout.width) << lane.key;
        }
    }
}

TEST(PictureBoxes, IntersectOnlyWhenTheyShareArea) {
    struct Case {
        double x, y, w, h;
        bool intersects;
    };
    const Case cases[] = {
        {5, 5, 10, 10, true},    // overlapping corner
        {2, 2, 2, 2, true},      // inside
        {10, 0, 10, 10, false},  // touching edge to the right
        {0, 10, 10, 10, false},  // touching edge below
        {-5, -5, 5, 5, false},   // touching corner
        {9.9, 9.9, 1, 1, true},  // a sliver
        {30, 30, 10, 10, false}, // apart
    };
    sc::TextBox base;
    base.w = 10;
    base.h = 10;
    for (const Case& c : cases) {
        sc::TextBox other;
        other.x = c.x;
        other.y = c.y;
        other.w = c.w;
        other.h = c.h;
        EXPECT_EQ(sc::BoxesIntersect(base, other), c.intersects) << c.x << "," << c.y;
        EXPECT_EQ(sc::BoxesIntersect(other, base), c.intersects) << c.x << "," << c.y;
    }
}

TEST(PictureTime, ParsesDurationsAndBareMilliseconds) {
    struct Case {
        const char* word;
        bool ok;
        vclock::Time time;
    };
    const Case cases[] = {
        {"250ms", true, Ms(250)}, {"1.5s", true, Ms(1500)}, {"3000", true, Ms(3000)},
        {"12.5", true, Ms(12.5)}, {"800us", true, Ms(0.8)}, {"", false, 0},
        {"-1", false, 0},         {"abc", false, 0},        {"5 s", false, 0},
    };
    for (const Case& c : cases) {
        vclock::Time t = 0;
        EXPECT_EQ(sc::ParsePictureTime(c.word, &t), c.ok) << c.word;
        if (c.ok) {
            EXPECT_EQ(t, c.time) << c.word;
        }
    }
}

// ---- The bundled scenarios -----------------------------------------------------------------------

// Every scenario in the folder and its sub-folders, as a path relative to it.
std::vector<std::string> BundledScenarios() {
    const std::filesystem::path root = std::string(ZYR_SOURCE_DIR) + "/tests/data/scenarios";
    std::vector<std::string> out;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (error) {
            break;
        }
        if (it->path().extension() == ".zsc") {
            out.push_back(std::filesystem::relative(it->path(), root).generic_string());
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

class BundledPicture : public ::testing::TestWithParam<std::string> {};

TEST_P(BundledPicture, TextsApartAndEveryEntryInItsLane) {
    const RunResult run = RunScenario(GetParam());
    ASSERT_FALSE(run.timeline.empty());
    // Scenarios with a misbehaving pad or a failing expectation draw too: that is when a picture helps.
    const sc::PictureLayout layout = sc::LayoutPicture(GetParam(), run.timeline, run.frames);
    ExpectReadable(layout);

    std::size_t axisMarks = 0;
    const std::map<std::string, std::size_t> expected = ExpectedLaneCounts(run.timeline, &axisMarks);
    for (const auto& [key, count] : expected) {
        const sc::Lane* lane = FindLane(layout, key);
        ASSERT_NE(lane, nullptr) << "no lane for " << key;
        EXPECT_EQ(lane->entries, count) << key;
        EXPECT_EQ(MarkTotal(lane->marks), count) << key;
    }
    for (const sc::Lane& lane : layout.lanes) {
        EXPECT_TRUE(lane.key == "fingers" || expected.count(lane.key) == 1)
            << "lane without entries: " << lane.key;
        EXPECT_GT(lane.entries, 0u) << lane.key;
    }
    EXPECT_EQ(MarkTotal(layout.axisMarks), axisMarks);
    // The finger lane exists exactly when a finger touched.
    bool touched = false;
    for (const sc::FrameRecord& r : run.frames) {
        touched = touched || r.frame.fingers > 0;
    }
    EXPECT_EQ(FindLane(layout, "fingers") != nullptr, touched);
    // Whatever was left out is said in the picture.
    if (layout.labelsLeftOut > 0 || layout.pointsLeftOut > 0) {
        EXPECT_TRUE(HasText(layout, "left out")) << GetParam();
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, BundledPicture, ::testing::ValuesIn(BundledScenarios()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name;
                             for (char c : info.param.substr(0, info.param.rfind('.'))) {
                                 name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
                             }
                             return name;
                         });

TEST(BundledPictures, TheFolderHoldsScenarios) {
    const std::vector<std::string> all = BundledScenarios();
    EXPECT_NE(std::find(all.begin(), all.end(), "taps_and_drags.zsc"), all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), "gestures/two_finger_scroll_zoom.zsc"), all.end());
}

// A stroke's gestures are named once, with their count; a quiet stretch between two strokes folds;
// the pointer panel appears only when the reports moved the pointer.
TEST(Picture, OneLabelPerGestureAndStrokeAndPointerPanelOnlyWithMotion) {
    std::vector<TimelineEntry> timeline;
    std::vector<sc::FrameRecord> frames;
    // Stroke 1 at 1 s: a pinch setting Zoom_In twelve times at one spot; stroke 2 at 20 s: a tap.
    frames.push_back(Frame(1000, 2, 150, 200));
    for (int k = 0; k < 12; ++k) {
        timeline.push_back(Entry(1010 + 10 * k, "event", "ZYRGesture_Zoom_In"));
        timeline.push_back(Report(1010 + 10 * k, 0, 0));
    }
    timeline.push_back(Entry(1140, "event", "ZYRScroll_Finish_Two_Finger"));
    frames.push_back(Frame(1150, 0, 0, 0));
    frames.push_back(Frame(20000, 1, 600, 400));
    frames.push_back(Frame(20040, 0, 0, 0));
    timeline.push_back(Entry(20240, "event", "ZYRGesture_One_Tap"));
    timeline.push_back(Report(20040, 0, 0, MOUSE_LEFT_BUTTON_DOWN));
    timeline.push_back(Report(20240, 0, 0, MOUSE_LEFT_BUTTON_UP));

    const sc::PictureLayout still = sc::LayoutPicture("still", timeline, frames);
    ExpectReadable(still);
    EXPECT_EQ(still.padLabels, 2u);
    EXPECT_TRUE(HasText(still, "Zoom_In x12"));
    EXPECT_FALSE(HasText(still, "Zoom_In x11")); // one label, not a stack of them
    EXPECT_FALSE(still.pointerPanel);
    EXPECT_EQ(still.folds, 1);           // 1.2 s to 20 s is quiet
    EXPECT_TRUE(HasText(still, "19 s")); // 1.25 s to 19.96 s, each side keeping a little context
    const sc::Lane* buttons = FindLane(still, "buttons");
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(buttons->entries, 2u);
    // The tap's button: down at the lift and up 200 ms later are two marks, apart in time.
    ASSERT_EQ(buttons->marks.size(), 2u);
    EXPECT_GT(buttons->marks[1].x - buttons->marks[0].x, 20);

    timeline.push_back(Report(20300, 12, -5));
    const sc::PictureLayout moved = sc::LayoutPicture("moved", timeline, frames);
    ExpectReadable(moved);
    EXPECT_TRUE(moved.pointerPanel);
    EXPECT_TRUE(HasText(moved, "pointer path"));
}

// ---- The pad panel --------------------------------------------------------------------------------

const sc::Shape* PadRect(const sc::PictureLayout& layout) {
    for (const sc::Shape& s : layout.shapes) {
        if (s.kind == sc::ShapeKind::Rect && s.stroke == "#444" && s.fill == "#f4f4f4") {
            return &s;
        }
    }
    return nullptr;
}

std::vector<const sc::TextBox*> TextsNamed(const sc::PictureLayout& layout, const std::string& text) {
    std::vector<const sc::TextBox*> out;
    for (const sc::TextBox& t : layout.texts) {
        if (t.text == text) {
            out.push_back(&t);
        }
    }
    return out;
}

// Two three-finger swipes the opposite way, each with the event it set, a rocker press and a
// button press in between: the two swipes are told apart by their arrows and their numbers, which
// stand on the pad and, in the same order, on the time axis; the rocker's and the button's events
// get no label on the pad.
TEST(PicturePad, StrokesAreNumberedWithTheirDirectionAndButtonsStayOffThePad) {
    std::vector<TimelineEntry> timeline;
    std::vector<sc::FrameRecord> frames;
    const auto swipe = [&](double t0, int fromX, int toX, const char* event) {
        for (int k = 0; k <= 10; ++k) {
            frames.push_back(Frame(t0 + 12 * k, 3, fromX + (toX - fromX) * k / 10, 450));
        }
        frames.push_back(Frame(t0 + 132, 0, 0, 0));
        timeline.push_back(Entry(t0 + 100, "event", event));
    };
    swipe(1000, 1000, 200, "ZYRGesture_SwipePage_Pre");
    timeline.push_back(Entry(1500, "event", "ZYRGesture_RS_Up"));
    timeline.push_back(Entry(1600, "event", "ZYRGesture_LeftButton_Down"));
    timeline.push_back(Entry(1650, "event", "ZYRGesture_LeftButton_Up"));
    swipe(2000, 200, 1000, "ZYRGesture_SwipePage_Next");

    const sc::PictureLayout layout = sc::LayoutPicture("swipes", timeline, frames);
    ExpectReadable(layout);
    EXPECT_EQ(layout.strokes, 2u);
    const sc::Shape* pad = PadRect(layout);
    ASSERT_NE(pad, nullptr);
    const double padBottom = pad->points[1] + pad->points[3];
    // Arrowheads: the tip first, then the two back corners.
    std::vector<const sc::Shape*> arrows;
    for (const sc::Shape& s : layout.shapes) {
        if (s.kind == sc::ShapeKind::Polygon && s.fill == "#333" && s.points.size() == 6) {
            arrows.push_back(&s);
        }
    }
    ASSERT_EQ(arrows.size(), 2u);
    EXPECT_LT(arrows[0]->points[0], arrows[0]->points[2]) << "the first swipe went left";
    EXPECT_GT(arrows[1]->points[0], arrows[1]->points[2]) << "the second swipe went right";
    EXPECT_LT(arrows[0]->points[0], arrows[1]->points[0]);
    // Each number once on the pad (near where its stroke began) and once over the fingers lane.
    for (const char* number : {"1", "2"}) {
        const std::vector<const sc::TextBox*> found = TextsNamed(layout, number);
        ASSERT_EQ(found.size(), 2u) << number;
        EXPECT_TRUE(found[0]->bold && found[1]->bold);
        EXPECT_LT(found[0]->y, padBottom) << number << " on the pad";
        EXPECT_GT(found[1]->y, padBottom) << number << " on the time axis";
    }
    EXPECT_GT(TextsNamed(layout, "1")[0]->x, TextsNamed(layout, "2")[0]->x) << "stroke 1 began on the right";
    EXPECT_LT(TextsNamed(layout, "1")[1]->x, TextsNamed(layout, "2")[1]->x) << "stroke 1 came first";
    // Pad labels (the gesture colour, inside the pad) name the swipes and nothing else.
    std::vector<std::string> padLabels;
    for (const sc::TextBox& t : layout.texts) {
        if (t.colour == "#5b2c87" && t.y < padBottom) {
            padLabels.push_back(t.text);
        }
    }
    EXPECT_EQ(padLabels, (std::vector<std::string>{"SwipePage_Pre", "SwipePage_Next"}));
    EXPECT_TRUE(HasText(layout, "RS_Up")) << "the gesture lane still names the rocker";
}

// With the pad the driver found, the panel draws its real shape, its edge-scroll strips and its
// edge-motion frame where the zones lie; without it, the nominal pad fills the panel.
TEST(PicturePad, RealOutlineWithItsZones) {
    std::vector<sc::FrameRecord> frames = {Frame(100, 1, 500, 500), Frame(200, 0, 0, 0)};
    sc::PictureOptions options;
    options.pad.known = true;
    options.pad.maxX = 2000;
    options.pad.maxY = 1000;
    options.pad.edgeScroll = true;
    options.pad.scrollRightX = 1800;
    options.pad.scrollBottomY = 150;
    options.pad.edgeMotion = true;
    options.pad.motionLeft = 100;
    options.pad.motionRight = 1900;
    options.pad.motionTop = 900;
    options.pad.motionBottom = 100;
    const sc::PictureLayout real = sc::LayoutPicture("real", {}, frames, options);
    ExpectReadable(real);
    const sc::Shape* pad = PadRect(real);
    ASSERT_NE(pad, nullptr);
    const double x = pad->points[0], y = pad->points[1], w = pad->points[2], h = pad->points[3];
    EXPECT_NEAR(w / h, 2.0, 0.01) << "the pad's own proportions";
    std::vector<const sc::Shape*> strips;
    const sc::Shape* frame = nullptr;
    for (const sc::Shape& s : real.shapes) {
        if (s.kind == sc::ShapeKind::Rect && s.fill == "#4a90d9") {
            strips.push_back(&s);
        }
        if (s.kind == sc::ShapeKind::Rect && s.dashed && s.stroke == "#d07020") {
            frame = &s;
        }
    }
    ASSERT_EQ(strips.size(), 2u);
    EXPECT_NEAR(strips[0]->points[0], x + 0.9 * w, 0.01); // right strip from 1800 of 2000
    EXPECT_NEAR(strips[0]->points[2], 0.1 * w, 0.01);
    EXPECT_NEAR(strips[1]->points[1], y + h - 0.15 * h, 0.01); // bottom strip up to 150 of 1000
    EXPECT_NEAR(strips[1]->points[3], 0.15 * h, 0.01);
    ASSERT_NE(frame, nullptr);
    EXPECT_NEAR(frame->points[0], x + 0.05 * w, 0.01);
    EXPECT_NEAR(frame->points[1], y + 0.1 * h, 0.01);
    EXPECT_NEAR(frame->points[2], 0.9 * w, 0.01);
    EXPECT_NEAR(frame->points[3], 0.8 * h, 0.01);
    EXPECT_TRUE(HasText(real, "edge-scroll strips"));
    EXPECT_TRUE(HasText(real, "edge-motion frame"));

    const sc::PictureLayout nominal = sc::LayoutPicture("nominal", {}, frames);
    const sc::Shape* plain = PadRect(nominal);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->points[2], 420);
    EXPECT_EQ(plain->points[3], 300);
    EXPECT_FALSE(HasText(nominal, "edge-scroll strips"));
}

// The driver of a real run knows its pad: the outline comes from the filter device.
TEST(PicturePad, OutlineOfARunningNotebook) {
    const sc::ParseResult parsed = sc::ParseScenario("pad 0x70\npower-on\n", "outline.zsc");
    ASSERT_TRUE(parsed.ok());
    km::ResetMachine();
    {
        sc::RunOptions options;
        options.factoryFile = ZYR_FACTORY_REG;
        sc::Runner runner(parsed.scenario, options);
        ASSERT_TRUE(runner.Run()) << runner.Error();
        const sc::PadOutline outline = sc::PadOutlineOf(runner.Machine());
        EXPECT_TRUE(outline.known);
        EXPECT_GT(outline.maxX, 500);
        EXPECT_GT(outline.maxY, 300);
        if (outline.edgeScroll) {
            EXPECT_GT(outline.scrollRightX, 0);
            EXPECT_LT(outline.scrollRightX, outline.maxX);
        }
    }
    km::ResetMachine();
}

// Shortened texts keep the whole as a tooltip; lanes that name things at length (menus, started
// programs, install steps) keep their texts whole.
TEST(PictureText, LongTextsStayWholeInTheirLanesAndShortenedOnesKeepATooltip) {
    const std::string program =
        "started C:\\Program Files\\Morvanta\\Favorites\\A rather long program name.exe";
    const std::string menu = "Properties of the touchpad and its settings";
    const std::string note = "a note that says rather more than the axis has room for in one label";
    std::vector<TimelineEntry> timeline = {
        Entry(100, "shell", program), Entry(400, "menu", menu),
        Entry(700, "install", "copy ZYR.sys to the drivers folder of Windows"), Entry(900, "note", note)};
    const sc::PictureLayout layout = sc::LayoutPicture("texts", timeline, {});
    ExpectReadable(layout);
    EXPECT_TRUE(HasText(layout, program));
    EXPECT_TRUE(HasText(layout, menu));
    EXPECT_TRUE(HasText(layout, "copy ZYR.sys to the drivers folder of Windows"));
    const sc::TextBox* shortened = nullptr;
    for (const sc::TextBox& t : layout.texts) {
        if (t.text.size() >= 3 && t.text.compare(t.text.size() - 3, 3, "...") == 0 &&
            note.rfind(t.text.substr(0, t.text.size() - 3), 0) == 0) {
            shortened = &t;
        }
    }
    ASSERT_NE(shortened, nullptr) << "the note is cut on the axis";
    EXPECT_EQ(shortened->title, note);
    for (const sc::TextBox& t : layout.texts) {
        if (t.text.find("...") == std::string::npos) {
            EXPECT_TRUE(t.title.empty()) << t.text << " is whole and needs no tooltip";
        }
    }
    const std::string svg = sc::RenderSvg(layout);
    EXPECT_NE(svg.find("><title>" + note + "</title>" + shortened->text + "</text>"), std::string::npos);
}

// Labels keep their letters in any language (a menu in Spanish, a Chinese dialog) and the file
// stays ASCII, the letters written as character references; a byte that is no UTF-8 and a
// control character become '?'. A shortened label is never cut inside a letter.
TEST(PictureText, LabelsKeepTheirLettersInAnyLanguage) {
    struct Case {
        const char* text;
        const char* shown;   // in the layout
        const char* written; // in the file
    };
    const Case cases[] = {
        {"Configuraci\xc3\xb3n de Mis programas", "Configuraci\xc3\xb3n de Mis programas",
         "Configuraci&#xF3;n de Mis programas"},
        {"open \xe8\xa8\xad\xe5\xae\x9a", "open \xe8\xa8\xad\xe5\xae\x9a", "open &#x8A2D;&#x5B9A;"},
        {"smile \xf0\x9f\x98\x80", "smile \xf0\x9f\x98\x80", "smile &#x1F600;"},
        // A stray byte, an overlong '/', a surrogate and a sequence cut at the end.
        {"bad \xff \xc0\xaf \xed\xa0\x80 cut\xc3", "bad ? ?? ??? cut?", "bad ? ?? ??? cut?"},
        // Control characters, ASCII's and the C1 one (U+0085).
        {"control \x01\x7f\xc2\x85.", "control ???.", "control ???."},
    };
    std::vector<TimelineEntry> timeline;
    double ms = 100;
    for (const Case& c : cases) {
        timeline.push_back(Entry(ms, "menu", c.text));
        ms += 300;
    }
    std::string accents;
    for (int i = 0; i < 200; ++i) {
        accents += "\xc3\xb3";
    }
    timeline.push_back(Entry(ms, "note", accents));
    const sc::PictureLayout layout = sc::LayoutPicture("letters", timeline, {});
    ExpectReadable(layout);
    const std::string svg = sc::RenderSvg(layout);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        EXPECT_TRUE(HasText(layout, c.shown));
        EXPECT_NE(svg.find(c.written), std::string::npos);
    }
    bool shortened = false;
    for (const sc::TextBox& t : layout.texts) {
        for (std::size_t i = 0; i < t.text.size();) {
            std::uint32_t character = 0;
            const std::size_t length = sc::Utf8Char(t.text, i, &character);
            ASSERT_GT(length, 0u) << "a label cut inside a letter: " << t.text;
            i += length;
        }
        if (t.text.rfind("\xc3\xb3", 0) == 0 && t.text.size() > 3 &&
            t.text.compare(t.text.size() - 3, 3, "...") == 0) {
            shortened = true;
            EXPECT_EQ(t.title, accents);
        }
    }
    EXPECT_TRUE(shortened) << "the long note is shortened on the axis";
    for (char c : svg) {
        ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << "byte " << static_cast<int>(c);
    }
}

// Lanes come from the kinds present: the user-mode kinds get theirs in a fixed order, an unknown
// kind gets one after them, and a kind that is absent gets none.
TEST(Picture, LanesFollowTheKindsPresent) {
    std::vector<TimelineEntry> timeline;
    const char* kinds[] = {"dialog",    "tray",   "action", "frobnicate", "cursor",
                           "broadcast", "msgbox", "shell",  "input",      "timer"};
    double t = 100;
    std::map<std::string, std::size_t> counts;
    for (int round = 0; round < 3; ++round) {
        for (std::size_t k = 0; k < sizeof kinds / sizeof kinds[0]; ++k) {
            if (round > 0 && k % 2 == 1) {
                continue;
            }
            timeline.push_back(Entry(t, kinds[k], std::string(kinds[k]) + " " + std::to_string(round)));
            ++counts[kinds[k]];
            t += 30;
        }
    }
    const sc::PictureLayout layout = sc::LayoutPicture("user mode", timeline, {});
    ExpectReadable(layout);
    std::vector<std::string> order;
    for (const sc::Lane& lane : layout.lanes) {
        order.push_back(lane.key);
        EXPECT_EQ(lane.entries, counts[lane.key]) << lane.key;
        EXPECT_EQ(MarkTotal(lane.marks), counts[lane.key]) << lane.key;
    }
    const std::vector<std::string> expected = {"action", "input", "broadcast", "timer",  "tray",
                                               "cursor", "shell", "msgbox",    "dialog", "frobnicate"};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(FindLane(layout, "gesture"), nullptr);
    EXPECT_EQ(FindLane(layout, "fingers"), nullptr);
    EXPECT_TRUE(HasText(layout, "tray"));
    EXPECT_TRUE(HasText(layout, "frobnicate"));
}

// ---- Tray and cursor states -----------------------------------------------------------------------

// The 16-pixel picture drawn just left of a band's text: the rectangles of one pixel's height there,
// put back together as "#rrggbb" per pixel (empty where nothing is drawn).
// The 16-pixel picture drawn just left of a band's text: the rectangles of one pixel's height there,
// put back together as "#rrggbb" per pixel (empty where nothing is drawn), placed so that its first
// drawn row and column fall where the art's do.
std::vector<std::string> GlyphLeftOf(const sc::PictureLayout& layout, const sc::TextBox& text,
                                     const zyricons::Image& art) {
    double left = 1e9, topmost = 1e9;
    std::vector<const sc::Shape*> runs;
    for (const sc::Shape& s : layout.shapes) {
        if (s.kind == sc::ShapeKind::Rect && s.points.size() == 4 && s.points[3] == 1 &&
            s.points[0] >= text.x - 20 && s.points[0] < text.x && s.points[1] >= text.y - 4 &&
            s.points[1] < text.y + 18) {
            runs.push_back(&s);
            left = std::min(left, s.points[0]);
            topmost = std::min(topmost, s.points[1]);
        }
    }
    int artLeft = 16, artTop = 16;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            if (art.At(x, y).A > 0) {
                artLeft = std::min(artLeft, x);
                artTop = std::min(artTop, y);
            }
        }
    }
    left -= artLeft;
    topmost -= artTop;
    std::vector<std::string> pixels(16 * 16);
    for (const sc::Shape* s : runs) {
        const int y = static_cast<int>(s->points[1] - topmost + 0.5);
        for (int x = static_cast<int>(s->points[0] - left + 0.5);
             x < static_cast<int>(s->points[0] + s->points[2] - left + 0.5); ++x) {
            if (x >= 0 && x < 16 && y >= 0 && y < 16) {
                pixels[static_cast<std::size_t>(y * 16 + x)] = s->fill;
            } else {
                pixels.push_back("outside");
            }
        }
    }
    return pixels;
}

const sc::TextBox* FindText(const sc::PictureLayout& layout, const std::string& text) {
    for (const sc::TextBox& t : layout.texts) {
        if (t.text == text) {
            return &t;
        }
    }
    return nullptr;
}

// The tray lane shows each icon in effect from its change to the next, with the same picture as the
// Windows resource; the cursor lane shows each gesture cursor from shown to hidden.
TEST(PictureStates, TrayAndCursorBandsShowThePicturesInEffect) {
    const std::vector<TimelineEntry> timeline = {
        Entry(100, "tray", "added 230"),   Entry(400, "tray", "icon 252"),    Entry(700, "tray", "icon 228"),
        Entry(1000, "tray", "deleted"),    Entry(300, "cursor", "shape 189"), Entry(600, "cursor", "normal"),
        Entry(800, "cursor", "shape 186"), Entry(1100, "cursor", "normal"),
    };
    const sc::PictureLayout layout = sc::LayoutPicture("states", timeline, {});
    ExpectReadable(layout);
    for (const char* key : {"tray", "cursor"}) {
        const sc::Lane* lane = FindLane(layout, key);
        ASSERT_NE(lane, nullptr) << key;
        EXPECT_EQ(lane->entries, 4u) << key;
        EXPECT_EQ(MarkTotal(lane->marks), 4u) << key;
    }
    EXPECT_EQ(layout.labelsLeftOut, 0u);
    struct Shown {
        const char* text;
        int resource;
        bool cursor;
    };
    const Shown shown[] = {
        {"230 pad", 230, false},    {"252 touch 1, left button", 252, false}, {"228 error", 228, false},
        {"189 zoom in", 189, true}, {"186 rotate right", 186, true},
    };
    for (const Shown& s : shown) {
        SCOPED_TRACE(s.text);
        const sc::TextBox* box = FindText(layout, s.text);
        ASSERT_NE(box, nullptr);
        const zyricons::ArtEntry* art = zyricons::FindArt(s.resource, s.cursor);
        ASSERT_NE(art, nullptr);
        const zyricons::Image image = zyricons::DrawArt(*art, 16);
        const std::vector<std::string> glyph = GlyphLeftOf(layout, *box, image);
        EXPECT_EQ(glyph.size(), 16u * 16u) << "runs outside the picture";
        int drawn = 0;
        for (int k = 0; k < 16 * 16; ++k) {
            const zyricons::Rgba& p = image.Pixels[static_cast<std::size_t>(k)];
            if (p.A == 0) {
                EXPECT_TRUE(glyph[static_cast<std::size_t>(k)].empty()) << "pixel " << k;
                continue;
            }
            char fill[8];
            std::snprintf(fill, sizeof fill, "#%02x%02x%02x", p.R, p.G, p.B);
            EXPECT_EQ(glyph[static_cast<std::size_t>(k)], fill) << "pixel " << k;
            ++drawn;
        }
        EXPECT_GT(drawn, 60);
    }
    // After the delete the tray shows nothing; the cursor's normal shape gets no band of its own.
    EXPECT_NE(FindText(layout, "no icon"), nullptr);
    EXPECT_EQ(FindText(layout, "normal"), nullptr);
}

// A window of time opening while an icon is in effect starts with that icon's band; only the
// changes inside the window are counted on the lane.
TEST(PictureStates, WindowOpensWithTheStateInEffect) {
    const std::vector<TimelineEntry> timeline = {
        Entry(100, "tray", "added 227"),
        Entry(900, "tray", "icon 230"),
        Entry(1500, "tray", "icon 236"),
    };
    sc::PictureOptions options;
    options.hasFrom = options.hasTo = true;
    options.from = Ms(500);
    options.to = Ms(1200);
    const sc::PictureLayout layout = sc::LayoutPicture("window", timeline, {}, options);
    ExpectReadable(layout);
    const sc::Lane* tray = FindLane(layout, "tray");
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(tray->entries, 1u);
    EXPECT_EQ(MarkTotal(tray->marks), 1u);
    const sc::TextBox* disabled = FindText(layout, "227 pad disabled");
    const sc::TextBox* plain = FindText(layout, "230 pad");
    ASSERT_NE(disabled, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_LT(disabled->x, plain->x);
    EXPECT_EQ(FindText(layout, "236 touch 1"), nullptr);
}

// Hundreds of icon changes a few milliseconds apart, texts of other forms and resources no picture
// exists for: every change counted, pictures bounded, what found no room said.
TEST(PictureStates, RapidAndUnknownChangesStayBoundedAndCounted) {
    std::vector<TimelineEntry> timeline;
    const char* icons[] = {"icon 236", "icon 237", "icon 243", "icon 230"};
    for (int k = 0; k < 800; ++k) {
        timeline.push_back(Entry(100 + 3.0 * k, "tray", icons[k % 4]));
        timeline.push_back(Entry(101 + 3.0 * k, "cursor", k % 2 == 0 ? "shape 190" : "normal"));
    }
    timeline.push_back(Entry(5000, "tray", "icon 99999"));
    timeline.push_back(Entry(5600, "tray", "icon 12x"));
    timeline.push_back(Entry(6200, "tray", "added 4294967297"));
    timeline.push_back(Entry(6800, "cursor", "shape -3"));
    const sc::PictureLayout layout = sc::LayoutPicture("flood", timeline, {});
    ExpectReadable(layout);
    EXPECT_EQ(MarkTotal(FindLane(layout, "tray")->marks), 803u);
    EXPECT_EQ(MarkTotal(FindLane(layout, "cursor")->marks), 801u);
    std::size_t pixelRuns = 0;
    for (const sc::Shape& s : layout.shapes) {
        pixelRuns += s.kind == sc::ShapeKind::Rect && s.points.size() == 4 && s.points[3] == 1 ? 1 : 0;
    }
    EXPECT_LE(pixelRuns, 2u * 48u * 16u * 16u);
    EXPECT_GT(pixelRuns, 0u);
    EXPECT_TRUE(HasText(layout, "99999"));
    EXPECT_TRUE(HasText(layout, "icon 12x"));
    EXPECT_TRUE(HasText(layout, "shape -3"));
    EXPECT_LT(layout.texts.size(), 300u);
    EXPECT_LT(sc::RenderSvg(layout).size(), 2000000u);
}

// ---- Bad input -----------------------------------------------------------------------------------

struct Degenerate {
    const char* name;
    std::vector<TimelineEntry> timeline;
    std::vector<sc::FrameRecord> frames;
    sc::PictureOptions options;
    bool expectNothing; // the picture says nothing happened
};

std::vector<Degenerate> DegenerateRuns() {
    std::vector<Degenerate> runs;
    runs.push_back({"empty run", {}, {}, {}, true});
    runs.push_back({"zero length",
                    {Entry(0, "note", "line 1: power-on"), Entry(0, "pnp", "START_DEVICE")},
                    {Frame(0, 1, 300, 300), Frame(0, 0, 0, 0)},
                    {},
                    false});
    sc::PictureOptions window;
    window.hasFrom = window.hasTo = true;
    window.from = Ms(5000);
    window.to = Ms(6000);
    runs.push_back({"empty window",
                    {Entry(100, "event", "ZYRGesture_One_Tap"), Entry(9000, "event", "ZYRGesture_Zoom_In")},
                    {Frame(100, 1, 300, 300), Frame(150, 0, 0, 0)},
                    window,
                    true});
    sc::PictureOptions instant;
    instant.hasFrom = instant.hasTo = true;
    instant.from = instant.to = Ms(100);
    runs.push_back(
        {"window of one instant", {Entry(100, "event", "ZYRGesture_One_Tap")}, {}, instant, false});
    // Hostile text: markup, control bytes and bytes outside ASCII in a note and a kind.
    runs.push_back({"hostile text",
                    {Entry(10, "note", "a <b> & \"c\"\x01\x7f\xc3\xa9"), Entry(20, "x<y>\x02", "z&\xff")},
                    {},
                    {},
                    false});
    return runs;
}

TEST(PictureBadInput, DegenerateRunsGiveAReadablePicture) {
    for (const Degenerate& run : DegenerateRuns()) {
        SCOPED_TRACE(run.name);
        const sc::PictureLayout layout = sc::LayoutPicture(run.name, run.timeline, run.frames, run.options);
        ExpectReadable(layout);
        EXPECT_GT(layout.axisTo, layout.axisFrom);
        EXPECT_EQ(HasText(layout, "nothing happened"), run.expectNothing);
        if (run.options.hasFrom) {
            EXPECT_GE(layout.axisFrom, run.options.from);
            EXPECT_TRUE(HasText(layout, "window"));
        }
        const std::string svg = sc::RenderSvg(layout);
        EXPECT_EQ(svg.rfind("<svg", 0), 0u);
        EXPECT_NE(svg.find("</svg>"), std::string::npos);
        for (char c : svg) {
            ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << "byte " << static_cast<int>(c);
        }
        EXPECT_EQ(svg.find("<b>"), std::string::npos);
    }
}

// Only what lies in the window reaches the lanes, the rest is not drawn.
TEST(PictureBadInput, WindowKeepsOnlyItsEntries) {
    std::vector<TimelineEntry> timeline;
    for (int k = 0; k < 50; ++k) {
        timeline.push_back(
            Entry(100.0 * k, "event", k % 2 == 0 ? "ZYRGesture_Zoom_In" : "ZYRScroll_V_Scroll_Up_3"));
    }
    sc::PictureOptions options;
    options.hasFrom = options.hasTo = true;
    options.from = Ms(1000);
    options.to = Ms(1900);
    const sc::PictureLayout layout = sc::LayoutPicture("window", timeline, {}, options);
    ExpectReadable(layout);
    const sc::Lane* gestures = FindLane(layout, "gesture");
    const sc::Lane* scroll = FindLane(layout, "scroll");
    ASSERT_NE(gestures, nullptr);
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(gestures->entries, 5u); // 1000, 1200, ... 1800
    EXPECT_EQ(scroll->entries, 5u);   // 1100, ... 1900
    EXPECT_EQ(scroll->marks.back().step, 3);
    EXPECT_EQ(layout.axisFrom, options.from);
    EXPECT_EQ(layout.axisTo, options.to);
}

// Thousands of events, many at one instant: every one is counted on its lane, the file stays small
// and the picture says what it left out.
TEST(PictureBadInput, ThousandsOfEventsStayBoundedAndCounted) {
    std::vector<TimelineEntry> timeline;
    std::vector<sc::FrameRecord> frames;
    const char* names[] = {"ZYRGesture_Zoom_In", "ZYRGesture_Rotate_Left", "ZYRScroll_V_Scroll_Down_2",
                           "ZYRSolvane_Finger1_0", "ZYRGesture_One_Tap"};
    std::size_t notes = 0;
    for (int k = 0; k < 30000; ++k) {
        const double ms = 1000 + 2.0 * k;
        timeline.push_back(Entry(ms, "event", names[k % 5]));
        timeline.push_back(Report(ms, (k % 7) - 3, (k % 5) - 2, k % 400 == 0 ? MOUSE_LEFT_BUTTON_DOWN : 0));
        if (k % 50 == 0) {
            timeline.push_back(Entry(ms, "note", "line " + std::to_string(k) + ": move"));
            ++notes;
        }
        frames.push_back(Frame(ms, 1 + k % 3, 100 + (k * 37) % 1100, 100 + (k * 91) % 700, k % 250));
    }
    for (int k = 0; k < 5000; ++k) {
        timeline.push_back(Entry(70000, "event", "ZYRGesture_Cover")); // all at one instant
        timeline.push_back(
            Entry(70000, "registry", "set [HKEY_CURRENT_USER\\Software\\K" + std::to_string(k) + "]"));
    }
    const sc::PictureLayout layout = sc::LayoutPicture("flood", timeline, frames);
    ExpectReadable(layout);
    std::size_t axisMarks = 0;
    const std::map<std::string, std::size_t> expected = ExpectedLaneCounts(timeline, &axisMarks);
    for (const auto& [key, count] : expected) {
        const sc::Lane* lane = FindLane(layout, key);
        ASSERT_NE(lane, nullptr) << key;
        EXPECT_EQ(MarkTotal(lane->marks), count) << key;
        EXPECT_LE(lane->marks.size(), static_cast<std::size_t>(layout.width)) << key;
    }
    EXPECT_EQ(MarkTotal(layout.axisMarks), notes);
    const sc::Lane* gestures = FindLane(layout, "gesture");
    ASSERT_NE(gestures, nullptr);
    EXPECT_EQ(gestures->marks.back().count, 5000u); // the instant is one mark carrying its count
    EXPECT_TRUE(HasText(layout, "Cover x5000"));
    EXPECT_GT(layout.labelsLeftOut + layout.pointsLeftOut, 0u);
    EXPECT_TRUE(HasText(layout, "left out"));
    const std::string svg = sc::RenderSvg(layout);
    EXPECT_LT(svg.size(), 1000000u);
    EXPECT_LT(layout.texts.size(), 600u);
}

// ---- zyrsim's options ------------------------------------------------------------------------------

int RunZyrsim(const std::string& args, std::string* output) {
    const std::string command = std::string(ZYRSIM_PATH) + " " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output->append(buffer, n);
    }
    const int raw = pclose(pipe);
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST(PictureCommandLine, WindowOfTimeOptions) {
    struct Case {
        const char* options;
        int status;
        const char* inPicture; // null: no picture is written
    };
    const Case cases[] = {
        {"--svg-from 3s --svg-to 3200ms", 0, "window 3.000 s to 3.200 s"},
        {"--svg-from 3100", 0, "window 3.100 s to end"},
        {"--svg-to 0.5s", 0, "window start to 500 ms"},
        {"--svg-from 60s --svg-to 61s", 0, "nothing happened between"},
        {"--svg-from 3s --svg-to 3s", 0, "window 3.000 s to 3.000 s"},
        {"--svg-from soon", 1, nullptr},
        {"--svg-from 2s --svg-to 1s", 1, nullptr},
        {"--svg-to", 1, nullptr},
    };
    const std::string scenario = std::string(ZYR_SOURCE_DIR) + "/tests/data/scenarios/first_touch.zsc";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string svg = ::testing::TempDir() + "picture_window.svg";
        std::remove(svg.c_str());
        std::string output;
        EXPECT_EQ(RunZyrsim("run --svg " + svg + " " + c.options + " " + scenario, &output), c.status)
            << output;
        std::ifstream in(svg);
        const std::string picture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (c.inPicture == nullptr) {
            EXPECT_TRUE(picture.empty());
            EXPECT_NE(output.find("usage:"), std::string::npos) << output;
        } else {
            EXPECT_NE(picture.find(c.inPicture), std::string::npos);
            EXPECT_NE(picture.find("</svg>"), std::string::npos);
        }
        std::remove(svg.c_str());
    }
}

// ---- A real renderer -----------------------------------------------------------------------------

struct Png {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba; // 4 bytes a pixel
};

std::uint32_t BigEndian(const std::string& s, std::size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

int Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Reads an 8-bit RGB or RGBA PNG, not interlaced (what the renderer writes).
bool ReadPng(const std::string& path, Png* png, std::string* why) {
    std::ifstream in(path, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() < 8 || data.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) {
        *why = "not a PNG";
        return false;
    }
    std::string idat;
    int depth = 0, colourType = 0, interlace = 0;
    for (std::size_t at = 8; at + 12 <= data.size();) {
        const std::uint32_t length = BigEndian(data, at);
        const std::string type = data.substr(at + 4, 4);
        if (at + 12 + length > data.size()) {
            *why = "chunk past the end";
            return false;
        }
        if (type == "IHDR") {
            png->width = static_cast<int>(BigEndian(data, at + 8));
            png->height = static_cast<int>(BigEndian(data, at + 12));
            depth = static_cast<unsigned char>(data[at + 16]);
            colourType = static_cast<unsigned char>(data[at + 17]);
            interlace = static_cast<unsigned char>(data[at + 20]);
        } else if (type == "IDAT") {
            idat += data.substr(at + 8, length);
        }
        at += 12 + length;
    }
    const int channels = colourType == 6 ? 4 : colourType == 2 ? 3 : 0;
    if (depth != 8 || channels == 0 || interlace != 0 || png->width <= 0 || png->height <= 0) {
        *why = "unexpected PNG format";
        return false;
    }
    const std::size_t stride = static_cast<std::size_t>(png->width) * channels;
    std::vector<unsigned char> raw((stride + 1) * static_cast<std::size_t>(png->height));
    uLongf rawSize = raw.size();
    if (uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK ||
        rawSize != raw.size()) {
        *why = "bad image data";
        return false;
    }
    std::vector<unsigned char> pixels(stride * static_cast<std::size_t>(png->height));
    for (int y = 0; y < png->height; ++y) {
        const unsigned char filter = raw[y * (stride + 1)];
        const unsigned char* line = &raw[y * (stride + 1) + 1];
        unsigned char* out = &pixels[y * stride];
        const unsigned char* up = y > 0 ? &pixels[(y - 1) * stride] : nullptr;
        for (std::size_t i = 0; i < stride; ++i) {
            const int a = i >= static_cast<std::size_t>(channels) ? out[i - channels] : 0;
            const int b = up != nullptr ? up[i] : 0;
            const int c = up != nullptr && i >= static_cast<std::size_t>(channels) ? up[i - channels] : 0;
            int v = line[i];
            switch (filter) {
            case 0:
                break;
            case 1:
                v += a;
                break;
            case 2:
                v += b;
                break;
            case 3:
                v += (a + b) / 2;
                break;
            case 4:
                v += Paeth(a, b, c);
                break;
            default:
                *why = "bad filter";
                return false;
            }
            out[i] = static_cast<unsigned char>(v & 0xff);
        }
    }
    png->rgba.resize(static_cast<std::size_t>(png->width) * png->height * 4);
    for (std::size_t p = 0; p < static_cast<std::size_t>(png->width) * png->height; ++p) {
        for (int k = 0; k < 4; ++k) {
            png->rgba[p * 4 + k] = k < channels ? pixels[p * channels + k] : 255;
        }
    }
    return true;
}

bool HaveRenderer() {
    const int status = std::system("rsvg-convert --version >/dev/null 2>&1");
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(PictureRenderer, TwoContrastingPicturesRenderNotBlank) {
    if (!HaveRenderer()) {
        GTEST_SKIP() << "rsvg-convert is not installed (scripts/install-deps.sh installs it)";
    }
    for (const char* scenario : {"taps_and_drags.zsc", "zoom.zsc"}) {
        SCOPED_TRACE(scenario);
        const RunResult run = RunScenario(scenario);
        const sc::PictureLayout layout = sc::LayoutPicture(scenario, run.timeline, run.frames);
        const std::string base = ::testing::TempDir() + "picture_" + std::string(scenario);
        {
            std::ofstream out(base + ".svg", std::ios::binary | std::ios::trunc);
            out << sc::RenderSvg(layout);
        }
        const std::string command = "rsvg-convert -o '" + base + ".png' '" + base + ".svg' 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        Png png;
        std::string why;
        ASSERT_TRUE(ReadPng(base + ".png", &png, &why)) << why;
        EXPECT_EQ(png.width, static_cast<int>(layout.width + 0.5));
        EXPECT_EQ(png.height, static_cast<int>(layout.height + 0.5));
        // Not blank: a real share of the pixels is drawn, in several colours, in both halves (the pad
        // above, the lanes below).
        std::size_t inked[2] = {0, 0};
        std::set<int> colours;
        for (int y = 0; y < png.height; ++y) {
            for (int x = 0; x < png.width; ++x) {
                const unsigned char* p = &png.rgba[(static_cast<std::size_t>(y) * png.width + x) * 4];
                if (p[3] > 128 && (p[0] < 200 || p[1] < 200 || p[2] < 200)) {
                    ++inked[y < png.height / 2 ? 0 : 1];
                    colours.insert((p[0] / 32) * 64 + (p[1] / 32) * 8 + p[2] / 32);
                }
            }
        }
        const std::size_t half = static_cast<std::size_t>(png.width) * png.height / 2;
        EXPECT_GT(inked[0], half / 100);
        EXPECT_GT(inked[1], half / 100);
        EXPECT_GE(colours.size(), 6u);
        std::remove((base + ".svg").c_str());
        std::remove((base + ".png").c_str());
    }
}

} // namespace
