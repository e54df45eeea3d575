#pragma once
// A real PostgreSQL server for a test: initdb in a temporary folder, listening on a Unix
// socket only, run by an unprivileged user (the `postgres` account when the test runs
// as root), stopped and removed at the end.

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fanbench::store {

class PostgresServer {
  public:
    PostgresServer() {
        const std::string bin = binFolder();
        if (bin.empty()) return;
        char pattern[] = "/tmp/fanbench-pg-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) return;
        folder_ = pattern;
        const bool root = ::geteuid() == 0;
        if (root) {
            const passwd* pw = ::getpwnam("postgres");
            if (pw == nullptr) return;
            ::chown(folder_.c_str(), pw->pw_uid, pw->pw_gid);
            as_ = "runuser -u postgres -- ";
            user_ = "postgres";
        } else {
            user_ = ::getpwuid(::geteuid())->pw_name;
        }
        const std::string data = folder_ + "/data";
        if (!run(bin + "/initdb -A trust -U " + user_ + " -D " + data + " >" + folder_ +
                 "/initdb.log 2>&1"))
            return;
        started_ =
            run(bin + "/pg_ctl -D " + data + " -l " + folder_ + "/server.log -w -t 30 -o \"" +
                "-k " + folder_ + " -c listen_addresses=''\" start >/dev/null 2>&1");
        bin_ = bin;
        if (started_)
            started_ = run(bin + "/createdb -h " + folder_ + " -U " + user_ + " fanbench");
    }
    ~PostgresServer() {
        stop();
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }
    bool started() const { return started_; }
    // A libpq URI of the test database over the server's socket.
    std::string url() const { return "postgresql:///fanbench?host=" + folder_ + "&user=" + user_; }
    // Signals the server's main process and every process it started (the one serving
    // each connection among them): SIGSTOP makes it a hung machine, SIGCONT wakes it.
    bool signalAll(int signal) const {
        std::ifstream file(folder_ + "/data/postmaster.pid");
        pid_t main = 0;
        file >> main;
        if (main <= 0) return false;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
            std::ifstream stat(entry.path() / "stat");
            std::string text;
            std::getline(stat, text);
            const std::size_t close = text.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(text.substr(close + 2));
            char state;
            pid_t parent = 0;
            rest >> state >> parent;
            if (parent == main) ::kill(std::stoi(entry.path().filename().string()), signal);
        }
        return ::kill(main, signal) == 0;
    }
    void stop() {
        if (started_)
            run(bin_ + "/pg_ctl -D " + folder_ + "/data -m immediate -w stop >/dev/null 2>&1");
        started_ = false;
    }

  private:
    bool run(const std::string& command) const { return std::system((as_ + command).c_str()) == 0; }
    static std::string binFolder() {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
            if (std::filesystem::exists(entry.path() / "bin/initdb"))
                return (entry.path() / "bin").string();
        }
        return {};
    }

    std::string folder_;
    std::string bin_;
    std::string as_;
    std::string user_;
    bool started_ = false;
};

}  // namespace fanbench::store
