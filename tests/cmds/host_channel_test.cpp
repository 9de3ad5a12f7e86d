// The host device channel's record of calls.
#include <gtest/gtest.h>

#include "platform/host/host_device_channel.h"

namespace {

// A long run keeps only the newest calls, in order; requests on a handle that was never opened
// fail as Win32 reports it and are recorded all the same.
TEST(HostDeviceChannel, RecordKeepsTheNewestCallsUpToItsLimit) {
    host::HostDeviceChannel channel;
    const std::size_t total = host::HostDeviceChannel::kCallRecordLimit + 44;
    std::uint8_t buffer[16] = {};
    for (std::size_t k = 0; k < total; ++k) {
        std::uint32_t returned = 0;
        EXPECT_EQ(channel.DeviceIoControl(ports::FileHandle{7}, static_cast<std::uint32_t>(k), buffer,
                                          sizeof buffer, buffer, sizeof buffer, &returned),
                  0);
    }
    const std::vector<host::DeviceCall> calls = channel.Calls();
    ASSERT_EQ(calls.size(), host::HostDeviceChannel::kCallRecordLimit);
    EXPECT_EQ(calls.front().ioControlCode, total - host::HostDeviceChannel::kCallRecordLimit);
    EXPECT_EQ(calls.back().ioControlCode, total - 1);
    EXPECT_FALSE(calls.back().succeeded);
    channel.ClearCalls();
    EXPECT_TRUE(channel.Calls().empty());
}

} // namespace
