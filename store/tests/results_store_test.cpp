// The store itself over SQLite: a run written as it goes reads back whole, run ids are
// found by any unique beginning, and a store it cannot use is named and left alone.

#include "store/results_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include "scratch_folder.h"
#include "store/run_journal.h"
#include "store_checks.h"
#include "sweeptable/measurement_rows.h"

namespace fanbench::store {
namespace {

namespace fs = std::filesystem;

class StoreFile : public ::testing::Test {
  protected:
    std::string url() const { return "sqlite:" + (dir / "runs.sqlite").string(); }
    static std::string bytesOf(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    testsupport::ScratchFolder scratch{"fanbench-store"};
    const fs::path dir = scratch.path();
};

TableRow plainRow(int duty, std::uint64_t rpm) {
    TableRow row;
    row.duty = duty;
    row.rpm = rpm;
    return row;
}

RunRecord sampleRun(const std::string& fan, std::int64_t startedMs) {
    RunRecord r;
    r.id = newRunId();
    r.fan = fan;
    r.model = "NF-A12";
    r.note = "lot 7, \"quoted\"";
    r.startedMs = startedMs;
    r.host = "bench-1";
    r.comPort = 3;
    r.device = "/home/u/.config/fanbench/ports/com3";
    r.linkTarget = "/dev/ttyUSB0";
    r.usbIdentity = "0403:6001 A1234567";
    r.version = "1.0.0.1";
    r.waitSec = 3;
    r.upDown = true;
    r.stats = true;
    r.settle = true;
    r.settleMax = 30;
    return r;
}

TEST_F(StoreFile, ARunWrittenAsItGoesReadsBackWhole) {
    auto opened = ResultsStore::open(url());
    ASSERT_TRUE(opened) << opened.failure().reason;
    std::unique_ptr<ResultsStore> store = opened.take();
    const RunRecord run = sampleRun("A1", 1'700'000'000'000);
    ASSERT_EQ(said(store->beginRun(run)), "");
    const TableRow rows[] = {
        {.rpm = 600,
         .spread = sweeptable::Spread{570, 630, 600},
         .reports = 3,
         .duty = 0,
         .settled = true},
        {.rpm = 690,
         .spread = sweeptable::Spread{660, 720, 690},
         .reports = 30,
         .duty = 5,
         .settled = false},
        plainRow(10, 299999999970ULL),
    };
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(said(store->addRow(run.id, RunKind::Sweep, i, rows[i])), "");

    RunRecord back;
    Result<RunRecord> loaded = store->load(run.id);
    ASSERT_EQ(said(loaded), "");
    back = loaded.take();
    EXPECT_EQ(back.outcome, RunEnd::Recording) << "until its end is written";
    ASSERT_EQ(said(store->endRun(run.id, RunEnd::Signal, 15, 1'700'000'060'000)), "");
    loaded = store->load(run.id);
    ASSERT_EQ(said(loaded), "");
    back = loaded.take();
    EXPECT_EQ(back.outcome, RunEnd::Signal);
    EXPECT_EQ(back.signal, 15);
    EXPECT_EQ(back.endedMs, 1'700'000'060'000);
    EXPECT_EQ(back.note, run.note);
    EXPECT_EQ(back.usbIdentity, run.usbIdentity);
    EXPECT_EQ(back.linkTarget, run.linkTarget);
    EXPECT_TRUE(back.upDown && back.stats && back.settle);
    EXPECT_EQ(back.settleMax, 30);
    ASSERT_EQ(back.table.rows.size(), 3u);
    EXPECT_EQ(back.table.rows[1].spread->median, 690u);
    EXPECT_EQ(back.table.rows[1].settled, false);
    EXPECT_EQ(back.table.rows[2].rpm, 299999999970ULL);
    EXPECT_FALSE(back.table.rows[2].spread);

    // Listing: newest first, filtered.
    RunRecord later = sampleRun("B2", 1'700'000'100'000);
    later.model = "other";
    Result<bool> added = store->insertRun(later);
    ASSERT_EQ(said(added), "");
    EXPECT_TRUE(added.value());
    added = store->insertRun(later);
    ASSERT_EQ(said(added), "");
    EXPECT_FALSE(added.value()) << "a run id already there is left as it is";
    std::vector<RunSummary> runs;
    auto list = [&store, &runs](const RunFilter& filter) {
        Result<std::vector<RunSummary>> listed = store->list(filter);
        if (listed) runs = listed.value();
        return said(listed);
    };
    ASSERT_EQ(list({}), "");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].fan, "B2");
    EXPECT_EQ(runs[1].rows, 3);
    RunFilter byModel;
    byModel.model = "NF-A12";
    ASSERT_EQ(list(byModel), "");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].id, run.id);
    RunFilter since;
    since.sinceMs = 1'700'000'050'000;
    ASSERT_EQ(list(since), "");
    EXPECT_EQ(runs.size(), 1u);
}

TEST_F(StoreFile, RunIdsAreFoundByAnyUniqueBeginning) {
    auto opened = ResultsStore::open(url());
    ASSERT_TRUE(opened) << opened.failure().reason;
    std::unique_ptr<ResultsStore> store = opened.take();
    RunRecord a = sampleRun("A", 1), b = sampleRun("B", 2);
    a.id = "0123abcd-0000-4000-8000-000000000001";
    b.id = "0123abce-0000-4000-8000-000000000002";
    ASSERT_EQ(said(store->insertRun(a)), "");
    ASSERT_EQ(said(store->insertRun(b)), "");
    EXPECT_EQ(said(store->resolve("0123abcd")), "");
    EXPECT_EQ(store->resolve("0123abcd").value(), a.id);
    EXPECT_EQ(said(store->resolve("0123ABCD-0")), "") << "as typed from a printout";
    EXPECT_EQ(store->resolve("0123ABCD-0").value(), a.id);
    EXPECT_NE(said(store->resolve("0123")).find("several runs"), std::string::npos);
    EXPECT_NE(said(store->resolve("fff")).find("no run"), std::string::npos);
    EXPECT_NE(said(store->resolve("x'; DROP")).find("is not a run id"), std::string::npos);
    EXPECT_EQ(shortIds({a.id, b.id}), (std::vector<std::string>{"0123abcd", "0123abce"}));
    EXPECT_EQ(shortIds({a.id}), (std::vector<std::string>{"0123abc"}));

    std::set<std::string> ids;
    for (int i = 0; i < 1000; ++i) ids.insert(newRunId());
    EXPECT_EQ(ids.size(), 1000u);
    EXPECT_EQ(newRunId()[14], '4') << "a version 4 UUID";
}

// A store of the first schema: a command that only reads says it must be brought up to
// date; a command that writes does it, and every run is still there.
TEST_F(StoreFile, AnOlderStoreIsMigratedOnlyByACommandThatWrites) {
    const RunRecord run = sampleRun("M1", 1'700'000'000'000);
    {
        auto store = ResultsStore::open(url());
        ASSERT_TRUE(store);
        ASSERT_EQ(said(store.value()->insertRun(run)), "");
    }
    {
        Result<std::unique_ptr<Database>> opened = openSqlite((dir / "runs.sqlite").string());
        ASSERT_EQ(said(opened), "");
        std::unique_ptr<Database> db = opened.take();
        for (const char* sql :
             {"ALTER TABLE runs DROP COLUMN imported_ms", "ALTER TABLE runs DROP COLUMN kind",
              "ALTER TABLE runs DROP COLUMN setup", "ALTER TABLE runs DROP COLUMN findings",
              "ALTER TABLE run_rows DROP COLUMN time_tenths",
              "ALTER TABLE run_rows DROP COLUMN starts", "UPDATE fanbench_schema SET version = 1"})
            ASSERT_EQ(said(db->exec(sql)), "") << sql;
    }
    auto reading = ResultsStore::open(url(), ResultsStore::Access::ReadOnly);
    ASSERT_FALSE(reading);
    EXPECT_NE(reading.failure().reason.find("a store of an older fanbench (schema version 1)"),
              std::string::npos)
        << reading.failure().reason;
    auto writing = ResultsStore::open(url());
    ASSERT_TRUE(writing) << writing.failure().reason;
    const Result<RunRecord> loaded = writing.value()->load(run.id);
    ASSERT_EQ(said(loaded), "");
    const RunRecord& back = loaded.value();
    EXPECT_EQ(back.fan, "M1");
    EXPECT_FALSE(back.importedMs);
    EXPECT_EQ(back.kind, RunKind::Sweep) << "every run of an older store is a sweep";
    EXPECT_EQ(back.table.rows.size(), run.table.rows.size());
    EXPECT_TRUE(ResultsStore::open(url(), ResultsStore::Access::ReadOnly));
}

TEST_F(StoreFile, AStoreItCannotUseIsNamedAndLeftAlone) {
    std::string error;
    // A newer schema: refused, the file unchanged.
    {
        auto store = ResultsStore::open(url());
        ASSERT_TRUE(store) << store.failure().reason;
    }
    {
        Result<std::unique_ptr<Database>> opened = openSqlite((dir / "runs.sqlite").string());
        ASSERT_EQ(said(opened), "");
        std::unique_ptr<Database> db = opened.take();
        ASSERT_EQ(said(db->exec("UPDATE fanbench_schema SET version = 99")), "");
    }
    const std::string before = bytesOf(dir / "runs.sqlite");
    auto newer = ResultsStore::open(url());
    ASSERT_FALSE(newer);
    error = newer.failure().reason;
    EXPECT_NE(error.find("has schema version 99, newer than this fanbench knows (3)"),
              std::string::npos)
        << error;
    EXPECT_EQ(bytesOf(dir / "runs.sqlite"), before);

    // Not a database at all.
    std::ofstream(dir / "corrupt.sqlite", std::ios::binary) << std::string(4096, 'x');
    auto corrupt = ResultsStore::open("sqlite:" + (dir / "corrupt.sqlite").string());
    ASSERT_FALSE(corrupt);
    error = corrupt.failure().reason;
    EXPECT_NE(error.find((dir / "corrupt.sqlite").string()), std::string::npos) << error;
    EXPECT_NE(error.find("not a fanbench store"), std::string::npos) << error;

    // A fanbench store cut short (a copy that stopped halfway): damaged, not a stranger.
    {
        auto store = ResultsStore::open("sqlite:" + (dir / "cut.sqlite").string());
        ASSERT_TRUE(store);
        for (int i = 0; i < 200; ++i) {
            RunRecord r = sampleRun("C" + std::to_string(i), i);
            r.table.rows.assign(21, plainRow(50, 1500));
            ASSERT_EQ(said(store.value()->insertRun(r)), "");
        }
    }
    fs::resize_file(dir / "cut.sqlite", fs::file_size(dir / "cut.sqlite") / 2);
    {
        auto cut = ResultsStore::open("sqlite:" + (dir / "cut.sqlite").string());
        error = cut ? said(cut.value()->list({})) : cut.failure().reason;
        EXPECT_NE(error.find("the store is damaged"), std::string::npos) << error;
        EXPECT_EQ(error.find("not a fanbench store"), std::string::npos) << error;
    }

    // Neither a URL we know.
    auto unknown = ResultsStore::open("mysql://x");
    ASSERT_FALSE(unknown);
    EXPECT_NE(unknown.failure().reason.find("give sqlite:PATH or a postgresql:// URL"),
              std::string::npos);
    EXPECT_EQ(unknown.failure().code, std::errc::invalid_argument);
}

// A journal reads back what was written, whatever its fields hold, and a last line its
// program did not finish is left out.
TEST(RunJournalText, ReadsBackAndIgnoresALastLineCutShort) {
    RunRecord run = sampleRun("tab\there", 1'700'000'000'000);
    run.note = "line\nbreak \\ back\rslash";
    std::string text = journalText(run, "sqlite:/data/runs.sqlite");
    const TableRow rows[] = {{.rpm = 600,
                              .spread = sweeptable::Spread{570, 630, 600},
                              .reports = 3,
                              .duty = 0,
                              .settled = true},
                             plainRow(5, 690)};
    for (const TableRow& row : rows) text += journalRowLine(row);
    const std::string cut = text + "row\t10\t78";

    const std::optional<JournalContent> back = parseJournal(cut);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->store, "sqlite:/data/runs.sqlite");
    EXPECT_EQ(back->run.fan, run.fan);
    EXPECT_EQ(back->run.note, run.note);
    EXPECT_EQ(back->run.usbIdentity, run.usbIdentity);
    EXPECT_EQ(back->run.settleMax, 30);
    EXPECT_EQ(back->run.outcome, RunEnd::Incomplete) << "no end: its program died";
    ASSERT_EQ(back->run.table.rows.size(), 2u) << "the cut-short row is left out";
    EXPECT_EQ(back->run.table.rows[0].spread->median, 600u);
    EXPECT_EQ(back->run.table.rows[0].settled, true);
    EXPECT_FALSE(back->run.table.rows[1].spread);

    const std::optional<JournalContent> ended =
        parseJournal(text + journalEndLine(RunEnd::Signal, 15, 1'700'000'060'000));
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->run.outcome, RunEnd::Signal);
    EXPECT_EQ(ended->run.signal, 15);
    EXPECT_EQ(ended->run.endedMs, 1'700'000'060'000);
    EXPECT_FALSE(parseJournal("Duty(%)\tSpeed(rpm)\n0\t600\n"));
    EXPECT_EQ(storeIdentity("postgresql://u:pw@lab/db"), "postgresql://u:***@lab/db");
}

// A start test and a hold keep their kind, options, rows and findings through the
// store, a merge into another store and a journal; their rows sit in columns of their
// own, never in a sweep's speed.
TEST_F(StoreFile, AStartTestAndAHoldKeepTheirRowsAndFindings) {
    RunRecord start = sampleRun("K1", 1'700'000'000'000);
    start.kind = RunKind::StartTest;
    start.setup = "tries=5 start-within=10";
    start.upDown = start.stats = start.settle = false;
    const sweeptable::StartRow starts[] = {
        {5, 0, 5, std::nullopt}, {10, 3, 5, 4}, {15, 5, 5, 2}, {20, 5, 5, 1}};
    for (const auto& row : starts) start.table.rows.push_back(sweeptable::storedStartRow(row));
    start.findings = sweeptable::startFindings(starts);
    start.outcome = RunEnd::Complete;
    start.endedMs = 1'700'000'090'000;

    RunRecord hold = sampleRun("K1", 1'700'000'100'000);
    hold.kind = RunKind::Hold;
    hold.setup = "duty=50 seconds=3600 stall-below=1 keep-going=yes";
    hold.upDown = hold.stats = hold.settle = false;
    const sweeptable::HoldRow held[] = {{0, 0, 0}, {12, 50, 1200}, {3599, 50, 1190}};
    for (const auto& row : held) hold.table.rows.push_back(sweeptable::storedHoldRow(row));
    hold.findings = {"Held 50% for 6:00 (3 reports)", "No stall."};
    hold.outcome = RunEnd::Complete;

    auto opened = ResultsStore::open(url());
    ASSERT_TRUE(opened) << opened.failure().reason;
    std::unique_ptr<ResultsStore> store = opened.take();
    // One written as it goes, one whole.
    ASSERT_EQ(said(store->beginRun(start)), "");
    for (std::size_t i = 0; i < start.table.rows.size(); ++i)
        ASSERT_EQ(
            said(store->addRow(start.id, start.kind, static_cast<int>(i), start.table.rows[i])),
            "");
    ASSERT_EQ(said(store->endRun(start.id, RunEnd::Complete, 0, *start.endedMs, start.findings)),
              "");
    ASSERT_EQ(said(store->insertRun(hold)), "");

    const auto checkBack = [&](ResultsStore& from, const RunRecord& want) {
        const Result<RunRecord> back = from.load(want.id);
        ASSERT_EQ(said(back), "");
        EXPECT_EQ(back.value().kind, want.kind);
        EXPECT_EQ(back.value().setup, want.setup);
        EXPECT_EQ(back.value().findings, want.findings);
        ASSERT_EQ(back.value().table.rows.size(), want.table.rows.size());
        for (std::size_t i = 0; i < want.table.rows.size(); ++i) {
            const TableRow& a = back.value().table.rows[i];
            const TableRow& b = want.table.rows[i];
            EXPECT_EQ(std::tie(a.duty, a.rpm, a.reports), std::tie(b.duty, b.rpm, b.reports))
                << kindWord(want.kind) << " row " << i;
        }
    };
    checkBack(*store, start);
    checkBack(*store, hold);
    const Result<std::vector<RunSummary>> listed = store->list({});
    ASSERT_EQ(said(listed), "");
    ASSERT_EQ(listed.value().size(), 2u);
    EXPECT_EQ(listed.value()[0].kind, RunKind::Hold);
    EXPECT_EQ(listed.value()[1].kind, RunKind::StartTest);

    // In the database a start test's counts and a hold's times have their own columns.
    {
        Result<std::unique_ptr<Database>> raw = openSqlite((dir / "runs.sqlite").string());
        ASSERT_EQ(said(raw), "");
        const Result<Rows> rows = raw.value()->query(
            "SELECT rpm, starts, reports, time_tenths FROM run_rows WHERE run_id = ? AND idx = 1",
            {text(start.id)});
        ASSERT_EQ(said(rows), "");
        EXPECT_EQ(rows.value().front()[0], "0");
        EXPECT_EQ(rows.value().front()[1], "3");
        EXPECT_EQ(rows.value().front()[2], "4");
        EXPECT_FALSE(rows.value().front()[3]);
        const Result<Rows> times = raw.value()->query(
            "SELECT rpm, time_tenths, reports FROM run_rows WHERE run_id = ? AND idx = 2",
            {text(hold.id)});
        ASSERT_EQ(said(times), "");
        EXPECT_EQ(times.value().front()[0], "1190");
        EXPECT_EQ(times.value().front()[1], "3599");
        EXPECT_FALSE(times.value().front()[2]);
    }

    // Pushed to another store, and through a journal.
    auto other = ResultsStore::open("sqlite:" + (dir / "lab.sqlite").string());
    ASSERT_TRUE(other) << other.failure().reason;
    for (const RunRecord& run : {start, hold}) {
        const Result<ResultsStore::Merged> merged = other.value()->mergeRun(run);
        ASSERT_EQ(said(merged), "");
        checkBack(*other.value(), run);
        std::string journal = journalText(run, url());
        for (const TableRow& row : run.table.rows) journal += journalRowLine(row);
        journal += journalEndLine(RunEnd::Complete, 0, 1'700'000'200'000, run.findings);
        const std::optional<JournalContent> parsed = parseJournal(journal);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->run.kind, run.kind);
        EXPECT_EQ(parsed->run.setup, run.setup);
        EXPECT_EQ(parsed->run.findings, run.findings);
        EXPECT_EQ(parsed->run.table.rows.size(), run.table.rows.size());
    }
    EXPECT_EQ(setupNumber(start.setup, "tries"), 5);
    EXPECT_EQ(setupNumber(hold.setup, "seconds"), 3600);
    EXPECT_EQ(setupWord(hold.setup, "keep-going"), "yes");
    EXPECT_FALSE(setupNumber(hold.setup, "tries"));
}

TEST(StoreUrl, GivenThenEnvironmentThenTheDataFolder) {
    ::setenv("FANBENCH_STORE", "sqlite:/from/env", 1);
    EXPECT_EQ(storeUrl("sqlite:/given"), "sqlite:/given");
    EXPECT_EQ(storeUrl(""), "sqlite:/from/env");
    ::unsetenv("FANBENCH_STORE");
    ::setenv("XDG_DATA_HOME", "/data", 1);
    EXPECT_EQ(storeUrl(""), "sqlite:/data/fanbench/runs.sqlite");
    ::setenv("XDG_DATA_HOME", "relative", 1);  // relative: ignored, as the XDG rules ask
    ::setenv("HOME", "/home/u", 1);
    EXPECT_EQ(storeUrl(""), "sqlite:/home/u/.local/share/fanbench/runs.sqlite");
    // No data folder: no store of its own, and the reason.
    const std::string home = std::getenv("HOME");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
    EXPECT_EQ(storeUrl(""), "");
    EXPECT_NE(storeUrlProblem("").value_or("").find(
                  "no data folder is known for the default store (neither HOME nor "
                  "XDG_DATA_HOME is set): give --store sqlite:PATH"),
              std::string::npos);
    ::setenv("HOME", home.c_str(), 1);
}

}  // namespace
}  // namespace fanbench::store
