// The host hive's file persistence (platform/host/atomic_file.h) on Windows, for the Windows test
// programs that carry the host registry to compare it with the system's. The same promise: the
// target is either the old file or the new one. MoveFileEx with MOVEFILE_REPLACE_EXISTING replaces
// the target in one step, and MOVEFILE_WRITE_THROUGH returns only once the move is on the disk.
#include "platform/host/atomic_file.h"

#include <utility>

#include <windows.h>

namespace host {

namespace {

std::string Describe(const std::string& what, const std::string& path) {
    return what + " " + path + ": error " + std::to_string(::GetLastError());
}

bool WriteAll(HANDLE file, const char* data, std::size_t size) {
    while (size > 0) {
        const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!::WriteFile(file, data, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

} // namespace

bool WriteFileAtomically(const std::string& path, const std::string& contents, WriteFault fault,
                         std::string* error) {
    const std::string temporary = path + ".tmp";
    const HANDLE file = ::CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = Describe("cannot create", temporary);
        return false;
    }
    if (fault == WriteFault::DuringWrite) {
        WriteAll(file, contents.data(), contents.size() / 2);
        ::CloseHandle(file);
        *error = "write stopped while writing " + temporary;
        return false;
    }
    bool ok = WriteAll(file, contents.data(), contents.size());
    ok = ::FlushFileBuffers(file) != 0 && ok;
    ok = ::CloseHandle(file) != 0 && ok;
    if (!ok) {
        *error = Describe("cannot write", temporary);
        ::DeleteFileA(temporary.c_str());
        return false;
    }
    if (fault == WriteFault::BeforeRename) {
        *error = "write stopped before replacing " + path;
        return false;
    }
    if (!::MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        *error = Describe("cannot replace", path);
        ::DeleteFileA(temporary.c_str());
        return false;
    }
    return true;
}

bool ReadWholeFile(const std::string& path, std::string* contents, std::string* error) {
    const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = Describe("cannot open", path);
        return false;
    }
    std::string data;
    char buffer[4096];
    DWORD got = 0;
    bool ok = true;
    while ((ok = ::ReadFile(file, buffer, sizeof(buffer), &got, nullptr) != 0) && got > 0) {
        data.append(buffer, got);
    }
    ::CloseHandle(file);
    if (!ok) {
        *error = Describe("cannot read", path);
        return false;
    }
    *contents = std::move(data);
    return true;
}

} // namespace host
