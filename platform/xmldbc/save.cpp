// Saving the tree as the configuration file.
#include <cerrno>
#include <cstring>

#include "config_file.h"

namespace xmldbc {
namespace {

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

} // namespace

bool render_config(const pugi::xml_document &doc, std::string &text)
{
    EscapingWriter w(text);
    doc.save(w, "\t", pugi::format_default, pugi::encoding_utf8);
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
