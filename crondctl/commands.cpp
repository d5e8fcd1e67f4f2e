// The subcommands: each parses its arguments, calls the library and turns
// its result into an exit status.
#include "crondctl.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <crond_schedule.h>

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
void print_new_item(const std::string &module, const std::string (&fields)[5], const std::string &command)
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
            same = it->fields[f] == fields[f];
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
        throw Failure("'" + module + "' is refused: " + MODULE_RULE);
}

// The option that only one type of job takes, and that type needs: its
// value into VALUE and FIELD.
void type_option(const Args &a, const char *option, bool needed, const char *type, int &value, std::string &field)
{
    const std::optional<std::string> given = a.option(option);
    if (!given) {
        if (needed)
            throw UsageError(std::string("a ") + type + " job needs " + option);
        return;
    }
    if (!needed)
        throw UsageError(std::string(option) + " is for " + type + " jobs only");
    value = number(option, *given);
    field = std::to_string(value);
}

time_t local_minute(const std::string &option, const std::string &text);

int add(const Args &a)
{
    const std::string &type = a.positional[0], &module = a.positional[1], &command = a.positional[2];
    const int hour = a.option("--hour") ? number("--hour", *a.option("--hour")) : 0;
    int kind;
    std::string fields[5] = {"0", std::to_string(hour), "*", "*", "*"};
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
    type_option(a, "--weekday", kind == CROND_WEEKLY, "weekly", weekday, fields[4]);
    type_option(a, "--day", kind == CROND_MONTHLY, "monthly", day, fields[2]);
    need_module(module);
    job_result(LIB_CROND_ADD(kind, module.c_str(), command.c_str(), weekday, day, hour), fields);
    print_new_item(module, fields, command);
    return EXIT_OK;
}

int create(const Args &a)
{
    const auto &p = a.positional;
    const std::string fields[5] = {p[1], p[2], p[3], p[4], p[5]};
    need_module(p[7]);
    const int r = LIB_create_xml(p[0].c_str(), p[1].c_str(), p[2].c_str(), p[3].c_str(), p[4].c_str(),
                                 p[5].c_str(), p[6].c_str(), p[7].c_str());
    // The library's refusal is -1; any other failure is the save's.
    if (r == -1) {
        if (reject_fields(fields))
            throw Failure(job_refusal(fields));
        if (!command_fault(p[6]).empty())
            throw Failure("the job was refused: " + COMMAND_RULE);
        if (!storable_text(p[0]))
            throw Failure("the job was refused: the method holds a byte the configuration cannot hold "
                          "(it must be UTF-8 without control characters)");
        throw Failure("the configuration database refused the job");
    }
    if (r != 0)
        throw Failure(save_status(r));
    print_new_item(p[7], fields, p[6]);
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

int render(const Args &a)
{
    need_module(a.positional[0]);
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
        r = p[0] == "rtc" ? create_rtc_xml() : LIB_create_ddns_xml();
    } else if (p[0] == CROND_SMART_MODULE) {
        if (p.size() != 9)
            throw UsageError("the smart preset takes METHOD MIN HOUR DAY MONTH WEEKDAY COMMAND SLOT");
        r = LIB_create_smart_xml(p[1].c_str(), p[2].c_str(), p[3].c_str(), p[4].c_str(), p[5].c_str(),
                                 p[6].c_str(), p[7].c_str(), p[8].c_str());
        if (r == -1)
            throw Failure("the configuration database refused a value");
    } else {
        throw UsageError("'" + p[0] + "' is not a preset: rtc, ddns or smart");
    }
    if (r != 0)
        throw Failure(save_status(r));
    return EXIT_OK;
}

int check(const Args &a)
{
    const auto &p = a.positional;
    const std::string fields[5] = {p[0], p[1], p[2], p[3], p[4]};
    if (const auto r = reject_fields(fields))
        throw Failure(rejection_text(*r, fields));
    // Stored, such a job would never run as written: the crontab writer
    // leaves it out.
    if (const auto r = cron_fault(fields))
        throw Failure("the library accepts these fields, but cron cannot read them: the " +
                      std::string(FIELD_NAMES[r->field]) + " '" + fields[r->field] + "': " + r->why +
                      "; the job would be stored and never run");
    std::printf("accepted\n");
    return EXIT_OK;
}

int count(const Args &a)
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
    const time_t after = a.option("--after") ? local_minute("--after", *a.option("--after")) : std::time(nullptr);
    const auto schedule = read_schedule(module);
    if (a.flag("--json"))
        print_schedule_json(schedule, after);
    else
        print_schedule(schedule, after);
    return EXIT_OK;
}

// "YYYY-MM-DD HH:MM" in local time.
time_t local_minute(const std::string &option, const std::string &text)
{
    tm t{};
    char end = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d%c", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min,
                    &end) != 5 ||
        t.tm_mon < 1 || t.tm_mon > 12 || t.tm_mday < 1 || t.tm_mday > 31 || t.tm_hour > 23 || t.tm_min > 59 ||
        t.tm_year < 1970)
        throw UsageError(option + ": '" + text + "' is not a local time \"YYYY-MM-DD HH:MM\"");
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

std::string source_of(const TableLine &line)
{
    return line.module ? "module " + *line.module : line.source;
}

int next(const Args &a)
{
    std::optional<std::string> module;
    if (!a.positional.empty()) {
        module = a.positional[0];
        need_module(*module);
    }
    const int count = a.option("--count") ? number_in("--count", *a.option("--count"), 1, 10000) : 10;
    const time_t after = a.option("--after") ? local_minute("--after", *a.option("--after")) : std::time(nullptr);
    std::vector<TableLine> table = planned_table();
    if (module)
        std::erase_if(table, [&](const TableLine &l) { return l.module != module; });
    const std::vector<Run> runs = next_runs(table, after, static_cast<size_t>(count), true);
    if (a.flag("--json")) {
        nlohmann::json out = nlohmann::json::array();
        for (const Run &r : runs)
            out.push_back({{"time", iso_time(r.when)},
                           {"command", r.command},
                           {"source", r.line->source},
                           {"module", r.line->module ? nlohmann::json(*r.line->module) : nlohmann::json()}});
        std::printf("%s\n", out.dump(2).c_str());
        return EXIT_OK;
    }
    for (const Run &r : runs) {
        const std::string when = iso_time(r.when);
        std::printf("%s %s  %s  %s\n", when.substr(0, 10).c_str(), when.substr(11, 5).c_str(), source_of(*r.line).c_str(),
                    r.command.c_str());
    }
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
    const int r = run_program({"diff", "-u", "-N", "--label", CROND_CRONTAB_PATH, "--label", "as a rebuild writes it",
                               CROND_CRONTAB_PATH, path});
    unlink(path.c_str());
    if (r > 1)
        throw Failure("diff could not compare the crontab");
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

const std::vector<Command> COMMANDS = {
    {"add", "daily|weekly|monthly MODULE COMMAND [--hour H] [--weekday W] [--day D]",
     "Adds a job for MODULE at minute 0 of hour H (default 0): every day, every\n"
     "week on weekday W (0-7, 0 and 7 are Sunday; weekly jobs need it) or every\n"
     "month on day D (1-31; monthly jobs need it).  Then rebuilds the crontab,\n"
     "restarts the cron daemon, saves the configuration and copies it to flash\n"
     "(LIB_CROND_ADD).  A refused job is not stored, but the rest still happens.\n",
     3, 3, {"--hour", "--weekday", "--day"}, {}, add},
    {"create", "METHOD MIN HOUR DAY MONTH WEEKDAY COMMAND MODULE",
     "Stores one job as MODULE's next item and saves the configuration, without\n"
     "rebuilding the crontab (LIB_create_xml).\n",
     8, 8, {}, {}, create},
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
    {"preset", "rtc|ddns | smart METHOD MIN HOUR DAY MONTH WEEKDAY COMMAND SLOT",
     "Writes a preset module's jobs and saves the configuration: the two clock\n"
     "jobs of \"rtc\" (create_rtc_xml), the job of \"ddns\" (LIB_create_ddns_xml), or\n"
     "one disk test of \"smart\" for SLOT, stored as given (LIB_create_smart_xml).\n",
     1, 9, {}, {}, preset},
    {"list", "[MODULE] [--after \"YYYY-MM-DD HH:MM\"] [--json]",
     "Shows what is scheduled: every listed module in list order (or MODULE,\n"
     "listed or not), each job with its index, five time fields, command, method\n"
     "and, for \"smart\", slot; then, for a job the writer writes, its schedule in\n"
     "words, its next run (after now, or the given minute) and whether a rebuild\n"
     "writes it and the live crontab holds it.  Jobs the writer leaves out are\n"
     "marked with the reason.  --json prints the same as JSON, every key on every\n"
     "item (null where it does not apply).\n",
     0, 1, {"--after"}, {"--json"}, list},
    {"render", "MODULE",
     "Prints MODULE's crontab lines as the rebuild writes them (do_module).\n",
     1, 1, {}, {}, render},
    {"check", "MIN HOUR DAY MONTH WEEKDAY",
     "Judges five time fields for a new job (check_input), and whether cron can\n"
     "read them as written.  Exit status 0 when both hold; 1, naming the first\n"
     "field that fails and why, when not: also for fields the library accepts\n"
     "but cron cannot read, since such a job would be stored and never run.\n",
     5, 5, {}, {}, check},
    {"count", "NAME",
     "Prints how many running processes are called NAME (check_ps).\n",
     1, 1, {}, {}, count},
    {"next", "[MODULE] [--count N] [--after \"YYYY-MM-DD HH:MM\"] [--json]",
     "Prints the next N runs (default 10) strictly after the given minute of\n"
     "local time (default now), in time order, of every line of the crontab as\n"
     "a rebuild would write it (or of MODULE's jobs only): the fragment's lines,\n"
     "each module's jobs and the fixed lines.  Runs are those of busybox crond:\n"
     "whole minutes of local time (TZ); across a change to summer time the\n"
     "skipped hour never comes, and the hour that repeats at the change back\n"
     "comes twice.  --json prints an array of {time, command, source, module}.\n",
     0, 1, {"--count", "--after"}, {"--json"}, next},
    {"crontab", "[--check]",
     "Prints the crontab as a rebuild would write it, each line after its source\n"
     "(fragment, module NAME or fixed).  --check compares it with the live\n"
     "crontab instead: exit status 0 when they agree, 1 (and a unified diff)\n"
     "when they differ.\n",
     0, 0, {}, {"--check"}, crontab},
    {"run", "MODULE INDEX",
     "Runs job INDEX of MODULE now, through the shell as cron runs it, and exits\n"
     "with its status: a way to try a job before trusting it.\n",
     2, 2, {}, {}, run},
};


} // namespace crondctl
