// fancurve.exe under wine against fancurve on Linux: the same tables give the same
// figures, JSON, verdicts, exit statuses and SVG bytes (the Windows text output ends its
// lines in CR LF), and the user's files keep the Linux rules.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "child_process.h"

namespace fanbench::curve {
namespace {

namespace fs = std::filesystem;
using testsupport::ChildProcess;
using testsupport::ChildResult;
using testsupport::programPath;
using namespace std::chrono_literals;

// Returns an empty string for an unset variable, so callers only need empty().
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Removes every CR, so CR LF output from the Windows build compares equal to the LF output from
// the Linux build.
std::string withoutCr(std::string text) {
    std::erase(text, '\r');
    return text;
}

class FancurveOnWine : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skips unless both the Windows program and a prefix are set. The folder name carries the
        // process id, so two concurrent runs use different folders.
        if (exe.empty() || env("WINEPREFIX").empty())
            GTEST_SKIP() << "FANBENCH_WINDOWS_FANCURVE and WINEPREFIX not set";
        dir = fs::temp_directory_path() / ("fancurve-wine-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        std::string sweep = "Duty(%)\tSpeed(rpm)\n", slow = sweep, crlf,
                    csv = "Duty(%),Speed(rpm)\n";
        for (int i = 0; i <= 20; ++i) {
            const std::string duty = std::to_string(i * 5);
            sweep += duty + "\t" + std::to_string(600 + 90 * i) + "\n";
            // slow is 560 + 95 i, except 1200 at 50 %, so it strays from good by up to 60 rpm
            // around 100 %.
            slow += duty + "\t" + std::to_string(i == 10 ? 1200 : 560 + 95 * i) + "\n";
            csv += duty + "," + std::to_string(600 + 90 * i) + "\n";
        }
        // The same slow table with CR LF line ends, to check that both builds read it alike.
        for (const char c : slow) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        write("good.tsv", sweep);
        write("slow.tsv", slow);
        write("slow-crlf.tsv", crlf);
        // The good values, comma-separated behind a comment line.
        write("good.csv", "# exported from a spreadsheet\n" + csv);
        write(
            "updown.tsv",
            "Duty(%)\tSpeed(rpm)\tMin(rpm)\tMax(rpm)\tMedian(rpm)\n0\t0\t0\t0\t0\n50\t1200\t1170\t"
            "1230\t1200\n100\t2400\t2370\t2430\t2400\n50\t1230\t1200\t1260\t1230\n0\t0\t0\t0\t0\n");
        write("bad.tsv", "Duty(%)\tSpeed(rpm)\n0\t600\n5\tfast\n");
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload reports failure instead of throwing during teardown.
        fs::remove_all(dir, ec);
    }
    void write(const std::string& name, const std::string& content) {
        std::ofstream(dir / name, std::ios::binary) << content;
    }
    // Runs a program in the scratch folder, so that both see the same relative names.
    ChildResult runIn(const std::vector<std::string>& command) {
        // sh takes the word after the script as $0, so the script changes to dir and execs the
        // remaining words as the command. The quotes keep names with spaces whole.
        std::vector<std::string> args{"-c", "cd \"$0\" && exec \"$@\"", dir.string()};
        args.insert(args.end(), command.begin(), command.end());
        ChildProcess child("/bin/sh", args);
        // Each child gets at most 120 seconds.
        return child.finish(120s);
    }
    ChildResult windows(std::vector<std::string> args) {
        // The emulator comes first, then the Windows program and its arguments.
        args.insert(args.begin(), {wine, exe});
        return runIn(args);
    }
    ChildResult linux(std::vector<std::string> args) {
        args.insert(args.begin(), programPath("fancurve"));
        return runIn(args);
    }

    const std::string exe = env("FANBENCH_WINDOWS_FANCURVE");
    // Without FANBENCH_WINE the default path is used.
    const std::string wine = env("FANBENCH_WINE").empty() ? "/usr/bin/wine" : env("FANBENCH_WINE");
    fs::path dir;
};

TEST_F(FancurveOnWine, GivesTheLinuxFiguresVerdictsAndSvgBytes) {
    const std::vector<std::vector<std::string>> cases = {
        {"good.tsv"},
        {"slow.tsv", "--reference", "good.tsv"},
        {"slow-crlf.tsv", "--reference", "good.csv", "--tolerance", "150rpm", "--json"},
        {"updown.tsv", "--json"},
        {"good.csv", "slow.tsv", "--label", "A", "--title", "t", "-o", "-"},
        {"bad.tsv"},
        {"good.tsv", "--tolerance", "5"},
    };
    // Both builds run each case in the same folder. Status, stdout and stderr must match once CRs
    // are removed, and any Windows stdout must still hold CR LF.
    for (const auto& args : cases) {
        const ChildResult l = linux(args);
        const ChildResult w = windows(args);
        // The trace shows the first and last argument of the failing case.
        SCOPED_TRACE(args.front() + " " + args.back());
        EXPECT_EQ(w.exitStatus, l.exitStatus);
        EXPECT_EQ(withoutCr(w.out), l.out);
        EXPECT_EQ(withoutCr(w.err), l.err);
        if (!l.out.empty()) {
            EXPECT_NE(w.out.find("\r\n"), std::string::npos) << w.out;
        }
    }
    // A plot file: the same bytes, LF as written.
    ASSERT_EQ(linux({"slow.tsv", "--reference", "good.tsv", "-o", "linux.svg"}).exitStatus, 1);
    ASSERT_EQ(windows({"slow.tsv", "--reference", "good.tsv", "-o", "windows.svg"}).exitStatus, 1);
    // The SVG files are compared byte for byte, with no CR removed.
    EXPECT_EQ(read(dir / "windows.svg"), read(dir / "linux.svg"));
    // This build writes SVG only, and says so.
    const ChildResult png = windows({"good.tsv", "-o", "plot.png"});
    // The Windows build refuses PNG with status 2 and lists only .svg.
    EXPECT_EQ(png.exitStatus, 2);
    EXPECT_NE(png.err.find("-o takes a file ending in .svg, not 'plot.png'"), std::string::npos);
}

TEST_F(FancurveOnWine, TheUsersFilesKeepTheirRules) {
    // A read-only plot is left alone, with status 1.
    write("kept.svg", "old");
    ::chmod((dir / "kept.svg").c_str(), 0444);
    const ChildResult ro = windows({"good.tsv", "-o", "kept.svg"});
    EXPECT_EQ(ro.exitStatus, 1);
    EXPECT_NE(ro.err.find("cannot write kept.svg"), std::string::npos) << ro.err;
    EXPECT_EQ(read(dir / "kept.svg"), "old");
    // An existing plot is replaced whole, nothing left beside it.
    write("old.svg", "old");
    // An existing plot is replaced by a whole new SVG.
    EXPECT_EQ(windows({"good.tsv", "-o", "old.svg"}).exitStatus, 0);
    EXPECT_EQ(read(dir / "old.svg").rfind("<?xml", 0), 0u);
    // Names outside the ANSI code page, through the wide command line.
    write("f\xC3\xA4n-\xE3\x83\xAD\xE3\x82\xB0.tsv", read(dir / "good.tsv"));
    const ChildResult wide =
        windows({"f\xC3\xA4n-\xE3\x83\xAD\xE3\x82\xB0.tsv", "-o", "\xE3\x83\xAD\xE3\x82\xB0.svg"});
    EXPECT_EQ(wide.exitStatus, 0) << wide.err;
    EXPECT_TRUE(fs::exists(dir / "\xE3\x83\xAD\xE3\x82\xB0.svg"));
    // Nothing with a .tmp suffix may be left in the folder.
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_NE(entry.path().extension(), ".tmp") << "left behind: " << entry.path();
}

}  // namespace
}  // namespace fanbench::curve
