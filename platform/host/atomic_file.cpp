#include "platform/host/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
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

// Creates the temporary file new and for this write alone: O_EXCL refuses a file or a link that is
// already there (a link planted at the name would otherwise send the write onto another file), and
// O_NOFOLLOW refuses a final link outright. A leftover of an interrupted write, or whatever someone
// placed at the name, is unlinked (which removes the name, never what a link points to) and the
// creation tried again; should the name keep being taken, a name of mkstemp's is used instead.
int CreateTemporary(const std::string& path, std::string* temporary) {
    *temporary = path + ".tmp";
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
        ::unlink(temporary->c_str());
    }
    std::string pattern = path + ".tmp.XXXXXX";
    const int fd = ::mkstemp(&pattern[0]);
    if (fd >= 0) {
        *temporary = pattern;
    }
    return fd;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

bool WriteFileAtomically(const std::string& path, const std::string& contents, WriteFault fault,
                         std::string* error) {
    // Only a file is replaced: the rename would otherwise put a file in the place of a device
    // (/dev/null), a pipe or a folder, or of a link to one (/dev/stdout).
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        *error =
            "cannot replace " + path + ": " +
            (S_ISDIR(info.st_mode) ? std::string("it is a folder") : std::string("it is not a regular file"));
        return false;
    }
    std::string temporary;
    const int fd = CreateTemporary(path, &temporary);
    if (fd < 0) {
        *error = Describe("cannot create", temporary);
        return false;
    }
    if (fault == WriteFault::DuringWrite) {
        WriteAll(fd, contents.data(), contents.size() / 2);
        ::close(fd);
        *error = "write stopped while writing " + temporary;
        return false;
    }
    bool ok = WriteAll(fd, contents.data(), contents.size());
    ok = ::fsync(fd) == 0 && ok;
    if (::close(fd) != 0) {
        ok = false;
    }
    if (!ok) {
        *error = Describe("cannot write", temporary);
        ::unlink(temporary.c_str());
        return false;
    }
    if (fault == WriteFault::BeforeRename) {
        *error = "write stopped before replacing " + path;
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        *error = Describe("cannot replace", path);
        ::unlink(temporary.c_str());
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
    std::vector<char> chunk(1 << 16);
    char* buffer = chunk.data();
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, chunk.size(), file)) > 0) {
        if (data.size() + got > kMaxReadSize) {
            std::fclose(file);
            *error = "cannot read " + path + ": the file is larger than " +
                     std::to_string(kMaxReadSize / (1024 * 1024)) + " MiB";
            return false;
        }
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
