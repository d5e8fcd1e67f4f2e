// SPDX-License-Identifier: MIT
// Operations on the tree's nodes that a call and the carrying over of
// unsaved changes share.
#ifndef XMLDBC_TREE_H
#define XMLDBC_TREE_H

#include <cerrno>
#include <cstdint>
#include <string>

#include <pugixml.hpp>

#include "path.h"

namespace xmldbc {

// The number of children named NAME of PARENT (0 for a null node).
int count(pugi::xml_node parent, const std::string &name);

// The INDEX-th child named NAME of PARENT (from 1), or a null node.
pugi::xml_node nth_child(pugi::xml_node parent, const std::string &name, int index);

// Stores TEXT as the node's value.  False when pugixml cannot.
bool set_value(pugi::xml_node node, const char *text);

// A digest of the node and everything below it: names, attributes, texts
// and their order.
uint64_t digest(pugi::xml_node node);

// The node at PATH below ROOT, created with any missing nodes on the way,
// or a null node (and ERR) when it cannot be created without leaving a gap.
// Nothing is created unless the whole path can be; CREATED tells whether
// anything was.  CHILD(parent, name, index) finds a child, as nth_child().
template <typename Child>
pugi::xml_node make_path(pugi::xml_node root, const Path &path, int &err, bool &created, Child &&child)
{
    created = false;
    pugi::xml_node node = root;
    size_t i = 0;
    for (; i < path.segments.size(); i++) {
        pugi::xml_node next = child(node, path.segments[i].name, path.segments[i].index);
        if (!next)
            break;
        node = next;
    }
    if (i == path.segments.size())
        return node;
    if (count(node, path.segments[i].name) != path.segments[i].index - 1) {
        err = -ERANGE;
        return {};
    }
    for (size_t j = i + 1; j < path.segments.size(); j++) {
        if (path.segments[j].index != 1) {
            err = -ERANGE;
            return {};
        }
    }
    created = true;
    for (; i < path.segments.size(); i++) {
        const Segment &s = path.segments[i];
        // A new sibling goes right after the last of its name, so that
        // the file keeps each list together.
        pugi::xml_node prev = s.index > 1 ? child(node, s.name, s.index - 1) : pugi::xml_node();
        node = prev ? node.insert_child_after(s.name.c_str(), prev) : node.append_child(s.name.c_str());
        if (!node) {
            err = -ENOMEM;
            return {};
        }
    }
    return node;
}

} // namespace xmldbc

#endif
