#pragma once
// What the store needs from the platform (each platform in its own file).

#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "outcome/outcome.h"

namespace fanbench::store::platform {

std::tm localTime(std::time_t t);
std::tm utcTime(std::time_t t);
// The user's fanbench data folder (the default store and the runs' journals live
// there); nothing when the system names none (no HOME, no XDG_DATA_HOME).
std::optional<std::string> dataFolder();
// Why dataFolder() knows none: what is not set.
extern const char* const kDataFolderUnset;
// `name` in `folder`, with this system's separator.
std::string pathIn(const std::string& folder, const std::string& name);
// This computer's name, for the record.
std::string hostName();
// Where `device` leads when it is a link (a port map entry); empty otherwise.
std::string linkTarget(const std::string& device);

// A file one process appends to and holds while it lives: another process can tell
// whether its writer still runs, as the hold ends with the process however it ends.
class HeldFile {
  public:
    virtual ~HeldFile() = default;
    // Creates `path` (never an existing file or link) with `first` as its content, held.
    static Result<std::unique_ptr<HeldFile>> create(const std::string& path,
                                                    const std::string& first);
    // Holds the existing `path` when no running program holds it; nothing otherwise.
    static std::unique_ptr<HeldFile> take(const std::string& path);

    // Appends `bytes` at the end, whole.
    virtual Outcome append(const std::string& bytes) = 0;
    // Makes what was appended survive a crash of the system.
    virtual Outcome sync() = 0;
    // Everything in the file.
    virtual Result<std::string> readAll() = 0;
    // Removes the file, and the hold with it.
    virtual Outcome remove() = 0;
    virtual const std::string& path() const = 0;
};

}  // namespace fanbench::store::platform
