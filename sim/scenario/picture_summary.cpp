#include "sim/scenario/picture_summary.h"

#include <limits>

namespace sim::scenario {
namespace {

// Different texts of one kind a bucket keeps apart; further ones join the last.
constexpr std::size_t kTextsPerBucket = 4;
// Frames a bucket keeps at most.
constexpr std::size_t kFramesPerBucket = 4;
// Wider than any run: one bucket holds all of it.
constexpr vclock::Time kWidest = vclock::Time{1} << 60;

LONG AddClamped(LONG a, LONG b) {
    const long long sum = static_cast<long long>(a) + b;
    return static_cast<LONG>(sum > std::numeric_limits<LONG>::max()   ? std::numeric_limits<LONG>::max()
                             : sum < std::numeric_limits<LONG>::min() ? std::numeric_limits<LONG>::min()
                                                                      : sum);
}

bool IsWire(const TimelineEntry& e) {
    return e.kind == "aux-in" || e.kind == "aux-out";
}

} // namespace

PictureSummary::PictureSummary(std::size_t maxEntries, std::size_t maxFrames)
    : maxEntries_(maxEntries < 16 ? 16 : maxEntries), maxFrames_(maxFrames < 16 ? 16 : maxFrames) {}

// Joins `entry` to a like entry of its bucket at the end of `into`, or appends it.
void PictureSummary::Merge(std::vector<TimelineEntry>* into, const TimelineEntry& entry,
                           vclock::Time width) const {
    if (width != 0) {
        const vclock::Time bucket = entry.time / width;
        TimelineEntry* sameText = nullptr;
        TimelineEntry* lastOfKind = nullptr;
        std::size_t texts = 0;
        // Entries come in timeline order: the bucket's own are the last ones.
        for (std::size_t i = into->size(); i > 0 && (*into)[i - 1].time / width == bucket; --i) {
            TimelineEntry& kept = (*into)[i - 1];
            if (kept.kind != entry.kind) {
                continue;
            }
            if (entry.kind == "report") {
                if (kept.report.Flags == entry.report.Flags &&
                    kept.report.ButtonFlags == entry.report.ButtonFlags) {
                    sameText = &kept;
                    break;
                }
                continue;
            }
            if (IsWire(entry) || kept.text == entry.text) {
                sameText = &kept;
                break;
            }
            lastOfKind = lastOfKind == nullptr ? &kept : lastOfKind;
            ++texts;
        }
        TimelineEntry* target = sameText != nullptr        ? sameText
                                : texts >= kTextsPerBucket ? lastOfKind
                                                           : nullptr;
        if (target != nullptr) {
            target->count = target->count > std::numeric_limits<std::uint32_t>::max() - entry.count
                                ? std::numeric_limits<std::uint32_t>::max()
                                : target->count + entry.count;
            if (entry.kind == "report") {
                target->report.LastX = AddClamped(target->report.LastX, entry.report.LastX);
                target->report.LastY = AddClamped(target->report.LastY, entry.report.LastY);
                if ((entry.report.ButtonFlags & MOUSE_WHEEL) != 0) {
                    const int wheel = static_cast<SHORT>(target->report.ButtonData) +
                                      static_cast<SHORT>(entry.report.ButtonData);
                    target->report.ButtonData = static_cast<USHORT>(static_cast<SHORT>(
                        wheel > std::numeric_limits<SHORT>::max()   ? std::numeric_limits<SHORT>::max()
                        : wheel < std::numeric_limits<SHORT>::min() ? std::numeric_limits<SHORT>::min()
                                                                    : wheel));
                }
                target->text = FormatReport(target->report);
            }
            return;
        }
    }
    into->push_back(entry);
}

void PictureSummary::AddEntry(const TimelineEntry& entry) {
    ++entriesSeen_;
    Merge(&entries_, entry, entryWidth_);
    if (entries_.size() <= maxEntries_) {
        return;
    }
    // Twice as wide buckets until the summary is back to half its bound (a single bucket of the
    // whole run holds a few entries per kind).
    do {
        entryWidth_ = entryWidth_ == 0 ? vclock::kMillisecond : entryWidth_ * 2;
        std::vector<TimelineEntry> coarser;
        coarser.reserve(maxEntries_ / 2 + 1);
        for (const TimelineEntry& kept : entries_) {
            Merge(&coarser, kept, entryWidth_);
        }
        entries_.swap(coarser);
    } while (entries_.size() > maxEntries_ / 2 && entryWidth_ < kWidest);
}

// Keeps the frame unless its bucket already holds its share: then it replaces the bucket's last
// frame when that has as many fingers (a trace keeps its newest point), and is dropped otherwise.
void PictureSummary::Thin(std::vector<FrameRecord>* into, const FrameRecord& frame,
                          vclock::Time width) const {
    if (width != 0 && !into->empty()) {
        const vclock::Time bucket = frame.time / width;
        std::size_t inBucket = 0;
        for (std::size_t i = into->size(); i > 0 && (*into)[i - 1].time / width == bucket; --i) {
            ++inBucket;
        }
        FrameRecord& last = into->back();
        if (inBucket >= 2 && last.frame.fingers == frame.frame.fingers) {
            last = frame;
            return;
        }
        if (inBucket >= kFramesPerBucket) {
            last = frame;
            return;
        }
    }
    into->push_back(frame);
}

void PictureSummary::AddFrame(const FrameRecord& frame) {
    ++framesSeen_;
    Thin(&frames_, frame, frameWidth_);
    if (frames_.size() <= maxFrames_) {
        return;
    }
    do {
        frameWidth_ = frameWidth_ == 0 ? vclock::kMillisecond : frameWidth_ * 2;
        std::vector<FrameRecord> coarser;
        coarser.reserve(maxFrames_ / 2 + 1);
        for (const FrameRecord& kept : frames_) {
            Thin(&coarser, kept, frameWidth_);
        }
        frames_.swap(coarser);
    } while (frames_.size() > maxFrames_ / 2 && frameWidth_ < kWidest);
}

} // namespace sim::scenario
