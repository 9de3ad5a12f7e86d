// The runner's driver side (runner_impl.h): the pad's finger frames, the rock switch and buttons, a
// plain mouse, raw bytes on the wire, the device's power and removal, and the replay of captured
// bytes at the wire's pace.
#include <cmath>

#include "platform/kernel/km_sim.h"
#include "shared/command_buffer.h"
#include "sim/scenario/runner_impl.h"

namespace sim::scenario {

// With pad firmware present the byte goes through it, so the firmware holds what the wire cannot
// take yet; without firmware it goes straight onto the controller's device side.
void Runner::Impl::SendToHost(std::uint8_t value) {
    if (PadFirmware* p = Nb().Pad()) {
        p->SendRaw({value});
    } else {
        Nb().Controller().DeviceSend(value);
    }
}

// Runs the notebook until at most `backlog` bytes wait for the wire to the host. False when the
// host took no byte for kWireStall or the run reached its virtual time limit.
bool Runner::Impl::WaitForWire(std::size_t backlog) {
    I8042& controller = Nb().Controller();
    vclock::Time progress = vclock::Now();
    std::uint64_t crossed = crossedToHost;
    while (controller.BytesToHost() > backlog) {
        // A hard ceiling measured from the run's start: whatever the wire does, the wait gives up
        // once twice the run's time limit has passed.
        if (vclock::Now() - runStart > 2 * kMaxRunTime) {
            return false;
        }
        // The clock runs one millisecond per excess byte plus one, capped at 1000: with 30 bytes
        // over the backlog it runs 31 ms, then checks again.
        const std::size_t waiting = controller.BytesToHost() - backlog;
        RunFor(static_cast<vclock::Time>(waiting < 1000 ? waiting : 1000) * vclock::kMillisecond +
               vclock::kMillisecond);
        // Progress means the count of bytes that crossed to the host moved; each move restarts the
        // kWireStall window.
        if (crossedToHost != crossed) {
            crossed = crossedToHost;
            progress = vclock::Now();
        } else if (vclock::Now() - progress >= kWireStall) {
            return false;
        }
    }
    return true;
}

DeviceContext* Runner::Impl::Context() {
    PDEVICE_OBJECT filter = Nb().FilterDevice();
    // Null when the notebook has no filter device; otherwise the driver's context is that device's
    // extension.
    return filter == nullptr ? nullptr : static_cast<DeviceContext*>(filter->DeviceExtension);
}

void Runner::Impl::SendFrame() {
    // Without pad firmware nothing is sent or recorded. The record carries the current virtual
    // time; history keeps it only with keepHistory, while the sink sees every frame.
    if (PadFirmware* p = Nb().Pad()) {
        p->SetFrame(frame);
        const FrameRecord record{vclock::Now(), frame};
        if (options.keepHistory) {
            frames.push_back(record);
        }
        if (frameSink) {
            frameSink(record);
        }
    }
}

void Runner::FeedByte(vclock::Time time, std::uint8_t value) {
    Impl& n = *impl_;
    Notebook& nb = n.Nb();
    // The first byte of a feed resets its counters and pins the capture's first timestamp to the
    // current virtual time, so later bytes keep their spacing relative to it.
    if (!n.feeding) {
        n.feeding = true;
        n.feed = {};
        n.feedSent = 0;
        n.feedTarget = n.crossedToHost;
        n.feedStart = vclock::Now();
        n.feedFirst = time;
    }
    ++n.feed.fed;
    // Once the wire has stalled, every later byte only counts as not delivered, and the clock no
    // longer moves.
    if (n.feedStalled) {
        ++n.feed.notDelivered;
        return;
    }
    // Timestamps before the first byte count as zero offset. Example: the feed starts at virtual
    // time T with the first byte stamped 5000; a byte stamped 5120 is due at T+120. A byte already
    // overdue goes at once, and the clock is never rewound.
    const vclock::Time due = n.feedStart + (time > n.feedFirst ? time - n.feedFirst : 0);
    if (due > vclock::Now()) {
        n.RunTo(due);
    }
    // The pad holds what the wire cannot take yet; at a small backlog the feed waits until the wire
    // has taken half of it, so that the backlog (and the memory it takes) stays small whatever the
    // capture and the clock is run once per half backlog rather than once per byte.
    if (nb.Controller().BytesToHost() >= Impl::kFeedBacklog && !n.WaitForWire(Impl::kFeedBacklog / 2)) {
        n.feedStalled = true;
        ++n.feed.notDelivered;
        return;
    }
    n.SendToHost(value);
    ++n.feedSent;
    // The crossing count the host will have reached once everything queued now has crossed.
    n.feedTarget = n.crossedToHost + nb.Controller().BytesToHost();
}

Runner::FeedResult Runner::EndFeed() {
    Impl& n = *impl_;
    n.Nb();
    // After a stall the wire is not waited on again, since it already took nothing for kWireStall.
    if (!n.feedStalled) {
        n.WaitForWire(0);
    }
    // Of the bytes still queued, at most those the feed sent are its own.
    if (n.crossedToHost < n.feedTarget) {
        // Example: target 100, crossed 90, feed sent 4: only 4 count as not delivered, because the
        // other 6 were queued before the feed began.
        n.feed.notDelivered += std::min<std::uint64_t>(n.feedTarget - n.crossedToHost, n.feedSent);
    }
    n.RunFor(500 * vclock::kMillisecond); // the driver's work on the last packet settles
    n.FlushRegistry();
    n.ConsumeEvents();
    n.Nb().FlushTimeline();
    const FeedResult result = n.feed;
    // Clearing these makes the next FeedByte begin a new feed, with a fresh baseline and fresh
    // counters.
    n.feeding = false;
    n.feedStalled = false;
    n.feedTarget = n.crossedToHost;
    return result;
}

Runner::FeedResult Runner::FeedBytes(const std::vector<std::pair<vclock::Time, std::uint8_t>>& bytes) {
    // Every byte goes through FeedByte at its captured pace, then EndFeed drains the wire and
    // totals what did not arrive.
    for (const auto& [time, value] : bytes) {
        FeedByte(time, value);
    }
    return EndFeed();
}

std::uint64_t Runner::RawBytesNotDelivered() const {
    return impl_->rawNotDelivered;
}

void Runner::Impl::MoveFrames(const std::vector<Point>& targets, vclock::Time duration, const Point* centre,
                              int degrees) {
    // One frame per report period. At rate 80 and 500 ms that makes 40 frames; a duration shorter
    // than one period still makes one frame.
    const vclock::Time period = vclock::kSecond / static_cast<vclock::Time>(reportRate);
    vclock::Time count = duration / period;
    if (count == 0) {
        count = 1;
    }
    // At least one finger moves, even from a frame with none down, and at most three starting
    // points are kept.
    const int fingers = frame.fingers < 1 ? 1 : frame.fingers;
    Point from[3];
    for (int i = 0; i < fingers && i < 3; ++i) {
        from[i] = {frame.f[i].x, frame.f[i].y};
    }
    const vclock::Time start = vclock::Now();
    const double pi = 3.14159265358979323846;
    for (vclock::Time k = 1; k <= count; ++k) {
        const long long kk = static_cast<long long>(k);
        const long long nn = static_cast<long long>(count);
        for (int i = 0; i < fingers && i < 3; ++i) {
            if (centre != nullptr) {
                // Arc: each finger's start turns about the centre by degrees·k/count, so the last
                // frame has turned through the full angle. Positions are clamped to 0..511 with
                // two fingers down and to 0..4095 otherwise.
                const double angle = degrees * pi / 180.0 * static_cast<double>(kk) / static_cast<double>(nn);
                const double rx = from[i].x - centre->x;
                const double ry = from[i].y - centre->y;
                const long x = std::lround(centre->x + rx * std::cos(angle) - ry * std::sin(angle));
                const long y = std::lround(centre->y + rx * std::sin(angle) + ry * std::cos(angle));
                const int limit = frame.fingers == 2 ? 511 : 4095;
                frame.f[i].x = static_cast<int>(x < 0 ? 0 : x > limit ? limit : x);
                frame.f[i].y = static_cast<int>(y < 0 ? 0 : y > limit ? limit : y);
            } else {
                const std::size_t t =
                    static_cast<std::size_t>(i) < targets.size() ? static_cast<std::size_t>(i) : 0;
                frame.f[i].x = from[i].x + static_cast<int>((targets[t].x - from[i].x) * kk / nn);
                frame.f[i].y = from[i].y + static_cast<int>((targets[t].y - from[i].y) * kk / nn);
            }
        }
        SendFrame();
        // Frame times come from duration·k/count rather than a summed period, so the last frame
        // lands exactly at start+duration.
        RunTo(start + duration * k / count);
    }
}

void Runner::Impl::EdgeScroll(const Step& step) {
    DeviceContext* c = Context();
    // Without a pad width from the driver there is no edge to aim at.
    if (c == nullptr || c->Geometry.PadMaxX <= 0) {
        Nb().Note("edge-scroll: the driver knows no pad geometry; nothing done");
        return;
    }
    const PadGeometry& g = c->Geometry;
    // Inside the narrowest zone, so that every area level counts it.
    const int edgeX = static_cast<int>(g.PadMaxX - 16);
    const int edgeY = 8;
    Point start;
    Point end;
    if (step.dy != 0) {
        // The stroke is centred on the pad's middle and spans dy·number. Example: PadMaxY 3000, dy
        // 10, number 20 gives y from 1400 to 1600.
        start = {edgeX, static_cast<int>(g.PadMaxY / 2) - step.dy * step.number / 2};
        end = {edgeX, start.y + step.dy * step.number};
    } else {
        start = {static_cast<int>(g.PadMaxX / 2) - step.dx * step.number / 2, edgeY};
        end = {start.x + step.dx * step.number, edgeY};
    }
    const auto clamp = [](int v) { return v < 0 ? 0 : v > 4095 ? 4095 : v; };
    // One light finger touches, rests 40 ms, slides, is held 300 ms, then lifts.
    frame.fingers = 1;
    frame.f[0] = {clamp(start.x), clamp(start.y)};
    frame.width = 1;
    frame.pressure = 60;
    frame.palm = false;
    frame.tapMark = false;
    SendFrame();
    RunFor(40 * vclock::kMillisecond);
    MoveFrames({{clamp(end.x), clamp(end.y)}}, step.duration, nullptr, 0);
    RunFor(300 * vclock::kMillisecond);
    frame.fingers = 0;
    frame.pressure = 0;
    SendFrame();
}

// The steps of the pad and the driver's stack; false for a step of another side.
bool Runner::Impl::DriverSideStep(const Step& step) {
    // Returning false lets the caller hand the step to the other side.
    Notebook& nb = Nb();
    switch (step.kind) {
    case StepKind::Rate:
        // Kept here as well, because MoveFrames derives its frame period from it.
        reportRate = step.number;
        if (PadFirmware* p = nb.Pad()) {
            p->SetReportRate(step.number);
        }
        return true;
    case StepKind::Touch:
        frame.fingers = static_cast<int>(step.fingers.size());
        for (std::size_t i = 0; i < step.fingers.size(); ++i) {
            frame.f[i].x = step.fingers[i].x;
            frame.f[i].y = step.fingers[i].y;
        }
        frame.width = static_cast<std::uint8_t>(step.width);
        frame.pressure = static_cast<std::uint8_t>(step.pressure);
        frame.palm = step.palm;
        frame.tapMark = step.tapMark;
        SendFrame();
        return true;
    case StepKind::Move:
        MoveFrames(step.fingers, step.duration, nullptr, 0);
        return true;
    case StepKind::Arc:
        MoveFrames({}, step.duration, &step.centre, step.degrees);
        return true;
    case StepKind::EdgeScroll:
        EdgeScroll(step);
        return true;
    case StepKind::Lift:
        frame.fingers = 0;
        frame.pressure = 0;
        frame.palm = false;
        frame.tapMark = false;
        SendFrame();
        return true;
    case StepKind::Button:
        if (step.right) {
            frame.right = step.down;
        } else {
            frame.left = step.down;
        }
        // With a plain mouse, the button state travels in a zero-length move; otherwise it travels
        // in the pad frame.
        if (PlainMouse* mouse = nb.Mouse()) {
            mouse->Move(0, 0, frame.left, frame.right);
        } else {
            SendFrame();
        }
        return true;
    case StepKind::Rocker:
        frame.rocker = step.rocker;
        // The rocker step also sets the left button, which the next frame or mouse move carries.
        frame.left = step.rockerLeft;
        frame.rockNibble = step.rockNibble;
        SendFrame();
        return true;
    case StepKind::MouseMove:
        if (PlainMouse* mouse = nb.Mouse()) {
            mouse->Move(step.dx, step.dy, frame.left, frame.right);
        }
        return true;
    case StepKind::Raw:
        if (PadFirmware* p = nb.Pad()) {
            p->SendRaw(step.bytes);
        } else {
            for (std::uint8_t b : step.bytes) {
                nb.Controller().DeviceSend(b);
            }
        }
        // Baseline against which the raw bytes' delivery is later counted.
        rawTarget = crossedToHost + nb.Controller().BytesToHost();
        return true;
    case StepKind::Reset:
        if (PadFirmware* p = nb.Pad()) {
            p->SpontaneousReset();
        } else {
            // Without pad firmware, the reset's bytes go straight onto the controller.
            nb.Controller().DeviceSend(0xAA);
            nb.Controller().DeviceSend(0x00);
        }
        return true;
    case StepKind::Power:
        nb.SetDevicePower(step.power);
        return true;
    case StepKind::SurpriseRemove:
        nb.SurpriseRemove();
        return true;
    case StepKind::Remove:
        nb.Remove();
        return true;
    case StepKind::DriverRefuses:
        // Only groups 0 to 2 are recorded; the note is written whatever the number.
        if (step.number >= 0 && step.number < 3) {
            refusedGroups[step.number] = true;
        }
        nb.Note("the driver refuses the " + step.name + " events' hand-over from now on");
        return true;
    default:
        return false;
    }
}

} // namespace sim::scenario
