// The packet path as it runs after a real start-up, for the benchmarks and the instruction counter.
//
// PacketPath powers on a notebook with the pad of one model, then starts user mode as the control
// center does: the factory values into a fresh hive, the command library opened on the driver's
// control device, the gesture, scroll and Solvane events created (auto-reset) and handed to the
// driver, the start-up refresh (device report, seeding of the user's settings, the settings
// download, events on) and the per-application switches for an ordinary editor in front. From then
// on strokes go through DirectFeed: each packet's bytes through the interrupt hook at the port's
// interrupt level, then one report period of the pad on the virtual clock (timers fire, the timer
// packets come back through the ring); after the lift the touch's timers are left to run out.
//
// What the driver gives user mode is tallied as the control center sees it: the class driver's
// reports, and every named event the driver sets, which is consumed after the touch as the control
// center's workers consume them (so the next touch sets it again). CheckGesture says whether every
// touch of a tally produced its stroke's gesture; a benchmark that names a gesture reports no figure
// without it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/direct_feed.h"
#include "bench/gestures.h"
#include "shared/event_names.h"

namespace drive {

// A value written into the user's settings after they were seeded and before the download, as if
// the user had changed it earlier.
struct SettingOverride {
    bool padKey = true; // the pad key of the reported port; false: the "DeviceType" key
    std::string name;
    std::uint32_t value = 0;
};

// Named-event numbers are 1-based; index 0 stays unused.
struct StrokeTally {
    std::uint64_t touches = 0;
    std::uint64_t padPackets = 0;    // packets of the pad fed through the hook
    std::uint64_t reports = 0;       // records the class driver received (timer packets included)
    std::uint64_t motionReports = 0; // reports that move the pointer
    std::uint64_t leftDowns = 0;
    std::uint64_t leftUps = 0;
    std::uint64_t gesture[zyr::kGestureEventTotal + 1] = {};
    std::uint64_t scroll[zyr::kScrollEventTotal + 1] = {};
    std::uint64_t solvane[zyr::kSolvaneEventTotal + 1] = {};
};

class PacketPath {
public:
    explicit PacketPath(std::uint8_t model, const std::vector<SettingOverride>& overrides = {});
    ~PacketPath();
    PacketPath(const PacketPath&) = delete;
    PacketPath& operator=(const PacketPath&) = delete;

    // Empty when the notebook started and user mode's start-up reached the driver.
    const std::string& Error() const { return error_; }
    std::uint8_t Model() const { return model_; }

    // One whole touch of the stroke, paced at the pad's report rate, then its timers; the events it
    // set are consumed afterwards.
    void Touch(Stroke stroke);
    // The same in two halves, for a measurement that must leave out the consumption of the events
    // (user mode's work, not the driver's): FeedTouch feeds and waits, ConsumeEvents consumes.
    void FeedTouch(Stroke stroke);
    void ConsumeEvents();

    const StrokeTally& Tally() const { return tally_; }
    void ClearTally() { tally_ = StrokeTally{}; }
    DirectFeed& Feed() { return *feed_; }

private:
    struct UserSide;
    static void NoteReport(void* path, const MOUSE_INPUT_DATA& data);
    void NoteEvent(const std::wstring& name);

    std::uint8_t model_;
    std::unique_ptr<DirectFeed> feed_;
    std::unique_ptr<UserSide> user_;
    std::string error_;
    StrokeTally tally_;
    // The packets of each stroke, encoded once.
    std::vector<std::vector<std::uint8_t>> packets_[sizeof(kAllStrokes) / sizeof(kAllStrokes[0])];
    // The event names the observer is handed live in the stand-in's event objects, at fixed
    // addresses: each address is looked up by name once, then found here by a probe (no allocation).
    struct NameSlot {
        const std::wstring* name = nullptr;
        std::uint32_t index = 0;
    };
    static constexpr std::size_t kNameSlots = 256;
    NameSlot nameSlots_[kNameSlots] = {};
    // Events set since the last consumption: user handles, at most one entry per event.
    std::uintptr_t setHandles_[zyr::kEventTotal] = {};
    bool setFlags_[zyr::kEventTotal] = {};
    std::size_t setCount_ = 0;
};

// Empty when each touch of the tally produced the stroke's gesture:
//   move    reports that move the pointer, at least one per pad packet of the touch but the first
//   scroll  vertical scroll steps and the two-finger finish event, once per touch each
//   pinch   a zoom event per touch
//   swipe   page next once per touch
//   tap     one tap per touch: the one-tap event and a left click (down and up)
// Otherwise a sentence that says what is missing.
std::string CheckGesture(Stroke stroke, const StrokeTally& tally);

// False when the model has no such gesture: a 4-byte pad reports two fingers as one point and its
// two-finger strokes only scroll (no zoom), and it has no three-finger gestures. Its pinch and swipe
// still go through the whole path, as strokes without a gesture.
bool ModelHasGesture(std::uint8_t model, Stroke stroke);

// CheckGesture for a stroke on a model: where the model has no such gesture, empty when none
// happened (kNoGesture is then the row's note) and a complaint when one did.
std::string CheckStrokeOnModel(std::uint8_t model, Stroke stroke, const StrokeTally& tally);
constexpr const char* kNoGesture = "none-on-this-model";

// The user's setting that enables the stroke's gesture, switched off.
SettingOverride GestureSwitchOff(Stroke stroke);

} // namespace drive
