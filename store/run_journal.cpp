/*
 * Keeps each run in a plain-text journal while it is recorded, so a run whose program dies can
 * still reach its store later. RunJournal::start writes the header, the store's identity and the
 * run's record; addRow appends one line per table row; end appends the end line and syncs; discard
 * removes the file. Later, recoverJournals walks the journals no running program holds, parses
 * each with parseJournal, merges the ones naming this store into it and removes them.
 * journalsWaitFor only reports whether such a journal is left for a store.
 */
#include "store/run_journal.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "store/results_store.h"

namespace fanbench::store {

namespace {

namespace fs = std::filesystem;

// parseJournal rejects any text that does not begin with this whole line, newline included.
constexpr const char* kFirstLine = "fanbench run journal 1\n";
constexpr const char* kSuffix = ".journal";

// Paths go through u8string so their bytes are read as UTF-8 rather than in the platform's narrow
// encoding; utf8Of turns a path back the same way.
fs::path pathOf(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8Of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// A field on one line: backslash, tab, line feed and carriage return escaped.
std::string escaped(const std::string& field) {
    // Escaping the backslash too lets fieldsOf undo this exactly: a field a, tab, b is written as
    // a, backslash, t, b, so a real tab on the line can only separate fields.
    std::string out;
    for (char c : field) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Splits on unescaped tabs and undoes escaped: a backslash before t, n or r gives that control
// character, before any other character gives that character (a doubled backslash gives one), and
// a backslash at the very end stays. An empty line yields one empty field, so f[0] always exists.
std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\t') {
            fields.emplace_back();
        } else if (line[i] == '\\' && i + 1 < line.size()) {
            const char next = line[++i];
            fields.back() += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            fields.back() += line[i];
        }
    }
    return fields;
}

// An absent value is written as an empty field, which optionalWhole reads back as nothing.
std::string optionalText(const auto& value) {
    return value ? std::to_string(*value) : std::string();
}

// strtoll's end pointer is not checked, so text that is not a number reads as 0.
std::int64_t whole(const std::string& text) {
    return std::strtoll(text.c_str(), nullptr, 10);
}

template <typename T>
std::optional<T> optionalWhole(const std::string& text) {
    // Empty means absent; any other text is read unsigned and cast to T.
    if (text.empty()) return std::nullopt;
    return static_cast<T>(std::strtoull(text.c_str(), nullptr, 10));
}

}  // namespace

// Nothing when the platform knows no data folder: start then fails, and the recovery functions
// visit no journals.
std::optional<std::string> journalFolder() {
    const std::optional<std::string> data = platform::dataFolder();
    if (!data) return std::nullopt;
    return platform::pathIn(*data, "journal");
}

// The key that ties a journal to its store. A SQLite URL becomes its absolute, normalized path, so
// sqlite:runs.sqlite opened from /home/a and sqlite:/home/a/./runs.sqlite both give
// sqlite:/home/a/runs.sqlite. The size check skips a bare sqlite: with no path. Any other URL, or
// a path that cannot be made absolute, keeps its text with its secrets replaced by ***, so no
// password is written to a journal.
std::string storeIdentity(const std::string& url) {
    if (url.rfind("sqlite:", 0) == 0 && url.size() > 7) {
        std::error_code ec;
        const fs::path file = fs::absolute(pathOf(url.substr(7)), ec);
        if (!ec) return "sqlite:" + utf8Of(file.lexically_normal());
    }
    return withoutSecrets(url, url);
}

std::string journalText(const RunRecord& r, const std::string& storeUrl) {
    // The first three lines are written when the journal is created: the header, the store line
    // and one run line. The run line holds 18 escaped fields in the order parseJournal reads them,
    // f[1] to f[18].
    std::string text = kFirstLine;
    text += "store\t" + escaped(storeIdentity(storeUrl)) + "\n";
    const std::string fields[] = {r.id,
                                  r.fan,
                                  r.model,
                                  r.note,
                                  std::to_string(r.startedMs),
                                  r.host,
                                  std::to_string(r.comPort),
                                  r.device,
                                  r.linkTarget,
                                  r.usbIdentity,
                                  r.version,
                                  std::to_string(r.waitSec),
                                  std::to_string(r.upDown),
                                  std::to_string(r.stats),
                                  std::to_string(r.settle),
                                  std::to_string(r.settleMax),
                                  std::string(kindWord(r.kind)),
                                  r.setup};
    text += "run";
    for (const std::string& field : fields) text += "\t" + escaped(field);
    return text + "\n";
}

std::string journalRowLine(const TableRow& row) {
    // Each row line has eight fields. A row without spread still writes three empty fields for
    // min, max and median. An absent report count or settled flag writes an empty field, which
    // parseJournal reads back as absent. The fields are all numbers, so none is escaped.
    const std::string spread = row.spread ? std::to_string(row.spread->min) + "\t" +
                                                std::to_string(row.spread->max) + "\t" +
                                                std::to_string(row.spread->median)
                                          : "\t\t";
    return "row\t" + std::to_string(row.duty) + "\t" + std::to_string(row.rpm) + "\t" + spread +
           "\t" + optionalText(row.reports) + "\t" +
           (row.settled ? (*row.settled ? "1" : "0") : "") + "\n";
}

std::string journalEndLine(RunEnd outcome, int signal, std::int64_t endedMs,
                           const std::vector<std::string>& findings) {
    // Findings follow the three fixed fields, so parseJournal takes everything from f[4] on as
    // findings; with none, the line has exactly four fields.
    std::string line = "end\t" + std::string(outcomeWord(outcome)) + "\t" + std::to_string(signal) +
                       "\t" + std::to_string(endedMs);
    for (const std::string& finding : findings) line += "\t" + escaped(finding);
    return line + "\n";
}

std::optional<JournalContent> parseJournal(const std::string& text) {
    if (text.rfind(kFirstLine, 0) != 0) return std::nullopt;
    JournalContent content;
    RunRecord& r = content.run;
    r.outcome = RunEnd::Incomplete;  // until an end line says otherwise
    bool haveRun = false;
    // Parsing begins just after the header line.
    std::size_t at = std::string(kFirstLine).size();
    // Only whole lines: the last may have been cut short when its program died.
    for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::vector<std::string> f = fieldsOf(text.substr(at, end - at));
        // Lines are matched by kind and field count; a line of unknown kind or wrong count is
        // skipped, not an error. A later store, run or end line replaces an earlier one, while
        // rows accumulate in order.
        if (f[0] == "store" && f.size() == 2) {
            content.store = f[1];
        } else if (f[0] == "run" && (f.size() == 17 || f.size() == 19)) {
            // A 17-field run line lacks kind and setup, so the record keeps its own values for
            // them. An unknown kind word in a 19-field line falls back to a sweep.
            r.id = f[1];
            r.fan = f[2];
            r.model = f[3];
            r.note = f[4];
            r.startedMs = whole(f[5]);
            r.host = f[6];
            r.comPort = static_cast<int>(whole(f[7]));
            r.device = f[8];
            r.linkTarget = f[9];
            r.usbIdentity = f[10];
            r.version = f[11];
            r.waitSec = static_cast<int>(whole(f[12]));
            r.upDown = whole(f[13]) != 0;
            r.stats = whole(f[14]) != 0;
            r.settle = whole(f[15]) != 0;
            r.settleMax = static_cast<int>(whole(f[16]));
            if (f.size() == 19) {  // journals of a start test or a hold; older ones are sweeps'
                r.kind = parseKind(f[17]).value_or(RunKind::Sweep);
                r.setup = f[18];
            }
            haveRun = true;
        } else if (f[0] == "row" && f.size() == 8) {
            TableRow row;
            row.duty = static_cast<int>(whole(f[1]));
            row.rpm = static_cast<std::uint64_t>(std::strtoull(f[2].c_str(), nullptr, 10));
            const auto min = optionalWhole<std::uint64_t>(f[3]);
            const auto max = optionalWhole<std::uint64_t>(f[4]);
            const auto median = optionalWhole<std::uint64_t>(f[5]);
            // Spread is set only when min, max and median are all present; a row missing any one
            // has no spread at all.
            if (min && max && median) row.spread = sweeptable::Spread{*min, *max, *median};
            row.reports = optionalWhole<int>(f[6]);
            // An empty field leaves settled absent; otherwise it is true only for 1.
            if (!f[7].empty()) row.settled = f[7] == "1";
            r.table.rows.push_back(row);
        } else if (f[0] == "end" && f.size() >= 4) {
            // An unknown outcome word leaves the run Incomplete.
            r.outcome = parseOutcome(f[1]).value_or(RunEnd::Incomplete);
            r.signal = static_cast<int>(whole(f[2]));
            r.endedMs = whole(f[3]);
            r.findings.assign(f.begin() + 4, f.end());
        }
    }
    // A journal cut short before its run line, or with no store line or no id, is not treated as a
    // run's journal. The table's name and flags are then filled in from the run's id and its stats
    // and settle fields.
    if (!haveRun || content.store.empty() || r.id.empty()) return std::nullopt;
    r.table.name = r.id;
    r.table.withSpread = r.stats;
    r.table.withSettle = r.settle;
    return content;
}

Result<RunJournal> RunJournal::start(const RunRecord& run, const std::string& storeUrl) {
    const std::optional<std::string> folder = journalFolder();
    // Fails before any folder or file is made when no data folder is known.
    if (!folder)
        return Failure{"keep the run's journal", "",
                       "no data folder is known (" + std::string(platform::kDataFolderUnset) + ")",
                       std::make_error_code(std::errc::no_such_file_or_directory)};
    std::error_code ec;
    // The journal folder is created on first use; the file is named after the run's id plus the
    // suffix.
    fs::create_directories(pathOf(*folder), ec);
    if (ec) return Failure::fromCode("create", *folder, ec);
    Result<std::unique_ptr<platform::HeldFile>> file = platform::HeldFile::create(
        platform::pathIn(*folder, run.id + kSuffix), journalText(run, storeUrl));
    if (!file) return file.failure();
    return RunJournal(file.take());
}

Outcome RunJournal::addRow(const TableRow& row) {
    // Each row is one appended line, so a program that dies leaves every whole row it wrote.
    // parseJournal drops only a last line without its newline.
    return file_->append(journalRowLine(row));
}

Outcome RunJournal::end(RunEnd outcome, int signal, std::int64_t endedMs,
                        const std::vector<std::string>& findings) {
    // A failed append returns its failure without syncing; the sync comes only after the end line
    // is in.
    if (Outcome written = file_->append(journalEndLine(outcome, signal, endedMs, findings));
        !written)
        return written;
    return file_->sync();
}

Outcome RunJournal::discard() {
    return file_->remove();
}

namespace {

// Each journal in the journals' folder whose program no longer runs, held while `visit`
// looks at it.
template <typename Visit>
void eachLeftJournal(Visit visit) {
    const std::optional<std::string> folder = journalFolder();
    if (!folder) return;
    std::error_code ec;
    // Any directory error, including a folder that is not there, ends the walk quietly.
    for (fs::directory_iterator it(pathOf(*folder), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = utf8Of(it->path().filename());
        const std::size_t suffix = std::string(kSuffix).size();
        // Only names that are longer than the suffix and end in it count, so a file named just
        // .journal is skipped.
        if (name.size() <= suffix || name.compare(name.size() - suffix, suffix, kSuffix) != 0)
            continue;
        // Held: its program still records it.
        if (std::unique_ptr<platform::HeldFile> file = platform::HeldFile::take(utf8Of(it->path())))
            visit(*file);
    }
}

}  // namespace

// Every failure is added to problems, and its journal is left in place to be tried again. Journals
// of another store are passed over silently.
Recovery recoverJournals(ResultsStore& store, const std::string& storeUrl) {
    Recovery recovery;
    const std::string identity = storeIdentity(storeUrl);
    eachLeftJournal([&](platform::HeldFile& file) {
        Result<std::string> text = file.readAll();
        if (!text) {
            recovery.problems.push_back(text.failure().describe());
            return;
        }
        const std::optional<JournalContent> content = parseJournal(text.value());
        if (!content) {
            recovery.problems.push_back(file.path() +
                                        " is not a run's journal: it is left as it is");
            return;
        }
        if (content->store != identity) return;  // another store's
        const Result<ResultsStore::Merged> merged = store.mergeRun(content->run);
        if (!merged) {
            recovery.problems.push_back("the run in " + file.path() +
                                        " could not be stored: " + merged.failure().reason);
            return;
        }
        // Only a merge that added or completed a run counts. A journal already up to date in the
        // store is still removed, since the store holds all of it.
        if (merged.value() != ResultsStore::Merged::UpToDate) ++recovery.runs;
        if (Outcome removed = file.remove(); !removed)
            recovery.problems.push_back(removed.failure().describe());
    });
    return recovery;
}

// True when at least one left journal parses and names this store. Unreadable or unparsable
// journals do not count, and journals still held by a running program are never read.
bool journalsWaitFor(const std::string& storeUrl) {
    const std::string identity = storeIdentity(storeUrl);
    bool waiting = false;
    eachLeftJournal([&](platform::HeldFile& file) {
        Result<std::string> text = file.readAll();
        if (!text) return;
        const std::optional<JournalContent> content = parseJournal(text.value());
        if (content && content->store == identity) waiting = true;
    });
    return waiting;
}

}  // namespace fanbench::store
