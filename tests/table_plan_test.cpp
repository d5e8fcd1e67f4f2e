// SPDX-License-Identifier: MIT
// The rulebook's plan of the table a rebuild writes, and its removal match:
// the two rules crondctl takes from the library so that "crontab --check"
// and "delete"'s count cannot drift from what the library does.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <crond_device.h>

#include "removal.h"
#include "table_plan.h"

namespace {

// A sink that notes each call, with a module list it is given; an entry of
// UNREADABLE stands for one the sink cannot read.
constexpr char UNREADABLE[] = "\x01unreadable";

struct Journal {
    std::vector<std::string> list;
    bool fragment_ok = true;
    std::vector<std::string> calls;

    bool fragment()
    {
        calls.push_back("fragment");
        return fragment_ok;
    }
    bool entry(int k, char (&name)[crond::PLAN_NAME_BYTES])
    {
        const std::string &e = list.at(static_cast<size_t>(k) - 1);
        if (e == UNREADABLE || e.size() >= sizeof name)
            return false;
        std::memcpy(name, e.c_str(), e.size() + 1);
        return true;
    }
    void module(const char *name) { calls.push_back(std::string("module ") + name); }
    bool fixed(const char *lines)
    {
        calls.push_back(std::string("fixed ") + lines);
        return true;
    }
};

const std::string FIXED = std::string("fixed ") + CROND_FIXED_CRONTAB_LINES;

TEST(TablePlan, FragmentThenRenderedModulesInListOrderThenTheFixedLines)
{
    Journal j;
    j.list = {"b", CROND_QUOTA_MODULE, "a", "Quota_monitor", UNREADABLE, "a/b", CROND_LIST_NODE, "", "a"};
    EXPECT_TRUE(crond::write_table_plan(j, static_cast<int>(j.list.size())));
    // quota_monitor is the one listed module never rendered (its name
    // compared exactly); entries that cannot be read or are no module name
    // are passed over; a module listed twice is rendered twice, as listed.
    const std::vector<std::string> expected = {"fragment", "module b", "module a", "module Quota_monitor",
                                               "module a", FIXED};
    EXPECT_EQ(j.calls, expected);
}

TEST(TablePlan, AnEmptyListGivesTheFragmentAndTheFixedLines)
{
    Journal j;
    EXPECT_TRUE(crond::write_table_plan(j, 0));
    EXPECT_EQ(j.calls, (std::vector<std::string>{"fragment", FIXED}));
}

TEST(TablePlan, AFragmentThatCannotBeHadStopsThePlan)
{
    Journal j;
    j.list = {"a"};
    j.fragment_ok = false;
    EXPECT_FALSE(crond::write_table_plan(j, 1));
    EXPECT_EQ(j.calls, (std::vector<std::string>{"fragment"}));
}

TEST(TablePlan, ANameAsLongAsAModuleNameMayBeIsRenderedOneLongerIsNot)
{
    Journal j;
    const std::string longest(CROND_MODULE_NAME_MAX, 'm');
    j.list = {longest, longest + "m"};
    EXPECT_TRUE(crond::write_table_plan(j, 2));
    EXPECT_EQ(j.calls, (std::vector<std::string>{"fragment", "module " + longest, FIXED}));
}

TEST(TablePlan, WhichListEntriesRender)
{
    EXPECT_TRUE(crond::module_renders("rtc"));
    EXPECT_TRUE(crond::module_renders("quota_monitor2"));
    EXPECT_FALSE(crond::module_renders(CROND_QUOTA_MODULE));
    EXPECT_FALSE(crond::module_renders(""));
    EXPECT_FALSE(crond::module_renders("a/b"));
    EXPECT_FALSE(crond::module_renders(CROND_LIST_NODE));
}

struct Removal {
    const char *name;
    std::string command;
    bool missing; // the item has no command node
    std::string pattern;
    bool matches;
};

// "abc", LONG_TAIL and "end" fill the searched bytes exactly.
const std::string LONG_TAIL = std::string(CROND_COMMAND_MAX - 6, 'x');

const Removal REMOVALS[] = {
    {"word_inside", "/usr/bin/backup --full", false, "backup", true},
    {"whole_command", "/usr/bin/backup", false, "/usr/bin/backup", true},
    {"absent", "/usr/bin/backup", false, "restore", false},
    {"case_differs", "/usr/bin/backup", false, "Backup", false},
    {"longer_than_command", "ab", false, "abc", false},
    {"empty_takes_all", "/usr/bin/backup", false, "", true},
    {"empty_takes_empty", "", false, "", true},
    {"missing_as_empty", "", true, "", true},
    {"missing_matches_no_word", "", true, "a", false},
    // The search ends at byte 255: a pattern that ends there is found, one
    // that crosses it or lies past it is not.
    {"ends_at_the_last_searched_byte", "abc" + LONG_TAIL + "end", false, "xend", true},
    {"crosses_the_end", "abc" + LONG_TAIL + "end!", false, "end!", false},
    {"past_the_end", "abc" + LONG_TAIL + "end" + "tail", false, "tail", false},
    {"at_the_start_of_a_long_one", "abc" + LONG_TAIL + "end" + "tail", false, "abc", true},
};

class RemovalMatch : public testing::TestWithParam<Removal> {};

TEST_P(RemovalMatch, IsTheLibrarysSearchOfTheFirstBytes)
{
    const Removal &r = GetParam();
    EXPECT_EQ(crond::removal_matches(r.missing ? nullptr : r.command.c_str(), r.pattern.c_str()), r.matches);
}

INSTANTIATE_TEST_SUITE_P(Cases, RemovalMatch, testing::ValuesIn(REMOVALS),
                         [](const testing::TestParamInfo<Removal> &i) { return std::string(i.param.name); });

TEST(RemovalMatch, ANullPatternMatchesNothing)
{
    EXPECT_FALSE(crond::removal_matches("/usr/bin/backup", nullptr));
}

} // namespace
