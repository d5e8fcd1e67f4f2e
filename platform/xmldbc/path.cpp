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
    // Segments are overwritten in place and the surplus dropped at the end,
    // so that a reused Path parses without allocating.
    size_t used = 0;
    out.count = false;
    const auto done = [&](int r) {
        out.segments.resize(r == 0 ? used : 0);
        return r;
    };
    if (!text || text[0] != '/')
        return done(-EINVAL);
    std::string_view rest(text + 1);
    for (;;) {
        const size_t slash = rest.find('/');
        std::string_view seg = rest.substr(0, slash);
        const bool last = slash == std::string_view::npos;
        if (seg.empty())
            return done(-EINVAL);

        if (used == out.segments.size())
            out.segments.emplace_back();
        Segment &s = out.segments[used++];
        s.index = 1;
        const size_t hash = seg.find('#');
        if (hash != std::string_view::npos) {
            if (!last || hash != seg.size() - 1)
                return done(-EINVAL);
            seg.remove_suffix(1);
            out.count = true;
        }
        const size_t colon = seg.find(':');
        if (colon != std::string_view::npos) {
            if (out.count || !parse_index(seg.substr(colon + 1), s.index))
                return done(-EINVAL);
            seg = seg.substr(0, colon);
        }
        if (!encode_name(seg, s.name))
            return done(-EINVAL);
        if (last)
            return done(0);
        rest.remove_prefix(slash + 1);
    }
}

} // namespace xmldbc
