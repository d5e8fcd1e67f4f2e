// SPDX-License-Identifier: MIT
#include "names.h"

#include <cstdint>

namespace xmldbc {
namespace {

// Decodes one UTF-8 sequence at TEXT[I], advancing I; false when malformed
// (truncated, overlong, a surrogate, or beyond U+10FFFF).
bool next_code_point(std::string_view text, size_t &i, uint32_t &cp)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t len;
    // The smallest code point that needs a sequence of this length. It catches overlong forms: C0
    // 80 decodes to 0, below 0x80, and is refused.
    uint32_t min;
    if (lead < 0x80) {
        cp = lead;
        i += 1;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        len = 2, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        len = 3, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        len = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        return false;
    }
    if (text.size() - i < len)
        return false;
    for (size_t k = 1; k < len; k++) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return false;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    i += len;
    return true;
}

bool xml_char(uint32_t cp)
{
    if (cp < 0x20)
        return cp == '\t' || cp == '\n' || cp == '\r';
    return cp != 0xFFFE && cp != 0xFFFF;
}

bool ascii_name_start(uint32_t cp)
{
    return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || cp == '_';
}

// Non-ASCII characters and ":" fail here, so encode_name() escapes them.
bool ascii_name_char(uint32_t cp)
{
    return ascii_name_start(cp) || (cp >= '0' && cp <= '9') || cp == '-' || cp == '.';
}

} // namespace

size_t invalid_text_at(std::string_view text)
{
    for (size_t i = 0; i < text.size();) {
        const size_t at = i;
        uint32_t cp = 0;
        if (!next_code_point(text, i, cp) || !xml_char(cp))
            return at;
    }
    return std::string_view::npos;
}

bool valid_text(std::string_view text)
{
    return invalid_text_at(text) == std::string_view::npos;
}

bool encode_name(std::string_view name, std::string &out)
{
    // NAME must not view OUT's own storage, which is overwritten from here on.
    out.clear();
    if (name.empty())
        return false;
    // Most names are plain ASCII XML names and stand as they are, or are
    // numbers ("1" is stored as "_x0031_").
    bool plain = true;
    // Starts at 1 because the first byte has its own rule below. A byte from 0x80 up ends the
    // plain case, so the short way needs no UTF-8 check.
    for (size_t i = 1; plain && i < name.size(); i++)
        plain = ascii_name_char(static_cast<unsigned char>(name[i])) && !(name[i - 1] == '_' && name[i] == 'x');
    const unsigned char first = static_cast<unsigned char>(name[0]);
    if (plain && (ascii_name_start(first) || (first >= '0' && first <= '9'))) {
        if (ascii_name_start(first) && !(first == '_' && name.size() > 1 && name[1] == 'x')) {
            out.assign(name);
        } else if (first != '_') {
            // The digits are 0x30 to 0x39, so the digit itself is the last hex digit: "10" becomes
            // "_x0031_0".
            out.assign("_x003");
            out += static_cast<char>(first);
            out += '_';
            out.append(name.substr(1));
        } else {
            plain = false;
        }
        if (plain)
            return true;
    }
    // OUT is still empty on this failure. Past this check next_code_point() cannot fail, so the
    // loop ignores its result.
    if (!valid_text(name))
        return false;
    for (size_t i = 0; i < name.size();) {
        const size_t at = i;
        uint32_t cp = 0;
        next_code_point(name, i, cp);
        // "-a" becomes "_x002D_a", while "a-" stays.
        const bool fits = at == 0 ? ascii_name_start(cp) : ascii_name_char(cp);
        const bool literal_escape = cp == '_' && i < name.size() && name[i] == 'x';
        if (fits && !literal_escape) {
            out += static_cast<char>(cp);
        } else {
            // Written by hand: this runs for every path segment of every call.
            static constexpr char HEX[] = "0123456789ABCDEF";
            out += "_x";
            // Four digits, or eight beyond U+FFFF: U+00E9 gives "_x00E9_", U+1F600 gives
            // "_x0001F600_".
            for (int shift = cp > 0xFFFF ? 28 : 12; shift >= 0; shift -= 4)
                out += HEX[(cp >> shift) & 0xF];
            out += '_';
        }
    }
    return true;
}

} // namespace xmldbc
