// Where the monitor keeps its setting, with the program placed as users place it: a
// portable copy in a folder of its own, an installed copy in a folder the user cannot
// write, a folder whose name is not UTF-8.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "child_process.h"
#include "scratch_folder.h"

namespace fanbench::monitor {
namespace {

using testsupport::ChildProcess;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

class SettingsLocation : public ::testing::Test {
  protected:
    void SetUp() override {
        ::chmod(root.c_str(), 0755);
        config = root / "config";
        fs::create_directory(config);
        ASSERT_EQ(::setenv("XDG_CONFIG_HOME", config.c_str(), 1), 0);
    }

    fs::path install(const fs::path& folder) {
        fs::create_directories(folder);
        const fs::path probe = folder / "settings_probe";
        fs::copy_file(testsupport::programPath("settings_probe"), probe);
        return probe;
    }
    // Runs the probe; as an ordinary user when we are root, so folder modes count.
    std::string run(const fs::path& probe, std::vector<std::string> args, bool asUser = false) {
        std::string program = probe;
        if (asUser && ::geteuid() == 0) {
            args.insert(args.begin(),
                        {"--reuid=65534", "--regid=65534", "--clear-groups", probe.string()});
            program = "/usr/bin/setpriv";
        }
        ChildProcess child(program, args);
        const auto r = child.finish(10s);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        return r.out;
    }

    testsupport::ScratchFolder scratch{"fanbench-settings"};
    const fs::path root = scratch.path();
    fs::path config;
};

TEST_F(SettingsLocation, APortableCopyKeepsItBesideItself) {
    const fs::path probe = install(root / "portable");
    run(probe, {"set", "0"});
    EXPECT_EQ(run(probe, {"get"}), (root / "portable" / "Rotalyx.ini").string() + "\n0\n");
    EXPECT_FALSE(fs::exists(config / "fanbench"));
}

TEST_F(SettingsLocation, AnInstalledCopyKeepsItInTheUsersFolderAcrossStarts) {
    const fs::path probe = install(root / "usr" / "bin");
    ::chmod((root / "usr" / "bin").c_str(), 0555);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(config.c_str(), kNobody, kNobody), 0);
    }
    run(probe, {"set", "0"}, true);
    const fs::path ini = config / "fanbench" / "Rotalyx.ini";
    EXPECT_EQ(run(probe, {"get"}, true), ini.string() + "\n0\n");  // the second start
    EXPECT_FALSE(fs::exists(root / "usr" / "bin" / "Rotalyx.ini"));

    // A file an administrator put beside it is used, read-only or not.
    ::chmod((root / "usr" / "bin").c_str(), 0755);
    std::ofstream(root / "usr" / "bin" / "Rotalyx.ini") << "[Setting]\nIgnoreRotation=5\n";
    ::chmod((root / "usr" / "bin").c_str(), 0555);
    EXPECT_EQ(run(probe, {"get"}, true), (root / "usr" / "bin" / "Rotalyx.ini").string() + "\n5\n");
}

TEST_F(SettingsLocation, AFolderNameThatIsNotUtf8IsKeptByteForByte) {
    const fs::path folder = root / "lat\xe9" / "Rotalyx";
    const fs::path probe = install(folder);
    run(probe, {"set", "0"});
    EXPECT_EQ(run(probe, {"get"}), (folder / "Rotalyx.ini").string() + "\n0\n");
    EXPECT_TRUE(fs::is_regular_file(folder / "Rotalyx.ini"));
}

}  // namespace
}  // namespace fanbench::monitor
