// The store as a user meets it: real sweeps of Dutyramp against the simulated tester
// recorded with --fan, read back and compared with fanstore; SQLite files and a real
// PostgreSQL server started here.

#include "store/fanstore.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "postgres_server.h"
#include "pty_tester.h"
#include "scratch_folder.h"
#include "store/results_store.h"
#include "store_checks.h"

namespace fanbench::store {
namespace {

using namespace testsupport;
namespace fs = std::filesystem;

TableRow plainRow(int duty, std::uint64_t rpm) {
    TableRow row;
    row.duty = duty;
    row.rpm = rpm;
    return row;
}

// A store's message is said between the progress lines, never in the middle of one: every
// step's line of a complete sweep is whole.
void expectWholeStepLines(const std::string& progress) {
    std::istringstream lines(progress);
    int steps = 0;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("Set Duty", 0) != 0) continue;
        ++steps;
        EXPECT_TRUE(line.ends_with("rpm")) << line << "\n" << progress;
    }
    EXPECT_EQ(steps, 21) << progress;
}

class Fanstore : public ::testing::Test {
  protected:
    std::string sqliteUrl(const std::string& name = "runs.sqlite") const {
        return "sqlite:" + (dir / name).string();
    }
    // A simulated tester on COM `com`, reporting every `intervalMs`.
    std::unique_ptr<ChildProcess> simulator(int com, int intervalMs = 10,
                                            std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--com", std::to_string(com), "--interval",
                                         std::to_string(intervalMs)};
        args.insert(args.end(), extra.begin(), extra.end());
        auto sim = std::make_unique<ChildProcess>(programPath("fantester-sim"), args);
        EXPECT_TRUE(sim->waitForOutput(" is /dev/pts/", 5s));
        return sim;
    }
    ChildResult sweep(int com, const std::string& url, std::vector<std::string> options,
                      const std::string& waitSec = "1") {
        std::vector<std::string> args = {"--fan", "A1234", "--model", "NF-A12", "--store", url};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(std::to_string(com));
        args.push_back(waitSec);
        ChildProcess child(programPath("Dutyramp"), args);
        return child.finish(60s);
    }
    // fanstore in this process, as the command line would run it.
    int fanstore(std::vector<std::string> args) {
        args.insert(args.begin(), "fanstore");
        std::vector<const char*> argv;
        for (const std::string& a : args) argv.push_back(a.c_str());
        out.str("");
        err.str("");
        return runFanstore(argv, out, err);
    }
    // The run ids of a listing, newest first.
    std::vector<std::string> listed(const std::string& url, std::vector<std::string> filter = {}) {
        std::vector<std::string> args = {"--store", url, "list"};
        args.insert(args.end(), filter.begin(), filter.end());
        EXPECT_EQ(fanstore(args), kStoreOk) << err.str();
        std::istringstream lines(out.str());
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(line, "Run\tStarted\tFan\tModel\tOutcome\tRows\tKind");
        std::vector<std::string> ids;
        while (std::getline(lines, line)) ids.push_back(line.substr(0, line.find('\t')));
        return ids;
    }

    TempConfigHome home;
    testsupport::ScratchFolder scratch{"fanbench-fanstore"};
    const fs::path dir = scratch.path();
    std::ostringstream out, err;
};

TEST_F(Fanstore, ASweepIsStoredAndExportedByteForByte) {
    auto sim = simulator(41, 10, {"--inertia", "0.02"});
    const ChildResult r =
        sweep(41, sqliteUrl(), {"--updown", "--stats", "--settle", "--note", "first lot"}, "3");
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err.find("store"), std::string::npos) << "nothing said: " << r.err;

    const std::vector<std::string> ids = listed(sqliteUrl());
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0].size(), 7u) << "shortened as git shortens commits";
    EXPECT_NE(out.str().find("\tA1234\tNF-A12\tcomplete\t41\tsweep\n"), std::string::npos)
        << out.str();

    EXPECT_EQ(fanstore({"--store", sqliteUrl(), "export", ids[0]}), kStoreOk) << err.str();
    EXPECT_EQ(out.str(), r.out) << "the table exactly as the sweep printed it";

    EXPECT_EQ(fanstore({"--store", sqliteUrl(), "show", ids[0].substr(0, 4)}), kStoreOk);
    const std::string shown = out.str();
    for (const char* part :
         {"Fan:      A1234\n", "Model:    NF-A12\n", "Outcome:  complete\n", "Port:     COM41 (",
          "-> /dev/pts/", "Options:  WaitSec 3, --updown, --stats, --settle --settle-max 30\n",
          "Note:     first lot\n", "Rows:     41\n"})
        EXPECT_NE(shown.find(part), std::string::npos) << part << "\n" << shown;

    EXPECT_EQ(fanstore({"--store", sqliteUrl(), "export", "--json", ids[0]}), kStoreOk);
    const std::string json = out.str();
    for (const char* part : {"\"fan\":\"A1234\"", "\"outcome\":\"complete\"", "\"com_port\":41",
                             "\"options\":{\"wait_sec\":3,\"updown\":true,\"stats\":true,"
                             "\"settle\":true,\"settle_max\":30}",
                             "\"reports\":", "\"settled\":true", "\"median\":"})
        EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
    sim->signal(SIGTERM);
}

TEST_F(Fanstore, AKilledSweepLeavesAnIncompleteRunWithItsRows) {
    auto sim = simulator(42, 100);
    ChildProcess child(programPath("Dutyramp"), {"--fan", "K1", "--store", sqliteUrl(), "42", "1"});
    ASSERT_TRUE(child.waitForOutput("15\t", 10s));
    std::this_thread::sleep_for(200ms);  // the writer thread takes the row
    child.signal(SIGKILL);
    child.finish(5s);
    const std::vector<std::string> ids = listed(sqliteUrl());
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_NE(out.str().find("\tK1\t\tincomplete\t"), std::string::npos) << out.str();
    EXPECT_EQ(fanstore({"--store", sqliteUrl(), "export", ids[0]}), kStoreOk);
    const std::string table = out.str();
    EXPECT_EQ(table.rfind("Duty(%)\tSpeed(rpm)\n0\t", 0), 0u) << table;
    EXPECT_GE(std::count(table.begin(), table.end(), '\n'), 5) << table;

    // q and a signal are stored as such.
    ChildProcess stopped(programPath("Dutyramp"),
                         {"--fan", "K1", "--store", sqliteUrl(), "42", "1"},
                         ChildProcess::Input::Pipe);
    ASSERT_TRUE(stopped.waitForOutput("0\t", 10s));
    stopped.type("q");
    EXPECT_EQ(stopped.finish(10s).exitStatus, 0);
    ChildProcess signalled(programPath("Dutyramp"),
                           {"--fan", "K1", "--store", sqliteUrl(), "42", "1"});
    ASSERT_TRUE(signalled.waitForOutput("0\t", 10s));
    signalled.signal(SIGTERM);
    EXPECT_EQ(signalled.finish(10s).exitStatus, 128 + SIGTERM);
    EXPECT_EQ(listed(sqliteUrl(), {"--outcome", "stopped"}).size(), 1u);
    EXPECT_EQ(listed(sqliteUrl(), {"--outcome", "signal"}).size(), 1u);
    EXPECT_NE(out.str().find("\tsignal 15\t"), std::string::npos) << out.str();
    sim->signal(SIGTERM);
}

TEST_F(Fanstore, TwoSweepsIntoOneFileAtOnceLoseNothing) {
    auto simA = simulator(43, 2), simB = simulator(44, 2);
    ChildProcess a(programPath("Dutyramp"), {"--fan", "A", "--store", sqliteUrl(), "43", "1"});
    ChildProcess b(programPath("Dutyramp"), {"--fan", "B", "--store", sqliteUrl(), "44", "1"});
    const ChildResult ra = a.finish(60s), rb = b.finish(60s);
    ASSERT_EQ(ra.exitStatus, 0) << ra.err;
    ASSERT_EQ(rb.exitStatus, 0) << rb.err;
    for (const auto& [fan, table] :
         {std::pair<std::string, std::string>{"A", ra.out}, {"B", rb.out}}) {
        const std::vector<std::string> ids = listed(sqliteUrl(), {"--fan", fan});
        ASSERT_EQ(ids.size(), 1u) << fan;
        EXPECT_EQ(fanstore({"--store", sqliteUrl(), "export", ids[0]}), kStoreOk);
        EXPECT_EQ(out.str(), table) << fan;
    }
    simA->signal(SIGTERM);
    simB->signal(SIGTERM);
}

TEST_F(Fanstore, AStoreThatFailsNeverCostsTheSweep) {
    auto sim = simulator(45, 50);  // slow enough for the failure to come within a step
    // Not a database: said once, the sweep completes with its table, exit 1.
    const fs::path corrupt = dir / "corrupt.sqlite";
    std::ofstream(corrupt, std::ios::binary) << std::string(8192, 'x');
    ChildResult r = sweep(45, "sqlite:" + corrupt.string(), {});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 22) << r.out;
    EXPECT_NE(r.err.find("the results store failed: " + corrupt.string()), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("not a fanbench store"), std::string::npos) << r.err;
    expectWholeStepLines(r.err);
    std::size_t said = 0;
    for (std::size_t p = 0; (p = r.err.find("store failed", p)) != std::string::npos; ++p) ++said;
    EXPECT_EQ(said, 1u) << r.err;

    // A folder that cannot be written (as an unprivileged user would meet it).
    if (::geteuid() != 0) {
        const fs::path locked = dir / "locked";
        fs::create_directories(locked);
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        r = sweep(45, "sqlite:" + (locked / "runs.sqlite").string(), {});
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_NE(r.err.find(locked.string()), std::string::npos) << r.err;
        fs::permissions(locked, fs::perms::owner_all);
    }
    sim->signal(SIGTERM);
}

// A store locked by another program for longer than a sweep waits: the sweep says the
// real reason, its journal keeps the run, and the next use of the store completes it.
TEST_F(Fanstore, ARunTheStoreDidNotTakeIsCompletedFromItsJournal) {
    auto sim = simulator(49, 100);
    ChildProcess child(programPath("Dutyramp"), {"--fan", "J1", "--store", sqliteUrl(), "49", "1"});
    ASSERT_TRUE(child.waitForOutput("10\t", 10s));
    Result<std::unique_ptr<Database>> opened = openSqlite((dir / "runs.sqlite").string());
    ASSERT_EQ(said(opened), "");
    std::unique_ptr<Database> other = opened.take();
    ASSERT_EQ(said(other->exec("BEGIN IMMEDIATE")), "") << "another program writes, and takes long";
    const ChildResult r = child.finish(60s);
    ASSERT_EQ(said(other->exec("COMMIT")), "");
    other.reset();
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_NE(r.err.find("database is locked"), std::string::npos) << "the real reason\n" << r.err;
    EXPECT_NE(r.err.find("fanstore recover"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("may be missing"), std::string::npos) << r.err;
    expectWholeStepLines(r.err);

    const fs::path journals = fs::path(home.dataPath()) / "fanbench" / "journal";
    EXPECT_EQ(std::distance(fs::directory_iterator(journals), {}), 1) << "the run's journal";
    ASSERT_EQ(fanstore({"--store", sqliteUrl(), "recover"}), kStoreOk) << err.str();
    EXPECT_NE(out.str().find("Completed 1 runs from their journals"), std::string::npos)
        << out.str();
    EXPECT_EQ(std::distance(fs::directory_iterator(journals), {}), 0) << "gone once stored";
    const std::vector<std::string> ids = listed(sqliteUrl());
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_NE(out.str().find("\tJ1\t\tcomplete\t21\tsweep\n"), std::string::npos) << out.str();
    EXPECT_EQ(fanstore({"--store", sqliteUrl(), "export", ids[0]}), kStoreOk);
    EXPECT_EQ(out.str(), r.out) << "every row, as the sweep printed it";
    sim->signal(SIGTERM);
}

// Push brings the target up to date: a run pushed while it records is completed by a
// later push, nothing is copied twice, and golden marks go along unless the target
// has its own.
TEST_F(Fanstore, PushCompletesARunItCopiedWhileItRecorded) {
    auto opened = ResultsStore::open(sqliteUrl());
    ASSERT_TRUE(opened) << opened.failure().reason;
    std::unique_ptr<ResultsStore> local = opened.take();
    RunRecord run;
    run.id = newRunId();
    run.fan = "P1";
    run.startedMs = nowMs();
    ASSERT_EQ(said(local->beginRun(run)), "");
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(said(local->addRow(run.id, RunKind::Sweep, i, plainRow(i * 5, 600u + 90u * i))),
                  "");

    const std::string lab = sqliteUrl("lab.sqlite");
    ASSERT_EQ(fanstore({"--store", sqliteUrl(), "push", "--to", lab}), kStoreOk) << err.str();
    EXPECT_NE(out.str().find("Copied 1 of 1 runs"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("1 runs are still recording here"), std::string::npos) << out.str();
    listed(lab);
    EXPECT_NE(out.str().find("\tP1\t\trecording\t6\tsweep\n"), std::string::npos) << out.str();

    for (int i = 6; i <= 20; ++i)
        ASSERT_EQ(said(local->addRow(run.id, RunKind::Sweep, i, plainRow(i * 5, 600u + 90u * i))),
                  "");
    ASSERT_EQ(said(local->endRun(run.id, RunEnd::Complete, 0, nowMs())), "");
    ASSERT_EQ(said(local->setGolden(run.id, false)), "");
    ASSERT_EQ(fanstore({"--store", sqliteUrl(), "push", "--to", lab}), kStoreOk) << err.str();
    for (const std::string& says : {std::string("Copied 0 of 1 runs"),
                                    std::string("Completed 1 runs the target held unfinished"),
                                    "The golden run of fan P1 there is now " + run.id})
        EXPECT_NE(out.str().find(says), std::string::npos) << says << "\n" << out.str();
    listed(lab);
    EXPECT_NE(out.str().find("\tP1\t\tcomplete\t21\tsweep\n"), std::string::npos) << out.str();
    const std::string labTable = (fanstore({"--store", lab, "export", run.id}), out.str());
    EXPECT_EQ(fanstore({"--store", sqliteUrl(), "export", run.id}), kStoreOk);
    EXPECT_EQ(labTable, out.str());

    // Again: nothing to do. A golden mark the lab set itself stays the lab's.
    RunRecord labs = run;
    labs.id = newRunId();
    auto target = ResultsStore::open(lab);
    ASSERT_TRUE(target);
    ASSERT_EQ(said(target.value()->insertRun(labs)), "");
    ASSERT_EQ(said(target.value()->setGolden(labs.id, false)), "");
    ASSERT_EQ(fanstore({"--store", sqliteUrl(), "push", "--to", lab}), kStoreOk) << err.str();
    EXPECT_EQ(out.str(), "Copied 0 of 1 runs to " + (dir / "lab.sqlite").string() +
                             "\nThe golden run of fan P1 there stays " + labs.id + " (here it is " +
                             run.id + ")\n");
}

TEST_F(Fanstore, ImportGoldenCompareAndDrift) {
    const fs::path good = dir / "good.tsv", slow = dir / "slow.tsv";
    std::string goodText = "Duty(%)\r\nSpeed(rpm)\r\n";
    goodText = "Duty(%)\tSpeed(rpm)\r\n";
    std::string slowText = "Duty(%)\tSpeed(rpm)\n";
    for (int i = 0; i <= 20; ++i) {
        goodText += std::to_string(i * 5) + "\t" + std::to_string(600 + 90 * i) + "\r\n";
        slowText += std::to_string(i * 5) + "\t" +
                    std::to_string(i < 10 ? 600 + 90 * i : 400 + 60 * i) + "\n";
    }
    std::ofstream(good, std::ios::binary) << goodText;
    std::ofstream(slow, std::ios::binary) << slowText;

    ASSERT_EQ(
        fanstore({"--store", sqliteUrl(), "import", good.string(), "--fan", "G1", "--model", "M"}),
        kStoreOk)
        << err.str();
    const std::string goldenId = out.str().substr(0, 36);
    EXPECT_EQ(fanstore({"--store", sqliteUrl(), "export", goldenId}), kStoreOk);
    std::string lf = goodText;
    for (std::size_t p; (p = lf.find("\r\n")) != std::string::npos;) lf.replace(p, 2, "\n");
    EXPECT_EQ(out.str(), lf) << "stored as Dutyramp writes it";

    std::this_thread::sleep_for(5ms);  // distinct start times, oldest first
    ASSERT_EQ(fanstore({"--store", sqliteUrl(), "import", good.string(), "--fan", "G1"}), kStoreOk);
    const std::string sameId = out.str().substr(0, 36);
    std::this_thread::sleep_for(5ms);
    ASSERT_EQ(fanstore({"--store", sqliteUrl(), "import", slow.string(), "--fan", "G1"}), kStoreOk);
    const std::string slowId = out.str().substr(0, 36);

    // No golden run yet: compare says what to do.
    EXPECT_EQ(fanstore({"--store", sqliteUrl(), "compare", slowId}), kStoreUsage);
    EXPECT_NE(err.str().find("has no golden run: name one with fanstore golden RUN"),
              std::string::npos)
        << err.str();
    EXPECT_EQ(fanstore({"--store", sqliteUrl(), "golden", goldenId.substr(0, 10)}), kStoreOk)
        << err.str();
    EXPECT_EQ(fanstore({"--store", sqliteUrl(), "compare", sameId}), kStoreOk) << out.str();
    EXPECT_NE(out.str().find("PASS"), std::string::npos);
    EXPECT_EQ(fanstore({"--store", sqliteUrl(), "compare", slowId}), kStoreFail);
    EXPECT_NE(out.str().find("FAIL"), std::string::npos);
    EXPECT_EQ(fanstore({"--store", sqliteUrl(), "compare", slowId, "--tolerance", "40%"}), kStoreOk)
        << out.str();
    EXPECT_EQ(fanstore({"--store", sqliteUrl(), "compare", slowId, "--tolerance", "x"}),
              kStoreUsage);
    EXPECT_EQ(fanstore({"--store", sqliteUrl(), "compare", slowId, "--against", sameId}),
              kStoreFail);

    EXPECT_EQ(fanstore({"--store", sqliteUrl(), "drift", "--fan", "G1"}), kStoreFail);
    EXPECT_NE(out.str().find("outside the golden run's band is " + slowId), std::string::npos)
        << out.str();

    // A model's golden run serves a fan that has none.
    EXPECT_EQ(
        fanstore({"--store", sqliteUrl(), "import", good.string(), "--fan", "G2", "--model", "M"}),
        kStoreOk);
    const std::string otherFan = out.str().substr(0, 36);
    EXPECT_EQ(fanstore({"--store", sqliteUrl(), "golden", "--model", goldenId}), kStoreOk)
        << err.str();
    EXPECT_EQ(fanstore({"--store", sqliteUrl(), "compare", otherFan}), kStoreOk) << err.str();

    const fs::path svg = dir / "runs.svg";
    EXPECT_EQ(fanstore({"--store", sqliteUrl(), "plot", "--fan", "G1", "-o", svg.string()}),
              kStoreOk)
        << err.str();
    std::ifstream in(svg);
    const std::string xml{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(xml.find(">G1 "), std::string::npos) << "labelled with the fan";
    EXPECT_NE(xml.find(slowId.substr(0, 7)), std::string::npos);

    // A table fancurve would refuse is refused here too.
    std::ofstream(dir / "bad.tsv") << "Duty(%)\tSpeed(rpm)\n0\tfast\n";
    EXPECT_EQ(
        fanstore({"--store", sqliteUrl(), "import", (dir / "bad.tsv").string(), "--fan", "X"}),
        kStoreUsage);
    EXPECT_NE(err.str().find("bad.tsv:2: speed \"fast\""), std::string::npos) << err.str();
}

// A run from Dutyramp --settle keeps the settled speeds, the rule's bounds (WaitSec, the
// limit) and which rows settled; compare and drift say which rows they judged had not.
TEST_F(Fanstore, CompareAndDriftSayWhichRowsHadNotSettled) {
    const fs::path golden = dir / "golden.tsv", run = dir / "run.tsv";
    const std::string header = "Duty(%)\tSpeed(rpm)\tReports\tSettled\n";
    std::ofstream(golden, std::ios::binary)
        << header << "0\t603\t9\tyes\n50\t1505\t30\tno\n100\t2398\t8\tyes\n";
    std::ofstream(run, std::ios::binary)
        << header << "0\t610\t9\tyes\n50\t1490\t9\tyes\n100\t2390\t30\tno\n";
    ASSERT_EQ(fanstore({"--store", sqliteUrl(), "import", golden.string(), "--fan", "S1"}),
              kStoreOk)
        << err.str();
    const std::string goldenId = out.str().substr(0, 36);
    std::this_thread::sleep_for(5ms);
    ASSERT_EQ(fanstore({"--store", sqliteUrl(), "import", run.string(), "--fan", "S1"}), kStoreOk);
    const std::string runId = out.str().substr(0, 36);
    ASSERT_EQ(fanstore({"--store", sqliteUrl(), "golden", goldenId}), kStoreOk) << err.str();

    EXPECT_EQ(fanstore({"--store", sqliteUrl(), "export", runId}), kStoreOk);
    EXPECT_EQ(out.str(), header + "0\t610\t9\tyes\n50\t1490\t9\tyes\n100\t2390\t30\tno\n");

    EXPECT_EQ(fanstore({"--store", sqliteUrl(), "compare", runId}), kStoreOk) << err.str();
    EXPECT_NE(out.str().find("  not settled: 100 %\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("PASS\n  the reference's rows that did not settle: 50 %\n"),
              std::string::npos)
        << out.str();

    EXPECT_EQ(fanstore({"--store", sqliteUrl(), "drift", "--fan", "S1"}), kStoreOk) << err.str();
    EXPECT_NE(out.str().find("The golden run's rows that had not settled: 50 %\n"),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("\n" + runId.substr(0, 7) + "\t"), std::string::npos)
        << "drift names a run as list does:\n"
        << out.str();
    EXPECT_NE(out.str().find("\tPASS (not settled: 100 %)\n"), std::string::npos) << out.str();
}

// A password in a store URL is never printed, whatever goes wrong: a server that is
// not there, a URL libpq cannot read, a scheme that is not a store's, a push target.
TEST_F(Fanstore, APasswordInTheStoreUrlIsNeverPrinted) {
    const std::vector<std::string> urls = {
        "postgresql://u:s3cretPW@127.0.0.1:1/db",
        "postgresql://u:s3cretPW@[::1:5499/db",
        "postgresql://u@127.0.0.1:1/db?password=s3cretPW&connect_timeout=2",
        "postgresql://u:s3cretPW%zz@127.0.0.1:1/db",
        "PostgreSQL://u:s3cretPW@127.0.0.1:1/db",
        "postgresq://u:s3cretPW@127.0.0.1:1/db",
    };
    for (const std::string& url : urls) {
        EXPECT_NE(fanstore({"--store", url, "list"}), kStoreOk) << url;
        EXPECT_EQ((out.str() + err.str()).find("s3cretPW"), std::string::npos) << err.str();
        EXPECT_NE(fanstore({"--store", sqliteUrl(), "push", "--to", url}), kStoreOk) << url;
        EXPECT_EQ((out.str() + err.str()).find("s3cretPW"), std::string::npos) << err.str();
    }
}

TEST_F(Fanstore, UsageErrorsSayWhatToDo) {
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{}, "a command is missing"},
        {{"frobnicate"}, "unknown command frobnicate"},
        {{"list", "--colour"}, "fanstore: unknown option '--colour'\nTry 'fanstore --help'.\n"},
        {{"list", "--since", "yesterday"}, "--since takes a date as YYYY-MM-DD"},
        {{"list", "--since", "2026-13-45"}, "--since takes a date as YYYY-MM-DD"},
        {{"list", "--since", "2026-02-30"}, "--since takes a date as YYYY-MM-DD"},
        {{"list", "--outcome", "fine"}, "--outcome takes complete, stopped"},
        {{"import", "x.tsv"}, "import needs --fan ID"},
        {{"push"}, "push needs --to URL"},
        {{"show"}, "show takes one run"},
        {{"push", "--to", "mysql://u:pw@x/db"},
         "\"mysql://u:***@x/db\" is not a store: give sqlite:PATH or a postgresql:// URL"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--store", sqliteUrl()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(fanstore(args), kStoreUsage) << c.says;
        EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
    }
    EXPECT_EQ(fanstore({"--store", "sqlite:" + (dir / "ro" / "x.sqlite").string(), "show", "abc"}),
              kStoreFail);
    // A store URL that is no store's is bad input too, before anything is opened.
    EXPECT_EQ(fanstore({"--store", "postgresq://u@x/db", "list"}), kStoreUsage);
    EXPECT_NE(err.str().find("\"postgresq://u@x/db\" is not a store"), std::string::npos)
        << err.str();
}

TEST_F(Fanstore, PostgresTakesTwoBenchesAtOncePushesOnceAndSurvivesAStoppedServer) {
    PostgresServer server;
    if (!server.started()) GTEST_SKIP() << "no PostgreSQL server could be started here";
    auto simA = simulator(46, 2), simB = simulator(47, 2);
    ChildProcess a(programPath("Dutyramp"), {"--fan", "PA", "--store", server.url(), "46", "1"});
    ChildProcess b(programPath("Dutyramp"), {"--fan", "PB", "--store", server.url(), "47", "1"});
    const ChildResult ra = a.finish(60s), rb = b.finish(60s);
    ASSERT_EQ(ra.exitStatus, 0) << ra.err;
    ASSERT_EQ(rb.exitStatus, 0) << rb.err;
    for (const auto& [fan, table] :
         {std::pair<std::string, std::string>{"PA", ra.out}, {"PB", rb.out}}) {
        const std::vector<std::string> ids = listed(server.url(), {"--fan", fan});
        ASSERT_EQ(ids.size(), 1u) << fan;
        EXPECT_EQ(fanstore({"--store", server.url(), "export", ids[0]}), kStoreOk) << err.str();
        EXPECT_EQ(out.str(), table) << fan;
    }

    // A bench's own file, pushed twice: each run once.
    const ChildResult local = sweep(46, sqliteUrl(), {});
    ASSERT_EQ(local.exitStatus, 0) << local.err;
    ASSERT_EQ(fanstore({"--store", sqliteUrl(), "import", (dir / "none").string(), "--fan", "x"}),
              kStoreFail);
    for (const char* copied : {"Copied 1 of 1 runs", "Copied 0 of 1 runs"}) {
        EXPECT_EQ(fanstore({"--store", sqliteUrl(), "push", "--to", server.url()}), kStoreOk)
            << err.str();
        EXPECT_NE(out.str().find(copied), std::string::npos) << out.str();
    }
    EXPECT_EQ(listed(server.url()).size(), 3u);

    // The server stops in the middle of a sweep: the sweep completes, said once, exit 1.
    auto simSlow = simulator(48, 50);
    ChildProcess c(programPath("Dutyramp"), {"--fan", "PC", "--store", server.url(), "48", "1"});
    ASSERT_TRUE(c.waitForOutput("15\t", 10s));
    server.stop();
    const ChildResult rc = c.finish(60s);
    EXPECT_EQ(rc.exitStatus, 1) << rc.err;
    EXPECT_EQ(std::count(rc.out.begin(), rc.out.end(), '\n'), 22) << rc.out;
    EXPECT_NE(rc.err.find("the results store failed: PostgreSQL at "), std::string::npos) << rc.err;
    EXPECT_NE(rc.err.find(".journal, and goes into the store the next time"), std::string::npos)
        << rc.err;

    // Unreachable: the message names the server and libpq's reason.
    EXPECT_EQ(fanstore({"--store", server.url(), "list"}), kStoreFail);
    EXPECT_NE(err.str().find("cannot reach the PostgreSQL server"), std::string::npos) << err.str();
    simA->signal(SIGTERM);
    simB->signal(SIGTERM);
    simSlow->signal(SIGTERM);
}

// A store in a folder the user may only read (another user's, a shared one): the read
// commands read it and change nothing; a store that is not there is said, not made.
TEST_F(Fanstore, AStoreYouMayOnlyReadIsReadAndNeverMade) {
    const fs::path shared = dir / "shared", lab = dir / "lab";
    fs::create_directories(shared);
    fs::create_directories(lab);
    {
        auto opened = ResultsStore::open("sqlite:" + (shared / "runs.sqlite").string());
        ASSERT_TRUE(opened) << opened.failure().reason;
        RunRecord run;
        run.id = "5eed0000-0000-4000-8000-000000000001";
        run.fan = "R1";
        run.outcome = RunEnd::Complete;
        for (int i = 0; i <= 20; ++i) run.table.rows.push_back(plainRow(i * 5, 600u + 90u * i));
        ASSERT_EQ(said(opened.value()->insertRun(run)), "");
    }
    ASSERT_FALSE(fs::exists(shared / "runs.sqlite-wal")) << "checkpointed when closed";
    const std::string before = [&] {
        std::ifstream in(shared / "runs.sqlite", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(shared, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    fs::permissions(shared / "runs.sqlite",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(lab, fs::perms::all);
    // As a user who may only read it: root may write anywhere, so the test runs fanstore
    // as nobody then.
    auto asReader = [&](std::vector<std::string> args) {
        std::string program = programPath("fanstore");
        if (::geteuid() == 0) {
            args.insert(args.begin(), {"-u", "nobody", "--", program});
            program = "/usr/sbin/runuser";
        }
        ChildProcess child(program, args);
        return child.finish(30s);
    };
    const std::string url = "sqlite:" + (shared / "runs.sqlite").string();
    ChildResult r = asReader({"--store", url, "list"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find("5eed000\t"), std::string::npos) << r.out;
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"show", "5eed"},
          {"export", "5eed"},
          {"export", "--json", "5eed"},
          {"push", "--to", "sqlite:" + (lab / "lab.sqlite").string()}}) {
        std::vector<std::string> args = {"--store", url};
        args.insert(args.end(), command.begin(), command.end());
        r = asReader(args);
        EXPECT_EQ(r.exitStatus, 0) << command[0] << ": " << r.err;
        EXPECT_EQ(r.err, "") << command[0];
    }
    EXPECT_NE(r.out.find("Copied 1 of 1 runs"), std::string::npos) << r.out;

    r = asReader({"--store", "sqlite:" + (lab / "none.sqlite").string(), "list"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("there is no store here yet"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(lab / "none.sqlite")) << "a read never makes a store";

    std::ifstream in(shared / "runs.sqlite", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before) << "left as it was";
    fs::permissions(shared, fs::perms::owner_all);
}

// An imported table started when it was made (the file's time, or --started), not when
// it was imported; both are shown. A plot names its runs as asked and marks the golden.
TEST_F(Fanstore, ImportKeepsTheTablesTimeAndPlotMarksTheGoldenRun) {
    const fs::path table = dir / "old.tsv";
    {
        std::ofstream t(table, std::ios::binary);
        t << "\xEF\xBB\xBF"
          << "Duty(%)\tSpeed(rpm)\r\n";  // as a Windows editor saves it
        for (int i = 0; i <= 20; ++i) t << i * 5 << "\t" << 600 + 90 * i << "\r\n";
    }
    std::tm made{};
    made.tm_year = 125;
    made.tm_mon = 2;
    made.tm_mday = 1;
    made.tm_hour = 12;
    made.tm_isdst = -1;
    const auto madeAt = std::chrono::system_clock::from_time_t(std::mktime(&made));
    fs::last_write_time(table, std::chrono::file_clock::from_sys(madeAt));
    ASSERT_EQ(fanstore({"--store", sqliteUrl(), "import", table.string(), "--fan", "T1"}), kStoreOk)
        << err.str();
    const std::string older = out.str().substr(0, 36);
    ASSERT_EQ(fanstore({"--store", sqliteUrl(), "import", table.string(), "--fan", "T1",
                        "--started", "2025-06-02 03:04"}),
              kStoreOk)
        << err.str();
    listed(sqliteUrl());
    EXPECT_NE(out.str().find("\t2025-03-01 12:00:00\tT1\t"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("\t2025-06-02 03:04:00\tT1\t"), std::string::npos) << out.str();
    ASSERT_EQ(fanstore({"--store", sqliteUrl(), "show", older}), kStoreOk);
    EXPECT_NE(out.str().find("Started:  2025-03-01 12:00:00\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("Imported: " + localTimeText(nowMs()).substr(0, 10)),
              std::string::npos)
        << out.str();
    for (const char* bad : {"2025-13-01", "2025-06-02 25:00", "yesterday"}) {
        EXPECT_EQ(fanstore({"--store", sqliteUrl(), "import", table.string(), "--fan", "T1",
                            "--started", bad}),
                  kStoreUsage)
            << bad;
        EXPECT_NE(err.str().find("--started takes a local time"), std::string::npos) << err.str();
    }

    ASSERT_EQ(fanstore({"--store", sqliteUrl(), "golden", older}), kStoreOk);
    const fs::path svg = dir / "t1.svg";
    ASSERT_EQ(fanstore({"--store", sqliteUrl(), "plot", "--fan", "T1", "-o", svg.string(),
                        "--title", "NF-A12 lot 7", "--label", "first", "--label", "second"}),
              kStoreOk)
        << err.str();
    std::ifstream in(svg);
    const std::string drawn{std::istreambuf_iterator<char>(in), {}};
    for (const char* part : {">NF-A12 lot 7<", ">first (golden)<", ">second<"})
        EXPECT_NE(drawn.find(part), std::string::npos) << part;
    EXPECT_EQ(fanstore({"--store", sqliteUrl(), "plot", "--fan", "T1", "-o", svg.string(),
                        "--label", "a", "--label", "b", "--label", "c"}),
              kStoreUsage);
}

// More runs than colours tell apart are drawn as their range, with the golden run and
// the newest as themselves: the plot stays readable and small however many runs a fan has.
TEST_F(Fanstore, ManyRunsArePlottedAsTheirRange) {
    const fs::path table = dir / "t.tsv";
    std::string golden;
    for (int run = 0; run < 30; ++run) {
        {
            std::ofstream t(table, std::ios::binary);
            t << "Duty(%)\tSpeed(rpm)\n";
            for (int i = 0; i <= 20; ++i) t << i * 5 << "\t" << 600 + 90 * i + run << "\n";
        }
        ASSERT_EQ(fanstore({"--store", sqliteUrl(), "import", table.string(), "--fan", "R30",
                            "--started", "2026-01-01 10:" + std::to_string(10 + run)}),
                  kStoreOk)
            << err.str();
        if (run == 3) golden = out.str().substr(0, 36);
    }
    ASSERT_EQ(fanstore({"--store", sqliteUrl(), "golden", golden}), kStoreOk);
    const fs::path svg = dir / "r30.svg";
    ASSERT_EQ(fanstore({"--store", sqliteUrl(), "plot", "--fan", "R30", "-o", svg.string()}),
              kStoreOk)
        << err.str();
    EXPECT_NE(out.str().find("Plotted 30 runs"), std::string::npos) << out.str();
    std::ifstream in(svg);
    const std::string drawn{std::istreambuf_iterator<char>(in), {}};
    for (const std::string& part :
         {std::string(">lowest of 30 runs<"), std::string(">median of 30 runs<"),
          std::string(">highest of 30 runs<"), golden.substr(0, 7) + " (golden)<",
          std::string(" (newest)<")})
        EXPECT_NE(drawn.find(part), std::string::npos) << part;
    EXPECT_EQ(fanstore({"--store", sqliteUrl(), "plot", "--fan", "R30", "-o", svg.string(),
                        "--label", "x"}),
              kStoreUsage);
    EXPECT_NE(err.str().find("runs are drawn as their range"), std::string::npos) << err.str();
}

// A fan id is whatever names the fan: one that starts with '-', a long one, any UTF-8
// works in every command and is printed as written; a control character is refused where
// a name comes in, as it would forge a line or a column of every listing.
TEST_F(Fanstore, HostileFanIdsWorkEverywhereOrAreRefused) {
    const fs::path table = dir / "t.tsv";
    {
        std::ofstream t(table, std::ios::binary);
        t << "Duty(%)\tSpeed(rpm)\n";
        for (int i = 0; i <= 20; ++i) t << i * 5 << "\t" << 600 + 90 * i << "\n";
    }
    for (const std::string& fan :
         {std::string("-o"), std::string("--reference"), std::string(1000, 'F'),
          std::string("ファン \"7\" \\ ø"), std::string("a/b c")}) {
        std::vector<std::string> ids;
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(fanstore({"--store", sqliteUrl(), "import", table.string(), "--fan", fan}),
                      kStoreOk)
                << err.str();
            ids.push_back(out.str().substr(0, 36));
        }
        EXPECT_EQ(listed(sqliteUrl(), {"--fan", fan}).size(), 2u) << fan;
        EXPECT_NE(out.str().find("\t" + fan + "\t\tcomplete\t21\tsweep\n"), std::string::npos)
            << out.str();
        EXPECT_EQ(fanstore({"--store", sqliteUrl(), "show", ids[0]}), kStoreOk) << err.str();
        EXPECT_NE(out.str().find("Fan:      " + fan + "\n"), std::string::npos) << out.str();
        ASSERT_EQ(fanstore({"--store", sqliteUrl(), "golden", ids[0]}), kStoreOk) << err.str();
        EXPECT_EQ(fanstore({"--store", sqliteUrl(), "compare", ids[1]}), kStoreOk) << err.str();
        EXPECT_EQ(out.str().rfind(fan + " ", 0), 0u) << "named as written:\n" << out.str();
        EXPECT_NE(out.str().find(": PASS\n"), std::string::npos) << out.str();
        EXPECT_EQ(fanstore({"--store", sqliteUrl(), "drift", "--fan", fan}), kStoreOk) << err.str();
        EXPECT_NE(out.str().find("Every run of fan " + fan + " is within"), std::string::npos);
        const fs::path svg = dir / "plot.svg";
        EXPECT_EQ(fanstore({"--store", sqliteUrl(), "plot", "--fan", fan, "-o", svg.string()}),
                  kStoreOk)
            << err.str();
        EXPECT_TRUE(fs::exists(svg)) << fan;
        fs::remove(svg);
    }

    const std::string controls[] = {"a\nb", "tab\there", "\x1b[31mred", "bad \xff byte"};
    for (const std::string& name : controls) {
        for (const char* option : {"--fan", "--model", "--note"}) {
            std::vector<std::string> args = {"--store",      sqliteUrl(), "import",
                                             table.string(), "--fan",     "ok"};
            args.push_back(option);
            args.push_back(name);
            if (std::string(option) == "--fan") args.erase(args.begin() + 4, args.begin() + 6);
            EXPECT_EQ(fanstore(args), kStoreUsage) << option << " " << name;
            EXPECT_NE(err.str().find(std::string(option) + " holds "), std::string::npos)
                << err.str();
        }
        ChildProcess dutyramp(programPath("Dutyramp"), {"--fan", name, "3", "1"});
        const ChildResult r = dutyramp.finish(10s);
        EXPECT_EQ(r.exitStatus, 2) << r.err;
        EXPECT_NE(r.err.find("--fan holds "), std::string::npos) << r.err;
    }
}

// A server that stops answering (SIGSTOP: a hung machine) is said within the URL's time
// limits, connecting or in the middle of a statement, instead of hanging fanstore.
TEST_F(Fanstore, AHungServerIsSaidWithinItsTimeLimits) {
    PostgresServer server;
    if (!server.started()) GTEST_SKIP() << "no PostgreSQL server could be started here";
    const std::string url =
        server.url() + "&connect_timeout=2&options=-c%20statement_timeout%3D1000";
    auto opened = ResultsStore::open(url);
    ASSERT_TRUE(opened) << opened.failure().reason;
    ASSERT_TRUE(server.signalAll(SIGSTOP));
    const auto started = std::chrono::steady_clock::now();
    const std::string error = said(opened.value()->list({}));
    EXPECT_NE(error.find("the server did not answer within 3 s"), std::string::npos) << error;
    EXPECT_NE(fanstore({"--store", url, "list"}), kStoreOk);
    EXPECT_NE(err.str().find("cannot reach the PostgreSQL server"), std::string::npos) << err.str();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << "bounded, not for ever";
    server.signalAll(SIGCONT);
}

}  // namespace
}  // namespace fanbench::store

namespace fanbench::store {
namespace {

// A start test and holds kept with --fan: listed with their kind, shown with what they
// found, exported byte for byte as Dutyramp printed them, compared across the fan's runs
// with the figures Dutyramp said, a hold plotted over time; a sweep's commands refuse
// them.
TEST_F(Fanstore, StartTestsAndHoldsAreKeptShownExportedAndCompared) {
    const auto measure = [&](std::vector<std::string> simArgs, std::vector<std::string> args) {
        auto sim = simulator(50, 20, simArgs);
        std::vector<std::string> all = {"--fan", "K1", "--store", sqliteUrl()};
        all.insert(all.end(), args.begin(), args.end());
        ChildProcess child(programPath("Dutyramp"), all);
        const ChildResult r = child.finish(60s);
        sim->signal(SIGTERM);
        return r;
    };
    const ChildResult start = measure({"--fan", "4pin-stop", "--start-duty", "30"},
                                      {"--start-test", "--tries", "3", "50", "2"});
    ASSERT_EQ(start.exitStatus, 0) << start.err;
    const ChildResult hold = measure({"--drift", "-3600"}, {"--hold", "60", "--for", "3s", "50"});
    ASSERT_EQ(hold.exitStatus, 0) << hold.err;
    const ChildResult stalled =
        measure({"--stall-after", "1", "--recover-after", "0.5"},
                {"--hold", "60", "--for", "3s", "--keep-going", "--stall-below", "300", "50"});
    ASSERT_EQ(stalled.exitStatus, 3) << stalled.err;

    const std::vector<std::string> ids = listed(sqliteUrl());  // newest first
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_NE(out.str().find("\tK1\t\tcomplete\t7\tstart-test\n"), std::string::npos) << out.str();
    const std::pair<std::string, const ChildResult*> runs[] = {
        {ids[2], &start}, {ids[1], &hold}, {ids[0], &stalled}};
    for (const auto& [id, run] : runs) {
        EXPECT_EQ(fanstore({"--store", sqliteUrl(), "export", id}), kStoreOk) << err.str();
        EXPECT_EQ(out.str(), run->out) << "the table exactly as Dutyramp printed it";
        // What the store found is what Dutyramp said at the end, line by line.
        EXPECT_EQ(fanstore({"--store", sqliteUrl(), "show", id}), kStoreOk) << err.str();
        std::istringstream shown(out.str());
        int found = 0;
        for (std::string line; std::getline(shown, line) && !line.empty();) {
            if (line.starts_with("Found:    ") || (found > 0 && line.starts_with("   "))) {
                ++found;
                EXPECT_NE(run->err.find("\n" + line.substr(10) + "\r\n"), std::string::npos)
                    << line << "\n---\n"
                    << run->err;
            }
        }
        EXPECT_GT(found, 0) << out.str();
    }
    EXPECT_EQ(fanstore({"--store", sqliteUrl(), "show", ids[2]}), kStoreOk);
    for (const char* part : {"Kind:     start-test\n", "Found:    starts reliably from 30 %\n",
                             "Options:  WaitSec 2, --start-test --tries 3 --start-within 10\n"})
        EXPECT_NE(out.str().find(part), std::string::npos) << part << "\n" << out.str();
    EXPECT_EQ(fanstore({"--store", sqliteUrl(), "show", ids[0]}), kStoreOk);
    for (const char* part : {"Kind:     hold\n", "          1 stall, 1 recovery.\n",
                             "Options:  --hold 60 --for 0:03 --stall-below 300 --keep-going\n"})
        EXPECT_NE(out.str().find(part), std::string::npos) << part << "\n" << out.str();
    EXPECT_EQ(fanstore({"--store", sqliteUrl(), "export", "--json", ids[2]}), kStoreOk);
    for (const char* part : {"\"kind\":\"start-test\"",
                             "{\"duty\":30,\"starts\":3,\"tries\":3,"
                             "\"reports\":1}",
                             "\"options\":{\"wait_sec\":2,\"tries\":3,\"start_within\":10}",
                             "\"findings\":[\"starts reliably from 30 %\"]"})
        EXPECT_NE(out.str().find(part), std::string::npos) << part << "\n" << out.str();
    EXPECT_EQ(fanstore({"--store", sqliteUrl(), "export", "--json", ids[1]}), kStoreOk);
    EXPECT_NE(out.str().find("\"options\":{\"duty\":60,\"seconds\":3,\"stall_below\":1,"
                             "\"keep_going\":false}"),
              std::string::npos)
        << out.str();

    // drift: the start duty, and the hold's drift as Dutyramp said it, from the rows.
    EXPECT_EQ(fanstore({"--store", sqliteUrl(), "drift", "--fan", "K1"}), kStoreOk) << err.str();
    const std::string drift = out.str();
    EXPECT_NE(drift.find("\tcomplete\t30 %\t-\n"), std::string::npos) << drift;
    const std::size_t at = hold.err.find("drift ");
    ASSERT_NE(at, std::string::npos) << hold.err;
    const std::string said = hold.err.substr(at + 6, hold.err.find(" rpm an hour") - at - 6);
    EXPECT_NE(drift.find("\t" + said + "\t0\n"), std::string::npos) << said << "\n" << drift;
    EXPECT_NE(drift.find("\t1\n"), std::string::npos) << "the stalled hold's stall\n" << drift;

    const fs::path svg = dir / "holds.svg";
    EXPECT_EQ(fanstore({"--store", sqliteUrl(), "plot", "--fan", "K1", "-o", svg.string()}),
              kStoreOk)
        << err.str();
    std::ifstream in(svg);
    const std::string drawn{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(drawn.find("Time (s)"), std::string::npos);
    std::size_t lines = 0;
    for (std::size_t p = 0; (p = drawn.find("<polyline class=\"hold\"", p)) != std::string::npos;
         ++p)
        ++lines;
    EXPECT_EQ(lines, 2u) << drawn;

    EXPECT_EQ(fanstore({"--store", sqliteUrl(), "compare", ids[2]}), kStoreUsage);
    EXPECT_NE(err.str().find("is a start test, and compare takes sweeps"), std::string::npos)
        << err.str();
    EXPECT_EQ(fanstore({"--store", sqliteUrl(), "plot", ids[2], "-o", svg.string()}), kStoreUsage);
    EXPECT_EQ(fanstore({"--store", sqliteUrl(), "golden", ids[1]}), kStoreFail);
    EXPECT_NE(err.str().find("only a sweep is a golden run"), std::string::npos) << err.str();

    // A lab's server takes them as they are.
    PostgresServer server;
    if (!server.started()) GTEST_SKIP() << "no PostgreSQL server could be started here";
    EXPECT_EQ(fanstore({"--store", sqliteUrl(), "push", "--to", server.url()}), kStoreOk)
        << err.str();
    for (const auto& [id, run] : runs) {
        EXPECT_EQ(fanstore({"--store", server.url(), "export", id}), kStoreOk) << err.str();
        EXPECT_EQ(out.str(), run->out);
    }
    EXPECT_EQ(fanstore({"--store", server.url(), "drift", "--fan", "K1"}), kStoreOk) << err.str();
    EXPECT_EQ(out.str(), drift) << "the same figures from the server's rows";
}

}  // namespace
}  // namespace fanbench::store
