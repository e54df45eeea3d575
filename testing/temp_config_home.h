#pragma once
// Points XDG_CONFIG_HOME at a fresh scratch folder for the object's lifetime, so the port
// map and the monitor's setting a test writes are its own.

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

  private:
    ScratchFolder folder_{"fanbench-config"};
    std::string path_ = folder_.path().string();
    std::string saved_;
    bool hadSaved_ = false;
};

}  // namespace fanbench::testsupport
