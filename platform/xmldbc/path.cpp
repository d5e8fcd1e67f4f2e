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
    out.segments.clear();
    out.count = false;
    if (!text || text[0] != '/')
        return -EINVAL;
    std::string_view rest(text + 1);
    for (;;) {
        const size_t slash = rest.find('/');
        std::string_view seg = rest.substr(0, slash);
        const bool last = slash == std::string_view::npos;
        if (seg.empty())
            return -EINVAL;

        Segment s;
        const size_t hash = seg.find('#');
        if (hash != std::string_view::npos) {
            if (!last || hash != seg.size() - 1)
                return -EINVAL;
            seg.remove_suffix(1);
            out.count = true;
        }
        const size_t colon = seg.find(':');
        if (colon != std::string_view::npos) {
            if (out.count || !parse_index(seg.substr(colon + 1), s.index))
                return -EINVAL;
            seg = seg.substr(0, colon);
        }
        if (!encode_name(seg, s.name))
            return -EINVAL;
        out.segments.push_back(std::move(s));
        if (last)
            return 0;
        rest.remove_prefix(slash + 1);
    }
}

} // namespace xmldbc
