// Measures what our code adds on top of the 9600-baud line: framing throughput, sweep
// reaction, stop latency, idle CPU, footprint and a flood, using the real Dutyramp over
// pseudo-terminals. Prints one table.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_table.h"
#include "child_process.h"
#include "postgres_server.h"
#include "protocol/frame_assembler.h"
#include "pty_tester.h"
#include "store/results_store.h"

extern char** environ;

namespace {

using namespace fanbench;
using bench::fmt;
using bench::row;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::Bytes;

// WaitSec for runs that must stay at 0 % however many reports arrive: at a flood's
// 400 000 reports a second, 2e9 last more than an hour and a half per step.
const std::string kEndlessWait = "2000000000";

// Duration as fractional milliseconds, so sub-millisecond reaction times keep their precision.
double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// A Dutyramp process with its standard input as a pipe and standard error readable.
struct Dutyramp {
    // Set to -1 by wait, so the destructor kills and reaps only a child that is still unreaped.
    pid_t pid = -1;
    // Write end of the child's standard input; quit sends its keys here.
    int keys = -1;
    // Read end of the child's standard error, made non-blocking below so draining never stalls the
    // bench.
    int err = -1;
    explicit Dutyramp(const std::vector<std::string>& args) {
        int in[2], e[2];
        // Any pipe or spawn failure ends the whole bench at once.
        if (::pipe(in) != 0 || ::pipe(e) != 0) std::exit(1);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, e[1], 2);
        // Standard output is discarded; only standard error is read back.
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        // The child closes the parent's ends of both pipes, so it does not hold its own input pipe
        // open for writing.
        posix_spawn_file_actions_addclose(&fa, in[1]);
        posix_spawn_file_actions_addclose(&fa, e[0]);
        // FANBENCH_BENCH_WINDOWS_EXE runs a Windows build under wine instead.
        const char* windowsExe = std::getenv("FANBENCH_BENCH_WINDOWS_EXE");
        std::string program = windowsExe ? "/usr/bin/wine" : testsupport::programPath("Dutyramp");
        // argv[0] is the program path; under wine the Windows executable becomes wine's first
        // argument, ahead of `args`.
        std::vector<char*> argv{program.data()};
        std::vector<std::string> copy(args);
        if (windowsExe) copy.insert(copy.begin(), windowsExe);
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ) != 0)
            std::exit(1);
        // The parent closes the child's ends of the pipes, so the error pipe reports end of file
        // once the child exits.
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(e[1]);
        keys = in[1];
        err = e[0];
        ::fcntl(err, F_SETFL, O_NONBLOCK);
    }
    // Reads standard error; returns how many '*' arrived.
    long drainStars(std::string* text = nullptr) const {
        // Reads until read returns 0 (child gone) or -1 (nothing buffered on the non-blocking
        // pipe), so it returns only what has arrived so far.
        long stars = 0;
        char buf[4096];
        for (ssize_t n; (n = ::read(err, buf, sizeof buf)) > 0;) {
            stars += std::count(buf, buf + n, '*');
            if (text) text->append(buf, static_cast<std::size_t>(n));
        }
        return stars;
    }
    // Text builds up across polls, so a needle split over two reads is still found; checks about
    // every millisecond until `limit` passes.
    bool waitForError(const std::string& needle, std::chrono::milliseconds limit) const {
        std::string text;
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            drainStars(&text);
            if (text.find(needle) != std::string::npos) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    double cpuSeconds() const { return bench::cpuSeconds(pid); }
    long statusKiB(const char* key) const { return bench::statusKiB(pid, key); }
    // A one-byte 'q' on standard input; the write's result is ignored.
    void quit() const { [[maybe_unused]] auto n = ::write(keys, "q", 1); }
    // Blocks until the child exits and returns the raw waitpid status, which is 0 for a clean exit
    // with code 0.
    int wait() {
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return status;
    }
    ~Dutyramp() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ::close(keys);
        ::close(err);
    }
};

// Counts frames the assembler delivers, so the assembler's work is measured with almost no cost
// from the consumer.
struct Counter : protocol::FrameConsumer {
    long frames = 0;
    void onFrame(protocol::FrameView) override { ++frames; }
};

// Times the frame assembler alone on 65536 encoded reports and on as many random bytes, under each
// capacity rule, 15 runs apiece.
void framingThroughput() {
    std::vector<std::uint8_t> clean;
    for (int i = 0; i < 65536; ++i) {
        const auto f = protocol::encodeReport(
            {2, static_cast<std::uint8_t>(i % 21), static_cast<std::uint64_t>(i)});
        clean.insert(clean.end(), f.begin(), f.end());
    }
    std::vector<std::uint8_t> junk(clean.size());
    // A fixed seed gives the same junk on every run, so figures compare across runs.
    std::mt19937 random(7);
    for (auto& b : junk) b = static_cast<std::uint8_t>(random());
    for (auto [name, data] : {std::pair{"Framing, clean reports (MB/s)", &clean},
                              std::pair{"Framing, random junk (MB/s)", &junk}}) {
        for (auto rule :
             {protocol::CapacityRule::DiscardAt128, protocol::CapacityRule::WrapAt256}) {
            std::vector<double> rates;
            for (int run = 0; run < 15; ++run) {
                Counter c;
                // A fresh assembler each run, so no partial frame from the previous run carries
                // over.
                protocol::FrameAssembler a(rule, c);
                const auto start = Clock::now();
                a.push(*data);
                const double seconds = ms(Clock::now() - start) / 1000;
                // Bytes per second in MB, e.g. 1.5 MB pushed in 2 ms gives 750.
                rates.push_back(static_cast<double>(data->size()) / seconds / 1e6);
            }
            const bench::Stats s = bench::stats(rates);
            row((std::string(name) +
                 (rule == protocol::CapacityRule::DiscardAt128 ? ", 128 B" : ", 256 B"))
                    .c_str(),
                fmt("median %.0f, min %.0f", s.median,
                    *std::min_element(rates.begin(), rates.end())),
                "(line: 0.00096 MB/s)");
        }
    }
}

// Where the sweep's --log goes in the reaction benchmark.
enum class LogTarget { None, File, StalledDisk };

// A FIFO with its reader open that is filled up once the program has opened it: a disk
// that stops taking anything.
class StalledDisk {
  public:
    // Removes whatever is at `path` and makes a FIFO there. The read end is opened first because a
    // non-blocking open for writing fails while the FIFO has no reader. reader_ is never read, so
    // whatever is written stays in the pipe.
    explicit StalledDisk(const std::string& path) : path_(path) {
        ::unlink(path.c_str());
        ::mkfifo(path.c_str(), 0600);
        reader_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    }
    // Fills the FIFO in 4096-byte blocks until a write fails because the pipe is full; from then
    // on any blocking write to it waits.
    void stall() {
        filler_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
        const std::vector<char> block(4096, 'x');
        while (::write(filler_, block.data(), block.size()) > 0) {
        }
    }
    ~StalledDisk() {
        ::close(filler_);
        ::close(reader_);
        ::unlink(path_.c_str());
    }

  private:
    std::string path_;
    int reader_ = -1;
    int filler_ = -1;
};

// When the bench's tester sends its next report after a duty command. Paced by the line:
// one report takes 16.7 ms at 9600 baud, so the next never comes sooner (a real tester
// sends one a second); the program then waits for it, as in a real sweep. At once: the
// report arrives while the program may still be printing the previous step.
enum class Pace { Line, AtOnce };
// Slightly more than the 16.7 ms a report takes on the line.
constexpr auto kLinePace = std::chrono::milliseconds(20);

// Answers each duty command of a sweep with one report (`pace` after the command) until
// the last duty; the times from each report to the next duty command (ms). `first` runs
// when the first duty command arrives.
std::vector<double> answerSweep(testsupport::PtyTester& tester, Pace pace,
                                std::chrono::milliseconds limit,
                                const std::function<void()>& first = {}) {
    // duty stays -1 until the first duty command arrives, so that command gives no sample: 21
    // commands from duty 0 to 20 yield 20 samples.
    std::vector<double> samples;
    int duty = -1;
    Clock::time_point sent{};
    // Ends after answering duty 20, or when `limit` passes with no byte received.
    while (duty < 20) {
        const Bytes got = tester.receive(1, limit);
        if (got.empty()) break;
        const auto arrived = Clock::now();
        // Bytes that are not duty commands are skipped, and each one restarts the wait for the
        // next byte.
        if (!protocol::isDutyCommand(got[0])) continue;
        if (duty >= 0) samples.push_back(ms(arrived - sent));
        if (duty < 0 && first) first();
        // Duty command bytes carry the duty step above 0x80.
        duty = got[0] - 0x80;
        if (pace == Pace::Line) std::this_thread::sleep_for(kLinePace);
        // The answer echoes the duty just received, with a count of 40.
        tester.sendReport({2, static_cast<std::uint8_t>(duty), 40});
        sent = Clock::now();
    }
    return samples;
}

// Answers each duty command with one report and times the reply.
void sweepReaction(int sweeps, LogTarget target = LogTarget::None, Pace pace = Pace::Line,
                   const std::vector<std::string>& extraArgs = {}, const char* label = nullptr) {
    // Runs `sweeps` sweeps and pools every sweep's reaction samples into one row.
    std::vector<double> samples;
    // The process id keeps parallel benches from sharing a log file.
    const std::string logPath = "/tmp/fanbench-bench-" + std::to_string(::getpid()) + ".log";
    for (int i = 0; i < sweeps; ++i) {
        testsupport::PtyTester tester;
        tester.linkAs(3);
        if (const char* prefix = std::getenv("WINEPREFIX"))
            tester.linkAt(std::string(prefix) + "/dosdevices/com3");
        std::optional<StalledDisk> stalled;
        // The FIFO is made before the program starts, so --log opens the FIFO rather than a fresh
        // file.
        if (target == LogTarget::StalledDisk) stalled.emplace(logPath);
        std::vector<std::string> args = {"3", "1"};
        // Arguments end up as extraArgs, then --log FILE, then the port 3 and the wait of 1.
        if (target != LogTarget::None) args.insert(args.begin(), {"--log", logPath});
        args.insert(args.begin(), extraArgs.begin(), extraArgs.end());
        Dutyramp program(args);
        const std::vector<double> times = answerSweep(tester, pace, 3000ms, [&stalled] {
            // The program has sent its first duty command only after opening its log.
            if (stalled) stalled->stall();  // the log is open by now
        });
        samples.insert(samples.end(), times.begin(), times.end());
        program.wait();
        // Only a plain log file is removed here; a stalled disk's FIFO is removed when `stalled`
        // goes out of scope.
        if (target == LogTarget::File) ::unlink(logPath.c_str());
    }
    const char* names[] = {"Sweep reaction: report end -> next duty (ms)",
                           "  the same with --log FILE (ms)",
                           "  the same, the log on a stalled disk (ms)"};
    // names is indexed by the LogTarget value (None 0, File 1, StalledDisk 2); an explicit label
    // wins, then the at-once pace.
    row(label                  ? label
        : pace == Pace::AtOnce ? "  the same, each report at once (ms)"
                               : names[static_cast<int>(target)],
        bench::describe(samples, 3), "median < 0.5, p99 < 2");
}

// The results store: the sweep's reaction while each row is stored (SQLite, and a real
// PostgreSQL server when one can be started here), and listing a fan's runs in a store
// of `runs` runs of 21 rows.
void storeCosts(int sweeps, int runs) {
    const std::string file = "/tmp/fanbench-bench-" + std::to_string(::getpid()) + ".sqlite";
    sweepReaction(sweeps, LogTarget::None, Pace::Line,
                  {"--fan", "bench", "--store", "sqlite:" + file},
                  "  the same with --fan, stored in SQLite (ms)");
    {
        // The server lives only inside this block, so it is gone before the next part begins.
        store::PostgresServer server;
        if (server.started()) {
            sweepReaction(sweeps, LogTarget::None, Pace::Line,
                          {"--fan", "bench", "--store", server.url()},
                          "  the same with --fan, stored in PostgreSQL (ms)");
        } else {
            row("  the same with --fan, stored in PostgreSQL (ms)", "no server could be started",
                "median < 0.5, p99 < 2");
        }
    }
    ::unlink(file.c_str());

    // A store of `runs` runs: 100 fans, in turn.
    auto opened = store::ResultsStore::open("sqlite:" + file);
    if (!opened) {
        row("fanstore list --fan, store of many runs (ms)", opened.failure().reason, "< 200");
        return;
    }
    std::unique_ptr<store::ResultsStore> db = opened.take();
    store::RunRecord run;
    run.model = "bench";
    run.version = "bench";
    run.waitSec = 1;
    // 21 rows at duty 0, 5, … 100 with rpm 600, 690, … 2400.
    for (int d = 0; d <= 20; ++d) {
        store::TableRow row;
        row.duty = d * 5;
        row.rpm = 600 + 90 * static_cast<std::uint64_t>(d);
        run.table.rows.push_back(row);
    }
    // One record is reused: each insert gets a new id, a fan cycling fan-0 to fan-99 and a start
    // one minute after the previous run.
    for (int i = 0; i < runs; ++i) {
        run.id = store::newRunId();
        run.fan = "fan-" + std::to_string(i % 100);
        run.startedMs = 1'700'000'000'000 + i * 60'000LL;
        run.outcome = store::RunEnd::Complete;
        if (const Result<bool> added = db->insertRun(run); !added) {
            const std::string e = added.failure().reason;
            row("fanstore list --fan, store of many runs (ms)", e, "< 200");
            return;
        }
    }
    // Closes the store before fanstore opens the same file.
    db.reset();
    std::vector<double> samples;
    for (int i = 0; i < 20; ++i) {
        const auto start = Clock::now();
        testsupport::ChildProcess list(testsupport::programPath("fanstore"),
                                       {"--store", "sqlite:" + file, "list", "--fan", "fan-7"});
        const testsupport::ChildResult r = list.finish(30s);
        // The time includes starting the fanstore process; failed runs give no sample, and if
        // every run fails the row reads "no samples" and the bench exits 1.
        if (r.exitStatus == 0) samples.push_back(ms(Clock::now() - start));
    }
    char what[96];
    std::snprintf(what, sizeof what, "fanstore list --fan, %d runs of 21 rows (ms)", runs);
    row(what, bench::describe(samples, 1), "< 200");
    // SQLite's side files are removed along with the database.
    for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((file + suffix).c_str());
}

// A store of `runs` runs of 21 rows, 100 fans in turn, written a thousand runs a
// transaction; empty when it worked, else why not.
std::string fillStore(const std::string& url, int runs) {
    auto opened = store::ResultsStore::open(url);
    if (!opened) return opened.failure().reason;
    std::vector<store::RunRecord> batch;
    for (int i = 0; i < runs; ++i) {
        store::RunRecord run;
        run.id = store::newRunId();
        run.fan = "fan-" + std::to_string(i % 100);
        run.model = "bench";
        run.version = "bench";
        run.waitSec = 1;
        run.startedMs = 1'700'000'000'000 + i * 60'000LL;
        run.outcome = store::RunEnd::Complete;
        for (int d = 0; d <= 20; ++d) {
            store::TableRow row;
            row.duty = d * 5;
            row.rpm = 600 + 90 * static_cast<std::uint64_t>(d);
            run.table.rows.push_back(row);
        }
        batch.push_back(std::move(run));
        // Writes every 1000 runs and once more for the remainder: 2500 runs go in as 1000, 1000
        // and 500.
        if (batch.size() == 1000 || i + 1 == runs) {
            if (const auto added = opened.value()->insertRuns(batch); !added)
                return added.failure().reason;
            batch.clear();
        }
    }
    return {};
}

// fanstore as the user runs it, timed once (ms); nothing when it failed.
std::optional<double> timedFanstore(const std::vector<std::string>& args) {
    // The time covers process start to exit; a non-zero exit or no exit within 600 s gives no
    // value.
    const auto start = Clock::now();
    testsupport::ChildProcess child(testsupport::programPath("fanstore"), args);
    const testsupport::ChildResult r = child.finish(600s);
    if (r.exitStatus != 0) return std::nullopt;
    return ms(Clock::now() - start);
}

// `benches` sweeps at once, each against a tester of its own answering a duty 20 ms after
// it; each sweep's reaction samples (ms), and how many exited 0. `extraArgs` go before the
// ComPort (with --fan, each bench's fan is lab-N).
std::pair<std::vector<double>, int> sweepsAtOnce(int benches,
                                                 const std::vector<std::string>& extraArgs) {
    // Each thread writes only its own slot in samples and statuses, and they are read only after
    // every thread is joined.
    std::vector<std::vector<double>> samples(static_cast<std::size_t>(benches));
    std::vector<int> statuses(static_cast<std::size_t>(benches), -1);
    std::vector<std::thread> threads;
    for (int b = 0; b < benches; ++b) {
        threads.emplace_back([&, b] {
            testsupport::PtyTester tester;
            // Bench b uses COM10+b, so up to the thread count of ports are in use at once.
            const int com = 10 + b;
            tester.linkAs(com);
            std::vector<std::string> args = extraArgs;
            // A fan name is added only when there are extra arguments, so the no-store baseline
            // runs without --fan.
            if (!args.empty()) args.insert(args.begin(), {"--fan", "lab-" + std::to_string(b)});
            args.push_back(std::to_string(com));
            args.push_back("1");
            Dutyramp program(args);
            samples[static_cast<std::size_t>(b)] = answerSweep(tester, Pace::Line, 5000ms);
            // Empties whatever the child has written to its error pipe before waiting for it.
            program.drainStars();
            statuses[static_cast<std::size_t>(b)] = program.wait();
        });
    }
    for (std::thread& t : threads) t.join();
    std::vector<double> all;
    for (const auto& s : samples) all.insert(all.end(), s.begin(), s.end());
    int exited = 0;
    for (int status : statuses)
        if (status == 0) ++exited;
    return {all, exited};
}

// A lab's scale: `benches` sweeps into one PostgreSQL server at once, each tester
// answering a duty 20 ms after it (as simulators at 20 ms), every run checked whole in the
// server; a push of `pushRuns` runs from a bench's file, and of nothing new; listing a
// store of `listRuns` runs.
void labScale(int benches, int pushRuns, int listRuns) {
    store::PostgresServer server;
    if (!server.started()) {
        row("Lab: sweeps into one PostgreSQL server at once", "no server could be started", "-");
        return;
    }
    // The same sweeps without a store first, as the baseline for the store figures.
    const auto [alone, aloneExited] = sweepsAtOnce(benches, {});
    const auto [all, exited] = sweepsAtOnce(benches, {"--store", server.url()});
    char what[128];
    std::snprintf(what, sizeof what,
                  "Lab: %d sweeps at once on this machine, no store: report end -> next duty "
                  "(ms)",
                  benches);
    row(what, bench::describe(alone, 3), "-");
    std::snprintf(what, sizeof what, "  the same %d sweeps into one PostgreSQL server (--fan) (ms)",
                  benches);
    row(what, bench::describe(all, 3), "as without the store");
    int whole = 0;
    if (auto lab = store::ResultsStore::open(server.url())) {
        // Lists every run in the server and counts those complete with all 21 rows.
        if (const auto runs = lab.value()->list({})) {
            for (const store::RunSummary& r : runs.value())
                if (r.outcome == store::RunEnd::Complete && r.rows == 21) ++whole;
        }
    }
    std::snprintf(what, sizeof what, "%d of %d complete with 21 rows, %d of %d exit 0", whole,
                  benches, exited, benches);
    row("  the runs in the server", what, "all");

    const std::string file = "/tmp/fanbench-lab-" + std::to_string(::getpid()) + ".sqlite";
    auto unlinkFile = [&file] {
        for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((file + suffix).c_str());
    };
    // The same file is filled twice: for the push here and for the listing below, removed in
    // between.
    if (std::string e = fillStore("sqlite:" + file, pushRuns); !e.empty()) {
        row("  push of a bench's runs to the server", e, "-");
        return;
    }
    const auto first = timedFanstore({"--store", "sqlite:" + file, "push", "--to", server.url()});
    // The second push of the same file is timed on its own, as the "nothing new" figure.
    const auto again = timedFanstore({"--store", "sqlite:" + file, "push", "--to", server.url()});
    auto seconds = [](std::optional<double> msTaken) {
        char text[32];
        if (!msTaken) return std::string("failed");
        std::snprintf(text, sizeof text, "%.1f s", *msTaken / 1000);
        return std::string(text);
    };
    std::snprintf(what, sizeof what, "  fanstore push of %d runs of 21 rows; again, nothing new",
                  pushRuns);
    row(what, seconds(first) + "; " + seconds(again), "-");
    unlinkFile();

    if (std::string e = fillStore("sqlite:" + file, listRuns); !e.empty()) {
        row("  fanstore list of a big store", e, "-");
        return;
    }
    const auto listed = timedFanstore({"--store", "sqlite:" + file, "list"});
    const auto byFan = timedFanstore({"--store", "sqlite:" + file, "list", "--fan", "fan-7"});
    std::snprintf(what, sizeof what, "  fanstore list of %d runs (SQLite); list --fan", listRuns);
    row(what, seconds(listed) + "; " + seconds(byFan), "-");
    unlinkFile();
}

void stopLatency(int runs) {
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i) {
        testsupport::PtyTester tester;
        tester.linkAs(3);
        Dutyramp program({"3", "5"});
        // The program has set duty 0 and is waiting for a report; a run where that text does not
        // appear within 3 s is skipped with no sample.
        if (!program.waitForError("Set Duty   0% ", 3000ms)) continue;
        const auto start = Clock::now();
        program.quit();
        program.wait();
        // From writing q to waitpid returning.
        samples.push_back(ms(Clock::now() - start));
    }
    row("Stop: q -> process exit (ms)", bench::describe(samples, 2), "< 50");
}

void idleCost(int seconds) {
    // First with one report a second, then with none, each against a fresh program.
    for (bool reports : {true, false}) {
        testsupport::PtyTester tester;
        tester.linkAs(3);
        // With a wait this long the program stays at 0 % for the whole measurement.
        Dutyramp program({"3", kEndlessWait});
        program.waitForError("Set Duty   0% ", 3000ms);
        const double cpu0 = program.cpuSeconds();
        const auto start = Clock::now();
        while (Clock::now() - start < std::chrono::seconds(seconds)) {
            // The loop body runs about once a second: a report, a drain of what the program sent
            // back, a one-second sleep and a drain of its error pipe.
            if (reports) tester.sendReport({2, 0, 40});
            tester.drain(1ms);
            std::this_thread::sleep_for(1s);
            program.drainStars();
        }
        const double share =
            (program.cpuSeconds() - cpu0) / (ms(Clock::now() - start) / 1000) * 100;
        row(reports ? "Idle CPU, one report a second (% of a core)"
                    : "Idle CPU, no reports (% of a core)",
            fmt("%.3f %% over %.0f s", share, seconds), "< 0.1 %");
        if (reports) {
            row("Footprint: peak resident memory (MiB)",
                fmt("%.2f", static_cast<double>(program.statusKiB("VmHWM:")) / 1024.0), "< 4");
        }
        program.quit();
        program.wait();
    }
}

void flood(int seconds) {
    testsupport::PtyTester tester;
    tester.linkAs(3);
    Dutyramp program({"3", kEndlessWait});
    program.waitForError("Set Duty   0% ", 3000ms);
    // RSS is read before and after the flood to show any growth.
    const long rss0 = program.statusKiB("VmRSS:");
    const double cpu0 = program.cpuSeconds();
    long sent = 0, seen = 0;
    const auto start = Clock::now();
    std::mt19937 random(1);
    Bytes burst;
    while (Clock::now() - start < std::chrono::seconds(seconds)) {
        burst.clear();
        // Each burst holds 64 reports, each behind five junk bytes below 0xFD and a 0xFE marker.
        for (int i = 0; i < 64; ++i) {
            for (int j = 0; j < 5; ++j) burst.push_back(static_cast<std::uint8_t>(random() % 0xFD));
            // The junk ends in a marker, so no valid report is merged into it.
            burst.push_back(0xFE);
            const auto f = protocol::encodeReport({2, 5, static_cast<std::uint64_t>(sent + i)});
            burst.insert(burst.end(), f.begin(), f.end());
        }
        // A burst the pty does not take within a second ends the flood early.
        if (!tester.trySend(burst, 1000ms)) {
            std::fprintf(stderr, "flood: Dutyramp stopped reading\n");
            break;
        }
        // sent counts valid reports, and each burst's counts continue from the last.
        sent += 64;
        // Discards what the program writes back, so the tester's buffer does not fill.
        tester.drain(0ms);
        seen += program.drainStars();
    }
    const double elapsed = ms(Clock::now() - start) / 1000;
    const double cpu = (program.cpuSeconds() - cpu0) / elapsed * 100;
    const long rss1 = program.statusKiB("VmRSS:");
    // Gives the program time to finish reports still in transit before the last count of stars.
    std::this_thread::sleep_for(200ms);
    seen += program.drainStars();
    row("Flood: valid reports accepted / sent",
        std::to_string(seen) + " / " + std::to_string(sent) +
            fmt(" (%.0f/s)", static_cast<double>(sent) / elapsed, 0),
        "all");
    row("Flood: CPU (% of a core), RSS start -> end (KiB)",
        fmt("%.1f %%, ", cpu) + std::to_string(rss0) + " -> " + std::to_string(rss1), "no growth");
    program.quit();
    program.wait();
}

}  // namespace

// A value option uses the next argument and skips it, while the two flags do not; an unknown
// option also skips the argument after it, and an option given last gets 0.
int main(int argc, char** argv) {
    int idleSeconds = 60, floodSeconds = 60, sweeps = 10, storeRuns = 10000;
    int labBenches = 20, labPush = 10000, labList = 100000;
    bool reactionOnly = false, labOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const int v = i + 1 < argc ? std::atoi(argv[i + 1]) : 0;
        if (a == "--reaction-only") {
            reactionOnly = true;
            continue;
        }
        if (a == "--lab-only") {
            labOnly = true;
            continue;
        }
        if (a == "--lab-benches") labBenches = v;
        if (a == "--lab-push") labPush = v;
        if (a == "--lab-list") labList = v;
        if (a == "--idle-seconds") idleSeconds = v;
        if (a == "--flood-seconds") floodSeconds = v;
        if (a == "--sweeps") sweeps = v;
        if (a == "--store-runs") storeRuns = v;
        ++i;
    }
    testsupport::TempConfigHome home;
    ::signal(SIGPIPE, SIG_IGN);
    bench::printHeader("Dutyramp benchmarks");
    // --reaction-only runs just the four sweep variants; --lab-only runs just the lab figures.
    if (reactionOnly) {
        sweepReaction(sweeps);
        sweepReaction(sweeps, LogTarget::File);
        sweepReaction(sweeps, LogTarget::StalledDisk);
        sweepReaction(sweeps, LogTarget::None, Pace::AtOnce);
        return bench::exitStatus();
    }
    if (labOnly) {
        labScale(labBenches, labPush, labList);
        return bench::exitStatus();
    }
    framingThroughput();
    sweepReaction(sweeps);
    sweepReaction(sweeps, LogTarget::File);
    sweepReaction(sweeps, LogTarget::StalledDisk);
    sweepReaction(sweeps, LogTarget::None, Pace::AtOnce);
    storeCosts(sweeps, storeRuns);
    labScale(labBenches, labPush, labList);
    stopLatency(20);
    idleCost(idleSeconds);
    flood(floodSeconds);
    return bench::exitStatus();
}
