// SPDX-License-Identifier: MIT
// What may stand in a crontab line as it is.
#include "line_rules.h"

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

} // namespace crond
