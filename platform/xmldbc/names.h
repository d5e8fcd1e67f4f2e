// SPDX-License-Identifier: MIT
// Text rules of the configuration file: which bytes an XML 1.0 file can hold,
// and the reversible escape of node names that are not XML names.
#ifndef XMLDBC_NAMES_H
#define XMLDBC_NAMES_H

#include <string>
#include <string_view>

namespace xmldbc {

// True when TEXT is valid UTF-8 made only of characters XML 1.0 allows
// (no control characters but tab, line feed and carriage return).
bool valid_text(std::string_view text);

// Offset of the first byte of the first character that breaks valid_text(),
// or npos.
size_t invalid_text_at(std::string_view text);

// Escapes NAME into an XML name with the _xHHHH_ convention of ISO SQL/XML:
// every character that may not stand at its place, and the "_" of a literal
// "_x", becomes _xHHHH_ (or _xHHHHHHHH_ beyond U+FFFF).  False for an empty
// name or one that is not valid text.
bool encode_name(std::string_view name, std::string &out);

} // namespace xmldbc

#endif
