#pragma once
// A fresh, private folder under the system's temporary folder for one test, removed with
// everything in it (read-only entries included) when the object goes.

#include <filesystem>
#include <string>

namespace fanbench::testsupport {

class ScratchFolder {
  public:
    // `purpose` starts the folder's name, so a folder a killed test left says whose it is.
    explicit ScratchFolder(const std::string& purpose = "fanbench-test");
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // A path inside the folder, as text.
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

}  // namespace fanbench::testsupport
