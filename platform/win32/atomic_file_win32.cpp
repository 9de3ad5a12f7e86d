// The host hive's file persistence (platform/host/atomic_file.h) on Windows, for the Windows test
// programs that carry the host registry to compare it with the system's. The same promises: the
// target is either the old file or the new one, the temporary file is created new for the write
// (never a file or link that was there before), and a read stops at kMaxReadSize. MoveFileEx with
// MOVEFILE_REPLACE_EXISTING replaces the target in one step, and MOVEFILE_WRITE_THROUGH returns only
// once the move is on the disk.
#include "platform/host/atomic_file.h"

#include <utility>

#include <windows.h>

namespace host {

namespace {

std::string Describe(const std::string& what, const std::string& path) {
    return what + " " + path + ": error " + std::to_string(::GetLastError());
}

// Creates the temporary file new and for this write alone: CREATE_NEW refuses a name that is taken,
// and FILE_FLAG_OPEN_REPARSE_POINT makes a symbolic link planted at the name count as taken instead
// of being followed onto another file. A leftover of an interrupted write, or whatever someone
// placed at the name, is deleted (for a link: the link, never what it points to) and the creation
// tried again; should the name keep being taken, numbered names are tried.
HANDLE CreateTemporary(const std::string& path, std::string* temporary) {
    const auto create = [](const std::string& name) {
        return ::CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    };
    const auto taken = [] {
        const DWORD code = ::GetLastError();
        return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
    };
    *temporary = path + ".tmp";
    for (int attempt = 0; attempt < 3; ++attempt) {
        const HANDLE file = create(*temporary);
        if (file != INVALID_HANDLE_VALUE || !taken()) {
            return file;
        }
        ::DeleteFileA(temporary->c_str());
    }
    for (int number = 0; number < 100; ++number) {
        const std::string name =
            path + ".tmp." + std::to_string(::GetCurrentProcessId()) + "." + std::to_string(number);
        const HANDLE file = create(name);
        if (file != INVALID_HANDLE_VALUE || !taken()) {
            *temporary = name;
            return file;
        }
    }
    return INVALID_HANDLE_VALUE;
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
    std::string temporary;
    const HANDLE file = CreateTemporary(path, &temporary);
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
        if (data.size() + got > kMaxReadSize) {
            ::CloseHandle(file);
            *error = "cannot read " + path + ": the file is larger than " +
                     std::to_string(kMaxReadSize / (1024 * 1024)) + " MiB";
            return false;
        }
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
