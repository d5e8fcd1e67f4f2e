// SPDX-License-Identifier: MIT
#include "names_decode.h"

#include <cstdint>

namespace names {
namespace {

// Turns escaped node names back into UTF-8. decode() goes through the name once: where escape_at()
// finds a whole escape, its code point is written by append_utf8() and its full length skipped,
// otherwise one byte is copied. The output is not scanned again, so a decoded character cannot
// become part of another escape.
void append_utf8(std::string &out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reads an escape _xHHHH_ or _xHHHHHHHH_ at NAME[I]; its length, or 0.
size_t escape_at(std::string_view name, size_t i, uint32_t &cp)
{
    if (name.substr(i, 2) != "_x")
        return 0;
    for (size_t digits : {4, 8}) {
        // The 3 counts "_x" and the closing underscore, so "_x0041_" needs 7 characters. Testing
        // the size first keeps the index inside the name.
        if (name.size() - i < digits + 3 || name[i + 2 + digits] != '_')
            continue;
        uint32_t v = 0;
        size_t k = 0;
        for (; k < digits; k++) {
            const int h = hex_value(name[i + 2 + k]);
            if (h < 0)
                break;
            v = (v << 4) | static_cast<uint32_t>(h);
        }
        // A character that is not a hex digit leaves k short of digits. Values above 0x10FFFF are
        // no code points, so such text stays as it stands.
        if (k == digits && v <= 0x10FFFF) {
            cp = v;
            return digits + 3;
        }
    }
    return 0;
}

} // namespace

std::string decode(std::string_view name)
{
    std::string out;
    for (size_t i = 0; i < name.size();) {
        uint32_t cp = 0;
        if (const size_t len = escape_at(name, i, cp)) {
            append_utf8(out, cp);
            i += len;
        } else {
            out += name[i++];
        }
    }
    return out;
}

} // namespace names
