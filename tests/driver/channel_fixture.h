// A powered-on notebook with the control device opened from user mode, as the command library
// opens it, and helpers to build and send command buffers through the stand-in's device channel.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "driver/device_context.h"
#include "platform/kernel/km_sim.h"
#include "shared/command_buffer.h"
#include "sim/notebook/notebook.h"

class ChannelTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (handle != 0) {
            km::UserCloseFile(handle);
        }
        nb.reset();
        km::ResetMachine();
    }

    // Powers the notebook on and opens "\\.\ZYR".
    void Start(sim::NotebookConfig config = {}, vclock::Time settle = 3 * vclock::kSecond) {
        nb = std::make_unique<sim::Notebook>(config);
        nb->PowerOn(settle);
        ASSERT_NE(nb->FilterDevice(), nullptr);
        c = static_cast<DeviceContext*>(nb->FilterDevice()->DeviceExtension);
        NTSTATUS status = STATUS_UNSUCCESSFUL;
        handle = km::UserCreateFile(zyr::kControlDeviceUserPath, &status);
        ASSERT_EQ(status, STATUS_SUCCESS);
        ASSERT_NE(handle, 0u);
    }

    static zyr::CommandBuffer Request(std::uint8_t command, std::uint8_t subCode = 0) {
        zyr::CommandBuffer buffer;
        zyr::PrepareRequest(buffer, command, subCode);
        return buffer;
    }
    static zyr::CommandBuffer Request(std::uint8_t command, std::initializer_list<std::uint8_t> payload) {
        zyr::CommandBuffer buffer = Request(command);
        const std::vector<std::uint8_t> bytes(payload);
        EXPECT_TRUE(zyr::SetPayload(buffer, bytes.data(), static_cast<std::uint32_t>(bytes.size())));
        return buffer;
    }

    // Sends the buffer as input and output; `returned` gets the byte count copied back.
    NTSTATUS Send(zyr::CommandBuffer& buffer, ULONG inLength = zyr::kCommandBufferSize,
                  ULONG outLength = zyr::kCommandBufferSize, ULONG code = zyr::kCommandIoControlCode) {
        returned = 0xFFFFFFFF;
        return km::UserDeviceIoControl(handle, code, buffer.Bytes, inLength, buffer.Bytes, outLength,
                                       &returned);
    }
    NTSTATUS SendCommand(std::uint8_t command, std::initializer_list<std::uint8_t> payload) {
        zyr::CommandBuffer buffer = Request(command, payload);
        return Send(buffer);
    }

    std::unique_ptr<sim::Notebook> nb;
    DeviceContext* c = nullptr;
    std::uintptr_t handle = 0;
    ULONG returned = 0;
};
