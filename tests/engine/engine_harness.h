// A notebook with a running pad and the driver's event groups open, for engine tests written as
// tables of packets and timer waits.
//
// Each Packet() call sends one packet, encoded by the pad model's encoder, and runs the machine for
// one report period (12 ms), so the packet goes through the interrupt hook, the ring, the port
// driver's DPC and the service callback like any other; timer packets come back the same way while
// Wait() runs the virtual clock. Reports() and Events() hand over what arrived since they were last
// called; events are reset after they are collected, as the control center does, so that the next
// signal of the same event is seen again.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/device_context.h"
#include "driver/events.h"
#include "platform/kernel/km_sim.h"
#include "shared/event_names.h"
#include "sim/notebook/notebook.h"
#include "sim/pad/pad.h"

namespace engine_test {

constexpr vclock::Time kPacketPeriod = 12 * vclock::kMillisecond;

// A one-finger frame.
inline sim::PadFrame One(int x, int y, std::uint8_t pressure = 60, std::uint8_t width = 4) {
    sim::PadFrame f;
    f.fingers = 1;
    f.f[0] = {x, y};
    f.pressure = pressure;
    f.width = width;
    return f;
}
// A two-finger frame.
inline sim::PadFrame Two(int x1, int y1, int x2, int y2) {
    sim::PadFrame f;
    f.fingers = 2;
    f.f[0] = {x1, y1};
    f.f[1] = {x2, y2};
    return f;
}
// A three-finger frame (one representative point).
inline sim::PadFrame Three(int x, int y, std::uint8_t pressure = 60, std::uint8_t width = 4) {
    sim::PadFrame f = One(x, y, pressure, width);
    f.fingers = 3;
    return f;
}
// No finger, no button.
inline sim::PadFrame Lift() {
    return sim::PadFrame{};
}

class EngineHarness : public ::testing::Test {
protected:
    void TearDown() override {
        notebook_.reset();
        km::ObserveNamedEventSets(nullptr);
        km::ResetMachine();
    }

    // Powers on a notebook whose pad has the given model code, opens and switches on the three
    // event groups and aligns the packet stream with a few packets without a finger.
    void Start(std::uint8_t model) {
        notebook_.reset(); // a notebook of an earlier Start goes before the machine is reset
        km::ObserveNamedEventSets(nullptr);
        handles_.clear();
        events_.clear();
        reportsSeen_ = 0;
        km::ResetMachine();
        model_ = model;
        sim::NotebookConfig config;
        config.pad = sim::IdentityForModel(model);
        notebook_ = std::make_unique<sim::Notebook>(config);
        notebook_->PowerOn();
        context_ = static_cast<DeviceContext*>(notebook_->FilterDevice()->DeviceExtension);
        ASSERT_NE(context_, nullptr);
        ASSERT_EQ(context_->DeviceReady, 1);
        ASSERT_EQ(ActivePortInfo(context_).ModelCode, model);
        OpenEvents();
        for (int k = 0; k < 3; ++k) {
            Packet(Lift());
        }
        Reports();
        Events();
    }

    DeviceContext* Context() { return context_; }
    sim::Notebook& Notebook() { return *notebook_; }
    std::uint8_t Model() const { return model_; }

    void Set(ULONG index, UCHAR value) { context_->SettingsBlock[index] = value; }

    // One packet of the frame, then one report period.
    void Packet(const sim::PadFrame& frame) { Raw(sim::EncodeAbsolutePacket(model_, frame)); }
    void Raw(const std::vector<std::uint8_t>& bytes) {
        notebook_->Pad()->SendRaw(bytes);
        notebook_->Run(kPacketPeriod);
    }
    void Wait(vclock::Time duration) { notebook_->Run(duration); }

    // Reports the class driver received since the last call.
    std::vector<MOUSE_INPUT_DATA> Reports() {
        const auto& all = notebook_->ClassReports();
        std::vector<MOUSE_INPUT_DATA> out;
        for (size_t i = reportsSeen_; i < all.size(); ++i) {
            out.push_back(all[i].data);
        }
        reportsSeen_ = all.size();
        return out;
    }
    // Short names of the events set since the last call ("ZYRGesture_One_Tap"), in order; the
    // events are reset afterwards.
    std::vector<std::string> Events() {
        std::vector<std::string> out;
        out.swap(events_);
        for (std::uintptr_t h : handles_) {
            km::UserResetEvent(h);
        }
        return out;
    }
    static bool Has(const std::vector<std::string>& events, const std::string& name) {
        return std::find(events.begin(), events.end(), name) != events.end();
    }

private:
    void OpenEvents() {
        km::ObserveNamedEventSets(
            [this](const std::wstring& name) { events_.push_back(std::string(name.begin(), name.end())); });
        const zyr::EventGroup groups[] = {zyr::EventGroup::Gesture, zyr::EventGroup::Scroll,
                                          zyr::EventGroup::Solvane};
        const std::uint32_t counts[] = {zyr::kGestureEventTotal, zyr::kScrollEventTotal,
                                        zyr::kSolvaneEventTotal};
        for (int g = 0; g < 3; ++g) {
            for (std::uint32_t n = 1; n <= counts[g]; ++n) {
                char name[zyr::kUserEventNameCapacity];
                ASSERT_NE(zyr::BuildUserEventName(groups[g], n, name, sizeof name), 0u);
                const std::string narrow(name);
                const std::uintptr_t h =
                    km::UserCreateEvent(std::wstring(narrow.begin(), narrow.end()), true, false);
                ASSERT_NE(h, 0u);
                handles_.push_back(h);
            }
            ASSERT_EQ(OpenEventGroup(context_, groups[g]), STATUS_SUCCESS);
        }
        SetEventGroupsEnabled(context_, 1);
    }

    std::unique_ptr<sim::Notebook> notebook_;
    DeviceContext* context_ = nullptr;
    std::uint8_t model_ = 0;
    size_t reportsSeen_ = 0;
    std::vector<std::string> events_;
    std::vector<std::uintptr_t> handles_;
};

} // namespace engine_test
