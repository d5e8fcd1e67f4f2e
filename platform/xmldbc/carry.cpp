// SPDX-License-Identifier: MIT
#include "carry.h"

#include "path.h"
#include "tree.h"

namespace xmldbc {
namespace {

bool same(const Segment &a, const Segment &b)
{
    return a.name == b.name && a.index == b.index;
}

// Each change is made in two trees side by side: the base, which thereby
// goes through the states this process's own tree went through, and the
// newer tree.  Before a change is made in the newer tree, every position on
// its path must mean there what it meant here.
class Replay {
public:
    Replay(pugi::xml_node base, pugi::xml_node newer) : base_(base), newer_(newer) {}

    // Makes C in the base, and in the newer tree where it can be made
    // faithfully: true then.  NOOP: a removal of a node the newer tree no
    // longer has, which leaves nothing to carry.
    bool apply(const Change &c, bool &noop)
    {
        noop = false;
        Path p;
        if (parse_path(c.path.c_str(), p) != 0 || p.count)
            return false;
        const bool faithful = faithful_in_newer(p, c.remove, noop);
        if (faithful && !noop && !make(newer_, p, c)) {
            list_changed(p, p.segments.size() - 1);
            return false;
        }
        make(base_, p, c);
        return faithful;
    }

private:
    bool faithful_in_newer(const Path &p, bool remove, bool &noop)
    {
        pugi::xml_node b = base_, q = newer_;
        for (size_t i = 0; i < p.segments.size(); i++) {
            const Segment &s = p.segments[i];
            if (below_changed_list(p, i))
                return false;
            // A position counts the entries of a list; had the other save
            // added or removed any, the same position would be another
            // entry there: a value set on it would land in that entry, an
            // entry appended would overwrite the one the other program
            // appended.  A name without a position means the first of that
            // name, in whichever tree.
            if (s.positional && count(b, s.name) != count(q, s.name)) {
                list_changed(p, i);
                return false;
            }
            b = nth_child(b, s.name, s.index);
            q = nth_child(q, s.name, s.index);
        }
        if (!remove)
            return true;
        if (!q) {
            // The other program removed it too.
            noop = true;
            return true;
        }
        // A removal at a position is carried over only where that position
        // still holds what it held here: else the node removed would be one
        // this process never saw, or one the other program changed.
        if (p.segments.back().positional && digest(b) != digest(q)) {
            list_changed(p, p.segments.size() - 1);
            return false;
        }
        return true;
    }

    static bool make(pugi::xml_node root, const Path &p, const Change &c)
    {
        if (c.remove) {
            pugi::xml_node node = root;
            for (const Segment &s : p.segments)
                node = nth_child(node, s.name, s.index);
            if (!node)
                return false;
            node.parent().remove_child(node);
            return true;
        }
        int err = 0;
        bool created;
        // A lambda, not the function itself: a call through a pointer would
        // need the sanitizers' C++ runtime in C programs that link this.
        pugi::xml_node node = make_path(root, p, err, created, [](pugi::xml_node parent, const std::string &name,
                                                                  int index) { return nth_child(parent, name, index); });
        return node && set_value(node, c.text.c_str());
    }

    // The list at level LEVEL of P no longer holds in the newer tree what
    // it held here: nothing below it or at a position in it is carried
    // over any more.  Without this, a change after a left-out append (the
    // fields of a new entry) would be made in the other program's entry at
    // that position.
    void list_changed(const Path &p, size_t level)
    {
        changed_.emplace_back(p.segments.begin(), p.segments.begin() + static_cast<long>(level) + 1);
        // The same list, once for all.
        if (changed_.size() > 1 && below_changed_list(p, level, changed_.size() - 1))
            changed_.pop_back();
    }

    // Whether the list at level LEVEL of P is one that changed (among the
    // first LIMIT of them).
    bool below_changed_list(const Path &p, size_t level, size_t limit = SIZE_MAX) const
    {
        for (size_t k = 0; k < changed_.size() && k < limit; k++) {
            const std::vector<Segment> &list = changed_[k];
            if (list.size() != level + 1 || list[level].name != p.segments[level].name)
                continue;
            bool match = true;
            for (size_t i = 0; i < level && match; i++)
                match = same(list[i], p.segments[i]);
            if (match)
                return true;
        }
        return false;
    }

public:
    // After a removal in the base: the lists remembered as changed are
    // named by the positions of this process's tree, which moved.
    void removed(const Path &p)
    {
        const size_t m = p.segments.size() - 1;
        for (size_t k = changed_.size(); k-- > 0;) {
            std::vector<Segment> &list = changed_[k];
            if (list.size() <= m + 1 || list[m].name != p.segments[m].name)
                continue;
            bool match = true;
            for (size_t i = 0; i < m && match; i++)
                match = same(list[i], p.segments[i]);
            if (!match)
                continue;
            if (list[m].index == p.segments[m].index)
                changed_.erase(changed_.begin() + static_cast<long>(k)); // it went with the node
            else if (list[m].index > p.segments[m].index)
                list[m].index--;
        }
    }

private:
    pugi::xml_node base_, newer_;
    std::vector<std::vector<Segment>> changed_;
};

} // namespace

bool carry_over(pugi::xml_document &base, pugi::xml_document &newer, const std::vector<Change> &changes,
                std::vector<Change> &kept)
{
    Replay replay(base.document_element(), newer.document_element());
    bool all = true;
    for (const Change &c : changes) {
        bool noop;
        if (replay.apply(c, noop)) {
            if (!noop)
                kept.push_back(c);
        } else {
            all = false;
        }
        if (c.remove) {
            Path p;
            if (parse_path(c.path.c_str(), p) == 0)
                replay.removed(p);
        }
    }
    return all;
}

} // namespace xmldbc
