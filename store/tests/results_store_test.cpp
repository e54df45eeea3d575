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
    for (int i = 0; i < 3; ++i) ASSERT_EQ(said(store->addRow(run.id, i, rows[i])), "");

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
        ASSERT_EQ(said(db->exec("ALTER TABLE runs DROP COLUMN imported_ms")), "");
        ASSERT_EQ(said(db->exec("UPDATE fanbench_schema SET version = 1")), "");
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
    EXPECT_NE(error.find("has schema version 99, newer than this fanbench knows (2)"),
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
