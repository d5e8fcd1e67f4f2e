// SPDX-License-Identifier: MIT
// The stand-in's PathParser, read by read, against parse_path() of each
// path from nothing: the short way (PathParser::follow, PathParser::take)
// and the incremental parse must give the path a fresh parse gives, or
// refuse it as that does.
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "path.h"

namespace {

using xmldbc::Path;
using xmldbc::PathParser;

// Reads as the module writer makes them, with the turns a caller may take:
// the next entry, one far off, a position with more or fewer digits, or a
// leading zero, another list, malformed paths, counts, deeper paths.
const std::vector<std::string> READS = {
    "/m/item:1/1",   "/m/item:1/2",   "/m/item:1/run",  "/m/item:2/1",   "/m/item:2/run",     "/m/item:3/run",
    "/m/item:3/1",   "/m/item:9/2",   "/m/item:10/2",   "/m/item:11/1",  "/m/item:100/1",     "/m/item:99/1",
    "/m/item:099/2", "/m/item:98/2",  "/m/item:0/1",    "/m/item:5/1",   "/m/item:/1",        "/m/item:5/1",
    "/m/item:5x/1",  "/m/item:2147483648/1",            "/m/item:2147483647/1", "/m/item:6/1", "/m/item:6/",
    "/m/item:6/1#",  "/m/item:6/1:1", "/m/item:6/1:2",  "/m/item:6/1/2", "/m/item:6/run",    "/m/items/1",
    "/m/item:6/ru",  "/m/item:7/1",   "/m/item#",       "/m/item:7/1",   "/m/item:8/1",       "/n/item:8/1",
    "/m/item:8/1",   "/m/item:8/1",   "/m/item:8/a b",  "/m/item:8/1",   "/a/b:2/c:3/d",      "/a/b:2/c:4/d",
    "/a/b:2/c:4/e",  "/a/b:3/c:4/e",  "/a/b:3/c:5/d",   "/x",            "/y",                "/m/item:8/1",
    "m/item:8/1",    "/m/item:8/1",   "",               "/m/item:9/1",   "/m/item:9//",       "/m/item:9/1",
};

// Everything a fresh parse decides of TEXT; 0 or its error.
int fresh(const std::string &text, Path &p)
{
    PathParser parser;
    const int r = parser.parse(text.c_str());
    p = parser.path();
    return r;
}

void expect_same_segments(const Path &got, const Path &want, size_t n)
{
    ASSERT_GE(got.segments.size(), n);
    ASSERT_GE(want.segments.size(), n);
    for (size_t i = 0; i < n; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got.segments[i].name, want.segments[i].name);
        EXPECT_EQ(got.segments[i].index, want.segments[i].index);
        EXPECT_EQ(got.segments[i].positional, want.segments[i].positional);
    }
}

void expect_same_path(const Path &got, const Path &want)
{
    ASSERT_EQ(got.segments.size(), want.segments.size());
    expect_same_segments(got, want, want.segments.size());
    EXPECT_EQ(got.count, want.count);
    EXPECT_EQ(got.text, want.text);
    EXPECT_EQ(got.ends, want.ends);
    EXPECT_EQ(got.last_at, want.last_at);
    EXPECT_EQ(got.index_at, want.index_at);
    EXPECT_EQ(got.last_hash, want.last_hash);
}

TEST(XmldbcPath, AFreshParseIsParsePath)
{
    for (const std::string &text : READS) {
        SCOPED_TRACE(text);
        Path p, q;
        const int r = fresh(text, p);
        EXPECT_EQ(r, xmldbc::parse_path(text.c_str(), q));
        if (r == 0) {
            EXPECT_EQ(p.segments.size(), q.segments.size());
            expect_same_segments(p, q, q.segments.size());
            EXPECT_EQ(p.count, q.count);
            EXPECT_EQ(p.text, q.text);
        }
    }
    PathParser parser;
    EXPECT_EQ(parser.parse(nullptr), -EINVAL);
}

// Each read as Db makes it: the short way where it applies, else a parse.
// The short way reads the path a fresh parse reads, and leaves what a
// parse of the same text then completes; parse() after parse() is the
// fresh parse too.
TEST(XmldbcPath, EachReadTheShortWayOrParsedIsTheFreshParse)
{
    for (const bool parse_after_short_way : {false, true}) {
        SCOPED_TRACE(parse_after_short_way ? "each short way parsed again" : "short ways one after another");
        PathParser parser;
        size_t short_ways = 0;
        for (const std::string &text : READS) {
            SCOPED_TRACE(text);
            Path want;
            const int r = fresh(text, want);
            PathParser::Step step;
            if (parser.follow(text.c_str(), step)) {
                short_ways++;
                ASSERT_EQ(r, 0) << "a malformed path took the short way";
                const size_t d = want.segments.size();
                ASSERT_EQ(parser.path().segments.size(), d);
                EXPECT_EQ(step.at, want.last_at);
                EXPECT_EQ(step.n, text.size());
                EXPECT_EQ(step.last->segment.name, want.segments.back().name);
                EXPECT_EQ(step.last->segment.index, want.segments.back().index);
                EXPECT_EQ(step.last->segment.positional, want.segments.back().positional);
                EXPECT_EQ(step.last->count, want.count);
                EXPECT_EQ(step.last->hash, want.last_hash);
                if (step.moved) {
                    EXPECT_EQ(step.index, want.segments[d - 2].index);
                }
                parser.take(text.c_str(), step);
                const Path &got = parser.path();
                expect_same_segments(got, want, d - 1);
                EXPECT_EQ(got.text.substr(0, got.last_at), want.text.substr(0, want.last_at));
                EXPECT_EQ(got.ends, want.ends);
                EXPECT_EQ(got.last_at, want.last_at);
                EXPECT_EQ(got.index_at, want.index_at);
                if (!parse_after_short_way)
                    continue;
            }
            EXPECT_EQ(parser.parse(text.c_str()), r);
            if (r == 0)
                expect_same_path(parser.path(), want);
        }
        EXPECT_GE(short_ways, 10u) << "the short way was hardly taken: the reads test the parse alone";
    }
}

} // namespace
