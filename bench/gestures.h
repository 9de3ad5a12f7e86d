// Finger strokes shared by the benchmarks, the fuzz seeds and the robustness test: each is the frame
// sequence of one complete touch, from the first contact to the frames without a finger that the pad
// sends after the lift. Positions stay in the middle of the pad, away from the scroll edges.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/notebook/notebook.h"
#include "sim/pad/pad.h"

namespace drive {

enum class Stroke {
    OneFingerMove,
    TwoFingerScroll,
    Pinch,
    ThreeFingerSwipe,
    Tap,
};
constexpr Stroke kAllStrokes[] = {Stroke::OneFingerMove, Stroke::TwoFingerScroll, Stroke::Pinch,
                                  Stroke::ThreeFingerSwipe, Stroke::Tap};

const char* StrokeName(Stroke stroke);

// The frames of one touch, one per report period, for the pad of `model`: a 4-byte pad reports a
// single point of 10 bits (two fingers as their 9-bit midpoint), so its strokes stay in that range.
// The tap is a fingertip (width 3), within every model's palm limits at the factory settings.
std::vector<sim::PadFrame> StrokeFrames(Stroke stroke, std::uint8_t model = 0x70);

// The packets of the frames as the pad of `model` encodes them.
std::vector<std::vector<std::uint8_t>> EncodeStroke(std::uint8_t model, Stroke stroke);

// The pad's report period at its default rate of 80 packets a second.
constexpr vclock::Time kReportPeriod = 12500 * vclock::kMicrosecond;
// Long enough for every timer a touch starts (tap, double tap, drag lock) to have fired.
constexpr vclock::Time kTimerSettle = 1500 * vclock::kMillisecond;

// A long session on the pad through the whole notebook (firmware, controller, port driver): every
// stroke in turn, the physical buttons, and a spontaneous reset of the pad with the filter's
// re-initialisation, `rounds` times over.
void PlaySession(sim::Notebook& notebook, int rounds);

} // namespace drive
