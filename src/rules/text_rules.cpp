// SPDX-License-Identifier: MIT
#include "text_rules.h"

#include <cstring>

#include "../device.h"
#include "../text.h"

namespace crond {

size_t utf8_sequence(const unsigned char *s, size_t left, uint32_t &cp) noexcept
{
    if (left == 0)
        return 0;
    if (s[0] < 0x80) {
        cp = s[0];
        return 1;
    }
    size_t len;
    uint32_t min;
    // The lead byte gives the length and the top bits; min is the smallest code point that needs
    // that length. A stray continuation byte such as 0x80 matches no case.
    if ((s[0] & 0xE0) == 0xC0)
        len = 2, cp = s[0] & 0x1Fu, min = 0x80;
    else if ((s[0] & 0xF0) == 0xE0)
        len = 3, cp = s[0] & 0x0Fu, min = 0x800;
    else if ((s[0] & 0xF8) == 0xF0)
        len = 4, cp = s[0] & 0x07u, min = 0x10000;
    else
        return 0;
    if (left < len)
        return 0;
    for (size_t k = 1; k < len; k++) {
        if ((s[k] & 0xC0) != 0x80) // also stops at a terminator
            return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (s[k] & 0x3Fu);
    }
    // A value below min is overlong: C0 AF decodes to 0x2F, under 0x80, and is refused.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

const char *storable_text_fault(const char *s) noexcept
{
    if (!s)
        return "is missing";
    const auto *p = reinterpret_cast<const unsigned char *>(s);
    while (*p) {
        if (*p < 0x20 && *p != '\t' && *p != '\n' && *p != '\r')
            return "holds a control character, which the configuration file cannot hold";
        // The file holds no U+FFFE or U+FFFF as characters either.
        uint32_t cp;
        // The bytes left are not counted here: the NUL is no continuation byte, so a cut sequence
        // fails there before anything past the end is read.
        const size_t len = utf8_sequence(p, SIZE_MAX, cp);
        if (len == 0 || cp == 0xFFFE || cp == 0xFFFF)
            return "is not UTF-8, which the configuration file must hold";
        p += len;
    }
    return nullptr;
}

const char *module_name_fault(const char *name) noexcept
{
    if (!name)
        return "is missing";
    if (!*name)
        return "is empty";
    if (std::strpbrk(name, "/:#"))
        return "holds '/', ':' or '#', which would make it more than one node of the tree";
    if (equal(name, LIST_NODE))
        return "is \"" CROND_LIST_NODE "\", the module list's own node";
    // Tab, line feed, carriage return and DEL pass storable_text_fault, so they must be refused
    // here.
    for (const char *p = name; *p; p++) {
        if (control(static_cast<unsigned char>(*p)))
            return "holds a control character";
    }
    // Counted in bytes, so multibyte characters reach the limit sooner.
    if (std::strlen(name) > MODULE_NAME_MAX)
        return "is longer than " CROND_DECIMAL(CROND_MODULE_NAME_MAX) " bytes";
    return storable_text_fault(name);
}

} // namespace crond
