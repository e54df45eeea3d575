/*
 * Runs runFancurve in-process with an argument vector, string streams and files in a scratch
 * folder. It checks the exit status, the text and JSON figures, the reference verdicts and the
 * plots written in each format. The fixture writes tables with file. run puts the program name
 * first, feeds its text as standard input and clears out and err first, so each assertion sees
 * only the latest run. Tables come from sweep and upDownSweep, whose speeds rise in equal steps,
 * so the expected figures can be worked out by hand. wellFormed checks SVG structure with a
 * regular expression rather than an XML library.
 */
#include "curve/fancurve.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <vector>
#include "scratch_folder.h"

namespace fanbench::curve {
namespace {

namespace fs = std::filesystem;

class Fancurve : public ::testing::Test {
  protected:
    // Writes the bytes unchanged in binary mode and returns the full path. The temporary ofstream
    // is destroyed at the end of the statement, so the file is flushed and closed before any run
    // reads it.
    std::string file(const std::string& name, const std::string& content) {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // args is taken by value and lives until return, so the c_str pointers in argv stay valid for
    // the whole call. out and err are shared by every run in a test, so str("") empties them
    // before each one.
    int run(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), "fancurve");
        std::vector<const char*> argv;
        for (const std::string& a : args) argv.push_back(a.c_str());
        std::istringstream in(input);
        out.str("");
        err.str("");
        return runFancurve(argv, in, out, err);
    }

    // Each test gets its own folder. dir is initialised after scratch because members are
    // initialised in declaration order.
    testsupport::ScratchFolder scratch{"fanbench-fancurve"};
    const fs::path dir = scratch.path();
    std::ostringstream out, err;
};

// Builds a header and one row for each duty 0, 5, ..., 100, with speed at0 + perStep * i. For
// example, sweep(600, 90) gives 600 at 0 % and 600 + 90 * 20 = 2400 at 100 %. skipDuty drops the
// row with that duty, so sweep(600, 90, 50) has 20 rows and no 50 %. The default -1 matches no
// duty.
std::string sweep(std::uint64_t at0, std::uint64_t perStep, int skipDuty = -1) {
    std::string s = "Duty(%)\tSpeed(rpm)\n";
    for (int i = 0; i <= 20; ++i) {
        if (i * 5 == skipDuty) continue;
        s += std::to_string(i * 5) + "\t" +
             std::to_string(at0 + perStep * static_cast<std::uint64_t>(i)) + "\n";
    }
    return s;
}

// Tags open and close in order, attributes are quoted: enough to catch a broken writer.
bool wellFormed(const std::string& xml) {
    // Names of the tags opened and not yet closed, innermost last.
    std::vector<std::string> open;
    // Group 1 is the closing slash, group 2 the tag name, group 3 the quoted attributes and group
    // 4 the self-closing slash. The second alternative matches the XML declaration and leaves
    // every group empty.
    const std::regex tag(
        R"(<(/?)([A-Za-z][\w:-]*)((?:\s+[\w:-]+="[^"<]*")*)\s*(/?)>|<\?xml[^>]*\?>)");
    std::size_t pos = 0;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), tag); it != std::sregex_iterator();
         ++it) {
        const std::smatch& m = *it;
        // A '<' in the text between two matches is a tag the pattern could not read, such as an
        // unquoted attribute, so the whole text is rejected.
        if (xml.substr(pos, static_cast<std::size_t>(m.position()) - pos).find('<') !=
            std::string::npos)
            return false;
        pos = static_cast<std::size_t>(m.position() + m.length());
        // The XML declaration neither opens nor closes anything.
        if (m[2].length() == 0) continue;
        if (m[1].length() > 0) {
            // A closing tag must name the innermost open tag, so <a><b></a> fails here.
            if (open.empty() || open.back() != m[2]) return false;
            open.pop_back();
        } else if (m[4].length() == 0) {
            open.push_back(m[2]);
        }
    }
    // Passes only if every tag was closed and no stray '<' follows the last match.
    return open.empty() && xml.find('<', pos) == std::string::npos;
}

// Two tables of 21 rows give 42 points. The '&' in the first file name must appear escaped as
// &amp; in the legend. No file with a .tmp suffix may remain beside the finished plot.
TEST_F(Fancurve, PlotsEveryPointWithALegendPerFile) {
    const std::string a = file("a & b.tsv", sweep(600, 90));
    const std::string b = file("b.tsv", sweep(300, 100));
    const std::string svg = (dir / "fan.svg").string();
    EXPECT_EQ(run({a, b, "-o", svg}), kCurvePass);
    std::ifstream in(svg);
    const std::string xml((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(wellFormed(xml));
    std::size_t points = 0;
    // ++p moves past each match, so the same occurrence is never counted twice.
    for (std::size_t p = 0; (p = xml.find("class=\"point\"", p)) != std::string::npos; ++p)
        ++points;
    EXPECT_EQ(points, 42u);
    EXPECT_NE(xml.find("a &amp; b.tsv"), std::string::npos);
    EXPECT_NE(xml.find(">Duty (%)<"), std::string::npos);
    EXPECT_FALSE(fs::exists(svg + ".tmp"));
}

// sweep(600, 90) rises by the same 90 rpm every step, so a straight line fits it exactly and R^2
// prints as 1.0000. The second run reads standard input through '-', and the JSON names that table
// '-'.
TEST_F(Fancurve, PrintsTheFiguresAsTextAndAsJson) {
    const std::string a = file("a.tsv", sweep(600, 90));
    EXPECT_EQ(run({a}), kCurvePass);
    EXPECT_NE(out.str().find("  rpm at 0 %: 600\n  rpm at 100 %: 2400\n  highest rpm: 2400\n"),
              std::string::npos);
    EXPECT_NE(out.str().find("  linearity (R^2): 1.0000\n"), std::string::npos);
    EXPECT_EQ(run({"--json", "-"}, sweep(600, 90)), kCurvePass);
    EXPECT_EQ(
        out.str().rfind("{\"tables\":[{\"name\":\"-\",\"rpm_at_0\":600,\"rpm_at_100\":2400,", 0),
        0u)
        << out.str();
    // The JSON output ends with a newline.
    EXPECT_EQ(out.str().back(), '\n');
}

// Up 0..100 % and back down, as `Dutyramp --updown --stats` writes it: at rest below
// `start` on the way up, stopped at `stop` and below on the way down.
std::string upDownSweep(int start, int stop) {
    // Same column layout as the tables with statistics, so the spread columns give the plot its
    // error bars.
    std::string s = "Duty(%)\tSpeed(rpm)\tMin(rpm)\tMax(rpm)\tMedian(rpm)\n";
    auto row = [&s](int duty, bool turning) {
        // A turning row reads 900 + 15 * duty, with Min 30 below and Max 60 above; a resting row
        // is 0 in every column. For example, 50 % reads 1650, with Min 1620 and Max 1710.
        const int rpm = turning ? 900 + 15 * duty : 0;
        s += std::to_string(duty) + "\t" + std::to_string(rpm) + "\t" +
             std::to_string(rpm > 0 ? rpm - 30 : 0) + "\t" +
             std::to_string(rpm > 0 ? rpm + 60 : 0) + "\t" + std::to_string(rpm) + "\n";
    };
    // Way up: 21 rows from 0 to 100 %, resting below start.
    for (int d = 0; d <= 100; d += 5) row(d, d >= start);
    // Way down: 20 rows from 95 to 0 %, turning only above stop, so there are 41 rows in all.
    // Passing stop -5 keeps even 0 % turning; start 0 turns from 0 %.
    for (int d = 95; d >= 0; d -= 5) row(d, d > stop);
    return s;
}

TEST_F(Fancurve, UpDownTablesGetStartAndStopDutyInWordsJsonAndPlot) {
    // upDownSweep(35, 20) first turns at 35 % going up and last rests at 20 % going down, so the
    // hysteresis is 35 - 20 = 15 %.
    EXPECT_EQ(run({"-"}, upDownSweep(35, 20)), kCurvePass);
    EXPECT_NE(out.str().find("  start duty (way up): 35 %\n  stop duty (way down): 20 %\n"
                             "  hysteresis: 15 %\n"),
              std::string::npos)
        << out.str();
    // With start 0 and stop -5 the fan never rests, so start, stop and hysteresis are null and
    // never_stops is true.
    EXPECT_EQ(run({"--json", "-"}, upDownSweep(0, -5)), kCurvePass);
    EXPECT_NE(out.str().find("\"up_down\":{\"start_duty\":null,\"stop_duty\":null,"
                             "\"hysteresis\":null,\"never_stops\":true,\"never_turns\":false}"),
              std::string::npos)
        << out.str();
    EXPECT_EQ(run({"-"}, upDownSweep(0, -5)), kCurvePass);
    EXPECT_NE(out.str().find("  stop duty (way down): none, the fan never stops\n"),
              std::string::npos);

    // A plain table says nothing of either.
    EXPECT_EQ(run({"--json", "-"}, sweep(600, 90)), kCurvePass);
    EXPECT_EQ(out.str().find("up_down"), std::string::npos);

    // -o - sends the SVG to standard output, so out holds the plot itself.
    EXPECT_EQ(run({"-", "-o", "-"}, upDownSweep(35, 20)), kCurvePass);
    const std::string xml = out.str();
    EXPECT_TRUE(wellFormed(xml));
    EXPECT_NE(xml.find("class=\"series down\""), std::string::npos);
    // The legend names each way after the table, which is '-' here.
    EXPECT_NE(xml.find(">\u2191 up: -<"), std::string::npos);
    EXPECT_NE(xml.find(">\u2193 down: -<"), std::string::npos);
    EXPECT_NE(xml.find(">start 35 %<"), std::string::npos);
    EXPECT_NE(xml.find(">stop 20 %<"), std::string::npos);
    std::size_t bars = 0;
    for (std::size_t p = 0; (p = xml.find("class=\"spread\"", p)) != std::string::npos; ++p) ++bars;
    // One bar for each of the 41 rows, up and down alike.
    EXPECT_EQ(bars, 41u) << "an error bar at every row";
}

// close is 630 + 92 i against 600 + 90 i: 5 % off at 0 % and 2470 against 2400 (2.9 %) at 100 %,
// so all within 10 %. slow reads 400 at 0 %; with 100 rpm allowed around 600 the band is 500..700,
// and it is off by -200 rpm, -200 / 600 = -33.3 %.
TEST_F(Fancurve, ReferenceCheckPassesFailsAndNamesMissingDuties) {
    const std::string good = file("good.tsv", sweep(600, 90));
    const std::string close = file("close.tsv", sweep(630, 92));
    const std::string slow = file("slow.tsv", sweep(400, 70));
    const std::string gap = file("gap.tsv", sweep(600, 90, 50));

    EXPECT_EQ(run({close, "--reference", good, "--tolerance", "10%"}), kCurvePass);
    EXPECT_NE(out.str().find("against " + good + " within 10%: PASS"), std::string::npos);

    EXPECT_EQ(run({slow, "--reference", good, "--tolerance", "100rpm"}), kCurveFail);
    EXPECT_NE(out.str().find("FAIL"), std::string::npos);
    EXPECT_NE(
        out.str().find("  duty 0 %: measured 400, allowed 500..700 (reference 600), off by -200 "
                       "rpm (-33.3 %)\n"),
        std::string::npos);

    // No tolerance is given, and the missing 50 % row alone is enough to fail. The reference there
    // is 600 + 90 * 10 = 1500.
    EXPECT_EQ(run({gap, "--reference", good}), kCurveFail);
    EXPECT_NE(out.str().find("  duty 50 %: missing from the measured table (reference 1500)\n"),
              std::string::npos);
}

// A stopping fan turns at 25 % on the way down but not yet on the way up: each way is
// compared with its own way, so an up/down table passes against itself.
const std::string kUpDown =
    "Duty(%)\tSpeed(rpm)\n0\t0\n10\t0\n20\t0\n30\t0\n40\t1200\n60\t1600\n80\t2000\n"
    "100\t2400\n80\t2000\n60\t1600\n40\t1200\n30\t1000\n20\t0\n10\t0\n0\t0\n";

TEST_F(Fancurve, EachWayIsComparedWithTheSameWayOfTheReference) {
    const std::string upDown = file("ud.tsv", kUpDown);
    // An up/down table against itself matches each way row for row.
    EXPECT_EQ(run({upDown, "--reference", upDown}), kCurvePass) << out.str();

    // Only the way up: compared with the reference's way up, its way down not expected.
    const std::string up = file("up.tsv",
                                "Duty(%)\tSpeed(rpm)\n0\t0\n10\t0\n20\t0\n30\t0\n40\t1200\n"
                                "60\t1600\n80\t2000\n100\t2400\n");
    // A table with only the way up passes, because the reference's way down is not expected of it.
    EXPECT_EQ(run({up, "--reference", upDown}), kCurvePass) << out.str();

    // A way down that stops too soon fails there, and says which way.
    std::string early = kUpDown;
    // The 8 characters "30\t1000\n" occur only on the way down; they become 30 with 0 rpm there.
    early.replace(early.find("30\t1000\n"), 8, "30\t0\n");
    const std::string stopsEarly = file("early.tsv", early);
    // With no tolerance the band is 10 % around 1000, i.e. 900..1100, and the failing row carries
    // "way": "down".
    EXPECT_EQ(run({stopsEarly, "--reference", upDown, "--json"}), kCurveFail);
    EXPECT_NE(
        out.str().find("{\"table\":" + std::string("\"") + stopsEarly +
                       "\",\"duty\":30,\"measured\":0,\"reference\":1000,\"allowed\":[900,1100],"
                       "\"way\":\"down\"}"),
        std::string::npos)
        << out.str();
    EXPECT_EQ(run({stopsEarly, "--reference", upDown}), kCurveFail);
    EXPECT_NE(
        out.str().find("  duty 30 % (way down): measured 0, allowed 900..1100 (reference 1000), "
                       "off by -1000 rpm (-100.0 %)\n"),
        std::string::npos)
        << out.str();

    // The plot's band: one per way of the reference.
    const std::string svg = (dir / "band.svg").string();
    // Drawn against an up/down reference, the plot has one band for the way up and one marked
    // down.
    EXPECT_EQ(run({upDown, "--reference", upDown, "-o", svg}), kCurvePass);
    std::ifstream in(svg);
    const std::string xml{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(xml.find("class=\"reference-band\""), std::string::npos);
    EXPECT_NE(xml.find("class=\"reference-band down\""), std::string::npos);
}

// An up-only reference judges an up/down table's way up only: the way down of a fan
// that stops is not held against the way up's speeds, and the text says so.
TEST_F(Fancurve, AnUpOnlyReferenceJudgesTheWayUpOnly) {
    const std::string upDown = file("ud.tsv", kUpDown);
    const std::string up = file("up.tsv",
                                "Duty(%)\tSpeed(rpm)\n0\t0\n10\t0\n20\t0\n30\t0\n40\t1200\n"
                                "60\t1600\n80\t2000\n100\t2400\n");
    // An up-only reference passes the table, and the text says the way down was not judged.
    EXPECT_EQ(run({upDown, "--reference", up}), kCurvePass) << out.str();
    EXPECT_NE(out.str().find("PASS\n  way down: not judged, the reference has no way down\n"),
              std::string::npos)
        << out.str();
    EXPECT_EQ(run({upDown, "--reference", up, "--json"}), kCurvePass) << out.str();
    EXPECT_NE(out.str().find("\"pass\":true,\"way_down_judged\":false"), std::string::npos)
        << out.str();
    // The way up is still judged.
    std::string slow = kUpDown;
    // The first "60\t1600\n" in kUpDown is on the way up, so this slows the way up to 1000 rpm,
    // which fails against 1600.
    slow.replace(slow.find("60\t1600\n"), 8, "60\t1000\n");
    EXPECT_EQ(run({file("slow.tsv", slow), "--reference", up}), kCurveFail) << out.str();
}

TEST_F(Fancurve, RowsThatDidNotSettleAreNamedMarkedAndFailSaySo) {
    const std::string settled =
        file("settled.tsv",
             "Duty(%)\tSpeed(rpm)\tReports\tSettled\n0\t600\t3\tyes\n50\t1500\t30\tno\n"
             "100\t2400\t4\tyes\n");
    EXPECT_EQ(run({settled}), kCurvePass);
    EXPECT_NE(out.str().find("  not settled: 50 %\n"), std::string::npos) << out.str();
    EXPECT_EQ(run({settled, "--json"}), kCurvePass);
    EXPECT_NE(out.str().find("\"not_settled\":[50]"), std::string::npos) << out.str();

    const std::string reference =
        file("ref.tsv", "Duty(%)\tSpeed(rpm)\n0\t600\n50\t1800\n100\t2400\n");
    EXPECT_EQ(run({settled, "--reference", reference}), kCurveFail);
    EXPECT_NE(
        out.str().find("  duty 50 %: measured 1500, allowed 1620..1980 (reference 1800), off by "
                       "-300 rpm (-16.7 %), and the speed had not settled\n"),
        std::string::npos)
        << out.str();

    const std::string svg = (dir / "settle.svg").string();
    EXPECT_EQ(run({settled, "-o", svg}), kCurvePass);
    std::ifstream in(svg);
    const std::string xml{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(xml.find("class=\"unsettled\""), std::string::npos);
    EXPECT_NE(xml.find(">not settled</text>"), std::string::npos);
    EXPECT_TRUE(wellFormed(xml));
}

// A speed that had not settled is no figure of the fan: a dip, a stop or a start made
// only of such rows is not reported, and the text says the figures leave them out.
TEST_F(Fancurve, RowsThatDidNotSettleAreLeftOutOfTheFigures) {
    // Both 50 % rows are unsettled. The 700 going up would be a dip between 1200 and 1900, and the
    // 0 going down would be a stop. Leaving those rows out leaves no dip and a fan that never
    // stops.
    const std::string table =
        file("dip.tsv",
             "Duty(%)\tSpeed(rpm)\tReports\tSettled\n0\t600\t9\tyes\n25\t1200\t9\tyes\n"
             "50\t700\t30\tno\n75\t1900\t9\tyes\n100\t2400\t9\tyes\n75\t1900\t9\tyes\n"
             "50\t0\t30\tno\n25\t1200\t9\tyes\n0\t600\t9\tyes\n");
    EXPECT_EQ(run({table}), kCurvePass);
    EXPECT_NE(out.str().find("  dips: none\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("  not settled: 50 % 50 %\n  (the figures leave out the rows that "
                             "did not settle)\n"),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("  stop duty (way down): none, the fan never stops\n"),
              std::string::npos)
        << out.str();
    EXPECT_EQ(run({table, "--json"}), kCurvePass);
    EXPECT_NE(out.str().find("\"dips\":[]"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("\"not_settled\":[50,50],\"figures_of_settled_rows_only\":true"),
              std::string::npos)
        << out.str();
}

TEST_F(Fancurve, SpeedsNoReportCanCarryAreRefusedNamingTheLine) {
    const std::string absurd =
        file("absurd.tsv", "Duty(%)\tSpeed(rpm)\n0\t600\n5\t18446744073709551000\n");
    EXPECT_EQ(run({absurd, "-o", (dir / "a.svg").string()}), kCurveUsage);
    EXPECT_NE(err.str().find(absurd + ":3: speed 18446744073709551000 is beyond what a report "
                                      "can carry (299999999970 rpm)"),
              std::string::npos)
        << err.str();
    EXPECT_FALSE(fs::exists(dir / "a.svg"));
}

// A long table draws what the plot's pixels can show, not every row, in whatever order
// its rows come: per way, sorted by duty, so the line never crosses the plot again and
// again. Its figures are still of every row, and PNG works wherever SVG does.
TEST_F(Fancurve, ALongTableInAnyOrderDrawsInBoundedSizeWithExactFigures) {
    // 2000 sweeps of 21 rows, 42000 rows in all. Each sweep is raised by (sweepNo % 7) * 5, from 0
    // to 30, so the highest rpm is 600 + 1800 + 30 = 2430.
    std::vector<std::pair<int, int>> rows;
    for (int sweepNo = 0; sweepNo < 2000; ++sweepNo)
        for (int i = 0; i <= 20; ++i) rows.emplace_back(i * 5, 600 + 90 * i + (sweepNo % 7) * 5);
    std::vector<std::pair<int, int>> shuffled = rows;
    // A fixed seed keeps the shuffled order the same on every run.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    const std::pair<const char*, const std::vector<std::pair<int, int>>*> cases[] = {
        {"appended sweeps", &rows}, {"shuffled rows", &shuffled}};
    for (const auto& [what, table] : cases) {
        SCOPED_TRACE(what);
        std::string text = "Duty(%)\tSpeed(rpm)\n";
        for (const auto& [duty, rpm] : *table)
            text += std::to_string(duty) + "\t" + std::to_string(rpm) + "\n";
        const std::string many = file("many.tsv", text);
        const std::string svg = (dir / "many.svg").string();
        out.str("");
        ASSERT_EQ(run({many, "-o", svg}), kCurvePass) << err.str();
        std::ifstream in(svg);
        const std::string xml{std::istreambuf_iterator<char>(in), {}};
        EXPECT_LT(xml.size(), 100000u) << "42000 rows";
        EXPECT_TRUE(wellFormed(xml));
        // One polyline whose points never go back to a lower duty.
        const std::size_t at = xml.find("points=\"");
        ASSERT_NE(at, std::string::npos);
        // Skips the 8 characters of points=" and reads the first polyline's x,y pairs. Each x must
        // be no lower than the one before.
        std::istringstream points(xml.substr(at + 8, xml.find('"', at + 8) - at - 8));
        double x = 0, y = 0, lastX = -1;
        char comma = 0;
        while (points >> x >> comma >> y) {
            EXPECT_GE(x, lastX);
            lastX = x;
        }
        EXPECT_NE(out.str().find("  highest rpm: 2430\n"), std::string::npos) << out.str();
        // Only in appended order is the last 0 % row the one from sweep 1999. 1999 % 7 = 4, so it
        // reads 600 + 4 * 5 = 620.
        if (table == &rows) {
            EXPECT_NE(out.str().find("  rpm at 0 %: 620\n"), std::string::npos) << "the last 0 %";
        }
        const std::string png = (dir / "many.png").string();
        EXPECT_EQ(run({many, "-o", png}), kCurvePass) << err.str();
        // A PNG of some size is written from the same long table.
        EXPECT_GT(fs::file_size(png), 1000u);
    }
    // An ordinary table keeps its polyline through every point.
    const std::string svg = (dir / "one.svg").string();
    const std::string one = file("one.tsv", sweep(600, 90));
    EXPECT_EQ(run({one, "-o", svg}), kCurvePass);
    std::ifstream again(svg);
    const std::string plain{std::istreambuf_iterator<char>(again), {}};
    // A 21-row table is not thinned: its polyline and all 21 point marks remain.
    EXPECT_NE(plain.find("<polyline"), std::string::npos);
    std::size_t points = 0;
    for (std::size_t p = 0; (p = plain.find("class=\"point\"", p)) != std::string::npos; ++p)
        ++points;
    EXPECT_EQ(points, 21u);
}

TEST_F(Fancurve, BadInputOrOptionsWriteNothing) {
    const std::string bad = file("bad.tsv", "Duty(%)\tSpeed(rpm)\n0\t600\n5\tfast\n");
    const std::string svg = (dir / "out.svg").string();
    // The parse error leaves no plot behind, and stderr holds exactly the one message.
    EXPECT_EQ(run({bad, "-o", svg}), kCurveUsage);
    EXPECT_EQ(err.str(), "fancurve: " + bad + ":3: speed \"fast\" is not a whole number\n");
    EXPECT_FALSE(fs::exists(svg));
    // Each of these is a usage error: no arguments, a tolerance that is not a number, an unknown
    // option, a missing file.
    EXPECT_EQ(run({}), kCurveUsage);
    EXPECT_EQ(run({bad, "--tolerance", "ten"}), kCurveUsage);
    EXPECT_EQ(run({bad, "--frobnicate"}), kCurveUsage);
    EXPECT_EQ(run({(dir / "absent.tsv").string()}), kCurveUsage);
    // --help succeeds and prints the usage text to standard output.
    EXPECT_EQ(run({"--help"}), kCurvePass);
    EXPECT_EQ(out.str().rfind("Usage: fancurve", 0), 0u);
}

// Every usage error names what was wrong, points to --help and writes nothing.
TEST_F(Fancurve, CommandLineErrorsNameTheArgument) {
    const std::string table = file("fan.tsv", sweep(600, 90));
    const std::string plot = (dir / "plot.png").string();
    // Each case holds the arguments and the exact message that must follow "fancurve: " on stderr.
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{table, "-o", (dir / "plot.jpg").string()},
         "-o takes a file ending in .svg, .png or .pdf, not '" + (dir / "plot.jpg").string() + "'"},
        {{table, "--tolerance", "5"},
         "--tolerance takes N% or Nrpm (for example 10% or 150rpm), not '5'"},
        {{table, "--reference"}, "--reference needs a file: the table to compare with"},
        {{table, "--titel", "x"}, "unknown option '--titel'; did you mean --title?"},
        {{table, "--label", "a", "--label", "b"}, "--label given 2 times for 1 table"},
        {{"-o", plot},
         "no table given: name one or more files written by Dutyramp (- reads "
         "standard input)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.args), kCurveUsage) << c.error;
        // Every usage error ends with the hint line, and nothing goes to standard output.
        EXPECT_EQ(err.str(), "fancurve: " + c.error + "\nTry 'fancurve --help'.\n");
        EXPECT_EQ(out.str(), "");
    }
    // The -o plot.png case had no table, and no plot was created.
    EXPECT_FALSE(fs::exists(plot));
    // Options stand anywhere, and -V and -h work.
    EXPECT_EQ(run({"--json", table, "--tolerance", "5%"}), kCurvePass);
    EXPECT_EQ(out.str().rfind("{\"tables\":[", 0), 0u);
    EXPECT_EQ(run({table, "-V"}), kCurvePass);
    // FANBENCH_VERSION is a string literal joined with the ones around it at compile time.
    EXPECT_EQ(out.str(), "fancurve " FANBENCH_VERSION "\n");
}

std::string readFile(const std::string& path) {
    // Binary mode keeps PNG and PDF bytes exactly as written.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// One drawing, three formats: the suffix chooses, and PNG and PDF are real images.
TEST_F(Fancurve, PlotsAsSvgPngOrPdfByTheSuffix) {
    const std::string table = file("fan.tsv", sweep(600, 90));
    // The upper-case .PNG shows that the suffix is matched whatever its case.
    for (const char* name : {"p.svg", "p.PNG", "p.pdf"}) {
        const std::string path = (dir / name).string();
        ASSERT_EQ(run({table, "-o", path}), kCurvePass) << err.str();
        const std::string bytes = readFile(path);
        const std::string suffix = fs::path(name).extension().string();
        if (suffix == ".svg") {
            EXPECT_TRUE(wellFormed(bytes));
        } else if (suffix == ".PNG") {
            ASSERT_GT(bytes.size(), 24u);
            // Every PNG begins with this fixed 8-byte signature.
            EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
            // IHDR: twice the SVG's size.
            auto be32 = [&](std::size_t at) {
                return (static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) << 24) |
                       (static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
                       (static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
                       static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 3]));
            };
            // Exactly twice 440 high and more than twice 500 wide.
            EXPECT_EQ(be32(20), 2u * 440u);
            EXPECT_GT(be32(16), 2u * 500u);
        } else {
            EXPECT_EQ(bytes.rfind("%PDF-", 0), 0u);
            EXPECT_NE(bytes.find("%%EOF"), std::string::npos);
            // The drawing's own size in points, with half an inch of margin all round.
            const std::size_t box = bytes.find("/MediaBox [ 0 0 ");
            ASSERT_NE(box, std::string::npos);
            double w = 0, h = 0;
            // sscanf must read both numbers, or the width and height checks would test zeros.
            ASSERT_EQ(std::sscanf(bytes.c_str() + box, "/MediaBox [ 0 0 %lf %lf", &w, &h), 2);
            // 440 pixels at 0.75 points each is 330 points, plus 36 points of margin on each side:
            // 402.
            EXPECT_DOUBLE_EQ(h, 440 * 0.75 + 72);
            EXPECT_GT(w, 500 * 0.75 + 72);
        }
    }
}

// With a reference: the title, the labels, the band with its tolerance, the rows outside
// it ringed, and the verdict above the plot.
TEST_F(Fancurve, APlotForAReportCarriesTitleLabelsBandAndVerdict) {
    const std::string good = file("good.tsv", sweep(600, 90));
    const std::string slow = file("slow.tsv", sweep(400, 90));
    const std::string svg = (dir / "r.svg").string();
    // The single --label goes to the first table, slow; good keeps its path as its label. The
    // angle brackets in the title must come out escaped.
    EXPECT_EQ(run({slow, good, "--reference", good, "--tolerance", "150rpm", "-o", svg, "--title",
                   "NF-A12 <batch 7>", "--label", "sample 1"}),
              kCurveFail);
    const std::string xml = readFile(svg);
    EXPECT_TRUE(wellFormed(xml));
    EXPECT_NE(xml.find(">NF-A12 &lt;batch 7&gt;</text>"), std::string::npos);
    EXPECT_NE(xml.find(">sample 1</text>"), std::string::npos);      // the label given
    EXPECT_NE(xml.find(">" + good + "</text>"), std::string::npos);  // the default label
    EXPECT_NE(xml.find(">" + good + " \u00b1 150rpm (band)</text>"), std::string::npos);
    EXPECT_NE(xml.find(">FAIL within 150rpm</text>"), std::string::npos);
    // 400 + 90 i against 600 + 90 i: every row is 200 rpm off, each ringed once.
    std::size_t rings = 0;
    for (std::size_t at = 0; (at = xml.find("class=\"outside\"", at)) != std::string::npos; ++at)
        ++rings;
    EXPECT_EQ(rings, 21u);
    EXPECT_NE(xml.find(">outside the band</text>"), std::string::npos);

    // With no --tolerance the verdict reads within 10 %, and a passing plot rings no points.
    EXPECT_EQ(run({good, "--reference", good, "-o", svg}), kCurvePass);
    const std::string passing = readFile(svg);
    EXPECT_NE(passing.find(">PASS within 10%</text>"), std::string::npos);
    EXPECT_EQ(passing.find("class=\"outside\""), std::string::npos);
}

// A title of 120 characters goes on several lines within the page, and the verdict has a
// line of its own under it: their boxes never overlap, nothing leaves the page.
TEST_F(Fancurve, ALongTitleAndTheVerdictNeverOverlap) {
    const std::string good = file("good.tsv", sweep(600, 90));
    const std::string slow = file("slow.tsv", sweep(400, 90));
    const std::string svg = (dir / "t.svg").string();
    const std::string title =
        "NF-A12 serial F001 vs golden F002, lot 7, measured on bench 3 after 48 h burn-in at "
        "40 C, second sample of the day, fan2";
    ASSERT_EQ(title.size(), 120u);
    EXPECT_EQ(run({slow, "--reference", good, "-o", svg, "--title", title}), kCurveFail);
    const std::string xml = readFile(svg);
    // Returns the number in the first attribute of that name at or after from.
    const auto number = [&xml](std::size_t from, const std::string& attribute) {
        const std::size_t at = xml.find(attribute + "=\"", from) + attribute.size() + 2;
        return std::stod(xml.substr(at, xml.find('"', at) - at));
    };
    const double width = number(xml.find("<svg"), "width");
    const double height = number(xml.find("<svg"), "height");
    // Each text's box: some 9 pixels a character at 15 pixels bold, 15 pixels high.
    struct Box {
        double left, top, right, bottom;
    };
    std::vector<Box> boxes;
    std::string words;
    // Title lines come first, joined with spaces to rebuild the title; then the verdict line or
    // lines.
    for (const std::string cls : {"title", "verdict"}) {
        for (std::size_t at = 0;
             (at = xml.find("<text class=\"" + cls + "\"", at)) != std::string::npos; ++at) {
            const double x = number(at, "x"), y = number(at, "y");
            const std::size_t start = xml.find('>', at) + 1;
            const std::string text = xml.substr(start, xml.find('<', start) - start);
            if (cls == "title") words += (words.empty() ? "" : " ") + text;
            // Each box runs from 15 above the baseline to 4 below it, 9 pixels per character wide.
            boxes.push_back({x, y - 15, x + 9.0 * static_cast<double>(text.size()), y + 4});
        }
    }
    EXPECT_EQ(words, title) << "the whole title, in order";
    ASSERT_GE(boxes.size(), 3u) << "two title lines at least, and the verdict";
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const Box& b = boxes[i];
        EXPECT_GE(b.left, 0);
        EXPECT_GE(b.top, 0);
        EXPECT_LE(b.right, width) << i;
        EXPECT_LE(b.bottom, height) << i;
        for (std::size_t j = i + 1; j < boxes.size(); ++j) {
            const Box& c = boxes[j];
            // Two boxes are apart when one lies wholly above, below, left of or right of the
            // other. Edges that only touch count as apart.
            const bool apart =
                b.bottom <= c.top || c.bottom <= b.top || b.right <= c.left || c.right <= b.left;
            EXPECT_TRUE(apart) << "boxes " << i << " and " << j;
        }
    }
}

TEST_F(Fancurve, HostileNamesGiveWellFormedSvgAndValidJson) {
    // A name with a control character and a byte that is not UTF-8.
    const std::string odd = file(std::string("t\x01"
                                             "ab\xFF"
                                             "le.tsv"),
                                 sweep(600, 90));
    const std::string svg = (dir / "odd.svg").string();
    ASSERT_EQ(run({odd, "-o", svg, "--json"}), kCurvePass);
    std::ifstream in(svg, std::ios::binary);
    const std::string xml{std::istreambuf_iterator<char>(in), {}};
    EXPECT_TRUE(wellFormed(xml));
    EXPECT_EQ(xml.find('\x01'), std::string::npos);
    EXPECT_EQ(xml.find('\xFF'), std::string::npos);
    EXPECT_NE(xml.find("t\xEF\xBF\xBD"
                       "ab\xEF\xBF\xBD"
                       "le.tsv"),
              std::string::npos);  // U+FFFD
    EXPECT_NE(out.str().find("t\\u0001ab\xEF\xBF\xBD"
                             "le.tsv"),
              std::string::npos)
        << out.str();
}

TEST_F(Fancurve, ErrorsShowAShortEscapedExcerptOfTheTable) {
    // A data line of control bytes and 100000 more characters. The error must show those bytes as
    // \x escapes, never raw, and cut the excerpt so the message stays under 400 characters.
    const std::string line = "\x1B]0;owned\x07" + std::string(100000, 'x');
    const std::string bad = file("bad.tsv", "Duty(%)\tSpeed(rpm)\n" + line + "\n");
    EXPECT_EQ(run({bad}), kCurveUsage);
    EXPECT_EQ(err.str().find('\x1B'), std::string::npos);
    EXPECT_NE(err.str().find("\\x1B]0;owned\\x07xxx"), std::string::npos) << err.str();
    EXPECT_LT(err.str().size(), 400u);
}

TEST_F(Fancurve, OutputOptionsAndTolerancesThatMeanNothingAreRefused) {
    const std::string table = file("fan.tsv", sweep(600, 90));
    // Refused: a huge, non-numeric, infinite or negative percentage, one over 1000 %, 2e6rpm and a
    // bare sign. Exactly 1000 % is accepted.
    for (const char* t : {"1e308%", "nan%", "inf%", "-5%", "1001%", "2e6rpm", "%"})
        EXPECT_EQ(run({table, "--tolerance", t}), kCurveUsage) << t;
    EXPECT_EQ(run({table, "--tolerance", "1000%"}), kCurvePass);
    // An empty output name is a usage error.
    EXPECT_EQ(run({table, "-o", ""}), kCurveUsage);

    // "-o -": the plot alone on standard output, the figures on standard error.
    EXPECT_EQ(run({table, "-o", "-"}), kCurvePass);
    EXPECT_EQ(out.str().rfind("<?xml", 0), 0u);
    EXPECT_TRUE(wellFormed(out.str()));
    EXPECT_NE(err.str().find("rpm at 0 %: 600"), std::string::npos);
    // "-" is read as standard output, not as a file of that name.
    EXPECT_FALSE(fs::exists("-"));
}

TEST_F(Fancurve, ThePlotFileKeepsItsLinkModeAndNeighbours) {
    // The input is named like plot.svg with .tmp added, the name the first test checks is absent
    // after a plot is written; this input must survive the run.
    const std::string table = file("plot.svg.tmp", sweep(600, 90));  // an input by that name
    file("shared.svg", "old");
    // Mode 0600 on the link's target, which must still be 0600 after the plot is written through
    // the link.
    fs::permissions(dir / "shared.svg", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink("shared.svg", dir / "plot.svg");
    ASSERT_EQ(run({table, "-o", (dir / "plot.svg").string()}), kCurvePass) << err.str();
    EXPECT_TRUE(fs::is_symlink(dir / "plot.svg"));
    EXPECT_GT(fs::file_size(dir / "shared.svg"), 1000u);
    EXPECT_EQ(fs::status(dir / "shared.svg").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(fs::exists(table));  // its own input is not swept away

    // With the target read-only, the run fails with status kCurveFail and says it cannot write.
    fs::permissions(dir / "shared.svg", fs::perms::owner_read);
    EXPECT_EQ(run({table, "-o", (dir / "plot.svg").string()}), kCurveFail);
    EXPECT_NE(err.str().find("cannot write"), std::string::npos);
}

TEST(FancurveOutput, AFullDiskIsAnErrorNotAnEmptySuccess) {
    const char* args[] = {"fancurve", "-"};
    std::istringstream in(sweep(600, 90));
    // Writes to /dev/full fail with no space left, so the output stream goes bad. The run must
    // return kCurveFail with a write error, not succeed having written nothing.
    std::ofstream full("/dev/full");
    std::ostringstream err;
    EXPECT_EQ(runFancurve(args, in, full, err), kCurveFail);
    EXPECT_EQ(err.str().rfind("write error: ", 0), 0u) << err.str();
}

}  // namespace
}  // namespace fanbench::curve
