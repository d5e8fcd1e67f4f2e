// SPDX-License-Identifier: MIT
#include "tree.h"

namespace xmldbc {
namespace {

bool blank(const char *text)
{
    for (; *text; text++)
        if (*text != ' ' && *text != '\t' && *text != '\n')
            return false;
    return true;
}

// FNV-1a, with a terminator after each text so that "ab"+"c" differs from
// "a"+"bc".
void mix(uint64_t &h, const char *text)
{
    for (; *text; text++)
        h = (h ^ static_cast<unsigned char>(*text)) * 0x100000001b3ull;
    h = (h ^ 0xffu) * 0x100000001b3ull;
}

void mix_node(uint64_t &h, pugi::xml_node node)
{
    h = (h ^ static_cast<unsigned>(node.type())) * 0x100000001b3ull;
    mix(h, node.name());
    mix(h, node.value());
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        mix(h, a.name());
        mix(h, a.value());
    }
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        mix_node(h, c);
    // The end of the children: a sibling differs from a child.
    h = (h ^ 0xfeu) * 0x100000001b3ull;
}

} // namespace

int count(pugi::xml_node parent, const std::string &name)
{
    int n = 0;
    for (pugi::xml_node c = parent.child(name.c_str()); c; c = c.next_sibling(name.c_str()))
        n++;
    return n;
}

pugi::xml_node nth_child(pugi::xml_node parent, const std::string &name, int index)
{
    pugi::xml_node c = parent.child(name.c_str());
    for (int k = 1; c && k < index; k++)
        c = c.next_sibling(name.c_str());
    return c;
}

// A value of blanks alone is kept as CDATA: beside child elements, the
// parser drops text of blanks as the indentation it usually is.  A carriage
// return cannot stand in CDATA, and needs none of this: it is written as a
// character reference.
bool set_value(pugi::xml_node node, const char *text)
{
    const pugi::xml_node_type type = *text && blank(text) ? pugi::node_cdata : pugi::node_pcdata;
    pugi::xml_node data;
    for (pugi::xml_node c = node.first_child(); c && !data; c = c.next_sibling())
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            data = c;
    if (data && data.type() != type) {
        pugi::xml_node replaced = node.insert_child_before(type, data);
        node.remove_child(data);
        data = replaced;
    }
    if (!data)
        data = node.append_child(type);
    return data && data.set_value(text);
}

uint64_t digest(pugi::xml_node node)
{
    uint64_t h = 0xcbf29ce484222325ull;
    mix_node(h, node);
    return h;
}

} // namespace xmldbc
