// The subcommands: each parses its arguments, calls the library and turns
// its result into an exit status.
#include "crondctl.h"

#include <charconv>
#include <cstdio>

#include <crond_schedule.h>

namespace crondctl {
namespace {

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


} // namespace crondctl
