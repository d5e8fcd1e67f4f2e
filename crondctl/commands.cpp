// SPDX-License-Identifier: MIT
// The subcommands: each parses its arguments, calls the library and turns
// its result into an exit status.
#include "removal.h"
#include "table_plan.h"
#include "text_rules.h"
#include "cli.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <crond_schedule.h>

#include "busybox_line.h"
#include "calendar.h"
#include "history.h"
#include "library_call.h"
#include "local_time.h"
#include "next_runs.h"
#include "output.h"
#include "printable.h"
#include "record.h"
#include "results.h"
#include "shell.h"
#include "schedule.h"
#include "table.h"
#include "verdict.h"

// The longest --wait: an hour.
#define WAIT_MAX_SECONDS 3600
// Two steps are needed: TEXT expands its argument before TEXT_OF quotes it, so
// TEXT(WAIT_MAX_SECONDS) becomes "3600". TEXT_OF alone would give the macro's name.
#define TEXT_OF(x) #x
#define TEXT(x) TEXT_OF(x)

namespace crondctl {
namespace {

// The whole text must be one decimal number. std::from_chars skips no spaces and takes no "+", but
// does take "-", so the callers' ranges have to exclude negatives.
int number(const std::string &option, const std::string &text)
{
    int v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Digits too big for an int are a number all the same, and get the message about range only if
    // nothing follows them: "99999999999" is out of range, "99999999999x" is not a whole number.
    if (ec == std::errc::result_out_of_range && end == text.data() + text.size())
        throw UsageError(option + ": '" + text + "' is out of range");
    if (ec != std::errc() || end != text.data() + text.size())
        throw UsageError(option + ": '" + text + "' is not a whole number");
    return v;
}

// A number of OPTION from LO to HI.
int number_in(const std::string &option, const std::string &text, int lo, int hi)
{
    // Both ends are allowed. Both kinds of mistake are usage errors, so a changing command has to
    // call this before it enters changing(), which reports failures only.
    const int v = number(option, text);
    if (v < lo || v > hi)
        throw UsageError(option + ": '" + text + "' is out of range: " + std::to_string(lo) + "-" +
                         std::to_string(hi));
    return v;
}

// The index of the newest item of MODULE that holds exactly this job.
std::optional<int> new_item(const std::string &module, const TimeFields &time, const std::string &command)
{
    // Looks the job up after the library has stored it. The search runs from the last item back,
    // so that among identical jobs the latest is found; without a match the caller has no index to
    // show.
    std::vector<Module> m;
    try {
        m = read_schedule(module);
    } catch (const ReadFailure &) {
        return std::nullopt; // stored and saved all the same
    }
    for (auto it = m[0].items.rbegin(); it != m[0].items.rend(); ++it) {
        // Stops comparing at the first field that differs. The texts must be equal, not just mean
        // the same, so callers pass the fields as the library stores them.
        bool same = it->command == command;
        for (int f = 0; f < 5 && same; f++)
            same = it->time[f] == time[f];
        if (same)
            return it->index;
    }
    return std::nullopt;
}

// How many of MODULE's jobs a removal by PATTERN matches, by the library's
// own rule.
int matching_jobs(const std::string &module, const std::string &pattern)
{
    // remove() calls this before and after the deletion and reports the difference. A
    // configuration that cannot be read leaves as a ReadFailure, which the caller must handle.
    int n = 0;
    const std::vector<Module> schedule = read_schedule(module);
    for (const Item &item : schedule[0].items)
        n += crond::removal_matches(item.command ? item.command->c_str() : nullptr, pattern.c_str());
    return n;
}

// Throws Failure and not UsageError. The changing commands call it inside their body, so that a
// refused name also comes out in the --json object.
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
    // Called once for each of the two options whatever the type. For a daily job neither is
    // needed: leaving them out keeps the value 0 and the field "*", and giving one is an error.
    const std::optional<std::string> given = a.option(option);
    if (!given) {
        if (needed)
            throw UsageError(std::string("a ") + type + " job needs " + option);
        return;
    }
    if (!needed)
        throw UsageError(std::string(option) + " is for " + type + " jobs only");
    // The field is written from the number and not copied from the argument, so "--day 07" becomes
    // "7". This text is what new_item() later compares with the stored item.
    value = number_in(option, *given, lo, hi);
    field = std::to_string(value);
}

// A time from the command line, or a usage error.
time_t time_option(const std::string &option, const std::string &text)
{
    // parse_time fills why when it gives no time, and the message ends with those words.
    std::string why;
    if (const std::optional<time_t> t = parse_time(text, why))
        return *t;
    throw UsageError(option + ": '" + text + "' is " + why);
}

// The minute of --after, or now.
time_t after_option(const Args &a)
{
    // Without the option the current time is used to the second, not cut to its minute.
    const auto given = a.option("--after");
    return given ? time_option("--after", *given) : std::time(nullptr);
}

// What a changing command did: its exit status and, for --json, the
// library's result, the step that failed and what was stored.
struct Change {
    // A body that sets nothing reports success. The optional members left unset, and empty texts,
    // come out as null in the JSON object.
    int status = EXIT_OK;
    std::optional<int> result; // when the library was called
    const char *step = nullptr;
    std::string message, warning;
    std::optional<std::string> module;
    std::optional<int> item, removed;
    std::string text; // the plain output: what was stored or removed

    // Callers work out why before the call, whatever the result was; it is kept only for a status
    // other than EXIT_OK, so a success carries no message.
    void take(int r, Outcome o, const std::string &why)
    {
        result = r;
        status = o.status;
        step = o.step;
        if (o.status != EXIT_OK)
            message = why;
    }
    // The change is in the saved configuration.
    bool stored() const { return status == EXIT_OK || status == EXIT_LATER_STEP; }
};

// The seconds of --wait, if given.
std::optional<int> wait_option(const Args &a)
{
    const std::optional<std::string> given = a.option("--wait");
    if (!given)
        return std::nullopt;
    return number_in("--wait", *given, 0, WAIT_MAX_SECONDS);
}

// Calls the library (F) once the lock is free, or within WAIT seconds, when
// given; otherwise the library waits its own CROND_LOCK_WAIT_SECONDS.
template <typename F> int library(const std::optional<int> &wait, F &&f)
{
    // The wait comes first and the library takes the lock itself afterwards, so nothing is held in
    // between. Without --wait this test is skipped. A timeout is thrown before the library is
    // called, which is why the message can say that nothing was changed.
    if (wait && !lock_comes_free(*wait))
        throw Failure(*wait == 0 ? "another program holds the schedule lock " CROND_LOCK_PATH
                                   " (--wait 0); nothing was changed"
                                 : "another program held the schedule lock " CROND_LOCK_PATH " for over " +
                                       std::to_string(*wait) + (*wait == 1 ? " second" : " seconds") +
                                       " (--wait); nothing was changed",
                      EXIT_LOCKED, "lock");
    return call_library(f);
}

// Runs BODY, a changing command, and gives what it did: one JSON object with
// --json; otherwise its text on standard output, and its warning or failure
// in one line on standard error.  Usage errors are found before BODY runs.
int changing(const Args &a, const char *name, const std::function<void(Change &)> &body)
{
    // Lives outside the try block so that what the body recorded before it failed is still
    // reported. The bodies that have a module set it first for this reason: even a refused module
    // name appears in the JSON.
    Change c;
    try {
        body(c);
    } catch (const Failure &e) {
        c.status = e.status;
        c.step = e.step;
        c.message = e.what();
    }
    // With --json the message and the warning are in the object, and nothing is printed on
    // standard error from here. The exit status is the same in both forms.
    if (a.flag("--json")) {
        using json = nlohmann::ordered_json;
        // Turns an empty string into null, so that a reader can tell "no message" without
        // comparing texts.
        const auto text = [](const std::string &s) { return s.empty() ? json() : json(s); };
        json out = {{"ok", c.status == EXIT_OK}};
        out["result"] = c.result ? json{{"value", *c.result}, {"name", result_name(*c.result)}} : json();
        out["step"] = c.step ? json(c.step) : json();
        out["message"] = text(c.message);
        out["warning"] = text(c.warning);
        out["module"] = c.module ? json(*c.module) : json();
        out["item"] = c.item ? json(*c.item) : json();
        out["removed"] = c.removed ? json(*c.removed) : json();
        // The replace handler matters because messages may quote arguments that are not valid
        // UTF-8; the default handler would throw on them and no object would be printed.
        std::printf("%s\n", out.dump(2, ' ', false, json::error_handler_t::replace).c_str());
        return c.status;
    }
    print_lines(stdout, c.text);
    // Flushed before the warning and failure lines, so that the order holds when both streams go
    // to the same place.
    std::fflush(stdout);
    // A warning and a failure can both appear: a job that was saved while a later step failed has
    // status EXIT_LATER_STEP and may still have a warning.
    if (!c.warning.empty())
        print_line(stderr, "crondctl %s: warning: stored, but %s", name, c.warning.c_str());
    if (c.status != EXIT_OK)
        print_line(stderr, "crondctl %s: %s", name, c.message.c_str());
    return c.status;
}

// True when MODULE's part of the configuration can be read.
bool configuration_readable(const std::string &module)
{
    // The count itself is thrown away; only whether reading it fails matters. create() uses this
    // to tell an unreadable configuration from a refused job.
    try {
        item_count(module);
        return true;
    } catch (const ReadFailure &) {
        return false;
    }
}

// For a job stored by add or create: the module and index, and a word
// on a job the crontab writer will leave out.
void stored_job(Change &c, const std::string &module, const TimeFields &fields, const std::string &command,
                std::string warning = "")
{
    // The index may be missing even though the job is stored, when it cannot be read back or
    // found. Then no line is printed, and the JSON item is null.
    c.item = new_item(module, fields, command);
    if (c.item)
        c.text = module + " " + std::to_string(*c.item) + "\n";
    // A warning handed in by the caller stands. Only without one is the command itself tested, so
    // at most one reason is reported.
    if (warning.empty())
        if (std::string fault = command_fault(command); !fault.empty())
            warning = fault + "; the crontab writer leaves the job out";
    c.warning = warning;
}

// Everything that can be a usage error is checked before changing() starts: type, ranges, missing
// or misplaced options, and --wait. The module name and the command are judged inside, as
// failures.
int add(const Args &a)
{
    const std::string &type = a.positional[0], &module = a.positional[1], &command = a.positional[2];
    // Out of range, a job would be refused after the rebuild, the restart,
    // the save and the flash copy had run all the same: refused here, first.
    const crond::FieldBounds &hours = crond::bounds(crond::TimeField::hour);
    const int hour = a.option("--hour") ? number_in("--hour", *a.option("--hour"), hours.lo, hours.hi) : 0;
    int kind;
    // The same job as the library gets through kind, weekday, day and hour, written as crontab
    // fields. "weekly --hour 3 --weekday 1" gives 0 3 * * 1, and "monthly --hour 3 --day 15" gives
    // 0 3 15 * *. Keep the two forms in step, since new_item() searches by these fields.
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
    const crond::FieldBounds &weekdays = crond::bounds(crond::TimeField::weekday),
                             &days = crond::bounds(crond::TimeField::day);
    // Each call enforces one rule both ways: the option is required for its own type and refused
    // for the others. So --weekday belongs to weekly jobs alone, and the next line does the same
    // for --day and monthly jobs.
    type_option(a, "--weekday", kind == CROND_WEEKLY, "weekly", weekdays.lo, weekdays.hi, weekday, fields[4]);
    type_option(a, "--day", kind == CROND_MONTHLY, "monthly", days.lo, days.hi, day, fields[2]);
    const std::optional<int> wait = wait_option(a);
    return changing(a, "add", [&](Change &c) {
        c.module = module;
        need_module(module);
        // With --record or --no-overlap the stored text is a call of the recorder and not the word
        // the user typed. The library call, the search for the item and the warning must all use
        // this text.
        const std::string stored = command_to_store(a, module, command);
        const int r = library(wait, [&] {
            return LIB_CROND_ADD(kind, module.c_str(), stored.c_str(), weekday, day, hour);
        });
        // Also runs on success; stored() then decides whether there is an item to look for, which
        // includes the case where the save worked and a later step did not.
        c.take(r, job_outcome(r), failed_step(r, fields, stored));
        if (c.stored())
            stored_job(c, module, fields, stored);
    });
}

int create(const Args &a)
{
    // A copy, not a reference, because the command in p[6] is replaced below by the text to store.
    // The order is METHOD, the five time fields, COMMAND, MODULE; parse has made sure there are
    // exactly eight.
    auto p = a.positional;
    const TimeFields fields = {p[1], p[2], p[3], p[4], p[5]};
    const std::optional<int> wait = wait_option(a);
    return changing(a, "create", [&](Change &c) {
        c.module = p[7];
        need_module(p[7]);
        // Must come before the library call and before the fault tests, which all read p[6]: the
        // limits apply to the text as stored, with the recorder's call around it.
        p[6] = command_to_store(a, p[7], p[6]);
        const int r = library(wait, [&] {
            return LIB_create_xml(p[0].c_str(), p[1].c_str(), p[2].c_str(), p[3].c_str(), p[4].c_str(),
                                  p[5].c_str(), p[6].c_str(), p[7].c_str());
        });
        // The library's refusal is -1 (also where the configuration cannot
        // be read); any other failure is the save's.
        std::string why;
        // save_outcome judges the result as that of a save. The branch for an unreadable
        // configuration below replaces it, since there the failing step is reading the tree.
        Outcome outcome = save_outcome(r);
        // -1 does not say what was refused, so the inputs are tested again one after the other:
        // time fields, command, method, then the configuration. The first fault found is the one
        // named, and the message about the database is left for when no other cause fits.
        if (r == -1) {
            if (reject_fields(fields))
                why = job_refusal(fields, p[6]);
            else if (std::string fault = stored_command_fault(p[6]); !fault.empty())
                why = "the job was refused: " + fault;
            else if (const char *method = crond::storable_text_fault(p[0].c_str()))
                why = std::string("the job was refused: the method ") + method;
            else if (configuration_readable(p[7]))
                why = "the configuration database refused the job";
            else {
                // This case gets its own status and step, because nothing was wrong with the job
                // itself and a script should be able to tell the two apart.
                why = "the configuration " CROND_CONFIG_XML_PATH " could not be read; nothing was stored";
                outcome = {EXIT_NOT_SAVED, "tree"};
            }
        } else if (r != 0) {
            why = save_status(r);
        }
        c.take(r, outcome, why);
        // Past this point the job is in the saved configuration, so whatever is found about it can
        // only be a warning.
        if (!c.stored())
            return;
        // Stored all the same; the writer will leave it out, or it never comes.
        stored_job(c, p[7], fields, p[6], stored_job_warning(fields, p[6]));
    });
}

// Counts the matching jobs, lets the library delete, then counts again; the library's result alone
// does not give a number.
int remove(const Args &a)
{
    const std::string &module = a.positional[0], &pattern = a.positional[1];
    const std::optional<int> wait = wait_option(a);
    return changing(a, "delete", [&](Change &c) {
        c.module = module;
        need_module(module);
        // Bytes are counted, not characters, and a pattern of exactly CROND_COMMAND_MAX bytes is
        // still accepted.
        if (pattern.size() > CROND_COMMAND_MAX)
            throw Failure("the pattern is longer than " + std::to_string(CROND_COMMAND_MAX) + " bytes");
        // The library does nothing at all for a module that is not listed
        // (and calls that success when no module is): either way, nothing
        // matched.  A configuration that cannot be read is left to the
        // library to report.
        int before = 0;
        // The handler takes ReadFailure only. The Failure for an unlisted module passes through it
        // to changing(), which reports it without the library having been called.
        try {
            if (!is_listed(module))
                throw Failure("'" + module + "' is not in the module list");
            before = matching_jobs(module, pattern);
        } catch (const ReadFailure &) {
        }
        const int r = library(wait, [&] { return LIB_CROND_DEL(module.c_str(), pattern.c_str()); });
        // The module was listed a moment ago, but the library looks for itself, and -1 is its
        // answer when it does not find it. The message is therefore the same as that of the
        // earlier test.
        c.take(r, job_outcome(r), r == -1 ? "'" + module + "' is not in the module list" : failed_step(r, {}));
        if (!c.stored())
            return;
        int left = 0;
        try {
            left = matching_jobs(module, pattern);
        } catch (const ReadFailure &) {
        }
        // With five matches before and two left this reports three. Counting both times by the
        // same rule keeps jobs that never matched out of the number.
        c.removed = before - left;
        c.text = "removed " + std::to_string(*c.removed) + (*c.removed == 1 ? " job\n" : " jobs\n");
    });
}

// Unlike remove(), this does not ask whether the module is listed; the library decides what to do
// with the name.
int remove_all(const Args &a)
{
    const std::string &module = a.positional[0];
    const std::optional<int> wait = wait_option(a);
    return changing(a, "delete-all", [&](Change &c) {
        c.module = module;
        need_module(module);
        int before = 0;
        try {
            // Has to be read before the call, because afterwards the jobs are gone and there is
            // nothing left to count. A configuration that cannot be read is left for the library
            // to report.
            before = item_count(module);
        } catch (const ReadFailure &) {
        }
        const int r = library(wait, [&] { return LIB_CROND_DELALL(module.c_str()); });
        c.take(r, job_outcome(r), failed_step(r, {}));
        if (!c.stored())
            return;
        c.removed = before;
        c.text = "removed " + std::to_string(before) + (before == 1 ? " job\n" : " jobs\n");
    });
}

// Works on the whole crontab, so there is no module to check. Nothing but the result, step and
// message is filled in, and a success prints nothing in the plain form.
int rebuild(const Args &a)
{
    const std::optional<int> wait = wait_option(a);
    return changing(a, "rebuild", [&](Change &c) {
        const int r = library(wait, [] { return LIB_do_ctc(); });
        c.take(r, rebuild_outcome(r), rebuild_failure(r));
    });
}

// MODULE, in the module list: a name that is not (a typo) is an error.
void need_listed(const std::string &module)
{
    // The name is judged before the list is searched, so a malformed name gets the reason it is
    // refused instead of only being called unlisted.
    need_module(module);
    if (!is_listed(module))
        throw Failure("'" + module + "' is not in the module list: no rebuild writes its jobs");
}

// MODULE, which a rebuild writes: listed, and not the one it passes over.
void need_rendered(const std::string &module)
{
    // Builds on need_listed(), which covers the name and the list; what remains is a module that
    // is listed and that a rebuild still skips.
    need_listed(module);
    if (!crond::module_renders(module.c_str()))
        throw Failure("'" + module + "' is never part of the rebuilt crontab");
}

int render(const Args &a)
{
    need_listed(a.positional[0]);
    // The lines as the writer writes them, shown as all text is.
    char *lines = nullptr;
    // open_memstream gives do_module a stream to write to while the text collects in memory, so
    // that it can go through print_lines like other output.
    size_t size = 0;
    std::FILE *out = open_memstream(&lines, &size);
    const int r = out ? do_module(out, a.positional[0].c_str()) : -1;
    // The stream must be closed before lines and size are read, since they are only sure to be up
    // to date after a flush or close. The order of the tests also closes it when do_module has
    // failed.
    const bool written = out && std::fclose(out) == 0 && r >= 0;
    if (written)
        print_lines(stdout, std::string_view(lines, size));
    // The buffer belongs to the caller once open_memstream has made it. It is freed here, before
    // the possible throw, so both ways out release it.
    std::free(lines);
    // The flush makes a failed write, such as to a full disk, show up as a failure of this command
    // instead of being lost at exit.
    if (!written || std::fflush(stdout) != 0)
        throw Failure("cannot write the module's lines");
    return EXIT_OK;
}

int preset(const Args &a)
{
    const auto &p = a.positional;
    // The table allows one to nine arguments for this command because the presets differ. The
    // exact number is checked here: one for rtc and ddns, nine for smart, the preset's name
    // included.
    const std::string &which = p[0];
    if (which == "rtc" || which == "ddns") {
        if (p.size() != 1)
            throw UsageError("the " + which + " preset takes no arguments");
        // parse accepts these two flags for the command as a whole, so they have to be refused
        // here for the presets that take no command from the user.
        if (a.flag("--record") || a.flag("--no-overlap"))
            throw UsageError("the " + which + " preset's commands are the library's own: --record is for smart");
    } else if (which == CROND_SMART_MODULE) {
        if (p.size() != 9)
            throw UsageError("the smart preset takes METHOD MIN HOUR DAY MONTH WEEKDAY COMMAND SLOT");
    } else {
        throw UsageError("'" + which + "' is not a preset: rtc, ddns or smart");
    }
    const std::optional<int> wait = wait_option(a);
    return changing(a, "preset", [&](Change &c) {
        c.module = which;
        // Only smart has a command of its own to wrap. For the others p[7] does not exist, and the
        // condition keeps it from being touched.
        const std::string command = which == CROND_SMART_MODULE ? command_to_store(a, which, p[7]) : "";
        // The lambda picks the library function by name. Its last call reads p[1] to p[8], which
        // the check for nine arguments above has guaranteed.
        const int r = library(wait, [&] {
            if (which == "rtc")
                return create_rtc_xml();
            if (which == "ddns")
                return LIB_create_ddns_xml();
            return LIB_create_smart_xml(p[1].c_str(), p[2].c_str(), p[3].c_str(), p[4].c_str(), p[5].c_str(),
                                        p[6].c_str(), command.c_str(), p[8].c_str());
        });
        c.take(r, save_outcome(r), r == -1 ? "the configuration database refused a value" : save_status(r));
        if (!c.stored())
            return;
        // The rtc preset writes two items, ddns its one, smart one after the last.
        try {
            // Indexes start at 1, so the number of items is also the index of the one just added.
            // For rtc the item stays null, as one index could not name both jobs.
            if (which == "ddns")
                c.item = 1;
            else if (which == CROND_SMART_MODULE)
                c.item = item_count(which);
        } catch (const ReadFailure &) {
        }
    });
}

int check(const Args &a)
{
    const auto &p = a.positional;
    const TimeFields fields = {p[0], p[1], p[2], p[3], p[4]};
    // The command is optional: with five arguments it is nullopt and only the time fields are
    // judged, which is different from judging an empty command.
    const std::optional<std::string> command = p.size() > 5 ? std::optional(p[5]) : std::nullopt;
    std::string message;
    // Gives the first fault or nothing. The reason in r->why is for showing beside a field, while
    // message is a full sentence for standard error.
    const std::optional<Rejection> r = job_fault(fields, command, message);
    if (a.flag("--json")) {
        // For a form: the field to mark, and the words to show beside it.
        nlohmann::ordered_json out = {{"accepted", !r}};
        // A negative field means that no single field is to blame, so index and field are both
        // null while reason and message are still given.
        out["index"] = r && r->field >= 0 ? nlohmann::ordered_json(r->field) : nlohmann::ordered_json();
        // Numbers 0 to 4 index FIELD_NAMES and 5 is the command, which that table must not be
        // asked for. A fault in the third time field gives index 2 and the name FIELD_NAMES[2].
        out["field"] = !r || r->field < 0 ? nlohmann::ordered_json()
                       : r->field == 5    ? nlohmann::ordered_json("command")
                                          : nlohmann::ordered_json(FIELD_NAMES[r->field]);
        out["reason"] = r ? nlohmann::ordered_json(r->why) : nlohmann::ordered_json();
        out["message"] = r ? nlohmann::ordered_json(message) : nlohmann::ordered_json();
        std::printf("%s\n", out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
        // A rejection is an answer here and not an error, so the object goes to standard output;
        // the exit status still tells a script that the job was rejected.
        return r ? EXIT_FAILED : EXIT_OK;
    }
    if (r)
        throw Failure(message);
    std::printf("accepted\n");
    return EXIT_OK;
}

int process_count(const Args &a)
{
    // The number is printed and not returned as the exit status, so finding no process is a
    // success that prints 0.
    const int n = call_library([&] { return check_ps(a.positional[0].c_str()); });
    std::printf("%d\n", n);
    return EXIT_OK;
}

int list(const Args &a)
{
    std::optional<std::string> module;
    if (!a.positional.empty()) {
        // Only the name is checked, not the module list, so that the jobs of a module that is not
        // listed can still be looked at.
        module = a.positional[0];
        need_module(*module);
    }
    // Read before the configuration, so that a mistyped --after is reported first, and used for
    // every job, so that all next runs count from the same moment.
    const time_t after = after_option(a);
    const auto schedule = read_schedule(module);
    // Fetched once for the whole listing and handed to either printer, so the text and the JSON
    // form judge the jobs against the same live crontab.
    const ItemSet held = held_by_live_crontab();
    if (a.flag("--json"))
        print_schedule_json(schedule, held, after);
    else
        print_schedule(schedule, held, after);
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
    // table and read run in parallel: a run's line number indexes both, one for where the line
    // came from and the other for the command as busybox reads it. Filling or filtering one
    // without the other would mix up jobs.
    if (json) {
        // Plain nlohmann::json sorts its keys, so each object prints command, module, source,
        // time, whatever the order written here. An empty list of runs prints as [].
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
    // Local minutes, as --after and --until take them back; the zone once,
    // and again where its offset changes.
    std::string zone;
    // zone starts empty, so a zone line normally comes before the first run. Without it, a
    // repeated hour at the end of summer time would show two runs with the same clock time and
    // nothing to tell them apart.
    for (const Run &r : runs) {
        if (std::string z = zone_at(r.when); z != zone) {
            print_line(stdout, "local time %s", z.c_str());
            zone = std::move(z);
        }
        // Cuts the date from the first ten characters and the time from the five after the "T":
        // "2027-01-04T03:00:00" gives "2027-01-04" and "03:00". The cuts depend on iso_time
        // keeping that layout.
        const std::string when = iso_time(r.when);
        print_line(stdout, "%s %s  %s  %s", when.substr(0, 10).c_str(), when.substr(11, 5).c_str(),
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
    // Walks from comma to comma. For "fragment,module" the first comma is at 8, so the next word
    // starts at 9; no further comma is found, and substr runs to the end of the text.
    size_t at = 0;
    for (;;) {
        const size_t comma = given->find(',', at);
        const std::string s = given->substr(at, comma - at);
        // An empty word is refused like an unknown one, so "fragment," is an error. A source named
        // twice does no harm, since the list is only searched.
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
        // Stricter than list: jobs of a module that a rebuild does not write never get into the
        // crontab, so an empty answer would hide the reason.
        module = a.positional[0];
        need_rendered(*module);
    }
    const std::vector<std::string> wanted = sources(a);
    const int count = a.option("--count") ? number_in("--count", *a.option("--count"), 1, 10000) : 10;
    const time_t after = after_option(a);
    // The default end is a fixed span after the start. The sum is made in long long and capped at
    // the largest time_t, so that a start close to that limit cannot overflow.
    const time_t until = a.option("--until") ? time_option("--until", *a.option("--until"))
                                             : static_cast<time_t>(std::min<long long>(
                                                   static_cast<long long>(after) + SEARCH_SECONDS,
                                                   std::numeric_limits<time_t>::max()));
    // Equal times are allowed and simply give no runs, since a run must be after the one and not
    // after the other.
    if (until < after)
        throw UsageError("--until is before --after");
    // busybox crond dies as it loads a table with such a line, whichever
    // lines are asked for: then nothing runs.
    std::vector<TableLine> table;
    // Holds the reading of the line at the same position in table. Both are filled together at the
    // end of the loop.
    std::vector<BusyboxLine> read;
    bool crash = false;
    for (TableLine &l : planned_table()) {
        BusyboxLine line = read_busybox_line(l.text);
        // A line from the fragment or a fixed one has no module, so it does not match once a
        // module is named. Both conditions must hold: a module together with "--source fixed"
        // selects nothing.
        const bool wanted_line = (!module || l.module == module) &&
                                 std::find(wanted.begin(), wanted.end(), l.source) != wanted.end();
        // Gathered over the whole table, before any filter counts: a line that nobody asked about
        // still stops the daemon, and with it the lines that were asked about.
        crash = crash || line.kind == BusyboxLine::crash;
        // Warnings are printed for the lines asked for, and for a crashing line in any case,
        // because that line explains why no runs are listed.
        if (wanted_line || line.kind == BusyboxLine::crash)
            for (const std::string &w : line.warnings)
                print_line(stderr, "crondctl next: %s line '%s': %s", source_of(l).c_str(), l.text.c_str(), w.c_str());
        // The line is moved from only now, after its text, source and warnings have been used;
        // neither l nor line may be read after this block.
        if (wanted_line) {
            table.push_back(std::move(l));
            read.push_back(std::move(line));
        }
    }
    // With a crashing line the list is left empty on purpose. The command still succeeds, and the
    // cause is on standard error.
    const std::vector<Run> runs = crash ? std::vector<Run>{} : next_runs(read, after, static_cast<size_t>(count), until);
    print_runs(runs, table, read, a.flag("--json"));
    return EXIT_OK;
}

int preview(const Args &a)
{
    const auto &p = a.positional;
    const TimeFields fields = {p[0], p[1], p[2], p[3], p[4]};
    std::string written;
    // cron_fault judges the fields and fills written with the form the writer would use.
    // Everything below works on that form, so the preview shows what would really stand in the
    // crontab.
    if (const auto r = cron_fault(fields, &written))
        throw Failure("cron cannot read them: the " + std::string(FIELD_NAMES[r->field]) + " '" + fields[r->field] +
                      "': " + r->why + "; the crontab writer would leave such a job out");
    const int count = a.option("--count") ? number_in("--count", *a.option("--count"), 1, 10000) : 5;
    const time_t after = after_option(a);
    // The added word stands in for a command: busybox takes a line of fewer than six words for no
    // job at all, and the five fields alone would have no runs.
    const std::vector<BusyboxLine> read = {read_busybox_line(written + " job")};
    // There is no --until here, so the search ends after SEARCH_SECONDS. Dates that come rarely
    // may give fewer runs than asked for, or none.
    const std::vector<Run> runs = next_runs(read, after, static_cast<size_t>(count), after + SEARCH_SECONDS);
    const std::string words = in_words(fields);
    if (a.flag("--json")) {
        nlohmann::ordered_json out = {{"fields", written}, {"schedule", words}, {"runs", nlohmann::ordered_json::array()}};
        for (const Run &r : runs)
            out["runs"].push_back(iso_time(r.when));
        std::printf("%s\n", out.dump(2).c_str());
        return EXIT_OK;
    }
    print_line(stdout, "  written as: %s", written.c_str());
    print_line(stdout, "    schedule: %s", words.c_str());
    // Only the first run gets the label; the others get spaces of the same width, so that the
    // times stand in one column.
    for (size_t i = 0; i < runs.size(); i++)
        std::printf("%s %s\n", i == 0 ? "   next runs:" : "             ", iso_time(runs[i].when).c_str());
    if (runs.empty())
        std::printf("   next runs: none\n");
    return EXIT_OK;
}

// Writes TEXT to a new private file; its path.
std::string temporary_file(const std::string &text)
{
    // An empty TMPDIR is treated like one that is not set; otherwise the path would start at the
    // root directory.
    const char *dir = std::getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/crondctl.XXXXXX";
    // mkstemp writes the name it chose over the six X characters in path itself, which is why path
    // is not const and is what the caller gets back. The caller has to unlink the file.
    const int fd = mkstemp(path.data());
    if (fd < 0)
        throw Failure("cannot make a temporary file: " + std::string(std::strerror(errno)));
    // A short write counts as a failure too, because diff would otherwise compare against a table
    // that was cut off.
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    if (!ok)
        throw Failure("cannot write a temporary file");
    return path;
}

// The whole of a file crondctl made.
std::string read_text(const std::string &path)
{
    std::string text;
    // The "e" marks the file close-on-exec, so a program started meanwhile does not inherit it.
    std::FILE *f = std::fopen(path.c_str(), "re");
    if (!f)
        throw Failure("cannot read a temporary file: " + std::string(std::strerror(errno)));
    char buf[4096];
    // Bytes are appended by count and not as a C string, so a null byte in the text does not cut
    // it short.
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        text.append(buf, n);
    std::fclose(f);
    return text;
}

// Runs WORDS and waits: the exit status, or 128 + the signal.  Its
// standard output goes to OUTPUT, a file, where one is given.
int run_program(const std::vector<std::string> &words, const char *output = nullptr)
{
    // The pointers lead into the strings of words, which must stay unchanged until the program is
    // started. The cast is there only because posix_spawnp wants char * and does not write through
    // it.
    std::vector<char *> argv;
    for (const std::string &w : words)
        argv.push_back(const_cast<char *>(w.c_str()));
    argv.push_back(nullptr);
    // Text still in the buffer must go out first, or the child's output would appear before lines
    // printed earlier.
    std::fflush(stdout);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // There is no O_CREAT, so the file must exist already; crontab() makes it with
    // temporary_file(""). The mode 0 is unused for the same reason.
    if (output)
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output, O_WRONLY | O_TRUNC, 0);
    pid_t pid;
    // posix_spawnp looks the program up in PATH and returns the error number instead of setting
    // errno, so the message below is made from r.
    const int r = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0)
        throw Failure("cannot run " + words[0] + ": " + std::strerror(r));
    int status;
    // A signal that interrupts the wait is no failure. The wait starts again, since giving up
    // would leave the child unreaped and its status unknown.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            throw Failure("cannot wait for " + words[0] + ": " + std::strerror(errno));
    // This follows the shell's habit: a job that ends with 3 gives 3, and one killed by signal 9
    // gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int crontab(const Args &a)
{
    // The same plan that next() reads, so the table shown here and the runs predicted there come
    // from one source.
    const std::vector<TableLine> table = planned_table();
    if (!a.flag("--check")) {
        // The source is padded to 24 columns so that the crontab lines start at the same place; a
        // longer name pushes its own line to the right.
        for (const TableLine &l : table)
            print_line(stdout, "%-24s %s", source_of(l).c_str(), l.text.c_str());
        return EXIT_OK;
    }
    std::string planned;
    // Only the text goes into the file to compare, each line ended by a newline. The source shown
    // in the plain listing is not part of the crontab and would make every line differ.
    for (const TableLine &l : table)
        planned += l.text + "\n";
    const std::string path = temporary_file(planned);
    // diff(1)'s own statuses: 0 the same, 1 different (the unified diff
    // printed, shown as all text is), 2 trouble.  A missing live table
    // reads as an empty one.
    int r;
    std::string differences;
    try {
        // diff writes into a second temporary file and not straight to standard output, so that
        // its text can go through print_lines. Each nested handler removes one file, so neither
        // stays behind when a step fails.
        const std::string output = temporary_file("");
        try {
            // The labels replace the file names and times in the diff's heading; without them it
            // would show the name of the temporary file, different on each run.
            r = run_program({"diff", "-u", "-N", "--label", CROND_CRONTAB_PATH, "--label", "as a rebuild writes it",
                             CROND_CRONTAB_PATH, path},
                            output.c_str());
            differences = read_text(output);
        } catch (const Failure &) {
            unlink(output.c_str());
            throw;
        }
        unlink(output.c_str());
    } catch (const Failure &e) {
        // The failure ends here with 2 and is not passed on to dispatch, because the statuses of
        // --check are those of diff and 1 has to mean "different" and nothing else.
        unlink(path.c_str());
        print_line(stderr, "crondctl crontab: %s", e.what());
        return 2;
    }
    unlink(path.c_str());
    print_lines(stdout, differences);
    // 127: the child could not run diff (where the emulator, or a C
    // library, reports it only after the fork).
    if (r == 127) {
        std::fprintf(stderr, "crondctl crontab: cannot run diff: not found\n");
        return 2;
    }
    // Covers diff's own 2 and also a diff killed by a signal, which run_program gives as 128 and
    // more. Only 0 and 1 get past this.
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
    // busybox crond hands the whole command to the shell, "%" and all, in
    // the device's state: nothing of this caller's environment (a web
    // handler's HTTP_* among it), folder, umask, limits or descriptors but
    // the output, which a person running it means to see.
    std::fflush(stdout);
    std::fflush(stderr);
    const int status = crond::run_shell(item.command->c_str(), crond::START_OUTPUT_KEPT);
    if (status == -1)
        throw Failure("cannot start " CROND_SHELL_PATH ": " + std::string(std::strerror(errno)));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

// A macro and not a constant, because the compiler joins it with the string literals beside it in
// the table. Each line must therefore stay a literal and end with its own newline.
#define RECORD_HELP                                                                  \
    "--record stores COMMAND as a call of the recorder (crondctl record), which\n"  \
    "runs it and records each run for list and history; --no-overlap (which\n"      \
    "records too) skips a run while the previous one still runs.  The recorder's\n" \
    "call takes some 40 bytes of the 255 a command may have.\n"

// The options every changing command takes, in its help.
#define CHANGING_OPTIONS                                                                                 \
    "\n"                                                                                                 \
    "--wait SECONDS waits at most SECONDS (0-" TEXT(WAIT_MAX_SECONDS) "; 0: not at all) for another\n"  \
    "program to let go of the schedule lock before calling the library, which\n"                         \
    "then waits its own " TEXT(CROND_LOCK_WAIT_SECONDS) " seconds only if another program takes the lock in\n" \
    "between; without it, the library's " TEXT(CROND_LOCK_WAIT_SECONDS) " seconds.  --json prints {ok, result\n" \
    "{value, name}, step, message, warning, module, item, removed} on standard\n"                        \
    "output.  Exit status 0 done, 1 refused (the change not made), 3 lock busy\n"                        \
    "or unsafe (nothing done), 4 not made or not saved, 5 saved but a later step\n"                      \
    "(crontab, daemon restart, flash copy) failed.\n"

const std::vector<Command> COMMANDS = {
    {"add", "daily|weekly|monthly MODULE COMMAND [--hour H] [--weekday W] [--day D] [--record] [--no-overlap] [--wait SECONDS] [--json]",
     "Adds a job for MODULE at minute 0 of hour H (0-23, default 0): every day,\n"
     "every week on weekday W (0-7, 0 and 7 are Sunday; weekly jobs need it) or\n"
     "every month on day D (1-31; monthly jobs need it).  Then rebuilds the\n"
     "crontab, restarts the cron daemon, saves the configuration and copies it\n"
     "to flash (LIB_CROND_ADD), and prints the module and the job's index.  A\n"
     "value out of its range is a usage error and nothing is called.  A refused\n"
     "job is not stored, but the rest still happens.  A command the crontab\n"
     "writer leaves out (one that holds \"#\") is stored with a warning.\n" RECORD_HELP CHANGING_OPTIONS,
     3, 3, {"--hour", "--weekday", "--day", "--wait"}, {"--record", "--no-overlap", "--json"}, add},
    {"create", "METHOD MIN HOUR DAY MONTH WEEKDAY COMMAND MODULE [--record] [--no-overlap] [--wait SECONDS] [--json]",
     "Stores one job as MODULE's next item and saves the configuration, without\n"
     "rebuilding the crontab (LIB_create_xml), and prints the module and the\n"
     "job's index.  A job the crontab writer will leave out, or whose date never\n"
     "comes, is stored with a warning.\n" RECORD_HELP CHANGING_OPTIONS,
     8, 8, {"--wait"}, {"--record", "--no-overlap", "--json"}, create},
    {"delete", "MODULE PATTERN [--wait SECONDS] [--json]",
     "Removes MODULE's jobs whose command contains PATTERN (an empty PATTERN\n"
     "removes them all), saves, rebuilds and copies to flash (LIB_CROND_DEL),\n"
     "and prints how many jobs it removed.\n" CHANGING_OPTIONS,
     2, 2, {"--wait"}, {"--json"}, remove},
    {"delete-all", "MODULE [--wait SECONDS] [--json]",
     "Removes MODULE and all its jobs, rebuilds, saves and copies to flash\n"
     "(LIB_CROND_DELALL), and prints how many jobs it removed.\n" CHANGING_OPTIONS,
     1, 1, {"--wait"}, {"--json"}, remove_all},
    {"rebuild", "[--wait SECONDS] [--json]",
     "Writes root's crontab from the configuration and restarts the cron daemon\n"
     "(LIB_do_ctc).\n" CHANGING_OPTIONS,
     0, 0, {"--wait"}, {"--json"}, rebuild},
    {"preset", "rtc|ddns [--wait SECONDS] [--json] | smart METHOD MIN HOUR DAY MONTH WEEKDAY COMMAND SLOT [--record] [--no-overlap] [--wait SECONDS] [--json]",
     "Writes a preset module's jobs and saves the configuration: the two clock\n"
     "jobs of \"rtc\" (create_rtc_xml), the job of \"ddns\" (LIB_create_ddns_xml), or\n"
     "one disk test of \"smart\" for SLOT, stored as given (LIB_create_smart_xml).\n"
     "--record and --no-overlap (smart only) as for add.\n" CHANGING_OPTIONS,
     1, 9, {"--wait"}, {"--record", "--no-overlap", "--json"}, preset},
    {"list", "[MODULE] [--after TIME] [--json]",
     "Shows what is scheduled: every listed module in list order (or MODULE,\n"
     "listed or not), each job with its index, five time fields, command, method\n"
     "and, for \"smart\", slot; then, for a job the writer writes, its schedule in\n"
     "words and whether a rebuild writes it; for one it writes, its next run\n"
     "(after now, or the given TIME) and whether the live crontab holds it\n"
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
    {"next", "[MODULE] [--count N] [--after TIME] [--until TIME] [--source SOURCES] [--json]",
     "Prints the next N runs (default 10) strictly after the given TIME\n"
     "(default now) and not after --until, in time order, of every line of the\n"
     "crontab as a rebuild would write it (or of MODULE's jobs only, or of the\n"
     "SOURCES given: fragment, module, fixed, comma-separated).\n"
     "Runs are those of busybox crond, each line read as busybox reads it:\n"
     "whole minutes of local time (TZ); across a change to summer time the\n"
     "skipped hour never comes, and the hour that repeats comes twice.  A line\n"
     "that busybox reads otherwise than it seems to say, ignores or crashes on\n"
     "is named on standard error.  A line before the runs names the zone and\n"
     "its UTC offset.  --json prints an array of {time, command, source,\n"
     "module}.  TIME is \"YYYY-MM-DD HH:MM\" of local time, or ISO 8601 as\n"
     "crondctl prints it: with seconds, \"T\", an offset or \"Z\".\n",
     0, 1, {"--count", "--after", "--until", "--source"}, {"--json"}, next},
    {"preview", "MIN HOUR DAY MONTH WEEKDAY [--count N] [--after TIME] [--json]",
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
     "Runs job INDEX of MODULE now, through the shell as cron runs it (in the\n"
     "device's state, with none of this caller's environment, folder, umask or\n"
     "descriptors but its output), and exits\n"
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
