// SPDX-License-Identifier: MIT
// Bounded text: formatting that reports truncation, copies that refuse to
// cut, decimal numbers.
#ifndef CROND_TEXT_H
#define CROND_TEXT_H

#include <cstdarg>
#include <cstddef>

namespace crond {

// A limit macro's value as a string literal, for messages built at compile
// time: "at most " CROND_DECIMAL(CROND_FIELD_MAX) " bytes".
#define CROND_STRINGIFY(x) #x
#define CROND_DECIMAL(x) CROND_STRINGIFY(x)

// Room for any int in decimal, with its sign and the terminating NUL.
inline constexpr size_t INT_TEXT_BYTES = sizeof "-2147483648";

[[nodiscard, gnu::format(printf, 3, 0)]] bool vformat(char *buf, size_t size, const char *fmt, va_list ap) noexcept;

// Formats into BUF; false, with BUF empty, when the text did not fit.
template <size_t N> [[nodiscard, gnu::format(printf, 2, 3)]] bool format(char (&buf)[N], const char *fmt, ...) noexcept
{
    va_list ap;
    va_start(ap, fmt);
    const bool ok = vformat(buf, N, fmt, ap);
    va_end(ap);
    return ok;
}

[[nodiscard]] bool copy_into(char *buf, size_t size, const char *src) noexcept;

// Copies SRC into BUF; false, with BUF empty, when it does not fit.
template <size_t N> [[nodiscard]] bool copy(char (&buf)[N], const char *src) noexcept
{
    return copy_into(buf, N, src);
}

// Puts SRC at OFFSET of BUF, keeping what stands before; false, with BUF
// empty, when it does not fit.
template <size_t N> [[nodiscard]] bool copy_at(char (&buf)[N], size_t offset, const char *src) noexcept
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
[[nodiscard]] bool decimal(int v, char (&buf)[INT_TEXT_BYTES]) noexcept;

bool equal(const char *a, const char *b) noexcept;

} // namespace crond

#endif
