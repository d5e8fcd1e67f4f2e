// SPDX-License-Identifier: MIT
// The tree held by this process, and the five operations on it.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "carry.h"
#include "config_file.h"
#include "cursors.h"
#include "lock.h"
#include "names.h"
#include "path.h"
#include "tree.h"
#include "watch.h"
#include "xmldbc.h"

namespace xmldbc {
namespace {

constexpr char CONFIG_PATH[] = "/etc/NAS_CFG/config.xml";

class Db {
public:
    // Loads the file on first use and again after another process saved it,
    // carrying this process's unsaved changes over onto the newer tree.
    // While the file is unusable (it may be mended by hand), it is looked at
    // on every call.
    [[gnu::noinline]] int ready()
    {
        if (loaded_ && !broken_ && watch_.quiet())
            return 0;
        if (loaded_ && !watch_.file_changed(CONFIG_PATH))
            return broken_ ? -EBADMSG : 0;
        // Another program's save or a file replaced: the tree is no longer
        // one this process wrote, and the next save writes it.
        const bool first = !loaded_;
        synced_ = Synced::no;
        if (loaded_ && dirty_ && !broken_)
            return carry_over();
        const int r = load();
        if (first && r == 0)
            synced_ = Synced::loaded;
        return r;
    }

    pugi::xml_node root() { return doc_.document_element(); }

    // Parses TEXT as the path of this call.
    int parse(const char *text)
    {
        const int r = parser_.parse(text);
        // Nodes found for segments that stand as they were still apply.
        if (walked_.size() > parser_.path().kept)
            walked_.resize(parser_.path().kept);
        parent_ = pugi::xml_node();
        return r;
    }

    const Path &path() const { return parser_.path(); }

    // The node a read of TEXT names, found the short way when TEXT
    // differs from the last path read (PathParser::follow) only in its last
    // segment, or in the position of the segment before it and its last
    // segment: the nodes of one item, then those of the next, are read so.
    // A null node when TEXT must go the long way (parsed, with the database
    // made ready), which gives the same node, or the error.
    [[gnu::always_inline]] pugi::xml_node quick_find(const char *text)
    {
        // The short way starts from PARENT_, found in a tree that is loaded
        // and usable, and forgotten when it is loaded again.
        PathParser::Step step;
        if (!text || null_node(parent_) || !watch_.still() || !parser_.follow(text, step))
            return {};
        const LastSegments::Entry &last = *step.last;
        if (last.count || last.segment.index != 1)
            return {};
        if (!step.moved)
            return children_.find(parent_, last.segment.name.c_str(), last.hash);
        // The entry of another position: the path read advances to it, so
        // that its next nodes take the short way from there.
        const Path &p = parser_.path();
        const size_t d = p.ends.size(); // as many as segments
        const Segment &list = p.segments[d - 2];
        pugi::xml_node parent = parent_;
        if (step.index != list.index) {
            // Mostly the entry after the last one.
            parent = step.index == list.index + 1
                         ? parent.next_sibling(list.name.c_str())
                         : cursors_.child(d > 2 ? walked_[d - 3] : root(), list.name, step.index);
            if (null_node(parent))
                return {};
        }
        const pugi::xml_node node = children_.find(parent, last.segment.name.c_str(), last.hash);
        if (null_node(node))
            return {};
        parser_.take(text, step);
        parent_ = walked_[d - 2] = parent;
        if (walked_.size() < d)
            walked_.push_back(node);
        else
            walked_[d - 1] = node;
        return node;
    }

    // Walks the first DEPTH segments of the parsed path from the root
    // element; a null node when any step is missing.  Consecutive calls
    // mostly share a leading part of their paths ("/system_mgr/crond/m/item:7/"
    // for each node of an item), whose nodes are taken from the last walk.
    pugi::xml_node find(size_t depth)
    {
        const Path &path = parser_.path();
        size_t i = walked_.size() < depth ? walked_.size() : depth;
        pugi::xml_node node = i ? walked_[i - 1] : root();
        for (; i < depth && node; i++) {
            const Segment &s = path.segments[i];
            // The nodes of an entry are read one after another by name.
            if (i + 1 == path.segments.size() && s.index == 1)
                node = children_.find(node, s.name.c_str(), path.last_hash);
            else
                node = cursors_.child(node, s.name, s.index);
            if (node && walked_.size() == i)
                walked_.push_back(node);
        }
        // The short way may start from the node of all but the last
        // segment, once found, whether or not the last one is there.
        const size_t d = path.segments.size();
        if (walked_.size() + 1 >= d)
            parent_ = d > 1 ? walked_[d - 2] : root();
        return node;
    }

    // The node at the parsed path, created with any missing nodes on the
    // way, or a null node (and ERR) when it cannot be created without
    // leaving a gap.  Nothing is created unless the whole path can be.
    pugi::xml_node make(int &err)
    {
        // The value is set below the node found: its children change, and
        // children_ (FirstChildren) forgets them.
        children_.forget();
        bool created;
        pugi::xml_node node = make_path(root(), parser_.path(), err, created,
                                        [this](pugi::xml_node parent, const std::string &name, int index) {
                                            return cursors_.child(parent, name, index);
                                        });
        return node;
    }

    // Records a change made in the tree, to be carried over should another
    // process save before this one does.
    void changed(bool remove, const char *path, const char *text)
    {
        if (remove)
            forget();
        journal_.push_back(Change{remove, path, text ? text : ""});
        dirty_ = true;
    }

    int save(const char *file)
    {
        const bool config = std::strcmp(file, CONFIG_PATH) == 0;
        // The file was replaced without the ChangeCounter showing it: this tree
        // is carried over onto theirs before it is saved.
        if (config && watch_.text_changed(CONFIG_PATH)) {
            synced_ = Synced::no;
            const int r = dirty_ ? carry_over() : load();
            if (r < 0)
                return r;
        }
        if (config && unsaved_lost_) {
            unsaved_lost_ = false;
            return -ESTALE;
        }
        // Nothing changed since this process wrote the file, or since it
        // loaded a file that holds what a save would write: the file is
        // already what it would write.  Only what dead saves left goes.
        if (config && !dirty_ && unchanged_on_disk()) {
            remove_leftovers(CONFIG_PATH);
            return 0;
        }
        // SAVED_TEXT_'s buffer is reused: a large file is then built in
        // memory that is already there.
        const int r = save_config(doc_, file, saved_text_);
        if (r == 0 && config) {
            dirty_ = false;
            journal_.clear();
            base_text_.swap(saved_text_);
            watch_.saved(CONFIG_PATH);
            synced_ = Synced::saved;
        }
        return r;
    }

private:
    // What the file on disk is to this tree, while nothing was set or
    // deleted since: written by this process's last save; loaded at first
    // use (it may hold the same tree in other text); or neither (another
    // program's save, carried over onto, or replaced by other means).
    enum class Synced { no, loaded, saved };

    // True when a save would write exactly the file there is.  The file
    // was checked against the one last read or written just before.
    bool unchanged_on_disk()
    {
        if (synced_ == Synced::saved)
            return true;
        if (synced_ != Synced::loaded || !watch_.file_exists())
            return false;
        return render_config(doc_, saved_text_) && saved_text_ == base_text_;
    }

    void forget()
    {
        parent_ = pugi::xml_node();
        cursors_.forget();
        children_.forget();
        walked_.clear();
    }

    int load()
    {
        watch_.loading();
        forget();
        loaded_ = true;
        dirty_ = false;
        journal_.clear();
        FileStamp stamp;
        std::string why;
        const int r = load_config(CONFIG_PATH, doc_, stamp, base_text_, why);
        watch_.loaded(stamp);
        broken_ = r < 0;
        // Said once, however many calls meet the same trouble in the same file.
        if (!why.empty() && (why != reported_ || !(stamp == reported_stamp_)))
            std::fprintf(stderr, "xmldbc: %s\n", why.c_str());
        reported_.swap(why);
        reported_stamp_ = stamp;
        if (!broken_)
            remove_leftovers(CONFIG_PATH);
        return r;
    }

    // Another process saved while this one has changes it did not save: as
    // on one shared tree, they are made again, in order, on the newer tree.
    // Those that cannot be made faithfully there are left out, and the
    // next save says so.
    int carry_over()
    {
        std::vector<Change> changes;
        changes.swap(journal_);
        pugi::xml_document base;
        const bool based = parse_config(base_text_, base);
        const int r = load();
        if (r < 0 || !based) {
            unsaved_lost_ = true;
            return r;
        }
        if (!xmldbc::carry_over(base, doc_, changes, journal_))
            unsaved_lost_ = true;
        dirty_ = !journal_.empty();
        return 0;
    }

    pugi::xml_document doc_;
    bool loaded_ = false;
    bool broken_ = false;
    bool dirty_ = false;
    bool unsaved_lost_ = false; // an unsaved change could not be carried over
    Synced synced_ = Synced::no;
    SaveWatch watch_;
    Cursors cursors_;
    FirstChildren children_;
    std::string base_text_;      // the file as last loaded or saved
    std::vector<Change> journal_; // the changes made on it since, in order
    std::string saved_text_;
    PathParser parser_;                  // the path of the current call, read against the last one
    std::vector<pugi::xml_node> walked_; // its nodes found so far, segment by segment
    pugi::xml_node parent_;              // with WALKED_: the node of all but the last segment, or null
    std::string reported_;               // why the file was last not used, as said on standard error
    FileStamp reported_stamp_;           // and the file it was said of
};

// Every call holds this from start to end: one tree serves every thread.
constinit CallLock calls;

constinit Db *the_db = nullptr;

// Kept apart, so that the calls made once the tree exists stay small.
[[gnu::noinline]] Db &first_db()
{
    static Db instance;
    the_db = &instance;
    return instance;
}

// Called with calls held.
inline Db &db()
{
    return the_db ? *the_db : first_db();
}

// The node's text, as node.text().get() gives it: an element's first child
// that holds text (the file's elements hold no text of their own), in the
// one call that mostly finds it.
inline const char *text_of(pugi::xml_node node)
{
    const pugi::xml_node first = node.first_child();
    const pugi::xml_node_type type = first.type();
    return type == pugi::node_pcdata || type == pugi::node_cdata ? first.value() : node.text().get();
}

// Copies TEXT, NUL-terminated, into DESTINATION within CAPACITY (at least
// 1) bytes and gives its full length.  Most values are a few bytes, copied
// here; a longer one is measured and copied by the C library.
inline size_t copy_out(const char *text, char *destination, size_t capacity)
{
    const size_t room = capacity - 1;
    size_t i = 0;
    for (; i < 8 && text[i]; i++)
        if (i < room)
            destination[i] = text[i];
    size_t len = i;
    if (text[i]) {
        len += std::strlen(text + i);
        std::memcpy(destination, text, len < room ? len : room);
    }
    destination[len < room ? len : room] = '\0';
    return len;
}

// Strict decimal: optional blanks and sign, digits, optional blanks.
int parse_int(const char *text, int &value)
{
    errno = 0;
    char *end;
    const long v = std::strtol(text, &end, 10);
    if (end == text)
        return -EINVAL;
    while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r')
        end++;
    if (*end)
        return -EINVAL;
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return -ERANGE;
    value = static_cast<int>(v);
    return 0;
}

// Runs F with the database ready and the path parsed; no exception leaves.
template <typename F> int with_path(const char *text, F &&f) noexcept
{
    try {
        const std::lock_guard<CallLock> hold(calls);
        Db &d = db();
        int r = d.parse(text);
        if (r == 0)
            r = d.ready();
        return r < 0 ? r : f(d, d.path());
    } catch (...) {
        return -ENOMEM;
    }
}

// Runs F on the node a read of TEXT names, or COUNTED for "name#", with
// the database ready; no exception leaves.
template <typename F, typename C> int with_node(const char *text, F &&f, C &&counted) noexcept
{
    try {
        const std::lock_guard<CallLock> hold(calls);
        Db &d = db();
        pugi::xml_node node = d.quick_find(text);
        if (!null_node(node))
            return f(node);
        int r = d.parse(text);
        if (r == 0)
            r = d.ready();
        if (r < 0)
            return r;
        const Path &p = d.path();
        if (p.count)
            return counted(d, p);
        node = d.find(p.segments.size());
        if (!node)
            return -ENOENT;
        return f(node);
    } catch (...) {
        return -ENOMEM;
    }
}

} // namespace
} // namespace xmldbc

using xmldbc::Db;
using xmldbc::Path;

extern "C" int xml_get_int(const char *path)
{
    return xmldbc::with_node(
        path,
        [](pugi::xml_node node) {
            int value;
            const int r = xmldbc::parse_int(xmldbc::text_of(node), value);
            return r < 0 ? r : value;
        },
        [](Db &db, const Path &p) {
            pugi::xml_node parent = db.find(p.segments.size() - 1);
            return parent ? xmldbc::count(parent, p.segments.back().name) : 0;
        });
}

extern "C" int xml_get_str(const char *path, int capacity, char *destination)
{
    if (!destination || capacity <= 0)
        return -EINVAL;
    destination[0] = '\0';
    return xmldbc::with_node(
        path,
        [&](pugi::xml_node node) {
            const size_t len = xmldbc::copy_out(xmldbc::text_of(node), destination, static_cast<size_t>(capacity));
            return len > INT_MAX ? INT_MAX : static_cast<int>(len);
        },
        [](Db &, const Path &) { return -EINVAL; });
}

extern "C" int xml_set_str(const char *path, const char *text)
{
    if (!text || !xmldbc::valid_text(text))
        return -EINVAL;
    return xmldbc::with_path(path, [&](Db &db, const Path &p) {
        if (p.count)
            return -EINVAL;
        int err = 0;
        pugi::xml_node node = db.make(err);
        if (!node)
            return err;
        if (!xmldbc::set_value(node, text))
            return -ENOMEM;
        db.changed(false, path, text);
        return 0;
    });
}

extern "C" int xml_del(const char *path)
{
    return xmldbc::with_path(path, [&](Db &db, const Path &p) {
        if (p.count)
            return -EINVAL;
        pugi::xml_node node = db.find(p.segments.size());
        if (!node)
            return -ENOENT;
        node.parent().remove_child(node);
        db.changed(true, path, nullptr);
        return 0;
    });
}

extern "C" int xml_write_file(const char *file)
{
    if (!file || !*file)
        return -EINVAL;
    try {
        const std::lock_guard<xmldbc::CallLock> hold(xmldbc::calls);
        const int r = xmldbc::db().ready();
        return r < 0 ? r : xmldbc::db().save(file);
    } catch (...) {
        return -ENOMEM;
    }
}
