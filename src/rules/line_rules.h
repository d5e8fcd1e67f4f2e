// SPDX-License-Identifier: MIT
// What may stand in a crontab line as it is, before the field parser
// judges the syntax of the time fields.  Each rule gives the reason a text
// breaks it, in words that follow the text's name ("the minute " + reason),
// or null when it is fine.
#ifndef CROND_LINE_RULES_H
#define CROND_LINE_RULES_H

#include <cstddef>

namespace crond {

// A time field that can stand in a crontab line as it is: 1 to 7 bytes, no
// white space, control character, "#" or "=".
const char *field_text_fault(const char *field) noexcept;
// As above, for a field whose length N a read gave: the fields most items
// hold, a digit or two or a plain "*", are seen to be fine at once.
const char *field_text_fault(const char *field, size_t n) noexcept;
inline bool field_text_ok(const char *field) noexcept
{
    return !field_text_fault(field);
}

// A command that forms exactly one crontab line: 1 to 255 bytes, no line
// break, no trailing backslash (cron would join the next line onto it).
const char *command_text_fault(const char *command) noexcept;
inline bool command_text_ok(const char *command) noexcept
{
    return !command_text_fault(command);
}

// A command cron runs as stored: one line, as above, and no "#", where
// busybox crond ends the command (so "echo a#b" would run "echo a").  Such
// a command may be stored; it is only never written to the crontab.
const char *command_run_fault(const char *command) noexcept;
// As above, for a command whose length N a read gave (a text that ends
// before it, at a NUL byte, is no command): the common command is seen to
// be fine eight bytes at a time.
const char *command_run_fault(const char *command, size_t n) noexcept;
inline bool command_runs_as_stored(const char *command) noexcept
{
    return !command_run_fault(command);
}

} // namespace crond

#endif
