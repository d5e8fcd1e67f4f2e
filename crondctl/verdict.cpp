// SPDX-License-Identifier: MIT
// Naming the time field that check_input() or the crontab writer rejects,
// and why; the dates that never come; the commands, jobs and modules the
// library refuses or the writer leaves out.
#include "verdict.h"

#include "calendar.h"
#include "fields.h"
#include "line_rules.h"
#include "new_job.h"
#include "table_plan.h"
#include "text_rules.h"

namespace crondctl {
namespace {

// "the NAME " and the rulebook's reason, or "" when FIELD may stand in a
// crontab line as it is.
std::string field_fault(const char *name, const std::optional<std::string> &field)
{
    // A missing field goes to the rulebook as null, so it is not mistaken for an empty one.
    const char *why = crond::field_text_fault(field ? field->c_str() : nullptr);
    return why ? std::string("the ") + name + " " + why : "";
}

} // namespace

std::optional<Rejection> reject_fields(const TimeFields &fields)
{
    // The loop index doubles as the rulebook's TimeField, so that enumeration must keep the order
    // of TimeFields. The first fault ends the search, and later fields go unreported.
    for (int f = 0; f < 5; f++) {
        if (const char *why = crond::new_job_field_fault(static_cast<crond::TimeField>(f), fields[f].c_str()))
            return Rejection{f, std::string("it ") + why};
    }
    return std::nullopt;
}

std::optional<Rejection> cron_fault(const TimeFields &fields, std::string *written)
{
    const char *const in[5] = {fields[0].c_str(), fields[1].c_str(), fields[2].c_str(), fields[3].c_str(),
                               fields[4].c_str()};
    char out[5][crond::WRITTEN_FIELD_BYTES];
    // Stays -1 unless the rulebook names a field, which is how a fault of no single field reaches
    // the caller.
    int field = -1;
    if (const char *why = crond::write_time_fields(in, out, field))
        return Rejection{field, why};
    // Reached only when all five fields pass, so a caller's string is untouched on a fault. It is
    // cleared first because the join puts a blank before a field only when text already stands
    // there: "0", "4", "*", "*", "3" become "0 4 * * 3".
    if (written) {
        written->clear();
        for (const char *w : out)
            *written += (written->empty() ? "" : " ") + std::string(w);
    }
    return std::nullopt;
}

std::optional<Rejection> never_comes(const TimeFields &time)
{
    using crond::TimeField;
    // Each value set is a bit mask in which bit n stands for the value n, so months use bits 1 to
    // 12 and days bits 1 to 31.
    const crond::FieldMeaning day = crond::parse_field(TimeField::day, time[2].c_str()),
                              month = crond::parse_field(TimeField::month, time[3].c_str()),
                              weekday = crond::parse_field(TimeField::weekday, time[4].c_str());
    // Fields that cannot be parsed get no verdict here. Callers therefore ask cron_fault() first,
    // or a broken field would pass for one that has a date.
    if (day.why || month.why || weekday.why)
        return std::nullopt;
    // A restricted weekday of its own brings a date every week.
    if (!day.star && !weekday.star && weekday.values)
        return std::nullopt;
    // The longest each month can be: February 29 comes in leap years.
    for (int m = 1; m <= 12; m++)
        for (int d = 1; d <= crond::longest_month(m); d++)
            if ((month.values >> m & 1) && (day.values >> d & 1))
                return std::nullopt;
    // For "0 0 31 2 *" only month bit 2 is set, and its days end at 29, so day bit 31 is never
    // met. "0 0 29 2 *" does find a date. The fault is put on field 2, the day, though the month
    // has a part in it.
    return Rejection{2, "no month it names has such a day, so the job never runs"};
}

// Covers only what stops a command from being stored. command_fault() asks the writer's stricter
// question, so a command can pass here and still be left out of the crontab.
std::string stored_command_fault(const std::string &command)
{
    const char *why = crond::command_text_fault(command.c_str());
    return why ? std::string("the command ") + why : "";
}

std::string command_fault(const std::optional<std::string> &command)
{
    const char *why = crond::command_run_fault(command ? command->c_str() : nullptr);
    return why ? std::string("the command ") + why : "";
}

std::string left_out(const std::optional<std::string> (&time)[5], const std::optional<std::string> &command,
                     std::string *line)
{
    // The plain text checks come first, since the later steps need five fields and a command that
    // are present. The first reason found is the one returned.
    for (int f = 0; f < 5; f++) {
        std::string fault = field_fault(FIELD_NAMES[f], time[f]);
        if (!fault.empty())
            return fault;
    }
    if (std::string fault = command_fault(command); !fault.empty())
        return fault;
    // Dereferencing an empty optional is undefined, so this line depends on the loop above having
    // returned for a missing field, and on the command check for the last line below.
    const TimeFields fields = {*time[0], *time[1], *time[2], *time[3], *time[4]};
    std::string written;
    if (const auto fault = cron_fault(fields, &written))
        return "the " + std::string(FIELD_NAMES[fault->field]) + " '" + fields[fault->field] +
               "' cannot be read by cron: " + fault->why;
    // Uses the fields as the writer puts them, not as stored, because the result is compared with
    // whole lines of the live crontab. On a fault the caller's string is left as it was.
    if (line)
        *line = written + " " + *command;
    return "";
}

bool module_name_accepted(const std::string &name)
{
    return crond::module_name_ok(name.c_str());
}

std::string module_not_rendered(const std::string &name, bool listed)
{
    // Being unlisted is reported before the name is judged, so an unlisted module with a bad name
    // gets the first reason only.
    if (!listed)
        return "not in the module list";
    if (!module_name_accepted(name))
        return "not a module name";
    if (!crond::module_renders(name.c_str()))
        return "never part of the rebuilt crontab";
    return "";
}

// "the hour '24' is rejected: ...", or the reason alone when no single
// field is to blame.
std::string rejection_text(const Rejection &r, const TimeFields &fields)
{
    // Must come before the lookups below, where -1 would index outside the arrays. The 5 that
    // job_fault() returns for a command does not fit them either, so such a result must not be
    // passed here.
    if (r.field < 0)
        return r.why;
    return "the " + std::string(FIELD_NAMES[r.field]) + " '" + fields[r.field] + "' is rejected: " + r.why;
}

// Why a job with these fields and this command was refused.
std::string job_refusal(const TimeFields &fields, const std::string &command)
{
    // The library's result carries no reason, so the checks are run again on the same input,
    // fields before command. When neither finds a fault, the last line gives the bare refusal
    // instead of a guessed cause.
    if (const auto r = reject_fields(fields))
        return "the job was refused: " + rejection_text(*r, fields);
    if (std::string fault = stored_command_fault(command); !fault.empty())
        return "the job was refused: " + fault;
    return "the job was refused";
}

std::optional<Rejection> job_fault(const TimeFields &fields, const std::optional<std::string> &command,
                                   std::string &message)
{
    // The checks run from the hardest outcome to the mildest for the fields: refused, stored but
    // unreadable to cron, readable but without a date. MESSAGE is set only when a Rejection is
    // returned.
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
    // Has to follow cron_fault(), because never_comes() says nothing about fields it cannot parse.
    if (const auto r = never_comes(fields)) {
        message = "the " + std::string(FIELD_NAMES[r->field]) + " '" + fields[r->field] + "': " + r->why;
        return r;
    }
    // Without a command only the fields are judged, and nullopt then says nothing about the
    // command.
    if (command) {
        // Refusal to store is asked first, so that what passes it and fails the next check can be
        // described as stored but left out. A command with a "#" takes that second path.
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

std::string stored_job_warning(const TimeFields &fields, const std::string &command)
{
    // The job is already stored, so reject_fields() is not asked. Being left out of the crontab is
    // reported ahead of a date that never comes, since only a written line could wait for a date.
    if (const auto fault = cron_fault(fields))
        return "the " + std::string(FIELD_NAMES[fault->field]) + " '" + fields[fault->field] +
               "' cannot be read by cron: " + fault->why + "; the crontab writer leaves the job out";
    if (std::string fault = command_fault(command); !fault.empty())
        return fault + "; the crontab writer leaves the job out";
    if (const auto never = never_comes(fields))
        return "the " + std::string(FIELD_NAMES[never->field]) + " '" + fields[never->field] + "': " + never->why;
    return "";
}

} // namespace crondctl
