// Bounded text: formatting that reports truncation, and the checks that
// decide whether a text may become a path segment, a stored value or part
// of a crontab line.
#ifndef CROND_TEXT_H
#define CROND_TEXT_H

#include <cstdarg>
#include <cstddef>

namespace crond {

// Room for any int in decimal, with its sign and the terminating NUL.
inline constexpr size_t INT_TEXT_BYTES = sizeof "-2147483648";

[[gnu::format(printf, 3, 0)]] bool vformat(char *buf, size_t size, const char *fmt, va_list ap) noexcept;

// Formats into BUF; false, with BUF empty, when the text did not fit.
template <size_t N> [[gnu::format(printf, 2, 3)]] bool format(char (&buf)[N], const char *fmt, ...) noexcept
{
    va_list ap;
    va_start(ap, fmt);
    const bool ok = vformat(buf, N, fmt, ap);
    va_end(ap);
    return ok;
}

bool copy_into(char *buf, size_t size, const char *src) noexcept;

// Copies SRC into BUF; false, with BUF empty, when it does not fit.
template <size_t N> bool copy(char (&buf)[N], const char *src) noexcept
{
    return copy_into(buf, N, src);
}

// Puts SRC at OFFSET of BUF, keeping what stands before; false, with BUF
// empty, when it does not fit.
template <size_t N> bool copy_at(char (&buf)[N], size_t offset, const char *src) noexcept
{
    if (offset >= N) {
        buf[0] = '\0';
        return false;
    }
    if (!copy_into(buf + offset, N - offset, src)) {
        buf[0] = '\0';
        return false;
    }
    return true;
}

// Writes V in decimal; false, with BUF empty, for a negative V.
bool decimal(int v, char (&buf)[INT_TEXT_BYTES]) noexcept;

// Text the configuration file can hold: UTF-8 without control characters
// other than tab, line feed and carriage return.
bool storable_text(const char *s) noexcept;

// A module name usable as one path segment below the schedule root.
bool module_name_ok(const char *name) noexcept;

// A time field that can stand in a crontab line as it is: 1 to 7 bytes, no
// white space, control character, "#" or "=".
bool field_text_ok(const char *field) noexcept;

// A command that forms exactly one crontab line: 1 to 255 bytes, no line
// break, no trailing backslash (cron would join the next line onto it).
bool command_text_ok(const char *command) noexcept;

bool equal(const char *a, const char *b) noexcept;

} // namespace crond

#endif
