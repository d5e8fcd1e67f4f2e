// What may stand in a crontab line as it is, before the field parser
// judges the syntax of the time fields.
#ifndef CROND_LINE_RULES_H
#define CROND_LINE_RULES_H

namespace crond {

// A time field that can stand in a crontab line as it is: 1 to 7 bytes, no
// white space, control character, "#" or "=".
bool field_text_ok(const char *field) noexcept;

// A command that forms exactly one crontab line: 1 to 255 bytes, no line
// break, no trailing backslash (cron would join the next line onto it).
bool command_text_ok(const char *command) noexcept;

// A command cron runs as stored: one line, as above, and no "#", where
// busybox crond ends the command (so "echo a#b" would run "echo a").  Such
// a command may be stored; it is only never written to the crontab.
bool command_runs_as_stored(const char *command) noexcept;

} // namespace crond

#endif
