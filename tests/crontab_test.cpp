// SPDX-License-Identifier: MIT
// The module writer and the crontab rebuild, against the stand-in database
// inside the device root.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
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

// A command is judged whole, at every length: a '#' or a line break at any
// of its bytes leaves the item out, also in the last bytes of a long one,
// which the writer looks at apart from the words before them.
TEST(ModuleWriter, AHashOrALineBreakAtAnyByteOfACommandLeavesTheItemOut)
{
    int n = 1;
    std::string expected;
    for (const size_t length : {1, 7, 8, 9, 15, 16, 17, 23, 24, 25, 200, 255}) {
        const std::string fine(length, 'c');
        item("m", n, {"0", "1", "*", "*", "*"}, fine);
        expected += "0 1 * * * " + fine + "\n";
        n++;
        for (size_t at = 0; at < length; at++) {
            for (const char bad : {'#', '\n', '\r'}) {
                std::string command = fine;
                command[at] = bad;
                item("m", n++, {"0", "1", "*", "*", "*"}, command);
            }
        }
    }
    EXPECT_EQ(render("m"), expected);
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
    testing::internal::CaptureStderr();
    EXPECT_EQ(LIB_do_ctc(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no complaint about the missing fragment";
    EXPECT_EQ(crontab(), "0 4 * * 3 X\n" + FIXED);
}

TEST_F(Rebuild, AFragmentWithoutALastLineEndKeepsItsLastJobApart)
{
    device::write(device::FRAGMENT, "0 1 * * * /usr/sbin/static.sh");
    list({"m"});
    item("m", 1, {"0", "3", "*", "*", "0"}, "/usr/bin/backup");
    EXPECT_EQ(LIB_do_ctc(), 0);
    EXPECT_EQ(crontab(), "0 1 * * * /usr/sbin/static.sh\n0 3 * * 0 /usr/bin/backup\n" + FIXED);
}

// Any user who could write root's crontab could run commands as root.
TEST_F(Rebuild, TheTableIsRootsAloneWhateverTheUmask)
{
    umask(0);
    device::write(device::CRONTAB, "* * * * * anything\n", 0666);
    device::write(device::FRAGMENT, "0 1 * * * /bin/static\n", 0666);
    EXPECT_EQ(LIB_do_ctc(), 0);
    struct stat st;
    ASSERT_EQ(stat(device::CRONTAB, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(crontab(), "0 1 * * * /bin/static\n" + FIXED);
    EXPECT_THAT(device::list_dir("/var/spool/cron/crontabs"), ElementsAre("root"));
}

// A umask can take bits from the mode a new file is made with: the table's
// mode is set whole, never left to the caller.
TEST_F(Rebuild, TheTableGetsModeSixHundredUnderAnyUmask)
{
    for (const mode_t mask : {0022, 0077, 0277, 0777}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        const mode_t before = umask(mask);
        EXPECT_EQ(LIB_do_ctc(), 0);
        umask(before);
        struct stat st;
        ASSERT_EQ(stat(device::CRONTAB, &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(crontab(), FIXED);
    }
}

// The daemon must read the old table or the whole new one: a rebuild that
// cannot write all of it changes nothing and restarts nothing.
TEST_F(Rebuild, ATableThatCannotBeWrittenWholeLeavesTheOldOne)
{
    const std::string old = "0 1 * * * /bin/old\n";
    struct Case {
        const char *what;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"a full folder",
         [] {
             // One page: the old table fits, the new one does not.
             ASSERT_EQ(mount("full", "/var/spool/cron/crontabs", "tmpfs", 0, "size=4k"), 0) << std::strerror(errno);
             std::vector<std::string> names;
             for (int i = 1; i <= 100; i++) {
                 names.push_back("m" + std::to_string(i));
                 item(names.back(), 1, {"0", "1", "*", "*", "*"}, "/usr/bin/a-job-long-enough-to-fill-the-page");
             }
             list(names);
         }},
        {"a fragment that cannot be read", [] { ASSERT_EQ(mkdir(device::FRAGMENT, 0755), 0); }},
        // There, but no open reaches it: not the same as no fragment.
        {"a fragment that cannot be opened", [] { ASSERT_EQ(symlink(device::FRAGMENT, device::FRAGMENT), 0); }},
        {"a folder in the table's place", [] { ASSERT_EQ(mkdir(device::CRONTAB, 0755), 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(std::system("umount -q /var/spool/cron/crontabs 2>/dev/null; rm -rf /var/spool/cron/crontabs/* "
                              "/var/spool/cron/crontabs/.[!.]* /usr/local/modules/files/*"),
                  0);
        c.make();
        struct stat st;
        const bool table_is_a_file = stat(device::CRONTAB, &st) != 0 || S_ISREG(st.st_mode);
        if (table_is_a_file)
            device::write(device::CRONTAB, old, 0600);
        const size_t calls = device::calls().size();
        EXPECT_EQ(LIB_do_ctc(), CROND_E_CRONTAB);
        EXPECT_EQ(LIB_CROND_ADD(CROND_DAILY, "added", "/bin/job", 0, 0, 1), CROND_E_CRONTAB);
        if (table_is_a_file) {
            EXPECT_EQ(crontab(), old);
        }
        EXPECT_THAT(device::list_dir("/var/spool/cron/crontabs"), ElementsAre("root")) << "no new file is left";
        // The job command still saves and copies to flash, without a restart.
        const std::vector<std::string> after = device::calls();
        EXPECT_THAT(std::vector<std::string>(after.begin() + static_cast<long>(calls), after.end()),
                    ElementsAre(schedule::JOB_COMMAND_PROGRAMS.back()));
    }
}

// A rebuild killed before its rename leaves its new file; the next one
// removes it, and never lets it reach the daemon.
TEST_F(Rebuild, WhatARebuildThatDiedLeftIsRemoved)
{
    device::write("/var/spool/cron/crontabs/" CROND_CRONTAB_NEW_PREFIX "4242", "* * * * * half a tab");
    device::write("/var/spool/cron/crontabs/" CROND_CRONTAB_NEW_PREFIX "1", "");
    device::write("/var/spool/cron/crontabs/other", "kept\n");
    EXPECT_EQ(LIB_do_ctc(), 0);
    EXPECT_THAT(device::list_dir("/var/spool/cron/crontabs"), testing::UnorderedElementsAre("root", "other"));
    EXPECT_EQ(crontab(), FIXED);
}

// Each operation that rebuilds removes what dead rebuilds left only while it
// holds the lock file: without one, another rebuild may be writing its new
// table at that moment.  REMOVED: whether each operation must remove it.
void each_rebuild_with_a_leftover(bool removed)
{
    const std::string other = "/var/spool/cron/crontabs/" CROND_CRONTAB_NEW_PREFIX "4242";
    const struct {
        const char *what;
        std::function<int()> call;
    } operations[] = {
        {"LIB_do_ctc", [] { return LIB_do_ctc(); }},
        {"LIB_CROND_ADD", [] { return LIB_CROND_ADD(CROND_DAILY, "m", "/bin/job", 0, 0, 3); }},
        {"LIB_CROND_DEL", [] { return LIB_CROND_DEL("m", "no such job"); }},
        {"LIB_CROND_DELALL", [] { return LIB_CROND_DELALL("m"); }},
    };
    for (const auto &op : operations) {
        SCOPED_TRACE(op.what);
        device::write(other, "* * * * * half a tab");
        (void)op.call();
        EXPECT_EQ(device::exists(other), !removed);
        EXPECT_EQ(device::exists(CROND_LOCK_PATH), removed);
        unlink(other.c_str());
    }
}

TEST_F(Rebuild, EveryRebuildHoldingTheLockFileRemovesTheNewTablesOfDeadOnes)
{
    each_rebuild_with_a_leftover(true);
}

TEST_F(Rebuild, NoRebuildWithoutALockFileRemovesAnotherRebuildsNewTable)
{
    ASSERT_EQ(mount(nullptr, "/etc/NAS_CFG", nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
    each_rebuild_with_a_leftover(false);
}

// Where no lock file can exist, no rebuild removes the dead ones' files
// first; one left under this process's own name (a process that had its id
// before) must still never reach the table, nor lead it elsewhere.
TEST_F(Rebuild, ALeftoverUnderItsOwnNameWithoutALockFileNeverReachesTheTable)
{
    const std::string own = std::string("/var/spool/cron/crontabs/" CROND_CRONTAB_NEW_PREFIX) +
                            std::to_string(getpid());
    const std::string elsewhere = "/usr/local/config/kept";
    std::string dead;
    while (dead.size() < 1900)
        dead += "* * * * * /usr/bin/a-dead-writers-line\n";
    struct Case {
        const char *what;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"a file longer than the new table", [&] { device::write(own, dead, 0600); }},
        {"a link to a file elsewhere", [&] { ASSERT_EQ(symlink(elsewhere.c_str(), own.c_str()), 0); }},
    };
    ASSERT_EQ(mount(nullptr, "/etc/NAS_CFG", nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        device::write(elsewhere, dead, 0600);
        c.make();
        EXPECT_EQ(LIB_do_ctc(), 0);
        EXPECT_EQ(crontab(), FIXED);
        EXPECT_EQ(device::read(elsewhere), dead);
        EXPECT_THAT(device::list_dir("/var/spool/cron/crontabs"), ElementsAre("root"));
        ASSERT_FALSE(device::exists(CROND_LOCK_PATH)) << "the rebuild must run without a lock file";
    }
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
    device::program_exits("crond", 3);
    const int r = LIB_do_ctc();
    EXPECT_TRUE(WIFEXITED(r));
    EXPECT_EQ(WEXITSTATUS(r), 3);
}


} // namespace
