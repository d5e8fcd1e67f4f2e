// SPDX-License-Identifier: MIT
// What makes a change survive a power cut, seen from inside the program:
// the rebuild's file operations in their order (the kill-only tests lose no
// page cache, so only the order shows a missing sync), and the saves of a
// job command failing in turn, with the result it gives and the flash copy
// it makes or not.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <crond_schedule.h>
#include <xmldbc.h>

#include "device.h"
#include "schedule.h"
#include "steps/steps_journal.h"

using testing::Contains;
using testing::Not;

namespace {

void item(const std::string &module, int n, const std::string &hour, const std::string &run)
{
    const std::string base = "/system_mgr/crond/" + module + "/item:" + std::to_string(n) + "/";
    const std::pair<const char *, std::string> nodes[] = {{"method", "1"}, {"1", "0"}, {"2", hour}, {"3", "*"},
                                                          {"4", "*"},      {"5", "*"}, {"run", run}};
    for (const auto &[node, value] : nodes)
        ASSERT_EQ(xml_set_str((base + node).c_str(), value.c_str()), 0);
}

// The new table is written whole and synced before it is renamed over the
// table, and the folder is synced after the rename: otherwise a power cut
// may leave root's crontab empty or the old one after a call that said it
// was replaced.
TEST(DurableSteps, ARebuildSyncsTheNewTableBeforeTheRenameAndTheFolderAfter)
{
    device::write(device::FRAGMENT, "0 1 * * * /usr/sbin/static.sh\n");
    schedule::list({"backup", "media"});
    for (int i = 1; i <= 40; i++)
        item(i % 2 ? "backup" : "media", (i + 1) / 2, std::to_string(i % 24), "/usr/bin/job-" + std::to_string(i));

    steps_journal_start();
    ASSERT_EQ(LIB_do_ctc(), 0);
    const std::string journal = steps_journal_stop();
    const std::vector<std::string> calls = device::lines_of(journal);
    const auto first = [&](const std::string &call) {
        const auto it = std::find(calls.begin(), calls.end(), call);
        EXPECT_NE(it, calls.end()) << call << " in\n" << journal;
        return it - calls.begin();
    };
    const auto last_write = std::find(calls.rbegin(), calls.rend(), "write new-table");
    ASSERT_NE(last_write, calls.rend()) << journal;
    const auto written = calls.rend() - last_write - 1;

    EXPECT_EQ(first("create new-table"), 0) << journal;
    EXPECT_LT(written, first("flush new-table")) << journal;
    EXPECT_LT(first("flush new-table"), first("fsync new-table")) << journal;
    EXPECT_LT(first("fsync new-table"), first("close new-table")) << journal;
    EXPECT_LT(first("close new-table"), first("rename new-table table")) << journal;
    EXPECT_LT(first("rename new-table table"), first("fsync folder")) << journal;
    EXPECT_EQ(calls.back(), "fsync folder") << journal;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "fsync new-table"), 1) << journal;
    EXPECT_THAT(calls, Not(Contains(testing::StartsWith("write table")))) << "the live table is never written";

    const std::string table = device::read(device::CRONTAB);
    EXPECT_EQ(table.substr(0, 31), "0 1 * * * /usr/sbin/static.sh\n0");
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 1 + 40 + 2);
}

enum class Op { add, del, delete_all };

struct Saves {
    Op op;
    const char *script; // each save of the command: '+' saved, '-' failed
    int result;
    bool flash_copy;    // made
    bool change_saved;  // in the file after the command
};

const char *name_of(Op op)
{
    return op == Op::add ? "Add" : op == Op::del ? "Delete" : "DeleteAll";
}

// A job command's result says whether the change reached the file (one
// save that succeeded is enough), and only a file that its last save wrote
// goes to flash: after a failed save the file may not hold what the
// command made.
const Saves SAVES[] = {
    {Op::add, "++", 0, true, true},
    {Op::add, "+-", CROND_E_FLASH, false, true},
    {Op::add, "-+", 0, true, true},
    {Op::add, "--", CROND_E_SAVE, false, false},
    {Op::delete_all, "++", 0, true, true},
    {Op::delete_all, "+-", CROND_E_FLASH, false, true},
    {Op::delete_all, "-+", 0, true, true},
    {Op::delete_all, "--", CROND_E_SAVE, false, false},
    {Op::del, "+", 0, true, true},
    {Op::del, "-", CROND_E_SAVE, false, false},
};

std::string name_of(const Saves &s)
{
    std::string name = name_of(s.op);
    for (const char *c = s.script; *c; c++)
        name += *c == '+' ? "Saved" : "Failed";
    return name;
}

void PrintTo(const Saves &s, std::ostream *out)
{
    *out << name_of(s);
}

class JobCommandSaves : public testing::TestWithParam<Saves> {};

TEST_P(JobCommandSaves, TheResultAndTheFlashCopyFollowTheSaves)
{
    const Saves &s = GetParam();
    ASSERT_EQ(LIB_CROND_ADD(CROND_DAILY, "m", "/bin/keep", 0, 0, 1), 0);
    const std::string config = device::read(device::CONFIG), flash = device::read(device::FLASH_COPY);
    device::write(std::getenv("DEVICE_ROOT_LOG"), "");

    steps_saves_play(s.script);
    int r = 0;
    switch (s.op) {
    case Op::add: r = LIB_CROND_ADD(CROND_DAILY, "m", "/bin/new", 0, 0, 2); break;
    case Op::del: r = LIB_CROND_DEL("m", "keep"); break;
    case Op::delete_all: r = LIB_CROND_DELALL("m"); break;
    }
    EXPECT_EQ(steps_saves_made(), static_cast<int>(std::strlen(s.script)));
    steps_saves_play("");
    EXPECT_EQ(r, s.result);

    const std::string now = device::read(device::CONFIG);
    const bool changed = s.op == Op::add ? now.find("/bin/new") != std::string::npos
                                         : now.find("/bin/keep") == std::string::npos;
    EXPECT_EQ(changed, s.change_saved);
    if (!s.change_saved) {
        EXPECT_EQ(now, config);
    }
    const std::vector<std::string> calls = device::calls();
    const std::string copy = schedule::JOB_COMMAND_PROGRAMS.back();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), copy), s.flash_copy ? 1 : 0);
    EXPECT_EQ(device::read(device::FLASH_COPY), s.flash_copy ? now : flash);
    // The crontab was rebuilt whatever the saves gave.
    EXPECT_EQ(device::read(device::CRONTAB).find(s.op == Op::add ? "/bin/new" : "/bin/keep") != std::string::npos,
              s.op == Op::add);
}

INSTANTIATE_TEST_SUITE_P(Scripts, JobCommandSaves, testing::ValuesIn(SAVES),
                         [](const testing::TestParamInfo<Saves> &i) { return name_of(i.param); });

} // namespace
