// The simulated desktop's records stay bounded over a run of any length: the input port and the
// desktop's event list keep their newest records, while their observers (through which the
// simulator streams its timeline) still see every one.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/host_input.h"
#include "platform/host/host_user_shell.h"

namespace {

TEST(HostRecordsTest, InputKeepsTheNewestRecordsAndTheObserverSeesAll) {
    host::HostInput input;
    std::size_t observed = 0;
    std::string lastObserved;
    input.SetObserver([&](const host::InputRecord& record) {
        ++observed;
        lastObserved = record.text;
    });
    const std::size_t total = 3 * host::HostInput::kRecordLimit + 5;
    for (std::size_t i = 0; i < total; ++i) {
        input.mouse_event(ports::kMouseEventWheel, 0, 0, static_cast<std::uint32_t>(i), 0);
    }
    EXPECT_EQ(observed, total);
    const std::vector<host::InputRecord> kept = input.Records();
    ASSERT_EQ(kept.size(), host::HostInput::kRecordLimit);
    EXPECT_EQ(input.RecordCount(), host::HostInput::kRecordLimit);
    // Oldest first, and the newest is the last one made.
    EXPECT_EQ(kept.front().amount, static_cast<std::int32_t>(total - host::HostInput::kRecordLimit));
    EXPECT_EQ(kept.back().amount, static_cast<std::int32_t>(total - 1));
    EXPECT_EQ(kept.back().text, lastObserved);
    input.SetObserver(nullptr);
}

TEST(HostRecordsTest, StartedProgramsKeepTheNewest) {
    host::HostInput input;
    const std::size_t total = host::HostInput::kRecordLimit + 3;
    for (std::size_t i = 0; i < total; ++i) {
        const std::string file = "C:\\p" + std::to_string(i) + ".exe";
        input.ShellExecuteA(ports::WindowHandle{}, "open", file.c_str(), nullptr, nullptr, 1);
    }
    const std::vector<host::StartedProgram> started = input.StartedPrograms();
    ASSERT_EQ(started.size(), host::HostInput::kRecordLimit);
    EXPECT_EQ(started.front().file, "C:\\p3.exe");
    EXPECT_EQ(started.back().file, "C:\\p" + std::to_string(total - 1) + ".exe");
}

TEST(HostRecordsTest, DesktopEventsKeepTheNewestAndTheObserverSeesAll) {
    host::HostUserShell shell(nullptr);
    shell.AddCursors({7});
    std::size_t observed = 0;
    shell.SetObserver([&observed](const host::DesktopEvent&) { ++observed; });
    const ports::CursorHandle shape = shell.LoadCursorA(ports::ModuleHandle{}, 7);
    ASSERT_NE(shape, ports::kNoCursorHandle);
    const std::size_t changes = 2 * host::HostUserShell::kEventLimit + 1;
    for (std::size_t i = 0; i < changes; ++i) {
        shell.SetCursor(i % 2 == 0 ? shape : ports::kNoCursorHandle);
    }
    EXPECT_EQ(observed, changes);
    const std::vector<host::DesktopEvent> kept = shell.Events();
    ASSERT_EQ(kept.size(), host::HostUserShell::kEventLimit);
    EXPECT_EQ(kept.back().Text, "shape 7"); // the last change (an even one) set the shape
    shell.SetObserver(nullptr);
}

} // namespace
