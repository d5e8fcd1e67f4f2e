// SPDX-License-Identifier: MIT
// Saving the tree as the configuration file.
#include <cerrno>
#include <cstring>

#include "config_file.h"

namespace xmldbc {
namespace {

// What pugixml writes as it stands but no XML reader gives back, written
// as a character reference instead:
//   - a carriage return in text, which every reader turns into a line feed;
//   - U+FFFE and U+FFFF, which XML text cannot hold at all.
// After parsing (with end-of-line normalisation, and the file's own bytes
// checked), such characters come only from a reference or a stored value,
// never from markup, a comment or CDATA.  pugixml already writes the other
// control characters as references.
struct EscapingWriter : pugi::xml_writer {
    explicit EscapingWriter(std::string &buffer) : out(buffer) { out.clear(); }
    std::string &out;
    // The start of a non-character (EF, or EF BF) that the last piece
    // ended with, held until the next shows what follows.
    unsigned char held[2] = {};
    size_t held_count = 0;

    static const unsigned char *find(const unsigned char *p, const unsigned char *end, unsigned char c)
    {
        if (p >= end)
            return end;
        const void *at = std::memchr(p, c, static_cast<size_t>(end - p));
        return at ? static_cast<const unsigned char *>(at) : end;
    }

    void write(const void *data, size_t size) override
    {
        const unsigned char *p = static_cast<const unsigned char *>(data);
        const unsigned char *const end = p + size;
        while (held_count && p < end)
            p = resume(p);
        const unsigned char *cr = find(p, end, '\r'), *ef = find(p, end, 0xEF);
        while (p < end) {
            const unsigned char *s = cr < ef ? cr : ef;
            out.append(reinterpret_cast<const char *>(p), static_cast<size_t>(s - p));
            if (s == end)
                break;
            p = s + 1;
            if (s == cr) {
                out += "&#13;";
                cr = find(p, end, '\r');
                continue;
            }
            held[0] = 0xEF;
            held_count = 1;
            while (held_count && p < end)
                p = resume(p);
            ef = find(p, end, 0xEF);
        }
    }

    // Takes the byte at P after the held ones.
    const unsigned char *resume(const unsigned char *p)
    {
        if (held_count == 1 && *p == 0xBF) {
            held[1] = 0xBF;
            held_count = 2;
            return p + 1;
        }
        if (held_count == 2 && (*p == 0xBE || *p == 0xBF)) {
            out += *p == 0xBE ? "&#xFFFE;" : "&#xFFFF;";
            held_count = 0;
            return p + 1;
        }
        flush();
        return p;
    }

    void flush()
    {
        out.append(reinterpret_cast<const char *>(held), held_count);
        held_count = 0;
    }
};

} // namespace

bool render_config(const pugi::xml_document &doc, std::string &text)
{
    EscapingWriter w(text);
    doc.save(w, "\t", pugi::format_default, pugi::encoding_utf8);
    w.flush();
    return text.size() <= MAX_FILE_BYTES;
}

int save_config(const pugi::xml_document &doc, const char *file, std::string &text)
{
    // A file this process could not load again is not written.
    if (!render_config(doc, text))
        return -EFBIG;
    return replace_file(file, text);
}

} // namespace xmldbc
