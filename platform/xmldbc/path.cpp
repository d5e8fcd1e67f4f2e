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
