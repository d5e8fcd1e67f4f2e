// SPDX-License-Identifier: MIT
// What text the configuration file can hold, and what may name a module.
// Each rule gives the reason a text breaks it, in words that follow the
// text's name ("the command " + reason), or null when it is fine.
#ifndef CROND_TEXT_RULES_H
#define CROND_TEXT_RULES_H

#include <cstddef>
#include <cstdint>

namespace crond {

// The length of the UTF-8 sequence at S, of at most LEFT bytes (a NUL ends
// it too), and its code point; 0 when the bytes there are no UTF-8: cut,
// overlong, a surrogate or past U+10FFFF.
size_t utf8_sequence(const unsigned char *s, size_t left, uint32_t &cp) noexcept;

// A control character: below 0x20, or DEL.
inline bool control(unsigned char c) noexcept
{
    return c < 0x20 || c == 0x7F;
}

// Text the configuration file can hold: UTF-8 without control characters
// other than tab, line feed and carriage return.
const char *storable_text_fault(const char *s) noexcept;
inline bool storable_text(const char *s) noexcept
{
    return !storable_text_fault(s);
}

// A module name: one path segment below the schedule root, non-empty,
// without "/", ":", "#" or control characters, not the list's own node,
// at most CROND_MODULE_NAME_MAX bytes of storable text.
const char *module_name_fault(const char *name) noexcept;
inline bool module_name_ok(const char *name) noexcept
{
    return !module_name_fault(name);
}

} // namespace crond

#endif
