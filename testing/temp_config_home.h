#pragma once
// Points XDG_CONFIG_HOME and XDG_DATA_HOME at a fresh scratch folder for the object's
// lifetime, so the port map, the monitor's setting and the store's journals a test
// writes are its own.

#include <optional>
#include <string>

#include "scratch_folder.h"

namespace fanbench::testsupport {

class TempConfigHome {
  public:
    TempConfigHome();
    ~TempConfigHome();
    TempConfigHome(const TempConfigHome&) = delete;
    TempConfigHome& operator=(const TempConfigHome&) = delete;

    const std::string& path() const { return path_; }
    std::string portMapDir() const { return path_ + "/fanbench/ports"; }
    // XDG_DATA_HOME: where the default store and its journals go.
    std::string dataPath() const { return path_ + "/data"; }

  private:
    ScratchFolder folder_{"fanbench-config"};
    std::string path_ = folder_.path().string();
    std::optional<std::string> saved_[2];  // XDG_CONFIG_HOME, XDG_DATA_HOME
};

}  // namespace fanbench::testsupport
