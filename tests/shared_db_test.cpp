// SPDX-License-Identifier: MIT
// The stand-in as one database shared by every program: changes a program
// has not saved are carried over onto another program's save, as one tree
// would hold them, or its next save says that some could not be.
#include <cerrno>
#include <string>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "device.h"
#include "xmldbc.h"

namespace {

constexpr char MISSING[] = "<missing>";

std::string get(const std::string &path)
{
    char buf[4096];
    const int r = xml_get_str(path.c_str(), sizeof buf, buf);
    return r < 0 ? MISSING : std::string(buf);
}

// What a fresh process reads from the saved file.
std::string saved(const std::string &path)
{
    std::string out;
    return device::run({device::helper("dbtool"), "get", path}, &out) == 0 ? out : MISSING;
}

// Another program changes the file and saves: dbtool's commands.
void other_program(std::vector<std::string> commands)
{
    commands.insert(commands.begin(), device::helper("dbtool"));
    commands.push_back("save");
    ASSERT_EQ(device::run(commands), 0);
}

TEST(SharedDb, AnUnsavedChangeIsCarriedOverOntoAnotherProgramsSave)
{
    for (const bool had_it : {false, true}) {
        SCOPED_TRACE(had_it ? "a value changed" : "a value added");
        device::write(device::CONFIG, had_it ? "<config><net><ip>10.0.0.1</ip></net></config>" : "<config/>");
        ASSERT_EQ(xml_set_str("/net/ip", "10.0.0.2"), 0);
        other_program({"set", "/q/x", "theirs"});
        EXPECT_EQ(get("/q/x"), "theirs") << "every call works on the newer tree";
        EXPECT_EQ(get("/net/ip"), "10.0.0.2") << "with this program's change on it";
        ASSERT_EQ(xml_write_file(device::CONFIG), 0);
        EXPECT_EQ(saved("/q/x"), "theirs");
        EXPECT_EQ(saved("/net/ip"), "10.0.0.2");
    }
}

// An item is seven writes; another program saves after each number of
// them.  The file must hold its change and the whole item, never part of
// it, and the save no refusal.
TEST(SharedDb, ASaveInTheMiddleOfAnItemLeavesTheWholeItem)
{
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"method", "3"}, {"minute", "0"}, {"hour", "3"}, {"day", "*"}, {"month", "*"}, {"weekday", "0"},
        {"run", "/usr/bin/backup --full"}};
    device::write(device::CONFIG, "<config><system_mgr><crond><list><name>rtc</name></list><rtc><item><run>/bin/"
                                  "rtc</run></item></rtc></crond></system_mgr></config>");
    for (size_t k = 0; k <= fields.size(); k++) {
        SCOPED_TRACE("the other save after " + std::to_string(k) + " writes");
        const int n = xml_get_int("/system_mgr/crond/rtc/item#");
        ASSERT_GE(n, 1);
        const std::string item = "/system_mgr/crond/rtc/item:" + std::to_string(n + 1) + "/";
        for (size_t i = 0; i < fields.size(); i++) {
            if (i == k)
                other_program({"set", "/system_mgr/other/save", std::to_string(k)});
            ASSERT_EQ(xml_set_str((item + fields[i].first).c_str(), fields[i].second.c_str()), 0);
        }
        if (k == fields.size())
            other_program({"set", "/system_mgr/other/save", std::to_string(k)});
        ASSERT_EQ(xml_write_file(device::CONFIG), 0);
        EXPECT_EQ(saved("/system_mgr/other/save"), std::to_string(k));
        EXPECT_EQ(saved("/system_mgr/crond/rtc/item:1/run"), "/bin/rtc");
        for (const auto &[name, value] : fields)
            EXPECT_EQ(saved(item + name), value) << name;
        std::string count;
        ASSERT_EQ(device::run({device::helper("dbtool"), "int", "/system_mgr/crond/rtc/item#"}, &count), 0);
        EXPECT_EQ(count, std::to_string(n + 1) + "\n");
    }
}

// Both programs change their trees, one saves, then the other: the second
// one's changes join the first one's.
TEST(SharedDb, TwoProgramsWithUnsavedChangesBothKeepThem)
{
    ASSERT_EQ(xml_write_file(device::CONFIG), 0);
    const std::string ready = device::temp("ready"), go = device::temp("go");
    device::Process other({device::helper("dbtool"), "set", "/e", "theirs", "touch", ready, "wait", go, "save"});
    while (!device::exists(ready))
        usleep(1000);
    ASSERT_EQ(xml_set_str("/d", "mine"), 0);
    ASSERT_EQ(xml_write_file(device::CONFIG), 0);
    device::write(go, "");
    const device::Result r = other.wait();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(saved("/d"), "mine");
    EXPECT_EQ(saved("/e"), "theirs");
}

// A file replaced by other means, so that the shared counter does not show
// it, is found at the save: the changes go onto it, not over it.
TEST(SharedDb, AFileReplacedBehindTheCounterIsFoundAtTheSave)
{
    ASSERT_EQ(xml_set_str("/a", "old"), 0);
    ASSERT_EQ(xml_write_file(device::CONFIG), 0);
    ASSERT_EQ(xml_set_str("/b", "mine"), 0);
    device::write(device::CONFIG, "<config><a>theirs</a></config>", 0600);
    ASSERT_EQ(xml_write_file(device::CONFIG), 0);
    EXPECT_EQ(saved("/a"), "theirs");
    EXPECT_EQ(saved("/b"), "mine");
}

// One change of this program, made before another program saved.
struct Op {
    bool del;
    std::string path, value;
};

struct Case {
    const char *name;
    std::vector<Op> mine;             // this program's, unsaved
    std::vector<std::string> theirs;  // the other program's dbtool commands
    int result;                       // this program's next save
    std::vector<std::pair<std::string, std::string>> after; // the file after a second save
};

// A list of three entries, and a value elsewhere.
constexpr char LIST[] = "<config><l><e>a</e><e>b</e><e>c</e></l><net><ip>1</ip></net></config>";

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class CarryOver : public testing::TestWithParam<Case> {};

TEST_P(CarryOver, WhatCanBeCarriedOverIsAndTheRestIsSaid)
{
    const Case &c = GetParam();
    device::write(device::CONFIG, LIST, 0600);
    ASSERT_EQ(get("/l/e:2"), "b");
    for (const Op &op : c.mine) {
        const int r = op.del ? xml_del(op.path.c_str()) : xml_set_str(op.path.c_str(), op.value.c_str());
        ASSERT_EQ(r, 0) << op.path;
    }
    other_program(c.theirs);
    const std::string theirs = device::read(device::CONFIG);
    EXPECT_EQ(xml_write_file(device::CONFIG), c.result);
    if (c.result < 0) {
        EXPECT_EQ(device::read(device::CONFIG), theirs) << "a refused save writes nothing";
    }
    // What was carried over is saved next time.
    EXPECT_EQ(xml_write_file(device::CONFIG), 0);
    for (const auto &[path, value] : c.after)
        EXPECT_EQ(saved(path), value) << path;
}

INSTANTIATE_TEST_SUITE_P(
    SharedDb, CarryOver,
    testing::Values(
        // Positions the other save left as they were.
        Case{"set_below_an_entry_the_other_changed",
             {{false, "/l/e:2/x", "mine"}}, {"set", "/l/e:2", "B"}, 0,
             {{"/l/e:2", "B"}, {"/l/e:2/x", "mine"}, {"/l/e:3", "c"}}},
        Case{"delete_of_an_entry_the_other_did_not_touch",
             {{true, "/l/e:2", ""}}, {"set", "/l/e:1/y", "theirs"}, 0,
             {{"/l/e:1/y", "theirs"}, {"/l/e:2", "c"}, {"/l/e:3", MISSING}}},
        Case{"append_and_its_fields_beside_another_change",
             {{false, "/l/e:4", "d"}, {false, "/l/e:4/x", "dx"}}, {"set", "/net/ip", "2"}, 0,
             {{"/l/e:4", "d"}, {"/l/e:4/x", "dx"}, {"/net/ip", "2"}}},
        Case{"same_value_set_by_both_the_later_save_wins",
             {{false, "/net/ip", "mine"}}, {"set", "/net/ip", "theirs"}, 0, {{"/net/ip", "mine"}}},
        Case{"removed_by_both_names_without_position",
             {{true, "/net", ""}}, {"del", "/net"}, 0, {{"/net/ip", MISSING}, {"/l/e:3", "c"}}},
        // Positions that mean another entry now.
        Case{"both_append_to_one_list",
             {{false, "/l/e:4", "mine"}, {false, "/l/e:4/x", "mine"}, {false, "/net/ip", "kept"}},
             {"set", "/l/e:4", "theirs"}, -ESTALE,
             {{"/l/e:4", "theirs"}, {"/l/e:4/x", MISSING}, {"/net/ip", "kept"}}},
        Case{"delete_of_a_position_that_holds_another_entry",
             {{true, "/l/e:2", ""}}, {"del", "/l/e:1"}, -ESTALE, {{"/l/e:1", "b"}, {"/l/e:2", "c"}}},
        Case{"delete_of_an_entry_the_other_changed",
             {{true, "/l/e:2", ""}}, {"set", "/l/e:2", "B"}, -ESTALE, {{"/l/e:2", "B"}, {"/l/e:3", "c"}}},
        Case{"set_at_a_position_the_other_save_moved",
             {{false, "/l/e:3/x", "mine"}}, {"del", "/l/e:1"}, -ESTALE,
             {{"/l/e:1", "b"}, {"/l/e:2", "c"}, {"/l/e:1/x", MISSING}, {"/l/e:2/x", MISSING}}},
        Case{"a_delete_before_the_left_out_entry_moves_it_too",
             {{false, "/l/e:4", "mine"}, {true, "/l/e:1", ""}, {false, "/l/e:3/x", "mine"}},
             {"set", "/l/e:4", "theirs"}, -ESTALE, {{"/l/e:4", "theirs"}, {"/l/e:4/x", MISSING}}}),
    [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace
