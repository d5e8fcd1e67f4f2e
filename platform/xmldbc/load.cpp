// SPDX-License-Identifier: MIT
// Loading the configuration file, and refusing one that is no configuration.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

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

// The code point a character reference at TEXT ("&#...;") stands for, as
// pugixml reads it, with its length into LENGTH; -1 for text that pugixml
// leaves as it is ("&#X41;", "&#;", no ";").  Values past U+10FFFF are
// given as 0x110000: pugixml would wrap them round.
long reference_at(std::string_view text, size_t &length)
{
    size_t i = 2;
    const bool hex = i < text.size() && text[i] == 'x';
    i += hex;
    const size_t digits = i;
    long value = 0;
    for (; i < text.size(); i++) {
        const char c = text[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (hex && (c | ' ') >= 'a' && (c | ' ') <= 'f')
            d = (c | ' ') - 'a' + 10;
        else
            break;
        value = value * (hex ? 16 : 10) + d;
        if (value > 0x10FFFF)
            value = 0x110000;
    }
    if (i == digits || i == text.size() || text[i] != ';')
        return -1;
    length = i + 1;
    return value;
}

// A reference to no character at all: NUL (which would end the value
// there), a surrogate, or past U+10FFFF.  pugixml writes each as bytes that
// are no UTF-8, which this process would then refuse to load again.
bool names_no_character(long cp)
{
    return cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF;
}

// The first reference in VALUE that names no character: its offset there,
// its text into REF; or npos.  BEFORE counts the references ahead of it.
size_t bad_reference_in(std::string_view value, std::string &ref, size_t &before)
{
    for (size_t at = value.find("&#"); at != std::string_view::npos; at = value.find("&#", at + 2)) {
        size_t length = 0;
        const long cp = reference_at(value.substr(at), length);
        if (cp >= 0 && names_no_character(cp)) {
            ref.assign(value.substr(at, length));
            return at;
        }
        before++;
    }
    return std::string_view::npos;
}

// Where in DATA the reference is that follows BEFORE others from OFFSET.
size_t raw_offset(const std::string &data, size_t offset, size_t before)
{
    size_t at = data.find("&#", offset);
    for (; before > 0 && at != std::string::npos; before--)
        at = data.find("&#", at + 2);
    return at == std::string::npos ? offset : at;
}

// The first character reference in DATA (already parsed) that stands for
// no character, with its offset in DATA; false when there is none.  Only
// text and attribute values hold references: they are read again with the
// references left as they stand.
bool find_bad_reference(const std::string &data, std::string &ref, size_t &offset)
{
    if (data.find("&#") == std::string::npos)
        return false;
    pugi::xml_document raw;
    if (!raw.load_buffer(data.data(), data.size(), PARSE_OPTIONS & ~pugi::parse_escapes, pugi::encoding_utf8))
        return false;
    pugi::xml_node n = raw.first_child();
    while (n) {
        size_t before = 0;
        if (n.type() == pugi::node_pcdata && bad_reference_in(n.value(), ref, before) != std::string_view::npos) {
            offset = raw_offset(data, static_cast<size_t>(n.offset_debug()), before);
            return true;
        }
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
            if (bad_reference_in(a.value(), ref, before) != std::string_view::npos) {
                offset = raw_offset(data, static_cast<size_t>(n.offset_debug()), before);
                return true;
            }
        }
        if (pugi::xml_node c = n.first_child()) {
            n = c;
            continue;
        }
        while (n && !n.next_sibling())
            n = n.parent();
        if (n)
            n = n.next_sibling();
    }
    return false;
}

// What a caller can do about a file that cannot be read.
const char *remedy(int err)
{
    switch (err) {
    case -EACCES:
    case -EPERM:
        return "run as root, or as the file's owner";
    case -EMFILE:
        return "this program has as many files open as its limit lets it (ulimit -n): close some, or raise the "
               "limit, and call again";
    case -ENFILE:
        return "the system has as many files open as it can: call again later";
    case -EBADMSG:
        return "the configuration is not used, and not overwritten, until the file is mended";
    default:
        return "the call fails, and the next one reads the file again";
    }
}

// Says in WHY why the file is not used and what to do, and empties the tree.
[[gnu::format(printf, 5, 6)]] int refuse(pugi::xml_document &doc, std::string &why, const char *path, int err,
                                         const char *fmt, ...)
{
    doc.reset();
    char reason[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(reason, sizeof reason, fmt, ap);
    va_end(ap);
    why = std::string(path) + ": " + reason + "; " + remedy(err);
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

int load_config(const char *path, pugi::xml_document &doc, FileStamp &stamp, std::string &data, std::string &why)
{
    why.clear();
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
        return refuse(doc, why, path, -EBADMSG, "larger than %zu MiB", MAX_FILE_BYTES >> 20);
    if (r < 0)
        return refuse(doc, why, path, r, "cannot be read: %s", std::strerror(-r));

    size_t line, column;
    const size_t bad = invalid_text_at(data);
    if (bad != std::string::npos) {
        line_and_column(data, bad, line, column);
        return refuse(doc, why, path, -EBADMSG, "line %zu, column %zu: not UTF-8 text that XML can hold", line, column);
    }
    const pugi::xml_parse_result res = doc.load_buffer(data.data(), data.size(), PARSE_OPTIONS, pugi::encoding_utf8);
    if (!res) {
        line_and_column(data, static_cast<size_t>(res.offset), line, column);
        data.clear();
        return refuse(doc, why, path, -EBADMSG, "line %zu, column %zu: %s", line, column, res.description());
    }
    int elements = 0;
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
        elements += n.type() == pugi::node_element;
    if (elements != 1)
        return refuse(doc, why, path, -EBADMSG, "%s", elements ? "more than one root element" : "no root element");
    // The root element and MAX_DEPTH levels below it.
    if (deeper_than(doc, MAX_DEPTH + 1))
        return refuse(doc, why, path, -EBADMSG, "elements nested more than %zu deep", MAX_DEPTH + 1);
    std::string ref;
    size_t at;
    if (find_bad_reference(data, ref, at)) {
        line_and_column(data, at, line, column);
        data.clear();
        return refuse(doc, why, path, -EBADMSG, "line %zu, column %zu: the character reference %s stands for no character",
                      line, column, ref.c_str());
    }
    return 0;
}

} // namespace xmldbc
