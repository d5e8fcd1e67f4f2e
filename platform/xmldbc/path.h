// SPDX-License-Identifier: MIT
// Parsing of database paths: "/a/b:3/c" and "/a/b#".
#ifndef XMLDBC_PATH_H
#define XMLDBC_PATH_H

#include <array>
#include <climits>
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

    // For PathParser: where the last segment begins in TEXT, where the
    // position of the segment before it begins, and name_hash() of the last
    // segment's name.  0 is "none" for both marks (a path begins with "/").
    size_t last_at = 0;
    size_t index_at = 0;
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

// Reads the position ("name:N") that begins at TEXT + I: the digits up to
// the first byte that is none (a NUL ends them too), as a positive int; I
// then stands after them.  False for no digits, 0, or more than INT_MAX.
inline bool read_position(const char *text, size_t &i, int &index)
{
    const size_t from = i;
    long long v = 0;
    for (unsigned digit; (digit = static_cast<unsigned char>(text[i]) - unsigned{'0'}) < 10 && v <= INT_MAX; i++)
        v = v * 10 + digit;
    if (i == from || v <= 0 || v > INT_MAX)
        return false;
    index = static_cast<int>(v);
    return true;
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

// 0, or -EINVAL for a null or malformed path, or one of more than MAX_DEPTH
// segments.  OUT may hold an earlier
// parse: segments whose text is unchanged are kept, not parsed again.
int parse_path(const char *text, Path &out);

// The paths of one process's calls, each read against the last one.
//
// The cache's rules:
// - path() is the last path read, by parse() or take(): its segments, its
//   text, where each segment ends (Path::ends), and two marks in the text,
//   Path::last_at where its last segment begins and Path::index_at where
//   the position of the segment before it begins ("item:" 7 "/run").  0 is
//   "none" for both marks; Path::last_at is 0 after a malformed path, and
//   then no short way is taken.
// - A path that differs from path() only in its last segment, or in the
//   position of the segment before it and its last segment, takes the
//   short way: step_from() reads the difference and nothing else, into a
//   Step.  Its last segment is looked up in LastSegments: parse() parses
//   one it does not know (LastSegments::find), follow() only looks
//   (LastSegments::known), so that a read the short way parses and
//   allocates nothing.
// - take() makes a Step the last path read.  It writes the text up to the
//   new Path::last_at, Path::ends and the position; the last segment
//   (Segment, Path::count, Path::last_hash, the text after Path::last_at)
//   is copied in from the Step's LastSegments::Entry by settle(), at the
//   start of the next parse(), before LastSegments::find() may reuse that
//   entry.  The short way reads nothing of the last segment of path().
// - Path::kept tells how many leading segments the last parse() or take()
//   left as they were; the position of segment Path::kept may have changed
//   with its name kept.  What a caller holds per segment (Db::walked_, the
//   nodes found) stands for those segments, and for no others.
// - A caller need not take() a Step: Db::quick_find() takes one only where
//   the position moved, and a path that differs in its last segment alone
//   leaves path() as it was, a path whose segments but the last are the
//   read's too.
// - Nothing of a tree is held here: whether the nodes a caller found are
//   still the tree's is the caller's to know (Db forgets them, and
//   Db::parent_, on every load and removal).
class PathParser {
public:
    // How a path differs from path() on the short way: its last segment
    // LAST, which begins at AT and ends the text at N; with MOVED, the
    // segment before it has the position INDEX, whose digits end at AT - 1.
    struct Step {
        const LastSegments::Entry *last = nullptr;
        size_t at = 0, n = 0;
        int index = 0;
        bool moved = false;
    };

    // Parses TEXT into path(): the short way when it applies, else as
    // parse_path().  0, or -EINVAL as parse_path().
    int parse(const char *text);

    // True when TEXT (not null) takes the short way with a last segment
    // parsed before, STEP then saying how; nothing is changed.
    [[gnu::always_inline]] bool follow(const char *text, Step &step) const
    {
        // A short last segment is compared as one word where the path has
        // 8 bytes before its end.
        return step_from(text, step, [this](const char *whole, size_t at, size_t n) {
            return n >= 8 ? last_.known_before(whole + n, n - at) : last_.known(whole + at, n - at);
        });
    }

    // Makes TEXT, read by follow() as STEP, the last path read.  Its last
    // segment's parse, STEP.last, is copied into path() by the next parse()
    // (settle()): until then only the text up to Path::last_at, Path::ends
    // and the segments before the last are the new path's.
    [[gnu::always_inline]] void take(const char *text, const Step &step)
    {
        const size_t d = path_.ends.size(); // as many as segments, and cheaper to count
        path_.kept = d - 1;
        if (step.moved) {
            const size_t from = path_.index_at, was = path_.ends[d - 2], end = step.at - 1;
            // Mostly as many digits as before, copied where they stand.
            if (end == was) {
                char *const digits = path_.text.data();
                for (size_t k = from; k < end; k++)
                    digits[k] = text[k];
            } else {
                path_.text.replace(from, was - from, text + from, end - from);
            }
            path_.segments[d - 2].index = step.index;
            path_.ends[d - 2] = end;
            path_.last_at = step.at;
            path_.kept = d - 2;
        }
        path_.ends.back() = step.n;
        pending_ = step.last;
    }

    // The last path read; see take() for one read the short way since.
    const Path &path() const { return path_; }

private:
    // As follow(); LOOK(TEXT, AT, N) gives the parse of TEXT from AT to N as
    // a last segment, or null.
    template <typename Look> [[gnu::always_inline]] bool step_from(const char *text, Step &step, Look &&look) const;

    // Copies PENDING_ into the last segment of PATH_.
    void settle();

    Path path_;
    LastSegments last_;
    const LastSegments::Entry *pending_ = nullptr; // the last segment take() left for settle()
};

// Here, not in path.cpp: it is the whole of a read's short way, and is
// compiled into the read.
template <typename Look> inline bool PathParser::step_from(const char *text, Step &step, Look &&look) const
{
    const size_t at = path_.last_at;
    if (at == 0)
        return false;
    const char *const old = path_.text.data();
    // The same up to the last segment, compared where TEXT ends first,
    // without measuring it first: the last segment is short.
    if (std::strncmp(text, old, at) == 0) {
        size_t n = at;
        while (text[n])
            n++;
        step.last = look(text, at, n);
        step.at = at;
        step.n = n;
        step.moved = false;
        // A last segment that is not one is not one after a new position
        // either.
        return step.last != nullptr;
    }
    // The same up to the position of the segment before the last: its
    // digits (the NUL at the end is no digit), then one more segment.
    const size_t from = path_.index_at;
    if (from == 0 || std::strncmp(text, old, from) != 0)
        return false;
    size_t i = from;
    int index;
    if (!read_position(text, i, index) || text[i] != '/' || !text[i + 1])
        return false;
    size_t n = i + 1;
    while (text[n])
        n++;
    step.last = look(text, i + 1, n);
    step.at = i + 1;
    step.n = n;
    step.index = index;
    step.moved = true;
    return step.last != nullptr;
}

} // namespace xmldbc

#endif
