// SPDX-License-Identifier: MIT
// Carrying the changes this process has not saved over onto a newer tree
// that another process saved, as if both had worked on one shared tree.
#ifndef XMLDBC_CARRY_H
#define XMLDBC_CARRY_H

#include <string>
#include <vector>

#include <pugixml.hpp>

namespace xmldbc {

// A change this process made and has not saved yet.
struct Change {
    bool remove = false; // xml_del, else xml_set_str
    std::string path;    // as the call gave it
    std::string text;    // the value set
};

// Replays CHANGES, each made (in order, with success) on the tree BASE
// holds, onto NEWER.  BASE is changed along, so that it ends as this
// process's own tree.  KEPT gets the changes made in NEWER, in order.
// False when some change could not be made faithfully and was left out.
bool carry_over(pugi::xml_document &base, pugi::xml_document &newer, const std::vector<Change> &changes,
                std::vector<Change> &kept);

} // namespace xmldbc

#endif
