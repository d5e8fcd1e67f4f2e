// SPDX-License-Identifier: MIT
#include "text.h"

#include <cstdio>
#include <cstring>


namespace crond {
bool vformat(char *buf, size_t size, const char *fmt, va_list ap) noexcept
{
    const int n = std::vsnprintf(buf, size, fmt, ap);
    // vsnprintf returns the length the whole text needs without its NUL, so a result equal to SIZE
    // already means a cut text.
    if (n < 0 || static_cast<size_t>(n) >= size) {
        buf[0] = '\0';
        return false;
    }
    return true;
}

bool copy_into(char *buf, size_t size, const char *src) noexcept
{
    // Looks at no more than SIZE bytes of SRC; finding no NUL among them means it cannot fit.
    const size_t n = strnlen(src, size);
    if (n == size) {
        buf[0] = '\0';
        return false;
    }
    std::memcpy(buf, src, n + 1);
    return true;
}

bool decimal(int v, char (&buf)[INT_TEXT_BYTES]) noexcept
{
    buf[0] = '\0';
    if (v < 0)
        return false;
    char reversed[INT_TEXT_BYTES];
    size_t n = 0;
    // Digits come out lowest first, 120 as "021", hence the reversal below; testing V last lets 0
    // yield "0".
    do {
        reversed[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    for (size_t i = 0; i < n; i++)
        buf[i] = reversed[n - 1 - i];
    buf[n] = '\0';
    return true;
}

bool equal(const char *a, const char *b) noexcept
{
    return std::strcmp(a, b) == 0;
}

} // namespace crond
