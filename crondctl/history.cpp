// SPDX-License-Identifier: MIT
// What crondctl tells of a job's runs, from its record.
#include "history.h"

#include <cstdio>
#include <ctime>
#include <optional>

#include "text_rules.h"

#include "local_time.h"
#include "record_file.h"
#include "recorded_line.h"

namespace crondctl {
namespace {

// A recorded job and its record as it stands now: runs whose recorder is
// gone settled, the runs under way those whose recorder holds the lock.
struct JobRuns {
    std::optional<RecordedJob> job; // nullopt: the job is not recorded
    // Also empty whenever job is, because runs_of returns before it reads a record. Code that
    // finds a record may therefore use job without a further check.
    std::optional<Record> record;   // nullopt: no run since boot
};

// Works in two steps: the item's command is read as a recorded line, and the module and command
// found in it are the key under which the record is looked up. The text and JSON printers all go
// through here, so they judge a job's state alike.
JobRuns runs_of(const Item &item)
{
    JobRuns j;
    // An item without a command leaves job empty, and so is told as not recorded.
    if (item.command)
        j.job = read_recorded_line(*item.command);
    if (!j.job)
        return j;
    j.record = read_record(j.job->module, j.job->command);
    // The record is settled in place before it is returned, so callers can take its running and
    // runs lists as they stand and need not look at locks or the boot id themselves.
    if (j.record)
        settle(*j.record, run_lock_holders(record_key(j.job->module, j.job->command)), boot_id());
    return j;
}

// Nanoseconds since the epoch as local time without a zone, for people. The fraction of a second
// is dropped, not rounded.
std::string local_second(int64_t ns)
{
    const time_t t = static_cast<time_t>(ns / 1000000000);
    tm local;
    char text[32];
    // strftime returns 0 when the text does not fit and leaves the buffer's contents unspecified,
    // so that case has to give "?" just as a failed conversion does.
    if (!localtime_r(&t, &local) || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0)
        return "?";
    return text;
}

// Drops the fraction just as local_second does, so both forms of output name the same second for a
// run.
std::string iso_second(int64_t ns)
{
    return iso_time(static_cast<time_t>(ns / 1000000000));
}

std::string duration(int64_t ns)
{
    const int64_t ms = ns / 1000000, s = ns / 1000000000;
    char text[48];
    if (ms < 1000)
        std::snprintf(text, sizeof text, "%lld ms", static_cast<long long>(ms));
    else if (s < 10)
        std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000);
    else if (s < 120)
        std::snprintf(text, sizeof text, "%lld s", static_cast<long long>(s));
    else if (s < 7200)
        std::snprintf(text, sizeof text, "%lld min %lld s", static_cast<long long>(s / 60),
                      static_cast<long long>(s % 60));
    else
        std::snprintf(text, sizeof text, "%lld h %lld min", static_cast<long long>(s / 3600),
                      static_cast<long long>(s / 60 % 60));
    return text;
}

// The one-word state for JSON. An exit is split by its status, so "failed" means a non-zero exit,
// while a death by signal is "killed".
const char *state_of(const RunResult &r)
{
    switch (r.end) {
    case RunEnd::exited: return r.value == 0 ? "ok" : "failed";
    case RunEnd::killed: return "killed";
    case RunEnd::lost: return "lost";
    case RunEnd::interrupted: return "interrupted";
    }
    // Reached only when end holds none of the four values above.
    return "";
}

// "ok, 12 s", "failed, status 2, 1.5 s", "killed by SIGKILL, 3 s", ...
std::string result_words(const RunResult &r)
{
    switch (r.end) {
    case RunEnd::exited:
        return (r.value == 0 ? std::string("ok") : "failed, status " + std::to_string(r.value)) + ", " +
               duration(r.duration_ns);
    case RunEnd::killed: return "killed by " + signal_name(r.value) + ", " + duration(r.duration_ns);
    // Neither this case nor the next gives a duration; run_json likewise leaves both untimed.
    case RunEnd::lost: return "result unknown: the recorder was killed during the run";
    case RunEnd::interrupted: return "cut short: the device restarted during the run";
    }
    return "";
}

// RUNNING must not be empty, since its first entry is read unchecked; both callers test that
// first. Two runs give "running since A (pid 812, and since B pid 830)": the bracket opened for
// the first pid is closed only after the last.
std::string running_words(const std::vector<RunUnderWay> &running)
{
    std::string w = "running since " + local_second(running[0].start_ns) + " (pid " + std::to_string(running[0].pid);
    for (size_t i = 1; i < running.size(); i++)
        w += ", and since " + local_second(running[i].start_ns) + " pid " + std::to_string(running[i].pid);
    return w + ")";
}

nlohmann::ordered_json maybe(const std::optional<std::string> &s)
{
    return s ? nlohmann::ordered_json(*s) : nlohmann::ordered_json(nullptr);
}

// One finished run, every key always there.
nlohmann::ordered_json run_json(const RunResult *r)
{
    // False for a null R too, so run_json(nullptr) yields the full set of keys with null in each;
    // last_run_json uses that for a job with no finished run.
    const bool timed = r && (r->end == RunEnd::exited || r->end == RunEnd::killed);
    nlohmann::ordered_json j;
    j["state"] = r ? nlohmann::ordered_json(state_of(*r)) : nlohmann::ordered_json(nullptr);
    j["started"] = r ? nlohmann::ordered_json(iso_second(r->start_ns)) : nlohmann::ordered_json(nullptr);
    // A default-constructed JSON value is null, so the key is still written for a run that has no
    // known end.
    j["ended"] = timed ? nlohmann::ordered_json(iso_second(r->start_ns + r->duration_ns)) : nlohmann::ordered_json();
    // Cut to whole milliseconds before the division into seconds, which keeps at most three
    // decimals: 1,234,567,890 ns becomes 1234 ms and then 1.234.
    j["duration"] = timed ? nlohmann::ordered_json(static_cast<double>(r->duration_ns / 1000000) / 1000)
                          : nlohmann::ordered_json();
    // At most one of exit_status and signal is non-null, as each needs a different end.
    j["exit_status"] = r && r->end == RunEnd::exited ? nlohmann::ordered_json(r->value) : nlohmann::ordered_json();
    j["signal"] = r && r->end == RunEnd::killed ? nlohmann::ordered_json(signal_name(r->value))
                                                 : nlohmann::ordered_json();
    j["output"] = timed ? nlohmann::ordered_json(r->output) : nlohmann::ordered_json();
    j["output_bytes"] = timed ? nlohmann::ordered_json(r->output_bytes) : nlohmann::ordered_json();
    return j;
}

// Gives an array in every case, empty when there is no record or no run under way, so a consumer
// can loop over it without a null check.
nlohmann::ordered_json running_json(const JobRuns &j)
{
    nlohmann::ordered_json running = nlohmann::ordered_json::array();
    if (j.record)
        for (const RunUnderWay &u : j.record->running)
            running.push_back({{"pid", u.pid}, {"started", iso_second(u.start_ns)}});
    return running;
}

// Output for people: control characters as C escapes, lines kept.
std::string printable(const std::string &text)
{
    std::string out;
    // Read as unsigned so that bytes from 0x80 up pass the test against 0x20 and UTF-8 text comes
    // through unchanged; as a negative signed char they would be escaped.
    for (unsigned char c : text) {
        if (c == '\n' || c == '\t' || (c >= 0x20 && c != 0x7f)) {
            out += static_cast<char>(c);
        } else {
            // Room for exactly four characters, such as \x1b, and the terminating null.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

// Returns quietly when module_name_fault has no objection. Otherwise it throws with Failure's
// defaults, status EXIT_FAILED and step "arguments".
void need_module(const std::string &module)
{
    if (const char *why = crond::module_name_fault(module.c_str()))
        throw Failure("'" + module + "' is refused: the module name " + why);
}

void print_history(const std::vector<Module> &modules)
{
    // Set by a recorded job even if it has never run, so the closing message appears only when no
    // item at all is recorded.
    bool any = false;
    for (const Module &m : modules)
        for (const Item &it : m.items) {
            const JobRuns j = runs_of(it);
            if (!j.job)
                continue;
            any = true;
            // The strings made inside this call live until the whole statement ends, so their
            // c_str() pointers hold while printf reads them.
            std::printf("%s %d: %s%s\n", printable(m.name).c_str(), it.index, printable(j.job->command).c_str(),
                        j.job->no_overlap ? "  (no overlap)" : "");
            if (!j.record) {
                std::printf("  no run since boot\n");
                continue;
            }
            const Record &r = *j.record;
            if (!r.running.empty())
                std::printf("  %s\n", running_words(r.running).c_str());
            // The time is that of the latest skip, and the count is added only from two up: three
            // skips end in "still running (3 runs skipped)".
            if (r.skips > 0)
                std::printf("  skipped %s: still running%s\n", local_second(r.last_skip_ns).c_str(),
                            r.skips > 1 ? (" (" + std::to_string(r.skips) + " runs skipped)").c_str() : "");
            for (const RunResult &run : r.runs) {
                std::string head = "  " + local_second(run.start_ns) + "  " + result_words(run);
                if (run.end == RunEnd::exited || run.end == RunEnd::killed) {
                    if (run.output_bytes == 0)
                        head += ", no output";
                    else if (run.output_bytes > run.output.size())
                        head += ", output (its last " + std::to_string(run.output.size()) + " of " +
                                std::to_string(run.output_bytes) + " bytes):";
                    else
                        head += ", output:";
                }
                std::printf("%s\n", head.c_str());
                // Escaped only after the sizes above were taken from the raw output, because an
                // escape turns one byte into four and would falsify the count.
                const std::string text = printable(run.output);
                // Prints one row per line: "a\nb" gives "a", then "b  (no line end)". A final line
                // end adds no empty row, since the position then equals the size. After an unended
                // line it is one past the size, so the test must be "less than", not "not equal".
                for (size_t at = 0; at < text.size();) {
                    size_t end = text.find('\n', at);
                    const bool whole = end != std::string::npos;
                    if (!whole)
                        end = text.size();
                    std::printf("    | %s%s\n", text.substr(at, end - at).c_str(), whole ? "" : "  (no line end)");
                    at = end + 1;
                }
            }
        }
    if (!any)
        std::printf("no recorded jobs\n");
}

// Skips unrecorded items as print_history does, but with none left it still prints an object,
// whose "jobs" is an empty array.
void print_history_json(const std::vector<Module> &modules)
{
    nlohmann::ordered_json jobs = nlohmann::ordered_json::array();
    for (const Module &m : modules)
        for (const Item &it : m.items) {
            const JobRuns j = runs_of(it);
            if (!j.job)
                continue;
            nlohmann::ordered_json runs = nlohmann::ordered_json::array();
            if (j.record)
                for (const RunResult &r : j.record->runs)
                    runs.push_back(run_json(&r));
            // The time under "skipped" is null whenever the count under "skips" is zero, so the
            // two agree. RUNS can be moved from because each item builds its own.
            jobs.push_back({{"module", m.name},
                            {"index", it.index},
                            {"command", j.job->command},
                            {"no_overlap", j.job->no_overlap},
                            {"running", running_json(j)},
                            {"skipped", j.record && j.record->skips ? nlohmann::ordered_json(
                                                                          iso_second(j.record->last_skip_ns))
                                                                    : nlohmann::ordered_json()},
                            {"skips", j.record ? j.record->skips : 0},
                            {"runs", std::move(runs)}});
        }
    const nlohmann::ordered_json out = {{"jobs", std::move(jobs)}};
    // A job's output may hold bytes that are not UTF-8, on which dump would throw by default; with
    // this handler each becomes U+FFFD.
    std::printf("%s\n", out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
}

} // namespace

// A run under way takes precedence over the last finished one. A record may hold skips and no
// runs, which gives "never ran since boot; skipped ...: still running".
std::string last_run_line(const Item &item)
{
    const JobRuns j = runs_of(item);
    if (!j.job)
        return "not recorded";
    std::string line;
    if (j.record && !j.record->running.empty())
        line = running_words(j.record->running);
    else if (j.record && !j.record->runs.empty())
        line = "last " + local_second(j.record->runs[0].start_ns) + ", " + result_words(j.record->runs[0]);
    else
        line = "never ran since boot";
    if (j.record && j.record->skips > 0)
        line += "; skipped " + local_second(j.record->last_skip_ns) + ": still running";
    return line;
}

nlohmann::ordered_json last_run_json(const Item &item)
{
    const JobRuns j = runs_of(item);
    // Points into J's record, so it is valid only while J lives and its runs are left unchanged.
    const RunResult *last = j.record && !j.record->runs.empty() ? &j.record->runs[0] : nullptr;
    nlohmann::ordered_json out;
    out["recorded"] = j.job.has_value();
    out["command"] = maybe(j.job ? std::optional(j.job->command) : std::nullopt);
    out["no_overlap"] = j.job ? nlohmann::ordered_json(j.job->no_overlap) : nlohmann::ordered_json();
    nlohmann::ordered_json run = run_json(last);
    // Null here means that the finished run's own state is to be used. While a job runs, "state"
    // is "running", yet started, ended and the other run keys still describe the last finished
    // run; the current ones are under "running".
    const char *state = !j.job                                ? "not_recorded"
                        : j.record && !j.record->running.empty() ? "running"
                        : last                                  ? nullptr
                                                                : "never_ran";
    out["state"] = state ? nlohmann::ordered_json(state) : run["state"];
    // These names must match the keys run_json sets: indexing a non-const JSON object with an
    // unknown key adds it as null, so a misspelling would show as a missing value and not as an
    // error.
    for (const char *key : {"started", "ended", "duration", "exit_status", "signal", "output", "output_bytes"})
        out[key] = run[key];
    out["running"] = running_json(j);
    out["skipped"] = j.record && j.record->skips ? nlohmann::ordered_json(iso_second(j.record->last_skip_ns))
                                                 : nlohmann::ordered_json();
    out["skips"] = j.record ? j.record->skips : 0;
    return out;
}

// The name is checked before the schedule is read, so a refused one ends in a thrown Failure.
// Having no recorded jobs is not an error and still returns EXIT_OK.
int history(const Args &a)
{
    std::optional<std::string> module;
    if (!a.positional.empty()) {
        module = a.positional[0];
        need_module(*module);
    }
    const std::vector<Module> schedule = read_schedule(module);
    if (a.flag("--json"))
        print_history_json(schedule);
    else
        print_history(schedule);
    return EXIT_OK;
}

} // namespace crondctl
