// SPDX-License-Identifier: MIT
// Reading the schedule tree back through the database, for assertions.
#ifndef TESTS_TREE_H
#define TESTS_TREE_H

#include <string>
#include <vector>

namespace tree {

// The node's text, or "<missing>".
std::string get(const std::string &path);

// The module list, in order.
std::vector<std::string> module_list();

// Item N of MODULE as "method|1|2|3|4|5|run" (and "|slot" when asked).
std::string item(const std::string &module, int n, bool slot = false);

// The number of MODULE's items.
int items(const std::string &module);

} // namespace tree

#endif
