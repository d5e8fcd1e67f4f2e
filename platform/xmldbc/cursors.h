// SPDX-License-Identifier: MIT
// Where lookups landed, so that reading positions 1 to n in order walks the
// siblings once instead of n times, and reading the nodes of one entry by
// name looks at each of its children once.
#ifndef XMLDBC_CURSORS_H
#define XMLDBC_CURSORS_H

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include <pugixml.hpp>

namespace xmldbc {

class Cursors {
public:
    // The INDEX-th child named NAME of PARENT, or a null node.
    pugi::xml_node child(pugi::xml_node parent, const std::string &name, int index);

    // Drops every cursor: after a deletion, positions have moved.
    void forget()
    {
        cursors_.fill(Cursor{});
        last_ = &cursors_[0];
    }

private:
    struct Cursor {
        pugi::xml_node parent;
        std::string name;
        int index = 0;
        pugi::xml_node node;
        unsigned long used = 0;
    };

    void remember(Cursor *slot, pugi::xml_node parent, const std::string &name, int index, pugi::xml_node node);

    std::array<Cursor, 8> cursors_;
    Cursor *last_ = &cursors_[0]; // the one used last, tried first
    unsigned long tick_ = 0;
};

// pugixml's handle of a node is the node's address and nothing else; it is
// compared here, not by a call into the library.
static_assert(sizeof(pugi::xml_node) == sizeof(void *) && std::is_trivially_copyable_v<pugi::xml_node>);

inline bool same_node(pugi::xml_node a, pugi::xml_node b)
{
    return std::bit_cast<const void *>(a) == std::bit_cast<const void *>(b);
}

inline bool null_node(pugi::xml_node a)
{
    return std::bit_cast<const void *>(a) == nullptr;
}

// The first child of a name among the children of one parent: each child
// is looked at once, and known after by the hash of its name.  A change
// of the parent's children (any node added or removed below it) must
// forget() it.
class FirstChildren {
public:
    // The first child named NAME (whose name_hash() is HASH) of PARENT, or
    // a null node.
    [[gnu::always_inline]] pugi::xml_node find(pugi::xml_node parent, const char *name, uint32_t hash)
    {
        // Mostly the child after the last one found, when none of those
        // seen has that name.
        if (same_node(parent, parent_) && !(hashes_ & bit(hash)) && !null_node(next_) && count_ < seen_.size()) {
            const pugi::xml_node c = next_;
            if (std::strcmp(c.name(), name) == 0) {
                next_ = c.next_sibling();
                see(hash, c);
                return c;
            }
        }
        return search(parent, name, hash);
    }

    void forget() { parent_ = pugi::xml_node(); }

private:
    static uint64_t bit(uint32_t hash) { return uint64_t{1} << (hash & 63); }

    pugi::xml_node search(pugi::xml_node parent, const char *name, uint32_t hash);

    void see(uint32_t hash, pugi::xml_node node)
    {
        seen_[count_++] = Seen{hash, node};
        hashes_ |= bit(hash);
    }

    struct Seen {
        uint32_t hash;
        pugi::xml_node node;
    };
    pugi::xml_node parent_;
    pugi::xml_node next_; // the first child not looked at yet
    std::array<Seen, 16> seen_{};
    size_t count_ = 0;
    uint64_t hashes_ = 0; // bit() of the hash of every child in SEEN_
};

} // namespace xmldbc

#endif
