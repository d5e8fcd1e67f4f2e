// The tree held by this process, and the five operations on it.
#include <array>
#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "changes.h"
#include "file.h"
#include "names.h"
#include "path.h"
#include "xmldbc.h"

namespace xmldbc {
namespace {

constexpr char CONFIG_PATH[] = "/etc/NAS_CFG/config.xml";
// Beside the file it counts the saves of, so that it is shared by exactly
// the processes that share the file.
constexpr char CHANGES_PATH[] = "/etc/NAS_CFG/.config.xml.changes";
constexpr char ROOT_ELEMENT[] = "config";

// Whitespace-only text is kept where it is an element's only content, so
// that a value of blanks comes back as it went in.
constexpr unsigned PARSE_OPTIONS = pugi::parse_full | pugi::parse_ws_pcdata_single;

// pugixml writes a carriage return in text as it stands, and every XML
// reader turns a raw one into a line feed; only a character reference keeps
// it.  After parsing (with end-of-line normalisation), a carriage return can
// only come from such a reference or from a stored value, never from markup.
struct EscapingWriter : pugi::xml_writer {
    explicit EscapingWriter(std::string &buffer) : out(buffer) { out.clear(); }
    std::string &out;
    void write(const void *data, size_t size) override
    {
        const char *p = static_cast<const char *>(data);
        const char *const end = p + size;
        while (p < end) {
            const char *cr = static_cast<const char *>(std::memchr(p, '\r', static_cast<size_t>(end - p)));
            out.append(p, static_cast<size_t>((cr ? cr : end) - p));
            if (!cr)
                break;
            out += "&#13;";
            p = cr + 1;
        }
    }
};

// Line and column (from 1) of byte OFFSET in DATA.
void line_and_column(const std::string &data, size_t offset, size_t &line, size_t &column)
{
    line = 1;
    column = 1;
    for (size_t i = 0; i < offset && i < data.size(); i++) {
        if (data[i] == '\n') {
            line++;
            column = 1;
        } else {
            column++;
        }
    }
}

class Db {
public:
    // Loads the file on first use and again after another process saved it.
    // While the shared change counter stands where this process last saw
    // it, no process has saved since, and the file need not be looked at:
    // that keeps a system call out of every read.  Without the counter, and
    // while the file is unusable (it may be mended by hand), the file is
    // looked at on every call.
    int ready()
    {
        if (loaded_ && !broken_ && changes_.mapped()) {
            const uint32_t now = changes_.value();
            if (now == seen_)
                return 0;
            seen_ = now;
        }
        const FileStamp now = stamp_of(CONFIG_PATH);
        if (loaded_ && now == stamp_)
            return broken_ ? -EBADMSG : 0;
        if (loaded_ && dirty_ && !broken_)
            return 0; // the next save is refused rather than replace theirs
        return load();
    }

    pugi::xml_node root() { return doc_.document_element(); }

    // The INDEX-th child named NAME of PARENT, or a null node.
    pugi::xml_node child(pugi::xml_node parent, const std::string &name, int index)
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
            node = child(node, path_.segments[i].name, path_.segments[i].index);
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
        // Another process saved since this one loaded or saved: saving this
        // tree would replace theirs.  Unsaved changes of this process are
        // dropped, and the next call works on the newer file.
        if (config && !stamp_of(CONFIG_PATH).same_text(stamp_)) {
            if (dirty_) {
                load();
                return -ESTALE;
            }
            if (const int r = load(); r < 0)
                return r;
        }
        // The text of the last save is kept for the next one: a large file
        // is then built in memory that is already there.
        EscapingWriter w(saved_text_);
        doc_.save(w, "\t", pugi::format_default, pugi::encoding_utf8);
        // A file this process could not load again is not written.
        if (saved_text_.size() > MAX_FILE_BYTES)
            return -EFBIG;
        const int r = replace_file(file, w.out);
        if (r == 0 && config) {
            dirty_ = false;
            stamp_ = stamp_of(CONFIG_PATH);
            // Had another process saved in between, its count shows, and
            // the next call looks at the file.
            if (changes_.mapped() && changes_.bump() == seen_)
                seen_++;
        }
        return r;
    }

private:
    struct Cursor {
        pugi::xml_node parent;
        std::string name;
        int index = 0;
        pugi::xml_node node;
        unsigned long used = 0;
    };

    // Remembers where a positional lookup landed, so that reading positions
    // 1 to n in order walks the siblings once instead of n times.
    void remember(pugi::xml_node parent, const std::string &name, int index, pugi::xml_node node)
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

    void forget()
    {
        cursors_.fill(Cursor{});
        walked_.clear();
    }

    int load()
    {
        // The count is taken before the file is read: a save in between
        // only makes the next call look at the file again.
        if (changes_.open(CHANGES_PATH))
            seen_ = changes_.value();
        forget();
        doc_.reset();
        loaded_ = true;
        dirty_ = false;
        broken_ = false;
        std::string data;
        const int r = read_file(CONFIG_PATH, data, stamp_);
        if (r == -ENOENT) {
            stamp_ = FileStamp{};
            doc_.append_child(ROOT_ELEMENT);
            return 0;
        }
        if (r == -EFBIG)
            return refuse(-EBADMSG, "larger than %zu MiB", MAX_FILE_BYTES >> 20);
        if (r < 0)
            return refuse(r, "cannot be read: %s", std::strerror(-r));

        size_t line, column;
        const size_t bad = invalid_text_at(data);
        if (bad != std::string::npos) {
            line_and_column(data, bad, line, column);
            return refuse(-EBADMSG, "line %zu, column %zu: not UTF-8 text that XML can hold", line, column);
        }
        const pugi::xml_parse_result res = doc_.load_buffer(data.data(), data.size(), PARSE_OPTIONS, pugi::encoding_utf8);
        if (!res) {
            line_and_column(data, static_cast<size_t>(res.offset), line, column);
            return refuse(-EBADMSG, "line %zu, column %zu: %s", line, column, res.description());
        }
        int elements = 0;
        for (pugi::xml_node n = doc_.first_child(); n; n = n.next_sibling())
            elements += n.type() == pugi::node_element;
        if (elements != 1)
            return refuse(-EBADMSG, "%s", elements ? "more than one root element" : "no root element");
        // The root element and MAX_DEPTH levels below it.
        if (deeper_than(MAX_DEPTH + 1))
            return refuse(-EBADMSG, "elements nested more than %zu deep", MAX_DEPTH + 1);
        return 0;
    }

    // True when some element lies more than LIMIT levels below the
    // document.  A saved file indents each level, so a deep tree would make
    // a file that grows with the square of its depth.
    bool deeper_than(size_t limit)
    {
        size_t depth = 0;
        pugi::xml_node n = doc_.first_child();
        while (n) {
            if (n.type() == pugi::node_element && depth + 1 > limit)
                return true;
            if (pugi::xml_node c = n.first_child()) {
                n = c;
                depth++;
                continue;
            }
            while (n && !n.next_sibling()) {
                n = n.parent();
                depth--;
            }
            if (n)
                n = n.next_sibling();
        }
        return false;
    }

    // Marks the file unusable and says why, once for each version of it.
    [[gnu::format(printf, 3, 4)]] int refuse(int err, const char *fmt, ...)
    {
        doc_.reset();
        broken_ = true;
        std::fprintf(stderr, "xmldbc: %s: ", CONFIG_PATH);
        va_list ap;
        va_start(ap, fmt);
        std::vfprintf(stderr, fmt, ap);
        va_end(ap);
        std::fprintf(stderr, "; the configuration is not used, and not overwritten, until the file is mended\n");
        return err;
    }

    pugi::xml_document doc_;
    bool loaded_ = false;
    bool broken_ = false;
    bool dirty_ = false;
    FileStamp stamp_;
    ChangeCounter changes_;
    uint32_t seen_ = 0;
    std::array<Cursor, 8> cursors_;
    std::string saved_text_;
    Path path_;                          // the path of the current call
    std::vector<pugi::xml_node> walked_; // its nodes found so far, segment by segment
    unsigned long tick_ = 0;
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
