// Parsing of database paths: "/a/b:3/c" and "/a/b#".
#ifndef XMLDBC_PATH_H
#define XMLDBC_PATH_H

#include <string>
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
};

// 0, or -EINVAL for a null or malformed path, or one of more than MAX_DEPTH
// segments.  OUT may hold an earlier
// parse: segments whose text is unchanged are kept, not parsed again.
int parse_path(const char *text, Path &out);

} // namespace xmldbc

#endif
