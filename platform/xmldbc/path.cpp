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

    // The deepest segment of the last parse that, with the "/" after it,
    // also begins the new text stands as it was, and so do those before it.
    size_t used = out.ends.size();
    while (used > 0) {
        const size_t end = out.ends[used - 1];
        if (end < whole.size() && end < out.text.size() && std::memcmp(text, out.text.data(), end + 1) == 0)
            break;
        used--;
    }
    out.kept = used;
    size_t at = used ? out.ends[used - 1] + 1 : 1;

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
    for (;;) {
        // One pass finds the segment's end and its "#" and ":", if any.
        size_t end = at, hash = std::string_view::npos, colon = std::string_view::npos;
        for (; end < whole.size() && whole[end] != '/'; end++) {
            if (whole[end] == '#' && hash == std::string_view::npos)
                hash = end - at;
            else if (whole[end] == ':' && colon == std::string_view::npos)
                colon = end - at;
        }
        std::string_view seg = whole.substr(at, end - at);
        const bool last = end == whole.size();
        if (seg.empty())
            return done(-EINVAL);

        if (used == MAX_DEPTH)
            return done(-EINVAL);
        if (used == out.segments.size()) {
            out.segments.emplace_back();
            out.ends.push_back(0);
        }
        Segment &s = out.segments[used];
        out.ends[used] = at + seg.size();
        used++;
        s.index = 1;
        if (hash != std::string_view::npos) {
            if (!last || hash != seg.size() - 1)
                return done(-EINVAL);
            seg.remove_suffix(1);
            out.count = true;
        }
        if (colon != std::string_view::npos) {
            if (out.count || !parse_index(seg.substr(colon + 1), s.index))
                return done(-EINVAL);
            seg = seg.substr(0, colon);
        }
        if (!encode_name(seg, s.name))
            return done(-EINVAL);
        if (last)
            return done(0);
        at = end + 1;
    }
}

} // namespace xmldbc
