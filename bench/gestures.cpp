// Stroke tables: see gestures.h.
#include "bench/gestures.h"

namespace drive {
namespace {

// A one-finger contact with fixed pressure 60 and width 4.
sim::PadFrame One(int x, int y) {
    sim::PadFrame f;
    f.fingers = 1;
    f.f[0] = {x, y};
    f.pressure = 60;
    f.width = 4;
    return f;
}

// Two-finger points are 9-bit.
sim::PadFrame Two(int x1, int y1, int x2, int y2) {
    sim::PadFrame f;
    f.fingers = 2;
    f.f[0] = {x1, y1};
    f.f[1] = {x2, y2};
    f.pressure = 60;
    f.width = 4;
    return f;
}

// One's single point with the finger count raised to 3.
sim::PadFrame Three(int x, int y) {
    sim::PadFrame f = One(x, y);
    f.fingers = 3;
    return f;
}

constexpr int kLiftFrames = 3; // frames without a finger the pad sends after the lift

} // namespace

// A value outside the enumerators gives "?".
const char* StrokeName(Stroke stroke) {
    switch (stroke) {
    case Stroke::OneFingerMove:
        return "move";
    case Stroke::TwoFingerScroll:
        return "scroll";
    case Stroke::Pinch:
        return "pinch";
    case Stroke::ThreeFingerSwipe:
        return "swipe";
    case Stroke::Tap:
        return "tap";
    }
    return "?";
}

std::vector<sim::PadFrame> StrokeFrames(Stroke stroke, std::uint8_t model) {
    // Models 0x20 and 0x21 get the small coordinates. OneFingerMove there runs from (300,300) to
    // (612,456), inside 10 bits, while the other models run from (1800,1400) to (2385,1673).
    const bool fourByte = model == 0x20 || model == 0x21;
    std::vector<sim::PadFrame> frames;
    switch (stroke) {
    case Stroke::OneFingerMove:
        for (int k = 0; k < 40; ++k) {
            frames.push_back(fourByte ? One(300 + 8 * k, 300 + 4 * k) : One(1800 + 15 * k, 1400 + 7 * k));
        }
        break;
    case Stroke::TwoFingerScroll:
        for (int k = 0; k < 30; ++k) {
            // Both fingers move together, 100 apart in x, with y going from 160 to 334.
            frames.push_back(Two(230, 160 + 6 * k, 330, 160 + 6 * k));
        }
        break;
    case Stroke::Pinch:
        for (int k = 0; k < 30; ++k) {
            // The gap between the fingers grows from 40 (250 to 290) to 272 (134 to 406) around x
            // 270.
            frames.push_back(Two(250 - 4 * k, 250, 290 + 4 * k, 250));
        }
        break;
    case Stroke::ThreeFingerSwipe:
        for (int k = 0; k < 30; ++k) {
            frames.push_back(fourByte ? Three(300 + 20 * k, 400) : Three(1500 + 40 * k, 1500));
        }
        break;
    case Stroke::Tap: {
        // Two identical fingertip frames, width 3, then the lift.
        sim::PadFrame tip = fourByte ? One(500, 400) : One(2000, 1500);
        tip.width = 3;
        frames.push_back(tip);
        frames.push_back(tip);
        break;
    }
    }
    // The empty frames are appended to every stroke, so OneFingerMove ends up with 43 frames.
    for (int k = 0; k < kLiftFrames; ++k) {
        frames.push_back(sim::PadFrame{});
    }
    return frames;
}

std::vector<std::vector<std::uint8_t>> EncodeStroke(std::uint8_t model, Stroke stroke) {
    std::vector<std::vector<std::uint8_t>> packets;
    // The model is passed on to StrokeFrames so the coordinates suit the pad that encodes them.
    // Each frame becomes one packet.
    for (const sim::PadFrame& frame : StrokeFrames(stroke, model)) {
        packets.push_back(sim::EncodeAbsolutePacket(model, frame));
    }
    return packets;
}

// Without a pad nothing is played. Each frame is held for one report period, and kTimerSettle
// follows every stroke.
void PlaySession(sim::Notebook& notebook, int rounds) {
    sim::PadFirmware* pad = notebook.Pad();
    if (pad == nullptr) {
        return;
    }
    for (int round = 0; round < rounds; ++round) {
        for (Stroke stroke : kAllStrokes) {
            // StrokeFrames is called with its default model 0x70 whatever the notebook's pad is,
            // so these are the large coordinates.
            for (const sim::PadFrame& frame : StrokeFrames(stroke)) {
                pad->SetFrame(frame);
                notebook.Run(kReportPeriod);
            }
            notebook.Run(kTimerSettle);
        }
        // A click with the left button, then a right-button drag.
        sim::PadFrame press;
        press.left = true;
        pad->SetFrame(press);
        notebook.Run(5 * kReportPeriod);
        pad->SetFrame(sim::PadFrame{});
        notebook.Run(5 * kReportPeriod);
        // The drag starts at the first OneFingerMove point, (1800,1400), and moves 20 in x for
        // each of ten periods, ending at x 2000.
        sim::PadFrame drag = StrokeFrames(Stroke::OneFingerMove).front();
        drag.right = true;
        for (int k = 0; k < 10; ++k) {
            drag.f[0].x += 20;
            pad->SetFrame(drag);
            notebook.Run(kReportPeriod);
        }
        pad->SetFrame(sim::PadFrame{});
        notebook.Run(kTimerSettle);
        // The pad resets itself; the filter notices and puts it back into absolute mode.
        if (round % 4 == 3) {
            pad->SpontaneousReset();
            notebook.Run(3 * vclock::kSecond);
        }
    }
}

} // namespace drive
