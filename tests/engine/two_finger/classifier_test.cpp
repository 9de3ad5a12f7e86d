// The two-finger classifier called directly, the way a handler calls it for each tracked sample:
// push the sample, check the finger order, take the snapshot on the first sample and classify from
// the fifth on (pair 3/4) unless the finger-order hold is on.
#include "tests/engine/engine_harness.h"

#include <cmath>

#include "driver/engine/engine.h"

namespace engine_test {
namespace {

constexpr ULONG kScVEnable = 17;
constexpr ULONG kScHEnable = 18;
constexpr ULONG kSfZoomEnable = 21;
constexpr ULONG kSfRotationEnable = 23;

constexpr ULONG kScrollAllowedHere = 0;
constexpr ULONG kZoomAllowedHere = 1;
constexpr ULONG kRotateAllowedHere = 2;
constexpr ULONG kZoomOncePerDirection = 3;
constexpr ULONG kRotateEveryStep = 4;

constexpr ULONG kZoomStep = 7;
constexpr ULONG kRotateStep = 9;

enum class Classifier { Full, ScrollOnly, Model63 };

struct Pair {
    int x1, y1, x2, y2;
};

int Count(const std::vector<std::string>& events, const std::string& name) {
    return static_cast<int>(std::count(events.begin(), events.end(), name));
}

class TwoFingerClassifierTest : public EngineHarness {
protected:
    void SetUp() override {
        Start(0x70);
        Set(kScVEnable, 1);
        Set(kScHEnable, 1);
        Set(kSfZoomEnable, 1);
        Set(kSfRotationEnable, 1);
        Switch(kScrollAllowedHere, 1);
        Switch(kZoomAllowedHere, 1);
        Switch(kRotateAllowedHere, 1);
        Events();
    }

    void Switch(ULONG index, UCHAR value) { Context()->AppGestureSwitches[index] = value; }

    // One finger down first at a two-finger scale position (the track keeps the 12-bit scale).
    void OneFingerFirst(int x, int y) {
        Context()->Track.TrackX = x * 4;
        Context()->Track.TrackY = y * 4;
    }

    // What the handler does at the end of a stroke and when all fingers lift; the next touch comes
    // after any finger-order hold of this one has lapsed.
    void EndTouch() {
        Wait(150 * vclock::kMillisecond);
        ClearTwoFingerStroke(Context());
        Context()->Track.TrackedSamples = 0;
        Context()->Track.TrackX = 0;
        Context()->Track.TrackY = 0;
        Context()->TwoFinger.GestureMode = kGestureModeNone;
    }

    // One tracked two-finger sample; returns the events it produced.
    std::vector<std::string> Sample(const Pair& p, Classifier classifier = Classifier::Full) {
        DeviceContext* c = Context();
        PushTwoFingerSample(c->Track, {p.x1, p.y1, p.x2, p.y2});
        c->Track.TrackedSamples += 1;
        CheckFingerOrder(c, p.x1, p.y1, p.x2, p.y2);
        if (c->Track.TrackedSamples == 1) {
            TakeTwoFingerSnapshot(c);
        }
        if (c->Track.TrackedSamples > 4 && c->TwoFinger.FingerOrderHold == 0) {
            c->TwoFinger.ZoomStep = kZoomStep;
            c->TwoFinger.RotateStep = kRotateStep;
            switch (classifier) {
            case Classifier::Full:
                ClassifyTwoFingers(c, 3, 4, kClassifyFull);
                break;
            case Classifier::ScrollOnly:
                ClassifyTwoFingers(c, 3, 4, kClassifyScroll);
                break;
            case Classifier::Model63:
                ClassifyTwoFingersVariant63(c, 3, 4);
                break;
            }
        }
        return Events();
    }

    // A whole stroke; all its events in order.
    std::vector<std::string> Stroke(const std::vector<Pair>& samples,
                                    Classifier classifier = Classifier::Full) {
        std::vector<std::string> all;
        for (const Pair& p : samples) {
            const auto e = Sample(p, classifier);
            all.insert(all.end(), e.begin(), e.end());
        }
        return all;
    }

    UCHAR Mode() { return Context()->TwoFinger.GestureMode; }
};

// Both fingers moving by (dx, dy) per sample, from a level start 50 units apart.
std::vector<Pair> Slide(int count, int dx, int dy, Pair start = {100, 100, 150, 100}) {
    std::vector<Pair> out;
    for (int i = 0; i < count; ++i) {
        out.push_back({start.x1 + i * dx, start.y1 + i * dy, start.x2 + i * dx, start.y2 + i * dy});
    }
    return out;
}

// Finger 1 resting, finger 2 moving horizontally by dx per sample (a pinch along X).
std::vector<Pair> Spread(int count, int dx, int x2Start = 150) {
    std::vector<Pair> out;
    for (int i = 0; i < count; ++i) {
        out.push_back({100, 100, x2Start + i * dx, 100});
    }
    return out;
}

// Finger 1 resting at (100, 100), finger 2 starting up and to the right of it at 45 degrees and
// turning around it by degreesPerSample (counter-clockwise when positive).
std::vector<Pair> Arc(int count, double degreesPerSample) {
    const double radius = std::sqrt(2.0 * 47.0 * 47.0);
    const double start = std::atan2(47.0, 47.0);
    std::vector<Pair> out;
    for (int i = 0; i < count; ++i) {
        const double a = start + i * degreesPerSample * 3.14159265358979 / 180.0;
        out.push_back({100, 100, 100 + static_cast<int>(std::lround(radius * std::cos(a))),
                       100 + static_cast<int>(std::lround(radius * std::sin(a)))});
    }
    return out;
}

// ---- Scroll --------------------------------------------------------------------------------------

TEST_F(TwoFingerClassifierTest, SideBySideFingersMovingTogetherScrollOnceBothMovedEnough) {
    // Moving 1 unit per sample; sample 3 of the history is compared with the snapshot, so the
    // displacement seen at sample t is t - 4. Rotation in reach needs 12 units (144 squared),
    // otherwise 5 (25 squared).
    struct Row {
        const char* name;
        Classifier classifier;
        UCHAR rotateAllowed;
        int dx, dy;
        int recognisedAt;
    };
    const Row rows[] = {
        {"up, full, rotation allowed", Classifier::Full, 1, 0, 1, 16},
        {"down, full, rotation allowed", Classifier::Full, 1, 0, -1, 16},
        {"up, full, rotation not allowed", Classifier::Full, 0, 0, 1, 9},
        {"up, scroll only", Classifier::ScrollOnly, 1, 0, 1, 9},
        {"right, full", Classifier::Full, 1, 1, 0, 16},
        {"left, scroll only", Classifier::ScrollOnly, 1, -1, 0, 9},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EndTouch();
        Switch(kRotateAllowedHere, row.rotateAllowed);
        OneFingerFirst(100, 100);
        const auto samples = Slide(24, row.dx, row.dy);
        for (size_t t = 1; t <= samples.size(); ++t) {
            SCOPED_TRACE(t);
            const auto events = Sample(samples[t - 1], row.classifier);
            EXPECT_EQ(Mode(),
                      static_cast<int>(t) >= row.recognisedAt ? kGestureModeScroll : kGestureModeNone);
            EXPECT_EQ(Count(events, "ZYRGesture_Zoom_In") + Count(events, "ZYRGesture_Zoom_Out") +
                          Count(events, "ZYRGesture_Rotate_Left") + Count(events, "ZYRGesture_Rotate_Right"),
                      0);
        }
    }
}

TEST_F(TwoFingerClassifierTest, FingersMovingApartVerticallyNeverScroll) {
    OneFingerFirst(100, 100);
    std::vector<Pair> samples;
    for (int i = 0; i < 24; ++i) {
        samples.push_back({100, 100 - i, 150, 100 + i});
    }
    Stroke(samples);
    EXPECT_NE(Mode(), kGestureModeScroll);
}

TEST_F(TwoFingerClassifierTest, ClassificationWithoutScrollStepDisarmsAutoScroll) {
    OneFingerFirst(100, 100);
    const auto samples = Slide(6, 0, 0);
    for (const Pair& p : samples) {
        Context()->Scroll.AutoScrollArmed = 1;
        Sample(p);
    }
    EXPECT_EQ(Context()->Scroll.AutoScrollArmed, 0);
}

// ---- Zoom ----------------------------------------------------------------------------------------

TEST_F(TwoFingerClassifierTest, SpreadZoomsOnTheRecognisingSampleThenOncePerZoomStep) {
    struct Row {
        const char* name;
        int dx;
        const char* event;
    };
    const Row rows[] = {
        {"spreading", 1, "ZYRGesture_Zoom_In"},
        {"pinching", -1, "ZYRGesture_Zoom_Out"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EndTouch();
        OneFingerFirst(100, 100);
        const auto samples = Spread(40, row.dx);
        std::vector<int> firedAt;
        for (size_t t = 1; t <= samples.size(); ++t) {
            const auto events = Sample(samples[t - 1]);
            for (const auto& e : events) {
                EXPECT_EQ(e, row.event) << "sample " << t;
                firedAt.push_back(static_cast<int>(t));
            }
        }
        // Finger 2 has moved 12 units at sample 16; from then on every 7 units of separation.
        EXPECT_EQ(firedAt, (std::vector<int>{16, 23, 30, 37}));
        EXPECT_EQ(Mode(), kGestureModeZoom);
    }
}

TEST_F(TwoFingerClassifierTest, ZoomOncePerDirectionGivesOneInAndOneOutPerStroke) {
    std::vector<Pair> samples = Spread(30, 1);
    const auto back = Spread(40, -1, samples.back().x2);
    samples.insert(samples.end(), back.begin(), back.end());

    OneFingerFirst(100, 100);
    const auto everyStep = Stroke(samples);
    EXPECT_GT(Count(everyStep, "ZYRGesture_Zoom_In"), 1);
    EXPECT_GT(Count(everyStep, "ZYRGesture_Zoom_Out"), 1);

    EndTouch();
    Switch(kZoomOncePerDirection, 1);
    OneFingerFirst(100, 100);
    EXPECT_EQ(Stroke(samples), (std::vector<std::string>{"ZYRGesture_Zoom_In", "ZYRGesture_Zoom_Out"}));

    // The next stroke may zoom again.
    EndTouch();
    OneFingerFirst(100, 100);
    EXPECT_EQ(Count(Stroke(Spread(20, 1)), "ZYRGesture_Zoom_In"), 1);
}

TEST_F(TwoFingerClassifierTest, SeparationJumpIsPaidOutOneStepPerSampleAndTheRestDropped) {
    // A separation jump of 20 units in one step is paid out as one event per sample while a whole
    // step is left; what remains below a step is dropped, so slow spreading then needs a full step.
    OneFingerFirst(100, 100);
    std::vector<Pair> samples = Spread(17, 1); // recognised at 16
    samples.push_back({100, 100, samples.back().x2 + 20, 100});
    for (int i = 1; i <= 12; ++i) {
        samples.push_back({100, 100, samples.back().x2 + 1, 100});
    }
    std::vector<int> firedAt;
    for (size_t t = 1; t <= samples.size(); ++t) {
        if (!Sample(samples[t - 1]).empty()) {
            firedAt.push_back(static_cast<int>(t));
        }
    }
    // The jump is sample 18, compared (history 4 to 3) at sample 21: 20 -> 13 -> 14 -> 7 -> 8 -> 1,
    // dropped; then 7 more units at one per sample.
    EXPECT_EQ(firedAt, (std::vector<int>{16, 21, 22, 23, 30}));
}

// ---- Rotate --------------------------------------------------------------------------------------

TEST_F(TwoFingerClassifierTest, RotationAroundTheFirstFingerFiresOncePerStrokeByDefault) {
    OneFingerFirst(100, 100);
    const auto events = Stroke(Arc(20, 3.0));
    EXPECT_EQ(Mode(), kGestureModeRotate);
    EXPECT_EQ(events, std::vector<std::string>{"ZYRGesture_Rotate_Left"});
}

TEST_F(TwoFingerClassifierTest, RotateEveryStepSignalsEachStepInTheStrokesSense) {
    Switch(kRotateEveryStep, 1);
    OneFingerFirst(100, 100);
    const auto events = Stroke(Arc(20, 3.0));
    EXPECT_EQ(Count(events, "ZYRGesture_Rotate_Right"), 0);
    EXPECT_GE(Count(events, "ZYRGesture_Rotate_Left"), 6);
}

TEST_F(TwoFingerClassifierTest, ClockwiseRotationTurnsRight) {
    OneFingerFirst(100, 100);
    // Finger 2 turning clockwise from above-right of finger 1, i.e. moving down.
    std::vector<Pair> samples = Arc(20, -3.0);
    EXPECT_EQ(Stroke(samples), std::vector<std::string>{"ZYRGesture_Rotate_Right"});
}

TEST_F(TwoFingerClassifierTest, StrokeWhoseFingersLandedTogetherNeverRotates) {
    // No one-finger position before the pair (TrackX = TrackY = 0).
    const auto samples = Arc(20, 3.0);
    for (size_t t = 1; t <= samples.size(); ++t) {
        SCOPED_TRACE(t);
        const auto events = Sample(samples[t - 1]);
        EXPECT_NE(Mode(), kGestureModeRotate);
        EXPECT_EQ(Count(events, "ZYRGesture_Rotate_Left") + Count(events, "ZYRGesture_Rotate_Right"), 0);
    }
}

// ---- Switches and guards -------------------------------------------------------------------------

TEST_F(TwoFingerClassifierTest, SwitchesAndGuardsBlockRecognition) {
    enum class Kind { Scroll, Zoom, Rotate };
    struct Row {
        const char* name;
        Kind kind;
        void (*block)(DeviceContext*);
    };
    const Row rows[] = {
        {"scroll not allowed here", Kind::Scroll, [](DeviceContext* c) { c->AppGestureSwitches[0] = 0; }},
        {"zoom not allowed here", Kind::Zoom, [](DeviceContext* c) { c->AppGestureSwitches[1] = 0; }},
        {"rotate not allowed here", Kind::Rotate, [](DeviceContext* c) { c->AppGestureSwitches[2] = 0; }},
        {"palm touch", Kind::Zoom, [](DeviceContext* c) { c->TapAllowed = 0; }},
        {"typing guard", Kind::Scroll, [](DeviceContext* c) { c->TypingGuardGestures = 1; }},
        {"tap-drag", Kind::Rotate, [](DeviceContext* c) { c->Tap.Dragging = 1; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<Pair> samples;
        UCHAR mode = kGestureModeNone;
        switch (row.kind) {
        case Kind::Scroll:
            samples = Slide(24, 0, 1);
            mode = kGestureModeScroll;
            break;
        case Kind::Zoom:
            samples = Spread(24, 1);
            mode = kGestureModeZoom;
            break;
        case Kind::Rotate:
            samples = Arc(20, 3.0);
            mode = kGestureModeRotate;
            break;
        }
        // The stroke is recognised with everything on...
        EndTouch();
        OneFingerFirst(100, 100);
        const auto allowed = Stroke(samples);
        EXPECT_EQ(Mode(), mode);
        if (row.kind != Kind::Scroll) {
            EXPECT_FALSE(allowed.empty());
        }

        // ...and not with the switch or guard.
        EndTouch();
        OneFingerFirst(100, 100);
        row.block(Context());
        for (size_t t = 1; t <= samples.size(); ++t) {
            SCOPED_TRACE(t);
            EXPECT_TRUE(Sample(samples[t - 1]).empty());
            EXPECT_NE(Mode(), mode);
        }
        Switch(kScrollAllowedHere, 1);
        Switch(kZoomAllowedHere, 1);
        Switch(kRotateAllowedHere, 1);
        Context()->TapAllowed = 1;
        Context()->TypingGuardGestures = 0;
        Context()->Tap.Dragging = 0;
    }
}

TEST_F(TwoFingerClassifierTest, RecognisedGestureWithItsSettingOffSignalsNothing) {
    Set(kSfZoomEnable, 0);
    OneFingerFirst(100, 100);
    EXPECT_TRUE(Stroke(Spread(30, 1)).empty());
    EXPECT_EQ(Mode(), kGestureModeZoom);

    EndTouch();
    Set(kSfRotationEnable, 0);
    OneFingerFirst(100, 100);
    EXPECT_TRUE(Stroke(Arc(20, 3.0)).empty());
    EXPECT_EQ(Mode(), kGestureModeRotate);
}

TEST_F(TwoFingerClassifierTest, RecognisedGestureHoldsUntilTheHandlerClearsTheMode) {
    OneFingerFirst(100, 100);
    Stroke(Spread(20, 1));
    ASSERT_EQ(Mode(), kGestureModeZoom);
    // Lifting to one finger and putting the second back retakes the snapshot but keeps zooming,
    // even when the new stroke looks like a scroll.
    ClearTwoFingerStroke(Context());
    Context()->Track.TrackedSamples = 0;
    Stroke(Slide(24, 0, 1));
    EXPECT_EQ(Mode(), kGestureModeZoom);
}

// ---- Model 0x63 ----------------------------------------------------------------------------------

TEST_F(TwoFingerClassifierTest, Model63ScrollsVerticallyAndHandsHorizontalSlidesToTheSwipe) {
    struct Row {
        const char* name;
        int dx, dy;
        UCHAR mode;
    };
    const Row rows[] = {
        {"up", 0, 1, kGestureModeScroll},       {"down", 0, -1, kGestureModeScroll},
        {"right", 1, 0, kGestureModePageSwipe}, {"left", -1, 0, kGestureModePageSwipe},
        {"diagonal", 1, 1, kGestureModeNone},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EndTouch();
        OneFingerFirst(100, 100);
        Stroke(Slide(24, row.dx, row.dy), Classifier::Model63);
        EXPECT_EQ(Mode(), row.mode);
    }
}

TEST_F(TwoFingerClassifierTest, Model63ZoomsAndRotatesLikeTheFullClassifier) {
    OneFingerFirst(100, 100);
    EXPECT_EQ(Stroke(Arc(20, 3.0), Classifier::Model63), std::vector<std::string>{"ZYRGesture_Rotate_Left"});
    EndTouch();
    OneFingerFirst(100, 100);
    EXPECT_EQ(Count(Stroke(Spread(30, 1), Classifier::Model63), "ZYRGesture_Zoom_In"), 3);
}

// ---- Finger order --------------------------------------------------------------------------------

TEST_F(TwoFingerClassifierTest, CornersMeetingOnAnAxisHoldTheClassifierForAWhile) {
    DeviceContext* c = Context();
    // The first sample of a stroke has no earlier one to differ from.
    Sample({100, 120, 150, 120});
    EXPECT_EQ(c->TwoFinger.FingerOrderHold, 0);
    struct Row {
        Pair p;
        UCHAR hold;
    };
    const Row rows[] = {
        {{100, 110, 150, 120}, 1}, // Y corners part
        {{100, 112, 150, 122}, 1}, // (still held)
    };
    for (const Row& row : rows) {
        Sample(row.p);
        EXPECT_EQ(c->TwoFinger.FingerOrderHold, row.hold);
    }
    Wait(110 * vclock::kMillisecond);
    EXPECT_EQ(c->TwoFinger.FingerOrderHold, 0);

    // Fingers crossing vertically: the corners meet (hold), then part again (hold restarted).
    Sample({100, 118, 150, 122});
    EXPECT_EQ(c->TwoFinger.FingerOrderHold, 0);
    Sample({100, 120, 150, 120});
    EXPECT_EQ(c->TwoFinger.FingerOrderHold, 1);
    Wait(60 * vclock::kMillisecond);
    Sample({100, 118, 150, 122});
    Wait(60 * vclock::kMillisecond);
    EXPECT_EQ(c->TwoFinger.FingerOrderHold, 1);
    Wait(60 * vclock::kMillisecond);
    EXPECT_EQ(c->TwoFinger.FingerOrderHold, 0);
}

TEST_F(TwoFingerClassifierTest, HeldClassifierRecognisesNothing) {
    DeviceContext* c = Context();
    OneFingerFirst(100, 100);
    for (const Pair& p : Spread(30, 1)) {
        c->TwoFinger.FingerOrderHold = 1; // as if the corners kept meeting
        Sample(p);
    }
    EXPECT_EQ(Mode(), kGestureModeNone);
}

TEST_F(TwoFingerClassifierTest, FirstFingerInTheOtherYCornerSwapsY) {
    struct Row {
        const char* name;
        int trackX, trackY; // two-finger scale
        Pair reported;
        Pair stored;
        UCHAR swap;
    };
    const Row rows[] = {
        {"first finger low X, high Y", 100, 140, {100, 100, 150, 140}, {100, 140, 150, 100}, 1},
        {"first finger low X, low Y", 100, 100, {100, 100, 150, 140}, {100, 100, 150, 140}, 0},
        {"first finger high X, high Y", 150, 140, {100, 100, 150, 140}, {100, 100, 150, 140}, 0},
        {"first finger far from both", 300, 300, {100, 100, 150, 140}, {100, 100, 150, 140}, 0},
        {"corners share X", 100, 140, {100, 100, 100, 140}, {100, 100, 100, 140}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EndTouch();
        OneFingerFirst(row.trackX, row.trackY);
        Sample(row.reported);
        const TwoFingerSample& s = TwoFingerHistory(Context()->Track, 0);
        EXPECT_EQ(Context()->TwoFinger.SwapY, row.swap);
        EXPECT_EQ((std::vector<LONG>{s.X1, s.Y1, s.X2, s.Y2}),
                  (std::vector<LONG>{row.stored.x1, row.stored.y1, row.stored.x2, row.stored.y2}));
    }
}

TEST_F(TwoFingerClassifierTest, SwapStaysForTheStrokeAndEndsWithIt) {
    OneFingerFirst(100, 140);
    Sample({100, 100, 150, 140});
    Sample({101, 100, 151, 141});
    const TwoFingerSample& s = TwoFingerHistory(Context()->Track, 0);
    EXPECT_EQ(s.Y1, 141);
    EXPECT_EQ(s.Y2, 100);

    ClearTwoFingerStroke(Context());
    EXPECT_EQ(Context()->TwoFinger.SwapY, 0);
    EXPECT_EQ(Context()->TwoFinger.FingerMatchX, 0);
    EXPECT_EQ(Context()->TwoFinger.FingerMatchY, 0);
}

TEST_F(TwoFingerClassifierTest, ClearingTheStrokeForgetsAccumulatorsAndMovedFlags) {
    OneFingerFirst(100, 100);
    Stroke(Arc(12, 3.0));
    const TwoFingerState& tf = Context()->TwoFinger;
    ASSERT_NE(tf.MovedEnough2, 0);
    ASSERT_NE(tf.LastRotateResult, 0);
    ClearTwoFingerStroke(Context());
    EXPECT_EQ(tf.MovedLittle1 | tf.MovedEnough1 | tf.MovedLittle2 | tf.MovedEnough2, 0);
    EXPECT_EQ(tf.LastRotateResult, 0);
    EXPECT_EQ(tf.LastZoomResult, 0);
    EXPECT_EQ(tf.RotateAccA | tf.RotateAccB | tf.ZoomInAcc | tf.ZoomOutAcc, 0);
    EXPECT_EQ(tf.GestureMode, kGestureModeRotate); // only a lift clears it
}

} // namespace
} // namespace engine_test
