// SPDX-License-Identifier: MIT
// Text for a person: one rule for every line crondctl prints as text, so
// that no value (a command, a module name, a fragment line, an argument
// echoed in an error) can act on the terminal.
#ifndef CRONDCTL_PRINTABLE_H
#define CRONDCTL_PRINTABLE_H

#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

namespace crondctl {

// TEXT with what a terminal would act on, or would use to show text other
// than it is, as escapes: C0 controls and DEL as \n, \r, \t or \xHH; C1
// controls and the bidirectional controls (U+061C, U+200E, U+200F,
// U+202A-U+202E, U+2066-U+2069) as \uHHHH; bytes that are no UTF-8 as
// \xHH.  Everything else stands as it is, the backslash too.
std::string printable(std::string_view text);

// FORMAT with its arguments AP as a string, whatever its length.
[[gnu::format(printf, 1, 0)]] std::string formatted(const char *format, va_list ap);

// Prints one line to TO: the formatted text, printable, and a line end.
[[gnu::format(printf, 2, 3)]] void print_line(std::FILE *to, const char *format, ...);

// Prints each line of TEXT as print_line() does (a last line without a
// line end gets one).
void print_lines(std::FILE *to, std::string_view text);

} // namespace crondctl

#endif
