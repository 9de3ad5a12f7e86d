// What a picture of a run keeps of it: the timeline and the finger frames as they stream out, in a
// summary whose size has a fixed bound however long the run.
//
// Up to the bound every entry and frame is kept as it came, so the picture of a run of ordinary
// length is exactly the picture of its whole timeline. Beyond it the summary coarsens: time is cut
// into buckets (1 ms, then twice as wide each time the bound is reached again), and within a bucket
// the entries of one kind that the picture shows alike become one entry that counts them
// (TimelineEntry::count): reports of the same flags with their motion summed, named events of the
// same name, the wire's bursts of one direction, and of any other kind the same text, or, past a
// few different texts in one bucket, the last of them. A bucket keeps a few frames: the first, the
// last, and any that changes how many fingers touch. The picture then draws marks per pixel column
// from the counts; a bucket is far narrower than a column unless the run is very long.
#pragma once

#include <cstddef>
#include <vector>

#include "sim/notebook/notebook.h"
#include "sim/scenario/scenario.h"

namespace sim::scenario {

class PictureSummary {
public:
    static constexpr std::size_t kDefaultEntries = std::size_t{1} << 16;
    static constexpr std::size_t kDefaultFrames = std::size_t{1} << 15;
    explicit PictureSummary(std::size_t maxEntries = kDefaultEntries, std::size_t maxFrames = kDefaultFrames);

    // In timeline order, as the notebook's timeline sink and the runner's frame sink hand them out.
    void AddEntry(const TimelineEntry& entry);
    void AddFrame(const FrameRecord& frame);

    const std::vector<TimelineEntry>& Entries() const { return entries_; }
    const std::vector<FrameRecord>& Frames() const { return frames_; }
    // The bucket width entries and frames are merged at; 0 while everything is kept as it came.
    vclock::Time EntryResolution() const { return entryWidth_; }
    vclock::Time FrameResolution() const { return frameWidth_; }
    // Entries and frames seen in all.
    std::size_t EntriesSeen() const { return entriesSeen_; }
    std::size_t FramesSeen() const { return framesSeen_; }

private:
    void Merge(std::vector<TimelineEntry>* into, const TimelineEntry& entry, vclock::Time width) const;
    void Thin(std::vector<FrameRecord>* into, const FrameRecord& frame, vclock::Time width) const;

    std::size_t maxEntries_;
    std::size_t maxFrames_;
    std::vector<TimelineEntry> entries_;
    std::vector<FrameRecord> frames_;
    vclock::Time entryWidth_ = 0;
    vclock::Time frameWidth_ = 0;
    std::size_t entriesSeen_ = 0;
    std::size_t framesSeen_ = 0;
};

} // namespace sim::scenario
