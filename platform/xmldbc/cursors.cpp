#include "cursors.h"

namespace xmldbc {

pugi::xml_node Cursors::child(pugi::xml_node parent, const std::string &name, int index)
{
    // The first of a name is found at once; remembering it would only
    // push out the cursors that positional reads need.
    if (index == 1)
        return parent.child(name.c_str());
    Cursor *best = nullptr;
    for (Cursor &c : cursors_) {
        if (c.index <= index && (!best || c.index > best->index) && c.parent == parent && c.name == name)
            best = &c;
    }
    pugi::xml_node node = best ? best->node : parent.child(name.c_str());
    int k = best ? best->index : 1;
    while (node && k < index) {
        node = node.next_sibling(name.c_str());
        k++;
    }
    if (node)
        remember(parent, name, index, node);
    return node;
}

void Cursors::remember(pugi::xml_node parent, const std::string &name, int index, pugi::xml_node node)
{
    Cursor *slot = &cursors_[0];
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
    slot->index = index;
    slot->node = node;
    slot->used = ++tick_;
}

} // namespace xmldbc
