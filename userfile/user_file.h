#pragma once
// Reading and rewriting files that belong to the user (a setting file, a plot) without
// ever damaging them: only regular files are read, and a rewrite either lands whole or
// leaves the old bytes, keeps the file's mode, owner, links and name, and never goes
// through a name that someone else may have put in the way.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "outcome/outcome.h"

namespace fanbench::userfile {

// fanbench's folder in the user's configuration folder (which may not exist yet):
// $XDG_CONFIG_HOME/fanbench when that is an absolute path (a relative one is ignored, as
// the XDG base directory rules say), else $HOME/.config/fanbench; %APPDATA%\fanbench on
// Windows. Empty when the environment names no such folder.
std::filesystem::path userConfigFolder();

// A file name given as UTF-8 (a program's argument): the bytes as they are on POSIX,
// the UTF-16 name on Windows.
std::filesystem::path pathFromUtf8(const std::string& utf8);

struct ReadResult {
    enum class Status {
        Missing,  // nothing at that name (or a link to nothing)
        Read,     // a regular file, its bytes in `bytes`
        Refused,  // something else: a folder, a FIFO, a device, too large, unreadable
    };
    Status status = Status::Missing;
    std::string bytes;
};

// Reads `path` (following links) if it is a regular file of at most `limit` bytes. Never
// blocks on a FIFO or device and never reads more than `limit` bytes.
ReadResult readRegular(const std::filesystem::path& path, std::size_t limit);

// Makes `bytes` the contents of `path`:
// - a link is written through to the file it points at; the link stays;
// - an existing file keeps its mode and owner; one with more than one name (hard links)
//   is rewritten in place so every name sees the new bytes;
// - otherwise the bytes go to a new, exclusively created temporary file in the same
//   folder, which then replaces the file in one rename: a crash or a full disk leaves
//   the old contents whole, and two writers at once leave one whole version;
// - an existing file that is not regular, or has no write permission, is not touched.
// A failure names the file as given and the system's error.
Outcome replaceContents(const std::filesystem::path& path, std::string_view bytes);

}  // namespace fanbench::userfile
