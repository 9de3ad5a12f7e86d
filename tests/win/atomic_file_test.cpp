// The hive's file helpers on Windows keep the host's promises: a save never writes through a file or
// link that was already at its temporary name, and a read stops at the size limit.
#include "platform/host/atomic_file.h"

#include <gtest/gtest.h>

#include <string>

#include <windows.h>

namespace {

std::string WorkPath(const std::string& name) {
    std::string path = std::string(ZYR_WINE_WORK_DIR) + "/atomic_" + name;
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

void Remove(const std::string& path) {
    ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileA(path.c_str());
}

std::string Read(const std::string& path) {
    std::string text;
    std::string error;
    EXPECT_TRUE(host::ReadWholeFile(path, &text, &error)) << error;
    return text;
}

void Write(const std::string& path, const std::string& text) {
    const HANDLE file =
        ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    ::CloseHandle(file);
}

// The temporary file is created new: a leftover at its name is removed first, not reused.
TEST(AtomicFileWin32, ALeftoverTemporaryFileIsReplacedNotAppendedTo) {
    const std::string target = WorkPath("leftover.reg");
    Remove(target);
    Write(target, "old");
    Write(target + ".tmp", "a leftover of an interrupted save, longer than the new text");
    std::string error;
    ASSERT_TRUE(host::WriteFileAtomically(target, "new", host::WriteFault::None, &error)) << error;
    EXPECT_EQ(Read(target), "new");
    EXPECT_EQ(::GetFileAttributesA((target + ".tmp").c_str()), INVALID_FILE_ATTRIBUTES);
    Remove(target);
}

// On Windows a file created over a symbolic link without FILE_FLAG_OPEN_REPARSE_POINT is the link's
// target. Wine's links do not show that (an older save passed here too), so under Wine this guards
// only that the save still succeeds next to a link.
TEST(AtomicFileWin32, ALinkPlantedAtTheTemporaryNameIsNotWrittenThrough) {
    const std::string target = WorkPath("linked.reg");
    const std::string victim = WorkPath("victim.txt");
    Remove(target);
    Remove(target + ".tmp");
    Write(victim, "someone else's file");
    if (!::CreateSymbolicLinkA((target + ".tmp").c_str(), victim.c_str(), 0)) {
        Remove(victim);
        GTEST_SKIP() << "no symbolic links here (error " << ::GetLastError() << ")";
    }
    std::string error;
    ASSERT_TRUE(host::WriteFileAtomically(target, "the hive", host::WriteFault::None, &error)) << error;
    EXPECT_EQ(Read(target), "the hive");
    EXPECT_EQ(Read(victim), "someone else's file");
    Remove(target);
    Remove(target + ".tmp");
    Remove(victim);
}

TEST(AtomicFileWin32, AFileOverTheReadLimitIsRefused) {
    const std::string path = WorkPath("huge.bin");
    Remove(path);
    const HANDLE file =
        ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(host::kMaxReadSize) + 1;
    ASSERT_TRUE(::SetFilePointerEx(file, end, nullptr, FILE_BEGIN));
    ASSERT_TRUE(::SetEndOfFile(file));
    ::CloseHandle(file);
    std::string text = "untouched";
    std::string error;
    EXPECT_FALSE(host::ReadWholeFile(path, &text, &error));
    EXPECT_NE(error.find("larger than 64 MiB"), std::string::npos) << error;
    EXPECT_EQ(text, "untouched");
    Remove(path);
}

} // namespace
