// crondctl: the schedule library's operations for shell scripts.
#ifndef CRONDCTL_H
#define CRONDCTL_H

#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace crondctl {

// Exit statuses.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1; // refused by the library, or failed
inline constexpr int EXIT_USAGE = 2;

// A mistake in the command line: reported with a hint at --help, status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An operation that was refused or failed: one line on standard error, status 1.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The configuration database could not be read.
struct ReadFailure : Failure {
    using Failure::Failure;
};

// The words after the subcommand, split into positional arguments and the
// options the subcommand knows ("--name VALUE" or "--name=VALUE").
struct Args {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;

    std::optional<std::string> option(const std::string &name) const;
    bool flag(const std::string &name) const;
};

// A subcommand: its words, its help, and what it runs.
struct Command {
    const char *name;
    const char *synopsis;
    const char *help;
    size_t min_args, max_args;
    std::vector<std::string> value_options;
    std::vector<std::string> flags;
    int (*run)(const Args &);
};

// Every subcommand, in the order the help lists them.
extern const std::vector<Command> COMMANDS;

// Runs the command line: the exit status.
int dispatch(int argc, char **argv);

// ---- What the library's results say ----

extern const std::string MODULE_RULE;
extern const std::string COMMAND_RULE;

// What a shell command's status, as system() gives it, says about WHAT.
std::string command_status(const char *what, int status);
// A save's status, or the wait for the lock.
std::string save_status(int status);
std::string busy();
// "the hour '24' is rejected: ...", or the reason alone when no single
// field is to blame.
struct Rejection;
std::string rejection_text(const Rejection &r, const std::string (&fields)[5]);
// Why a job with these fields was refused.
std::string job_refusal(const std::string (&fields)[5]);
// The step of a job command or a rebuild that failed, from its result.
std::string failed_step(int r, const std::string (&fields)[5]);
// A job command's result as an exit: 0, or Failure naming the step.
int job_result(int r, const std::string (&fields)[5] = {});

// ---- The schedule as the configuration tree holds it ----

struct Item {
    int index = 0;
    std::optional<std::string> method;
    std::optional<std::string> fields[5]; // minute hour day month weekday
    std::optional<std::string> command;
    std::optional<std::string> slot;      // "smart" only
    std::string left_out;                 // why the crontab writer leaves it out, or ""
    std::string line;                     // the line the writer writes, or "" when left out
};

struct Module {
    std::string name;
    bool listed = false;
    std::string not_rendered; // why none of its items reach the crontab, or ""
    std::vector<Item> items;
};

inline constexpr const char *FIELD_NAMES[5] = {"minute", "hour", "day", "month", "weekday"};

// Every listed module in list order, or just MODULE (listed or not).
std::vector<Module> read_schedule(const std::optional<std::string> &module);

// True when MODULE is in the module list.
bool is_listed(const std::string &module);

// MODULE's number of items.
int item_count(const std::string &module);

// Why the crontab writer leaves out a command, or "".
std::string command_fault(const std::optional<std::string> &command);

// Text the configuration can hold: UTF-8 without control characters.
bool storable_text(const std::string &text);

// True when the library accepts NAME as a module name.
bool module_name_accepted(const std::string &name);

// The listed module names, in list order.
std::vector<std::string> listed_modules();

// One line of the crontab as a rebuild would write it, and where it comes
// from: "fragment", "module" (with its module) or "fixed".
struct TableLine {
    std::string source;
    std::optional<std::string> module;
    std::string text;
};
std::vector<TableLine> planned_table();

// A job line: its five time fields and its command.
struct Job {
    std::string fields[5];
    std::string command;
};
// The job on LINE; nullopt for a comment, a blank line or a variable (WHY
// empty), or a line cron cannot run as written (WHY says why).
std::optional<Job> job_of(const std::string &line, std::string &why);

// The first COUNT runs strictly after the minute AFTER of the jobs of TABLE,
// in time order, as busybox crond runs them; WARN says on standard error
// which lines never run as written.
struct Run {
    time_t when;
    const TableLine *line;
    std::string command;
};
std::vector<Run> next_runs(const std::vector<TableLine> &table, time_t after, size_t count, bool warn);

// The schedule, each item with its next run after the minute AFTER.
void print_schedule(const std::vector<Module> &modules, time_t after);
void print_schedule_json(const std::vector<Module> &modules, time_t after);

// The schedule of five crontab fields in words: "every day at 03:00",
// "Sundays at 02:30", "every 10 minutes"; the fields themselves where no
// shorter words say it.
std::string in_words(const std::string (&fields)[5]);

// ISO 8601 with the UTC offset, in local time.
std::string iso_time(time_t when);

// ---- Time fields ----

// The first of the five fields that check_input() rejects (0 to 4) and why,
// in words; nullopt when it accepts them.
struct Rejection {
    int field;
    std::string why;
};
std::optional<Rejection> reject_fields(const std::string (&fields)[5]);

// The first field that no cron daemon would read as written (0 to 4) and
// why, as the crontab writer judges it; nullopt when cron reads them all,
// and then WRITTEN, if given, gets the five fields as the writer writes them.
std::optional<Rejection> cron_fault(const std::string (&fields)[5], std::string *written = nullptr);

} // namespace crondctl

#endif
