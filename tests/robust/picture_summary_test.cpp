// The summary a picture keeps of a run: a run of ordinary length is kept whole, so its picture is
// the picture of the full timeline; a long run stays within the bound, every entry still counted
// and the motion still summed, and the picture's lanes show the run's full counts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel/km_sim.h"
#include "sim/scenario/picture_summary.h"
#include "sim/scenario/scenario.h"
#include "sim/scenario/svg.h"

namespace {

namespace sc = sim::scenario;

// Each scenario runs once while the summary is fed from the machine's timeline sink and the
// runner's frame hook. An ordinary run stays under the summary's default bound, so nothing is
// merged: the resolution stays 0, the sizes match the full timeline and frames, and both sources
// draw the same SVG.
TEST(PictureSummary, ARunOfOrdinaryLengthGivesTheSamePictureAsItsWholeTimeline) {
    for (const char* name : {"taps_and_drags.zsc", "scroll.zsc", "system/tray_menus.zsc"}) {
        SCOPED_TRACE(name);
        const sc::ParseResult parsed =
            sc::LoadScenario(std::string(ZYR_SOURCE_DIR) + "/tests/data/scenarios/" + name);
        ASSERT_TRUE(parsed.ok()) << parsed.errors.front();
        // The inner block destroys the runner before the second reset, so no scenario's machine
        // state reaches the next one.
        km::ResetMachine();
        {
            sc::RunOptions options;
            options.factoryFile = ZYR_FACTORY_REG;
            sc::Runner runner(parsed.scenario, options);
            sc::PictureSummary summary;
            runner.Machine().AddTimelineSink(
                [&summary](const sim::TimelineEntry& e) { summary.AddEntry(e); });
            runner.OnFrame([&summary](const sc::FrameRecord& f) { summary.AddFrame(f); });
            ASSERT_TRUE(runner.Run()) << runner.Error();
            // Flushing first passes any entries the machine still holds to the sink, so Entries()
            // and Timeline() are compared at the same point.
            runner.Machine().FlushTimeline();
            EXPECT_EQ(summary.EntryResolution(), 0u);
            EXPECT_EQ(summary.Entries().size(), runner.Machine().Timeline().size());
            EXPECT_EQ(summary.Frames().size(), runner.Frames().size());
            EXPECT_EQ(sc::DrawSvg(name, summary.Entries(), summary.Frames()),
                      sc::DrawSvg(name, runner.Machine().Timeline(), runner.Frames()));
        }
        km::ResetMachine();
    }
}

// The entry's text is always FormatReport of its own fields; the long run checks that this still
// holds after merging.
sim::TimelineEntry Report(vclock::Time time, LONG dx, LONG dy, USHORT buttons) {
    sim::TimelineEntry e;
    e.time = time;
    e.kind = "report";
    e.report.LastX = dx;
    e.report.LastY = dy;
    e.report.ButtonFlags = buttons;
    e.text = sim::FormatReport(e.report);
    return e;
}

// Only aux-in entries get raw bytes, so wire entries look like port input and the other kinds
// carry text alone.
sim::TimelineEntry Entry(vclock::Time time, const char* kind, const std::string& text) {
    sim::TimelineEntry e;
    e.time = time;
    e.kind = kind;
    e.text = text;
    if (std::string(kind) == "aux-in") {
        e.bytes = {0x08, 0x01, 0x00};
    }
    return e;
}

// Hours of entries of every sort: the summary keeps to its bound, and nothing goes uncounted.
TEST(PictureSummary, ALongRunStaysWithinTheBoundAndEveryEntryIsCounted) {
    // The test checks the entry count against the first argument and the frame count against the
    // second.
    constexpr std::size_t kBound = 4096;
    sc::PictureSummary summary(kBound, 1024);
    const vclock::Time step = 3 * vclock::kMillisecond;
    std::uint64_t reports = 0;
    std::uint64_t clicks = 0;
    std::uint64_t wire = 0;
    std::uint64_t notes = 0;
    long long sumX = 0;
    long long sumY = 0;
    std::size_t most = 0;
    // There are 120,000 steps of 3 ms after a 3 s start, about six minutes of clock. That gives
    // 120,000 wire entries and 120,000 motion reports, plus 2,400 clicks and 2,400 notes on every
    // 50th step, and a frame on every 7th. dx cycles through -3..3 and dy through -1..3.
    for (std::uint64_t i = 0; i < 120000; ++i) {
        const vclock::Time t = 3 * vclock::kSecond + i * step;
        summary.AddEntry(Entry(t, "aux-in", "08 01 00"));
        ++wire;
        const LONG dx = static_cast<LONG>(i % 7) - 3;
        const LONG dy = static_cast<LONG>(i % 5) - 1;
        summary.AddEntry(Report(t, dx, dy, 0));
        sumX += dx;
        sumY += dy;
        ++reports;
        if (i % 50 == 0) {
            summary.AddEntry(Report(t, 0, 0, i % 100 == 0 ? MOUSE_LEFT_BUTTON_DOWN : MOUSE_LEFT_BUTTON_UP));
            ++clicks;
            summary.AddEntry(Entry(t, "note", "line " + std::to_string(i) + ": tap"));
            ++notes;
        }
        if (i % 7 == 0) {
            sc::FrameRecord frame;
            frame.time = t;
            frame.frame.fingers = i % 14 == 0 ? 1 : 0;
            frame.frame.f[0] = {static_cast<int>(i % 4000), 200};
            summary.AddFrame(frame);
        }
        // The peak size is recorded on every step, so growing past the bound and then shrinking
        // would still fail.
        most = std::max(most, summary.Entries().size());
    }
    EXPECT_LE(most, kBound);
    EXPECT_LE(summary.Frames().size(), 1024u);
    // A resolution above zero shows that entries were actually merged.
    EXPECT_GT(summary.EntryResolution(), 0u);
    EXPECT_EQ(summary.EntriesSeen(), wire + reports + clicks + notes);

    std::uint64_t counted[4] = {};
    long long keptX = 0;
    long long keptY = 0;
    vclock::Time last = 0;
    // Merged entries carry a count, so summing the counts per kind must give back every entry
    // added. Motion reports are told apart from clicks by a zero ButtonFlags.
    for (const sim::TimelineEntry& e : summary.Entries()) {
        ASSERT_GE(e.time, last) << "the summary is in timeline order";
        last = e.time;
        if (e.kind == "aux-in") {
            counted[0] += e.count;
        } else if (e.kind == "report" && e.report.ButtonFlags == 0) {
            // Summing the kept LastX and LastY over merged motion must equal the motion that was
            // fed in, so merging adds the deltas.
            counted[1] += e.count;
            keptX += e.report.LastX;
            keptY += e.report.LastY;
            EXPECT_EQ(e.text, sim::FormatReport(e.report));
        } else if (e.kind == "report") {
            counted[2] += e.count;
        } else {
            counted[3] += e.count;
        }
    }
    EXPECT_EQ(counted[0], wire);
    EXPECT_EQ(counted[1], reports);
    EXPECT_EQ(counted[2], clicks);
    EXPECT_EQ(counted[3], notes);
    EXPECT_EQ(keptX, sumX);
    EXPECT_EQ(keptY, sumY);

    // The picture's lanes show the run's counts, not the summary's.
    const sc::PictureLayout layout = sc::LayoutPicture("long", summary.Entries(), summary.Frames());
    // The motion lane must count reports and clicks together, since both are of kind report. The
    // wire lane must count aux-in entries, taken from the merged counts and not from the summary's
    // size.
    bool sawMotion = false;
    for (const sc::Lane& lane : layout.lanes) {
        if (lane.key == "motion") {
            sawMotion = true;
            EXPECT_EQ(lane.entries, reports + clicks);
        }
        if (lane.key == "wire") {
            EXPECT_EQ(lane.entries, wire);
        }
    }
    EXPECT_TRUE(sawMotion);
}

} // namespace
