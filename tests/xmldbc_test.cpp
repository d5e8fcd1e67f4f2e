// SPDX-License-Identifier: MIT
// The configuration database stand-in: paths, dense positions, refusals,
// the file it keeps and the file it leaves alone.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "device.h"
#include "names_decode.h"
#include "names.h"
#include "xmldbc.h"

using testing::HasSubstr;
using testing::IsEmpty;

namespace {

std::string repeat(const std::string &s, int n)
{
    std::string out;
    out.reserve(s.size() * static_cast<size_t>(n));
    for (int i = 0; i < n; i++)
        out += s;
    return out;
}

std::string get(const std::string &path)
{
    char buf[4096] = "untouched";
    const int r = xml_get_str(path.c_str(), sizeof buf, buf);
    return r < 0 ? "<missing>" : std::string(buf);
}

// What another process reads from the saved file.
std::string get_elsewhere(const std::string &path)
{
    std::string out;
    EXPECT_EQ(device::run({device::helper("dbtool"), "get", path}, &out), 0) << path;
    return out;
}

bool well_formed(const std::string &file)
{
    return device::run({"xmllint", "--noout", file}) == 0;
}

TEST(XmldbcTree, MissingFileGivesAnEmptyTreeAndANewPrivateFile)
{
    EXPECT_EQ(xml_get_int("/system_mgr/crond/list/name#"), 0);
    char buf[8] = "junk";
    EXPECT_EQ(xml_get_str("/system_mgr/crond/list/name:1", sizeof buf, buf), -ENOENT);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(xml_get_int("/system_mgr/count"), -ENOENT);

    ASSERT_EQ(xml_write_file(device::CONFIG), 0);
    struct stat st;
    ASSERT_EQ(stat(device::CONFIG, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(device::CONFIG));
    EXPECT_STREQ(doc.document_element().name(), "config");
}

TEST(XmldbcTree, MalformedPathsFailAndChangeNothing)
{
    ASSERT_EQ(xml_set_str("/a/b", "1"), 0);
    const char *bad[] = {"",      "a/b",   "/",       "//a",  "/a/",  "/a//b",         "/a:0",  "/a:x", "/a:-1",
                         "/a:+1", "/a:1:2", "/a#/b",  "/a#b", "/#",   "/a:99999999999", "/a:",   "/:1",  "/a/b:1#",
                         "/a/#",  "/a##"};
    for (const char *p : bad) {
        char buf[8] = "x";
        EXPECT_LT(xml_get_int(p), 0) << p;
        EXPECT_LT(xml_get_str(p, sizeof buf, buf), 0) << p;
        EXPECT_STREQ(buf, "") << p;
        EXPECT_LT(xml_set_str(p, "v"), 0) << p;
        EXPECT_LT(xml_del(p), 0) << p;
    }
    EXPECT_LT(xml_get_int(nullptr), 0);
    EXPECT_LT(xml_set_str(nullptr, "v"), 0);
    EXPECT_LT(xml_set_str("/a/c", nullptr), 0);
    EXPECT_LT(xml_del(nullptr), 0);
    EXPECT_LT(xml_write_file(nullptr), 0);
    ASSERT_EQ(xml_write_file(device::CONFIG), 0);
    EXPECT_EQ(device::read(device::CONFIG), "<?xml version=\"1.0\"?>\n<config>\n\t<a>\n\t\t<b>1</b>\n\t</a>\n</config>\n");
}

TEST(XmldbcTree, PositionsStayDense)
{
    for (const char *v : {"one", "two", "three"}) {
        const int n = xml_get_int("/l/name#");
        ASSERT_EQ(xml_set_str(("/l/name:" + std::to_string(n + 1)).c_str(), v), 0);
    }
    EXPECT_EQ(xml_get_int("/l/name#"), 3);
    EXPECT_EQ(xml_set_str("/l/name:5", "gap"), -ERANGE);
    EXPECT_EQ(xml_get_int("/l/name#"), 3);

    ASSERT_EQ(xml_del("/l/name:2"), 0);
    EXPECT_EQ(xml_get_int("/l/name#"), 2);
    EXPECT_EQ(get("/l/name:1"), "one");
    EXPECT_EQ(get("/l/name:2"), "three");
    EXPECT_EQ(get("/l/name:3"), "<missing>");
    EXPECT_EQ(xml_del("/l/name:3"), -ENOENT);

    ASSERT_EQ(xml_set_str("/l/name:3", "four"), 0);
    EXPECT_EQ(get("/l/name:3"), "four");
    EXPECT_EQ(get("/l/name"), "one"); // no position means the first
    ASSERT_EQ(xml_set_str("/l/name:2", "THREE"), 0);
    EXPECT_EQ(xml_get_int("/l/name#"), 3);
    EXPECT_EQ(get("/l/name:2"), "THREE");
}

TEST(XmldbcTree, WritesCreateTheWholePathOrNothing)
{
    ASSERT_EQ(xml_set_str("/s/m/item:1/run", "x"), 0);
    EXPECT_EQ(xml_get_int("/s/m/item#"), 1);
    // A new node has no children, so a position past 1 below it is a gap.
    EXPECT_EQ(xml_set_str("/s/new/item:2/run", "x"), -ERANGE);
    EXPECT_EQ(xml_get_int("/s/new#"), 0);
    EXPECT_EQ(xml_set_str("/s/m/item:3/run", "x"), -ERANGE);
    EXPECT_EQ(xml_get_int("/s/m/item#"), 1);
    // Counting below a missing node counts none.
    EXPECT_EQ(xml_get_int("/nothing/here/item#"), 0);

    ASSERT_EQ(xml_del("/s/m"), 0);
    EXPECT_EQ(xml_get_int("/s/m/item#"), 0);
    EXPECT_EQ(get("/s/m/item:1/run"), "<missing>");
}

TEST(XmldbcTree, ReadsReportTheFullLengthWhenCut)
{
    ASSERT_EQ(xml_set_str("/a", "abcdef"), 0);
    char buf[4];
    EXPECT_EQ(xml_get_str("/a", sizeof buf, buf), 6);
    EXPECT_STREQ(buf, "abc");
    char one[1] = {'x'};
    EXPECT_EQ(xml_get_str("/a", 1, one), 6);
    EXPECT_EQ(one[0], '\0');
    EXPECT_EQ(xml_get_str("/a", 0, buf), -EINVAL);
}

TEST(XmldbcTree, IntegersAreWholeDecimals)
{
    const std::vector<std::pair<std::string, int>> cases = {
        {"42", 42}, {"-7", -7}, {" 5 ", 5}, {"0", 0}, {"2147483647", 2147483647},
        {"", -EINVAL}, {"abc", -EINVAL}, {"5x", -EINVAL}, {"2147483648", -ERANGE}};
    for (const auto &[text, value] : cases) {
        ASSERT_EQ(xml_set_str("/n", text.c_str()), 0);
        EXPECT_EQ(xml_get_int("/n"), value) << '"' << text << '"';
    }
}

TEST(XmldbcFile, ValuesRoundTripByteForByte)
{
    const std::vector<std::string> values = {
        "",          " ",      "\t",          "  lead and trail  ", "a\r\nb",    "\r",           "\n\n",
        "<&>\"'",    "]]>",    "&amp; as text", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "%s %d $(x) `y`",
        "back\\",    "\x7f",   std::string(5000, 'z')};
    for (size_t i = 0; i < values.size(); i++) {
        const std::string item = "/v/item:" + std::to_string(i + 1);
        ASSERT_EQ(xml_set_str(item.c_str(), values[i].c_str()), 0) << i;
        // The same value on a node that also has children, and one set twice.
        ASSERT_EQ(xml_set_str(("/w/item:" + std::to_string(i + 1)).c_str(), values[i].c_str()), 0) << i;
        ASSERT_EQ(xml_set_str(("/w/item:" + std::to_string(i + 1) + "/child").c_str(), "c"), 0) << i;
        ASSERT_EQ(xml_set_str(("/x/item:" + std::to_string(i + 1)).c_str(), values[(i + 1) % values.size()].c_str()),
                  0);
        ASSERT_EQ(xml_set_str(("/x/item:" + std::to_string(i + 1)).c_str(), values[i].c_str()), 0) << i;
    }
    ASSERT_EQ(xml_write_file(device::CONFIG), 0);
    EXPECT_TRUE(well_formed(device::CONFIG));
    for (size_t i = 0; i < values.size(); i++) {
        for (const char *list : {"/v", "/w", "/x"})
            EXPECT_EQ(get_elsewhere(list + ("/item:" + std::to_string(i + 1))), values[i]) << list << " " << i;
    }
}

TEST(XmldbcFile, TextXmlCannotHoldIsRefused)
{
    const char *bad[] = {"\x01", "a\x1f" "b", "\x1b[0m", "\xff", "\xc3(", "\xc0\xaf", "\xed\xa0\x80", "\xef\xbf\xbe"};
    for (const char *v : bad) {
        EXPECT_EQ(xml_set_str("/v", v), -EINVAL) << v;
        EXPECT_EQ(xml_set_str((std::string("/") + v).c_str(), "1"), -EINVAL) << v;
    }
    EXPECT_EQ(xml_get_int("/v#"), 0);
}

// A character reference in a hand-edited file either stands for a character
// the tree can hold, and then every save writes the file so that it loads
// again to the same value, byte for byte; or it stands for none, and the
// file is refused like a torn one.  Each case is loaded, saved and loaded
// by three programs, as a device would.
TEST(XmldbcFile, CharacterReferencesRoundTripOrTheFileIsRefused)
{
    struct Case {
        std::string ref;
        std::optional<std::string> value; // nullopt: the file is refused
    };
    const std::string R = "refused";
    const std::vector<Case> cases = {
        // C0 controls, which XML text cannot hold as characters.
        {"&#1;", "\x01"},
        {"&#27;", "\x1b"},
        {"&#x1b;", "\x1b"},
        {"&#31;", "\x1f"},
        {"&#9;", "\t"},
        {"&#10;", "\n"},
        {"&#13;", "\r"},
        {"&#13;&#10;", "\r\n"},
        {"&#127;", "\x7f"},
        // C1 controls, which it can.
        {"&#x80;", "\xc2\x80"},
        {"&#x9B;", "\xc2\x9b"},
        {"&#159;", "\xc2\x9f"},
        // Non-characters: XML text holds the one, not the others.
        {"&#xFDD0;", "\xef\xb7\x90"},
        {"&#xFFFE;", "\xef\xbf\xbe"},
        {"&#xffff;", "\xef\xbf\xbf"},
        {"&#65534;&#65535;&#xFFFE;", "\xef\xbf\xbe\xef\xbf\xbf\xef\xbf\xbe"},
        {"&#x1FFFE;", "\xf0\x9f\xbf\xbe"},
        {"&#x10FFFE;", "\xf4\x8f\xbf\xbe"},
        // The largest code point, and the smallest and largest of each length.
        {"&#x10FFFF;", "\xf4\x8f\xbf\xbf"},
        {"&#1114111;", "\xf4\x8f\xbf\xbf"},
        {"&#x7F;&#x80;&#x7FF;&#x800;&#xFFFD;&#x10000;", "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbd\xf0\x90\x80\x80"},
        {"&#x0000041;&#00065;", "AA"},
        // Text that is no reference stays text.
        {"&#X41;", "&#X41;"},
        {"&#X0;&#XD800;", "&#X0;&#XD800;"}, // text, not references to no character
        {"&#x;", "&#x;"},
        {"&#;", "&#;"},
        {"&#x41", "&#x41"},
        {"&#x4 1;", "&#x4 1;"},
        // References to no character at all.
        {"&#0;", std::nullopt},
        {"&#x0;", std::nullopt},
        {"&#000;", std::nullopt},
        {"&#xD800;", std::nullopt},
        {"&#xDBFF;", std::nullopt},
        {"&#xDC00;", std::nullopt},
        {"&#xDFFF;", std::nullopt},
        {"&#55296;", std::nullopt},
        {"&#xD83D;&#xDE00;", std::nullopt},
        {"&#x110000;", std::nullopt},
        {"&#1114112;", std::nullopt},
        {"&#x200000;", std::nullopt},
        {"&#xFFFFFFFF;", std::nullopt},
        // Past 32 bits: pugixml would wrap these round to "A".
        {"&#x100000041;", std::nullopt},
        {"&#4294967361;", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ref);
        // The reference in text and in an attribute, after a line of
        // comment that holds one of its own (comments hold none).
        const std::string file = "<?xml version=\"1.0\"?>\n<!-- &#0; &#xD800; -->\n<config>\n\t<t><v>a" + c.ref +
                                 "b</v><w x=\"a" + c.ref + "b\"/></t>\n</config>\n";
        device::write(device::CONFIG, file);
        const device::Result first =
            device::run_captured({device::helper("dbtool"), "get", "/t/v", "set", "/mark", "1", "save"});
        if (!c.value) {
            EXPECT_EQ(first.status, 1);
            EXPECT_THAT(first.err, HasSubstr("line 4, column 9: the character reference " +
                                             c.ref.substr(0, c.ref.find(';') + 1) + " stands for no character"));
            EXPECT_EQ(device::read(device::CONFIG), file) << "a refused file was written";
            continue;
        }
        ASSERT_EQ(first.status, 0) << first.err;
        EXPECT_EQ(first.out, "a" + *c.value + "b");
        const std::string saved = device::read(device::CONFIG);
        // Another program loads what was saved, and its save of the same
        // tree writes the same bytes.
        const device::Result second =
            device::run_captured({device::helper("dbtool"), "get", "/t/v", "set", "/mark", "1", "save"});
        ASSERT_EQ(second.status, 0) << second.err << saved;
        EXPECT_EQ(second.out, first.out);
        EXPECT_EQ(device::read(device::CONFIG), saved);
        EXPECT_EQ(get_elsewhere("/t/v"), first.out);
    }
}

// A value of many non-characters, which the writer may get in pieces that
// split one, is saved whole.
TEST(XmldbcFile, ManyNonCharactersAreSavedWhole)
{
    std::string refs, expected;
    for (int i = 0; i < 15000; i++) {
        // A raw line end in the file is read as a line feed.
        refs += i % 3 ? "&#xFFFE;" : "&#xFFFF;\r";
        expected += i % 3 ? "\xef\xbf\xbe" : "\xef\xbf\xbf\n";
    }
    device::write(device::CONFIG, "<config><v>" + refs + "</v></config>");
    ASSERT_EQ(device::run({device::helper("dbtool"), "set", "/mark", "1", "save"}), 0);
    EXPECT_EQ(get_elsewhere("/v"), expected);
    const std::string saved = device::read(device::CONFIG);
    ASSERT_EQ(device::run({device::helper("dbtool"), "set", "/mark", "1", "save"}), 0);
    EXPECT_EQ(device::read(device::CONFIG), saved);
}

TEST(XmldbcFile, NodeNamesAreEscapedReversibly)
{
    const std::vector<std::string> names = {"1",   "5",     "a b",   "_x0041_", "x_y",      "_x",  "caf\xc3\xa9",
                                            "-a",  ".b",    "a.b-c", "9lives",  "<tag>",    "a&b", "\xf0\x9f\x98\x80",
                                            "xml", "a\tb",  "Q"};
    for (const std::string &n : names)
        ASSERT_EQ(xml_set_str(("/names/" + n).c_str(), n.c_str()), 0) << n;
    ASSERT_EQ(xml_write_file(device::CONFIG), 0);
    ASSERT_TRUE(well_formed(device::CONFIG));

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(device::CONFIG));
    std::vector<std::string> decoded;
    for (pugi::xml_node n : doc.document_element().child("names").children())
        decoded.push_back(names::decode(n.name()));
    EXPECT_EQ(decoded, names);
    EXPECT_TRUE(doc.document_element().child("names").child("_x0031_"));
    for (const std::string &n : names)
        EXPECT_EQ(get_elsewhere("/names/" + n), n);
}

TEST(XmldbcNames, EncodingFollowsTheXmlNameRules)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"item", "item"},     {"1", "_x0031_"},        {"a1", "a1"},         {"a b", "a_x0020_b"},
        {"_x", "_x005F_x"},   {"a_xb", "a_x005F_xb"},  {"a_b", "a_b"},       {"-a", "_x002D_a"},
        {"a-b.c", "a-b.c"},   {"\xc3\xa9", "_x00E9_"}, {"\xf0\x9f\x98\x80", "_x0001F600_"}};
    for (const auto &[raw, encoded] : cases) {
        std::string out;
        ASSERT_TRUE(xmldbc::encode_name(raw, out)) << raw;
        EXPECT_EQ(out, encoded);
        EXPECT_EQ(names::decode(out), raw);
    }
    std::string out;
    EXPECT_FALSE(xmldbc::encode_name("", out));
    EXPECT_FALSE(xmldbc::encode_name("\xff", out));
    // Text that merely looks like an escape decodes only where it is one.
    EXPECT_EQ(names::decode("_x12_z_xZZZZ_"), "_x12_z_xZZZZ_");
    EXPECT_EQ(names::decode("_x0041__x00e9_"), "A\xc3\xa9");
}

TEST(XmldbcFile, ForeignContentSurvivesALoadAndASave)
{
    const std::string original = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<!-- device configuration -->\n"
                                 "<config version=\"7\">\n"
                                 "  <network><lan ip=\"192.168.0.2\" mask=\"24\"/><?keep me?></network>\n"
                                 "  <system_mgr><time zone=\"UTC\">on<!-- inner --></time></system_mgr>\n"
                                 "</config>\n";
    device::write(device::CONFIG, original);
    ASSERT_EQ(xml_set_str("/system_mgr/crond/list/name:1", "rtc"), 0);
    ASSERT_EQ(xml_write_file(device::CONFIG), 0);

    const std::string saved = device::read(device::CONFIG);
    for (const char *kept : {"encoding=\"UTF-8\"", "<!-- device configuration -->", "<config version=\"7\">",
                             "<lan ip=\"192.168.0.2\" mask=\"24\" />", "<?keep me?>", "<time zone=\"UTC\">on",
                             "<!-- inner -->"})
        EXPECT_THAT(saved, HasSubstr(kept));
    EXPECT_EQ(get("/system_mgr/time"), "on");
    EXPECT_EQ(get_elsewhere("/system_mgr/crond/list/name:1"), "rtc");
    EXPECT_EQ(get_elsewhere("/network/lan"), "");
}

TEST(XmldbcFile, UnreadableFileIsReportedOnceAndNeverOverwritten)
{
    const std::string broken = "<config><system_mgr></config>\n";
    device::write(device::CONFIG, broken);

    testing::internal::CaptureStderr();
    EXPECT_EQ(xml_get_int("/system_mgr/crond/list/name#"), -EBADMSG);
    EXPECT_EQ(xml_set_str("/system_mgr/x", "1"), -EBADMSG);
    EXPECT_EQ(xml_del("/system_mgr"), -EBADMSG);
    EXPECT_EQ(xml_write_file(device::CONFIG), -EBADMSG);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("/etc/NAS_CFG/config.xml: line 1, column 23: Start-end tags mismatch"));
    EXPECT_EQ(err.find("xmldbc:"), err.rfind("xmldbc:")) << "reported more than once:\n" << err;
    EXPECT_EQ(device::read(device::CONFIG), broken);

    // Once the file is mended, the database works again.
    device::write(device::CONFIG, "<config><system_mgr><x>2</x></system_mgr></config>\n");
    EXPECT_EQ(xml_get_int("/system_mgr/x"), 2);
}

TEST(XmldbcFile, FilesThatAreNoSingleXmlDocumentAreRefused)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "No document element found"},
        {"<!-- only a comment -->", "No document element found"},
        {"<a/><b/>", "more than one root element"},
        {"<config>\n<v>\xff</v></config>", "line 2, column 4: not UTF-8"},
        {"<config>\x01</config>", "line 1, column 9"},
        {std::string("<config>\0</config>", 18), "line 1, column 9"},
        {"<config><v>1</v>", "line 1"},
        {"<config><v>1</v><w>2</w", "line 1"},
        {std::string(4096, '\0'), "line 1, column 1: not UTF-8"},
        // Each level of a saved file is indented, so a deep file would be
        // saved as one that grows with the square of its depth.
        {"<config>" + repeat("<a>", 300000) + repeat("</a>", 300000) + "</config>", "nested more than 65 deep"},
        {"<config>" + repeat("<a>", 65) + repeat("</a>", 65) + "</config>", "nested more than 65 deep"}};
    for (const auto &[content, reason] : cases) {
        device::write(device::CONFIG, content);
        testing::internal::CaptureStderr();
        EXPECT_EQ(xml_get_int("/v"), -EBADMSG) << reason;
        EXPECT_EQ(xml_write_file(device::CONFIG), -EBADMSG);
        EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr(reason));
        EXPECT_EQ(device::read(device::CONFIG), content);
    }
}

TEST(XmldbcFile, AHugeFileIsRefusedUnread)
{
    const int fd = open(device::CONFIG, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, (64 << 20) + 1), 0);
    close(fd);
    testing::internal::CaptureStderr();
    EXPECT_EQ(xml_get_int("/v"), -EBADMSG);
    EXPECT_EQ(xml_write_file(device::CONFIG), -EBADMSG);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("larger than 64 MiB"));
    struct stat st;
    ASSERT_EQ(stat(device::CONFIG, &st), 0);
    EXPECT_EQ(st.st_size, (64 << 20) + 1);
}

TEST(XmldbcTree, TheDeepestTreeSavedLoadsAgain)
{
    std::string deepest, deeper;
    for (int i = 0; i < 64; i++)
        deepest += "/a";
    deeper = deepest + "/a";
    EXPECT_EQ(xml_set_str(deeper.c_str(), "x"), -EINVAL);
    ASSERT_EQ(xml_set_str(deepest.c_str(), "x"), 0);
    ASSERT_EQ(xml_write_file(device::CONFIG), 0);
    EXPECT_EQ(get_elsewhere(deepest), "x");
}

TEST(XmldbcFile, SaveReplacesTheFileAndKeepsItsMode)
{
    device::write(device::CONFIG, "<config><a>1</a></config>", 0640);
    ASSERT_EQ(xml_set_str("/a", "2"), 0);
    ASSERT_EQ(xml_write_file(device::CONFIG), 0);
    struct stat st;
    ASSERT_EQ(stat(device::CONFIG, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Nothing beside the file: the counter of saves is no file.
    EXPECT_THAT(device::list_dir("/etc/NAS_CFG"), testing::UnorderedElementsAre("config.xml"));
    EXPECT_EQ(get_elsewhere("/a"), "2");

    // A save that cannot happen says so and leaves the old file alone.
    EXPECT_EQ(xml_write_file("/nonexistent/config.xml"), -ENOENT);
    EXPECT_EQ(get_elsewhere("/a"), "2");
}

// A caller that closed descriptors 0, 1 and 2: no file of the stand-in's
// lands on one of them, so that the caller's own output never goes into the
// configuration; and every descriptor it opens is close-on-exec.
TEST(XmldbcFile, NoFileLandsOnADescriptorACallerClosed)
{
    device::write(device::CONFIG, "<config><a>0</a></config>");
    // What a save that died left, for the load to open and remove.
    const std::string leftover = std::string(device::CONFIG) + ".tmp-dead00";
    device::write(leftover, "<config/>");
    const std::string report = device::temp("stdio.report");
    EXPECT_EQ(device::run({device::helper("stdio_helper"), report}), 0) << device::read(report);
    EXPECT_EQ(device::read(report), "");
    EXPECT_EQ(get_elsewhere("/a"), "100");
    EXPECT_THAT(device::read(device::CONFIG), testing::Not(HasSubstr("stray")));
    EXPECT_FALSE(device::exists(leftover));
}

TEST(XmldbcFile, ASaveByAnotherProcessIsSeenWhenNothingIsUnsaved)
{
    ASSERT_EQ(xml_set_str("/a", "mine"), 0);
    ASSERT_EQ(xml_write_file(device::CONFIG), 0);
    ASSERT_EQ(device::run({device::helper("dbtool"), "set", "/a", "theirs", "save"}), 0);
    EXPECT_EQ(get("/a"), "theirs");

}

TEST(XmldbcFile, EverySaveByAnotherProcessIsSeenAtTheNextCall)
{
    ASSERT_EQ(xml_set_str("/a", "0"), 0);
    ASSERT_EQ(xml_write_file(device::CONFIG), 0);
    for (int i = 1; i <= 3; i++) {
        ASSERT_EQ(device::run({device::helper("dbtool"), "set", "/a", std::to_string(i), "save"}), 0);
        EXPECT_EQ(xml_get_int("/a"), i);
        // Our own save in between must not hide the next one of theirs.
        ASSERT_EQ(xml_set_str("/b", std::to_string(i).c_str()), 0);
        ASSERT_EQ(xml_write_file(device::CONFIG), 0);
    }
}

TEST(XmldbcTree, ConsecutivePathsThatShareABeginningAreEachResolvedWhole)
{
    // Each call takes over what its path shares with the one before; paths
    // that differ just after a shared text must still differ.
    ASSERT_EQ(xml_set_str("/a/b:1/c", "b1c"), 0);
    ASSERT_EQ(xml_set_str("/a/b:2/c", "b2c"), 0);
    ASSERT_EQ(xml_set_str("/a/b:2/cd", "b2cd"), 0);
    ASSERT_EQ(xml_set_str("/a/bb/c", "bbc"), 0);
    ASSERT_EQ(xml_set_str("/a/1/c", "1c"), 0);
    const std::vector<std::pair<std::string, std::string>> reads = {
        {"/a/b:2/c", "b2c"},   {"/a/b:22/c", "<missing>"}, {"/a/b:2/cd", "b2cd"}, {"/a/b:2/c", "b2c"},
        {"/a/bb/c", "bbc"},    {"/a/b/c", "b1c"},          {"/a/b:1/c", "b1c"},   {"/a/1/c", "1c"},
        {"/a/_x0031_/c", "<missing>"}, {"/a/1/c", "1c"},   {"/a/b:2/c", "b2c"},   {"/a//c", "<missing>"},
        {"/a/b:2/c", "b2c"},
    };
    for (const auto &[path, value] : reads)
        EXPECT_EQ(get(path), value) << path;
    EXPECT_EQ(xml_get_int("/a/b#"), 2);
    EXPECT_EQ(xml_get_int("/a/b:2/c#"), 1);
    EXPECT_EQ(xml_get_int("/a/b:2#"), -EINVAL);

    // A node removed under a path just walked is not found again.
    EXPECT_EQ(get("/a/b:2/cd"), "b2cd");
    ASSERT_EQ(xml_del("/a/b:1"), 0);
    EXPECT_EQ(get("/a/b:2/cd"), "<missing>");
    EXPECT_EQ(get("/a/b:1/cd"), "b2cd");
}

// A read's value, or its error as "E<errno>".
std::string read_node(const std::string &path)
{
    char buf[256] = "untouched";
    const int r = xml_get_str(path.c_str(), sizeof buf, buf);
    if (r < 0)
        return "E" + std::to_string(-r);
    EXPECT_EQ(static_cast<size_t>(r), std::strlen(buf)) << path;
    return buf;
}

TEST(XmldbcTree, ReadsOfOneEntryAfterAnotherEachFindTheirOwnNode)
{
    // The nodes of an entry are read one after another, then those of the
    // next: each read takes over what its path shares with the one before
    // and must still land on its own node, or fail as a fresh read would.
    for (int i = 1; i <= 120; i++)
        for (const char *node : {"method", "1", "2", "run"})
            ASSERT_EQ(xml_set_str(("/m/item:" + std::to_string(i) + "/" + node).c_str(),
                                  (std::to_string(i) + "." + node).c_str()),
                      0);
    ASSERT_EQ(xml_set_str("/m/items/1", "other list"), 0);
    const std::string E_NOENT = "E" + std::to_string(ENOENT), E_INVAL = "E" + std::to_string(EINVAL);
    const std::vector<std::pair<std::string, std::string>> reads = {
        {"/m/item:1/1", "1.1"},          {"/m/item:1/2", "1.2"},      {"/m/item:2/1", "2.1"},
        {"/m/item:2/run", "2.run"},      {"/m/item:3/run", "3.run"},  {"/m/item:3/1", "3.1"},
        {"/m/item:3/method", "3.method"}, {"/m/item:3/2", "3.2"},     {"/m/item:9/2", "9.2"},
        {"/m/item:10/2", "10.2"},        {"/m/item:11/2", "11.2"},    {"/m/item:100/1", "100.1"},
        {"/m/item:99/1", "99.1"},        {"/m/item:099/2", "99.2"},   {"/m/item:98/2", "98.2"},
        {"/m/item:120/run", "120.run"},  {"/m/item:121/run", E_NOENT}, {"/m/item:120/run", "120.run"},
        {"/m/item:0/1", E_INVAL},        {"/m/item:5/1", "5.1"},      {"/m/item:/1", E_INVAL},
        {"/m/item:5/1", "5.1"},          {"/m/item:5x/1", E_INVAL},   {"/m/item:2147483648/1", E_INVAL},
        {"/m/item:6/1", "6.1"},          {"/m/item:6/", E_INVAL},     {"/m/item:6/1#", E_INVAL},
        {"/m/item:6/1:1", "6.1"},        {"/m/item:6/1:2", E_NOENT},  {"/m/item:6/1/2", E_NOENT},
        {"/m/item:6/3", E_NOENT},        {"/m/item:6/run", "6.run"},  {"/m/items/1", "other list"},
        {"/m/item:6/ru", E_NOENT},       {"/m/item:6/runs", E_NOENT}, {"/m/item:7/run", "7.run"},
        {"/m/item:7", ""},               {"/m/item:7/1", "7.1"},      {"/n/item:7/1", E_NOENT},
        {"/m/item:7/1", "7.1"},          {"/m/item:8/1", "8.1"},
    };
    for (const auto &[path, value] : reads)
        EXPECT_EQ(read_node(path), value) << path;
    EXPECT_EQ(xml_get_int("/m/item#"), 120);
}

TEST(XmldbcTree, ReadsAfterAChangeBelowTheLastPathSeeIt)
{
    for (const char *path : {"/m/item:1/1", "/m/item:1/2", "/m/item:2/1", "/m/item:2/2"})
        ASSERT_EQ(xml_set_str(path, path), 0);
    ASSERT_EQ(xml_write_file(device::CONFIG), 0);
    EXPECT_EQ(read_node("/m/item:1/1"), "/m/item:1/1");
    // A node added below the entry just read.
    ASSERT_EQ(xml_set_str("/m/item:1/3", "new"), 0);
    EXPECT_EQ(read_node("/m/item:1/3"), "new");
    EXPECT_EQ(read_node("/m/item:1/2"), "/m/item:1/2");
    ASSERT_EQ(xml_set_str("/m/item:1/2", "changed"), 0);
    EXPECT_EQ(read_node("/m/item:1/2"), "changed");
    // Another program's save between two reads of one entry.
    ASSERT_EQ(xml_write_file(device::CONFIG), 0);
    EXPECT_EQ(read_node("/m/item:2/1"), "/m/item:2/1");
    ASSERT_EQ(device::run({device::helper("dbtool"), "set", "/m/item:2/2", "theirs", "save"}), 0);
    EXPECT_EQ(read_node("/m/item:2/2"), "theirs");
    // The entry read removed: the next one has moved into its place.
    EXPECT_EQ(read_node("/m/item:1/1"), "/m/item:1/1");
    ASSERT_EQ(xml_del("/m/item:1"), 0);
    EXPECT_EQ(read_node("/m/item:1/2"), "theirs");
    EXPECT_EQ(read_node("/m/item:2/2"), "E" + std::to_string(ENOENT));
}

TEST(XmldbcFile, TextBesideOtherNodesIsReadAsItsFirstText)
{
    // A hand-edited file may hold a node's text after a comment or beside
    // child elements, or as CDATA.
    device::write(device::CONFIG, "<config><a>x<b/>y</a><c><!-- note -->z</c><d><e/>w</d>"
                                  "<f><![CDATA[ ]]></f><g><e/></g></config>\n");
    const std::vector<std::pair<std::string, std::string>> reads = {
        {"/a", "x"}, {"/c", "z"}, {"/d", "w"}, {"/f", " "}, {"/g", ""}, {"/a/b", ""}};
    for (const auto &[path, value] : reads)
        EXPECT_EQ(read_node(path), value) << path;
    // Emptied, the first text stays the one read: the later one is not.
    ASSERT_EQ(xml_set_str("/a", ""), 0);
    EXPECT_EQ(read_node("/a"), "");
    ASSERT_EQ(xml_set_str("/c", "5"), 0);
    EXPECT_EQ(xml_get_int("/c"), 5);
}

TEST(XmldbcFile, ANameWithoutAPositionIsTheFirstOfItsNameWhateverWasReadBefore)
{
    // A hand-edited file may repeat a name among other children.
    device::write(device::CONFIG, "<config><d><a>a1</a><b>b1</b><a>a2</a><c>c1</c><b>b2</b></d></config>\n");
    const std::vector<std::pair<std::string, std::string>> reads = {
        {"/d/a", "a1"}, {"/d/b", "b1"}, {"/d/a", "a1"},   {"/d/c", "c1"},   {"/d/b", "b1"},
        {"/d/a:2", "a2"}, {"/d/b:2", "b2"}, {"/d/b", "b1"}, {"/d/c", "c1"}, {"/d/a", "a1"}};
    for (const auto &[path, value] : reads)
        EXPECT_EQ(read_node(path), value) << path;
}

TEST(XmldbcTree, ReadsCopyNoMoreThanTheCapacity)
{
    // Each value cut at each capacity around the lengths copied in one go.
    for (size_t len : {0u, 1u, 7u, 8u, 9u, 30u}) {
        const std::string value = repeat("v", static_cast<int>(len)) ;
        ASSERT_EQ(xml_set_str("/v", value.c_str()), 0);
        for (size_t capacity : {1u, 2u, 8u, 9u, 10u, 31u, 64u}) {
            char buf[80];
            std::memset(buf, '#', sizeof buf);
            EXPECT_EQ(xml_get_str("/v", static_cast<int>(capacity), buf), static_cast<int>(len));
            const size_t kept = std::min(len, capacity - 1);
            EXPECT_EQ(std::string(buf), value.substr(0, kept)) << len << " in " << capacity;
            EXPECT_EQ(std::string(buf + kept + 1, sizeof buf - kept - 1), repeat("#", static_cast<int>(sizeof buf - kept - 1)))
                << len << " in " << capacity;
        }
    }
}

TEST(XmldbcFile, PositionalReadsSeeDeletionsAndAppends)
{
    // Reads in order walk a remembered position; a deletion or an append in
    // between must not make them return stale nodes.
    for (int i = 1; i <= 50; i++)
        ASSERT_EQ(xml_set_str(("/m/item:" + std::to_string(i)).c_str(), std::to_string(i).c_str()), 0);
    EXPECT_EQ(get("/m/item:40"), "40");
    ASSERT_EQ(xml_del("/m/item:10"), 0);
    EXPECT_EQ(get("/m/item:40"), "41");
    EXPECT_EQ(get("/m/item:41"), "42");
    EXPECT_EQ(get("/m/item:5"), "5");
    ASSERT_EQ(xml_set_str("/m/item:50", "new"), 0);
    EXPECT_EQ(get("/m/item:49"), "50");
    EXPECT_EQ(get("/m/item:50"), "new");
    EXPECT_EQ(xml_get_int("/m/item#"), 50);
}

} // namespace
