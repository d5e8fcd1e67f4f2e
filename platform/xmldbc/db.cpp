// The tree held by this process, and the five operations on it.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "config_file.h"
#include "cursors.h"
#include "names.h"
#include "path.h"
#include "watch.h"
#include "xmldbc.h"

namespace xmldbc {
namespace {

constexpr char CONFIG_PATH[] = "/etc/NAS_CFG/config.xml";
// Beside the file it counts the saves of, so that it is shared by exactly
// the processes that share the file.
constexpr char CHANGES_PATH[] = "/etc/NAS_CFG/.config.xml.changes";

class Db {
public:
    // Loads the file on first use and again after another process saved it.
    // While the file is unusable (it may be mended by hand), it is looked at
    // on every call.
    int ready()
    {
        if (loaded_ && !broken_ && watch_.quiet())
            return 0;
        if (loaded_ && !watch_.file_changed(CONFIG_PATH))
            return broken_ ? -EBADMSG : 0;
        // Changes of this process not yet saved were made on a tree that is
        // no longer the file: they are dropped now, so that every call
        // works on the newer tree, and the next save says so.
        if (loaded_ && dirty_ && !broken_)
            unsaved_lost_ = true;
        return load();
    }

    pugi::xml_node root() { return doc_.document_element(); }

    static int count(pugi::xml_node parent, const std::string &name)
    {
        int n = 0;
        for (pugi::xml_node c = parent.child(name.c_str()); c; c = c.next_sibling(name.c_str()))
            n++;
        return n;
    }

    // Parses TEXT as the path of this call.
    int parse(const char *text)
    {
        const int r = parse_path(text, path_);
        // Nodes found for segments that stand as they were still apply.
        if (walked_.size() > path_.kept)
            walked_.resize(path_.kept);
        return r;
    }

    const Path &path() const { return path_; }

    // Walks the first DEPTH segments of the parsed path from the root
    // element; a null node when any step is missing.  Consecutive calls
    // mostly share a leading part of their paths ("/system_mgr/crond/m/item:7/"
    // for each node of an item), whose nodes are taken from the last walk.
    pugi::xml_node find(size_t depth)
    {
        size_t i = walked_.size() < depth ? walked_.size() : depth;
        pugi::xml_node node = i ? walked_[i - 1] : root();
        for (; i < depth && node; i++) {
            node = cursors_.child(node, path_.segments[i].name, path_.segments[i].index);
            if (node && walked_.size() == i)
                walked_.push_back(node);
        }
        return node;
    }

    // The node at PATH, created with any missing nodes on the way, or a null
    // node (and ERR) when it cannot be created without leaving a gap.  Nothing
    // is created unless the whole path can be.
    pugi::xml_node make(const Path &path, int &err)
    {
        pugi::xml_node node = root();
        size_t i = 0;
        for (; i < path.segments.size(); i++) {
            pugi::xml_node next = cursors_.child(node, path.segments[i].name, path.segments[i].index);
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
        for (; i < path.segments.size(); i++) {
            const Segment &s = path.segments[i];
            // A new sibling goes right after the last of its name, so that
            // the file keeps each list together.
            pugi::xml_node prev = s.index > 1 ? cursors_.child(node, s.name, s.index - 1) : pugi::xml_node();
            node = prev ? node.insert_child_after(s.name.c_str(), prev) : node.append_child(s.name.c_str());
            if (!node) {
                err = -ENOMEM;
                return {};
            }
        }
        dirty_ = true;
        return node;
    }

    void remove(pugi::xml_node node)
    {
        node.parent().remove_child(node);
        forget();
        dirty_ = true;
    }

    void touched() { dirty_ = true; }

    int save(const char *file)
    {
        const bool config = std::strcmp(file, CONFIG_PATH) == 0;
        if (config && unsaved_lost_) {
            unsaved_lost_ = false;
            return -ESTALE;
        }
        // The file was replaced without the counter showing it: saving this
        // tree would replace theirs.  Unsaved changes of this process are
        // dropped, and the next call works on the newer file.
        if (config && watch_.text_changed(CONFIG_PATH)) {
            if (dirty_) {
                load();
                return -ESTALE;
            }
            if (const int r = load(); r < 0)
                return r;
        }
        // The text of the last save is kept for the next one: a large file
        // is then built in memory that is already there.
        const int r = save_config(doc_, file, saved_text_);
        if (r == 0 && config) {
            dirty_ = false;
            watch_.saved(CONFIG_PATH);
        }
        return r;
    }

private:
    void forget()
    {
        cursors_.forget();
        walked_.clear();
    }

    int load()
    {
        watch_.loading(CHANGES_PATH);
        forget();
        loaded_ = true;
        dirty_ = false;
        FileStamp stamp;
        const int r = load_config(CONFIG_PATH, doc_, stamp);
        watch_.loaded(stamp);
        broken_ = r < 0;
        return r;
    }

    pugi::xml_document doc_;
    bool loaded_ = false;
    bool broken_ = false;
    bool dirty_ = false;
    bool unsaved_lost_ = false; // another process saved over unsaved changes
    SaveWatch watch_;
    Cursors cursors_;
    std::string saved_text_;
    Path path_;                          // the path of the current call
    std::vector<pugi::xml_node> walked_; // its nodes found so far, segment by segment
};

Db &db()
{
    static Db instance;
    return instance;
}

bool blank(const char *text)
{
    for (; *text; text++)
        if (*text != ' ' && *text != '\t' && *text != '\n')
            return false;
    return true;
}

// Stores TEXT as the node's value.  A value of blanks alone is kept as
// CDATA: beside child elements, the parser drops text of blanks as the
// indentation it usually is.  A carriage return cannot stand in CDATA, and
// needs none of this: it is written as a character reference.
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
        Db &d = db();
        int r = d.parse(text);
        if (r == 0)
            r = d.ready();
        return r < 0 ? r : f(d, d.path());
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
    return xmldbc::with_path(path, [](Db &db, const Path &p) {
        if (p.count) {
            pugi::xml_node parent = db.find(p.segments.size() - 1);
            return parent ? Db::count(parent, p.segments.back().name) : 0;
        }
        pugi::xml_node node = db.find(p.segments.size());
        if (!node)
            return -ENOENT;
        int value;
        const int r = xmldbc::parse_int(node.text().get(), value);
        return r < 0 ? r : value;
    });
}

extern "C" int xml_get_str(const char *path, int capacity, char *destination)
{
    if (!destination || capacity <= 0)
        return -EINVAL;
    destination[0] = '\0';
    return xmldbc::with_path(path, [&](Db &db, const Path &p) {
        if (p.count)
            return -EINVAL;
        pugi::xml_node node = db.find(p.segments.size());
        if (!node)
            return -ENOENT;
        const char *text = node.text().get();
        const size_t len = std::strlen(text);
        const size_t n = len < static_cast<size_t>(capacity) ? len : static_cast<size_t>(capacity) - 1;
        std::memcpy(destination, text, n);
        destination[n] = '\0';
        return len > INT_MAX ? INT_MAX : static_cast<int>(len);
    });
}

extern "C" int xml_set_str(const char *path, const char *text)
{
    if (!text || !xmldbc::valid_text(text))
        return -EINVAL;
    return xmldbc::with_path(path, [&](Db &db, const Path &p) {
        if (p.count)
            return -EINVAL;
        int err = 0;
        pugi::xml_node node = db.make(p, err);
        if (!node)
            return err;
        if (!xmldbc::set_value(node, text))
            return -ENOMEM;
        db.touched();
        return 0;
    });
}

extern "C" int xml_del(const char *path)
{
    return xmldbc::with_path(path, [](Db &db, const Path &p) {
        if (p.count)
            return -EINVAL;
        pugi::xml_node node = db.find(p.segments.size());
        if (!node)
            return -ENOENT;
        db.remove(node);
        return 0;
    });
}

extern "C" int xml_write_file(const char *file)
{
    if (!file || !*file)
        return -EINVAL;
    try {
        const int r = xmldbc::db().ready();
        return r < 0 ? r : xmldbc::db().save(file);
    } catch (...) {
        return -ENOMEM;
    }
}
