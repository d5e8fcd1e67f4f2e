// SPDX-License-Identifier: MIT
#include "path.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

#include "names.h"

namespace xmldbc {
namespace {

// A position: a positive decimal that fits an int, digits only.  DIGITS
// stands in a NUL-terminated path, so read_position() stops at its end.
bool parse_index(std::string_view digits, int &index)
{
    size_t i = 0;
    return read_position(digits.data(), i, index) && i == digits.size();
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
// it, after parse_path().
void note_ends(Path &out)
{
    const size_t n = out.segments.size();
    out.last_at = n > 1 ? out.ends[n - 2] + 1 : 1;
    out.index_at = 0;
    out.last_hash = name_hash(out.segments.back().name.c_str());
    if (n > 1 && out.segments[n - 2].positional) {
        const size_t start = n > 2 ? out.ends[n - 3] + 1 : 1;
        out.index_at = out.text.find(':', start) + 1;
    }
}

} // namespace

void PathParser::settle()
{
    const LastSegments::Entry &last = *pending_;
    pending_ = nullptr;
    Segment &s = path_.segments.back();
    s.name.assign(last.segment.name);
    s.index = last.segment.index;
    s.positional = last.segment.positional;
    path_.count = last.count;
    path_.last_hash = last.hash;
    path_.text.resize(path_.last_at);
    path_.text.append(last.text);
}

int PathParser::parse(const char *text)
{
    // Before LastSegments::find() may change the entry it names.
    if (pending_)
        settle();
    if (text && path_.last_at > 0) {
        // The same path again: every segment stands.
        if (std::strcmp(text, path_.text.c_str()) == 0) {
            path_.kept = path_.segments.size();
            return 0;
        }
        Step step;
        const bool short_way = step_from(text, step, [this](const char *whole, size_t at, size_t n) {
            return n > at && !std::memchr(whole + at, '/', n - at) ? last_.find(std::string_view(whole + at, n - at))
                                                                    : nullptr;
        });
        if (short_way) {
            take(text, step);
            settle();
            return 0;
        }
    }
    const int r = parse_path(text, path_);
    if (r == 0)
        note_ends(path_);
    else
        path_.last_at = path_.index_at = 0;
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
