// Where positional lookups landed, so that reading positions 1 to n in
// order walks the siblings once instead of n times.
#ifndef XMLDBC_CURSORS_H
#define XMLDBC_CURSORS_H

#include <array>
#include <string>

#include <pugixml.hpp>

namespace xmldbc {

class Cursors {
public:
    // The INDEX-th child named NAME of PARENT, or a null node.
    pugi::xml_node child(pugi::xml_node parent, const std::string &name, int index);

    // Drops every cursor: after a deletion, positions have moved.
    void forget() { cursors_.fill(Cursor{}); }

private:
    struct Cursor {
        pugi::xml_node parent;
        std::string name;
        int index = 0;
        pugi::xml_node node;
        unsigned long used = 0;
    };

    void remember(pugi::xml_node parent, const std::string &name, int index, pugi::xml_node node);

    std::array<Cursor, 8> cursors_;
    unsigned long tick_ = 0;
};

} // namespace xmldbc

#endif
