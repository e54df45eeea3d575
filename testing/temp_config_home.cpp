/*
 * Saves the current XDG_CONFIG_HOME and XDG_DATA_HOME, points them at the scratch folder and its
 * data subfolder, and on destruction sets back or unsets each one as it was.
 */
#include "temp_config_home.h"

#include <cstdlib>

namespace fanbench::testsupport {

namespace {
// The order matches the slots of saved_: index 0 is XDG_CONFIG_HOME and index 1 is XDG_DATA_HOME.
constexpr const char* kVariables[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME"};
}

TempConfigHome::TempConfigHome() {
    for (std::size_t i = 0; i < std::size(kVariables); ++i) {
        if (const char* old = std::getenv(kVariables[i])) saved_[i] = old;
    }
    ::setenv("XDG_CONFIG_HOME", path_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", dataPath().c_str(), 1);
}

TempConfigHome::~TempConfigHome() {
    for (std::size_t i = 0; i < std::size(kVariables); ++i) {
        if (saved_[i]) {
            ::setenv(kVariables[i], saved_[i]->c_str(), 1);
        } else {
            ::unsetenv(kVariables[i]);
        }
    }
}

}  // namespace fanbench::testsupport
