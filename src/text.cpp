#include "text.h"

#include <cstdio>
#include <cstring>

#include "device.h"

namespace crond {
namespace {

// Length of the UTF-8 sequence at S, or 0 when it is malformed, overlong, a
// surrogate, beyond U+10FFFF, or U+FFFE/U+FFFF.
size_t utf8_length(const unsigned char *s) noexcept
{
    if (s[0] < 0x80)
        return 1;
    size_t len;
    unsigned cp, min;
    if ((s[0] & 0xE0) == 0xC0)
        len = 2, cp = s[0] & 0x1Fu, min = 0x80;
    else if ((s[0] & 0xF0) == 0xE0)
        len = 3, cp = s[0] & 0x0Fu, min = 0x800;
    else if ((s[0] & 0xF8) == 0xF0)
        len = 4, cp = s[0] & 0x07u, min = 0x10000;
    else
        return 0;
    for (size_t k = 1; k < len; k++) {
        if ((s[k] & 0xC0) != 0x80) // also stops at the terminator
            return 0;
        cp = (cp << 6) | (s[k] & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)
        return 0;
    return len;
}

} // namespace


bool vformat(char *buf, size_t size, const char *fmt, va_list ap) noexcept
{
    const int n = std::vsnprintf(buf, size, fmt, ap);
    if (n < 0 || static_cast<size_t>(n) >= size) {
        buf[0] = '\0';
        return false;
    }
    return true;
}

bool copy_into(char *buf, size_t size, const char *src) noexcept
{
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
    do {
        reversed[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    for (size_t i = 0; i < n; i++)
        buf[i] = reversed[n - 1 - i];
    buf[n] = '\0';
    return true;
}

bool storable_text(const char *s) noexcept
{
    if (!s)
        return false;
    const auto *p = reinterpret_cast<const unsigned char *>(s);
    while (*p) {
        if (*p < 0x20 && *p != '\t' && *p != '\n' && *p != '\r')
            return false;
        const size_t len = utf8_length(p);
        if (len == 0)
            return false;
        p += len;
    }
    return true;
}

bool module_name_ok(const char *name) noexcept
{
    if (!name || !*name || std::strpbrk(name, "/:#") || equal(name, LIST_NODE))
        return false;
    for (const char *p = name; *p; p++) {
        if (control(static_cast<unsigned char>(*p)))
            return false;
    }
    return std::strlen(name) <= MODULE_NAME_MAX && storable_text(name);
}

bool equal(const char *a, const char *b) noexcept
{
    return std::strcmp(a, b) == 0;
}

} // namespace crond
