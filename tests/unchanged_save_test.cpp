// SPDX-License-Identifier: MIT
// A save of the configuration when nothing changed since the process's last
// save or load writes nothing and syncs nothing; every kind of change, and
// every file that is not the one the process last wrote or read, is
// written.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device.h"

namespace {

// The file as a save of the stand-in writes it.
const std::string SAVED = "<?xml version=\"1.0\"?>\n<config>\n\t<system_mgr>\n\t\t<crond>\n\t\t\t<list>\n"
                          "\t\t\t\t<name>rtc</name>\n\t\t\t</list>\n\t\t</crond>\n\t</system_mgr>\n</config>\n";
// The same tree written by hand: a save would write it as above.
const std::string BY_HAND = "<config><system_mgr><crond><list><name>rtc</name></list></crond></system_mgr></config>";

struct Case {
    const char *name;
    std::vector<std::string> steps; // before the save looked at ("dbtool ..." runs as another program)
    bool written;
    const std::string *file = &SAVED; // the file before the steps (null: none)
};

std::string other(const std::string &commands)
{
    // A shell line: in a cross build the program needs the emulator named.
    std::string line;
    for (const std::string &word : device::for_target({device::helper("dbtool")}))
        line += word + " ";
    return line + commands;
}

std::vector<Case> cases()
{
    const std::string item = "/system_mgr/crond/list/name:1";
    return {
        {"LoadedNothingChanged", {"load"}, false},
        {"SavedNothingChanged", {"save"}, false},
        {"SavedThenOnlyRead", {"save", "load"}, false},
        {"SavedTwiceNothingChanged", {"save", "save"}, false},
        {"SetToANewValue", {"save", "set", item, "ddns"}, true},
        {"SetToTheValueItHolds", {"save", "set", item, "rtc"}, true},
        {"NodeAdded", {"save", "set", "/system_mgr/time", "on"}, true},
        {"NodeDeleted", {"save", "del", item}, true},
        {"ChangeOnTopOfAnotherProgramsSave", {"save", "set", "/system_mgr/time", "on",
                                              "shell", other("set /system_mgr/crond/list/name:2 smart save")}, true},
        {"AnotherProgramSaved", {"save", "shell", other("set /system_mgr/other 1 save")}, true},
        // The other program's own save with nothing changed writes nothing.
        {"AnotherProgramSavedNothing", {"save", "shell", other("save")}, false},
        {"AnotherProgramSavedTheSameTree", {"save", "shell", other("set " + item + " rtc save")}, true},
        {"ReplacedByOtherMeans", {"save", "replace", BY_HAND}, true},
        {"Removed", {"save", "remove"}, true},
        {"LoadedAFileWrittenByHand", {"load"}, true, &BY_HAND},
        {"LoadedNoFile", {"load"}, true, nullptr},
        {"SavedAfterACarriedOverChange", {"save", "set", "/system_mgr/time", "on",
                                          "shell", other("set /system_mgr/other 1 save"), "save"}, false},
        // What could not be carried over is refused once; the save after
        // it writes the tree it kept.
        {"SavedAfterARefusedSave", {"load", "set", item, "ddns",
                                    "shell", other("del " + item + " save"), "refused"}, true},
    };
}

struct Outcome {
    int result = 1, writes = -1, fsyncs = -1, renames = -1, same_file = -1;
};

Outcome run(const Case &c)
{
    if (c.file)
        device::write(device::CONFIG, *c.file, 0600);
    std::vector<std::string> command{device::helper("unchanged_save_helper")};
    command.insert(command.end(), c.steps.begin(), c.steps.end());
    std::string out;
    Outcome o;
    EXPECT_EQ(device::run(command, &out), 0);
    std::istringstream(out) >> o.result >> o.writes >> o.fsyncs >> o.renames >> o.same_file;
    return o;
}

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class UnchangedSave : public testing::TestWithParam<Case> {};

TEST_P(UnchangedSave, WritesOnlyWhatChanged)
{
    const Case &c = GetParam();
    const Outcome o = run(c);
    if (c.written) {
        EXPECT_EQ(o.result, 0);
        EXPECT_GT(o.writes, 0);
        EXPECT_GT(o.fsyncs, 0);
        EXPECT_GT(o.renames, 0);
        EXPECT_EQ(o.same_file, 0);
    } else {
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.writes, 0);
        EXPECT_EQ(o.fsyncs, 0);
        EXPECT_EQ(o.renames, 0);
        EXPECT_EQ(o.same_file, 1);
        EXPECT_NE(device::read(device::CONFIG), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, UnchangedSave, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

} // namespace
