// DirectFeed: see direct_feed.h.
#include "bench/direct_feed.h"

#include <string>

#include "driver/events.h"
#include "shared/event_names.h"
#include "sim/stack/stack_drivers.h"

namespace drive {

// The filter device and the port device are looked up only after PowerOn has run for `settle`, so
// the cached context and hook are those of the stack as it stands then. A device that is missing
// leaves its members null, and Ready() then returns false.
DirectFeed::DirectFeed(const sim::NotebookConfig& config, vclock::Time settle)
    : notebook_(std::make_unique<sim::Notebook>(config)) {
    notebook_->PowerOn(settle);
    PDEVICE_OBJECT filter = notebook_->FilterDevice();
    context_ = filter != nullptr ? FilterContextOf(filter) : nullptr;
    // The view is copied by value. The hook later receives pointers to these member copies, so
    // each byte updates DirectFeed's own MouseState and reset sub-state from here on.
    if (PDEVICE_OBJECT port = notebook_->PortDevice()) {
        const sim::stack::PortView view = sim::stack::PortState(port);
        hook_ = view.hook.IsrRoutine;
        hookContext_ = view.hook.Context;
        mouseState_ = view.mouseState;
        resetSubState_ = view.resetSubState;
    }
    // For each report the sink counts it, then checks the button flags against kKnownButtonFlags
    // (0x0041 leaves 0x0040 outside 0x003F, so it counts as bad). It then keeps the report as the
    // last one and calls the observer, in that order.
    sink_ = [this](const MOUSE_INPUT_DATA& data) {
        ++reports_;
        if ((data.ButtonFlags & ~kKnownButtonFlags) != 0) {
            ++badButtons_;
        }
        last_ = data;
        if (observer_ != nullptr) {
            observer_(observerContext_, data);
        }
    };
    // The class driver is given the address of sink_. Copying is deleted, so that address holds
    // for as long as this object exists.
    if (PDEVICE_OBJECT classDevice = notebook_->ClassDevice()) {
        sim::stack::ClassSetSink(classDevice, &sink_);
    }
}

// The sink is detached before the notebook is destroyed, and only while the notebook is not
// Removed.
DirectFeed::~DirectFeed() {
    if (notebook_ != nullptr && !notebook_->Removed()) {
        if (PDEVICE_OBJECT classDevice = notebook_->ClassDevice()) {
            sim::stack::ClassSetSink(classDevice, nullptr);
        }
    }
    notebook_.reset();
}

void DirectFeed::Bytes(const std::uint8_t* bytes, std::size_t count) {
    // With no hook, which happens when no port device was found, the bytes are dropped.
    if (hook_ == nullptr) {
        return;
    }
    // Each byte is its own interrupt at the port's interrupt level, with this object passed as the
    // hook's context.
    km::InterruptPerByte(sim::stack::kPortInterruptIrql, &DirectFeed::HookByte, this, bytes, count);
}

// As the port driver's ISR: the hook runs at the interrupt's level with the byte and the controller
// status of an aux byte; the records it queues are delivered by the DPC that runs when the level
// drops again.
void DirectFeed::HookByte(void* feed, UCHAR byte) {
    auto* self = static_cast<DirectFeed*>(feed);
    BOOLEAN continueProcessing = FALSE;
    // input_ and output_ live on across calls, so a packet that spans several bytes is assembled
    // in them. The continueProcessing the hook returns is not used.
    self->hook_(self->hookContext_, &self->input_, &self->output_, 0x21, &byte, &continueProcessing,
                &self->mouseState_, &self->resetSubState_);
}

// With no filter context there is nothing to check, so the result is true. PacketRingLastRead
// alone may be -1.
bool DirectFeed::IndexesInRange() const {
    if (context_ == nullptr) {
        return true;
    }
    const DeviceContext& c = *context_;
    bool ok = c.PacketRingWrite < kPacketRingSize && c.PacketRingRead < kPacketRingSize &&
              c.PacketRingLastRead >= -1 && c.PacketRingLastRead < static_cast<LONG>(kPacketRingSize) &&
              c.RawCaptureWrite >= 0 && c.RawCaptureWrite < static_cast<LONG>(kRawCaptureSize) &&
              c.RawCaptureRead >= 0 && c.RawCaptureRead < static_cast<LONG>(kRawCaptureSize) &&
              c.CommandLogCount <= kCommandLogSize && c.AssemblyPhase <= 1 &&
              (c.ActivePort < kPortCount || c.ActivePort == kNoActivePort);
    for (ULONG port = 0; port < kPortCount; ++port) {
        ok = ok && c.Ports[port].BytePosition < 6;
    }
    return ok;
}

void OpenAllEventGroups(DeviceContext* context) {
    const zyr::EventGroup groups[] = {zyr::EventGroup::Gesture, zyr::EventGroup::Scroll,
                                      zyr::EventGroup::Solvane};
    const std::uint32_t counts[] = {zyr::kGestureEventTotal, zyr::kScrollEventTotal, zyr::kSolvaneEventTotal};
    // Every group's events, numbered 1 to its total, are created before OpenEventGroup runs for
    // that group. A name the builder rejects (a result of 0) is skipped, and each char is widened
    // on its own.
    for (int g = 0; g < 3; ++g) {
        for (std::uint32_t n = 1; n <= counts[g]; ++n) {
            char name[zyr::kUserEventNameCapacity];
            if (zyr::BuildUserEventName(groups[g], n, name, sizeof name) != 0) {
                const std::string narrow(name);
                km::UserCreateEvent(std::wstring(narrow.begin(), narrow.end()), true, false);
            }
        }
        OpenEventGroup(context, groups[g]);
    }
    // This is switched on once, after all three groups are open.
    SetEventGroupsEnabled(context, 1);
}

// An empty list gives an empty vector.
std::vector<std::uint8_t> Concat(const std::vector<std::vector<std::uint8_t>>& packets) {
    std::vector<std::uint8_t> out;
    for (const auto& p : packets) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

} // namespace drive
