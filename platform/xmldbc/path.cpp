// SPDX-License-Identifier: MIT
#include "path.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

#include "names.h"

namespace xmldbc {
namespace {

// A position: a positive decimal that fits an int, digits only.
bool parse_index(std::string_view digits, int &index)
{
    if (digits.empty())
        return false;
    long long v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
        if (v > INT_MAX)
            return false;
    }
    if (v == 0)
        return false;
    index = static_cast<int>(v);
    return true;
}

// How many leading segments of the last parse, each with the "/" after it,
// also begin TEXT: those stand as they were.
size_t shared_segments(const Path &last, std::string_view text)
{
    size_t used = last.ends.size();
    while (used > 0) {
        const size_t end = last.ends[used - 1];
        if (end < text.size() && end < last.text.size() && std::memcmp(text.data(), last.text.data(), end + 1) == 0)
            break;
        used--;
    }
    return used;
}

// One segment of a path as it stands in the text: where it ends, and where
// its first "#" and ":" are (npos for none), found in a single pass: this
// runs for every segment of every call.
struct SegmentText {
    std::string_view text;
    size_t hash = std::string_view::npos, colon = std::string_view::npos;
};

SegmentText scan_segment(std::string_view whole, size_t at)
{
    SegmentText seg;
    size_t end = at;
    for (; end < whole.size() && whole[end] != '/'; end++) {
        if (whole[end] == '#' && seg.hash == std::string_view::npos)
            seg.hash = end - at;
        else if (whole[end] == ':' && seg.colon == std::string_view::npos)
            seg.colon = end - at;
    }
    seg.text = whole.substr(at, end - at);
    return seg;
}

// Reads one segment, "name", "name:N" or, as the last one, "name#", into S;
// COUNT is set for "name#".  False when it is malformed.
bool parse_segment(SegmentText seg, bool last, Segment &s, bool &count)
{
    s.index = 1;
    s.positional = seg.colon != std::string_view::npos;
    std::string_view name = seg.text;
    if (name.empty())
        return false;
    if (seg.hash != std::string_view::npos) {
        if (!last || seg.hash != name.size() - 1)
            return false;
        name.remove_suffix(1);
        count = true;
    }
    if (seg.colon != std::string_view::npos) {
        if (count || !parse_index(name.substr(seg.colon + 1), s.index))
            return false;
        name = name.substr(0, seg.colon);
    }
    return encode_name(name, s.name);
}

} // namespace

const LastSegments::Entry *LastSegments::find(std::string_view text)
{
    Entry &e = entries_[slot(text.size(), text.back())];
    if (e.text.size() == text.size() && std::memcmp(e.text.data(), text.data(), text.size()) == 0)
        return &e;
    bool count = false;
    if (!parse_segment(scan_segment(text, 0), true, e.segment, count)) {
        e.text.clear();
        return nullptr;
    }
    e.count = count;
    e.hash = name_hash(e.segment.name.c_str());
    e.text.assign(text);
    e.tail = 0;
    if (text.size() <= 8) {
        char word[8] = {};
        std::memcpy(word + sizeof word - text.size(), text.data(), text.size());
        e.tail = tail_word(word + sizeof word, text.size());
    }
    return &e;
}

namespace {

// Where the last segment of OUT begins, and the position of the one before
// it, for the next reparse_path().
void note_ends(Path &out)
{
    const size_t n = out.segments.size();
    out.last_at = n > 1 ? out.ends[n - 2] + 1 : 1;
    out.index_at = std::string::npos;
    out.last_hash = name_hash(out.segments.back().name.c_str());
    if (n > 1 && out.segments[n - 2].positional) {
        const size_t start = n > 2 ? out.ends[n - 3] + 1 : 1;
        out.index_at = out.text.find(':', start) + 1;
    }
}

// Takes LAST (already parsed, TEXT from AT on) as OUT's last segment.
void take_last(Path &out, const char *text, size_t at, size_t n, const LastSegments::Entry &last)
{
    Segment &s = out.segments.back();
    s.name.assign(last.segment.name);
    s.index = last.segment.index;
    s.positional = last.segment.positional;
    out.count = last.count;
    out.last_hash = last.hash;
    out.last_at = at;
    out.ends.back() = n;
    out.text.assign(text, n);
}

} // namespace

int reparse_path(const char *text, Path &out, LastSegments &last)
{
    if (text && out.last_at > 0) {
        const size_t n = std::strlen(text);
        const size_t at = out.last_at;
        const char *const old = out.text.data();
        // The same segments up to the last one: only the last is new.
        if (n > at && std::memcmp(text, old, at) == 0 && !std::memchr(text + at, '/', n - at)) {
            out.kept = out.segments.size() - 1;
            if (n == out.text.size() && std::memcmp(text + at, old + at, n - at) == 0) {
                out.kept++;
                return 0;
            }
            const LastSegments::Entry *e = last.find(std::string_view(text + at, n - at));
            if (e) {
                take_last(out, text, at, n, *e);
                return 0;
            }
        }
        // The same up to the position of the segment before the last: its
        // number and the last segment are read, nothing else.
        const size_t from = out.index_at;
        if (from != std::string::npos && n > from && std::memcmp(text, old, from) == 0) {
            size_t i = from;
            long long index = 0;
            for (; i < n && text[i] >= '0' && text[i] <= '9' && index <= INT_MAX; i++)
                index = index * 10 + (text[i] - '0');
            if (i > from && index > 0 && index <= INT_MAX && i + 1 < n && text[i] == '/' &&
                !std::memchr(text + i + 1, '/', n - i - 1)) {
                const LastSegments::Entry *e = last.find(std::string_view(text + i + 1, n - i - 1));
                if (e) {
                    const size_t d = out.segments.size();
                    out.kept = d - 2;
                    out.segments[d - 2].index = static_cast<int>(index);
                    out.ends[d - 2] = i;
                    take_last(out, text, i + 1, n, *e);
                    return 0;
                }
            }
        }
    }
    const int r = parse_path(text, out);
    if (r == 0)
        note_ends(out);
    else
        out.last_at = 0;
    return r;
}

int parse_path(const char *text, Path &out)
{
    out.count = false;
    out.kept = 0;
    if (!text || text[0] != '/') {
        out.text.clear();
        out.segments.clear();
        out.ends.clear();
        return -EINVAL;
    }
    const std::string_view whole(text);
    size_t used = out.kept = shared_segments(out, whole);

    // Segments are overwritten in place and the surplus dropped at the end,
    // so that a reused Path parses without allocating.
    const auto done = [&](int r) {
        if (r != 0) {
            used = 0;
            out.kept = 0;
        }
        if (out.segments.size() != used) {
            out.segments.resize(used);
            out.ends.resize(used);
        }
        out.text.assign(r == 0 ? whole : std::string_view());
        return r;
    };
    for (size_t at = used ? out.ends[used - 1] + 1 : 1;;) {
        const SegmentText seg = scan_segment(whole, at);
        const size_t end = at + seg.text.size();
        if (used == MAX_DEPTH)
            return done(-EINVAL);
        if (used == out.segments.size()) {
            out.segments.emplace_back();
            out.ends.push_back(0);
        }
        out.ends[used] = end;
        const bool last = end == whole.size();
        if (!parse_segment(seg, last, out.segments[used++], out.count))
            return done(-EINVAL);
        if (last)
            return done(0);
        at = end + 1;
    }
}

} // namespace xmldbc
