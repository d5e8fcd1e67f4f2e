// SPDX-License-Identifier: MIT
#include "cursors.h"

#include <cstring>

#include "path.h"

namespace xmldbc {

pugi::xml_node Cursors::child(pugi::xml_node parent, const std::string &name, int index)
{
    // The first of a name is found at once; remembering it would only
    // push out the cursors that positional reads need.
    if (index == 1)
        return parent.child(name.c_str());
    // Positions are mostly read in order, each one after the one before.
    Cursor *best = nullptr;
    if (last_->index <= index && last_->parent == parent && last_->name == name) {
        best = last_;
    } else {
        for (Cursor &c : cursors_) {
            if (c.index <= index && (!best || c.index > best->index) && c.parent == parent && c.name == name)
                best = &c;
        }
    }
    pugi::xml_node node = best ? best->node : parent.child(name.c_str());
    int k = best ? best->index : 1;
    while (node && k < index) {
        node = node.next_sibling(name.c_str());
        k++;
    }
    if (node)
        remember(best, parent, name, index, node);
    return node;
}

// SLOT: the cursor the lookup started from (of PARENT and NAME), if any.
void Cursors::remember(Cursor *slot, pugi::xml_node parent, const std::string &name, int index, pugi::xml_node node)
{
    if (!slot) {
        slot = &cursors_[0];
        for (Cursor &c : cursors_) {
            if (c.parent == parent && c.name == name) {
                slot = &c;
                break;
            }
            if (c.used < slot->used)
                slot = &c;
        }
        slot->parent = parent;
        if (slot->name != name)
            slot->name = name;
    }
    slot->index = index;
    slot->node = node;
    slot->used = ++tick_;
    last_ = slot;
}

pugi::xml_node FirstChildren::search(pugi::xml_node parent, const char *name, uint32_t hash)
{
    if (!same_node(parent, parent_)) {
        parent_ = parent;
        next_ = parent.first_child();
        count_ = 0;
        hashes_ = 0;
    }
    if (hashes_ & bit(hash)) {
        for (size_t i = 0; i < count_; i++)
            if (seen_[i].hash == hash && std::strcmp(seen_[i].node.name(), name) == 0)
                return seen_[i].node;
    }
    while (!null_node(next_)) {
        // A parent of many children: those not seen are searched as usual.
        if (count_ == seen_.size())
            return std::strcmp(next_.name(), name) == 0 ? next_ : next_.next_sibling(name);
        const pugi::xml_node c = next_;
        next_ = c.next_sibling();
        const char *const n = c.name();
        // Only a child passed over needs the hash of its own name.
        const bool match = std::strcmp(n, name) == 0;
        see(match ? hash : name_hash(n), c);
        if (match)
            return c;
    }
    return pugi::xml_node();
}

} // namespace xmldbc
