// What may stand in a crontab line as it is.
#include "line_rules.h"

#include <cstring>

#include "../device.h"
#include "../text.h"

namespace crond {

bool field_text_ok(const char *field) noexcept
{
    if (!field || !*field)
        return false;
    size_t n = 0;
    for (const char *p = field; *p; p++, n++) {
        const unsigned char c = static_cast<unsigned char>(*p);
        // cron reads a line that starts with "#" as a comment and one with
        // "=" as a variable assignment; no time field holds either.
        if (n == FIELD_BYTES - 1 || c == ' ' || c == '#' || c == '=' || control(c))
            return false;
    }
    return true;
}

namespace {

// One line, at most COMMAND_BYTES - 1 bytes, no trailing backslash, and
// none of the bytes of STOPS.
bool command_line(const char *command, const char *stops) noexcept
{
    if (!command || !*command || std::strpbrk(command, stops))
        return false;
    const size_t n = std::strlen(command);
    return n < COMMAND_BYTES && command[n - 1] != '\\';
}

} // namespace

bool command_text_ok(const char *command) noexcept
{
    return command_line(command, "\r\n");
}

bool command_runs_as_stored(const char *command) noexcept
{
    return command_line(command, "\r\n#");
}

} // namespace crond
