// SPDX-License-Identifier: MIT
#include "printable.h"

#include <cstdarg>
#include <cstdint>

#include "text_rules.h"

namespace crondctl {
namespace {

bool bidirectional_control(uint32_t cp)
{
    return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

// "\xHH" for a byte, "\uHHHH" for a code point.
void append_escape(std::string &out, char kind, unsigned value, int digits)
{
    static constexpr char HEX[] = "0123456789abcdef";
    out += '\\';
    out += kind;
    // Goes from the highest hex digit to the lowest: 0x1b with two digits gives '1' at shift 4,
    // then 'b' at shift 0.
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += HEX[(value >> shift) & 0xF];
}

} // namespace

std::string printable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = 0;
        const size_t len =
            crond::utf8_sequence(reinterpret_cast<const unsigned char *>(text.data()) + i, text.size() - i, cp);
        // Only one byte is skipped, so a valid sequence right after a bad byte is still
        // recognised.
        if (len == 0) {
            append_escape(out, 'x', static_cast<unsigned char>(text[i]), 2);
            i++;
            continue;
        }
        if (cp == '\n')
            out += "\\n";
        else if (cp == '\r')
            out += "\\r";
        else if (cp == '\t')
            out += "\\t";
        else if (cp < 0x20 || cp == 0x7f)
            append_escape(out, 'x', cp, 2);
        else if ((cp >= 0x80 && cp <= 0x9f) || bidirectional_control(cp))
            append_escape(out, 'u', cp, 4);
        else
            out.append(text.substr(i, len));
        i += len;
    }
    return out;
}

std::string formatted(const char *format, va_list ap)
{
    va_list again;
    // The first vsnprintf() uses up ap, so the second pass needs a copy made beforehand.
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, format, ap);
    // A negative result, a formatting error, gives an empty string.
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    // The extra byte is for the terminating NUL, which lands on the string's own terminator.
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

void print_line(std::FILE *to, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    const std::string text = formatted(format, ap);
    va_end(ap);
    // Escaping comes after formatting and before the line end is added, so a line end inside a
    // value shows as \n and the output stays one line.
    const std::string shown = printable(text) + "\n";
    std::fwrite(shown.data(), 1, shown.size(), to);
}

void print_lines(std::FILE *to, std::string_view text)
{
    // Empty text prints nothing, and a final line end adds no empty line; "a\n\nb" prints three
    // lines.
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string shown = printable(text.substr(0, end)) + "\n";
        std::fwrite(shown.data(), 1, shown.size(), to);
        // Without a line end the rest has just been printed, so all of it is dropped; end + 1
        // would wrap to 0 there and the loop would not end.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
}

} // namespace crondctl
