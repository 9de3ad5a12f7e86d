// Registry files from careless or hostile hands: Windows' limits on names, depth and data are kept
// and anything beyond them refused with a message before any work is done on it; a save never
// writes through a file or link someone placed at its temporary name.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/host/host_registry.h"
#include "platform/host/reg_text.h"

namespace {

const std::string kHeader = "Windows Registry Editor Version 5.00\r\n\r\n";

// The path is the root followed by depth names, each made of nameLength copies of a letter cycling
// a..z. For example, Path(2) is HKEY_CURRENT_USER\a\b. Every case begins with Path(1), so that key
// must be absent after a refusal.
std::string Path(int depth, std::size_t nameLength = 1) {
    std::string path = "HKEY_CURRENT_USER";
    for (int i = 0; i < depth; ++i) {
        path += "\\" + std::string(nameLength, static_cast<char>('a' + i % 26));
    }
    return path;
}

struct LimitCase {
    const char* name;
    std::string text;
    const char* error; // empty: accepted
    int line;          // of the error: 3 for a key line, 4 for a value under it
};

// hexAtLimit holds exactly 1,048,576 bytes written as comma-separated 00, and hexBeyond holds one
// byte more. Path(128, 255) keeps every name at 255 and the depth at 128, yet comes to 17 + 128 ×
// 256 = 32,785 characters.
TEST(RegistryFileLimits, WindowsLimitsAreKeptAndBeyondThemRefused) {
    const std::string big(1024 * 1024, 'x');
    std::string hexAtLimit = "hex:";
    std::string hexBeyond = "hex:";
    for (int i = 0; i < 1024 * 1024; ++i) {
        hexAtLimit += i == 0 ? "00" : ",00";
    }
    hexBeyond = hexAtLimit + ",00";
    const LimitCase cases[] = {
        {"512 levels", "[" + Path(512) + "]\r\n", "", 0},
        {"513 levels", "[" + Path(513) + "]\r\n", "key path deeper than 512 levels", 3},
        {"50,000 levels", "[" + Path(50000) + "]\r\n", "key path deeper than 512 levels", 3},
        {"a deletion 513 levels deep", "[-" + Path(513) + "]\r\n", "key path deeper than 512 levels", 3},
        {"key name of 255", "[" + Path(1, 255) + "]\r\n", "", 0},
        {"key name of 256", "[" + Path(1, 256) + "]\r\n", "key name longer than 255 characters", 3},
        {"a path beyond 32767", "[" + Path(128, 255) + "]\r\n", "key path longer than 32767 characters", 3},
        {"value name of 16383", "[" + Path(1) + "]\r\n\"" + std::string(16383, 'v') + "\"=dword:1\r\n", "",
         0},
        {"value name of 16384", "[" + Path(1) + "]\r\n\"" + std::string(16384, 'v') + "\"=dword:1\r\n",
         "value name longer than 16383 characters", 4},
        {"1 MiB of data", "[" + Path(1) + "]\r\n\"v\"=" + hexAtLimit + "\r\n", "", 0},
        {"1 MiB and a byte", "[" + Path(1) + "]\r\n\"v\"=" + hexBeyond + "\r\n",
         "value data larger than 1048576 bytes", 4},
        {"a string beyond 1 MiB", "[" + Path(1) + "]\r\n\"v\"=\"" + big + "\"\r\n",
         "value data larger than 1048576 bytes", 4},
    };
    // Each case loads into a fresh hive, so an earlier accepted case cannot make KeyExists
    // succeed.
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        host::HostRegistry hive;
        host::RegTextError error;
        const bool loaded = hive.ImportText(kHeader + c.text, &error);
        // An empty expected message marks a case that must load.
        if (c.error[0] == '\0') {
            EXPECT_TRUE(loaded) << error.ToString();
        } else {
            EXPECT_FALSE(loaded);
            EXPECT_EQ(error.line, c.line);
            EXPECT_NE(error.what.find(c.error), std::string::npos) << error.what;
            // Even a file refused on its key line must leave no key at all behind.
            EXPECT_FALSE(hive.KeyExists(Path(1))) << "nothing of a refused file is applied";
        }
    }
}

// ---- Saving ---------------------------------------------------------------------------------------

class SaveFolder : public ::testing::Test {
protected:
    // mkdtemp gives every test its own folder. The hive holds one dword so each save has content
    // to compare and reload.
    void SetUp() override {
        char pattern[] = "/tmp/zyr_save_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        hive_.ImportText(kHeader + "[HKEY_CURRENT_USER\\Software\\Test]\r\n\"v\"=dword:00000007\r\n",
                         nullptr);
    }
    // remove_all deletes links as links, so a planted link's target in the folder is removed as an
    // ordinary entry.
    void TearDown() override { std::filesystem::remove_all(folder_); }

    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void Write(const std::string& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }

    std::string folder_;
    host::HostRegistry hive_;
};

TEST_F(SaveFolder, ALinkPlantedAtTheTemporaryNameIsNeverWrittenThrough) {
    const std::string target = folder_ + "/hive.reg";
    const std::string victim = folder_ + "/victim.txt";
    Write(victim, "precious");
    // The link sits at the save's temporary name, the target plus .tmp, and points at a file
    // outside the save.
    ASSERT_EQ(::symlink(victim.c_str(), (target + ".tmp").c_str()), 0);
    std::string error;
    ASSERT_TRUE(hive_.SaveFile(target, &error)) << error;
    EXPECT_EQ(Read(victim), "precious");
    EXPECT_EQ(Read(target), host::EncodeRegFile(hive_.SaveText()));
    // lstat reports on the link itself rather than on what it points to, so a target left as a
    // link would fail S_ISREG.
    struct stat info {};
    ASSERT_EQ(::lstat(target.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << "the target is the new file, not a link";
}

// A stale file or a folder at the temporary name must not stop the save. The result must equal the
// encoded hive byte for byte and reload with the value intact.
TEST_F(SaveFolder, WhateverSitsAtTheTemporaryNameIsReplacedNotReused) {
    struct Case {
        const char* name;
        bool directory;
    };
    // The target name takes the case name, spaces included, so the two cases never share a file.
    for (const Case c : {Case{"a stale file", false}, Case{"a folder", true}}) {
        SCOPED_TRACE(c.name);
        const std::string target = folder_ + "/" + c.name + ".reg";
        if (c.directory) {
            std::filesystem::create_directory(target + ".tmp");
        } else {
            // A leftover written over in place would keep its last bytes past the new hive; the
            // exact byte comparison below catches that.
            Write(target + ".tmp", std::string(100000, 'z')); // longer than the hive: no leftover tail
        }
        std::string error;
        ASSERT_TRUE(hive_.SaveFile(target, &error)) << error;
        EXPECT_EQ(Read(target), host::EncodeRegFile(hive_.SaveText()));
        host::HostRegistry reloaded;
        host::RegTextError loadError;
        EXPECT_TRUE(reloaded.LoadFile(target, &loadError)) << loadError.ToString();
        EXPECT_TRUE(reloaded.ReadValue("HKEY_CURRENT_USER\\Software\\Test", "v").has_value());
    }
}

// A save never puts a file in the place of a folder, a pipe or a device, nor of a link to one.
TEST_F(SaveFolder, OnlyARegularFileIsReplaced) {
    // The pipe, a link to the pipe and a folder must each be refused with its exact message. They
    // must stay what they were, a link still a link, and no temporary file may be left behind.
    const std::string fifo = folder_ + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string linkToFifo = folder_ + "/link-to-pipe";
    ASSERT_EQ(::symlink(fifo.c_str(), linkToFifo.c_str()), 0);
    const std::string folder = folder_ + "/folder";
    std::filesystem::create_directory(folder);
    const struct {
        const char* name;
        std::string target;
        bool link;
        const char* message;
    } cases[] = {
        {"a pipe", fifo, false, ": it is not a regular file"},
        {"a link to a pipe", linkToFifo, true, ": it is not a regular file"},
        {"a folder", folder, false, ": it is a folder"},
    };
    // The pipe is never opened for writing here; a save that did so could block with no reader.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(hive_.SaveFile(c.target, &error));
        EXPECT_EQ(error, "cannot replace " + c.target + c.message);
        struct stat info {};
        ASSERT_EQ(::lstat(c.target.c_str(), &info), 0);
        EXPECT_FALSE(S_ISREG(info.st_mode)) << "replaced by a file";
        EXPECT_EQ(S_ISLNK(info.st_mode), c.link);
        EXPECT_FALSE(std::filesystem::exists(c.target + ".tmp"));
    }
    // A link to a file is replaced by the new file, its old target kept as it was.
    const std::string old = folder_ + "/old.reg";
    // Reading linkToFile would follow a surviving link to old and give "old". Seeing the new hive
    // there while old keeps "old" shows that the link itself was replaced.
    Write(old, "old");
    const std::string linkToFile = folder_ + "/link.reg";
    ASSERT_EQ(::symlink(old.c_str(), linkToFile.c_str()), 0);
    std::string error;
    ASSERT_TRUE(hive_.SaveFile(linkToFile, &error)) << error;
    EXPECT_EQ(Read(old), "old");
    EXPECT_EQ(Read(linkToFile), host::EncodeRegFile(hive_.SaveText()));
}

} // namespace
