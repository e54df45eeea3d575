// Hostile names and files for the user-file layer: what must hold afterwards is the
// user's bytes, mode and links intact, and the program alive.

#include "userfile/user_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>
#include <vector>
#include "scratch_folder.h"

namespace fanbench::userfile {
namespace {

namespace fs = std::filesystem;
using Status = ReadResult::Status;

// Each test gets its own scratch folder `dir`, plus helpers that write, read and inspect files
// without going through the code under test.
class UserFile : public ::testing::Test {
  protected:
    static void put(const fs::path& p, const std::string& bytes) {
        std::ofstream(p, std::ios::binary) << bytes;
    }
    static std::string get(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static mode_t modeOf(const fs::path& p) {
        // If stat fails, st stays zeroed, so a missing file reports mode 0.
        struct stat st {};
        ::stat(p.c_str(), &st);
        // Keeps the permission bits, including setuid, setgid and sticky, and drops the file-type
        // bits, so a result compares directly with a value like 0640.
        return st.st_mode & 07777;
    }
    // Every entry of the folder: nothing temporary may be left behind.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Declared before dir because members initialize in declaration order: the folder must exist
    // before dir copies its path.
    testsupport::ScratchFolder scratch{"fanbench-userfile"};
    const fs::path dir = scratch.path();
};

TEST_F(UserFile, ReadsOnlyRegularFilesOfASaneSize) {
    put(dir / "plain", "abc");
    put(dir / "big", std::string(2000, 'x'));
    fs::create_directory(dir / "folder");
    // A FIFO with no writer: a reader that opened it in blocking mode would wait here forever.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink(dir / "plain", dir / "link");
    // readRegular follows links, so this checks that a device reached through a link is refused
    // rather than read without end.
    fs::create_symlink("/dev/zero", dir / "zero");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    // The limit below is 1000, so "big" at 2000 bytes is refused while "plain" at 3 bytes is read;
    // a dangling link counts as Missing, not Refused.
    const struct {
        const char* name;
        Status status;
        const char* bytes;
    } cases[] = {
        {"plain", Status::Read, "abc"},   {"link", Status::Read, "abc"},
        {"missing", Status::Missing, ""}, {"dangling", Status::Missing, ""},
        {"big", Status::Refused, ""},     {"folder", Status::Refused, ""},
        {"fifo", Status::Refused, ""},    {"zero", Status::Refused, ""},
    };
    for (const auto& c : cases) {
        const ReadResult r = readRegular(dir / c.name, 1000);  // a FIFO must not block here
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.bytes, c.bytes) << c.name;
    }
}

TEST_F(UserFile, ANewFileGetsTheUsualModeAndNothingIsLeftBehind) {
    // Mask 027 clears group write and every bit for others: 0666 & ~027 = 0640, the mode checked
    // below. The old mask goes back at once, so later tests see the same mask.
    const mode_t mask = ::umask(027);
    EXPECT_TRUE(replaceContents(dir / "new.ini", "x=1\n").ok());
    ::umask(mask);
    EXPECT_EQ(get(dir / "new.ini"), "x=1\n");
    EXPECT_EQ(modeOf(dir / "new.ini"), 0640u);
    // Only the final name is left, because the temporary file was renamed onto it.
    EXPECT_EQ(entries(), std::vector<std::string>{"new.ini"});
}

TEST_F(UserFile, ARewriteKeepsModeLinksAndTheOtherNames) {
    put(dir / "private", "old");
    // Mode 0600 is set here so the rewrite has to carry it over to the replacement file.
    fs::permissions(dir / "private", fs::perms::owner_read | fs::perms::owner_write);
    put(dir / "shared", "old");
    // A relative target, resolved against dir, so the link chain is followed from the link's own
    // folder.
    fs::create_symlink("shared", dir / "via-link");
    put(dir / "hard", "old");
    fs::create_hard_link(dir / "hard", dir / "hard-too");

    EXPECT_TRUE(replaceContents(dir / "private", "new").ok());
    EXPECT_EQ(get(dir / "private"), "new");
    EXPECT_EQ(modeOf(dir / "private"), 0600u);

    // Writing through the link must change "shared" and leave "via-link" a link.
    EXPECT_TRUE(replaceContents(dir / "via-link", "new").ok());
    EXPECT_TRUE(fs::is_symlink(dir / "via-link"));
    EXPECT_EQ(get(dir / "shared"), "new");

    // With two names the file must stay one inode: the link count stays 2 and hard-too sees the
    // new bytes.
    EXPECT_TRUE(replaceContents(dir / "hard", "newer").ok());
    EXPECT_EQ(get(dir / "hard-too"), "newer");
    EXPECT_EQ(fs::hard_link_count(dir / "hard"), 2u);

    EXPECT_EQ(entries(),
              (std::vector<std::string>{"hard", "hard-too", "private", "shared", "via-link"}));
}

TEST_F(UserFile, WhatMayNotBeWrittenIsLeftAlone) {
    put(dir / "read-only", "mine");
    // Mode 0400 has no write bit at all, so the rewrite is refused even when the process could
    // write anyway.
    fs::permissions(dir / "read-only", fs::perms::owner_read);
    put(dir / "target", "mine");
    fs::permissions(dir / "target", fs::perms::owner_read);
    fs::create_symlink("target", dir / "link-to-read-only");
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // Each must fail: a read-only file, a link to a read-only file, a folder and a FIFO.
    for (const char* name : {"read-only", "link-to-read-only", "folder", "fifo"}) {
        EXPECT_FALSE(replaceContents(dir / name, "theirs").ok()) << name;
    }
    EXPECT_EQ(get(dir / "read-only"), "mine");
    EXPECT_EQ(get(dir / "target"), "mine");
    EXPECT_TRUE(fs::is_symlink(dir / "link-to-read-only"));
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    // The five entries are read-only, target, link-to-read-only, folder and fifo.
    EXPECT_EQ(entries().size(), 5u);  // no temporary file left
}

TEST_F(UserFile, ANameSomeoneLeftInTheWayIsNeverWrittenThrough) {
    // The old fixed temporary name, now a link to the user's notes.
    put(dir / "notes.txt", "my notes");
    // Links named after each target plus ".tmp"; neither rewrite may open them, so the notes must
    // keep their bytes.
    for (const char* name : {"Rotalyx.ini.tmp", "plot.svg.tmp"})
        fs::create_symlink("notes.txt", dir / name);
    EXPECT_TRUE(replaceContents(dir / "Rotalyx.ini", "[Setting]\n").ok());
    EXPECT_TRUE(replaceContents(dir / "plot.svg", "<svg/>").ok());
    EXPECT_EQ(get(dir / "notes.txt"), "my notes");
    // Rotalyx.ini did not exist before, so the rewrite must leave a new regular file there, not a
    // link.
    EXPECT_FALSE(fs::is_symlink(dir / "Rotalyx.ini"));
    EXPECT_EQ(get(dir / "plot.svg"), "<svg/>");
}

TEST_F(UserFile, TwoWritersAtOnceLeaveOneWholeVersion) {
    const fs::path file = dir / "Rotalyx.ini";
    // The 4000-byte padding makes this write take longer, widening the window in which both
    // writers overlap.
    const std::string a = "[Setting]\nIgnoreRotation=0\n" + std::string(4000, 'a') + "\n";
    const std::string b = "[Setting]\nIgnoreRotation=1\n";
    // Fifty rounds raise the chance of interleaving; each round must leave exactly a or b, never a
    // mix or a cut-off file.
    for (int round = 0; round < 50; ++round) {
        std::thread one([&] { EXPECT_TRUE(replaceContents(file, a).ok()); });
        std::thread two([&] { EXPECT_TRUE(replaceContents(file, b).ok()); });
        one.join();
        two.join();
        const std::string now = get(file);
        ASSERT_TRUE(now == a || now == b) << round;
    }
    EXPECT_EQ(entries(), std::vector<std::string>{"Rotalyx.ini"});
}

TEST_F(UserFile, AFolderThatCannotTakeTheFileLeavesNothing) {
    // The parent folder does not exist, so creating the temporary file fails with ENOENT.
    const fs::path file = dir / "no-such-folder" / "x.ini";
    const Outcome written = replaceContents(file, "x");
    ASSERT_FALSE(written.ok());
    // The expected text is the verb "write", the path as given, then the system's text for ENOENT.
    EXPECT_EQ(written.failure().describe(),
              "cannot write " + file.string() + ": No such file or directory");
    // The missing folder is not created along the way.
    EXPECT_EQ(entries().size(), 0u);
}

}  // namespace
}  // namespace fanbench::userfile
