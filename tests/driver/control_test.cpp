// The command channel through the control device, as user mode drives it: sizes and codes, every
// command with its payload and results, the device report and the debug log, the light command
// on the pad, and random buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/control.h"
#include "driver/device_context.h"
#include "tests/driver/channel_fixture.h"

namespace {

using zyr::CommandBuffer;

// Each row sends the same swap-button request with its own input length, output length and control
// code. SwapButtons is cleared before every row, so it shows whether the handler ran: it ends at 1
// only for the row that passes every check.
TEST_F(ChannelTest, SizeAndCodeChecks) {
    Start();
    struct Row {
        const char* what;
        ULONG in, out, code;
        NTSTATUS status;
    };
    const ULONG full = zyr::kCommandBufferSize;
    // Only the "exact" row uses the full size in both directions together with the command code.
    // The last two rows keep full sizes, so the control code alone decides their status, and it is
    // STATUS_INVALID_DEVICE_REQUEST rather than a size error.
    const Row rows[] = {
        {"exact", full, full, zyr::kCommandIoControlCode, STATUS_SUCCESS},
        {"one byte short", full - 1, full - 1, zyr::kCommandIoControlCode, STATUS_INVALID_BUFFER_SIZE},
        {"short input", full - 1, full, zyr::kCommandIoControlCode, STATUS_INVALID_BUFFER_SIZE},
        {"short output", full, full - 1, zyr::kCommandIoControlCode, STATUS_INVALID_BUFFER_SIZE},
        {"no output", full, 0, zyr::kCommandIoControlCode, STATUS_INVALID_BUFFER_SIZE},
        {"empty", 0, 0, zyr::kCommandIoControlCode, STATUS_INVALID_BUFFER_SIZE},
        {"other code", full, full, 0x9C412004, STATUS_INVALID_DEVICE_REQUEST},
        {"other device type", full, full, 0x9C422000, STATUS_INVALID_DEVICE_REQUEST},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Command 9 with P[0] = 1: only a request that passes the checks swaps the buttons.
        c->SwapButtons = 0;
        CommandBuffer buffer = Request(zyr::CmdSwapButton, {1});
        EXPECT_EQ(Send(buffer, row.in, row.out, row.code), row.status);
        // returned holds the byte count copied back to the caller. A success copies the whole
        // buffer, and every refused row copies 0, even the rows whose only fault is the output
        // size.
        EXPECT_EQ(returned, row.status == STATUS_SUCCESS ? full : 0u);
        EXPECT_EQ(c->SwapButtons, row.status == STATUS_SUCCESS ? 1 : 0);
    }
    // A request one byte too long is refused as well (the system buffer is larger, never smaller).
    std::vector<std::uint8_t> big(full + 1, 0);
    // A vector one byte longer than kCommandBufferSize puts real memory behind lengths of full +
    // 1, with a command byte that the "exact" row showed to be served.
    big[0] = zyr::CmdSwapButton;
    ULONG got = 0;
    EXPECT_EQ(km::UserDeviceIoControl(handle, zyr::kCommandIoControlCode, big.data(), full + 1, big.data(),
                                      full + 1, &got),
              STATUS_INVALID_BUFFER_SIZE);
}

// Both refusal paths return STATUS_INVALID_DEVICE_REQUEST: an unknown command byte, and a served
// command with a sub-code it does not serve.
TEST_F(ChannelTest, UnknownCommandsAndSubCodesAreRefused) {
    Start();
    // The command 15 rows below show that 15 is served, so 16 and 17 sit just past it and 100 and
    // 255 lie far beyond it. Each carries a four-byte payload, so the command byte alone is at
    // fault.
    for (int command : {16, 17, 100, 255}) {
        SCOPED_TRACE(command);
        CommandBuffer buffer = Request(static_cast<std::uint8_t>(command), {1, 1, 1, 1});
        EXPECT_EQ(Send(buffer), STATUS_INVALID_DEVICE_REQUEST);
        EXPECT_EQ(returned, 0u); // a failed request copies nothing back
    }
    struct Row {
        std::uint8_t command, sub;
        NTSTATUS status;
    };
    // Commands 3 and 15 select their answer by sub-code. Sub-codes 0, 4 to 7 and 255 are refused.
    // The row 15/1 goes through the same path with a sub-code that is served, so it succeeds.
    const Row rows[] = {
        {3, 0, STATUS_INVALID_DEVICE_REQUEST},   {3, 7, STATUS_INVALID_DEVICE_REQUEST},
        {3, 255, STATUS_INVALID_DEVICE_REQUEST}, {15, 0, STATUS_INVALID_DEVICE_REQUEST},
        {15, 4, STATUS_INVALID_DEVICE_REQUEST},  {15, 5, STATUS_INVALID_DEVICE_REQUEST},
        {15, 6, STATUS_INVALID_DEVICE_REQUEST},  {15, 1, STATUS_SUCCESS},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << int(row.command) << "/" << int(row.sub));
        CommandBuffer buffer = Request(row.command, row.sub);
        EXPECT_EQ(Send(buffer), row.status);
    }
    // The channel still serves requests afterwards: the mutex was released each time.
    CommandBuffer buffer = Request(zyr::CmdReadDeviceInfo, zyr::SubCapabilityFlags);
    EXPECT_EQ(Send(buffer), STATUS_SUCCESS);
}

// The sub-code answers are compared with the records the driver filled during initialisation: the
// port record, the pad's identity replies and the settings block.
TEST_F(ChannelTest, DeviceInformationSubCodes) {
    sim::NotebookConfig config;
    config.pad = sim::IdentityForModel(0x63);
    Start(config);
    // The pad is on port 0, so Ports[0] is the record whose flags and replies the sub-codes
    // return.
    ASSERT_EQ(c->ActivePort, 0u);
    const PortDeviceInfo& port = c->Ports[0];
    ASSERT_EQ(port.ModelCode, 0x63);

    // Commands 3 and 15 are expected to answer every sub-code alike, so the loop sends each
    // sub-code through both.
    for (std::uint8_t command : {std::uint8_t{3}, std::uint8_t{15}}) {
        SCOPED_TRACE(int(command));
        CommandBuffer buffer = Request(command, zyr::SubCapabilityFlags);
        ASSERT_EQ(Send(buffer), STATUS_SUCCESS);
        // The capability flags fill result byte 0, and the byte after it stays 0.
        EXPECT_EQ(zyr::ResultByte(buffer, 0), port.CapabilityFlags);
        EXPECT_EQ(zyr::ResultByte(buffer, 1), 0);

        buffer = Request(command, zyr::SubQuery1Reply);
        ASSERT_EQ(Send(buffer), STATUS_SUCCESS);
        // Each query sub-code returns the three reply bytes that the simulated pad was configured
        // to give.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(zyr::ResultByte(buffer, i), config.pad.query1[i]);
        }
        buffer = Request(command, zyr::SubQuery0Reply);
        ASSERT_EQ(Send(buffer), STATUS_SUCCESS);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(zyr::ResultByte(buffer, i), config.pad.query0[i]);
        }
    }

    CommandBuffer flags = Request(zyr::CmdReadDeviceInfo, zyr::SubDisplayFlags);
    ASSERT_EQ(Send(flags), STATUS_SUCCESS);
    // The display flags are a 20-byte result, copied byte for byte from SettingsBlock[53] through
    // SettingsBlock[72].
    EXPECT_EQ(zyr::ResultLengthOf(flags), 20);
    for (ULONG n = 0; n < 20; ++n) {
        EXPECT_EQ(zyr::ResultByte(flags, n), c->SettingsBlock[53 + n]) << n;
    }
    EXPECT_EQ(zyr::ResultByte(flags, 4), 1); // model 0x63 shows zoom ...
    EXPECT_EQ(zyr::ResultByte(flags, 1), 0); // ... and no tap display

    c->Ports[2].ModelCode = 0x11; // values in the other port records travel too
    c->Ports[2].Present = 1;
    c->Ports[3].CapabilityFlags = 0x06;
    CommandBuffer report = Request(zyr::CmdReadDeviceInfo, zyr::SubDeviceReport);
    std::memset(&report.Bytes[16], 0xEE, 8); // reserved bytes are written as 0
    ASSERT_EQ(Send(report), STATUS_SUCCESS);
    // These are bytes 2 to 27 of the report: two bytes of controller mode, a 32-bit active port,
    // then one byte per port record 0 to 3 for the model code, then for presence, then eight
    // reserved bytes, then the capability flags. Port 2 carries the values set above, and port 0
    // carries the identified pad.
    const std::vector<std::uint8_t> expected = {0,
                                                0, // controller mode, multiplexed
                                                0,
                                                0,
                                                0,
                                                0, // active port
                                                0x63,
                                                0,
                                                0x11,
                                                0, // model codes
                                                1,
                                                0,
                                                1,
                                                0, // present
                                                0,
                                                0,
                                                0,
                                                0,
                                                0,
                                                0,
                                                0,
                                                0, // reserved
                                                port.CapabilityFlags,
                                                0,
                                                0,
                                                0x06}; // capability flags
    // The comparison starts at byte 2 because bytes 0 and 1 hold the command and the sub-code of
    // the request.
    EXPECT_EQ(std::vector<std::uint8_t>(&report.Bytes[2], &report.Bytes[28]), expected);
}

// Before the pad is identified, the device information sub-codes still succeed and report
// defaults.
TEST_F(ChannelTest, DisplayFlagsBeforeIdentification) {
    // Settle so short that the reset answer has not yet started the initialisation.
    Start({}, 0);
    ASSERT_EQ(c->DeviceReady, 0);
    CommandBuffer buffer = Request(zyr::CmdReadDeviceInfo, zyr::SubDisplayFlags);
    ASSERT_EQ(Send(buffer), STATUS_SUCCESS);
    EXPECT_EQ(zyr::ResultLengthOf(buffer), 20);
    // Only the first flag is set at this point. For an identified pad, the other 19 depend on its
    // model, as the previous test shows, so with no model known they all read 0.
    EXPECT_EQ(zyr::ResultByte(buffer, 0), 1);
    for (ULONG n = 1; n < 20; ++n) {
        EXPECT_EQ(zyr::ResultByte(buffer, n), 0) << n;
    }
    // The report shows no active port yet.
    buffer = Request(zyr::CmdReadDeviceInfo, zyr::SubDeviceReport);
    ASSERT_EQ(Send(buffer), STATUS_SUCCESS);
    // ReportActivePort is read as a 32-bit value here, and it holds the kNoActivePort marker until
    // a port is chosen.
    EXPECT_EQ(zyr::ReadU32(buffer, zyr::offset::ReportActivePort), kNoActivePort);
}

// The debug-log sub-code copies the driver's record of its controller commands into the result
// area of the full buffer.
TEST_F(ChannelTest, DebugLogRightAfterInitialisation) {
    Start();
    const ULONG count = c->CommandLogCount;
    // Initialisation alone leaves more than ten records, so the comparison below covers a real
    // sequence.
    ASSERT_GT(count, 10u);
    CommandBuffer buffer = Request(zyr::CmdReadDeviceInfo, zyr::SubDebugLog);
    ASSERT_EQ(Send(buffer), STATUS_SUCCESS);
    EXPECT_EQ(returned, zyr::kCommandBufferSize);
    EXPECT_EQ(zyr::ReadU32(buffer, zyr::offset::LogCount), count);
    EXPECT_EQ(zyr::ReadU32(buffer, zyr::offset::LogPortKind), 4u);
    EXPECT_EQ(zyr::ReadU32(buffer, zyr::offset::LogModeValue), 4u);
    // From the first controller command of the initialisation on.
    EXPECT_EQ(zyr::ReadLogField(buffer, 0, 1), 0xADu);
    EXPECT_EQ(zyr::ReadLogField(buffer, 1, 1), 0xA7u);
    // Each record is six 32-bit fields: command status, command byte, data status, data byte, a
    // field written as 0, and reply. Every record up to the count must match the driver's log.
    for (ULONG r = 0; r < count; ++r) {
        const CommandLogEntry& e = c->CommandLog[r];
        const std::uint32_t want[6] = {e.CommandStatus, e.CommandByte, e.DataStatus, e.DataByte, 0, e.Reply};
        for (ULONG f = 0; f < 6; ++f) {
            ASSERT_EQ(zyr::ReadLogField(buffer, r, f), want[f]) << "record " << r << " field " << f;
        }
    }
    // The command byte of the record just past the count is 0, so nothing is written beyond the
    // logged records.
    EXPECT_EQ(zyr::ReadLogField(buffer, count, 1), 0u);

    // A count beyond the buffer's capacity is cut to 2400 records; nothing is written past them.
    c->CommandLogCount = 0xFFFFFFF0u;
    buffer = Request(zyr::CmdReadDeviceInfo, zyr::SubDebugLog);
    ASSERT_EQ(Send(buffer), STATUS_SUCCESS);
    // The reported count is the capped 2400, not the stored count, while the header fields keep
    // their values.
    EXPECT_EQ(zyr::ReadU32(buffer, zyr::offset::LogCount), 2400u);
    EXPECT_EQ(zyr::ReadU32(buffer, zyr::offset::LogPortKind), 4u);
    // The real count is restored so that the driver's log count matches its records again.
    c->CommandLogCount = count;
}

// Each settings command copies its payload into its own slice of SettingsBlock: 0 to 3 for master
// enables, 4 to 7 for slave enables, 8 to 48 for the pad block and 49 to 52 for the aux block.
TEST_F(ChannelTest, SettingsCommands) {
    Start();
    std::vector<std::uint8_t> pad(41);
    for (int i = 0; i < 41; ++i) {
        pad[i] = static_cast<std::uint8_t>(100 + i);
    }
    CommandBuffer buffer = Request(zyr::CmdSetPadSettings);
    ASSERT_TRUE(zyr::SetPayload(buffer, pad.data(), 41));
    buffer.Bytes[zyr::offset::Payload + 41] = 0xAA; // beyond the block: not copied
    ASSERT_EQ(Send(buffer), STATUS_SUCCESS);
    for (int i = 0; i < 41; ++i) {
        EXPECT_EQ(c->SettingsBlock[8 + i], 100 + i) << i;
    }
    // Had payload byte 41 (0xAA) been copied, it would sit at SettingsBlock[49]. The 1 found there
    // shows that the copy stopped after 41 bytes.
    EXPECT_EQ(c->SettingsBlock[49], 1);

    ASSERT_EQ(SendCommand(zyr::CmdSetMasterEnables, {0, 2, 3, 4}), STATUS_SUCCESS);
    EXPECT_EQ(std::vector<std::uint8_t>(&c->SettingsBlock[0], &c->SettingsBlock[4]),
              (std::vector<std::uint8_t>{0, 2, 3, 4}));
    ASSERT_EQ(SendCommand(zyr::CmdSetSlaveEnables, {5, 6, 7, 8}), STATUS_SUCCESS);
    EXPECT_EQ(std::vector<std::uint8_t>(&c->SettingsBlock[4], &c->SettingsBlock[8]),
              (std::vector<std::uint8_t>{5, 6, 7, 8}));
    // The pad block's first byte still holds 100, so the slave enables stayed within indices 4 to
    // 7.
    EXPECT_EQ(c->SettingsBlock[8], 100);

    // Command 7: N bytes from index 49, never past index 52.
    struct AuxRow {
        const char* what;
        std::vector<std::uint8_t> payload;
        std::vector<std::uint8_t> block; // 49..52 afterwards
        NTSTATUS status;
    };
    // The rows run in order on one block. "none" leaves what "four" wrote, "two" overwrites only
    // 49 and 50, and "six" and the full 128-byte payload are cut to four bytes.
    const std::vector<AuxRow> rows = {
        {"four", {1, 0, 9, 1}, {1, 0, 9, 1}, STATUS_SUCCESS},
        {"none", {}, {1, 0, 9, 1}, STATUS_SUCCESS},
        {"two", {7, 7}, {7, 7, 9, 1}, STATUS_SUCCESS},
        {"six", {2, 3, 4, 5, 6, 6}, {2, 3, 4, 5}, STATUS_SUCCESS},
        {"whole payload area",
         std::vector<std::uint8_t>(128, 0x33),
         {0x33, 0x33, 0x33, 0x33},
         STATUS_SUCCESS},
    };
    for (const AuxRow& row : rows) {
        SCOPED_TRACE(row.what);
        CommandBuffer aux = Request(zyr::CmdSetAuxSettings);
        ASSERT_TRUE(zyr::SetPayload(aux, row.payload.data(), static_cast<std::uint32_t>(row.payload.size())));
        EXPECT_EQ(Send(aux), row.status);
        EXPECT_EQ(std::vector<std::uint8_t>(&c->SettingsBlock[49], &c->SettingsBlock[53]), row.block);
        // Index 53 lies just past the aux block, and index 48 (100 + 40, the last pad byte) lies
        // just before it. Both unchanged values show that every write stayed within 49 to 52.
        EXPECT_EQ(c->SettingsBlock[53], 1); // capability flag 0 right behind the block
        EXPECT_EQ(c->SettingsBlock[48], 100 + 40);
    }
    // A length byte beyond the payload area is refused and changes nothing.
    CommandBuffer aux = Request(zyr::CmdSetAuxSettings);
    // The payload area is 128 bytes, so a length byte of 129 is refused. The block keeps 0x33 from
    // the last row instead of taking 0x44.
    std::memset(&aux.Bytes[zyr::offset::Payload], 0x44, 128);
    aux.Bytes[zyr::offset::PayloadLength] = 129;
    EXPECT_EQ(Send(aux), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(c->SettingsBlock[49], 0x33);
}

// Commands 9 to 12 keep the last payload byte; N = 0 changes nothing; only the value 1 counts as on
// for 10 to 12 (9 stores the byte itself).
TEST_F(ChannelTest, SwitchCommands) {
    // Each command stores the last byte of its payload. The rows run in order, and each one sees
    // the state the previous row left. For example, "usb N = 0" expects 0 because "usb with 2"
    // just stored 0.
    Start();
    struct Row {
        const char* what;
        std::uint8_t command;
        std::vector<std::uint8_t> payload;
        UCHAR expected;
    };
    // This maps each command to the field it sets. Command 10 sets three event switches at once,
    // so the lambda first checks that they agree. Command 12 lands in SettingsBlock[96].
    auto read = [this](std::uint8_t command) -> UCHAR {
        switch (command) {
        case zyr::CmdSwapButton:
            return c->SwapButtons;
        case zyr::CmdNotifyEnable:
            EXPECT_EQ(c->GestureEventsEnabled, c->ScrollEventsEnabled);
            EXPECT_EQ(c->GestureEventsEnabled, c->SolvaneEventsEnabled);
            return c->GestureEventsEnabled;
        case zyr::CmdDisableWhenUSBMouse:
            return c->EventsSuspended;
        default:
            return c->SettingsBlock[96];
        }
    };
    const std::vector<Row> rows = {
        {"swap on", 9, {1}, 1},
        {"swap N = 0", 9, {}, 1},
        {"swap last byte", 9, {1, 0}, 0},
        {"swap value kept", 9, {2}, 2},
        {"notify on", 10, {1}, 1},
        {"notify N = 0", 10, {}, 1},
        {"notify with 2", 10, {2}, 0},
        {"notify last byte", 10, {0, 1}, 1},
        {"usb on", 11, {1}, 1},
        {"usb with 2", 11, {2}, 0},
        {"usb N = 0", 11, {}, 0},
        {"slow on", 12, {1}, 1},
        {"slow last byte", 12, {1, 3}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CommandBuffer buffer = Request(row.command);
        ASSERT_TRUE(
            zyr::SetPayload(buffer, row.payload.data(), static_cast<std::uint32_t>(row.payload.size())));
        EXPECT_EQ(Send(buffer), STATUS_SUCCESS);
        EXPECT_EQ(read(row.command), row.expected);
    }
    // Length bytes beyond the payload area: refused, nothing changes.
    for (std::uint8_t command : {std::uint8_t{9}, std::uint8_t{10}, std::uint8_t{11}, std::uint8_t{12}}) {
        SCOPED_TRACE(int(command));
        const UCHAR before = read(command);
        CommandBuffer buffer = Request(command);
        // The payload is filled with the opposite of the current value, so a length byte that was
        // wrongly accepted would show up as a change.
        std::memset(&buffer.Bytes[zyr::offset::Payload], before == 1 ? 0 : 1, 128);
        // A length of 200 is past the 128-byte payload area, so every one of the four commands
        // must refuse it.
        buffer.Bytes[zyr::offset::PayloadLength] = 200;
        EXPECT_EQ(Send(buffer), STATUS_INVALID_PARAMETER);
        EXPECT_EQ(read(command), before);
    }
}

// The three remembered Solvane events are cleared only on a switch to on. Switching off keeps
// them.
TEST_F(ChannelTest, NotifyEnableForgetsSolvaneMemoriesOnlyWhenSwitchingOn) {
    Start();
    c->LastSolvaneEvent[0] = 8;
    c->LastSolvaneEvent[1] = 9;
    c->LastSolvaneEvent[2] = 13;
    // After the switch to off, the remembered value 9 is still there.
    ASSERT_EQ(SendCommand(zyr::CmdNotifyEnable, {0}), STATUS_SUCCESS);
    EXPECT_EQ(c->LastSolvaneEvent[1], 9u);
    // Switching on clears all three memories and enables the Solvane events.
    ASSERT_EQ(SendCommand(zyr::CmdNotifyEnable, {1}), STATUS_SUCCESS);
    EXPECT_EQ(c->LastSolvaneEvent[0], 0u);
    EXPECT_EQ(c->LastSolvaneEvent[1], 0u);
    EXPECT_EQ(c->LastSolvaneEvent[2], 0u);
    EXPECT_EQ(c->SolvaneEventsEnabled, 1);
}

// The app gesture command accepts a length of at most five. A longer payload is dropped whole, yet
// the request still reports success.
TEST_F(ChannelTest, AppGestureSelectOnlyUpToFive) {
    Start();
    ASSERT_EQ(SendCommand(zyr::CmdAPGestureSelect, {1, 2, 3, 4, 5}), STATUS_SUCCESS);
    EXPECT_EQ(std::vector<std::uint8_t>(c->AppGestureSwitches, c->AppGestureSwitches + 5),
              (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
    // Six bytes exceed the bound, so even the first switch keeps its 1.
    ASSERT_EQ(SendCommand(zyr::CmdAPGestureSelect, {9, 9, 9, 9, 9, 9}), STATUS_SUCCESS); // ignored
    EXPECT_EQ(c->AppGestureSwitches[0], 1);
    // With N = 2, switches 2 to 4 take the zeros that follow in the payload area.
    ASSERT_EQ(SendCommand(zyr::CmdAPGestureSelect, {7, 6}), STATUS_SUCCESS); // the rest of P is 0
    EXPECT_EQ(std::vector<std::uint8_t>(c->AppGestureSwitches, c->AppGestureSwitches + 5),
              (std::vector<std::uint8_t>{7, 6, 0, 0, 0}));
    CommandBuffer buffer = Request(zyr::CmdAPGestureSelect);
    // A length of 250 also succeeds but changes nothing. The switch commands refuse such a length
    // with STATUS_INVALID_PARAMETER instead.
    buffer.Bytes[zyr::offset::PayloadLength] = 250;
    buffer.Bytes[zyr::offset::Payload] = 3;
    EXPECT_EQ(Send(buffer), STATUS_SUCCESS);
    EXPECT_EQ(c->AppGestureSwitches[0], 7);
}

// A keystroke notice sets three guards. The cover guard ends after 400 ms, while the tap and
// gesture guards last one second from the latest notice.
TEST_F(ChannelTest, KeystrokeNoticeStartsTheTypingGuards) {
    Start();
    ASSERT_EQ(SendCommand(zyr::CmdDisableWhenType, {}), STATUS_SUCCESS);
    EXPECT_EQ(c->TypingGuardTaps, 1);
    EXPECT_EQ(c->TypingGuardGestures, 1);
    EXPECT_EQ(c->TypingGuardCover, 1);
    nb->Run(399 * vclock::kMillisecond);
    EXPECT_EQ(c->TypingGuardCover, 1);
    // At 401 ms the cover guard has ended and the tap guard still holds. This places the cover
    // guard's end between 399 and 401 ms.
    nb->Run(2 * vclock::kMillisecond);
    EXPECT_EQ(c->TypingGuardCover, 0);
    EXPECT_EQ(c->TypingGuardTaps, 1);
    // A second notice restarts the 1 s guards.
    nb->Run(500 * vclock::kMillisecond);
    ASSERT_EQ(SendCommand(zyr::CmdDisableWhenType, {}), STATUS_SUCCESS);
    // At 1801 ms the first notice's one-second guards would already have ended at 1000 ms. They
    // still hold because the second notice at 901 ms restarted them.
    nb->Run(900 * vclock::kMillisecond);
    EXPECT_EQ(c->TypingGuardTaps, 1);
    EXPECT_EQ(c->TypingGuardGestures, 1);
    // At 1902 ms, just past 901 + 1000, the restarted guards have ended.
    nb->Run(101 * vclock::kMillisecond);
    EXPECT_EQ(c->TypingGuardTaps, 0);
    EXPECT_EQ(c->TypingGuardGestures, 0);
}

// The light command on a pad with a light (model 0x70) and on one without.
TEST_F(ChannelTest, LightCommand) {
    // The identity for model 0x70 is a pad that answers the light command with real register
    // writes.
    sim::NotebookConfig config;
    config.pad = sim::IdentityForModel(0x70);
    Start(config);
    ASSERT_EQ(c->InitComplete, 1);
    // RegisterWritten[1] is the driver's copy of register 0x11. Initialisation leaves 0xCA, which
    // has bit 6 (0x40) set.
    ASSERT_EQ(c->Ports[0].RegisterWritten[1], 0xCA);
    auto sentBytes = [this] { return nb->Pad()->Received().size(); };

    struct Row {
        const char* what;
        std::uint8_t mode, bit;
        bool sends;
        int reg26;        // expected register 0x26 (-1: not checked)
        UCHAR register11; // RegisterWritten[1] afterwards
    };
    // The rows run in order. Modes 1 and 2 write 0x80 or 0x00 to register 0x26. Mode 0 sets or
    // clears bit 6 of register 0x11 (0xCA or 0x8A) and sends only when the bit changes. Mode 3
    // sends nothing.
    const Row rows[] = {
        {"light on", 1, 0, true, 0x80, 0xCA},         {"light off", 2, 0, true, 0x00, 0xCA},
        {"bit 6 already set", 0, 1, false, -1, 0xCA}, {"clear bit 6", 0, 0, true, -1, 0x8A},
        {"already clear", 0, 0, false, -1, 0x8A},     {"set bit 6", 0, 1, true, -1, 0xCA},
        {"unknown mode", 3, 1, false, -1, 0xCA},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const size_t before = sentBytes();
        CommandBuffer buffer = Request(zyr::CmdLightSetting, {row.mode, row.bit});
        EXPECT_EQ(Send(buffer), STATUS_SUCCESS);
        EXPECT_EQ(zyr::ResultByte(buffer, 0), 1);
        // Comparing the pad's received-byte count before and after shows whether an exchange went
        // out.
        EXPECT_EQ(sentBytes() > before, row.sends);
        if (row.reg26 >= 0) {
            EXPECT_EQ(nb->Pad()->Register(0x26), row.reg26);
        }
        EXPECT_EQ(c->Ports[0].RegisterWritten[1], row.register11);
        EXPECT_EQ(nb->Pad()->Register(0x11), row.register11);
        // After every row, with or without an exchange, the pad reports again and the keyboard
        // interface is on.
        EXPECT_TRUE(nb->Pad()->ReportingEnabled());
        EXPECT_TRUE(nb->Controller().KeyboardInterfaceEnabled());
    }

    // Before the initialisation has completed: R[0] = 0 and nothing is sent.
    c->InitComplete = 0;
    // With InitComplete cleared, result byte 0 becomes 0, unlike the 1 returned in every row
    // above.
    const size_t before = sentBytes();
    CommandBuffer buffer = Request(zyr::CmdLightSetting, {1, 0});
    EXPECT_EQ(Send(buffer), STATUS_SUCCESS);
    EXPECT_EQ(zyr::ResultByte(buffer, 0), 0);
    EXPECT_EQ(sentBytes(), before);
}

// For each model, the loop closes the handle and discards the notebook from the previous pass
// before starting a fresh one.
TEST_F(ChannelTest, LightCommandIgnoredWithoutLight) {
    for (std::uint8_t model : {std::uint8_t{0x50}, std::uint8_t{1}}) {
        SCOPED_TRACE(int(model));
        if (nb) {
            km::UserCloseFile(handle);
            handle = 0;
            nb.reset();
            km::ResetMachine();
        }
        sim::NotebookConfig config;
        config.pad = sim::IdentityForModel(model);
        config.plainMouse = model == 1;
        Start(config);
        // With plainMouse the test never reads the pad's byte counter, neither here nor in the
        // check below.
        const size_t before = model == 1 ? 0 : nb->Pad()->Received().size();
        CommandBuffer buffer = Request(zyr::CmdLightSetting, {1, 0});
        EXPECT_EQ(Send(buffer), STATUS_SUCCESS);
        // Result byte 0 is still 1, even though no exchange reaches the pad.
        EXPECT_EQ(zyr::ResultByte(buffer, 0), 1);
        if (model != 1) {
            EXPECT_EQ(nb->Pad()->Received().size(), before);
        }
    }
}

// Random buffers: any command, sub-code and length byte. Each request is completed with a status;
// ASan watches that nothing is written outside the driver's records. The fields around the blocks
// that commands write must keep their values.
TEST_F(ChannelTest, RandomBuffersAreCompletedAndStayInBounds) {
    Start();
    // The fixed seed repeats the same 3000 buffers on every run. The generator is a linear
    // congruential one, and the shift drops its low bits, which cycle quickly.
    std::uint32_t seed = 0x5EED1234;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    // The active port and the log count are captured once. The driver's own state must keep them,
    // whatever the buffers contain.
    const UCHAR activeBefore = static_cast<UCHAR>(c->ActivePort);
    const ULONG logCount = c->CommandLogCount;
    int completed = 0;
    for (int k = 0; k < 3000; ++k) {
        CommandBuffer buffer;
        // Every fourth buffer is random over 300 bytes and the others over 140. The rest is
        // zeroed, so the random part is the only noise.
        const bool noisy = (k % 4) == 0;
        for (ULONG i = 0; i < (noisy ? 300u : 140u); ++i) {
            buffer.Bytes[i] = static_cast<std::uint8_t>(next());
        }
        if (!noisy) {
            std::memset(&buffer.Bytes[140], 0, sizeof(buffer.Bytes) - 140);
        } else {
            std::memset(&buffer.Bytes[300], 0, sizeof(buffer.Bytes) - 300);
        }
        // Mostly real commands, so that their payload paths see odd lengths; light commands would
        // talk to the pad thousands of times, so keep them rare.
        std::uint8_t command = static_cast<std::uint8_t>(next() % 20);
        // Only every 50th light command is kept. The others become a swap-button request.
        if (command == zyr::CmdLightSetting && (k % 50) != 0) {
            command = zyr::CmdSwapButton;
        }
        if ((k % 10) == 0) {
            command = static_cast<std::uint8_t>(next());
        }
        buffer.Bytes[0] = command;
        // Every third request takes any sub-code. The others take a sub-code from 0 to 7, where
        // the served sub-codes are more likely to be hit.
        buffer.Bytes[1] = static_cast<std::uint8_t>((k % 3) == 0 ? next() : next() % 8);
        const NTSTATUS status = Send(buffer);
        // These four statuses count as a completed request. Any other status is reported with its
        // command.
        if (status == STATUS_SUCCESS || status == STATUS_INVALID_DEVICE_REQUEST ||
            status == STATUS_INVALID_PARAMETER || status == STATUS_UNSUCCESSFUL) {
            ++completed;
        } else {
            ADD_FAILURE() << "command " << int(command) << " status " << std::hex << status;
        }
        // SettingsBlock[53] sits just past the aux block, so a write that overran that block would
        // change it first.
        ASSERT_EQ(c->SettingsBlock[53], 1) << "command " << int(command); // capability flag 0
        ASSERT_EQ(static_cast<UCHAR>(c->ActivePort), activeBefore);
        // The log count may grow during requests but must never fall below its starting value.
        ASSERT_EQ(c->CommandLogCount >= logCount, true);
    }
    EXPECT_EQ(completed, 3000);
    // Nothing random switched the pad off for good: the channel still answers.
    CommandBuffer buffer = Request(zyr::CmdReadDeviceInfo, zyr::SubDeviceReport);
    EXPECT_EQ(Send(buffer), STATUS_SUCCESS);
    // Byte 8 of the report is port 0's model code, so the reply still reflects the identified pad.
    EXPECT_EQ(buffer.Bytes[8], c->Ports[0].ModelCode);
}

} // namespace
