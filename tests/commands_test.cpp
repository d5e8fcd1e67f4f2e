// SPDX-License-Identifier: MIT
// The job commands, end to end in the device root: tree, crontab, daemon
// restart, saved file and flash copy.
#include <cstdlib>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <crond_schedule.h>
#include <xmldbc.h>

#include "device.h"
#include "schedule.h"
#include "tree.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

using tree::get;
using tree::item;
using tree::items;
using tree::module_list;

// The tests call the add, delete and delete-all commands, then compare the tree in memory, the
// crontab, the log of programs run, and the saved file with its flash copy. Two helpers state the
// usual outcomes: the whole sequence ran, or nothing ran and no file appeared. Starting jobs are
// put straight into the tree, which logs no program, so the log shows the command under test
// alone. The crontabs compared here end in FIXED, after any job lines.
const std::string &FIXED = device::FIXED_LINES;
using schedule::printed;

// The whole log is compared, so it may hold the calls of one command only; a test that runs
// several must empty it before each.
void expect_restarted_saved_and_copied()
{
    EXPECT_EQ(device::calls(), schedule::JOB_COMMAND_PROGRAMS);
    ASSERT_TRUE(device::exists(device::CONFIG));
    EXPECT_EQ(device::read(device::FLASH_COPY), device::read(device::CONFIG));
}

// Usable only where the test has not saved the configuration itself; the JobDelete fixture does,
// and compares the file with before_ instead.
void expect_nothing_ran()
{
    EXPECT_THAT(device::calls(), IsEmpty());
    EXPECT_FALSE(device::exists(device::CRONTAB));
    EXPECT_FALSE(device::exists(device::CONFIG));
}

TEST(JobAdd, OneJobFromTheCallToTheFlashCopy)
{
    // The fragment's line comes out first in the crontab, ahead of the jobs.
    device::write(device::FRAGMENT, "0 1 * * * /bin/static\n");
    ASSERT_EQ(LIB_create_xml("1", "5", "*", "*", "*", "*", "earlier", "other"), 0);

    // The last three arguments are weekday, day and hour. No minute is passed, and 0 is stored:
    // the job becomes "0 4 * * 3", and the day of 0 is ignored.
    EXPECT_EQ(LIB_CROND_ADD(CROND_WEEKLY, "M", "X --flag", 3, 0, 4), 0);
    EXPECT_THAT(module_list(), ElementsAre("other", "M"));
    EXPECT_EQ(item("M", 1), "2|0|4|*|*|3|X --flag");
    EXPECT_EQ(device::read(device::CRONTAB), "0 1 * * * /bin/static\n5 * * * * earlier\n0 4 * * 3 X --flag\n" + FIXED);
    expect_restarted_saved_and_copied();
    std::string saved;
    // A separate program reads the value, so it comes from the saved file and not from this
    // process's tree.
    ASSERT_EQ(device::run({device::helper("dbtool"), "get", "/system_mgr/crond/M/item:1/run"}, &saved), 0);
    EXPECT_EQ(saved, "X --flag");
}

TEST(JobAdd, TheResultIsTheFlashCopyStatus)
{
    // The result is a wait status, not a plain exit code, so it has to be taken apart with
    // WIFEXITED and WEXITSTATUS before it equals 4.
    device::program_exits("access_mtd", 4);
    const int r = LIB_CROND_ADD(CROND_DAILY, "m", "job", 0, 0, 1);
    ASSERT_TRUE(WIFEXITED(r));
    EXPECT_EQ(WEXITSTATUS(r), 4);
}

TEST(JobAdd, EachTypeUsesOnlyItsOwnArguments)
{
    // Arguments a type ignores may be anything, even too long for a field.
    EXPECT_EQ(LIB_CROND_ADD(CROND_DAILY, "m", "daily", 123456789, -1234567, 5), 0);
    EXPECT_EQ(LIB_CROND_ADD(CROND_WEEKLY, "m", "weekly", 0, 99999999, 23), 0);
    EXPECT_EQ(LIB_CROND_ADD(CROND_MONTHLY, "m", "monthly", -99999999, 31, 0), 0);
    EXPECT_EQ(LIB_CROND_ADD(CROND_WEEKLY, "m", "sunday", 7, 0, 1), 0);
    // The first field is the stored type: 3 for daily, 2 for weekly, 1 for monthly. Ignored
    // arguments leave an asterisk, not the number passed.
    EXPECT_EQ(item("m", 1), "3|0|5|*|*|*|daily");
    EXPECT_EQ(item("m", 2), "2|0|23|*|*|0|weekly");
    EXPECT_EQ(item("m", 3), "1|0|0|31|*|*|monthly");
    // The tree keeps the 7 as it was given; only the crontab line turns it into 0.
    EXPECT_EQ(item("m", 4), "2|0|1|*|*|7|sunday");
    EXPECT_EQ(device::read(device::CRONTAB),
              "0 5 * * * daily\n0 23 * * 0 weekly\n0 0 31 * * monthly\n0 1 * * 0 sunday\n" + FIXED)
        << "Sunday is written 0, which every cron daemon reads";
}

TEST(JobAdd, ARefusedJobStillRebuildsSavesAndCopies)
{
    struct Case {
        int type, weekday, day, hour;
        const char *command;
    };
    // Each row has one bad argument among those its type uses, so the refusal can be laid to it.
    // The literals are split after \x01 and \x1f because a hex escape would take the following b
    // as another digit.
    const std::vector<Case> cases = {
        {CROND_DAILY, 0, 0, 24, "job"},        {CROND_WEEKLY, 8, 0, 1, "job"},    {CROND_MONTHLY, 0, 0, 1, "job"},
        {CROND_MONTHLY, 0, 32, 1, "job"},      {CROND_DAILY, 0, 0, -1, "job"},    {CROND_DAILY, 0, 0, 12345678, "job"},
        {CROND_WEEKLY, -1234567, 0, 1, "job"}, {CROND_DAILY, 0, 0, 1, "a\nb"},    {CROND_DAILY, 0, 0, 1, nullptr},
        {CROND_DAILY, 0, 0, 1, "ends \\"},
        // Bytes the configuration file cannot hold: control bytes, and UTF-8
        // that is overlong, a surrogate or a noncharacter.
        {CROND_DAILY, 0, 0, 1, "a\x01" "b"}, {CROND_DAILY, 0, 0, 1, "a\x1f" "b"}, {CROND_DAILY, 0, 0, 1, "\xc0\xaf"},
        {CROND_DAILY, 0, 0, 1, "\xe0\x80\xaf"}, {CROND_DAILY, 0, 0, 1, "\xe0\x83\xa9"}, {CROND_DAILY, 0, 0, 1, "\xed\xa0\x80"},
        {CROND_DAILY, 0, 0, 1, "\xef\xbf\xbe"},
    };
    for (const Case &c : cases) {
        // Each round starts with an empty log, or the calls of the round before would be counted
        // too.
        device::write(std::getenv("DEVICE_ROOT_LOG"), "");
        int r = -1;
        EXPECT_EQ(printed([&] { r = LIB_CROND_ADD(c.type, "m", c.command, c.weekday, c.day, c.hour); }),
                  "ERROR: input fail\n")
            << c.type << " " << c.weekday << " " << c.day << " " << c.hour;
        // The job's error is returned even though the flash copy ran after it.
        EXPECT_EQ(r, CROND_E_JOB);
        expect_restarted_saved_and_copied();
    }
    // Checked after all rounds: no refused job left an item, and the module was not listed for its
    // sake.
    EXPECT_EQ(items("m"), 0);
    EXPECT_THAT(module_list(), IsEmpty());
    EXPECT_EQ(device::read(device::CRONTAB), FIXED);
}

TEST(JobAdd, UnknownTypesAndRefusedModulesRunNothing)
{
    for (int type : {-1, 3, 100})
        EXPECT_NE(LIB_CROND_ADD(type, "m", "job", 0, 0, 1), 0) << type;
    // The cast gives the list one element type, which a bare nullptr would prevent. Slash, colon
    // and # have a meaning in tree paths, and "list" is the node that holds the module names.
    for (const char *module : {(const char *)nullptr, "", "a/b", "list", "x:1", "y#"})
        EXPECT_NE(LIB_CROND_ADD(CROND_DAILY, module, "job", 0, 0, 1), 0) << (module ? module : "null");
    expect_nothing_ran();
}

// Module rtc gets three items, two of them with "rtc" in the command, and module other gets one
// with the same command as rtc's first, to show that a delete stays within its module.
class JobDelete : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(LIB_create_xml("1", "32", "2", "*", "*", "*", "/usr/sbin/rtc -s", "rtc"), 0);
        ASSERT_EQ(LIB_create_xml("3", "30", "2", "2", "*", "*", "/usr/sbin/rtc -c", "rtc"), 0);
        ASSERT_EQ(LIB_create_xml("1", "0", "1", "*", "*", "*", "/usr/bin/keep", "rtc"), 0);
        ASSERT_EQ(LIB_create_xml("1", "0", "1", "*", "*", "*", "/usr/sbin/rtc -s", "other"), 0);
        // The stored count says 2 while there are three items, so a delete that went by it would
        // miss the last.
        ASSERT_EQ(xml_set_str("/system_mgr/crond/rtc/count", "2"), 0);
        ASSERT_EQ(xml_write_file(device::CONFIG), 0);
        before_ = device::read(device::CONFIG);
    }
    std::string before_;
};

TEST_F(JobDelete, RemovesEveryMatchAnywhereInTheCommand)
{
    // Items 1 and 2 match inside "/usr/sbin/rtc"; the third stays and moves up to number 1.
    EXPECT_EQ(LIB_CROND_DEL("rtc", "rtc"), 0);
    EXPECT_EQ(items("rtc"), 1);
    EXPECT_EQ(item("rtc", 1), "1|0|1|*|*|*|/usr/bin/keep");
    EXPECT_EQ(items("other"), 1);
    EXPECT_EQ(device::read(device::CRONTAB), "0 1 * * * /usr/bin/keep\n0 1 * * * /usr/sbin/rtc -s\n" + FIXED);
    expect_restarted_saved_and_copied();
}

TEST_F(JobDelete, AnEmptyPatternRemovesAllItemsButKeepsTheModuleListed)
{
    EXPECT_EQ(LIB_CROND_DEL("rtc", ""), 0);
    EXPECT_EQ(items("rtc"), 0);
    // Unlike LIB_CROND_DELALL, this leaves the module's name and its count node, still 2, in
    // place.
    EXPECT_THAT(module_list(), ElementsAre("rtc", "other"));
    EXPECT_EQ(get("/system_mgr/crond/rtc/count"), "2");
    expect_restarted_saved_and_copied();
}

TEST_F(JobDelete, MatchingIsCaseSensitive)
{
    EXPECT_EQ(LIB_CROND_DEL("rtc", "RTC"), 0);
    EXPECT_EQ(items("rtc"), 3);
    expect_restarted_saved_and_copied(); // no match still saves, rebuilds and copies
}

TEST_F(JobDelete, AListedModuleWithoutItemsStillSavesRebuildsAndCopies)
{
    // Names 1 and 2 are taken by rtc and other.
    ASSERT_EQ(xml_set_str("/system_mgr/crond/list/name:3", "bare"), 0);
    EXPECT_EQ(LIB_CROND_DEL("bare", "x"), 0);
    expect_restarted_saved_and_copied();
}

TEST_F(JobDelete, AnUnlistedModuleOrARefusedArgumentDoesNothingAtAll)
{
    // One byte over the longest pattern accepted, 255.
    const std::string pattern256(256, 'p');
    EXPECT_NE(LIB_CROND_DEL("absent", ""), 0);
    EXPECT_NE(LIB_CROND_DEL("RTC", ""), 0);
    EXPECT_NE(LIB_CROND_DEL("rtc", nullptr), 0);
    EXPECT_NE(LIB_CROND_DEL("rtc", pattern256.c_str()), 0);
    EXPECT_NE(LIB_CROND_DEL(nullptr, ""), 0);
    EXPECT_NE(LIB_CROND_DEL("list", ""), 0);
    EXPECT_THAT(device::calls(), IsEmpty());
    EXPECT_EQ(device::read(device::CONFIG), before_);
    EXPECT_EQ(items("rtc"), 3);
}

TEST(JobDeleteEmptyList, ReturnsZeroAndDoesNothingButRefusesBadArgumentsFirst)
{
    // With no module listed at all, an unlisted one gives 0; once others are listed, the same call
    // gives an error.
    EXPECT_EQ(LIB_CROND_DEL("rtc", "x"), 0);
    EXPECT_NE(LIB_CROND_DEL("rtc", nullptr), 0);
    EXPECT_NE(LIB_CROND_DEL("rtc", std::string(256, 'p').c_str()), 0);
    EXPECT_NE(LIB_CROND_DEL("", "x"), 0);
    expect_nothing_ran();
}

TEST(JobDeleteWindow, OnlyTheFirst255BytesOfACommandAreSearched)
{
    // 240 + 6 + 9 makes 255 bytes, with NEEDLE wholly inside the window; in late its final E is
    // byte 256, just outside.
    const std::string early = std::string(240, 'a') + "NEEDLE" + std::string(9, 'a');  // ends at 255
    const std::string late = std::string(250, 'a') + "NEEDLE";                         // ends at 256
    const std::string pattern255 = std::string(249, 'a') + "NEEDLE";
    for (const std::string &cmd : {early, late})
        ASSERT_EQ(xml_set_str(("/system_mgr/crond/w/item:" + std::to_string(items("w") + 1) + "/run").c_str(),
                              cmd.c_str()),
                  0);
    // The items were written straight into the tree, so the module must be listed by hand; with an
    // empty list the delete would return 0 and do nothing.
    ASSERT_EQ(xml_set_str("/system_mgr/crond/list/name:1", "w"), 0);
    EXPECT_EQ(LIB_CROND_DEL("w", "NEEDLE"), 0);
    EXPECT_EQ(items("w"), 1);
    EXPECT_EQ(get("/system_mgr/crond/w/item:1/run"), late);
    // The pattern does occur in late, from byte 2 to byte 256, but the window cuts off its last
    // byte, so the item stays.
    EXPECT_EQ(LIB_CROND_DEL("w", pattern255.c_str()), 0); // a pattern of 255 bytes is fine
    EXPECT_EQ(items("w"), 1);
}

TEST(JobDeleteAll, RemovesTheModuleRebuildsSavesAndCopies)
{
    ASSERT_EQ(LIB_create_xml("1", "0", "1", "*", "*", "*", "job", "a"), 0);
    ASSERT_EQ(LIB_create_xml("1", "0", "2", "*", "*", "*", "job", "b"), 0);
    ASSERT_EQ(xml_set_str("/system_mgr/crond/a/count", "1"), 0);
    EXPECT_EQ(LIB_CROND_DELALL("a"), 0);
    EXPECT_THAT(module_list(), ElementsAre("b"));
    // The count node was set above to show that the whole subtree goes, not only the items.
    EXPECT_EQ(xml_get_int("/system_mgr/crond/a#"), 0);
    EXPECT_EQ(device::read(device::CRONTAB), "0 2 * * * job\n" + FIXED);
    expect_restarted_saved_and_copied();
}

TEST(JobDeleteAll, AnUnlistedModuleStillLosesItsSubtree)
{
    // Only the subtree is made, with no entry in the list; LIB_CROND_DEL does nothing for such a
    // module.
    ASSERT_EQ(xml_set_str("/system_mgr/crond/ghost/item:1/run", "x"), 0);
    EXPECT_EQ(LIB_CROND_DELALL("ghost"), 0);
    EXPECT_EQ(xml_get_int("/system_mgr/crond/ghost#"), 0);
    expect_restarted_saved_and_copied();
}

TEST(JobDeleteAll, ARefusedNameRunsNothing)
{
    for (const char *module : {(const char *)nullptr, "", "list", "a/b"})
        EXPECT_NE(LIB_CROND_DELALL(module), 0);
    expect_nothing_ran();
}

} // namespace
