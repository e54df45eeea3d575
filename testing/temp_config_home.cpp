#include "temp_config_home.h"

#include <cstdlib>

namespace fanbench::testsupport {

TempConfigHome::TempConfigHome() {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
        saved_ = old;
        hadSaved_ = true;
    }
    ::setenv("XDG_CONFIG_HOME", path_.c_str(), 1);
}

TempConfigHome::~TempConfigHome() {
    if (hadSaved_) {
        ::setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
}

}  // namespace fanbench::testsupport
