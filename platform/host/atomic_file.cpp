#include "platform/host/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace host {

namespace {

std::string Describe(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// Makes the rename itself durable: the folder's entry is flushed too.
void SyncFolderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    std::string folder =
        slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

bool WriteFileAtomically(const std::string& path, const std::string& contents, WriteFault fault,
                         std::string* error) {
    const std::string temporary = path + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        *error = Describe("cannot create", temporary);
        return false;
    }
    if (fault == WriteFault::DuringWrite) {
        std::fwrite(contents.data(), 1, contents.size() / 2, file);
        std::fclose(file);
        *error = "write stopped while writing " + temporary;
        return false;
    }
    bool ok = std::fwrite(contents.data(), 1, contents.size(), file) == contents.size();
    ok = std::fflush(file) == 0 && ok;
    ok = ::fsync(::fileno(file)) == 0 && ok;
    if (std::fclose(file) != 0) {
        ok = false;
    }
    if (!ok) {
        *error = Describe("cannot write", temporary);
        std::remove(temporary.c_str());
        return false;
    }
    if (fault == WriteFault::BeforeRename) {
        *error = "write stopped before replacing " + path;
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        *error = Describe("cannot replace", path);
        std::remove(temporary.c_str());
        return false;
    }
    SyncFolderOf(path);
    return true;
}

bool ReadWholeFile(const std::string& path, std::string* contents, std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *error = Describe("cannot open", path);
        return false;
    }
    std::string data;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
        data.append(buffer, got);
    }
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        *error = Describe("cannot read", path);
        return false;
    }
    *contents = std::move(data);
    return true;
}

} // namespace host
