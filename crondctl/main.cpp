// crondctl: one subcommand per operation of the schedule library.
#include "crondctl.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include <crond_schedule.h>

namespace crondctl {
namespace {

const std::string MODULE_RULE = "a module name is 1-" + std::to_string(CROND_MODULE_NAME_MAX) +
                                " bytes of UTF-8 without '/', ':', '#' or control characters, and not '" +
                                CROND_LIST_NODE + "'";
const std::string COMMAND_RULE = "a command is 1-" + std::to_string(CROND_COMMAND_MAX) +
                                 " bytes on one line and does not end with a backslash";

struct Command {
    const char *name;
    const char *synopsis;
    const char *help;
    size_t min_args, max_args;
    std::vector<std::string> value_options;
    std::vector<std::string> flags;
    int (*run)(const Args &);
};

// ---- helpers ----

int number(const std::string &option, const std::string &text)
{
    int v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size())
        throw UsageError(option + ": '" + text + "' is not a whole number");
    return v;
}

void need_module(const std::string &module)
{
    if (!module_name_accepted(module))
        throw Failure("'" + module + "' is refused: " + MODULE_RULE);
}

// What a shell command's status, as system() gives it, says.
std::string command_status(const char *what, int status)
{
    if (status == -1)
        return std::string(what) + " could not be run";
    if (WIFEXITED(status))
        return std::string(what) + " exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string(what) + " was killed by signal " + std::to_string(WTERMSIG(status));
    return std::string(what) + " failed with status " + std::to_string(status);
}

const char FLASH_COPY[] = "copying the configuration to flash";
#define CONFIG_FILE CROND_CONFIG_XML_PATH
#define CRONTAB_FILE CROND_CRONTAB_PATH

std::string busy();

std::string save_status(int status)
{
    if (status == CROND_E_BUSY)
        return busy();
    return std::string("saving the configuration failed: ") + std::strerror(-status);
}

std::string busy()
{
    return "another program held the schedule lock " CROND_LOCK_PATH " for over " +
           std::to_string(CROND_LOCK_WAIT_SECONDS) + " seconds; nothing was changed";
}

// "the hour '24' is rejected: ...", or the reason alone when no single
// field is to blame.
std::string rejection_text(const Rejection &r, const std::string (&fields)[5])
{
    if (r.field < 0)
        return r.why;
    return "the " + std::string(FIELD_NAMES[r.field]) + " '" + fields[r.field] + "' is rejected: " + r.why;
}

// Why a job with these fields and this command was refused.
std::string job_refusal(const std::string (&fields)[5])
{
    if (const auto r = reject_fields(fields))
        return "the job was refused: " + rejection_text(*r, fields);
    return "the job was refused: " + COMMAND_RULE;
}

// The step of a job command or a rebuild that failed, from its result.
std::string failed_step(int r, const std::string (&fields)[5])
{
    switch (r) {
    case CROND_E_BUSY:
        return busy();
    case CROND_E_JOB:
        return job_refusal(fields);
    case CROND_E_TREE:
        return "the configuration " CONFIG_FILE " could not be read or changed";
    case CROND_E_CRONTAB:
        return "the crontab " CRONTAB_FILE " was not rebuilt: the module list could not be read or the "
               "crontab could not be opened";
    case CROND_E_RESTART:
        return "the crontab was written, but restarting the cron daemon failed";
    case CROND_E_SAVE:
        return "saving the configuration " CONFIG_FILE " failed; it was not copied to flash";
    case CROND_E_FLASH:
        return std::string(FLASH_COPY) + " could not be started";
    default:
        return command_status(FLASH_COPY, r);
    }
}

// Runs a job command's result to an exit: 0 when every step did its job.
int job_result(int r, const std::string (&fields)[5] = {})
{
    if (r != 0)
        throw Failure(failed_step(r, fields));
    return EXIT_OK;
}

// ---- subcommands ----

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
    if (a.option("--weekday")) {
        if (kind != CROND_WEEKLY)
            throw UsageError("--weekday is for weekly jobs only");
        weekday = number("--weekday", *a.option("--weekday"));
        fields[4] = std::to_string(weekday);
    } else if (kind == CROND_WEEKLY) {
        throw UsageError("a weekly job needs --weekday");
    }
    if (a.option("--day")) {
        if (kind != CROND_MONTHLY)
            throw UsageError("--day is for monthly jobs only");
        day = number("--day", *a.option("--day"));
        fields[2] = std::to_string(day);
    } else if (kind == CROND_MONTHLY) {
        throw UsageError("a monthly job needs --day");
    }
    need_module(module);
    return job_result(LIB_CROND_ADD(kind, module.c_str(), command.c_str(), weekday, day, hour), fields);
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
        throw Failure("the job was refused: " + COMMAND_RULE +
                      ", or the configuration database refused it");
    }
    if (r != 0)
        throw Failure(save_status(r));
    return EXIT_OK;
}

int remove(const Args &a)
{
    const std::string &module = a.positional[0], &pattern = a.positional[1];
    need_module(module);
    if (pattern.size() > CROND_COMMAND_MAX)
        throw Failure("the pattern is longer than " + std::to_string(CROND_COMMAND_MAX) + " bytes");
    const int r = LIB_CROND_DEL(module.c_str(), pattern.c_str());
    // With the module and the pattern accepted, -1 says the module is not
    // listed.
    if (r == -1)
        throw Failure("'" + module + "' is not in the module list");
    return job_result(r);
}

int remove_all(const Args &a)
{
    need_module(a.positional[0]);
    return job_result(LIB_CROND_DELALL(a.positional[0].c_str()));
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
    if (const auto r = cron_fault(fields[0], fields[1], fields[2], fields[3], fields[4]))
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
    const auto schedule = read_schedule(module);
    if (a.flag("--json"))
        print_schedule_json(schedule);
    else
        print_schedule(schedule);
    return EXIT_OK;
}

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
    {"list", "[MODULE] [--json]",
     "Shows what is scheduled: every listed module in list order (or MODULE,\n"
     "listed or not), each job with its index, five time fields, command, method\n"
     "and, for \"smart\", slot.  Jobs the crontab writer leaves out are marked with\n"
     "the reason.  --json prints the same as JSON.\n",
     0, 1, {}, {"--json"}, list},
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
};

void print_usage(FILE *to)
{
    std::fprintf(to, "Usage: crondctl COMMAND [ARG...]\n"
                     "       crondctl COMMAND --help\n"
                     "       crondctl --help | --version\n\n"
                     "Scheduled jobs of the device, through the crond_schedule library.\n\n"
                     "Commands:\n");
    for (const Command &c : COMMANDS)
        std::fprintf(to, "  %s%s%s\n", c.name, *c.synopsis ? " " : "", c.synopsis);
    std::fprintf(to, "\nChanging commands wait for each other and for every other program that\n"
                     "changes schedules (the library's lock on %s).\n"
                     "Exit status: 0 done, 1 refused or failed, 2 usage error.\n",
                 CROND_LOCK_PATH);
}

void print_help(const Command &c)
{
    std::printf("Usage: crondctl %s%s%s\n\n%s", c.name, *c.synopsis ? " " : "", c.synopsis, c.help);
}

// Parses the words after the subcommand; prints the help and returns
// nullopt for --help.
std::optional<Args> parse(const Command &c, int argc, char **argv)
{
    Args a;
    bool options = true;
    for (int i = 0; i < argc; i++) {
        const std::string word = argv[i];
        if (!options || word.size() < 2 || word.compare(0, 2, "--") != 0) {
            a.positional.push_back(word);
            continue;
        }
        if (word == "--") {
            options = false;
            continue;
        }
        if (word == "--help") {
            print_help(c);
            return std::nullopt;
        }
        const size_t eq = word.find('=');
        const std::string name = word.substr(0, eq);
        bool takes_value = false;
        for (const std::string &o : c.value_options)
            takes_value = takes_value || o == name;
        bool is_flag = false;
        for (const std::string &f : c.flags)
            is_flag = is_flag || f == name;
        if (takes_value) {
            if (eq != std::string::npos)
                a.options.emplace_back(name, word.substr(eq + 1));
            else if (i + 1 < argc)
                a.options.emplace_back(name, argv[++i]);
            else
                throw UsageError(name + " needs a value");
        } else if (is_flag && eq == std::string::npos) {
            a.options.emplace_back(name, "");
        } else {
            throw UsageError("unknown option '" + word + "'");
        }
    }
    if (a.positional.size() < c.min_args)
        throw UsageError("too few arguments");
    if (a.positional.size() > c.max_args)
        throw UsageError("too many arguments");
    return a;
}

int dispatch(int argc, char **argv)
{
    if (argc < 2) {
        print_usage(stderr);
        return EXIT_USAGE;
    }
    const std::string first = argv[1];
    if (first == "--help" || first == "-h" || first == "help") {
        print_usage(stdout);
        return EXIT_OK;
    }
    if (first == "--version") {
        std::printf("crondctl %s\n", CRONDCTL_VERSION);
        return EXIT_OK;
    }
    const Command *command = nullptr;
    for (const Command &c : COMMANDS)
        if (first == c.name)
            command = &c;
    try {
        if (!command)
            throw UsageError("unknown command '" + first + "'");
        const std::optional<Args> args = parse(*command, argc - 2, argv + 2);
        if (!args)
            return EXIT_OK;
        const int status = command->run(*args);
        std::fflush(stdout);
        return status;
    } catch (const UsageError &e) {
        std::fflush(stdout);
        const std::string name = command ? std::string(" ") + command->name : "";
        std::fprintf(stderr, "crondctl%s: %s\nTry 'crondctl%s --help'.\n", name.c_str(), e.what(), name.c_str());
        return EXIT_USAGE;
    } catch (const Failure &e) {
        std::fflush(stdout);
        std::fprintf(stderr, "crondctl %s: %s\n", command->name, e.what());
        return EXIT_FAILED;
    } catch (const std::exception &e) {
        std::fflush(stdout);
        std::fprintf(stderr, "crondctl %s: %s\n", command ? command->name : first.c_str(), e.what());
        return EXIT_FAILED;
    }
}

} // namespace

std::optional<std::string> Args::option(const std::string &name) const
{
    std::optional<std::string> value;
    for (const auto &[n, v] : options)
        if (n == name)
            value = v; // the last one given wins
    return value;
}

bool Args::flag(const std::string &name) const
{
    return option(name).has_value();
}

} // namespace crondctl

int main(int argc, char **argv)
{
    return crondctl::dispatch(argc, argv);
}
