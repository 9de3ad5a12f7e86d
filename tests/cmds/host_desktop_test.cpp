// The simulated desktop's window list and the host device channel over the kernel stand-in.
#include "platform/host/host_desktop.h"
#include "platform/host/host_device_channel.h"
#include "shared/command_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ports::WindowHandle;

// Returns exactly the n characters the call reports, so a count that overshoots the copied text
// shows up as '#' filler. A capacity of zero or less still gets a one-byte buffer.
std::string ClassOf(host::HostDesktop& d, WindowHandle w, int capacity = 256) {
    std::vector<char> buffer(static_cast<std::size_t>(capacity > 0 ? capacity : 1), '#');
    const int n = d.GetClassNameA(w, buffer.data(), capacity);
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

TEST(HostDesktop, ForegroundZOrderAndChildren) {
    host::HostDesktop d;
    EXPECT_EQ(d.GetForegroundWindow(), ports::kNoWindow);
    const WindowHandle a = d.OpenForeground("A", "first");
    const WindowHandle b = d.CreateWindow("B", "second");
    EXPECT_EQ(d.GetForegroundWindow(), a) << "creating a window does not activate it";
    // Newer top-level windows are listed in front of older ones: b, created last, comes before a,
    // although a stays the foreground window.
    EXPECT_EQ(d.TopLevelWindows(), (std::vector<WindowHandle>{b, a}));
    const WindowHandle c1 = d.CreateWindow("C1", "", a);
    const WindowHandle c2 = d.CreateWindow("C2", "", a);
    // Children keep the same newest-first order: the last-created child c2 is the first child, and
    // the sibling chain then runs to c1 and ends at kNoWindow.
    EXPECT_EQ(d.GetWindow(a, ports::kGwChild), c2);
    EXPECT_EQ(d.GetWindow(c2, ports::kGwHwndNext), c1);
    EXPECT_EQ(d.GetWindow(c1, ports::kGwHwndNext), ports::kNoWindow);
    EXPECT_EQ(d.GetWindow(b, ports::kGwChild), ports::kNoWindow);
    // Activating a child brings its top-level window forward.
    EXPECT_TRUE(d.SetForegroundWindow(b));
    EXPECT_TRUE(d.SetForegroundWindow(c1));
    EXPECT_EQ(d.GetForegroundWindow(), a);
    EXPECT_EQ(d.TopLevelWindows().front(), a);
    // Destroying a window takes its children and the foreground with it.
    EXPECT_TRUE(d.DestroyWindow(a));
    EXPECT_FALSE(d.IsWindow(c1));
    EXPECT_EQ(d.GetForegroundWindow(), ports::kNoWindow);
    // A destroyed handle gives a class name of zero length.
    EXPECT_EQ(ClassOf(d, a), "");
    EXPECT_EQ(d.CreateWindow("X", "", a), ports::kNoWindow) << "no parent";
    const std::vector<host::DesktopChange> changes = d.Changes();
    ASSERT_FALSE(changes.empty());
    // The destroy's last recorded change is the foreground being cleared.
    EXPECT_EQ(changes.back().Describe(), "foreground none");
}

TEST(HostDesktop, StringsAreCutAsWin32CutsThem) {
    host::HostDesktop d;
    const WindowHandle w = d.CreateWindow("ClassName", "Title");
    // A capacity of 5 keeps four characters plus the terminating zero. A capacity of 1 keeps only
    // the zero, and a null buffer makes the call return 0.
    EXPECT_EQ(ClassOf(d, w, 5), "Clas");
    EXPECT_EQ(ClassOf(d, w, 1), "");
    EXPECT_EQ(d.GetClassNameA(w, nullptr, 10), 0);
    char title[64];
    EXPECT_TRUE(d.SetWindowText(w, "New"));
    EXPECT_EQ(d.GetWindowTextA(w, title, sizeof(title)), 3);
    EXPECT_STREQ(title, "New");
}

TEST(HostDeviceChannel, NoControlDeviceMeansNoHandleAndRecordedFailures) {
    host::HostDeviceChannel channel;
    const ports::FileHandle h = channel.CreateFileA("\\\\.\\ZYR", ports::kGenericRead | ports::kGenericWrite,
                                                    0, ports::kOpenExisting, 0);
    // The host channel has no control device, so the open fails with kInvalidHandleValue.
    EXPECT_EQ(h, ports::kInvalidHandleValue);
    zyr::CommandBuffer buffer{};
    std::uint32_t returned = 7;
    EXPECT_EQ(channel.DeviceIoControl(h, zyr::kCommandIoControlCode, buffer.Bytes, sizeof(buffer),
                                      buffer.Bytes, sizeof(buffer), &returned),
              0);
    // The failed request sets the returned count from 7 back to 0.
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(channel.CloseHandle(h), 0);
    const std::vector<host::DeviceCall> calls = channel.Calls();
    // The failed open, request and close are all recorded. The request's input holds the whole
    // command buffer.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].path, "\\\\.\\ZYR");
    EXPECT_FALSE(calls[0].succeeded);
    EXPECT_EQ(calls[1].input.size(), zyr::kCommandBufferSize);
    EXPECT_FALSE(calls[1].succeeded);
    EXPECT_EQ(channel.OpenHandleCount(), 0u);
}

} // namespace
