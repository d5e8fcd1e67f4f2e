// SPDX-License-Identifier: MIT
// Parsing of database paths: "/a/b:3/c" and "/a/b#".
#ifndef XMLDBC_PATH_H
#define XMLDBC_PATH_H

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace xmldbc {

// The deepest path, in segments below the root element.  The device's
// configuration is a few levels deep.
inline constexpr size_t MAX_DEPTH = 64;

struct Segment {
    std::string name; // escaped as stored in the file
    int index = 1;    // position among the children of that name, from 1
    bool positional = false; // the path gives the position ("name:N")
};

struct Path {
    std::vector<Segment> segments;
    bool count = false; // the path ends in "name#"

    // The text last parsed into this Path, and where each segment of it
    // ends, so that the next parse takes over the segments both texts share.
    std::string text;
    std::vector<size_t> ends;
    size_t kept = 0; // leading segments the last parse took over unchanged

    // For reparse_path(): where the last segment begins in TEXT (0: no
    // path parsed), where the position of the segment before it begins
    // (npos: it has none), and name_hash() of the last segment's name.
    size_t last_at = 0;
    size_t index_at = std::string::npos;
    uint32_t last_hash = 0;
};

// A hash of a stored (escaped) node name, to tell most names apart without
// comparing them.
inline uint32_t name_hash(const char *name)
{
    uint32_t h = 2166136261u;
    for (; *name; name++)
        h = (h ^ static_cast<unsigned char>(*name)) * 16777619u;
    return h;
}

// The last segments of recent paths ("1", "run", "item#") as parsed, by
// their text: a module's items are read node by node, so the same few last
// segments come again and again, and are neither parsed nor escaped anew.
class LastSegments {
public:
    struct Entry {
        std::string text;  // as the path gives it
        Segment segment;
        bool count = false;
        uint32_t hash = 0; // name_hash() of segment.name
        uint64_t tail = 0; // for a text of at most 8 bytes, its tail_word()
    };

    // The parse of TEXT as a last segment, or null when it is malformed.
    const Entry *find(std::string_view text);

    // The parse of the N bytes at TEXT when find() made it last for that
    // slot, else null.  Nothing of TEXT past them is read.
    const Entry *known(const char *text, size_t n) const
    {
        if (n == 0)
            return nullptr;
        const Entry &e = entries_[slot(n, text[n - 1])];
        if (e.text.size() != n)
            return nullptr;
        for (size_t i = 0; i < n; i++)
            if (e.text[i] != text[i])
                return nullptr;
        return &e;
    }

    // As known(END - N, N), for a last segment that ends at END with at
    // least 8 bytes of the path before END: a short one is compared as one
    // word.
    const Entry *known_before(const char *end, size_t n) const
    {
        if (n == 0 || n > 8)
            return known(end - n, n);
        const Entry &e = entries_[slot(n, end[-1])];
        return e.text.size() == n && e.tail == tail_word(end, n) ? &e : nullptr;
    }

    // The 8 bytes that end at END, with all but the last N (1 to 8) cleared.
    static uint64_t tail_word(const char *end, size_t n)
    {
        static constexpr unsigned char MASKS[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
        uint64_t word, mask;
        std::memcpy(&word, end - sizeof word, sizeof word);
        std::memcpy(&mask, MASKS + n, sizeof mask);
        return word & mask;
    }

private:
    // The slot is chosen by the length and the last byte: "1" to "5",
    // "run", "method" and "item#" each get their own.
    static size_t slot(size_t n, char last) { return (n * 7 + static_cast<unsigned char>(last)) % 16; }

    std::array<Entry, 16> entries_;
};

// As parse_path(), for the paths of consecutive calls: a path that differs
// from the last one (in OUT) only in its last segment, or only in the
// position of the segment before it and its last segment, is not parsed
// again, except for a last segment LAST does not know.  OUT.kept tells how
// many leading segments stand as they were; the position of segment
// OUT.kept may have changed with its name kept.
int reparse_path(const char *text, Path &out, LastSegments &last);

// 0, or -EINVAL for a null or malformed path, or one of more than MAX_DEPTH
// segments.  OUT may hold an earlier
// parse: segments whose text is unchanged are kept, not parsed again.
int parse_path(const char *text, Path &out);

} // namespace xmldbc

#endif
