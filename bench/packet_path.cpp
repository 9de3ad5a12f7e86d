// PacketPath: see packet_path.h.
#include "bench/packet_path.h"

#include <cstring>
#include <unordered_map>

#include "ZYRCmds/cmds_platform.h"
#include "ZYRCmds/zyr_cmds.h"
#include "driver/engine/model_table.h"
#include "driver/engine/two_finger_state.h"
#include "platform/host/host_desktop.h"
#include "platform/host/host_device_channel.h"
#include "platform/host/host_registry.h"
#include "platform/ports/registry.h"
#include "shared/event_names.h"

namespace drive {
namespace {

// Key under the current user that holds the overridden settings; the pad keys are its
// Master_<port> subkeys.
constexpr const char* kUserKey = "Software\\Morvanta\\DeviceType";

// The events' place in one numbering: gestures, then scroll, then Solvane events.
constexpr std::uint32_t kScrollBase = zyr::kGestureEventTotal;
// Scroll event n sits at place kScrollBase + n - 1. NoteEvent maps a place back to its group by
// comparing it with these two bases.
constexpr std::uint32_t kSolvaneBase = zyr::kGestureEventTotal + zyr::kScrollEventTotal;

// Stroke values index packets_ directly; packets_ is sized by the count of kAllStrokes.
std::size_t StrokeIndex(Stroke stroke) {
    return static_cast<std::size_t>(stroke);
}

// Creates or opens the key, writes the value as a 4-byte DWORD in host byte order, and closes the
// handle whether or not the write succeeded. Returns false if either the open or the write fails.
bool WriteDword(ports::Registry& registry, const std::string& key, const std::string& name,
                std::uint32_t value) {
    ports::RegKey handle = ports::kNoKey;
    std::uint32_t disposition = 0;
    if (registry.RegCreateKeyExA(ports::kHkeyCurrentUser, key.c_str(), ports::kKeyAllAccess, &handle,
                                 &disposition) != ports::kErrorSuccess) {
        return false;
    }
    std::uint8_t bytes[4];
    std::memcpy(bytes, &value, sizeof bytes);
    const bool ok =
        registry.RegSetValueExA(handle, name.c_str(), ports::kRegDword, bytes, 4) == ports::kErrorSuccess;
    registry.RegCloseKey(handle);
    return ok;
}

} // namespace

// User mode's half: the registry, device channel and desktop the command library runs on, the user
// handle of every named event at its place in the one numbering, and a map from short name to
// place.
struct PacketPath::UserSide {
    host::HostRegistry registry;
    host::HostDeviceChannel channel;
    host::HostDesktop desktop;
    std::uintptr_t handles[zyr::kEventTotal] = {};
    std::unordered_map<std::wstring, std::uint32_t> index; // short event name -> place in `handles`

    // The command library is unloaded before the events are closed; only nonzero handles, the ones
    // that were created, are closed.
    ~UserSide() {
        zyrcmds::UnloadLibrary();
        for (std::uintptr_t h : handles) {
            if (h != 0) {
                km::UserCloseEvent(h);
            }
        }
    }
};

// Each failing step sets error_ and returns, leaving the later steps undone; if the pad was not
// identified, user_ stays null, which NoteEvent checks.
PacketPath::PacketPath(std::uint8_t model, const std::vector<SettingOverride>& overrides) : model_(model) {
    sim::NotebookConfig config;
    config.pad = sim::IdentityForModel(model);
    feed_ = std::make_unique<DirectFeed>(config);
    feed_->Notebook().KeepHistory(false);
    if (!feed_->Ready() || feed_->Context()->DeviceReady != 1) {
        error_ = "the pad was not identified";
        return;
    }
    // All strokes are encoded here, so no encoding happens inside a timed touch.
    for (Stroke stroke : kAllStrokes) {
        packets_[StrokeIndex(stroke)] = EncodeStroke(model, stroke);
    }

    // User mode's start-up, in the control center's order.
    user_ = std::make_unique<UserSide>();
    UserSide& u = *user_;
    host::RegTextError regError;
    if (!u.registry.ImportFile(ZYR_BENCH_FACTORY_REG, &regError)) {
        error_ = "the factory values did not load: " + regError.ToString();
        return;
    }
    zyrcmds::Platform platform;
    platform.Registry = &u.registry;
    platform.Device = &u.channel;
    platform.Windows = &u.desktop;
    zyrcmds::LoadLibraryOn(platform);
    if (DispatchCreate() != 1) {
        error_ = "the control device did not open";
        return;
    }
    const zyr::EventGroup groups[] = {zyr::EventGroup::Gesture, zyr::EventGroup::Scroll,
                                      zyr::EventGroup::Solvane};
    const std::uint32_t counts[] = {zyr::kGestureEventTotal, zyr::kScrollEventTotal, zyr::kSolvaneEventTotal};
    const std::uint32_t bases[] = {0, kScrollBase, kSolvaneBase};
    // For each group, the 1-based event number n goes to place base + n - 1; scroll event 1 lands
    // at kScrollBase. A name that BuildUserEventName cannot build is skipped, and its handle stays
    // 0.
    for (int g = 0; g < 3; ++g) {
        for (std::uint32_t n = 1; n <= counts[g]; ++n) {
            char name[zyr::kUserEventNameCapacity];
            if (zyr::BuildUserEventName(groups[g], n, name, sizeof name) == 0) {
                continue;
            }
            const std::string narrow(name);
            const std::wstring wide(narrow.begin(), narrow.end());
            // Auto-reset, as the control center creates them: a worker's wait consumes a signal.
            u.handles[bases[g] + n - 1] = km::UserCreateEvent(wide, false, false);
            // The map key is the name after its first backslash. With no backslash, find returns
            // npos, and npos + 1 wraps to 0, so the whole name is kept.
            u.index.emplace(wide.substr(wide.find(L'\\') + 1), bases[g] + n - 1);
        }
    }
    // The driver is asked to open the events only after every user-side event exists.
    if (CreateZYRGestureEventToKernel() != 1 || CreateZYRScrollEventToKernel() != 1 ||
        CreateZYRSolvaneEventToKernel() != 1) {
        error_ = "the driver did not open the events";
        return;
    }
    zyrcmds::MainSettings main;
    zyrcmds::PadSettings pad;
    zyrcmds::AuxSettings aux;
    zyrcmds::FavoriteList favorites;
    zyrcmds::DisplayFlags display;
    GetKBCData();
    GetUIDisplay(&display);
    WriteMainRegistry();
    SetOsVersion(3);
    // The user's earlier changes: the key the seeding wrote, for the port the driver reports.
    UpdateRegistry(&main, nullptr, nullptr, nullptr);
    if (!overrides.empty()) {
        // Only ports 0 to 3 count as a reported touchpad port.
        if (main.DevicePort < 0 || main.DevicePort > 3) {
            error_ = "no touchpad port was reported";
            return;
        }
        // For port 2, a pad-key override is written under its own name in the Master_2 subkey; any
        // other override goes in the user key as Port2_<name>.
        const std::string padKey = std::string(kUserKey) + "\\Master_" + std::to_string(main.DevicePort);
        for (const SettingOverride& o : overrides) {
            const std::string name =
                o.padKey ? o.name : "Port" + std::to_string(main.DevicePort) + "_" + o.name;
            if (!WriteDword(u.registry, o.padKey ? padKey : std::string(kUserKey), name, o.value)) {
                error_ = "the setting " + o.name + " could not be written";
                return;
            }
        }
    }
    // The second, full call reads the settings after the overrides are written, so they take part
    // in the download.
    UpdateRegistry(&main, &pad, &aux, &favorites);
    NotifyEnable(1);
    GetDebugData();
    // An ordinary editor in front, and its per-application switches.
    APGestureSelect(u.desktop.OpenForeground("Notepad", "Untitled - Notepad"));
    // One virtual second lets the driver act on the start-up's requests before the event switch is
    // checked.
    feed_->Run(vclock::kSecond);

    if (feed_->Context()->GestureEventsEnabled != 1) {
        error_ = "the start-up did not switch the driver's events on";
        return;
    }
    // The observers are installed only now, so nothing from the start-up is tallied.
    km::ObserveNamedEventSets([this](const std::wstring& name) { NoteEvent(name); });
    feed_->OnReport(&PacketPath::NoteReport, this);
    // The events the start-up itself set are consumed, as the workers would have.
    for (std::uintptr_t h : u.handles) {
        if (h != 0) {
            km::UserTryWaitEvent(h);
        }
    }
    ClearTally();
}

PacketPath::~PacketPath() {
    // The observers are removed first, so no callback reaches an object being destroyed. user_
    // goes before feed_, so the library is unloaded and the events closed while the notebook still
    // exists.
    km::ObserveNamedEventSets(nullptr);
    if (feed_) {
        feed_->OnReport(nullptr, nullptr);
    }
    user_.reset();
    feed_.reset();
}

void PacketPath::NoteReport(void* path, const MOUSE_INPUT_DATA& data) {
    StrokeTally& tally = static_cast<PacketPath*>(path)->tally_;
    ++tally.reports;
    if (data.LastX != 0 || data.LastY != 0) {
        ++tally.motionReports;
    }
    if ((data.ButtonFlags & MOUSE_LEFT_BUTTON_DOWN) != 0) {
        ++tally.leftDowns;
    }
    if ((data.ButtonFlags & MOUSE_LEFT_BUTTON_UP) != 0) {
        ++tally.leftUps;
    }
}

void PacketPath::NoteEvent(const std::wstring& name) {
    if (!user_) {
        return;
    }
    // Open addressing keyed on the name's address: the address shifted right by 4, modulo 256,
    // picks the first slot, then linear probing. An address seen before is found without the map,
    // and a name missing from index gets no slot.
    std::size_t slot = (reinterpret_cast<std::uintptr_t>(&name) >> 4) % kNameSlots;
    while (nameSlots_[slot].name != nullptr && nameSlots_[slot].name != &name) {
        slot = (slot + 1) % kNameSlots;
    }
    if (nameSlots_[slot].name == nullptr) {
        const auto found = user_->index.find(name);
        if (found == user_->index.end()) {
            return;
        }
        nameSlots_[slot] = NameSlot{&name, found->second};
    }
    const std::uint32_t i = nameSlots_[slot].index;
    // The tally arrays are 1-based, so place kScrollBase (scroll event 1) is counted in scroll[1].
    if (i < kScrollBase) {
        ++tally_.gesture[i + 1];
    } else if (i < kSolvaneBase) {
        ++tally_.scroll[i - kScrollBase + 1];
    } else {
        ++tally_.solvane[i - kSolvaneBase + 1];
    }
    // setFlags_ keeps each event to one entry in setHandles_ until ConsumeEvents clears the flags.
    if (!setFlags_[i] && setCount_ < zyr::kEventTotal) {
        setFlags_[i] = true;
        setHandles_[setCount_++] = user_->handles[i];
    }
}

// Each packet is followed by one report period of virtual time, and kTimerSettle after the last
// lets the touch's timers run out; one touch and its packet count are then added.
void PacketPath::FeedTouch(Stroke stroke) {
    const auto& packets = packets_[StrokeIndex(stroke)];
    for (const auto& packet : packets) {
        feed_->Bytes(packet.data(), packet.size());
        feed_->Run(kReportPeriod);
    }
    feed_->Run(kTimerSettle);
    ++tally_.touches;
    tally_.padPackets += packets.size();
}

// Each recorded handle gets one non-blocking wait, which takes its auto-reset signal so the next
// touch sets it anew; the list and the flags are then cleared.
void PacketPath::ConsumeEvents() {
    for (std::size_t k = 0; k < setCount_; ++k) {
        km::UserTryWaitEvent(setHandles_[k]);
    }
    setCount_ = 0;
    std::memset(setFlags_, 0, sizeof setFlags_);
}

void PacketPath::Touch(Stroke stroke) {
    FeedTouch(stroke);
    ConsumeEvents();
}

std::string CheckGesture(Stroke stroke, const StrokeTally& t) {
    if (t.touches == 0) {
        return "no touch was made";
    }
    const std::uint64_t n = t.touches;
    auto atLeast = [n](std::uint64_t count) { return count >= n; };
    std::uint64_t verticalSteps = 0;
    // Up and down vertical scroll events are summed over every step.
    for (std::uint32_t step = 0; step < zyr::kScrollStepCount; ++step) {
        verticalSteps += t.scroll[zyr::ScrollEventNumber(zyr::V_Scroll_Up, step)] +
                         t.scroll[zyr::ScrollEventNumber(zyr::V_Scroll_Down, step)];
    }
    switch (stroke) {
    case Stroke::OneFingerMove:
        // The first packet of a touch has nothing to move from; the lift frames move nothing.
        if (t.motionReports * 2 < t.padPackets) {
            return "move: fewer than half of the packets moved the pointer (" +
                   std::to_string(t.motionReports) + " of " + std::to_string(t.padPackets) + ")";
        }
        return "";
    case Stroke::TwoFingerScroll:
        if (!atLeast(verticalSteps)) {
            return "scroll: no vertical scroll step in some touches";
        }
        // Exactly one finish per touch: n touches must give exactly n finish events.
        if (t.scroll[zyr::ZYRScroll_Finish_Two_Finger] != n) {
            return "scroll: the two-finger finish event did not come once per touch";
        }
        return "";
    case Stroke::Pinch:
        if (!atLeast(t.gesture[zyr::ZYRGesture_Zoom_In] + t.gesture[zyr::ZYRGesture_Zoom_Out])) {
            return "pinch: no zoom event in some touches";
        }
        return "";
    case Stroke::ThreeFingerSwipe:
        if (t.gesture[zyr::ZYRGesture_SwipePage_Next] != n) {
            return "swipe: page next did not come once per touch";
        }
        return "";
    case Stroke::Tap:
        if (t.gesture[zyr::ZYRGesture_One_Tap] != n) {
            return "tap: the one-tap event did not come once per touch";
        }
        if (t.leftDowns != n || t.leftUps != n) {
            return "tap: no left click per touch";
        }
        return "";
    }
    return "unknown stroke";
}

// A model without a descriptor row has no gesture at all. A pinch needs a classifier that is not
// scroll-only and a nonzero ZoomStep.
bool ModelHasGesture(std::uint8_t model, Stroke stroke) {
    const ModelDescriptor* row = FindModelDescriptor(model);
    if (row == nullptr) {
        return false;
    }
    switch (stroke) {
    case Stroke::Pinch:
        return row->ClassifierMode != kClassifyScroll && row->ZoomStep != 0;
    case Stroke::ThreeFingerSwipe:
        return row->ThreeFinger == kThreeFingers;
    default:
        return true;
    }
}

std::string CheckStrokeOnModel(std::uint8_t model, Stroke stroke, const StrokeTally& tally) {
    if (ModelHasGesture(model, stroke)) {
        return CheckGesture(stroke, tally);
    }
    if (tally.touches == 0) {
        return "no touch was made";
    }
    // Where the model lacks the gesture, the check is inverted. A passing CheckGesture means an
    // unexpected gesture happened and becomes the complaint; a failing one is the expected outcome
    // and returns empty.
    return CheckGesture(stroke, tally).empty()
               ? std::string(StrokeName(stroke)) + ": a gesture the model does not have"
               : std::string();
}

// Only the one-finger move switch is written outside the pad key (padKey false); any stroke not
// listed yields a default override with an empty name.
SettingOverride GestureSwitchOff(Stroke stroke) {
    switch (stroke) {
    case Stroke::OneFingerMove:
        return SettingOverride{false, "MasterEnable", 0};
    case Stroke::TwoFingerScroll:
        return SettingOverride{true, "SC_V_Enable", 0};
    case Stroke::Pinch:
        return SettingOverride{true, "SF_Zoom_Enable", 0};
    case Stroke::ThreeFingerSwipe:
        return SettingOverride{true, "PageUpDown_Enable", 0};
    case Stroke::Tap:
        return SettingOverride{true, "Tap_Enable", 0};
    }
    return SettingOverride{};
}

} // namespace drive
