// The playground's live notebook: a session run in pieces, as the page sends it while the user
// touches, ends with the same history as one run of the whole text (what "zyrsim check" replays);
// a text that changes what already ran, or does not parse, is handled without losing that.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/scenario/scenario.h"
#include "sim/scenario/timeline_format.h"
#include "sim/icon_art/icon_art.h"
#include "tools/zyrweb/live_session.h"

namespace {

using zyrweb::LiveSession;

const std::string kFactory = std::string(ZYR_SOURCE_DIR) + "/data/factory.reg";

// A session as the page writes it: the header, then what the user did, a few lines at a time.
const std::vector<std::string> kPieces = {
    "# A session of the ZYR playground\npad 0x70\ncontrol-center on\npower-on\n",
    "wait 200ms\ntouch 140,80 160,80 width=1 pressure=60\n",
    "move 140,100 160,100 over 15ms\nmove 140,120 160,120 over 15ms\n",
    "move 140,140 160,140 over 16ms\nmove 140,160 160,160 over 15ms\nmove 140,180 160,180 over 17ms\n",
    "wait 100ms\n",
    "lift\nwait 400ms\n",
    "touch 640,450 width=1 pressure=60\nwait 40ms\nlift\n",
    "wait 600ms\nsetting Tap_Enable 0\nwait 50ms\n",
    "touch 640,450 width=1 pressure=60\nwait 40ms\nlift\nwait 500ms\n",
    // A lock leaves the parser something to know: the pieces after it are read with all before.
    "lock\nwait 300ms\n",
    "unlock\nwait 100ms\ntouch 640,450 width=1 pressure=60\n",
    "move 700,450 over 30ms\nlift\nwait 300ms\n",
};

std::string Joined(std::size_t pieces) {
    std::string text;
    for (std::size_t i = 0; i < pieces && i < kPieces.size(); ++i) {
        text += kPieces[i];
    }
    return text;
}

// A number or word after "key": in an answer.
std::string Field(const std::string& answer, const std::string& key) {
    const std::string tag = "\"" + key + "\":";
    const std::size_t at = answer.find(tag);
    if (at == std::string::npos) {
        return "<missing>";
    }
    const std::size_t start = at + tag.size();
    const std::size_t end = answer.find_first_of(",}]", start);
    return answer.substr(start, end - start);
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

std::vector<std::string> History(LiveSession& live) {
    std::vector<std::string> lines;
    for (const sim::TimelineEntry& entry : live.LiveRunner()->Machine().Timeline()) {
        lines.push_back(sim::scenario::FormatTimelineText(entry));
    }
    return lines;
}

std::vector<std::string> WholeRun(const std::string& text) {
    LiveSession live(kFactory);
    const std::string answer = live.Run(text);
    EXPECT_EQ(Field(answer, "ok"), "true") << answer.substr(0, 400);
    EXPECT_EQ(Field(answer, "replayed"), "true");
    return History(live);
}

TEST(LiveSession, PiecesGiveTheHistoryOfOneWholeRunAndEachAnswerOnlyWhatIsNew) {
    std::vector<std::string> pieces;
    std::size_t entriesHandedOut = 0;
    std::size_t events = 0;
    {
        LiveSession live(kFactory);
        for (std::size_t i = 1; i <= kPieces.size(); ++i) {
            // The page hands over the added lines alone, or the whole text after a change.
            const std::string answer = i % 2 == 0 ? live.RunAdded(kPieces[i - 1]) : live.Run(Joined(i));
            ASSERT_EQ(Field(answer, "ok"), "true") << "piece " << i << ": " << answer.substr(0, 400);
            EXPECT_EQ(Field(answer, "replayed"), i == 1 ? "true" : "false") << "piece " << i;
            EXPECT_EQ(Field(answer, "skipped"), "0");
            entriesHandedOut += Count(answer, "\"kind\":\"") - Count(answer, "\"kind\":\"aux\"");
            events += Count(answer, "\"kind\":\"event\"");
            EXPECT_EQ(std::to_string(entriesHandedOut), Field(answer, "entryTotal")) << "piece " << i;
        }
        EXPECT_EQ(live.Text(), Joined(kPieces.size()));
        pieces = History(live);
    }
    EXPECT_GT(events, 3u) << "the scroll and the tap name their events";
    const std::vector<std::string> whole = WholeRun(Joined(kPieces.size()));
    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(pieces, whole);
}

TEST(LiveSession, ChangedHistoryRunsAnewAndABadLineLeavesTheNotebookAsItWas) {
    std::vector<std::string> live;
    {
        LiveSession session(kFactory);
        ASSERT_EQ(Field(session.Run(Joined(4)), "ok"), "true");
        // A line the parser refuses: nothing runs, the notebook stays where it was.
        const std::string refused = session.Run(Joined(4) + "setting Tap_Enable -1\n");
        EXPECT_EQ(Field(refused, "ok"), "false");
        const std::string line = std::to_string(Count(Joined(4), "\n") + 1);
        EXPECT_NE(refused.find("session.zsc:" + line + ": "), std::string::npos)
            << "the message names the line as the whole text numbers it: " << refused;
        EXPECT_NE(refused.find("Tap_Enable"), std::string::npos) << refused;
        // A move with another number of fingers than touch: refused as the whole text would be.
        const std::string wrong = session.Run(Joined(4) + "move 100,100 over 10ms\n");
        EXPECT_EQ(Field(wrong, "ok"), "false") << "two fingers touch; a one-finger move does not parse";
        EXPECT_EQ(session.Text(), Joined(4));
        const std::string next = session.Run(Joined(6));
        EXPECT_EQ(Field(next, "replayed"), "false") << "the good lines after a refused one go on";
        // Another model: what ran before is no prefix of the text, so all of it runs anew.
        std::string other = Joined(6);
        other.replace(other.find("pad 0x70"), 8, "pad 0x20");
        const std::string again = session.Run(other);
        EXPECT_EQ(Field(again, "replayed"), "true");
        EXPECT_NE(again.find("\"geometry\":{\"model\":32,"), std::string::npos) << again.substr(0, 400);
        live = History(session);
    }
    std::string other = Joined(6);
    other.replace(other.find("pad 0x70"), 8, "pad 0x20");
    EXPECT_EQ(live, WholeRun(other));
}

// Expectation lines as the page writes them from the summary: each event with its count.
std::string EventExpectations(const std::string& summary) {
    std::string lines;
    const std::string events = summary.substr(0, summary.find("]],\"buttons\""));
    for (std::size_t at = events.find("[\""); at != std::string::npos; at = events.find("[\"", at + 1)) {
        const std::size_t close = events.find('"', at + 2);
        const std::size_t comma = events.find(',', close);
        const std::size_t end = events.find(']', comma);
        lines += "expect event " + events.substr(at + 2, close - at - 2) +
                 " count=" + events.substr(comma + 1, end - comma - 1) + "\n";
    }
    return lines;
}

// Everything but the expectations' own check entries, which only a run with expectations has.
std::vector<std::string> WithoutChecks(std::vector<std::string> lines) {
    lines.erase(
        std::remove_if(lines.begin(), lines.end(),
                       [](const std::string& line) { return line.find(" check ") != std::string::npos; }),
        lines.end());
    return lines;
}

TEST(LiveSession, SavedExpectationsHoldOnTheReplayAndTheSessionGoesOnAfterwards) {
    std::vector<std::string> live;
    {
        LiveSession session(kFactory);
        ASSERT_EQ(Field(session.Run(Joined(8)), "ok"), "true");
        const std::string summary = session.Summary();
        EXPECT_NE(summary.find("[\"ZYRScroll_V_Scroll_"), std::string::npos) << summary;
        EXPECT_NE(summary.find("[\"ZYRGesture_One_Tap\",1]"), std::string::npos) << summary;
        EXPECT_NE(summary.find("[\"L-down\",1]"), std::string::npos) << summary;
        const std::string good = EventExpectations(summary) + "expect report buttons=L-down count=1\n";
        const std::string checked = session.Check(good);
        EXPECT_EQ(Field(checked, "ok"), "true") << checked;
        EXPECT_EQ(Field(checked, "passed"), std::to_string(Count(good, "expect ")));
        // One that cannot hold fails, naming itself; the session goes on regardless.
        const std::string bad = session.Check("expect event ZYRGesture_Two_Tap count=3\n");
        EXPECT_EQ(Field(bad, "ok"), "false");
        EXPECT_NE(bad.find("ZYRGesture_Two_Tap"), std::string::npos) << bad;
        EXPECT_EQ(session.Text(), Joined(8)) << "the expectations are not part of the session";
        const std::string next = session.Run(Joined(kPieces.size()));
        EXPECT_EQ(Field(next, "replayed"), "false") << "the session goes on after a check";
        EXPECT_EQ(Field(next, "ok"), "true") << next.substr(0, 400);
        EXPECT_EQ(Field(next, "failures"), "[") << "a check's failures are its own, not the session's";
        live = History(session);
    }
    EXPECT_EQ(WithoutChecks(live), WithoutChecks(WholeRun(Joined(kPieces.size()))));
}

TEST(LiveSession, AnAnswerKeepsTheNewestEntriesAndCountsTheRest) {
    LiveSession session(kFactory);
    // A two-finger scroll, then a finger resting for seconds: far more reports than one answer
    // holds, which must not push the scroll's events out.
    const std::string answer = session.Run(Joined(6) + "touch 640,450 width=1 pressure=60\nwait 8s\nlift\n");
    ASSERT_EQ(Field(answer, "ok"), "true");
    const std::size_t shown = Count(answer, "\"kind\":\"") - Count(answer, "\"kind\":\"aux\"");
    const std::size_t reports = Count(answer, "\"kind\":\"report\"");
    EXPECT_GT(std::stoul(Field(answer, "skipped")), 0u);
    EXPECT_LE(shown - Count(answer, "\"kind\":\"event\"") - Count(answer, "\"kind\":\"input\"") -
                  Count(answer, "\"kind\":\"action\"") - Count(answer, "\"kind\":\"tray\""),
              LiveSession::kMaxAnswerEntries);
    EXPECT_GT(reports, LiveSession::kMaxAnswerEntries / 2);
    EXPECT_EQ(std::stoul(Field(answer, "skipped")) + shown, std::stoul(Field(answer, "entryTotal")));
    EXPECT_LE(Count(answer, "\"kind\":\"aux\""), LiveSession::kMaxAnswerBursts);
    // The newest are the ones kept: the lift's line is among them, and so is the early scroll.
    EXPECT_NE(answer.find(": lift\""), std::string::npos);
    EXPECT_NE(answer.find("\"name\":\"ZYRScroll_V_Scroll_Up_"), std::string::npos);
    // In time order.
    const std::size_t scroll = answer.find("ZYRScroll_V_Scroll_Up_");
    EXPECT_LT(scroll, answer.rfind("\"kind\":\"report\""));
}

TEST(LiveSession, PicturesOfTrayIconsAndCursorsAreNamedPngs) {
    for (const zyricons::ArtEntry& art : zyricons::AllArt()) {
        const std::string json = zyrweb::ArtJson(art.Resource, art.Cursor);
        EXPECT_NE(json.find("\"png\":\"data:image/png;base64,iVBORw0KGgo"), std::string::npos)
            << art.Resource << ": " << json.substr(0, 80);
        EXPECT_NE(json.find(art.Name), std::string::npos);
    }
    EXPECT_EQ(zyrweb::ArtJson(1, false), "null");
    EXPECT_EQ(zyrweb::ArtJson(99999, true), "null");
}

} // namespace
