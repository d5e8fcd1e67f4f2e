// The module writer and the crontab rebuild, against the stand-in database
// inside the device root.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <crond_schedule.h>
#include <xmldbc.h>

#include "device.h"
#include "schedule.h"

using testing::ElementsAre;

namespace {

const std::string &FIXED = device::FIXED_LINES;

void put(const std::string &path, const std::string &value)
{
    ASSERT_EQ(xml_set_str(path.c_str(), value.c_str()), 0) << path;
}

using schedule::list;
using schedule::render;

// Stores an item node by node: method, the given fields from "1" on, run.
void item(const std::string &module, int n, const std::vector<std::string> &fields, const std::string &run)
{
    const std::string base = "/system_mgr/crond/" + module + "/item:" + std::to_string(n) + "/";
    put(base + "method", "1");
    for (size_t f = 0; f < fields.size(); f++)
        put(base + std::to_string(f + 1), fields[f]);
    put(base + "run", run);
}

TEST(ModuleWriter, WritesItemsInIndexOrder)
{
    item("m", 1, {"0", "4", "*", "*", "3"}, "/usr/bin/backup --full");
    item("m", 2, {"*/10", "*", "*", "*", "*"}, "/usr/sbin/ddns-start&");
    item("m", 3, {"30", "2", "2", "*", "*"}, "a  b\tc %d 'q'");
    EXPECT_EQ(render("m"), "0 4 * * 3 /usr/bin/backup --full\n"
                           "*/10 * * * * /usr/sbin/ddns-start&\n"
                           "30 2 2 * * a  b\tc %d 'q'\n");
    ASSERT_EQ(xml_del("/system_mgr/crond/m/item:1"), 0);
    EXPECT_EQ(render("m"), "*/10 * * * * /usr/sbin/ddns-start&\n"
                           "30 2 2 * * a  b\tc %d 'q'\n");
}

TEST(ModuleWriter, NothingForAModuleWithoutItemsOrARefusedName)
{
    EXPECT_EQ(render("none"), "");
    EXPECT_EQ(do_module(nullptr, "m"), -1);
    FILE *out = std::fopen("/dev/null", "w");
    EXPECT_EQ(do_module(out, nullptr), -1);
    EXPECT_EQ(do_module(out, "a/b"), -1);
    EXPECT_EQ(do_module(out, "none"), 0);
    std::fclose(out);
}

TEST(ModuleWriter, ItemsThatCannotBeOneFaithfulLineAreLeftOut)
{
    const std::string cmd255(255, 'c');
    const std::vector<std::pair<std::vector<std::string>, std::string>> bad = {
        {{"", "*", "*", "*", "*"}, "empty minute"},
        {{"0", "*", "", "*", "*"}, "empty day"},
        {{"12345678", "*", "*", "*", "*"}, "eight bytes"},
        {{"0", "1 2", "*", "*", "*"}, "blank"},
        {{"0", "*", "*", "*", "\t1"}, "tab"},
        {{"0", "*", "*", "*", "1\n*"}, "line feed in a field"},
        {{"#0", "*", "*", "*", "*"}, "a comment"},
        {{"SHELL=x", "*", "*", "*", "*"}, "an assignment"},
        {{"0", "*", "*", "*", "*"}, ""},
        {{"0", "*", "*", "*", "*"}, std::string(256, 'c')},
        {{"0", "*", "*", "*", "*"}, "two\nlines"},
        {{"0", "*", "*", "*", "*"}, "carriage\rreturn"},
        {{"0", "*", "*", "*", "*"}, "joins the next line \\"},
        {{"0", "*", "*", "*"}, "four fields"},
    };
    int n = 1;
    item("m", n++, {"1,20,30", "*", "*", "*", "*"}, "first");
    for (const auto &[fields, run] : bad)
        item("m", n++, fields, run);
    item("m", n++, {"0", "*", "*", "*", "*"}, cmd255);
    put("/system_mgr/crond/m/item:" + std::to_string(n) + "/1", "5"); // no other node at all
    EXPECT_EQ(render("m"), "1,20,30 * * * * first\n0 * * * * " + cmd255 + "\n");
}

class Rebuild : public testing::Test {
protected:
    std::string crontab() { return device::read(device::CRONTAB); }
};

TEST_F(Rebuild, FragmentModulesInListOrderThenTheFixedLines)
{
    device::write(device::FRAGMENT, "# static\n0 1 * * * /bin/static\n");
    list({"b", "quota_monitor", "a", "Quota_monitor", "empty"});
    item("a", 1, {"0", "4", "*", "*", "3"}, "job a1");
    item("a", 2, {"5", "*", "*", "*", "*"}, "job a2");
    item("b", 1, {"0", "0", "1", "1", "*"}, "job b1");
    item("quota_monitor", 1, {"0", "0", "*", "*", "*"}, "never");
    item("Quota_monitor", 1, {"1", "1", "*", "*", "*"}, "rendered");
    item("unlisted", 1, {"1", "1", "*", "*", "*"}, "never either");

    EXPECT_EQ(LIB_do_ctc(), 0);
    EXPECT_EQ(crontab(), "# static\n0 1 * * * /bin/static\n"
                         "0 0 1 1 * job b1\n"
                         "0 4 * * 3 job a1\n"
                         "5 * * * * job a2\n"
                         "1 1 * * * rendered\n" +
                             FIXED);
    EXPECT_THAT(device::calls(), ElementsAre("killall <crond>", "crond"));
}

TEST_F(Rebuild, EmptyListGivesTheFragmentAndTheFixedLines)
{
    device::write(device::FRAGMENT, "0 1 * * * /bin/static\n");
    device::write(device::CRONTAB, "stale line\n");
    EXPECT_EQ(LIB_do_ctc(), 0);
    EXPECT_EQ(crontab(), "0 1 * * * /bin/static\n" + FIXED);
    EXPECT_THAT(device::calls(), ElementsAre("killall <crond>", "crond"));
    EXPECT_FALSE(device::exists(device::CONFIG)) << "a rebuild does not save";
}

TEST_F(Rebuild, MissingFragmentStillGivesATableOfModuleLines)
{
    list({"m"});
    item("m", 1, {"0", "4", "*", "*", "3"}, "X");
    testing::internal::CaptureStderr(); // cat complains about the fragment
    EXPECT_EQ(LIB_do_ctc(), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(crontab(), "0 4 * * 3 X\n" + FIXED);
}

TEST_F(Rebuild, ModulesPastPosition49AreRendered)
{
    std::vector<std::string> names;
    for (int i = 1; i <= 60; i++)
        names.push_back("m" + std::to_string(i));
    list(names);
    item("m60", 1, {"0", "1", "*", "*", "*"}, "sixtieth");
    EXPECT_EQ(LIB_do_ctc(), 0);
    EXPECT_EQ(crontab(), "0 1 * * * sixtieth\n" + FIXED);
}

TEST_F(Rebuild, TheResultIsTheRestartStatus)
{
    setenv("DEVICE_PROGRAM_EXIT_crond", "3", 1);
    const int r = LIB_do_ctc();
    EXPECT_TRUE(WIFEXITED(r));
    EXPECT_EQ(WEXITSTATUS(r), 3);
}

TEST_F(Rebuild, ACrontabThatCannotBeOpenedIsAFailureAndNoRestart)
{
    // A folder where the table should be: the shell's redirection and the
    // append both fail.
    ASSERT_EQ(std::system("mkdir /var/spool/cron/crontabs/root"), 0);
    testing::internal::CaptureStderr();
    EXPECT_LT(LIB_do_ctc(), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(device::calls().empty());
}

} // namespace
