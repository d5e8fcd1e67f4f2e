// SPDX-License-Identifier: MIT
// Random sequences of the database's five operations, saves and reloads,
// each checked against a reference model of the tree: nodes with a text and
// their children in order, positions counted per name.  After a save and a
// reload in a fresh tree, the tree equals the model.
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>
#include <xmldbc.h>

#include "harness.h"

namespace {

// The fuzz loop picks from this list with the fixed range 0 to 6 and from VALUES with 0 to 11.
// Adding or removing an entry means changing those ranges too. Names such as "1" and "x y" are not
// valid XML element names as they stand, so they test how a save represents them.
const char *const NAMES[] = {"a", "b", "c1", "1", "x y", "_x0041_", "\xc3\xa9"};
// Texts that a save and a reload could easily alter: markup characters, blanks at the ends, and
// carriage returns, which an XML parser turns into newlines unless they are escaped. The longest,
// 300 bytes, must stay below the buffer in db_get().
const std::string VALUES[] = {"", "v", " ", "  x  ", "\t", "a\r\nb", "\r", "<&>\"'", "]]>", "\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e",
                              "12", std::string(300, 'w')};

// Declared ahead because the two types contain each other: a Node holds a vector of Kids, and a
// Kid holds its Node by value. The vector may name the type before it is complete.
struct Kid;
struct Node {
    std::string text;
    std::vector<Kid> kids;
};
struct Kid {
    std::string name;
    Node node;
};

// Keeps apart "/a" and "/a:1", which the model resolves to the same node but which reach the
// database as different texts.
struct Segment {
    std::string name;
    int index; // 1 when the path gives none
    bool explicit_index;
};

// Segments a without an index and b with index 2 give "/a/b:2", and "/a/b:2#" when a count is
// asked for.
std::string text_of(const std::vector<Segment> &path, bool count = false)
{
    std::string s;
    for (const Segment &seg : path) {
        s += "/" + seg.name;
        if (seg.explicit_index)
            s += ":" + std::to_string(seg.index);
    }
    return count ? s + "#" : s;
}

// The INDEX-th child named NAME, or null.
Node *child(Node &n, const std::string &name, int index, size_t *at = nullptr)
{
    // Counts only children of the wanted name. Among a, b, a, the second "a" is found with k at 2,
    // while AT receives 2, its place among all the children, which is what an erase needs.
    int k = 0;
    for (size_t i = 0; i < n.kids.size(); i++) {
        if (n.kids[i].name == name && ++k == index) {
            if (at)
                *at = i;
            return &n.kids[i].node;
        }
    }
    return nullptr;
}

int count(const Node &n, const std::string &name)
{
    int k = 0;
    for (const Kid &kid : n.kids)
        k += kid.name == name;
    return k;
}

// DEPTH says how many segments to follow: the full length gives the node itself, one less gives
// its parent, and 0 gives the root. The walk stops with null at the first missing node.
Node *resolve(Node &root, const std::vector<Segment> &path, size_t depth)
{
    Node *n = &root;
    for (size_t i = 0; i < depth && n; i++)
        n = child(*n, path[i].name, path[i].index);
    return n;
}

// The model's result of a set.
int model_set(Node &root, const std::vector<Segment> &path, const std::string &value)
{
    // Follows the path as far as it exists. If i reaches the end, only the text changes and the
    // children stay.
    Node *n = &root;
    size_t i = 0;
    for (; i < path.size(); i++) {
        Node *next = child(*n, path[i].name, path[i].index);
        if (!next)
            break;
        n = next;
    }
    if (i < path.size()) {
        // A new node may only be the next of its name. With two "a" nodes, "a:3" is added, but
        // "a:4" would leave a gap and gives -ERANGE.
        if (count(*n, path[i].name) != path[i].index - 1)
            return -ERANGE;
        // A node about to be created has no children yet, so every segment below it must have
        // index 1. All of them are checked before the first is added, so a refused set leaves the
        // model unchanged.
        for (size_t j = i + 1; j < path.size(); j++)
            if (path[j].index != 1)
                return -ERANGE;
        for (; i < path.size(); i++) {
            n->kids.push_back({path[i].name, {}});
            // Taken anew after each insertion, and from then on only this newest node's own list
            // grows, so the pointer stays valid.
            n = &n->kids.back().node;
        }
    }
    n->text = value;
    return 0;
}

// Returns an empty string on failure, the same as for an empty text, so callers must look at r to
// tell them apart.
std::string db_get(const std::string &path, int &r)
{
    std::string buf(1024, '\0');
    r = xml_get_str(path.c_str(), static_cast<int>(buf.size()), buf.data());
    return r < 0 ? std::string() : buf.substr(0, static_cast<size_t>(r));
}

// The whole tree below N, read through the database, against the model.
void check_tree(const Node &n, std::vector<Segment> &path)
{
    // Asks for all the names, also those with no child here, so that a node the database has and
    // the model lacks shows up as a wrong count. The path is shared through the recursion, and
    // each push needs its pop.
    for (const char *name : NAMES) {
        path.push_back({name, 1, false});
        const int want = count(n, name);
        fuzz::check(xml_get_int(text_of(path, true).c_str()) == want, "count of " + text_of(path, true));
        path.pop_back();
    }
    std::vector<int> seen(sizeof NAMES / sizeof *NAMES, 0);
    for (const Kid &kid : n.kids) {
        // Works out the kid's index among those of its name, itself included, by stopping at its
        // own address. Kids a, b, a are read as a:1, b:1, a:2, which checks their order per name.
        int k = 0;
        for (const Kid &earlier : n.kids) {
            k += earlier.name == kid.name;
            if (&earlier == &kid)
                break;
        }
        path.push_back({kid.name, k, true});
        int r;
        const std::string got = db_get(text_of(path), r);
        fuzz::check(r >= 0 && got == kid.node.text, "value of " + text_of(path) + ": [" + got + "]");
        check_tree(kid.node, path);
        path.pop_back();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    // The model below starts empty, so the database has to start from an empty configuration as
    // well, with nothing left from the previous input.
    fuzz::replace_config("", true);
    Node root;
    for (int step = 0; step < 64 && in.remaining_bytes() > 0; step++) {
        std::vector<Segment> path;
        const int depth = in.ConsumeIntegralInRange(1, 3);
        for (int d = 0; d < depth; d++) {
            // A drawn 0 means that the path is written without an index, and the model then uses
            // 1.
            const int index = in.ConsumeIntegralInRange(0, 3);
            path.push_back({NAMES[in.ConsumeIntegralInRange<size_t>(0, 6)], index ? index : 1, index != 0});
        }
        const std::string p = text_of(path);
        switch (in.ConsumeIntegralInRange(0, 6)) {
        case 0: {
            const std::string &value = VALUES[in.ConsumeIntegralInRange<size_t>(0, 11)];
            // The model changes first and predicts the result, -ERANGE included. On a refusal both
            // sides must stay as they were, which later reads and the final check would reveal.
            const int want = model_set(root, path, value);
            fuzz::check(xml_set_str(p.c_str(), value.c_str()) == want, "set " + p);
            break;
        }
        case 1: {
            const Node *n = resolve(root, path, path.size());
            int r;
            const std::string got = db_get(p, r);
            // A missing node must give exactly -ENOENT; another error does not pass.
            fuzz::check(n ? r >= 0 && got == n->text : r == -ENOENT, "get " + p);
            break;
        }
        case 2: {
            // A count covers all nodes of the last name, so its drawn index is dropped. A missing
            // parent counts as 0 and not as an error.
            path.back().explicit_index = false;
            path.back().index = 1;
            const Node *parent = resolve(root, path, path.size() - 1);
            const int want = parent ? count(*parent, path.back().name) : 0;
            fuzz::check(xml_get_int(text_of(path, true).c_str()) == want, "count " + text_of(path, true));
            break;
        }
        case 3: {
            Node *parent = resolve(root, path, path.size() - 1);
            size_t at = 0;
            // AT is set only when the child exists, so the erase below must depend on the same
            // flag. After it, later nodes of that name move down by one: a:2 becomes a:1.
            const bool found = parent && child(*parent, path.back().name, path.back().index, &at);
            fuzz::check(xml_del(p.c_str()) == (found ? 0 : -ENOENT), "del " + p);
            if (found)
                parent->kids.erase(parent->kids.begin() + static_cast<long>(at));
            break;
        }
        case 4:
            fuzz::check(xml_write_file(fuzz::CONFIG) == 0, "save");
            break;
        case 5: {
            // The save must come before the reload, since the check afterwards expects the file to
            // hold every change made so far.
            fuzz::check(xml_write_file(fuzz::CONFIG) == 0, "save before reload");
            fuzz::other_process_saved();
            std::vector<Segment> at;
            check_tree(root, at);
            break;
        }
        case 6: {
            // Another process saves a change of its own, outside every list
            // the operations use, while this one has changes it did not
            // save: they are all carried over onto its tree, so the model
            // stands as it was, and the next save is no refusal.
            std::string text = fuzz::exists(fuzz::CONFIG) ? fuzz::read_file(fuzz::CONFIG) : "<config/>";
            // Looks for the last closing tag, so the new element becomes the root's last child. A
            // root written as "<config/>" has no such tag and no children to lose, so the text is
            // replaced whole.
            const size_t end = text.rfind("</config>");
            // The step number makes the name unique within a run, so repeated changes do not
            // collide: step 5 adds "other5" with the text "5". No entry of NAMES equals it, so
            // check_tree() does not count it.
            const std::string name = "other" + std::to_string(step);
            const std::string theirs = "<" + name + ">" + std::to_string(step) + "</" + name + ">";
            if (end != std::string::npos)
                text.insert(end, theirs);
            else
                text = "<config>" + theirs + "</config>";
            fuzz::replace_config(text);
            std::vector<Segment> at;
            // Runs before any save, so it compares the model with a tree made of the other
            // process's file and this one's unsaved changes.
            check_tree(root, at);
            char buf[16];
            fuzz::check(xml_get_str(("/" + name).c_str(), sizeof buf, buf) >= 0 && buf == std::to_string(step),
                        "the other process's change");
            break;
        }
        }
    }
    // Every input ends with a full round trip through the file, so damage done by the last steps
    // is found even if no reload was drawn.
    fuzz::check(xml_write_file(fuzz::CONFIG) == 0, "final save");
    fuzz::other_process_saved();
    std::vector<Segment> at;
    check_tree(root, at);
    return 0;
}
