// Test support for the command library: a driver stand-in behind the device port that records
// every request and answers with scripted replies, and a fixture that starts the library on a
// fresh hive (with the factory values), a fresh simulated desktop and that stand-in.
//
// The stand-in checks what a real control device would refuse (a closed handle, another control
// code, other buffer sizes, input and output not the same buffer) and records it, so a test sees
// a malformed request instead of a silent pass.
#pragma once

#include "ZYRCmds/cmds_platform.h"
#include "ZYRCmds/zyr_cmds.h"
#include "platform/host/host_desktop.h"
#include "platform/host/host_registry.h"
#include "shared/command_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace cmds_test {

using Bytes = std::vector<std::uint8_t>;

// Stands in for the control device: it records every open, control request and close, and answers
// a control request only when the handle is open, the code is the command control code, both
// lengths equal the command buffer size and an output buffer is given; a well-formed request then
// fails if its command is in `failing`, else runs the matching reply on the output buffer.
class FakeDriver final : public ports::DeviceChannel {
public:
    // One DeviceIoControl call as it arrived, kept whether the call succeeded or not.
    struct Request {
        std::uint32_t code = 0;
        std::uint32_t inLength = 0;
        std::uint32_t outLength = 0;
        bool sameBuffer = false;
        Bytes bytes; // the input as sent
        // The first input byte is the command code; 0xFF when no input bytes were captured.
        std::uint8_t Command() const { return bytes.empty() ? 0xFF : bytes[0]; }
    };

    // Opening also fails for any path other than this one, and a failed attempt is still recorded.
    bool present = true;            // false: "\\.\ZYR" does not open
    std::set<std::uint8_t> failing; // commands the driver fails
    // A reply edits the output buffer in place, so when input and output are the same buffer it
    // sees the request and writes its answer over it.
    std::map<std::uint8_t, std::function<void(zyr::CommandBuffer&)>> replies; // by command code

    std::vector<std::string> openedPaths;
    // Parallel to openedPaths: entry i of each belongs to the i-th CreateFileA call.
    std::vector<std::uint32_t> openAccess, openShare, openDisposition, openFlags;
    std::vector<Request> requests;
    int closes = 0;

    ports::FileHandle CreateFileA(const char* fileName, std::uint32_t desiredAccess, std::uint32_t shareMode,
                                  std::uint32_t creationDisposition,
                                  std::uint32_t flagsAndAttributes) override {
        openedPaths.push_back(fileName);
        openAccess.push_back(desiredAccess);
        openShare.push_back(shareMode);
        openDisposition.push_back(creationDisposition);
        openFlags.push_back(flagsAndAttributes);
        if (!present || std::string(fileName) != "\\\\.\\ZYR") {
            return ports::kInvalidHandleValue;
        }
        // Handles start at next_ and grow by 4, so every successful open gets a value not handed
        // out before, even after closes.
        const ports::FileHandle handle{next_};
        next_ += 4;
        open_.push_back(handle);
        return handle;
    }

    ports::Bool DeviceIoControl(ports::FileHandle device, std::uint32_t code, const void* in,
                                std::uint32_t inLength, void* out, std::uint32_t outLength,
                                std::uint32_t* returned) override {
        Request r;
        r.code = code;
        r.inLength = inLength;
        r.outLength = outLength;
        // Compares the pointers only, not the contents.
        r.sameBuffer = in == out;
        if (in != nullptr) {
            const auto* b = static_cast<const std::uint8_t*>(in);
            r.bytes.assign(b, b + inLength);
        }
        requests.push_back(r);
        // Set to 0 first, so a refused request reports no bytes returned.
        if (returned != nullptr) {
            *returned = 0;
        }
        // Every malformed request is refused here, before `failing` or `replies` are looked at.
        if (std::find(open_.begin(), open_.end(), device) == open_.end() ||
            code != zyr::kCommandIoControlCode || inLength != zyr::kCommandBufferSize ||
            outLength != zyr::kCommandBufferSize || out == nullptr) {
            return 0;
        }
        auto* buffer = static_cast<zyr::CommandBuffer*>(out);
        // `failing` wins over `replies`: a command in both fails and its reply never runs, leaving
        // the buffer as sent.
        if (failing.count(r.Command()) != 0) {
            return 0;
        }
        auto reply = replies.find(r.Command());
        if (reply != replies.end()) {
            reply->second(*buffer);
        }
        if (returned != nullptr) {
            *returned = zyr::kCommandBufferSize;
        }
        return 1;
    }

    // An unknown or already closed handle returns 0 and is not counted, so `closes` counts real
    // closes only.
    ports::Bool CloseHandle(ports::FileHandle handle) override {
        auto it = std::find(open_.begin(), open_.end(), handle);
        if (it == open_.end()) {
            return 0;
        }
        open_.erase(it);
        ++closes;
        return 1;
    }

    int OpenHandles() const { return static_cast<int>(open_.size()); }

    // The device report of command 3 sub-code 5 for a pad of `model` on `port` (-1: none).
    void ReportPad(std::int32_t port, std::uint8_t model, std::uint8_t capabilityFlags = 1) {
        // Replaces any earlier reply for this command and leaves the buffer unchanged for other
        // sub-codes; port -1 is written as 0xFFFFFFFF, and per-port bytes only for ports 0 to 3,
        // e.g. port 2 writes at ReportModelCode + 2.
        replies[zyr::CmdReadDeviceInfo] = [port, model, capabilityFlags](zyr::CommandBuffer& b) {
            if (zyr::SubCodeOf(b) != zyr::SubDeviceReport) {
                return;
            }
            zyr::WriteU32(b, zyr::offset::ReportActivePort, static_cast<std::uint32_t>(port));
            if (port >= 0 && port < 4) {
                zyr::WriteByte(b, zyr::offset::ReportModelCode + static_cast<std::uint32_t>(port), model);
                zyr::WriteByte(b, zyr::offset::ReportPresent + static_cast<std::uint32_t>(port), 1);
                zyr::WriteByte(b, zyr::offset::ReportCapabilityFlags + static_cast<std::uint32_t>(port),
                               capabilityFlags);
            }
        };
    }

    // Requests in the order sent; those with no captured input match command 0xFF.
    std::vector<Request> Of(std::uint8_t command) const {
        std::vector<Request> out;
        for (const Request& r : requests) {
            if (r.Command() == command) {
                out.push_back(r);
            }
        }
        return out;
    }

private:
    std::vector<ports::FileHandle> open_;
    std::uintptr_t next_ = 0x200;
};

// Checks one request byte by byte: code, sub-code, and for a payload its bytes, its length and both
// markers; every other byte of the 57,614 must be 0.
inline void ExpectRequest(const FakeDriver::Request& r, std::uint8_t command, std::uint8_t subCode,
                          const Bytes& payload) {
    // ASSERT returns from the function on a size mismatch, so the byte loop below never indexes
    // past the captured input.
    ASSERT_EQ(r.bytes.size(), zyr::kCommandBufferSize);
    EXPECT_EQ(r.code, zyr::kCommandIoControlCode);
    EXPECT_EQ(r.outLength, zyr::kCommandBufferSize);
    EXPECT_TRUE(r.sameBuffer) << "input and output must be the same buffer";
    Bytes expected(zyr::kCommandBufferSize, 0);
    expected[zyr::offset::Command] = command;
    expected[zyr::offset::SubCode] = subCode;
    // With an empty payload both markers and the length byte are expected to stay 0.
    if (!payload.empty()) {
        expected[zyr::offset::PayloadMarker] = 1;
        expected[zyr::offset::PayloadMarker2] = 1;
        expected[zyr::offset::PayloadLength] = static_cast<std::uint8_t>(payload.size());
        std::copy(payload.begin(), payload.end(), expected.begin() + zyr::offset::Payload);
    }
    // Stops at the first differing byte, so one bad request yields a single failure naming its
    // offset.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (r.bytes[i] != expected[i]) {
            ADD_FAILURE() << "byte " << i << " is " << int(r.bytes[i]) << ", expected " << int(expected[i]);
            return;
        }
    }
}

// Takes the length byte and copies that many bytes from the payload offset; `r.bytes` must hold a
// full command buffer.
inline Bytes Payload(const FakeDriver::Request& r) {
    const std::uint8_t n = r.bytes[zyr::offset::PayloadLength];
    return Bytes(r.bytes.begin() + zyr::offset::Payload, r.bytes.begin() + zyr::offset::Payload + n);
}

const std::string kFactoryFile = std::string(ZYR_SOURCE_DIR) + "/data/factory.reg";
const std::string kUser = "HKEY_CURRENT_USER\\Software\\Morvanta";
const std::string kService = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Morvanta";

class CmdsTest : public ::testing::Test {
protected:
    // The factory values are imported into the empty registry before Load, so the library starts
    // on them; a failed import stops the test with the parser's error text.
    void SetUp() override {
        host::RegTextError error;
        ASSERT_TRUE(registry.ImportFile(kFactoryFile, &error)) << error.ToString();
        Load();
    }
    // Unloading here lets the next test's Load start the library from scratch.
    void TearDown() override { zyrcmds::UnloadLibrary(); }

    // Starts the library anew on this test's ports (as loading the module again would).
    void Load() {
        // Points the library at this fixture's members; calling Load again mid-test restarts it on
        // the same registry and driver, whose recorded requests are kept.
        zyrcmds::Platform platform;
        platform.Registry = &registry;
        platform.Device = &driver;
        platform.Windows = &desktop;
        zyrcmds::LoadLibraryOn(platform);
    }

    // The control center's start-up order up to the settings download.
    void StartUp(std::int32_t port, std::uint8_t model) {
        // The report reply must be installed before DispatchCreate asks for it. A failed ASSERT
        // returns from StartUp only; the caller goes on unless it checks for a fatal failure.
        driver.ReportPad(port, model);
        ASSERT_EQ(DispatchCreate(), 1);
        ASSERT_EQ(GetKBCData(), 1);
        ASSERT_EQ(WriteMainRegistry(), 1);
    }

    std::uint32_t Dword(const std::string& key, const std::string& name) const {
        auto value = registry.ReadValue(key, name);
        if (!value || value->data.size() < 4) {
            // Sentinel for a missing value or one shorter than 4 bytes.
            return 0xDEADBEEF;
        }
        std::uint32_t v = 0;
        // The first 4 bytes, in host byte order.
        std::memcpy(&v, value->data.data(), 4);
        return v;
    }
    std::string Text(const std::string& key, const std::string& name) const {
        auto value = registry.ReadValue(key, name);
        if (!value) {
            return "<missing>";
        }
        std::string s(value->data.begin(), value->data.end());
        // Cut at the first NUL so a stored terminator is not compared; "<missing>" tells an absent
        // value from an empty one.
        return s.substr(0, s.find('\0'));
    }
    void SetDword(const std::string& key, const std::string& name, std::uint32_t v) {
        // Writes through the same .reg text parser as the factory file, as a one-value import;
        // e.g. 300 becomes dword:0000012c.
        ASSERT_TRUE(registry.ImportText("Windows Registry Editor Version 5.00\r\n\r\n[" + key + "]\r\n\"" +
                                            name + "\"=dword:" + Hex8(v) + "\r\n",
                                        nullptr));
    }
    void SetText(const std::string& key, const std::string& name, const std::string& text) {
        ASSERT_TRUE(registry.ImportText("Windows Registry Editor Version 5.00\r\n\r\n[" + key + "]\r\n\"" +
                                            name + "\"=\"" + text + "\"\r\n",
                                        nullptr));
    }
    // Eight lowercase hex digits with leading zeros, as the dword syntax above is built from.
    static std::string Hex8(std::uint32_t v) {
        char b[9];
        std::snprintf(b, sizeof(b), "%08x", v);
        return b;
    }

    // Built anew for each test, so no registry contents, windows or requests carry over between
    // tests.
    host::HostRegistry registry;
    host::HostDesktop desktop;
    FakeDriver driver;
};

} // namespace cmds_test
