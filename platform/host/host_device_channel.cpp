#include "platform/host/host_device_channel.h"

#include "platform/kernel/km_sim.h"

#include <algorithm>
#include <cstring>

namespace host {

namespace {

// User handles of the stand-in are nonzero integers; 0 is its failure value, which Win32 reports as
// INVALID_HANDLE_VALUE.
ports::FileHandle ToPort(std::uintptr_t kmHandle) {
    return kmHandle == 0 ? ports::kInvalidHandleValue : ports::FileHandle{kmHandle};
}

} // namespace

ports::FileHandle HostDeviceChannel::CreateFileA(const char* fileName, std::uint32_t desiredAccess,
                                                 std::uint32_t shareMode, std::uint32_t creationDisposition,
                                                 std::uint32_t flagsAndAttributes) {
    std::lock_guard<std::mutex> lock(mutex_);
    DeviceCall call;
    call.kind = DeviceCall::Kind::Create;
    call.path = fileName == nullptr ? std::string() : std::string(fileName);
    call.desiredAccess = desiredAccess;
    call.shareMode = shareMode;
    call.creationDisposition = creationDisposition;
    call.flags = flagsAndAttributes;
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    std::uintptr_t handle = 0;
    // Only existing devices can be opened; every other disposition would create a file.
    if (fileName != nullptr && creationDisposition == ports::kOpenExisting) {
        handle = km::UserCreateFile(fileName, &status);
    }
    call.handle = ToPort(handle);
    call.status = status;
    // A failed open is still recorded with the invalid handle and succeeded false. Only successful
    // handles join open_, which DeviceIoControl and CloseHandle check.
    call.succeeded = handle != 0;
    if (handle != 0) {
        open_.push_back(call.handle);
    }
    Record(call);
    return call.handle;
}

ports::Bool HostDeviceChannel::DeviceIoControl(ports::FileHandle device, std::uint32_t ioControlCode,
                                               const void* inBuffer, std::uint32_t inBufferSize,
                                               void* outBuffer, std::uint32_t outBufferSize,
                                               std::uint32_t* bytesReturned) {
    std::lock_guard<std::mutex> lock(mutex_);
    DeviceCall call;
    call.kind = DeviceCall::Kind::IoControl;
    call.handle = device;
    call.ioControlCode = ioControlCode;
    // The input is copied before the refusal check, so the predicate sees the request bytes. The
    // record also keeps them when the request is refused or the handle is unknown.
    if (inBuffer != nullptr && inBufferSize > 0) {
        const auto* bytes = static_cast<const std::uint8_t*>(inBuffer);
        call.input.assign(bytes, bytes + inBufferSize);
    }
    call.outputLength = outBufferSize;
    ULONG returned = 0;
    NTSTATUS status = STATUS_INVALID_HANDLE;
    if (std::find(open_.begin(), open_.end(), device) != open_.end() && refuse_ &&
        refuse_(ioControlCode, call.input)) {
        status = STATUS_UNSUCCESSFUL;
    } else if (std::find(open_.begin(), open_.end(), device) != open_.end()) {
        status = km::UserDeviceIoControl(static_cast<std::uintptr_t>(device), ioControlCode, inBuffer,
                                         inBufferSize, outBuffer, outBufferSize, &returned);
    }
    if (outBuffer != nullptr && returned > 0) {
        const auto* bytes = static_cast<const std::uint8_t*>(outBuffer);
        call.output.assign(bytes, bytes + std::min<std::uint32_t>(returned, outBufferSize));
    }
    call.status = status;
    call.succeeded = NT_SUCCESS(status);
    Record(std::move(call));
    if (bytesReturned != nullptr) {
        *bytesReturned = returned;
    }
    return NT_SUCCESS(status) ? 1 : 0;
}

ports::Bool HostDeviceChannel::CloseHandle(ports::FileHandle handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    DeviceCall call;
    call.kind = DeviceCall::Kind::Close;
    call.handle = handle;
    auto it = std::find(open_.begin(), open_.end(), handle);
    NTSTATUS status = STATUS_INVALID_HANDLE;
    if (it != open_.end()) {
        open_.erase(it);
        status = km::UserCloseFile(static_cast<std::uintptr_t>(handle));
    }
    call.status = status;
    call.succeeded = NT_SUCCESS(status);
    const ports::Bool result = call.succeeded ? 1 : 0;
    Record(std::move(call));
    return result;
}

void HostDeviceChannel::Record(DeviceCall call) {
    // Once kCallRecordLimit calls are held, the oldest is erased before the new one is appended:
    // with 256 held, the 257th drops the first.
    if (calls_.size() >= kCallRecordLimit) {
        calls_.erase(calls_.begin());
    }
    calls_.push_back(std::move(call));
}

std::vector<DeviceCall> HostDeviceChannel::Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

void HostDeviceChannel::ClearCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

std::size_t HostDeviceChannel::OpenHandleCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_.size();
}

void HostDeviceChannel::SetRefusal(
    std::function<bool(std::uint32_t, const std::vector<std::uint8_t>&)> refuse) {
    std::lock_guard<std::mutex> lock(mutex_);
    refuse_ = std::move(refuse);
}

} // namespace host
