// SPDX-License-Identifier: MIT
// The job commands when a step fails: each failure is reported, as the
// library's result and as crondctl's exit status and message, and none of
// them spreads: no unreadable or unsaved file reaches flash, and no tree
// that could not be read empties the crontab.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <crond_schedule.h>

#include "device.h"

using testing::HasSubstr;
using testing::StartsWith;

namespace {

// Each value is one way for a job command to go wrong. inject() puts most of them in place;
// full_folder also needs the small mount SetUp() makes beforehand, and refused_job comes only from
// the arguments in call_library() and call_crondctl(). A new value needs a name, an injection,
// rows in CASES and, if it can go away, a step that lifts it in the retry test.
enum class Fault { unreadable_file, read_only_folder, full_folder, refused_job, failing_crond, no_crontab_folder,
                   failing_flash_copy, short_flash_copy };
enum class Op { add, del, delete_all };

// One fault met by one operation, with the outcome expected from both entrances: the library
// called in this process, and crondctl run as a program.
struct Case {
    Fault fault;
    Op op;
    int result;          // the library's result
    int exit;            // crondctl's status
    const char *message; // in crondctl's one line
};

// The names end up in the test names, where gtest takes only letters, digits and underscores and
// wants no duplicates.
const char *name_of(Fault f)
{
    switch (f) {
    case Fault::unreadable_file: return "UnreadableFile";
    case Fault::read_only_folder: return "ReadOnlyFolder";
    case Fault::full_folder: return "FullFolder";
    case Fault::refused_job: return "RefusedJob";
    case Fault::failing_crond: return "FailingCrond";
    case Fault::no_crontab_folder: return "NoCrontabFolder";
    case Fault::failing_flash_copy: return "FailingFlashCopy";
    case Fault::short_flash_copy: return "ShortFlashCopy";
    }
    return "";
}

const char *name_of(Op op)
{
    return op == Op::add ? "Add" : op == Op::del ? "Delete" : "DeleteAll";
}

// A wait status keeps the exit code in its second byte, so "exit 1" arrives as 256, not 1. The
// library hands it on unchanged, while crondctl's message shows the decoded 1.
constexpr int FLASH_COPY_EXIT_1 = 1 << 8; // system()'s status of "exit 1"
constexpr char TREE[] = "the configuration /etc/NAS_CFG/config.xml could not be read or changed";
constexpr char SAVE[] = "saving the configuration /etc/NAS_CFG/config.xml failed; it was not copied to flash";
constexpr char RESTART[] = "the crontab was written, but restarting the cron daemon failed";
// This is message text; the table itself is device::CRONTAB.
constexpr char CRONTAB[] = "the crontab /var/spool/cron/crontabs/root was not rebuilt";
constexpr char FLASH[] = "copying the configuration to flash exited with status 1";
constexpr char SHORT_FLASH[] = "came out shorter than the saved file";

// The exit statuses follow how far the command got: 1 for a refused job, 4 when the change did not
// reach the file, 5 when it is stored but a later step failed. A refused job has only an add row,
// since the deletes pass neither an hour nor a command line to refuse.
const std::vector<Case> CASES = {
    {Fault::unreadable_file, Op::add, CROND_E_TREE, 4, TREE},
    {Fault::unreadable_file, Op::del, CROND_E_TREE, 4, TREE},
    {Fault::unreadable_file, Op::delete_all, CROND_E_TREE, 4, TREE},
    {Fault::read_only_folder, Op::add, CROND_E_SAVE, 4, SAVE},
    {Fault::read_only_folder, Op::del, CROND_E_SAVE, 4, SAVE},
    {Fault::read_only_folder, Op::delete_all, CROND_E_SAVE, 4, SAVE},
    {Fault::full_folder, Op::add, CROND_E_SAVE, 4, SAVE},
    {Fault::full_folder, Op::del, CROND_E_SAVE, 4, SAVE},
    {Fault::full_folder, Op::delete_all, CROND_E_SAVE, 4, SAVE},
    {Fault::refused_job, Op::add, CROND_E_JOB, 1, "the job was refused: the command ends with a backslash"},
    {Fault::failing_crond, Op::add, CROND_E_RESTART, 5, RESTART},
    {Fault::failing_crond, Op::del, CROND_E_RESTART, 5, RESTART},
    {Fault::failing_crond, Op::delete_all, CROND_E_RESTART, 5, RESTART},
    {Fault::no_crontab_folder, Op::add, CROND_E_CRONTAB, 5, CRONTAB},
    {Fault::no_crontab_folder, Op::del, CROND_E_CRONTAB, 5, CRONTAB},
    {Fault::no_crontab_folder, Op::delete_all, CROND_E_CRONTAB, 5, CRONTAB},
    {Fault::failing_flash_copy, Op::add, FLASH_COPY_EXIT_1, 5, FLASH},
    {Fault::failing_flash_copy, Op::del, FLASH_COPY_EXIT_1, 5, FLASH},
    {Fault::failing_flash_copy, Op::delete_all, FLASH_COPY_EXIT_1, 5, FLASH},
    // A flash copy that says it is done with the file cut short midway.
    {Fault::short_flash_copy, Op::add, CROND_E_FLASH, 5, SHORT_FLASH},
    {Fault::short_flash_copy, Op::del, CROND_E_FLASH, 5, SHORT_FLASH},
    {Fault::short_flash_copy, Op::delete_all, CROND_E_FLASH, 5, SHORT_FLASH},
};

// gtest finds this by argument-dependent lookup; without it a failing case would be printed as raw
// bytes.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << name_of(c.fault) << " " << name_of(c.op);
}

// What the device holds before the failing command: one job of "m" in the
// tree, the crontab, the saved file and its copy on flash.
struct Before {
    std::string config, crontab, flash;
};

// The list is taken by value so that the program can be put in front without changing the
// caller's.
device::Result crondctl(std::vector<std::string> args)
{
    args.insert(args.begin(), CRONDCTL);
    return device::run_captured(args);
}

class FailedStep : public testing::TestWithParam<Case> {
protected:
    // The world is made by another process, so that this one first loads
    // the configuration after the fault, as a device program started then.
    void SetUp() override
    {
        // The mount has to come before the first add: made later, it would hide the configuration
        // just written. Its small size lets fill() use it up quickly.
        if (GetParam().fault == Fault::full_folder) {
            ASSERT_EQ(mount("failed-step", "/etc/NAS_CFG", "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
        }
        device::write(device::FRAGMENT, "0 0 * * * /bin/static\n");
        // The deletes later name this job "keep", the last part of its command's path.
        ASSERT_EQ(crondctl({"add", "daily", "m", "/bin/keep", "--hour", "1"}).status, 0);
        // Read after the add has succeeded and before the fault, so these are the good states to
        // compare with.
        before_ = {device::read(device::CONFIG), device::read(device::CRONTAB), device::read(device::FLASH_COPY)};
        // The setup's own add has run programs too; the log is emptied so that they do not count
        // as calls of the failing command.
        device::write(std::getenv("DEVICE_ROOT_LOG"), "");
        inject(GetParam().fault);
    }

    // A failed ASSERT here only leaves this function. That is enough because SetUp() calls it
    // last, and gtest skips the test body after a fatal failure in SetUp().
    void inject(Fault f)
    {
        switch (f) {
        case Fault::unreadable_file:
            // As a torn write of another tool leaves it.
            device::write(device::CONFIG, "<config><broken");
            // The file must stay as the fault left it, so the broken text replaces the good one as
            // the state to compare with.
            before_.config = device::read(device::CONFIG);
            break;
        case Fault::read_only_folder:
            // A remount changes the flags of an existing mount, so the folder must already be a
            // mount point. The file stays readable: the tree loads and only the save fails.
            ASSERT_EQ(mount(nullptr, "/etc/NAS_CFG", nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
                << std::strerror(errno);
            break;
        case Fault::full_folder:
            fill("/etc/NAS_CFG/filler");
            break;
        case Fault::refused_job:
            break;
        case Fault::failing_crond:
            device::program_exits("crond", 1);
            break;
        case Fault::no_crontab_folder:
            // A fresh folder over the crontabs' parent hides them.
            ASSERT_EQ(mount("failed-step", "/var/spool/cron", "tmpfs", 0, nullptr), 0) << std::strerror(errno);
            break;
        case Fault::failing_flash_copy:
            device::program_exits("access_mtd", 1);
            break;
        case Fault::short_flash_copy:
            // Half the file, and success.
            device::write("/run/device-programs/bin/access_mtd",
                          std::string("#!/bin/sh\nsize=$(wc -c <") + device::CONFIG + ")\nhead -c $((size / 2)) " +
                              device::CONFIG + " >" + device::FLASH_COPY + "\n",
                          0755);
            break;
        }
    }

    static void fill(const std::string &path)
    {
        FILE *f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        const std::string block(4096, 'x');
        // fwrite() may succeed into the stream's buffer although the disk is full, so each block
        // is flushed to bring the error out. A 64 KiB mount has room for at most 16 blocks of 4096
        // bytes, less what the configuration takes.
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
        }
        std::fclose(f);
    }

    int call_library() const
    {
        // Hours run from 0 to 23, so 24 is the first one the library has to refuse.
        const int hour = GetParam().fault == Fault::refused_job ? 24 : 2;
        switch (GetParam().op) {
        case Op::add: return LIB_CROND_ADD(CROND_DAILY, "m", "/bin/new", 0, 0, hour);
        case Op::del: return LIB_CROND_DEL("m", "keep");
        case Op::delete_all: return LIB_CROND_DELALL("m");
        }
        return 0;
    }

    device::Result call_crondctl() const
    {
        // crondctl refuses an hour out of range itself; the library refuses
        // a command that ends with a backslash.
        const char *command = GetParam().fault == Fault::refused_job ? "/bin/new \\" : "/bin/new";
        switch (GetParam().op) {
        case Op::add: return crondctl({"add", "daily", "m", command, "--hour", "2"});
        case Op::del: return crondctl({"delete", "m", "keep"});
        case Op::delete_all: return crondctl({"delete-all", "m"});
        }
        return {};
    }

    Before before_;
};

TEST_P(FailedStep, IsReportedAndSpreadsNothing)
{
    const Case &c = GetParam();
    // True also for a refused job, which saves nothing: there the file and its flash copy are both
    // still those of the setup's add, so comparing them below holds as well.
    const bool saves = c.fault != Fault::unreadable_file && c.fault != Fault::read_only_folder &&
                       c.fault != Fault::full_folder;
    testing::internal::CaptureStdout();
    EXPECT_EQ(call_library(), c.result);
    testing::internal::GetCapturedStdout();

    const std::string config = device::read(device::CONFIG);
    if (!saves) {
        EXPECT_EQ(config, before_.config) << "a failed save leaves the file byte for byte";
    }
    if (c.fault == Fault::short_flash_copy) {
        // Both halves round down, in the shell and here: a file of 1001 bytes gives a copy of 500.
        EXPECT_EQ(device::read(device::FLASH_COPY), config.substr(0, config.size() / 2)) << "the fault was not in place";
    } else if (saves && c.fault != Fault::failing_flash_copy) {
        EXPECT_EQ(device::read(device::FLASH_COPY), config);
    } else {
        EXPECT_EQ(device::read(device::FLASH_COPY), before_.flash) << "only a saved file goes to flash";
    }
    if (c.fault == Fault::unreadable_file) {
        EXPECT_EQ(device::read(device::CRONTAB), before_.crontab) << "an unreadable tree never empties the table";
        EXPECT_TRUE(device::calls().empty()) << "nothing restarted, nothing copied";
    }
    if (c.fault == Fault::no_crontab_folder) {
        EXPECT_FALSE(device::exists(device::CRONTAB));
    }

    // crondctl's one line comes last; the database client and the shell
    // may have said their own piece before it.
    const device::Result r = call_crondctl();
    // The library has already run the same operation under the same fault. Where that change was
    // stored, crondctl deletes a job that is gone or adds one that exists, and must still report
    // the fault.
    EXPECT_EQ(r.status, c.exit) << r.err;
    // Must stop the test: on an empty text, size() - 2 below would wrap round.
    ASSERT_FALSE(r.err.empty());
    // The search starts before the final line end, to find the one that closes the line before. In
    // "warn\ncrondctl x\n", 16 bytes, it starts at 14, finds 4, and the line starts at 5. With a
    // single line rfind() gives npos, and adding 1 wraps to 0, the start of the text.
    const size_t start = r.err.rfind('\n', r.err.size() - 2) + 1;
    EXPECT_THAT(r.err.substr(start), StartsWith("crondctl "));
    EXPECT_THAT(r.err.substr(start), HasSubstr(c.message));
    // The first "crondctl " is also the one that starts the last line, so no earlier line came
    // from crondctl.
    EXPECT_EQ(r.err.find("crondctl "), start) << r.err;
    // Checked again because the comparison above covered only the library's call.
    if (c.fault == Fault::unreadable_file) {
        EXPECT_EQ(device::read(device::FLASH_COPY), before_.flash);
    }
}

// Counts overlapping matches too, as the search resumes one character after each find: "aa" occurs
// twice in "aaa".
int occurrences(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// The result tells whether the change is in the saved file, and a retry once
// the fault is gone finishes the change without making it twice.
class FailedAndRetried : public FailedStep {};

TEST_P(FailedAndRetried, TellsWhetherTheChangeIsStoredAndARetryMakesItOnce)
{
    const Case &c = GetParam();
    testing::internal::CaptureStdout();
    const int r = call_library();
    testing::internal::GetCapturedStdout();
    // A positive result is the flash program's wait status, such as 256; that program runs only
    // after a save.
    const bool said_stored = r == CROND_E_CRONTAB || r == CROND_E_RESTART || r == CROND_E_FLASH || r > 0;
    // With the unreadable file and the refused job left out, CROND_E_SAVE is the one result that
    // may mean "not stored"; any other unlisted result fails here.
    EXPECT_EQ(said_stored, r != CROND_E_SAVE) << r;
    const int in_file = occurrences(device::read(device::CONFIG), c.op == Op::add ? "/bin/new" : "/bin/keep");
    // The bool compares as 0 or 1, so a job stored twice fails too. After CROND_E_SAVE an add must
    // leave no "/bin/new", and a delete must leave its one "/bin/keep".
    EXPECT_EQ(in_file, c.op == Op::add ? said_stored : !said_stored) << "the result " << r;

    switch (c.fault) {
    case Fault::read_only_folder:
        // The same remount without MS_RDONLY makes the folder writable again.
        ASSERT_EQ(mount(nullptr, "/etc/NAS_CFG", nullptr, MS_REMOUNT, nullptr), 0) << std::strerror(errno);
        break;
    case Fault::full_folder:
        ASSERT_EQ(unlink("/etc/NAS_CFG/filler"), 0);
        break;
    case Fault::failing_crond:
        device::program_exits("crond", -1);
        break;
    case Fault::no_crontab_folder:
        // This uncovers the original folder with the crontab from before the fault, which the
        // retry then has to replace.
        ASSERT_EQ(umount("/var/spool/cron"), 0) << std::strerror(errno);
        break;
    case Fault::failing_flash_copy:
        device::program_exits("access_mtd", -1);
        break;
    case Fault::short_flash_copy:
        // inject() wrote this script directly, so it is removed directly and not through
        // program_exits().
        ASSERT_EQ(unlink("/run/device-programs/bin/access_mtd"), 0);
        break;
    default:
        break;
    }
    testing::internal::CaptureStdout();
    // Zero is expected even where the first try already stored the change: deleting a job that is
    // gone succeeds, and adding the same job again does not double it.
    EXPECT_EQ(call_library(), 0);
    testing::internal::GetCapturedStdout();
    const std::string config = device::read(device::CONFIG);
    if (c.op == Op::add) {
        EXPECT_EQ(occurrences(config, "/bin/new"), 1);
        EXPECT_THAT(device::read(device::CRONTAB), HasSubstr("0 2 * * * /bin/new\n"));
    } else {
        EXPECT_EQ(occurrences(config, "/bin/keep"), 0);
        EXPECT_EQ(device::read(device::CRONTAB).find("/bin/keep"), std::string::npos);
    }
    EXPECT_EQ(device::read(device::FLASH_COPY), config);
}

INSTANTIATE_TEST_SUITE_P(Faults, FailedStep, testing::ValuesIn(CASES), [](const testing::TestParamInfo<Case> &i) {
    return std::string(name_of(i.param.fault)) + name_of(i.param.op);
});

// The faults that go away, after which the caller tries again.
std::vector<Case> faults_lifted()
{
    // A refused job would be refused again with the same arguments, and nothing here mends a
    // broken file. That leaves 18 of the 22 cases.
    std::vector<Case> lifted;
    for (const Case &c : CASES)
        if (c.fault != Fault::unreadable_file && c.fault != Fault::refused_job)
            lifted.push_back(c);
    return lifted;
}

INSTANTIATE_TEST_SUITE_P(Faults, FailedAndRetried, testing::ValuesIn(faults_lifted()),
                         [](const testing::TestParamInfo<Case> &i) {
                             return std::string(name_of(i.param.fault)) + name_of(i.param.op);
                         });

// A rebuild of a tree that cannot be read keeps the table the daemon has.
TEST(FailedRebuild, AnUnreadableFileLeavesTheCrontabAndTheDaemon)
{
    device::write(device::FRAGMENT, "");
    ASSERT_EQ(crondctl({"add", "daily", "m", "/bin/keep", "--hour", "1"}).status, 0);
    const std::string crontab = device::read(device::CRONTAB);
    device::write(device::CONFIG, "<config><broken");
    device::write(std::getenv("DEVICE_ROOT_LOG"), "");
    // The same broken file gives a job command CROND_E_TREE; a rebuild alone reports the crontab
    // it could not make.
    EXPECT_EQ(LIB_do_ctc(), CROND_E_CRONTAB);
    EXPECT_EQ(device::read(device::CRONTAB), crontab);
    EXPECT_TRUE(device::calls().empty());
    const device::Result r = crondctl({"rebuild"});
    // A job command that could not rebuild the crontab exits with 5, its change being stored; a
    // plain rebuild has stored nothing and exits with 4.
    EXPECT_EQ(r.status, 4) << "no new crontab";
    EXPECT_THAT(r.err, HasSubstr(CRONTAB));
}

} // namespace
