// Nothing on the input path allocates once the device has started.
//
// The driver allocates its work item when the device starts and nothing afterwards: a long session
// of touches, gestures with their events, buttons, timers and a pad reset with the re-initialisation
// leaves the kernel stand-in's count of kernel objects where it was. The stand-in itself must not
// allocate on the driver's behalf either (its DPC queue, timers and clock are linked through the
// objects or pooled): over a long session of every stroke after a real start-up, on every model, the
// whole packet path -- hook, DPCs, service callback, engine, events, timers, clock, class driver --
// makes no heap allocation at all. The binary counts every operator new for that (bench/counting_new.h).
#include <gtest/gtest.h>

#include "bench/counting_new.h"
#include "bench/direct_feed.h"
#include "bench/gestures.h"
#include "bench/packet_path.h"

namespace {

TEST(AllocationTest, NoAllocationAfterStartOverALongSession) {
    sim::NotebookConfig config;
    config.pad = sim::IdentityForModel(drive::kSixByteModel);
    sim::Notebook notebook(config);
    notebook.PowerOn();
    auto* context = static_cast<DeviceContext*>(notebook.FilterDevice()->DeviceExtension);
    ASSERT_EQ(context->DeviceReady, 1);
    drive::OpenAllEventGroups(context);

    const std::uint64_t start = km::AllocationCount();
    const std::size_t reportsBefore = notebook.ClassReports().size();
    drive::PlaySession(notebook, 8);

    EXPECT_EQ(km::AllocationCount() - start, 0u);
    // The session did reach the driver, and the pad is back in absolute mode after its resets.
    EXPECT_GT(notebook.ClassReports().size(), reportsBefore + 500);
    EXPECT_EQ(context->DeviceReady, 1);
    EXPECT_TRUE(notebook.Pad()->AbsoluteMode());
}

TEST(AllocationTest, PacketPathMakesNoHeapAllocationAfterStart) {
    const std::uint8_t models[] = {0x70, 0x4F, 0x20};
    for (std::uint8_t model : models) {
        SCOPED_TRACE(testing::Message() << "model 0x" << std::hex << int(model));
        km::ResetMachine();
        drive::PacketPath path(model);
        ASSERT_EQ(path.Error(), "");
        // One round first: the clock's pool and the event table reach their working size.
        for (drive::Stroke stroke : drive::kAllStrokes) {
            path.Touch(stroke);
        }
        path.ClearTally();

        const std::uint64_t objects = km::AllocationCount();
        const std::uint64_t before = drive::HeapAllocations();
        for (int round = 0; round < 20; ++round) {
            for (drive::Stroke stroke : drive::kAllStrokes) {
                path.Touch(stroke);
            }
        }
        const std::uint64_t allocated = drive::HeapAllocations() - before;

        EXPECT_EQ(allocated, 0u);
        EXPECT_EQ(km::AllocationCount() - objects, 0u);
        // The session went through the driver and its gestures happened.
        EXPECT_EQ(path.Tally().touches, 100u);
        EXPECT_GT(path.Tally().reports, 20u * 100u);
        EXPECT_GT(path.Tally().gesture[zyr::ZYRGesture_One_Tap], 0u);
        EXPECT_GT(path.Tally().scroll[zyr::ZYRScroll_Finish_Two_Finger], 0u);
    }
    km::ResetMachine();
}

// The counter itself: an allocation is seen.
TEST(AllocationTest, CounterSeesAnAllocation) {
    const std::uint64_t before = drive::HeapAllocations();
    std::uint64_t* volatile p = new std::uint64_t(7);
    const std::uint64_t after = drive::HeapAllocations();
    delete p;
    EXPECT_EQ(after - before, 1u);
}

} // namespace
