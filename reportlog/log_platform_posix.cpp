#include "reportlog/log_platform.h"

namespace fanbench::reportlog {

void splitTime(std::time_t t, std::tm& local, std::tm& utc) {
    ::localtime_r(&t, &local);
    ::gmtime_r(&t, &utc);
}

std::FILE* openForAppend(const std::string& path) {
    return std::fopen(path.c_str(), "a");
}

}  // namespace fanbench::reportlog
