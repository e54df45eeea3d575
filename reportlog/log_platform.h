#pragma once
// What the log needs from the platform (each platform in its own file).

#include <ctime>
#include <string>
#include <string_view>

namespace fanbench::reportlog {

// The broken-down local and UTC times of `t`.
void splitTime(std::time_t t, std::tm& local, std::tm& utc);

// Called on the writer thread: a log whose reader went away (a FIFO) is a write error
// of the log, not a signal that ends the program.
void keepBrokenPipesToThisThread();

// The open log file. Nothing is buffered in the program: what write() took is with the
// system, and the program's end never waits to flush a disk that takes nothing.
struct LogFile;

// Opens `path` (UTF-8) for appending, as a text file; null with errno set on failure.
LogFile* openLogFile(const std::string& path);
// True when the file has no bytes yet.
bool isEmpty(LogFile* file);
// True when the file's last byte is not a line break: a line was cut short (a full disk,
// a crash) and the next one must not be glued to it. False when it cannot be told.
bool endsInAFragment(LogFile* file);
// Writes all of `text` (lines end in '\n'; on Windows they become CR LF); false with
// errno set on failure.
bool writeText(LogFile* file, std::string_view text);
void closeLogFile(LogFile* file);

}  // namespace fanbench::reportlog
