// Whole-file reads and crash-safe whole-file writes for the host's persistent state.
//
// A write goes to a temporary file next to the target ("<target>.tmp", created new for the write:
// never a file or link that was there before), is flushed to the disk and then renamed over the
// target. Rename within one folder replaces the target in one step, so a
// crash at any point leaves either the old file or the new one, never a mixture; at worst a stale
// temporary file stays behind, and the next write replaces it.
#pragma once

#include <string>

namespace host {

// Points at which a write can be made to stop as if the process had died there (for tests).
enum class WriteFault {
    None,
    DuringWrite,  // half of the temporary file written, nothing flushed or renamed
    BeforeRename, // temporary file complete and flushed, target not yet replaced
};

// False with *error on any failure (including an injected fault); the target is then untouched.
// Only a regular file (or nothing) at the target is replaced: a folder, a device or a pipe there, or
// a link to one, is refused.
bool WriteFileAtomically(const std::string& path, const std::string& contents, WriteFault fault,
                         std::string* error);

// Files larger than kMaxReadSize are refused (a device such as /dev/zero never ends).
constexpr std::size_t kMaxReadSize = 64u << 20;
bool ReadWholeFile(const std::string& path, std::string* contents, std::string* error);

} // namespace host
