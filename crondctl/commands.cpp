// The subcommands: each parses its arguments, calls the library and turns
// its result into an exit status.
#include "text_rules.h"
#include "cli.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <crond_schedule.h>

#include "busybox_line.h"
#include "history.h"
#include "local_time.h"
#include "next_runs.h"
#include "output.h"
#include "record.h"
#include "results.h"
#include "schedule.h"
#include "table.h"
#include "verdict.h"

namespace crondctl {
namespace {

int number(const std::string &option, const std::string &text)
{
    int v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec == std::errc::result_out_of_range && end == text.data() + text.size())
        throw UsageError(option + ": '" + text + "' is out of range");
    if (ec != std::errc() || end != text.data() + text.size())
        throw UsageError(option + ": '" + text + "' is not a whole number");
    return v;
}

// A number of OPTION from LO to HI.
int number_in(const std::string &option, const std::string &text, int lo, int hi)
{
    const int v = number(option, text);
    if (v < lo || v > hi)
        throw UsageError(option + ": '" + text + "' is out of range: " + std::to_string(lo) + "-" +
                         std::to_string(hi));
    return v;
}

// The index of the newest item of MODULE that holds exactly this job.
void print_new_item(const std::string &module, const TimeFields &time, const std::string &command)
{
    std::vector<Module> m;
    try {
        m = read_schedule(module);
    } catch (const ReadFailure &) {
        return; // stored and saved all the same
    }
    for (auto it = m[0].items.rbegin(); it != m[0].items.rend(); ++it) {
        bool same = it->command == command;
        for (int f = 0; f < 5 && same; f++)
            same = it->time[f] == time[f];
        if (same) {
            std::printf("%s %d\n", module.c_str(), it->index);
            return;
        }
    }
}

// How many of MODULE's jobs a removal by PATTERN matches: the pattern is
// looked for in the first bytes of each command, as the library does.
int matching_jobs(const std::string &module, const std::string &pattern)
{
    int n = 0;
    const std::vector<Module> schedule = read_schedule(module);
    for (const Item &item : schedule[0].items)
        n += item.command && item.command->substr(0, CROND_COMMAND_MAX).find(pattern) != std::string::npos;
    return n;
}

void need_module(const std::string &module)
{
    if (!module_name_accepted(module))
        throw Failure("'" + module + "' is refused: the module name " + crond::module_name_fault(module.c_str()));
}

// The option that only one type of job takes, and that type needs: its
// value into VALUE and FIELD.
void type_option(const Args &a, const char *option, bool needed, const char *type, int lo, int hi, int &value,
                 std::string &field)
{
    const std::optional<std::string> given = a.option(option);
    if (!given) {
        if (needed)
            throw UsageError(std::string("a ") + type + " job needs " + option);
        return;
    }
    if (!needed)
        throw UsageError(std::string(option) + " is for " + type + " jobs only");
    value = number_in(option, *given, lo, hi);
    field = std::to_string(value);
}

// A minute of local time from the command line, or a usage error.
time_t local_minute(const std::string &option, const std::string &text)
{
    std::string why;
    if (const std::optional<time_t> t = parse_local_minute(text, why))
        return *t;
    throw UsageError(option + ": '" + text + "' is " + why);
}

// The minute of --after, or now.
time_t after_option(const Args &a)
{
    const auto given = a.option("--after");
    return given ? local_minute("--after", *given) : std::time(nullptr);
}

int add(const Args &a)
{
    const std::string &type = a.positional[0], &module = a.positional[1], &command = a.positional[2];
    // Out of range, a job would be refused after the rebuild, the restart,
    // the save and the flash copy had run all the same: refused here, first.
    const int hour = a.option("--hour") ? number_in("--hour", *a.option("--hour"), 0, 23) : 0;
    int kind;
    TimeFields fields = {"0", std::to_string(hour), "*", "*", "*"};
    int weekday = 0, day = 0;
    if (type == "daily") {
        kind = CROND_DAILY;
    } else if (type == "weekly") {
        kind = CROND_WEEKLY;
    } else if (type == "monthly") {
        kind = CROND_MONTHLY;
    } else {
        throw UsageError("'" + type + "' is not a job type: daily, weekly or monthly");
    }
    type_option(a, "--weekday", kind == CROND_WEEKLY, "weekly", 0, 7, weekday, fields[4]);
    type_option(a, "--day", kind == CROND_MONTHLY, "monthly", 1, 31, day, fields[2]);
    need_module(module);
    const std::string stored = command_to_store(a, module, command);
    job_result(LIB_CROND_ADD(kind, module.c_str(), stored.c_str(), weekday, day, hour), fields, stored);
    print_new_item(module, fields, stored);
    return EXIT_OK;
}

int create(const Args &a)
{
    auto p = a.positional;
    const TimeFields fields = {p[1], p[2], p[3], p[4], p[5]};
    need_module(p[7]);
    p[6] = command_to_store(a, p[7], p[6]);
    const int r = LIB_create_xml(p[0].c_str(), p[1].c_str(), p[2].c_str(), p[3].c_str(), p[4].c_str(),
                                 p[5].c_str(), p[6].c_str(), p[7].c_str());
    // The library's refusal is -1; any other failure is the save's.
    if (r == -1) {
        if (reject_fields(fields))
            throw Failure(job_refusal(fields, p[6]));
        if (std::string fault = stored_command_fault(p[6]); !fault.empty())
            throw Failure("the job was refused: " + fault);
        if (const char *why = crond::storable_text_fault(p[0].c_str()))
            throw Failure(std::string("the job was refused: the method ") + why);
        throw Failure("the configuration database refused the job");
    }
    if (r != 0)
        throw Failure(save_status(r));
    print_new_item(p[7], fields, p[6]);
    // Stored all the same; the writer will leave it out, or it never comes.
    std::string warning;
    if (const auto fault = cron_fault(fields))
        warning = "the " + std::string(FIELD_NAMES[fault->field]) + " '" + fields[fault->field] +
                  "' cannot be read by cron: " + fault->why + "; the crontab writer leaves the job out";
    else if (std::string fault = command_fault(p[6]); !fault.empty())
        warning = fault + "; the crontab writer leaves the job out";
    else if (const auto never = never_comes(fields))
        warning = "the " + std::string(FIELD_NAMES[never->field]) + " '" + fields[never->field] + "': " + never->why;
    if (!warning.empty())
        std::fprintf(stderr, "crondctl create: warning: stored, but %s\n", warning.c_str());
    return EXIT_OK;
}

int remove(const Args &a)
{
    const std::string &module = a.positional[0], &pattern = a.positional[1];
    need_module(module);
    if (pattern.size() > CROND_COMMAND_MAX)
        throw Failure("the pattern is longer than " + std::to_string(CROND_COMMAND_MAX) + " bytes");
    // The library does nothing at all for a module that is not listed (and
    // calls that success when no module is): either way, nothing matched.
    // A configuration that cannot be read is left to the library to report.
    int before = 0;
    try {
        if (!is_listed(module))
            throw Failure("'" + module + "' is not in the module list");
        before = matching_jobs(module, pattern);
    } catch (const ReadFailure &) {
    }
    const int r = LIB_CROND_DEL(module.c_str(), pattern.c_str());
    if (r == -1)
        throw Failure("'" + module + "' is not in the module list");
    job_result(r);
    int left = 0;
    try {
        left = matching_jobs(module, pattern);
    } catch (const ReadFailure &) {
    }
    const int removed = before - left;
    std::printf("removed %d job%s\n", removed, removed == 1 ? "" : "s");
    return EXIT_OK;
}

int remove_all(const Args &a)
{
    const std::string &module = a.positional[0];
    need_module(module);
    int before = 0;
    try {
        before = item_count(module);
    } catch (const ReadFailure &) {
    }
    job_result(LIB_CROND_DELALL(module.c_str()));
    std::printf("removed %d job%s\n", before, before == 1 ? "" : "s");
    return EXIT_OK;
}

int rebuild(const Args &)
{
    const int r = LIB_do_ctc();
    if (r < 0)
        throw Failure(failed_step(r, {}));
    if (r != 0)
        throw Failure(command_status("restarting the cron daemon", r));
    return EXIT_OK;
}

// MODULE, in the module list: a name that is not (a typo) is an error.
void need_listed(const std::string &module)
{
    need_module(module);
    if (!is_listed(module))
        throw Failure("'" + module + "' is not in the module list: no rebuild writes its jobs");
}

// MODULE, which a rebuild writes: listed, and not the one it passes over.
void need_rendered(const std::string &module)
{
    need_listed(module);
    if (module == CROND_QUOTA_MODULE)
        throw Failure("'" + module + "' is never part of the rebuilt crontab");
}

int render(const Args &a)
{
    need_listed(a.positional[0]);
    const int r = do_module(stdout, a.positional[0].c_str());
    if (std::fflush(stdout) != 0 || r < 0)
        throw Failure("cannot write the module's lines");
    return EXIT_OK;
}

int preset(const Args &a)
{
    const auto &p = a.positional;
    int r;
    if (p[0] == "rtc" || p[0] == "ddns") {
        if (p.size() != 1)
            throw UsageError("the " + p[0] + " preset takes no arguments");
        if (a.flag("--record") || a.flag("--no-overlap"))
            throw UsageError("the " + p[0] + " preset's commands are the library's own: --record is for smart");
        r = p[0] == "rtc" ? create_rtc_xml() : LIB_create_ddns_xml();
    } else if (p[0] == CROND_SMART_MODULE) {
        if (p.size() != 9)
            throw UsageError("the smart preset takes METHOD MIN HOUR DAY MONTH WEEKDAY COMMAND SLOT");
        const std::string command = command_to_store(a, CROND_SMART_MODULE, p[7]);
        r = LIB_create_smart_xml(p[1].c_str(), p[2].c_str(), p[3].c_str(), p[4].c_str(), p[5].c_str(),
                                 p[6].c_str(), command.c_str(), p[8].c_str());
        if (r == -1)
            throw Failure("the configuration database refused a value");
    } else {
        throw UsageError("'" + p[0] + "' is not a preset: rtc, ddns or smart");
    }
    if (r != 0)
        throw Failure(save_status(r));
    return EXIT_OK;
}

// The first reason five fields and a command cannot make a job that runs
// as written: the field (0 to 4; 5 the command) and why.
std::optional<Rejection> job_fault(const TimeFields &fields, const std::optional<std::string> &command,
                                   std::string &message)
{
    if (const auto r = reject_fields(fields)) {
        message = rejection_text(*r, fields);
        return r;
    }
    // Stored, such a job would never run as written: the crontab writer
    // leaves it out.
    if (const auto r = cron_fault(fields)) {
        message = "the library accepts these fields, but cron cannot read them: the " +
                  std::string(FIELD_NAMES[r->field]) + " '" + fields[r->field] + "': " + r->why +
                  "; the job would be stored and never run";
        return r;
    }
    if (const auto r = never_comes(fields)) {
        message = "the " + std::string(FIELD_NAMES[r->field]) + " '" + fields[r->field] + "': " + r->why;
        return r;
    }
    if (command) {
        if (std::string fault = stored_command_fault(*command); !fault.empty()) {
            message = "the job would be refused: " + fault;
            return Rejection{5, fault};
        }
        if (std::string fault = command_fault(command); !fault.empty()) {
            message = fault + "; the crontab writer would leave the job out";
            return Rejection{5, fault};
        }
    }
    return std::nullopt;
}

int check(const Args &a)
{
    const auto &p = a.positional;
    const TimeFields fields = {p[0], p[1], p[2], p[3], p[4]};
    const std::optional<std::string> command = p.size() > 5 ? std::optional(p[5]) : std::nullopt;
    std::string message;
    const std::optional<Rejection> r = job_fault(fields, command, message);
    if (a.flag("--json")) {
        // For a form: the field to mark, and the words to show beside it.
        nlohmann::ordered_json out = {{"accepted", !r}};
        out["index"] = r && r->field >= 0 ? nlohmann::ordered_json(r->field) : nlohmann::ordered_json();
        out["field"] = !r || r->field < 0 ? nlohmann::ordered_json()
                       : r->field == 5    ? nlohmann::ordered_json("command")
                                          : nlohmann::ordered_json(FIELD_NAMES[r->field]);
        out["reason"] = r ? nlohmann::ordered_json(r->why) : nlohmann::ordered_json();
        out["message"] = r ? nlohmann::ordered_json(message) : nlohmann::ordered_json();
        std::printf("%s\n", out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
        return r ? EXIT_FAILED : EXIT_OK;
    }
    if (r)
        throw Failure(message);
    std::printf("accepted\n");
    return EXIT_OK;
}

int process_count(const Args &a)
{
    std::printf("%d\n", check_ps(a.positional[0].c_str()));
    return EXIT_OK;
}

int list(const Args &a)
{
    std::optional<std::string> module;
    if (!a.positional.empty()) {
        module = a.positional[0];
        need_module(*module);
    }
    const time_t after = after_option(a);
    const auto schedule = read_schedule(module);
    if (a.flag("--json"))
        print_schedule_json(schedule, after);
    else
        print_schedule(schedule, after);
    return EXIT_OK;
}

std::string source_of(const TableLine &line)
{
    return line.module ? "module " + *line.module : line.source;
}

// Prints RUNS of the lines of TABLE, as text or JSON.
void print_runs(const std::vector<Run> &runs, const std::vector<TableLine> &table,
                const std::vector<BusyboxLine> &read, bool json)
{
    if (json) {
        nlohmann::json out = nlohmann::json::array();
        for (const Run &r : runs) {
            const TableLine &l = table[r.line];
            out.push_back({{"time", iso_time(r.when)},
                           {"command", read[r.line].command},
                           {"source", l.source},
                           {"module", l.module ? nlohmann::json(*l.module) : nlohmann::json()}});
        }
        std::printf("%s\n", out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        return;
    }
    for (const Run &r : runs) {
        const std::string when = iso_time(r.when);
        std::printf("%s %s  %s  %s\n", when.substr(0, 10).c_str(), when.substr(11, 5).c_str(),
                    source_of(table[r.line]).c_str(), read[r.line].command.c_str());
    }
}

// The sources --source names, "fragment,module" or any one of the three.
std::vector<std::string> sources(const Args &a)
{
    const std::optional<std::string> given = a.option("--source");
    if (!given)
        return {"fragment", "module", "fixed"};
    std::vector<std::string> out;
    size_t at = 0;
    for (;;) {
        const size_t comma = given->find(',', at);
        const std::string s = given->substr(at, comma - at);
        if (s != "fragment" && s != "module" && s != "fixed")
            throw UsageError("--source: '" + s + "' is not a source: fragment, module or fixed");
        out.push_back(s);
        if (comma == std::string::npos)
            return out;
        at = comma + 1;
    }
}

int next(const Args &a)
{
    std::optional<std::string> module;
    if (!a.positional.empty()) {
        module = a.positional[0];
        need_rendered(*module);
    }
    const std::vector<std::string> wanted = sources(a);
    const int count = a.option("--count") ? number_in("--count", *a.option("--count"), 1, 10000) : 10;
    const time_t after = after_option(a);
    const time_t until = a.option("--until") ? local_minute("--until", *a.option("--until"))
                                             : static_cast<time_t>(std::min<long long>(
                                                   static_cast<long long>(after) + SEARCH_SECONDS,
                                                   std::numeric_limits<time_t>::max()));
    if (until < after)
        throw UsageError("--until is before --after");
    // busybox crond dies as it loads a table with such a line, whichever
    // lines are asked for: then nothing runs.
    std::vector<TableLine> table;
    std::vector<BusyboxLine> read;
    bool crash = false;
    for (TableLine &l : planned_table()) {
        BusyboxLine line = read_busybox_line(l.text);
        const bool wanted_line = (!module || l.module == module) &&
                                 std::find(wanted.begin(), wanted.end(), l.source) != wanted.end();
        crash = crash || line.kind == BusyboxLine::crash;
        if (wanted_line || line.kind == BusyboxLine::crash)
            for (const std::string &w : line.warnings)
                std::fprintf(stderr, "crondctl next: %s line '%s': %s\n", source_of(l).c_str(), l.text.c_str(),
                             w.c_str());
        if (wanted_line) {
            table.push_back(std::move(l));
            read.push_back(std::move(line));
        }
    }
    const std::vector<Run> runs = crash ? std::vector<Run>{} : next_runs(read, after, static_cast<size_t>(count), until);
    print_runs(runs, table, read, a.flag("--json"));
    return EXIT_OK;
}

int preview(const Args &a)
{
    const auto &p = a.positional;
    const TimeFields fields = {p[0], p[1], p[2], p[3], p[4]};
    std::string written;
    if (const auto r = cron_fault(fields, &written))
        throw Failure("cron cannot read them: the " + std::string(FIELD_NAMES[r->field]) + " '" + fields[r->field] +
                      "': " + r->why + "; the crontab writer would leave such a job out");
    const int count = a.option("--count") ? number_in("--count", *a.option("--count"), 1, 10000) : 5;
    const time_t after = after_option(a);
    const std::vector<BusyboxLine> read = {read_busybox_line(written + " job")};
    const std::vector<Run> runs = next_runs(read, after, static_cast<size_t>(count), after + SEARCH_SECONDS);
    const std::string words = in_words(fields);
    if (a.flag("--json")) {
        nlohmann::ordered_json out = {{"fields", written}, {"schedule", words}, {"runs", nlohmann::ordered_json::array()}};
        for (const Run &r : runs)
            out["runs"].push_back(iso_time(r.when));
        std::printf("%s\n", out.dump(2).c_str());
        return EXIT_OK;
    }
    std::printf("  written as: %s\n    schedule: %s\n", written.c_str(), words.c_str());
    for (size_t i = 0; i < runs.size(); i++)
        std::printf("%s %s\n", i == 0 ? "   next runs:" : "             ", iso_time(runs[i].when).c_str());
    if (runs.empty())
        std::printf("   next runs: none\n");
    return EXIT_OK;
}

// Writes TEXT to a new private file; its path.
std::string temporary_file(const std::string &text)
{
    const char *dir = std::getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/crondctl.XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0)
        throw Failure("cannot make a temporary file: " + std::string(std::strerror(errno)));
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    if (!ok)
        throw Failure("cannot write a temporary file");
    return path;
}

// Runs WORDS and waits: the exit status, or 128 + the signal.
int run_program(const std::vector<std::string> &words)
{
    std::vector<char *> argv;
    for (const std::string &w : words)
        argv.push_back(const_cast<char *>(w.c_str()));
    argv.push_back(nullptr);
    std::fflush(stdout);
    pid_t pid;
    if (const int r = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ); r != 0)
        throw Failure("cannot run " + words[0] + ": " + std::strerror(r));
    int status;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            throw Failure("cannot wait for " + words[0] + ": " + std::strerror(errno));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int crontab(const Args &a)
{
    const std::vector<TableLine> table = planned_table();
    if (!a.flag("--check")) {
        for (const TableLine &l : table)
            std::printf("%-24s %s\n", source_of(l).c_str(), l.text.c_str());
        return EXIT_OK;
    }
    std::string planned;
    for (const TableLine &l : table)
        planned += l.text + "\n";
    const std::string path = temporary_file(planned);
    // diff(1)'s own statuses: 0 the same, 1 different (the unified diff
    // printed), 2 trouble.  A missing live table reads as an empty one.
    int r;
    try {
        r = run_program({"diff", "-u", "-N", "--label", CROND_CRONTAB_PATH, "--label", "as a rebuild writes it",
                         CROND_CRONTAB_PATH, path});
    } catch (const Failure &e) {
        unlink(path.c_str());
        std::fprintf(stderr, "crondctl crontab: %s\n", e.what());
        return 2;
    }
    unlink(path.c_str());
    // 127: the child could not run diff (where the emulator, or a C
    // library, reports it only after the fork).
    if (r == 127) {
        std::fprintf(stderr, "crondctl crontab: cannot run diff: not found\n");
        return 2;
    }
    if (r > 1) {
        std::fprintf(stderr, "crondctl crontab: diff could not compare the crontab (status %d)\n", r);
        return 2;
    }
    return r;
}

int run(const Args &a)
{
    const std::string &module = a.positional[0];
    need_module(module);
    const int index = number_in("INDEX", a.positional[1], 1, 2147483647);
    const std::vector<Module> m = read_schedule(module);
    if (static_cast<size_t>(index) > m[0].items.size())
        throw Failure("'" + module + "' has no job " + std::to_string(index));
    const Item &item = m[0].items[static_cast<size_t>(index) - 1];
    if (!item.command)
        throw Failure("job " + std::to_string(index) + " of '" + module + "' has no command");
    // busybox crond hands the whole command to the shell, "%" and all.
    return run_program({"/bin/sh", "-c", *item.command});
}

} // namespace

#define RECORD_HELP                                                                  \
    "--record stores COMMAND as a call of the recorder (crondctl record), which\n"  \
    "runs it and records each run for list and history; --no-overlap (which\n"      \
    "records too) skips a run while the previous one still runs.  The recorder's\n" \
    "call takes some 40 bytes of the 255 a command may have.\n"

const std::vector<Command> COMMANDS = {
    {"add", "daily|weekly|monthly MODULE COMMAND [--hour H] [--weekday W] [--day D] [--record] [--no-overlap]",
     "Adds a job for MODULE at minute 0 of hour H (0-23, default 0): every day,\n"
     "every week on weekday W (0-7, 0 and 7 are Sunday; weekly jobs need it) or\n"
     "every month on day D (1-31; monthly jobs need it).  Then rebuilds the\n"
     "crontab, restarts the cron daemon, saves the configuration and copies it\n"
     "to flash (LIB_CROND_ADD).  A value out of its range is a usage error and\n"
     "nothing is called.  A refused job is not stored, but the rest still happens.\n"
     RECORD_HELP,
     3, 3, {"--hour", "--weekday", "--day"}, {"--record", "--no-overlap"}, add},
    {"create", "METHOD MIN HOUR DAY MONTH WEEKDAY COMMAND MODULE [--record] [--no-overlap]",
     "Stores one job as MODULE's next item and saves the configuration, without\n"
     "rebuilding the crontab (LIB_create_xml).  A job the crontab writer will\n"
     "leave out, or whose date never comes, is stored with a warning.\n"
     RECORD_HELP,
     8, 8, {}, {"--record", "--no-overlap"}, create},
    {"delete", "MODULE PATTERN",
     "Removes MODULE's jobs whose command contains PATTERN (an empty PATTERN\n"
     "removes them all), saves, rebuilds and copies to flash (LIB_CROND_DEL).\n",
     2, 2, {}, {}, remove},
    {"delete-all", "MODULE",
     "Removes MODULE and all its jobs, rebuilds, saves and copies to flash\n"
     "(LIB_CROND_DELALL).\n",
     1, 1, {}, {}, remove_all},
    {"rebuild", "",
     "Writes root's crontab from the configuration and restarts the cron daemon\n"
     "(LIB_do_ctc).\n",
     0, 0, {}, {}, rebuild},
    {"preset", "rtc|ddns | smart METHOD MIN HOUR DAY MONTH WEEKDAY COMMAND SLOT [--record] [--no-overlap]",
     "Writes a preset module's jobs and saves the configuration: the two clock\n"
     "jobs of \"rtc\" (create_rtc_xml), the job of \"ddns\" (LIB_create_ddns_xml), or\n"
     "one disk test of \"smart\" for SLOT, stored as given (LIB_create_smart_xml).\n"
     "--record and --no-overlap (smart only) as for add.\n",
     1, 9, {}, {"--record", "--no-overlap"}, preset},
    {"list", "[MODULE] [--after \"YYYY-MM-DD HH:MM\"] [--json]",
     "Shows what is scheduled: every listed module in list order (or MODULE,\n"
     "listed or not), each job with its index, five time fields, command, method\n"
     "and, for \"smart\", slot; then, for a job the writer writes, its schedule in\n"
     "words and whether a rebuild writes it; for one it writes, its next run\n"
     "(after now, or the given minute) and whether the live crontab holds it\n"
     "where a rebuild puts it.  Jobs the writer leaves out are marked with the\n"
     "reason.  Last, each job's last run, for a job stored with --record (\"last\n"
     "2027-01-04 03:00:02, ok, 12 s\", \"running since ...\", \"never ran since\n"
     "boot\"; else \"not recorded\").  --json prints the same as JSON, every key\n"
     "on every item (null where it does not apply), the last run as \"last_run\".\n",
     0, 1, {"--after"}, {"--json"}, list},
    {"render", "MODULE",
     "Prints MODULE's crontab lines as the rebuild writes them (do_module); a\n"
     "module that is not in the module list is an error.\n",
     1, 1, {}, {}, render},
    {"check", "MIN HOUR DAY MONTH WEEKDAY [COMMAND] [--json]",
     "Judges five time fields for a new job (check_input), whether cron can\n"
     "read them as written and whether their date ever comes, and, if given, the\n"
     "command as the crontab writer does.  Exit status 0 when all hold; 1,\n"
     "naming the first field that fails and why, when not: also for what the\n"
     "library would store but cron would never run.  --json prints {accepted,\n"
     "index, field, reason, message} on standard output, for a form to mark the\n"
     "field (index 0-4, or 5 and field \"command\").\n",
     5, 6, {}, {"--json"}, check},
    {"count", "NAME",
     "Prints how many running processes are called NAME (check_ps).\n",
     1, 1, {}, {}, process_count},
    {"next", "[MODULE] [--count N] [--after \"YYYY-MM-DD HH:MM\"] [--until \"YYYY-MM-DD HH:MM\"] [--source SOURCES] [--json]",
     "Prints the next N runs (default 10) strictly after the given minute of\n"
     "local time (default now) and not after --until, in time order, of every\n"
     "line of the crontab as a rebuild would write it (or of MODULE's jobs\n"
     "only, or of the SOURCES given: fragment, module, fixed, comma-separated).\n"
     "Runs are those of busybox crond, each line read as busybox reads it:\n"
     "whole minutes of local time (TZ); across a change to summer time the\n"
     "skipped hour never comes, and the hour that repeats comes twice.  A line\n"
     "that busybox reads otherwise than it seems to say, ignores or crashes on\n"
     "is named on standard error.  --json prints an array of {time, command,\n"
     "source, module}.\n",
     0, 1, {"--count", "--after", "--until", "--source"}, {"--json"}, next},
    {"preview", "MIN HOUR DAY MONTH WEEKDAY [--count N] [--after \"YYYY-MM-DD HH:MM\"] [--json]",
     "Shows, without storing anything, how the crontab writer would write five\n"
     "time fields, their schedule in words and their next N runs (default 5) as\n"
     "busybox crond runs them.  --json prints {fields, schedule, runs}.\n",
     5, 5, {"--count", "--after"}, {"--json"}, preview},
    {"crontab", "[--check]",
     "Prints the crontab as a rebuild would write it, each line after its source\n"
     "(fragment, module NAME or fixed).  --check compares it with the live\n"
     "crontab instead, as diff(1) does: exit status 0 when they agree, 1 (and a\n"
     "unified diff) when they differ, 2 when they cannot be compared.\n",
     0, 0, {}, {"--check"}, crontab},
    {"run", "MODULE INDEX",
     "Runs job INDEX of MODULE now, through the shell as cron runs it, and exits\n"
     "with its status (126 and 127 as the shell gives them, 128 and the signal\n"
     "for a job killed by one): a way to try a job before trusting it.  When\n"
     "crondctl itself fails, or the command line is wrong, it exits 125.  A\n"
     "recorded job's run is recorded, as cron's runs of it are.\n",
     2, 2, {}, {}, run},
    {"history", "[MODULE] [--json]",
     "Shows the recorded runs of every recorded job (or MODULE's), newest\n"
     "first: the runs under way with their pids, the runs skipped because the\n"
     "previous one still ran, and the last five runs with their start, result,\n"
     "duration and the last 4 KiB of their output.  Records live in\n"
     "/run/crondctl, so they begin again at each boot.  --json prints {jobs}.\n",
     0, 1, {}, {"--json"}, history},
    {"record", "--as MODULE [--no-overlap] -- COMMAND",
     "The recorder, which a job stored with --record calls: runs COMMAND\n"
     "through /bin/sh -c as cron does, passes its output through, keeps the\n"
     "run in the job's record and exits with COMMAND's status (128 and the\n"
     "signal when one killed it).  With --no-overlap, a run is skipped, and\n"
     "the record says so, while the previous run still runs.  The job runs\n"
     "and gives its status even when nothing can be recorded; 125 is the\n"
     "recorder's own usage error.\n",
     1, 1, {"--as"}, {"--no-overlap"}, record},
};

} // namespace crondctl
