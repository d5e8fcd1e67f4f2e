// SPDX-License-Identifier: MIT
// Every verdict crondctl gives: what the library and the crontab writer say
// about a module, a job's five time fields and its command, and why, in
// words.  The rules themselves are the library's rulebook (src/rules); these
// put its reasons into crondctl's sentences.
#ifndef CRONDCTL_VERDICT_H
#define CRONDCTL_VERDICT_H

#include <optional>
#include <string>

namespace crondctl {

// The texts of a job's five time fields: minute hour day month weekday.
using TimeFields = std::string[5];

inline constexpr const char *FIELD_NAMES[5] = {"minute", "hour", "day", "month", "weekday"};

// The first of the five fields (0 to 4) that is at fault, and why, in
// words; FIELD is -1 when no single field is to blame.
struct Rejection {
    int field;
    std::string why;
};

// The first field that check_input() rejects; nullopt when it accepts them.
std::optional<Rejection> reject_fields(const TimeFields &time);

// The first field that no cron daemon would read as written, as the crontab
// writer judges it; nullopt when cron reads them all, and then WRITTEN, if
// given, gets the five fields as the writer writes them, one blank apart.
std::optional<Rejection> cron_fault(const TimeFields &time, std::string *written = nullptr);

// Why fields that cron reads never come: a day that none of the months has
// ("0 0 31 2 *"); nullopt when some date has them.
std::optional<Rejection> never_comes(const TimeFields &time);

// "the hour '24' is rejected: ...", or the reason alone when no single
// field is to blame.
std::string rejection_text(const Rejection &r, const TimeFields &time);

// Why the library refused a job with these time fields and command.
std::string job_refusal(const TimeFields &time, const std::string &command);

// The first reason five fields and a command cannot make a job that runs
// as written, for check: the field (0 to 4; 5 the command) and why, and
// MESSAGE, the whole sentence; nullopt when they can.
std::optional<Rejection> job_fault(const TimeFields &fields, const std::optional<std::string> &command,
                                   std::string &message);

// What to say of a job stored all the same (create): that the writer will
// leave it out, or that its date never comes; "" when neither.
std::string stored_job_warning(const TimeFields &fields, const std::string &command);

// Why the library refuses to store a command, or "".
std::string stored_command_fault(const std::string &command);

// Why the crontab writer leaves out a command, or "": what the library
// refuses to store, and a "#", where busybox crond would cut the command.
std::string command_fault(const std::optional<std::string> &command);

// Why the crontab writer leaves out a stored job (its five time fields and
// its command, each missing or as stored), or "" when it writes it; then
// LINE, when given, gets the line it writes.
std::string left_out(const std::optional<std::string> (&time)[5], const std::optional<std::string> &command,
                     std::string *line);

// True when the library accepts NAME as a module name.
bool module_name_accepted(const std::string &name);

// Why none of a module's items reach the crontab (LISTED: it is in the
// module list), or "" when a rebuild writes them.
std::string module_not_rendered(const std::string &name, bool listed);

} // namespace crondctl

#endif
