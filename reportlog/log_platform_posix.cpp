#include "reportlog/log_platform.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace fanbench::reportlog {

struct LogFile {
    int fd;
};

void splitTime(std::time_t t, std::tm& local, std::tm& utc) {
    ::localtime_r(&t, &local);
    ::gmtime_r(&t, &utc);
}

void keepBrokenPipesToThisThread() {
    // Blocked here, a write's SIGPIPE stays pending on this thread and write fails EPIPE.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

LogFile* openLogFile(const std::string& path) {
    // Not blocking in open: a FIFO nobody reads is refused (ENXIO) instead of waited for.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return new LogFile{fd};
}

bool isEmpty(LogFile* file) {
    struct stat st {};
    return ::fstat(file->fd, &st) == 0 && st.st_size == 0;
}

bool endsInAFragment(LogFile* file) {
    struct stat st {};
    if (::fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return false;
    // Our descriptor writes only; the same open file is read through its /proc entry.
    const std::string self = "/proc/self/fd/" + std::to_string(file->fd);
    const int reader = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
    if (reader < 0) return false;
    char last = '\n';
    const bool read = ::pread(reader, &last, 1, st.st_size - 1) == 1;
    ::close(reader);
    return read && last != '\n';
}

bool writeText(LogFile* file, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(file->fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void closeLogFile(LogFile* file) {
    ::close(file->fd);
    delete file;
}

}  // namespace fanbench::reportlog
