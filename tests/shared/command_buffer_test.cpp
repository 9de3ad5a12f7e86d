// The control device's request buffer: every field lands on its byte offset, little-endian, and no
// accessor reaches outside the buffer. The buffer lives on the heap at its exact size so that the
// address sanitizer catches any write past its end.
#include "shared/command_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using zyr::CommandBuffer;

class CommandBufferTest : public ::testing::Test {
protected:
    // Starts from a buffer full of a pattern, so that a cleared byte is visibly cleared.
    void SetUp() override { std::memset(buffer->Bytes, 0xA5, sizeof(buffer->Bytes)); }

    // Offsets of all non-zero bytes.
    std::vector<uint32_t> NonZero() const {
        std::vector<uint32_t> at;
        for (uint32_t i = 0; i < zyr::kCommandBufferSize; ++i) {
            if (buffer->Bytes[i] != 0) {
                at.push_back(i);
            }
        }
        return at;
    }

    std::unique_ptr<CommandBuffer> buffer = std::make_unique<CommandBuffer>();
};

TEST(CommandBufferLayout, SizeAndControlCode) {
    EXPECT_EQ(sizeof(CommandBuffer), 57614u);
    EXPECT_EQ(zyr::kCommandIoControlCode, 0x9C412000u);
    EXPECT_EQ(zyr::kCommandCodeCount, 16u);
    EXPECT_EQ(zyr::CmdABS_ModeSetting + 1u, zyr::kCommandCodeCount);
}

TEST_F(CommandBufferTest, PrepareRequestClearsEverythingButCodeAndSubCode) {
    zyr::PrepareRequest(*buffer, zyr::CmdReadDeviceInfo, zyr::SubDebugLog);
    EXPECT_EQ(NonZero(), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(buffer->Bytes[0], 3);
    EXPECT_EQ(buffer->Bytes[1], 6);
    EXPECT_EQ(zyr::CommandOf(*buffer), zyr::CmdReadDeviceInfo);
    EXPECT_EQ(zyr::SubCodeOf(*buffer), zyr::SubDebugLog);
}

TEST_F(CommandBufferTest, PayloadLandsAtSevenWithLengthAndMarkers) {
    zyr::PrepareRequest(*buffer, zyr::CmdSetPadSettings);
    uint8_t pad[zyr::kPadSettingsLength];
    for (uint32_t i = 0; i < zyr::kPadSettingsLength; ++i) {
        pad[i] = static_cast<uint8_t>(0x10 + i);
    }
    ASSERT_TRUE(zyr::SetPayload(*buffer, pad, zyr::kPadSettingsLength));

    std::vector<uint32_t> expected = {0, 6};
    for (uint32_t i = 7; i < 7 + 41; ++i) {
        expected.push_back(i);
    }
    expected.push_back(135);
    expected.push_back(136);
    EXPECT_EQ(NonZero(), expected);
    EXPECT_EQ(buffer->Bytes[0], 6);
    EXPECT_EQ(buffer->Bytes[6], 1);
    EXPECT_EQ(buffer->Bytes[7], 0x10);
    EXPECT_EQ(buffer->Bytes[47], 0x10 + 40);
    EXPECT_EQ(buffer->Bytes[135], 41);
    EXPECT_EQ(buffer->Bytes[136], 1);

    // What the driver reads back, by name.
    EXPECT_EQ(zyr::PayloadLengthOf(*buffer), 41);
    EXPECT_EQ(zyr::PayloadByte(*buffer, zyr::Pad_Button_Enable), 0x10);
    EXPECT_EQ(zyr::PayloadByte(*buffer, zyr::Pad_Mag_Enable), 0x10 + 39);
    EXPECT_EQ(zyr::PayloadByte(*buffer, zyr::Pad_Light_Enable), 0x10 + 40);
}

TEST_F(CommandBufferTest, PayloadBounds) {
    zyr::PrepareRequest(*buffer, zyr::CmdSetAuxSettings);
    uint8_t bytes[zyr::kPayloadCapacity + 1];
    std::memset(bytes, 0xEE, sizeof(bytes));

    // One byte too many is refused and changes nothing.
    EXPECT_FALSE(zyr::SetPayload(*buffer, bytes, zyr::kPayloadCapacity + 1));
    EXPECT_EQ(NonZero(), (std::vector<uint32_t>{0}));
    // A missing source for a non-empty payload is refused.
    EXPECT_FALSE(zyr::SetPayload(*buffer, nullptr, 1));
    EXPECT_EQ(NonZero(), (std::vector<uint32_t>{0}));

    // The full capacity fills 7..134 and leaves the length byte to the length.
    ASSERT_TRUE(zyr::SetPayload(*buffer, bytes, zyr::kPayloadCapacity));
    EXPECT_EQ(buffer->Bytes[134], 0xEE);
    EXPECT_EQ(buffer->Bytes[135], 128);
    EXPECT_EQ(buffer->Bytes[137], 0);
    EXPECT_EQ(zyr::PayloadByte(*buffer, 127), 0xEE);

    // The driver never reads the length byte or what follows as payload, whatever N claims.
    buffer->Bytes[135] = 255;
    EXPECT_EQ(zyr::PayloadLengthOf(*buffer), 255);
    EXPECT_EQ(zyr::PayloadByte(*buffer, 128), 0);
    EXPECT_EQ(zyr::PayloadByte(*buffer, 254), 0);

    // An empty payload still carries the markers and N = 0.
    zyr::PrepareRequest(*buffer, zyr::CmdSwapButton);
    ASSERT_TRUE(zyr::SetPayload(*buffer, nullptr, 0));
    EXPECT_EQ(NonZero(), (std::vector<uint32_t>{0, 6, 136}));
}

TEST_F(CommandBufferTest, ResultBytesAndLength) {
    zyr::PrepareRequest(*buffer, 0);
    zyr::SetResultByte(*buffer, 0, 0x11);
    zyr::SetResultByte(*buffer, 127, 0x22);
    zyr::SetResultByte(*buffer, 128, 0x33); // beyond the results: ignored
    zyr::SetResultLength(*buffer, 20);
    EXPECT_EQ(NonZero(), (std::vector<uint32_t>{4168, 4295, 4296}));
    EXPECT_EQ(buffer->Bytes[4168], 0x11);
    EXPECT_EQ(buffer->Bytes[4295], 0x22);
    EXPECT_EQ(buffer->Bytes[4296], 20);
    EXPECT_EQ(zyr::ResultByte(*buffer, 0), 0x11);
    EXPECT_EQ(zyr::ResultByte(*buffer, 127), 0x22);
    EXPECT_EQ(zyr::ResultByte(*buffer, 128), 0); // not the length byte
    EXPECT_EQ(zyr::ResultLengthOf(*buffer), 20);
}

// 32-bit fields are little-endian at their absolute offsets.
TEST_F(CommandBufferTest, WordFieldsAreLittleEndianAtTheirOffsets) {
    struct Row {
        const char* name;
        uint32_t field;
        uint32_t literal;
    };
    const Row rows[] = {
        {"ActivePort", zyr::offset::ReportActivePort, 4},
        {"LogCount", zyr::offset::LogCount, 57602},
        {"LogPortKind", zyr::offset::LogPortKind, 57606},
        {"LogModeValue", zyr::offset::LogModeValue, 57610},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        zyr::PrepareRequest(*buffer, 0);
        zyr::WriteU32(*buffer, row.field, 0x11223344);
        EXPECT_EQ(NonZero(),
                  (std::vector<uint32_t>{row.literal, row.literal + 1, row.literal + 2, row.literal + 3}));
        EXPECT_EQ(buffer->Bytes[row.literal], 0x44);
        EXPECT_EQ(buffer->Bytes[row.literal + 3], 0x11);
        EXPECT_EQ(zyr::ReadU32(*buffer, row.field), 0x11223344u);
    }
}

// The device report of command 3 sub-code 5, as the library reads it back.
TEST_F(CommandBufferTest, DeviceReportFieldOffsets) {
    zyr::PrepareRequest(*buffer, 0);
    zyr::WriteByte(*buffer, zyr::offset::ReportControllerMode, 0x01);
    zyr::WriteByte(*buffer, zyr::offset::ReportMultiplexed, 0x02);
    zyr::WriteU32(*buffer, zyr::offset::ReportActivePort, 0xFFFFFFFF);
    for (uint32_t port = 0; port < zyr::kReportPortCount; ++port) {
        zyr::WriteByte(*buffer, zyr::offset::ReportModelCode + port, static_cast<uint8_t>(0x50 + port));
        zyr::WriteByte(*buffer, zyr::offset::ReportPresent + port, 1);
        zyr::WriteByte(*buffer, zyr::offset::ReportCapabilityFlags + port, static_cast<uint8_t>(0xC0 + port));
    }
    const uint8_t expected[28] = {0, 0, 0x01, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0x50, 0x51, 0x52, 0x53, 1,   1, 1,
                                  1, 0, 0,    0,    0,    0,    0,    0,    0,    0xC0, 0xC1, 0xC2, 0xC3};
    for (uint32_t i = 0; i < 28; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(buffer->Bytes[i], expected[i]);
    }
    EXPECT_EQ(NonZero().back(), 27u); // the report ends at 27
    EXPECT_EQ(zyr::ReadU32(*buffer, zyr::offset::ReportActivePort), 0xFFFFFFFFu);
}

TEST_F(CommandBufferTest, LogRecordsFillTwoToTheCount) {
    struct Row {
        uint32_t record;
        uint32_t field;
        uint32_t literal; // first byte, or 0 when refused
    };
    const Row rows[] = {
        {0, 0, 2},        {0, 5, 22},   {1, 0, 26}, {2399, 0, 57578},
        {2399, 5, 57598}, {2400, 0, 0}, {0, 6, 0},  {0xFFFFFFFF, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "record " << row.record << " field " << row.field);
        zyr::PrepareRequest(*buffer, 0);
        const bool written = zyr::WriteLogField(*buffer, row.record, row.field, 0xA1B2C3D4);
        if (row.literal == 0) {
            EXPECT_FALSE(written);
            EXPECT_TRUE(NonZero().empty());
            EXPECT_EQ(zyr::ReadLogField(*buffer, row.record, row.field), 0u);
            continue;
        }
        EXPECT_TRUE(written);
        EXPECT_EQ(NonZero(),
                  (std::vector<uint32_t>{row.literal, row.literal + 1, row.literal + 2, row.literal + 3}));
        EXPECT_EQ(buffer->Bytes[row.literal], 0xD4);
        EXPECT_EQ(zyr::ReadLogField(*buffer, row.record, row.field), 0xA1B2C3D4u);
    }
}

TEST_F(CommandBufferTest, RawAccessStaysInsideTheBuffer) {
    zyr::PrepareRequest(*buffer, 0);
    // The last word fits; one byte further does not, and nothing is written.
    zyr::WriteU32(*buffer, zyr::kCommandBufferSize - 4, 0x01020304);
    EXPECT_EQ(buffer->Bytes[zyr::kCommandBufferSize - 1], 0x01);
    zyr::WriteU32(*buffer, zyr::kCommandBufferSize - 3, 0xFFFFFFFF);
    zyr::WriteU32(*buffer, 0xFFFFFFFE, 0xFFFFFFFF);
    zyr::WriteByte(*buffer, zyr::kCommandBufferSize, 0xFF);
    EXPECT_EQ(NonZero().size(), 4u);
    EXPECT_EQ(zyr::ReadU32(*buffer, zyr::kCommandBufferSize - 3), 0u);
    EXPECT_EQ(zyr::ReadU32(*buffer, 0xFFFFFFFE), 0u);
    EXPECT_EQ(zyr::ReadByte(*buffer, zyr::kCommandBufferSize), 0);
    EXPECT_EQ(zyr::ReadByte(*buffer, zyr::kCommandBufferSize - 1), 0x01);
}

TEST(CommandBufferCodes, ButtonWireValue) {
    struct Row {
        uint32_t value;
        uint8_t wire;
    };
    const Row rows[] = {{0, 0}, {1, 1},   {2, 2},     {3, 7},         {5, 7},
                        {7, 7}, {255, 7}, {0x101, 7}, {0xFFFFFFFF, 7}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(zyr::ButtonWireValue(row.value), row.wire);
    }
}

} // namespace
