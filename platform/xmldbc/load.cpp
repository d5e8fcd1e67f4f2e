// Loading the configuration file, and refusing one that is no configuration.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "config_file.h"
#include "names.h"
#include "path.h"

namespace xmldbc {
namespace {

// Whitespace-only text is kept where it is an element's only content, so
// that a value of blanks comes back as it went in.
constexpr unsigned PARSE_OPTIONS = pugi::parse_full | pugi::parse_ws_pcdata_single;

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

// True when some element lies more than LIMIT levels below the document.
// A saved file indents each level, so a deep tree would make a file that
// grows with the square of its depth.
bool deeper_than(const pugi::xml_document &doc, size_t limit)
{
    size_t depth = 0;
    pugi::xml_node n = doc.first_child();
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

// Says why the file is not used, and empties the tree.
[[gnu::format(printf, 4, 5)]] int refuse(pugi::xml_document &doc, const char *path, int err, const char *fmt, ...)
{
    doc.reset();
    std::fprintf(stderr, "xmldbc: %s: ", path);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fprintf(stderr, "; the configuration is not used, and not overwritten, until the file is mended\n");
    return err;
}

} // namespace

bool parse_config(const std::string &text, pugi::xml_document &doc)
{
    doc.reset();
    if (text.empty())
        return doc.append_child(ROOT_ELEMENT);
    return doc.load_buffer(text.data(), text.size(), PARSE_OPTIONS, pugi::encoding_utf8);
}

int load_config(const char *path, pugi::xml_document &doc, FileStamp &stamp, std::string &data)
{
    doc.reset();
    const int r = read_file(path, data, stamp);
    // What is kept is what was loaded: nothing, for a file that is not used.
    if (r < 0)
        data.clear();
    if (r == -ENOENT) {
        stamp = FileStamp{};
        doc.append_child(ROOT_ELEMENT);
        return 0;
    }
    if (r == -EFBIG)
        return refuse(doc, path, -EBADMSG, "larger than %zu MiB", MAX_FILE_BYTES >> 20);
    if (r < 0)
        return refuse(doc, path, r, "cannot be read: %s", std::strerror(-r));

    size_t line, column;
    const size_t bad = invalid_text_at(data);
    if (bad != std::string::npos) {
        line_and_column(data, bad, line, column);
        return refuse(doc, path, -EBADMSG, "line %zu, column %zu: not UTF-8 text that XML can hold", line, column);
    }
    const pugi::xml_parse_result res = doc.load_buffer(data.data(), data.size(), PARSE_OPTIONS, pugi::encoding_utf8);
    if (!res) {
        line_and_column(data, static_cast<size_t>(res.offset), line, column);
        data.clear();
        return refuse(doc, path, -EBADMSG, "line %zu, column %zu: %s", line, column, res.description());
    }
    int elements = 0;
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
        elements += n.type() == pugi::node_element;
    if (elements != 1)
        return refuse(doc, path, -EBADMSG, "%s", elements ? "more than one root element" : "no root element");
    // The root element and MAX_DEPTH levels below it.
    if (deeper_than(doc, MAX_DEPTH + 1))
        return refuse(doc, path, -EBADMSG, "elements nested more than %zu deep", MAX_DEPTH + 1);
    return 0;
}

} // namespace xmldbc
