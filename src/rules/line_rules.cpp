// SPDX-License-Identifier: MIT
// What may stand in a crontab line as it is.
#include "line_rules.h"

#include <cstdint>
#include <cstring>

#include "../device.h"
#include "../text.h"
#include "text_rules.h"

namespace crond {
namespace {

// One line of at most COMMAND_BYTES - 1 bytes, no trailing backslash, and
// none of the bytes of STOPS.
const char *command_line_fault(const char *command, const char *stops) noexcept
{
    if (!command)
        return "is missing";
    if (!*command)
        return "is empty";
    if (const char *stop = std::strpbrk(command, stops))
        return *stop == '#' ? "holds '#', where busybox crond ends the command" : "holds a line break";
    const size_t n = std::strlen(command);
    if (n >= COMMAND_BYTES)
        return "is longer than " CROND_DECIMAL(CROND_COMMAND_MAX) " bytes";
    return command[n - 1] == '\\' ? "ends with a backslash, which would join the next line onto it" : nullptr;
}

} // namespace

const char *field_text_fault(const char *field, size_t n) noexcept
{
    const auto plain = [](char c) { return (c >= '0' && c <= '9') || c == '*'; };
    if (field && (n == 1 || (n == 2 && plain(field[1]))) && plain(field[0]) && field[n] == '\0')
        return nullptr;
    return field_text_fault(field);
}

const char *field_text_fault(const char *field) noexcept
{
    if (!field)
        return "is missing";
    if (!*field)
        return "is empty";
    size_t n = 0;
    for (const char *p = field; *p; p++, n++) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (n == FIELD_BYTES - 1)
            return "is longer than " CROND_DECIMAL(CROND_FIELD_MAX) " bytes";
        if (c == ' ' || control(c))
            return "holds white space or a control character";
        // cron reads a line that starts with "#" as a comment and one with
        // "=" as a variable assignment; no time field holds either.
        if (c == '#' || c == '=')
            return "holds '#' or '=', which cron would misread";
    }
    return nullptr;
}

const char *command_text_fault(const char *command) noexcept
{
    return command_line_fault(command, "\r\n");
}

const char *command_run_fault(const char *command) noexcept
{
    return command_line_fault(command, "\r\n#");
}

const char *command_run_fault(const char *command, size_t n) noexcept
{
    // Eight bytes at a time: a byte below a blank (a line break among
    // them) or a '#' marks the word; a mark may also be false, and a
    // marked command is judged byte by byte below.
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
    if (!bad && n > 0 && n < COMMAND_BYTES && command[n] == '\0' && command[n - 1] != '\\')
        return nullptr;
    if (std::strlen(command) != n)
        return "holds a NUL byte";
    return command_run_fault(command);
}

} // namespace crond
