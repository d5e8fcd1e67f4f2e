// SPDX-License-Identifier: MIT
// What may stand in a crontab line as it is, before the field parser
// judges the syntax of the time fields.  Each rule gives the reason a text
// breaks it, in words that follow the text's name ("the minute " + reason),
// or null when it is fine.
#ifndef CROND_LINE_RULES_H
#define CROND_LINE_RULES_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <crond_device.h>

namespace crond {

// A time field that can stand in a crontab line as it is: 1 to 7 bytes, no
// white space, control character, "#" or "=".
const char *field_text_fault(const char *field) noexcept;
// As above, for a field whose length N a read gave: the fields most items
// hold, a digit or two or a plain "*", are seen to be fine at once.  Its
// first branch is inline, for the crontab writer's loop over every item.
inline const char *field_text_fault(const char *field, size_t n) noexcept
{
    const auto plain = [](char c) { return (c >= '0' && c <= '9') || c == '*'; };
    if (field && (n == 1 || (n == 2 && plain(field[1]))) && plain(field[0]) && field[n] == '\0')
        return nullptr;
    return field_text_fault(field);
}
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
// be fine eight bytes at a time.  Inline, as the field rule above.
inline const char *command_run_fault(const char *command, size_t n) noexcept
{
    // A byte below a blank (a line break among them) or a '#' marks its
    // word; a mark may also be false, and a marked command is judged byte
    // by byte.
    constexpr uint64_t ONES = 0x0101010101010101u, HIGH = ONES * 0x80;
    const auto below_blank = [](uint64_t w) { return (w - ONES * 0x20) & ~w & HIGH; };
    const auto zero_byte = [](uint64_t w) { return (w - ONES) & ~w & HIGH; };
    if (!command)
        return command_run_fault(command);
    uint64_t bad = 0;
    if (n >= 8) {
        uint64_t w;
        for (size_t i = 0; i + 8 <= n; i += 8) {
            std::memcpy(&w, command + i, 8);
            bad |= below_blank(w) | zero_byte(w ^ (ONES * '#'));
        }
        std::memcpy(&w, command + n - 8, 8);
        bad |= below_blank(w) | zero_byte(w ^ (ONES * '#'));
    } else {
        for (size_t i = 0; i < n; i++)
            bad |= static_cast<unsigned char>(command[i]) < 0x20 || command[i] == '#';
    }
    if (!bad && n > 0 && n <= CROND_COMMAND_MAX && command[n] == '\0' && command[n - 1] != '\\')
        return nullptr;
    if (std::strlen(command) != n)
        return "holds a NUL byte";
    return command_run_fault(command);
}
inline bool command_runs_as_stored(const char *command) noexcept
{
    return !command_run_fault(command);
}

} // namespace crond

#endif
