// The driver allocates its work item when the device starts and nothing afterwards: a long session
// of touches, gestures with their events, buttons, timers and a pad reset with the re-initialisation
// leaves the kernel stand-in's allocation count where it was.
#include <gtest/gtest.h>

#include "bench/direct_feed.h"
#include "bench/gestures.h"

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

} // namespace
