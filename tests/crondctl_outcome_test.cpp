// SPDX-License-Identifier: MIT
// crondctl's changing commands, each with each failure it can meet, as
// plain text and as JSON: the exit status that tells the cases apart, the
// step and the library's result, what was stored, and what the status
// promises of the device (nothing done, not saved, saved).
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <crond_schedule.h>
#include <nlohmann/json.hpp>

#include "device.h"

using nlohmann::json;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

namespace {

// Runs crondctl once per table row and output form on a device holding one known job, with at most
// one fault set up beforehand, and compares what it says with what it did. SetUp stores the job,
// injects the fault and then takes copies of the saved file and the flash copy. The test body
// checks the exit status, then the JSON object or the plain text, and last compares the device
// with those copies as the status demands. The order in SetUp matters: the fault would spoil the
// storing of the job, and the copies must already show the fault's effect.
enum class Fault { none, lock_held, foreign_lock, unreadable_file, read_only_folder, failing_crond, no_crontab_folder,
                   failing_flash_copy };

// One command line, the fault it meets and everything expected of it. The same row serves both
// output forms: text is compared only in the plain one, and step, result, module, item and removed
// only in the JSON one.
struct Case {
    const char *name;
    std::vector<std::string> args;
    Fault fault;
    // Also selects the promises checked at the end of the test: 1, 3, 4 and 5 each have their own,
    // 0 has none there.
    int status;
    const char *step;    // null when every step did its job
    const char *result;  // the result's name; null when the library is not called
    const char *message; // part of the message, or of the warning where the status is 0; "" for none
    const char *text;    // the plain output
    // Expected JSON values, where nullptr stands for a JSON null. AddDone expects item 2 because
    // SetUp has already stored job 1 in "m"; a delete that takes that job away expects removed to
    // be 1.
    json module, item, removed;
};

// These texts are looked for with HasSubstr, so each may be just a piece of the full message.
constexpr char TREE[] = "the configuration /etc/NAS_CFG/config.xml could not be read";
constexpr char SAVE[] = "saving the configuration /etc/NAS_CFG/config.xml failed";
// Create and the smart preset report a failed save with the system's error text and the result
// EROFS, where add and delete give the text above and CROND_E_SAVE.
constexpr char SAVE_ERRNO[] = "saving the configuration failed: Read-only file system";
constexpr char BUSY_NOW[] = "another program holds the schedule lock /etc/NAS_CFG/.crond_schedule.lock (--wait 0)";
constexpr char FOREIGN[] = "is a link, which another user could lead elsewhere";
// Expected where the library itself reports the restart, with CROND_E_RESTART. The rebuild row for
// the same fault expects the result "exit 1" and spells out its own wording.
constexpr char RESTART[] = "restarting the cron daemon failed";
constexpr char NOT_REBUILT[] = "the crontab /var/spool/cron/crontabs/root was not rebuilt";
constexpr char FLASH[] = "copying the configuration to flash exited with status 1";
constexpr char HASH[] = "the command holds '#', where busybox crond ends the command; the crontab writer leaves";

// The command /bin/new is what the status 5 check searches for in the saved file after an add, so
// the two must change together.
const std::vector<std::string> ADD = {"add", "daily", "m", "/bin/new", "--hour", "2"};
const std::vector<std::string> CREATE = {"create", "1", "5", "*", "*", "*", "*", "/bin/new", "m"};
const std::vector<std::string> SMART = {"preset", "smart", "1", "0", "3", "*", "*", "1", "/bin/smart", "2"};

// The left side is taken by value: the options are appended to a copy, and the shared lists such
// as ADD stay as they are for the other rows.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Objects of one source file are initialized in the order they are defined, so these lists have to
// stay above CASES, which copies their contents.
const std::vector<std::string> NOW = {"--wait", "0"};
const std::vector<std::string> A_SECOND = {"--wait", "1"};

// The world before each: job 1 of "m", /bin/keep, in the tree, the crontab,
// the saved file and the flash copy.
const Case CASES[] = {
    {"AddDone", ADD, Fault::none, 0, nullptr, "ok", "", "m 2\n", "m", 2, nullptr},
    {"AddLeftOut", {"add", "daily", "m", "echo a#b"}, Fault::none, 0, nullptr, "ok", HASH, "m 2\n", "m", 2, nullptr},
    {"AddRefusedJob", {"add", "daily", "m", "/bin/new \\"}, Fault::none, 1, "job", "CROND_E_JOB",
     "the job was refused: the command ends with a backslash", "", "m", nullptr, nullptr},
    {"AddRefusedModule", {"add", "daily", "a/b", "/bin/new"}, Fault::none, 1, "arguments", nullptr,
     "'a/b' is refused: the module name", "", "a/b", nullptr, nullptr},
    // crondctl's look at the lock is over before the library takes it: a
    // hold kept into the call would have the library wait for crondctl.
    {"AddWaitForAFreeLock", ADD + std::vector<std::string>{"--wait", "5"}, Fault::none, 0, nullptr, "ok", "",
     "m 2\n", "m", 2, nullptr},
    {"AddLockHeld", ADD + NOW, Fault::lock_held, 3, "lock", nullptr, BUSY_NOW, "", "m", nullptr, nullptr},
    {"AddLockHeldPastTheWait", ADD + A_SECOND, Fault::lock_held, 3, "lock", nullptr,
     "held the schedule lock /etc/NAS_CFG/.crond_schedule.lock for over 1 second (--wait)", "", "m", nullptr,
     nullptr},
    {"AddForeignLock", ADD + A_SECOND, Fault::foreign_lock, 3, "lock", "CROND_E_LOCK", FOREIGN, "", "m", nullptr,
     nullptr},
    {"AddUnreadableFile", ADD, Fault::unreadable_file, 4, "tree", "CROND_E_TREE", TREE, "", "m", nullptr, nullptr},
    {"AddReadOnlyFolder", ADD, Fault::read_only_folder, 4, "save", "CROND_E_SAVE", SAVE, "", "m", nullptr, nullptr},
    {"AddFailingCrond", ADD, Fault::failing_crond, 5, "restart", "CROND_E_RESTART", RESTART, "m 2\n", "m", 2,
     nullptr},
    {"AddNoCrontabFolder", ADD, Fault::no_crontab_folder, 5, "crontab", "CROND_E_CRONTAB", NOT_REBUILT, "m 2\n", "m",
     2, nullptr},
    {"AddFailingFlashCopy", ADD, Fault::failing_flash_copy, 5, "flash", "exit 1", FLASH, "m 2\n", "m", 2, nullptr},

    {"CreateDone", CREATE, Fault::none, 0, nullptr, "ok", "", "m 2\n", "m", 2, nullptr},
    {"CreateLeftOut", {"create", "1", "5,60", "*", "*", "*", "*", "/bin/new", "m"}, Fault::none, 0, nullptr, "ok",
     "the minute '5,60' cannot be read by cron", "m 2\n", "m", 2, nullptr},
    {"CreateRefusedJob", {"create", "1", "5", "*", "32", "*", "*", "/bin/new", "m"}, Fault::none, 1, "job", "refused",
     "the day '32' is rejected", "", "m", nullptr, nullptr},
    {"CreateLockHeld", CREATE + NOW, Fault::lock_held, 3, "lock", nullptr, BUSY_NOW, "", "m", nullptr, nullptr},
    {"CreateUnreadableFile", CREATE, Fault::unreadable_file, 4, "tree", "refused", TREE, "", "m", nullptr, nullptr},
    {"CreateReadOnlyFolder", CREATE, Fault::read_only_folder, 4, "save", "EROFS", SAVE_ERRNO, "", "m", nullptr,
     nullptr},

    {"DeleteDone", {"delete", "m", "keep"}, Fault::none, 0, nullptr, "ok", "", "removed 1 job\n", "m", nullptr, 1},
    {"DeleteNothingMatches", {"delete", "m", "nothing"}, Fault::none, 0, nullptr, "ok", "", "removed 0 jobs\n", "m",
     nullptr, 0},
    {"DeleteUnlistedModule", {"delete", "nobody", "keep"}, Fault::none, 1, "arguments", nullptr,
     "'nobody' is not in the module list", "", "nobody", nullptr, nullptr},
    {"DeleteLockHeld", {"delete", "m", "keep", "--wait=0"}, Fault::lock_held, 3, "lock", nullptr, BUSY_NOW, "", "m",
     nullptr, nullptr},
    {"DeleteUnreadableFile", {"delete", "m", "keep"}, Fault::unreadable_file, 4, "tree", "CROND_E_TREE", TREE, "",
     "m", nullptr, nullptr},
    {"DeleteReadOnlyFolder", {"delete", "m", "keep"}, Fault::read_only_folder, 4, "save", "CROND_E_SAVE", SAVE, "",
     "m", nullptr, nullptr},
    {"DeleteFailingCrond", {"delete", "m", "keep"}, Fault::failing_crond, 5, "restart", "CROND_E_RESTART", RESTART,
     "removed 1 job\n", "m", nullptr, 1},
    {"DeleteFailingFlashCopy", {"delete", "m", "keep"}, Fault::failing_flash_copy, 5, "flash", "exit 1", FLASH,
     "removed 1 job\n", "m", nullptr, 1},

    {"DeleteAllDone", {"delete-all", "m"}, Fault::none, 0, nullptr, "ok", "", "removed 1 job\n", "m", nullptr, 1},
    {"DeleteAllLockHeld", {"delete-all", "m", "--wait", "0"}, Fault::lock_held, 3, "lock", nullptr, BUSY_NOW, "", "m",
     nullptr, nullptr},
    {"DeleteAllReadOnlyFolder", {"delete-all", "m"}, Fault::read_only_folder, 4, "save", "CROND_E_SAVE", SAVE, "",
     "m", nullptr, nullptr},
    {"DeleteAllNoCrontabFolder", {"delete-all", "m"}, Fault::no_crontab_folder, 5, "crontab", "CROND_E_CRONTAB",
     NOT_REBUILT, "removed 1 job\n", "m", nullptr, 1},

    {"PresetRtcDone", {"preset", "rtc"}, Fault::none, 0, nullptr, "ok", "", "", "rtc", nullptr, nullptr},
    {"PresetDdnsDone", {"preset", "ddns"}, Fault::none, 0, nullptr, "ok", "", "", "ddns", 1, nullptr},
    {"PresetSmartDone", SMART, Fault::none, 0, nullptr, "ok", "", "", "smart", 1, nullptr},
    {"PresetSmartRefusedValue", {"preset", "smart", "1", "0", "3", "*", "*", "1", "/bin/smart\x01", "2"}, Fault::none,
     1, "job", "refused", "the configuration database refused a value", "", "smart", nullptr, nullptr},
    {"PresetLockHeld", {"preset", "rtc", "--wait", "0"}, Fault::lock_held, 3, "lock", nullptr, BUSY_NOW, "", "rtc",
     nullptr, nullptr},
    {"PresetForeignLock", {"preset", "ddns"}, Fault::foreign_lock, 3, "lock", "CROND_E_LOCK", FOREIGN, "", "ddns",
     nullptr, nullptr},
    {"PresetReadOnlyFolder", SMART, Fault::read_only_folder, 4, "save", "EROFS", SAVE_ERRNO, "", "smart", nullptr,
     nullptr},

    {"RebuildDone", {"rebuild"}, Fault::none, 0, nullptr, "ok", "", "", nullptr, nullptr, nullptr},
    {"RebuildLockHeld", {"rebuild", "--wait", "0"}, Fault::lock_held, 3, "lock", nullptr, BUSY_NOW, "", nullptr,
     nullptr, nullptr},
    {"RebuildForeignLock", {"rebuild", "--wait", "0"}, Fault::foreign_lock, 3, "lock", "CROND_E_LOCK", FOREIGN, "",
     nullptr, nullptr, nullptr},
    {"RebuildUnreadableFile", {"rebuild"}, Fault::unreadable_file, 4, "crontab", "CROND_E_CRONTAB", NOT_REBUILT, "",
     nullptr, nullptr, nullptr},
    {"RebuildNoCrontabFolder", {"rebuild"}, Fault::no_crontab_folder, 4, "crontab", "CROND_E_CRONTAB", NOT_REBUILT,
     "", nullptr, nullptr, nullptr},
    {"RebuildFailingCrond", {"rebuild"}, Fault::failing_crond, 5, "restart", "exit 1",
     "restarting the cron daemon exited with status 1", "", nullptr, nullptr, nullptr},
};

// A case, and whether crondctl is asked for JSON.
using Param = std::tuple<Case, bool>;

// googletest finds this by the argument's type and shows the row's name in its reports; without
// it, a parameter would be printed as raw bytes.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

// Takes the arguments by value so that the program's path can go in front without touching the
// caller's list.
device::Result crondctl(std::vector<std::string> args)
{
    args.insert(args.begin(), CRONDCTL);
    return device::run_captured(args);
}

// Lines of crondctl's own on standard error: those that start with its
// name (the library, the database client and the device programs may say
// their piece too).
std::vector<std::string> own_lines(const std::string &err)
{
    std::vector<std::string> lines;
    for (size_t at = 0; at < err.size();) {
        // For "crondctl add: x\nlib: y" the first newline is at 15, so the first line is kept and
        // the search goes on at 16. The rest has no newline and is dropped for its prefix.
        const size_t end = err.find('\n', at);
        // Without a newline, end is npos and the length is far too large; substr cuts it to what
        // remains.
        const std::string line = err.substr(at, end - at);
        // A match of rfind at position 0 means the line starts with the prefix. The space in it
        // keeps out longer words that begin with the same letters.
        if (line.rfind("crondctl ", 0) == 0)
            lines.push_back(line);
        // npos + 1 would wrap round to 0 and start over from the first line for ever, so a last
        // line without a newline ends the loop through the size.
        at = end == std::string::npos ? err.size() : end + 1;
    }
    return lines;
}

// Brings the device to the same starting point for each row and keeps what the test needs to
// compare and to release.
class ChangeOutcome : public testing::TestWithParam<Param> {
protected:
    void SetUp() override
    {
        device::write(device::FRAGMENT, "");
        // Runs while nothing is broken yet. It gives the deletes something to remove and makes the
        // next job added to "m" number 2.
        ASSERT_EQ(crondctl({"add", "daily", "m", "/bin/keep", "--hour", "1"}).status, 0);
        // Emptied after the add above, so that whatever that run logged is gone before the command
        // under test starts.
        device::write(std::getenv("DEVICE_ROOT_LOG"), "");
        // Comes before the two reads below: with unreadable_file, config_ has to hold the broken
        // text, since the test then expects exactly that text to be left alone.
        inject(std::get<0>(GetParam()).fault);
        config_ = device::read(device::CONFIG);
        flash_ = device::read(device::FLASH_COPY);
    }

    // Closing the descriptor gives up the lock, as no other descriptor shares its open file.
    void TearDown() override
    {
        if (holder_ >= 0)
            close(holder_);
    }

    void inject(Fault f)
    {
        switch (f) {
        case Fault::none:
            break;
        case Fault::lock_held:
            // Another program inside a change, for as long as the test runs.
            holder_ = open(CROND_LOCK_PATH, O_RDWR | O_CLOEXEC);
            // The open has no O_CREAT, so the lock file must exist once SetUp's add is done, or
            // the case stops here.
            ASSERT_GE(holder_, 0) << std::strerror(errno);
            // An flock lock belongs to the open file and not to the path, so a program that opens
            // the file for itself and asks for the lock conflicts with this one. O_CLOEXEC keeps
            // crondctl from inheriting the descriptor.
            ASSERT_EQ(flock(holder_, LOCK_EX), 0);
            break;
        case Fault::foreign_lock:
            // symlink fails with EEXIST where the name is taken, so the real lock file has to go
            // first. The link's target need not exist.
            ASSERT_EQ(unlink(CROND_LOCK_PATH), 0);
            ASSERT_EQ(symlink("/etc/NAS_CFG/elsewhere", CROND_LOCK_PATH), 0);
            break;
        case Fault::unreadable_file:
            // The elements are never closed, so this is not well-formed XML.
            device::write(device::CONFIG, "<config><broken");
            break;
        case Fault::read_only_folder:
            // A remount changes the flags of a mount that is already there, so the folder must be
            // a mount point of its own. Files in it can still be read, which lets a command get as
            // far as saving, where writing fails with EROFS.
            ASSERT_EQ(mount(nullptr, "/etc/NAS_CFG", nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
                << std::strerror(errno);
            break;
        case Fault::failing_crond:
            device::program_exits("crond", 1);
            break;
        case Fault::no_crontab_folder:
            // The new, empty file system hides the crontabs folder below it. The configuration and
            // its flash copy lie elsewhere and stay usable, so an add or delete still saves and
            // fails only at the crontab.
            ASSERT_EQ(mount("outcome", "/var/spool/cron", "tmpfs", 0, nullptr), 0) << std::strerror(errno);
            break;
        case Fault::failing_flash_copy:
            // The 1 comes back in the expected result "exit 1" and in the text of FLASH.
            device::program_exits("access_mtd", 1);
            break;
        }
    }

    // The descriptor that holds the lock, or -1 in the cases that take none, which TearDown then
    // leaves alone.
    int holder_ = -1;
    std::string config_, flash_; // before the command
};

TEST_P(ChangeOutcome, ExitStatusOutputAndTheDeviceAgree)
{
    const auto &[c, as_json] = GetParam();
    // The parameter is const and shared, so the option is added to a copy.
    std::vector<std::string> args = c.args;
    if (as_json)
        args.push_back("--json");
    const device::Result r = crondctl(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_THAT(r.out, testing::Not(HasSubstr("ERROR: input fail"))) << "the library's message is not crondctl's";

    if (as_json) {
        // ordered_json keeps the keys as they were printed; the plain json type sorts them, and
        // the check of their order below would mean nothing.
        const nlohmann::ordered_json j = nlohmann::ordered_json::parse(r.out);
        std::vector<std::string> keys;
        for (const auto &[k, v] : j.items())
            keys.push_back(k);
        // The same eight keys are expected whatever the outcome; one that does not apply is null
        // instead of absent.
        EXPECT_THAT(keys, testing::ElementsAre("ok", "result", "step", "message", "warning", "module", "item",
                                               "removed"));
        EXPECT_EQ(j.at("ok"), c.status == 0);
        if (c.result) {
            EXPECT_EQ(j.at("result").at("name"), c.result);
            // Only the name of the result is compared, as its number may be a library code, an
            // errno or an exit status.
            EXPECT_TRUE(j.at("result").at("value").is_number_integer());
        } else {
            EXPECT_TRUE(j.at("result").is_null());
        }
        EXPECT_EQ(j.at("step"), c.step ? json(c.step) : json());
        // A success may carry a warning and a failure a message, never the other way round.
        // AddLeftOut has status 0 and the text HASH, so "warning" must hold HASH and "message"
        // must be null.
        const std::string said = c.status == 0 ? "warning" : "message";
        const std::string silent = c.status == 0 ? "message" : "warning";
        // An empty string has the terminating zero as its first character, so "" takes the other
        // branch and demands a null.
        if (*c.message)
            EXPECT_THAT(j.at(said).get<std::string>(), HasSubstr(c.message));
        else
            EXPECT_TRUE(j.at(said).is_null());
        EXPECT_TRUE(j.at(silent).is_null());
        EXPECT_EQ(j.at("module"), c.module);
        EXPECT_EQ(j.at("item"), c.item);
        EXPECT_EQ(j.at("removed"), c.removed);
        EXPECT_THAT(own_lines(r.err), IsEmpty()) << "the object says it all";
    } else {
        // Compared whole. A status 5 add still prints "m 2", since the job is stored by then,
        // while a refused or unsaved one prints nothing.
        EXPECT_EQ(r.out, c.text);
        const std::vector<std::string> said = own_lines(r.err);
        if (*c.message) {
            // An ASSERT, because said[0] below must exist. It also catches a failure reported
            // twice.
            ASSERT_EQ(said.size(), 1u) << r.err;
            // For AddLeftOut the line must begin "crondctl add: warning: stored, but ", for
            // AddLockHeld just "crondctl add: ".
            EXPECT_THAT(said[0], StartsWith("crondctl " + c.args[0] + ": " +
                                            (c.status == 0 ? "warning: stored, but " : "")));
            EXPECT_THAT(said[0], HasSubstr(c.message));
        } else {
            EXPECT_THAT(said, IsEmpty());
        }
    }

    // What each status promises of the device.
    switch (c.status) {
    case 1:
        // Building the string needs a step that is not null, so a new row with status 1 must name
        // one. Rows refused at the step "job" have reached the library or the database and are not
        // held to this check.
        if (std::string(c.step) == "arguments") {
            EXPECT_EQ(device::read(device::CONFIG), config_);
            EXPECT_THAT(device::calls(), IsEmpty()) << "refused before the library was called";
        }
        break;
    case 3:
        // Under foreign_lock this covers a refusal by the library too, so a lock that cannot be
        // taken must leave the file and the device programs alone.
        EXPECT_EQ(device::read(device::CONFIG), config_) << "nothing was done";
        EXPECT_THAT(device::calls(), IsEmpty());
        break;
    case 4:
        EXPECT_EQ(device::read(device::FLASH_COPY), flash_) << "nothing unsaved reaches flash";
        // The one status 4 row with this fault is a rebuild, and only its flash copy is compared.
        if (c.fault != Fault::no_crontab_folder) {
            EXPECT_EQ(device::read(device::CONFIG), config_) << "the saved file is as it was";
        }
        break;
    case 5:
        // An add must have put its command into the saved file, and a delete or delete-all must
        // have taken /bin/keep out. A rebuild changes no job, so nothing is looked for.
        if (c.args[0] == "add") {
            EXPECT_THAT(device::read(device::CONFIG), HasSubstr("/bin/new")) << "the change is saved";
        } else if (c.args[0] != "rebuild") {
            EXPECT_EQ(device::read(device::CONFIG).find("/bin/keep"), std::string::npos) << "the change is saved";
        }
        break;
    }
}

// Combine pairs each row with false and true, so AddDone runs as AddDoneText and AddDoneJson.
INSTANTIATE_TEST_SUITE_P(Commands, ChangeOutcome, testing::Combine(testing::ValuesIn(CASES), testing::Bool()),
                         [](const testing::TestParamInfo<Param> &i) {
                             // googletest wants test names that are unique and made of letters,
                             // digits or underscores, so the names in CASES must be too.
                             return std::string(std::get<0>(i.param).name) + (std::get<1>(i.param) ? "Json" : "Text");
                         });

} // namespace
