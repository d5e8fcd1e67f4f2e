// SPDX-License-Identifier: MIT
// Undoing the stand-in's escape of node names, for tests of the file format.
#ifndef TESTS_NAMES_DECODE_H
#define TESTS_NAMES_DECODE_H

#include <string>
#include <string_view>

namespace names {

// Undoes xmldbc::encode_name(): each _xHHHH_ or _xHHHHHHHH_ becomes its
// character; text that is no escape is kept as it stands.
std::string decode(std::string_view name);

} // namespace names

#endif
