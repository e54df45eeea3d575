#include "sweep/sweep_sequencer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "sweep/console.h"
#include "sweep/dutyramp.h"

namespace fanbench::sweep {
namespace {

// Collects what a FILE* received.
class CapturedFile {
  public:
    CapturedFile() : file_(std::tmpfile()) {}
    ~CapturedFile() { std::fclose(file_); }
    std::FILE* get() const { return file_; }
    std::string text() const {
        std::fflush(file_);
        std::string out;
        std::rewind(file_);
        for (int c; (c = std::fgetc(file_)) != EOF;) out.push_back(static_cast<char>(c));
        return out;
    }

  private:
    std::FILE* file_;
};

struct Harness {
    CapturedFile progress, table;
    std::vector<std::uint8_t> sent;
    SweepSequencer sequencer;
    explicit Harness(int waitSec)
        : sequencer(
              waitSec, [this](std::uint8_t b) { sent.push_back(b); }, progress.get(), table.get()) {
    }
    void report(std::uint8_t duty, std::uint64_t count) {
        const auto frame = protocol::encodeReport({protocol::kFanType4Pin, duty, count});
        sequencer.onFrame(frame);
    }
};

TEST(SweepSequencer, MeasuresEveryWaitSecReportsAndCommandsTheNextDuty) {
    Harness h(2);
    h.sequencer.commandFirstDuty();
    h.report(0, 20);
    h.report(0, 21);  // the second report is the measurement
    h.report(1, 30);
    EXPECT_EQ(h.progress.text(), "Set Duty   0% ** 630rpm\nSet Duty   5% *");
    EXPECT_EQ(h.table.text(), "0\t630\n");
    EXPECT_EQ(h.sent, (std::vector<std::uint8_t>{0x80, 0x81}));
    EXPECT_EQ(h.sequencer.step(), 2);
}

TEST(SweepSequencer, AfterTheLastRowNothingMoreIsCommandedOrPrinted) {
    for (const bool upDown : {false, true}) {
        CapturedFile progress, table;
        std::vector<std::uint8_t> sent;
        SweepSequencer sequencer(1, [&](std::uint8_t b) { sent.push_back(b); }, progress.get(),
                                 table.get(), {}, {.upDown = upDown});
        sequencer.commandFirstDuty();
        const std::vector<int> schedule = dutySchedule({.upDown = upDown});
        for (const int duty : schedule)
            sequencer.onFrame(protocol::encodeReport(
                {protocol::kFanType4Pin, static_cast<std::uint8_t>(duty), 10}));
        EXPECT_TRUE(sequencer.finished());
        const std::string progressAtEnd = progress.text(), tableAtEnd = table.text();
        // A fast tester's reports keep coming until the run loop notices the end.
        for (int i = 0; i < 50; ++i)
            sequencer.onFrame(protocol::encodeReport({protocol::kFanType4Pin, 0, 11}));
        EXPECT_EQ(sent.size(), schedule.size());
        EXPECT_EQ(progress.text(), progressAtEnd);
        EXPECT_EQ(table.text(), tableAtEnd);
        EXPECT_EQ(std::count(tableAtEnd.begin(), tableAtEnd.end(), '\n'), upDown ? 41 : 21);
        EXPECT_TRUE(progressAtEnd.ends_with(" 300rpm\n")) << progressAtEnd;
    }
}

// Reports that piled up while the sweep could not read (its output held) were measured
// at the duty before: each one that was already in when a duty went out is skipped.
TEST(SweepSequencer, ReportsWaitingWhenADutyWentOutAreNoMeasurementOfIt) {
    CapturedFile progress, table;
    std::vector<std::uint8_t> sent;
    seriallink::ReceiveWorker::Received line;  // what the fake line has fed and delivered
    SweepSequencer sequencer(
        1, [&](std::uint8_t b) { sent.push_back(b); }, progress.get(), table.get(), {}, {},
        [&] { return line; });
    sequencer.commandFirstDuty();
    auto report = [&](std::uint8_t duty, std::uint64_t count) {
        line.fed += 16;
        line.arrived = std::max(line.arrived, line.fed);
        sequencer.onFrame(protocol::encodeReport({protocol::kFanType4Pin, duty, count}));
    };
    report(0, 20);            // 0 % measured, 5 % commanded
    line.arrived += 16 * 10;  // ten reports pile up at 5 % while the output is held
    report(1, 23);            // the first of them: sent after the 5 % command, so counted
    for (int i = 0; i < 9; ++i) report(1, 23);  // in before the 10 % command: skipped
    report(2, 26);                              // sent after it: the 10 % row
    EXPECT_EQ(table.text(), "0\t600\n5\t690\n10\t780\n");
    EXPECT_EQ(sent, (std::vector<std::uint8_t>{0x80, 0x81, 0x82, 0x83}));
    EXPECT_EQ(progress.text(),
              "Set Duty   0% * 600rpm\nSet Duty   5% * 690rpm\nSet Duty  10% * 780rpm\n"
              "Set Duty  15% ");
    EXPECT_EQ(sequencer.reportsAccepted(), 12u);  // the silence hint still sees them all
}

TEST(SweepSequencer, StatsRowsCarryMinMaxAndMedianOfTheStepsReports) {
    CapturedFile progress, table;
    SweepSequencer sequencer(4, [](std::uint8_t) {}, progress.get(), table.get(), {},
                             {.stats = true});
    sequencer.commandFirstDuty();
    for (const std::uint64_t count : {25u, 20u, 31u, 22u})  // 750, 600, 930, 660 rpm
        sequencer.onFrame(protocol::encodeReport({protocol::kFanType4Pin, 0, count}));
    for (const std::uint64_t count : {40u, 40u, 41u, 39u})  // the next step starts afresh
        sequencer.onFrame(protocol::encodeReport({protocol::kFanType4Pin, 1, count}));
    // Even count: the median is the mean of the middle two (660 and 750), rounded down;
    // the speed column stays the step's last report.
    EXPECT_EQ(table.text(), "0\t660\t600\t930\t705\n5\t1170\t1170\t1230\t1200\n");
    EXPECT_EQ(sweeptable::tableHeader(tableColumns({.stats = true})),
              "Duty(%)\tSpeed(rpm)\tMin(rpm)\tMax(rpm)\tMedian(rpm)");
    EXPECT_EQ(sweeptable::tableHeader(tableColumns({})), "Duty(%)\tSpeed(rpm)");
}

// With settling, a step ends when the settle rule says the fan has settled (its speed
// is then the rule's) or after settleMax reports, marked, with the mean of the last
// WaitSec reports; a report still showing another duty counts towards the limit but
// tells nothing of the commanded duty's speed.
TEST(SweepSequencer, SettlingEndsAStepOnTheRulesWord) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::uint64_t>> reports;  // duty index, tach count
        std::string row;                                     // empty: settled at 3000 rpm
    };
    const Case cases[] = {
        {"a steady fan settles at its speed",
         std::vector<std::pair<int, std::uint64_t>>(30, {0, 100}), ""},
        {"still rising at the limit",
         {{0, 10}, {0, 20}, {0, 30}, {0, 40}, {0, 50}, {0, 60}},
         "0\t1650\t6\tno"},
        {"lagging duty does not settle it",
         {{1, 100}, {0, 100}, {0, 100}, {0, 100}, {0, 100}, {0, 100}},
         "0\t3000\t6\tno"},
    };
    for (const Case& c : cases) {
        CapturedFile progress, table;
        const int settleMax = static_cast<int>(c.reports.size());
        SweepSequencer sequencer(2, [](std::uint8_t) {}, progress.get(), table.get(), {},
                                 {.settle = true, .settleMax = settleMax});
        sequencer.commandFirstDuty();
        std::size_t sent = 0;
        for (const auto& [duty, count] : c.reports) {
            sequencer.onFrame(protocol::encodeReport(
                {protocol::kFanType4Pin, static_cast<std::uint8_t>(duty), count}));
            ++sent;
            if (sequencer.step() == 2) break;
        }
        EXPECT_EQ(sequencer.step(), 2) << c.name;
        const std::string row =
            c.row.empty() ? "0\t3000\t" + std::to_string(sent) + "\tyes" : c.row;
        EXPECT_EQ(table.text(), row + "\n") << c.name;
        if (c.row.empty()) {
            EXPECT_LT(sent, c.reports.size()) << c.name;
        }
        // The progress line shows the row's speed.
        const std::string speed = row.substr(2, row.find('\t', 2) - 2);
        EXPECT_EQ(progress.text(),
                  "Set Duty   0% " + std::string(sent, '*') + " " + speed + "rpm\nSet Duty   5% ")
            << c.name;
    }
    EXPECT_EQ(sweeptable::tableHeader(tableColumns({.stats = true, .settle = true})),
              "Duty(%)\tSpeed(rpm)\tMin(rpm)\tMax(rpm)\tMedian(rpm)\tReports\tSettled");
}

// The settled speed is the readings' level beyond a count's resolution; the spread is of
// the step's last WaitSec reports.
TEST(SweepSequencer, SettledSpeedIsTheMeanAndStatsAreOfTheLastWaitSecReports) {
    CapturedFile progress, table;
    SweepSequencer sequencer(3, [](std::uint8_t) {}, progress.get(), table.get(), {},
                             {.stats = true, .settle = true, .settleMax = 60});
    sequencer.commandFirstDuty();
    for (int i = 0; i < 60 && sequencer.step() == 1; ++i)
        sequencer.onFrame(protocol::encodeReport(
            {protocol::kFanType4Pin, 0, static_cast<std::uint64_t>(i % 2 == 0 ? 33 : 34)}));
    int duty = 0, rpm = 0, min = 0, max = 0, median = 0, reports = 0;
    char settled[8] = {};
    ASSERT_EQ(std::sscanf(table.text().c_str(), "%d\t%d\t%d\t%d\t%d\t%d\t%7s", &duty, &rpm, &min,
                          &max, &median, &reports, settled),
              7)
        << table.text();
    EXPECT_NEAR(rpm, 1005, 5) << table.text();
    EXPECT_EQ(min, 990);
    EXPECT_EQ(max, 1020);
    EXPECT_STREQ(settled, "yes");
}

TEST(SweepSequencer, SpreadOfOddEvenAndHugeCounts) {
    const struct {
        std::vector<std::uint64_t> values;
        std::uint64_t min, max, median;
    } cases[] = {
        {{42}, 42, 42, 42},
        {{3, 1, 2}, 1, 3, 2},
        {{1, 2}, 1, 2, 1},                                  // 1.5 rounded down
        {{~0ULL, ~0ULL - 1}, ~0ULL - 1, ~0ULL, ~0ULL - 1},  // no overflow in the mean
    };
    for (const auto& c : cases) {
        const Spread s = spreadOf(c.values);
        EXPECT_EQ(s.min, c.min);
        EXPECT_EQ(s.max, c.max);
        EXPECT_EQ(s.median, c.median);
    }
}

// A slow or blocked terminal must not hold back the fan: each duty command goes out
// before anything of its step is printed, and a failed table row stops the commands.
TEST(SweepSequencer, CommandsTheNextDutyBeforePrintingAndNothingAfterAFailedRow) {
    CapturedFile progress;
    std::FILE* unwritable = std::fopen("/dev/null", "r");
    ASSERT_NE(unwritable, nullptr);
    std::vector<std::string> printedAtSend;
    SweepSequencer sequencer(
        1,
        [&](std::uint8_t) {
            printedAtSend.push_back(progress.text());
            std::fseek(progress.get(), 0, SEEK_END);
        },
        progress.get(), unwritable);
    sequencer.commandFirstDuty();
    sequencer.onFrame(protocol::encodeReport({protocol::kFanType4Pin, 0, 40}));
    sequencer.onFrame(protocol::encodeReport({protocol::kFanType4Pin, 1, 40}));
    EXPECT_EQ(printedAtSend, (std::vector<std::string>{"", "Set Duty   0% "}));
    EXPECT_NE(sequencer.tableError(), 0);
    EXPECT_EQ(progress.text(), "Set Duty   0% * 1200rpm\n");
    std::fclose(unwritable);
}

TEST(SweepSequencer, PrintsTheReportedDutyAndFullTenDigitSpeeds) {
    Harness h(1);
    h.sequencer.commandFirstDuty();
    h.report(33, 9999999999ULL);  // a tester that reports an out-of-range duty
    EXPECT_EQ(h.table.text(), "165\t299999999970\n");
}

TEST(SweepSequencer, AReportBeforeTheFirstDutyCommandWaitsForIt) {
    Harness h(1);
    std::thread early([&] { h.report(0, 40); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(h.progress.text(), "");
    h.sequencer.commandFirstDuty();
    early.join();
    EXPECT_EQ(h.progress.text(), "Set Duty   0% * 1200rpm\nSet Duty   5% ");
    EXPECT_EQ(h.sent, (std::vector<std::uint8_t>{0x80, 0x81}));
}

// Started from Explorer, the console is Dutyramp's alone and closes with it: only then,
// and only after a usage error or a failure, it waits for Enter.
TEST(OwnConsole, HeldOpenOnlyWhenNobodyElseShowsTheText) {
    const struct {
        unsigned attached;
        bool console;
        int status;
        bool held;
    } cases[] = {
        {1, true, 2, true},  {1, true, 1, true},   {1, true, 0, false},  {1, true, 130, false},
        {2, true, 2, false}, {1, false, 2, false}, {0, false, 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shouldHoldConsole(c.attached, c.console, c.status), c.held)
            << c.attached << " " << c.console << " " << c.status;
}

}  // namespace
}  // namespace fanbench::sweep
