/*
 * Checks the INI-style profile reader and writer against a scratch file: readProfileInt looks up a
 * key in a section and falls back to a default, and writeProfileString changes or adds one value
 * in place. Each test writes raw bytes with put, calls the function under test, then checks the
 * value read back or the exact bytes left on disk. The cases cover names in any case, comments,
 * duplicate sections, byte order marks, UTF-16 in both byte orders and CR-only line endings. They
 * also cover files that must be refused: folders, symlinks and oversized files.
 */
#include "monitor/core/profile_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include "scratch_folder.h"

namespace fanbench::monitor {
namespace {

namespace fs = std::filesystem;

// Each test gets its own scratch folder; scratch is declared before dir because members are
// initialised in declaration order and dir is read from scratch.
class ProfileFile : public ::testing::Test {
  protected:
    void SetUp() override { path = (dir / "Rotalyx.ini").string(); }
    // Binary mode keeps \r\n and NUL bytes exactly as given, and the temporary stream truncates
    // the file and closes at the end of the statement, before the next read.
    void put(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    std::string contents() {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Reads Setting/IgnoreRotation with 1 as the default, so a result of 1 can mean the key was
    // not found or was not accepted.
    int read() { return readProfileInt(path, "Setting", "IgnoreRotation", 1); }

    testsupport::ScratchFolder scratch{"fanbench-ini"};
    const fs::path dir = scratch.path();
    std::string path;
};

// The table sets the reading rules: names match in any case and without surrounding blanks, and an
// empty value gives the default. Leading digits are taken (12abc reads 12, abc reads 0), quotes
// are dropped, ';' starts a comment, a UTF-8 mark is skipped, and the first of two matching
// sections wins.
TEST_F(ProfileFile, ReadsLikeTheProfileFunctions) {
    const std::pair<std::string, int> cases[] = {
        {"", 1},
        {"[Other]\nIgnoreRotation=0\n", 1},
        {"[Setting]\nIgnoreRotation=0\n", 0},
        {"[setting]\nignorerotation=0\n", 0},
        {"  [ Setting ]  \r\n  IgnoreRotation  =  0  \r\n", 0},
        {"[Setting]\nIgnoreRotation=\n", 1},
        {"[Setting]\nIgnoreRotation=12abc\n", 12},
        {"[Setting]\nIgnoreRotation=abc\n", 0},
        {"[Setting]\nIgnoreRotation=-3\n", -3},
        {"[Setting]\nIgnoreRotation=\"0\"\n", 0},
        {"[Setting]\n;IgnoreRotation=0\n", 1},
        {"[Setting]\nIgnoreRotation=0", 0},
        {"\xEF\xBB\xBF[Setting]\nIgnoreRotation=0\n", 0},
        {"[Setting]\nIgnoreRotation=0\n[Setting]\nIgnoreRotation=5\n", 0},
    };
    for (const auto& [text, expected] : cases) {
        put(text);
        EXPECT_EQ(read(), expected) << text;
    }
    fs::remove(path);
    // With the file gone, the default comes back.
    EXPECT_EQ(read(), 1) << "missing file";
}

// Only the value is rewritten. The comment, the CRLF endings, the same-named key under [Other],
// the key's own case and the blanks before '=' all stay, while ' 1' after '=' becomes '0'.
TEST_F(ProfileFile, WriteChangesOnlyTheValueAndKeepsEverythingElse) {
    const std::string before =
        "; bench notes\r\n[Other]\r\nIgnoreRotation=7\r\n\r\n[SETTING]\r\n  ignorerotation = 1\r\n"
        "Extra=x\r\n[Tail]\r\nk=v";
    put(before);
    ASSERT_TRUE(writeProfileString(path, "Setting", "IgnoreRotation", "0"));
    EXPECT_EQ(
        contents(),
        "; bench notes\r\n[Other]\r\nIgnoreRotation=7\r\n\r\n[SETTING]\r\n  ignorerotation =0\r\n"
        "Extra=x\r\n[Tail]\r\nk=v");
    EXPECT_EQ(read(), 0);
}

TEST_F(ProfileFile, WriteAddsAMissingKeyOrSection) {
    // A new file is written with plain \n endings.
    ASSERT_TRUE(writeProfileString(path, "Setting", "IgnoreRotation", "1"));
    EXPECT_EQ(contents(), "[Setting]\nIgnoreRotation=1\n") << "new file";

    // The added key goes after the section's last key, ahead of the blank line, and takes the
    // file's CRLF endings.
    put("[Setting]\r\nOther=2\r\n\r\n[Next]\r\na=b\r\n");
    ASSERT_TRUE(writeProfileString(path, "Setting", "IgnoreRotation", "0"));
    EXPECT_EQ(contents(), "[Setting]\r\nOther=2\r\nIgnoreRotation=0\r\n\r\n[Next]\r\na=b\r\n");

    // A last line without a newline gets one before the new section is appended.
    put("[Next]\na=b");
    ASSERT_TRUE(writeProfileString(path, "Setting", "IgnoreRotation", "0"));
    EXPECT_EQ(contents(), "[Next]\na=b\n[Setting]\nIgnoreRotation=0\n");
}

// The folder does not exist, so the write fails and neither the file nor a .tmp file beside it may
// remain.
TEST_F(ProfileFile, AFailedWriteLeavesNoFileBehind) {
    const std::string nowhere = (dir / "missing-dir" / "Rotalyx.ini").string();
    EXPECT_FALSE(writeProfileString(nowhere, "Setting", "IgnoreRotation", "0"));
    EXPECT_FALSE(fs::exists(nowhere));
    EXPECT_FALSE(fs::exists(nowhere + ".tmp"));
}

TEST_F(ProfileFile, HugeBinaryAndLongLinesSurviveAWrite) {
    // 1 MiB of generated bytes, NULs included, plus a 100000-character line, so that reading and
    // rewriting must pass such content through.
    std::string junk(1 << 20, '\0');
    for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>(i * 131 % 251);
    const std::string before =
        std::string(100000, 'x') + "\n" + junk + "\n[Setting]\nIgnoreRotation=1";
    put(before);
    EXPECT_EQ(read(), 1);
    ASSERT_TRUE(writeProfileString(path, "Setting", "IgnoreRotation", "0"));
    EXPECT_EQ(read(), 0);
    const std::string after = contents();
    // before ends with the value 1, so all but its last byte must still open the new file
    // unchanged.
    EXPECT_EQ(after.substr(0, before.size() - 1), before.substr(0, before.size() - 1));
}

}  // namespace
}  // namespace fanbench::monitor

namespace fanbench::monitor {
namespace {

// Prefixes the little-endian UTF-16 byte order mark and widens each ASCII byte with a zero high
// byte; utf16be does the same in big-endian order.
std::string utf16le(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) out += std::string{c, '\0'};
    return out;
}
std::string utf16be(const std::string& ascii) {
    std::string out = "\xFE\xFF";
    for (char c : ascii) out += std::string{'\0', c};
    return out;
}

// An empty after means the write must fail and leave the bytes as they were.
struct EncodingCase {
    const char* name;
    std::string before;
    int read;           // what the file reads as
    std::string after;  // the file after writing 1 (empty: left alone)
};

TEST_F(ProfileFile, ReadsAndWritesEachFileInItsOwnEncodingAndLineEndings) {
    // Built with an explicit length of 8 because the embedded zero bytes would end a plain C
    // string early.
    const std::string utf32{"\xFF\xFE\x00\x00[\x00\x00\x00", 8};
    const EncodingCase cases[] = {
        {"utf16le", utf16le("[Setting]\r\nIgnoreRotation=0\r\n"), 0,
         utf16le("[Setting]\r\nIgnoreRotation=1\r\n")},
        {"utf16be", utf16be("[Other]\r\nx=2\r\n"), 1,
         utf16be("[Other]\r\nx=2\r\n[Setting]\r\nIgnoreRotation=1\r\n")},
        {"utf8_bom", "\xEF\xBB\xBF[Setting]\nIgnoreRotation=0\n", 0,
         "\xEF\xBB\xBF[Setting]\nIgnoreRotation=1\n"},
        {"cr_only", "; mine\r[Setting]\rIgnoreRotation=0\r", 0,
         "; mine\r[Setting]\rIgnoreRotation=1\r"},
        {"cr_only_adds_key", "[Setting]\rOther=5\r", 1, "[Setting]\rOther=5\rIgnoreRotation=1\r"},
        {"utf32_unsupported", utf32, 1, ""},
        {"utf16_cut_short", "\xFF\xFE[", 1, ""},
    };
    for (const EncodingCase& c : cases) {
        SCOPED_TRACE(c.name);
        put(c.before);
        EXPECT_EQ(read(), c.read);
        const bool written = writeProfileString(path, "Setting", "IgnoreRotation", "1").ok();
        EXPECT_EQ(written, !c.after.empty());
        // Either way the bytes on disk are compared exactly, so encoding and line endings must
        // come back unchanged.
        EXPECT_EQ(contents(), c.after.empty() ? c.before : c.after);
    }
}

// A folder, a symlink and an oversized file at the profile path all read as the default 1, and the
// write is refused without replacing them.
TEST_F(ProfileFile, HostileFilesReadAsMissingAndAreNeverWritten) {
    fs::remove(path);
    fs::create_directory(path);  // a folder named Rotalyx.ini
    EXPECT_EQ(read(), 1);
    EXPECT_FALSE(writeProfileString(path, "Setting", "IgnoreRotation", "0"));
    EXPECT_TRUE(fs::is_directory(path));
    fs::remove(path);

    fs::create_symlink("/dev/zero", path);
    EXPECT_EQ(read(), 1);
    EXPECT_FALSE(writeProfileString(path, "Setting", "IgnoreRotation", "0"));
    EXPECT_TRUE(fs::is_symlink(path));
    fs::remove(path);

    put(std::string(8 << 20, ';') + "\n[Setting]\nIgnoreRotation=0\n");  // far too big
    EXPECT_EQ(read(), 1);
    EXPECT_FALSE(writeProfileString(path, "Setting", "IgnoreRotation", "1"));
    // The expected size is 8 MiB of ';' plus 28 bytes for the newline, [Setting], its newline,
    // IgnoreRotation=0 and its newline, so the file was not touched.
    EXPECT_EQ(fs::file_size(path), (8u << 20) + 28);
}

}  // namespace
}  // namespace fanbench::monitor
