// Parsing of database paths: "/a/b:3/c" and "/a/b#".
#ifndef XMLDBC_PATH_H
#define XMLDBC_PATH_H

#include <string>
#include <vector>

namespace xmldbc {

struct Segment {
    std::string name; // escaped as stored in the file
    int index = 1;    // position among the children of that name, from 1
};

struct Path {
    std::vector<Segment> segments;
    bool count = false; // the path ends in "name#"
};

// 0, or -EINVAL for a null or malformed path.
int parse_path(const char *text, Path &out);

} // namespace xmldbc

#endif
