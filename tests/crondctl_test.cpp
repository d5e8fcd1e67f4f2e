// SPDX-License-Identifier: MIT
// crondctl end to end in the device root: each subcommand as a shell script
// calls it, with its exit status, output and messages.
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <crond_schedule.h>
#include <nlohmann/json.hpp>

#include "device.h"
#include "schedule.h"
#include "tree.h"

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

namespace {

using tree::item;
using tree::items;
using tree::module_list;

// The library's own lock path as a std::string, so that the tests below take, remove or replace
// the very file a change locks.
const std::string CONFIG_LOCK = CROND_LOCK_PATH;

// Takes the arguments by value, so putting the program's path in front changes a copy. It is apart
// from run() because the lock tests hand the same command line to a device::Process, which goes on
// beside the test.
std::vector<std::string> crondctl(std::vector<std::string> args)
{
    args.insert(args.begin(), CRONDCTL);
    return args;
}

// Returns when crondctl has ended, with its status and both streams apart. A test that needs
// crondctl still going while it does something else uses device::Process instead.
device::Result run(const std::vector<std::string> &args)
{
    return device::run_captured(crondctl(args));
}

// The one line a refusal or failure gives on standard error.
void expect_failure(const device::Result &r, const std::string &what, int status = 1)
{
    EXPECT_EQ(r.status, status);
    // With the line count below, this shuts out a message of the library's own before crondctl's;
    // a refusal where the library speaks first is checked by hand in its test.
    EXPECT_THAT(r.err, StartsWith("crondctl "));
    EXPECT_THAT(r.err, HasSubstr(what));
    // The first newline is the last byte, so there is exactly one line and it is ended. On empty
    // text both sides wrap to npos and agree; the StartsWith above is what fails then.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
}

// The whole crontab as a rebuild leaves it when LINES come first, so comparing with it also
// catches a line too many. LINES must end with a newline, or its last line would run into the
// first fixed one.
std::string crontab_with(const std::string &lines)
{
    return lines + device::FIXED_LINES;
}

// A device has its static crontab fragment, empty or not.
class Crondctl : public testing::Test {
protected:
    // Writes nothing but the fragment. Tests that expect no configuration at their end rely on the
    // device root having none at their start.
    void SetUp() override { device::write(device::FRAGMENT, ""); }
};

TEST_F(Crondctl, HelpTheToolAndEachSubcommandDescribeThemselves)
{
    const device::Result all = run({"--help"});
    EXPECT_EQ(all.status, 0);
    EXPECT_THAT(all.out, StartsWith("Usage: crondctl COMMAND"));
    // The newline and two spaces before the name tie the match to the start of a row in the
    // command list, so the word in running text does not count.
    for (const char *sub : {"add", "create", "delete", "delete-all", "rebuild", "preset", "list", "render",
                            "check", "count"}) {
        SCOPED_TRACE(sub);
        EXPECT_THAT(all.out, HasSubstr(std::string("\n  ") + sub));
        const device::Result one = run({sub, "--help"});
        EXPECT_EQ(one.status, 0);
        EXPECT_THAT(one.out, StartsWith(std::string("Usage: crondctl ") + sub));
        EXPECT_THAT(one.err, IsEmpty());
    }
    const device::Result version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    // The expected text is joined by the preprocessor, so CRONDCTL_VERSION has to be a string
    // literal.
    EXPECT_EQ(version.out, "crondctl " CRONDCTL_VERSION "\n");
    // Asking for help changes nothing.
    EXPECT_FALSE(device::exists(device::CONFIG));
}

// Mistakes that crondctl can see in its arguments alone. Status 2 sets them apart from 1, a
// refused job or name, 3, a lock that was not had, and 5, a device program that failed.
TEST_F(Crondctl, UsageMistakesInTheCommandLineExitTwoAndChangeNothing)
{
    const struct {
        std::vector<std::string> args;
        // Looked for as a part of standard error, not the whole of it: the case with no arguments
        // prints the usage text, and some cases give just the telling end of a message.
        const char *message;
    } cases[] = {
        {{}, "Usage: crondctl"},
        {{"bogus"}, "unknown command 'bogus'"},
        {{"add", "weekly", "m"}, "too few arguments"},
        {{"add", "hourly", "m", "cmd"}, "'hourly' is not a job type"},
        {{"add", "weekly", "m", "cmd"}, "a weekly job needs --weekday"},
        {{"add", "monthly", "m", "cmd", "--hour", "1"}, "a monthly job needs --day"},
        {{"add", "daily", "m", "cmd", "--day", "3"}, "--day is for monthly jobs only"},
        {{"add", "daily", "m", "cmd", "--hour"}, "--hour needs a value"},
        {{"add", "daily", "m", "cmd", "--hour=3x"}, "--hour: '3x' is not a whole number"},
        {{"add", "daily", "m", "cmd", "--hour", "99999999999"}, "--hour: '99999999999' is out of range"},
        {{"add", "daily", "m", "cmd", "--hour", "1", "--hour", "2"}, "--hour is given more than once"},
        {{"add", "daily", "m", "cmd", "-x"}, "unknown option '-x'"},
        {{"list", "-j"}, "unknown option '-j'"},
        {{"next", "--count", "0"}, "--count: '0' is out of range: 1-10000"},
        {{"next", "--after", "2027-13-01 00:00"}, "--after: '2027-13-01 00:00' is not a time"},
        {{"next", "--until", "2027-01-01T00:00+25:00"}, "--until: '2027-01-01T00:00+25:00' is not a time"},
        {{"list", "--after", "2027-01-01T00:00:00.000Z"}, "is not a time"},
        {{"help", "bogus"}, "unknown command 'bogus'"},
        {{"--help", "bogus"}, "unknown command 'bogus'"},
        // Out of range, the library would refuse the job after the rebuild,
        // the restart, the save and the flash copy had run.
        {{"add", "daily", "m", "cmd", "--hour", "24"}, "--hour: '24' is out of range: 0-23"},
        {{"add", "daily", "m", "cmd", "--hour", "-1"}, "--hour: '-1' is out of range: 0-23"},
        {{"add", "weekly", "m", "cmd", "--weekday", "8"}, "--weekday: '8' is out of range: 0-7"},
        {{"add", "monthly", "m", "cmd", "--day", "32"}, "--day: '32' is out of range: 1-31"},
        {{"add", "monthly", "m", "cmd", "--day", "0"}, "--day: '0' is out of range: 1-31"},
        // Minutes that local time does not have.
        {{"next", "--after", "2027-02-30 00:00"}, "'2027-02-30 00:00' is a date that no calendar has"},
        {{"next", "--after", "2027-02-29 00:00"}, "a date that no calendar has"},
        {{"list", "--after", "2027-04-31 12:00"}, "a date that no calendar has"},
        {{"next", "--after", "2027-01-01 -1:00"}, "is not a time"},
        {{"add", "daily", "m", "cmd", "--wait", "-1"}, "--wait: '-1' is out of range: 0-3600"},
        {{"rebuild", "--wait", "3601"}, "--wait: '3601' is out of range: 0-3600"},
        {{"delete", "m", "x", "--wait", "soon"}, "--wait: 'soon' is not a whole number"},
        {{"preset", "rtc", "--wait"}, "--wait needs a value"},
        {{"create", "1", "0", "0", "*", "*", "*", "c", "m", "--json=1"}, "--json takes no value"},
        {{"count", "crond", "--json"}, "unknown option '--json'"},
        {{"next", "--until", "2027-01-01 00:00", "--after", "2027-01-02 00:00"}, "--until is before --after"},
        {{"next", "--source", "fragments"}, "--source: 'fragments' is not a source"},
        {{"check", "0", "0", "1", "1", "0", "cmd", "extra"}, "too many arguments"},
        {{"add", "daily", "m", "cmd", "--minute", "5"}, "unknown option '--minute'"},
        {{"delete", "m", "a", "b"}, "too many arguments: 'b' is one too many"},
        {{"check", "0", "0", "1", "1"}, "too few arguments"},
        {{"preset", "clock"}, "'clock' is not a preset"},
        {{"preset", "rtc", "extra"}, "the rtc preset takes no arguments"},
        {{"preset", "smart", "1", "0"}, "the smart preset takes"},
        {{"list", "--json=yes"}, "--json takes no value"},
        {{"rebuild", "now"}, "too many arguments"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const device::Result r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, HasSubstr(c.message));
        // Even the usage text goes to standard error here, so a script that reads crondctl's
        // output gets nothing. When help is asked for, the same text goes to standard output with
        // status 0.
        EXPECT_THAT(r.out, IsEmpty());
    }
    // Looked at once, after the last case: no case resets the device, so a configuration stored or
    // a program run by one of them would still show here.
    EXPECT_FALSE(device::exists(device::CONFIG));
    EXPECT_THAT(device::calls(), IsEmpty());
}

// Follows one job through every place it must reach: the stored item, the crontab, the programs
// run and the flash copy. The three types differ in the stored method (daily 3, weekly 2, monthly
// 1) and in which fields stay "*".
TEST_F(Crondctl, AddEachJobTypeIsStoredRenderedSavedAndCopied)
{
    const struct {
        std::vector<std::string> args;
        // The method, the five time fields and the command, joined by "|". For "daily" with
        // "--hour 4" that is 3, then 0 4 * * *, then the command; a minute or hour that is not
        // given is 0.
        const char *item;
        const char *line;
    } cases[] = {
        {{"add", "daily", "backup", "/usr/bin/backup --full", "--hour", "4"}, "3|0|4|*|*|*|/usr/bin/backup --full",
         "0 4 * * * /usr/bin/backup --full\n"},
        {{"add", "weekly", "backup", "/usr/bin/backup --full", "--weekday=0", "--hour=3"},
         "2|0|3|*|*|0|/usr/bin/backup --full", "0 3 * * 0 /usr/bin/backup --full\n"},
        {{"add", "monthly", "backup", "--day", "31", "--", "--full"}, "1|0|0|31|*|*|--full",
         "0 0 31 * * --full\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        // With the configuration gone each case is the first job of its module, which is why the
        // output and the item below can both say index 1.
        ASSERT_EQ(device::run({"rm", "-f", device::CONFIG, device::CRONTAB}), 0);
        // The programs the previous case ran would otherwise stand before this case's own in the
        // list compared below.
        device::write(getenv("DEVICE_ROOT_LOG"), "");
        const device::Result r = run(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "backup 1\n") << "the module and the index of the new job";
        EXPECT_THAT(r.err, IsEmpty());
        EXPECT_EQ(item("backup", 1), c.item);
        // The fragment is empty, so the job's line and the fixed lines are the whole file.
        EXPECT_EQ(device::read(device::CRONTAB), crontab_with(c.line));
        EXPECT_EQ(device::calls(), schedule::JOB_COMMAND_PROGRAMS);
        // The two files being equal shows that the copy was made after the new job was saved; a
        // copy taken earlier would lack the job.
        EXPECT_EQ(device::read(device::FLASH_COPY), device::read(device::CONFIG));
    }
}

// Help in any place, as the good tools have it.
TEST_F(Crondctl, HelpWhereverItIsAsked)
{
    // One form of asking is taken as the pattern, and the other forms must give the same text byte
    // for byte.
    const std::string add_help = run({"add", "--help"}).out;
    EXPECT_THAT(add_help, StartsWith("Usage: crondctl add daily|weekly|monthly MODULE COMMAND"));
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"add", "-h"}, {"help", "add"}, {"add", "daily", "-h"}, {"add", "daily", "m", "--hour", "3", "--help"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        const device::Result r = run(args);
        // Help wins over other faults in the line: "add -h" and "add daily -h" lack arguments,
        // which would otherwise be status 2.
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, add_help);
    }
    // "--help" before a command's name asks about that command, as "help add" does. An unknown
    // name in that place is a usage mistake, tested above.
    EXPECT_EQ(run({"--help", "add"}).out, add_help);
    // Help about help itself is the general text, and saying it twice is no mistake.
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{"help"}, {"help", "--help"}, {"help", "-h"}, {"-h", "--help"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        const device::Result general = run(args);
        EXPECT_EQ(general.status, 0);
        EXPECT_THAT(general.out, StartsWith("Usage: crondctl COMMAND"));
    }
    // After "--", "-h" is an argument like any other.
    const device::Result r = run({"add", "daily", "m", "--", "-h"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The command is "-h" itself, and with no "--hour" the job runs at 00:00.
    EXPECT_EQ(item("m", 1), "3|0|0|*|*|*|-h");
}

// The library's own message goes to standard error, before crondctl's.
TEST_F(Crondctl, AddARefusedJobIsNamedAndTheLibrarysMessageGoesToStandardError)
{
    // The C++ literal ends in one backslash. In a crontab it would take the newline after it, and
    // so the following line, into this command.
    const device::Result r = run({"add", "daily", "backup", "/usr/bin/backup \\"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, IsEmpty());
    // Compared whole to hold the order of the two lines. expect_failure() cannot serve here, since
    // it wants crondctl's line first and alone.
    EXPECT_EQ(r.err, "ERROR: input fail\ncrondctl add: the job was refused: the command ends with a backslash, "
                     "which would join the next line onto it\n");
    // The refusal stores nothing, although the rebuild and the save around it go ahead.
    EXPECT_EQ(items("backup"), 0);
    // The library still rebuilds, saves and copies after a refused job.
    EXPECT_EQ(device::calls(), schedule::JOB_COMMAND_PROGRAMS);
}

// The programs the library runs start with /dev/null on their standard
// descriptors, as daemons do: what they print reaches neither of ours.
TEST_F(Crondctl, AddTheDevicesProgramsSpeakIntoNothingOfOurs)
{
    // Puts a script that speaks on both streams in the place of the daemon. Were crondctl's
    // descriptors handed down to it, its words would turn up in the output compared below.
    device::write(std::string(device::PROGRAMS_DIR) + "/crond", "#!/bin/sh\necho 'crond: started'\necho oops >&2\n",
                  0755);
    device::Result r = run({"add", "daily", "m", "/bin/job"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "m 1\n");
    EXPECT_EQ(r.err, "");
    // The same for JSON: a stray line from the daemon would make the output no JSON document, and
    // parse() would throw.
    r = run({"delete", "m", "job", "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out).at("removed"), 1);
    EXPECT_EQ(r.err, "");
}

// Unlike a refused command, after which the library still rebuilds and saves, a bad module name
// ends crondctl before the configuration exists or a program runs.
TEST_F(Crondctl, AddARefusedModuleNameStopsBeforeAnythingRuns)
{
    // Module names become steps of a configuration path such as /system_mgr/crond/m/item:1. There
    // "a/b" would be two steps, "x:1" would carry an index, and "list" is the node that holds the
    // module names.
    for (const char *module : {"a/b", "list", "x:1", "y#", ""}) {
        SCOPED_TRACE(module);
        const device::Result r = run({"add", "daily", module, "/bin/true"});
        // The text looked for stops before the reason, because the reason differs from name to
        // name.
        expect_failure(r, "is refused: the module name ");
        EXPECT_THAT(r.out, IsEmpty());
    }
    EXPECT_FALSE(device::exists(device::CONFIG));
    EXPECT_THAT(device::calls(), IsEmpty());
}

TEST_F(Crondctl, CreateStoresWithoutRebuildingAndNamesARefusal)
{
    // The arguments are the method, the five time fields, the command and the module, in that
    // order. The method is stored as given: 7 here, where add chooses its own.
    device::Result r = run({"create", "7", "5", "*", "*", "*", "1-5", "/bin/job", "mine"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(item("mine", 1), "7|5|*|*|*|1-5|/bin/job");
    // create ends at the stored configuration. The job reaches the crontab with the next rebuild,
    // so there is no file yet and the daemon was not restarted.
    EXPECT_FALSE(device::exists(device::CRONTAB));
    EXPECT_THAT(device::calls(), IsEmpty());

    // 32 is past the last day of any month, so the library itself refuses the job. Its message
    // comes first, then crondctl's, as with add.
    r = run({"create", "7", "5", "*", "32", "*", "*", "/bin/job", "mine"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, IsEmpty());
    EXPECT_THAT(r.err, StartsWith("ERROR: input fail\ncrondctl create: "));
    EXPECT_THAT(r.err, HasSubstr("the day '32' is rejected"));
    // Still the one job from above: a refused create leaves no half-written item behind.
    EXPECT_EQ(items("mine"), 1);

    // Stored all the same, with a word on what will become of it.
    const struct {
        // Fields and commands the library takes, although cron would misread them or the date
        // never comes.
        std::vector<std::string> fields;
        const char *command, *warning;
    } stored[] = {
        {{"5,60", "0", "*", "*", "*"}, "/bin/job", "the minute '5,60' cannot be read by cron: a minute is 0-59"},
        {{"0", "0", "*", "*", "*"}, "echo a#b", "the command holds '#', where busybox crond ends the command"},
        {{"0", "0", "31", "2", "*"}, "/bin/job", "the day '31': no month it names has such a day"},
    };
    for (const auto &c : stored) {
        SCOPED_TRACE(c.warning);
        std::vector<std::string> args = {"create", "7"};
        args.insert(args.end(), c.fields.begin(), c.fields.end());
        args.insert(args.end(), {c.command, "mine"});
        r = run(args);
        // A warning does not change the status: the job was stored, so a script that looks at the
        // status alone sees success.
        EXPECT_EQ(r.status, 0);
        EXPECT_THAT(r.err, StartsWith("crondctl create: warning: stored, but "));
        EXPECT_THAT(r.err, HasSubstr(c.warning));
    }
    // The first job and the three stored with a warning; the refused one is not among them.
    EXPECT_EQ(items("mine"), 4);
    // The warning depends on the job: one that cron reads as written gives no text on standard
    // error.
    EXPECT_THAT(run({"create", "7", "5", "*", "*", "*", "*", "/bin/fine", "mine"}).err, IsEmpty());
}

// Three jobs in two modules, so that each removal has something it must leave alone: "delete"
// another job of the module, "delete-all" another module.
TEST_F(Crondctl, DeleteByPatternAndWhole)
{
    ASSERT_EQ(run({"add", "daily", "m", "/bin/keep"}).status, 0);
    ASSERT_EQ(run({"add", "daily", "m", "/bin/drop --now"}).status, 0);
    ASSERT_EQ(run({"add", "daily", "other", "/bin/other"}).status, 0);

    // The pattern is a part of the command, not the whole of it: "drop" finds "/bin/drop --now"
    // and passes over "/bin/keep".
    device::Result r = run({"delete", "m", "drop"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(items("m"), 1);
    // The crontab has already lost the line: delete rebuilds by itself, where create would leave
    // that to a later rebuild.
    EXPECT_EQ(device::read(device::CRONTAB), crontab_with("0 0 * * * /bin/keep\n0 0 * * * /bin/other\n"));

    expect_failure(run({"delete", "nobody", "x"}), "'nobody' is not in the module list");
    // One byte past the limit. The pattern is refused, not cut, as a shortened pattern could match
    // jobs the caller did not mean.
    expect_failure(run({"delete", "m", std::string(256, 'p')}), "the pattern is longer than 255 bytes");

    r = run({"delete-all", "m"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The name is gone from the module list too, not just its items.
    EXPECT_THAT(module_list(), ElementsAre("other"));
    EXPECT_EQ(device::read(device::CRONTAB), crontab_with("0 0 * * * /bin/other\n"));
    EXPECT_EQ(device::read(device::FLASH_COPY), device::read(device::CONFIG));
}

// delete counts what the library removes, by the library's own match: a job
// without a command is matched as an empty one, and a command is searched no
// further than its first 255 bytes.
TEST_F(Crondctl, DeleteCountsTheJobsTheLibraryRemoves)
{
    ASSERT_EQ(run({"add", "daily", "m", "/bin/keep"}).status, 0);
    ASSERT_EQ(run({"add", "daily", "m", "/bin/headless"}).status, 0);
    ASSERT_EQ(run({"add", "daily", "m", "/bin/long"}).status, 0);
    // dbtool changes the stored configuration without going through crondctl, which lets the test
    // bring two of the jobs into unusual shapes after they were added normally.
    const std::string dbtool = device::helper("dbtool");
    // Takes the command away from the second job but leaves its time fields, so it still counts as
    // one of the module's three items.
    ASSERT_EQ(device::run({dbtool, "del", "/system_mgr/crond/m/item:2/run", "save"}), 0);
    // "/bin/long " is 10 bytes and the 245 x's bring it to 255, so the "tail" added below begins
    // at byte 256, the first one that is not searched.
    const std::string head = "/bin/long " + std::string(245, 'x'); // the 255 bytes searched
    ASSERT_EQ(device::run({dbtool, "set", "/system_mgr/crond/m/item:3/run", head + "tail", "save"}), 0);

    // "tail" stands in the stored command but wholly past the searched bytes, so nothing matches.
    // Removing nothing is still a success with status 0.
    device::Result r = run({"delete", "m", "tail"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "removed 0 jobs\n");
    EXPECT_EQ(items("m"), 3);

    // An empty pattern is found in every text, the empty one included, so the job without a
    // command goes as well: three in all.
    r = run({"delete", "m", ""});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "removed 3 jobs\n");
    EXPECT_EQ(items("m"), 0);
}

// Saved, but not copied to flash: what was removed, and the step that failed.
TEST_F(Crondctl, DeleteAFailedFlashCopyExitsFive)
{
    ASSERT_EQ(run({"add", "daily", "m", "/bin/keep"}).status, 0);
    // Makes the program that copies to flash fail. Its status 4 appears in the message, while
    // crondctl's own status is 5, whichever number the program gave.
    device::program_exits("access_mtd", 4);
    const device::Result r = run({"delete-all", "m"});
    expect_failure(r, "copying the configuration to flash exited with status 4", 5);
    // The count is still printed, since the job is gone from the configuration whether or not the
    // copy succeeded.
    EXPECT_EQ(r.out, "removed 1 job\n");
    device::program_exits("access_mtd", -1);
}

TEST_F(Crondctl, RebuildWritesTheCrontabAndReportsTheDaemonsStatus)
{
    device::write(device::FRAGMENT, "1 1 * * * /bin/static\n");
    ASSERT_EQ(run({"create", "1", "9", "*", "*", "*", "*", "/bin/nine", "mine"}).status, 0);
    device::Result r = run({"rebuild"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Shows the order of the file: the fragment's lines, then the modules' jobs, then the fixed
    // lines.
    EXPECT_EQ(device::read(device::CRONTAB), crontab_with("1 1 * * * /bin/static\n9 * * * * /bin/nine\n"));
    // The old daemon is stopped before the new one starts. That the list holds nothing more also
    // shows that the create above ran no program.
    EXPECT_THAT(device::calls(), ElementsAre("killall <crond>", "crond"));

    device::program_exits("crond", 3);
    // The daemon's status 3 is passed on in words only; to the caller this is the same 5 as a
    // failed flash copy.
    expect_failure(run({"rebuild"}), "restarting the cron daemon exited with status 3", 5);
    device::program_exits("crond", -1);
}

// render gives a module's lines in item order, without the fragment's and the fixed lines around
// them. It writes to standard output and leaves the crontab file alone.
TEST_F(Crondctl, RenderPrintsTheModulesLinesOnly)
{
    ASSERT_EQ(run({"create", "1", "9", "*", "*", "*", "*", "/bin/nine", "mine"}).status, 0);
    ASSERT_EQ(run({"create", "1", "10", "2", "*", "*", "*", "/bin/ten", "mine"}).status, 0);
    const device::Result r = run({"render", "mine"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "9 * * * * /bin/nine\n10 2 * * * /bin/ten\n");
    // A name that is not listed is a typo, not an empty module.
    const device::Result typo = run({"render", "mnie"});
    expect_failure(typo, "'mnie' is not in the module list");
    EXPECT_THAT(typo.out, IsEmpty());
    // A name that could not be a module's at all is refused for its form, a different message from
    // that for a well-formed name that is not listed.
    expect_failure(run({"render", "a/b"}), "is refused");
    EXPECT_FALSE(device::exists(device::CRONTAB));
}

TEST_F(Crondctl, PresetWritesEachPreset)
{
    EXPECT_EQ(run({"preset", "rtc"}).status, 0);
    EXPECT_EQ(run({"preset", "ddns"}).status, 0);
    // The smart preset takes the method, the five time fields, the command and last a slot, which
    // jobs of the other presets do not have.
    const device::Result r = run({"preset", "smart", "1", "0", "3", "*", "*", "1", "/usr/sbin/smart_test", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(module_list(), ElementsAre("rtc", "ddns", "smart"));
    EXPECT_EQ(item("rtc", 2), "3|30|2|2|*|*|/usr/sbin/rtc -c");
    EXPECT_EQ(item("ddns", 1), "5|*/10|*|*|*|*|/usr/sbin/ddns-start&");
    // The third argument asks item() to add the slot, here the 2 at the end.
    EXPECT_EQ(item("smart", 1, true), "1|0|3|*|*|1|/usr/sbin/smart_test|2");
    // Like create, a preset is only stored: no rebuild, no restart and no flash copy.
    EXPECT_THAT(device::calls(), IsEmpty());
}

// check stores nothing; it judges the fields from left to right and reports the first that fails.
// In "0 24 0 1 0" both the hour and the day are wrong, and the hour is named.
TEST_F(Crondctl, CheckNamesTheFirstFieldThatFailsAndWhy)
{
    // Edges that must pass. February 29 comes in leap years, and weekday 7 is the top of its
    // range. "31 2 1" is fine although February has no day 31: with both day fields set cron runs
    // the job on either, so the Mondays remain. With "*" as the weekday the same date is refused
    // below.
    for (const std::vector<std::string> &fields : std::vector<std::vector<std::string>>{
             {"30", "*", "1", "12", "7"}, {"0", "0", "29", "2", "*"}, {"0", "0", "31", "2", "1"},
             {"0", "0", "30", "*", "*", "/bin/job --full"}}) {
        SCOPED_TRACE(testing::PrintToString(fields));
        std::vector<std::string> args = {"check"};
        args.insert(args.end(), fields.begin(), fields.end());
        const device::Result ok = run(args);
        EXPECT_EQ(ok.status, 0) << ok.err;
        EXPECT_EQ(ok.out, "accepted\n");
    }

    const struct {
        std::vector<std::string> fields;
        // Long enough to show who objects: "is rejected" is the library's rule, "cron cannot read
        // them" is a field the library would have stored, and the last cases judge the date or the
        // command.
        const char *message;
    } cases[] = {
        {{"*", "0", "1", "1", "0"}, "the minute '*' is rejected: it is a bare '*', which would run the job every minute"},
        {{"60", "0", "1", "1", "0"}, "the minute '60' is rejected: it is out of range: it must be 0-59"},
        {{"0", "24", "0", "1", "0"}, "the hour '24' is rejected: it is out of range: it must be 0-23"},
        {{"0", "0", "x", "1", "0"}, "the day 'x' is rejected: it does not start with a number, which counts as 0"},
        {{"0", "0", "1", "13", "0"}, "the month '13' is rejected"},
        {{"0", "0", "1", "1", "8"}, "the weekday '8' is rejected: it is out of range: it must be 0-7"},
        {{"0", "0", "1", "1", "-1"}, "the weekday '-1' is rejected: it is out of range"},
        {{"12345678", "0", "1", "1", "0"}, "the minute '12345678' is rejected: it is longer than 7 bytes"},
        {{"0", "#1", "1", "1", "0"}, "the hour '#1' is rejected: it holds '#' or '='"},
        {{"0", "0", "1", "1", "1 2"}, "the weekday '1 2' is rejected: it holds white space"},
        {{"0", "", "1", "1", "0"}, "the hour '' is rejected: it is empty"},
        // Accepted by the library, yet no job with them would ever run as written.
        {{"5,60", "0", "1", "1", "0"}, "the library accepts these fields, but cron cannot read them: the minute "
                                       "'5,60': a minute is 0-59; the job would be stored and never run"},
        {{"@daily", "0", "*", "*", "*"}, "cron cannot read them: the minute '@daily': it is not crontab syntax"},
        {{"0", "7-3", "*", "*", "*"}, "the hour '7-3': a range must go upward"},
        {{"0", "0", "*", "*", "1-9"}, "the weekday '1-9': a day of week is 0-7 or sun-sat"},
        // Dates that never come.
        {{"0", "0", "31", "2", "*"}, "the day '31': no month it names has such a day, so the job never runs"},
        {{"0", "0", "30", "2", "*"}, "the day '30': no month it names has such a day"},
        {{"0", "0", "31", "4", "*"}, "the day '31': no month it names has such a day"},
        {{"0", "0", "31", "4,6", "*"}, "the day '31': no month it names has such a day"},
        // A command, judged as the crontab writer judges it.
        {{"0", "0", "*", "*", "*", "echo a#b"}, "the command holds '#', where busybox crond ends the command; the "
                                                "crontab writer would leave the job out"},
        {{"0", "0", "*", "*", "*", "ends \\"}, "the job would be refused: the command ends with a backslash"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        // Without "--" a field such as "-1" would be taken for an option, and the case would end
        // as a usage mistake with status 2 instead of a rejected weekday.
        std::vector<std::string> args = {"check", "--"};
        args.insert(args.end(), c.fields.begin(), c.fields.end());
        const device::Result r = run(args);
        expect_failure(r, c.message);
        EXPECT_THAT(r.out, IsEmpty());
    }
}

// For a form: the field to mark and why, as JSON, with the same status.
TEST_F(Crondctl, CheckJsonNamesTheFieldForAForm)
{
    const struct {
        std::vector<std::string> args;
        int status;
        // index counts the arguments from 0, so the hour is 1, the day 2 and the command, after
        // the five fields, 5. A nullptr here becomes a JSON null, which is what an accepted job
        // must show.
        nlohmann::json index, field;
        const char *reason;
    } cases[] = {
        {{"0", "3", "*", "*", "0"}, 0, nullptr, nullptr, nullptr},
        {{"0", "24", "*", "*", "0"}, 1, 1, "hour", "it is out of range: it must be 0-23"},
        {{"0", "0", "31", "2", "*"}, 1, 2, "day", "no month it names has such a day, so the job never runs"},
        {{"0", "7-3", "*", "*", "*"}, 1, 1, "hour", "a range must go upward"},
        {{"0", "0", "*", "*", "*", "a#b"}, 1, 5, "command", "the command holds '#', where busybox crond ends the command"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = {"check", "--json", "--"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const device::Result r = run(args);
        EXPECT_EQ(r.status, c.status);
        // With --json a rejection goes to standard output as part of the document, so the caller
        // reads one stream whatever the answer is.
        EXPECT_THAT(r.err, IsEmpty());
        const nlohmann::json j = nlohmann::json::parse(r.out);
        EXPECT_EQ(j.at("accepted"), c.status == 0);
        EXPECT_EQ(j.at("index"), c.index);
        EXPECT_EQ(j.at("field"), c.field);
        if (c.reason) {
            EXPECT_THAT(j.at("reason").get<std::string>(), HasSubstr(c.reason));
            EXPECT_THAT(j.at("message").get<std::string>(), HasSubstr(c.reason));
        } else {
            // The key is there with a null and is not left out: at() would throw on a missing one,
            // so a form can read the same keys in both cases.
            EXPECT_TRUE(j.at("reason").is_null());
        }
    }
}

// The commands the help lists and those the manual page describes, each
// with its synopsis: the two are written apart and must not drift.
TEST_F(Crondctl, TheManualPageAndTheHelpGiveTheSameSynopses)
{
    std::set<std::string> help;
    std::istringstream usage(run({"--help"}).out);
    // Set once the "Commands:" heading is passed, so that the usage lines before it are not taken
    // for synopses. The first empty line after it ends the list.
    bool commands = false;
    for (std::string line; std::getline(usage, line);) {
        if (line == "Commands:") {
            commands = true;
        } else if (commands && line.empty()) {
            break;
        } else if (commands) {
            // Drops the two spaces each row is indented by.
            line = line.substr(2);
            // "preset rtc|ddns | smart ..." names two forms.
            const std::string name = line.substr(0, line.find(' '));
            // Starts just behind the name and cuts at " | " with spaces around it. "preset
            // rtc|ddns | smart ..." becomes "preset rtc|ddns" and "preset smart ...", the name
            // being put back before each form; the "|" without spaces stays.
            size_t at = name.size() + 1, bar;
            while ((bar = line.find(" | ", at)) != std::string::npos) {
                help.insert(name + " " + line.substr(at, bar - at));
                at = bar + 3;
            }
            // The last form, or the sole one. For a row that is a bare name, at is one past the
            // end of the line, where substr() would throw, so the name is taken alone.
            help.insert(at > line.size() ? name : name + " " + line.substr(at));
        }
    }
    std::set<std::string> manual;
    std::ifstream scd(CRONDCTL_MANUAL);
    // A file that cannot be opened would give an empty set, and the test would fail with a long
    // difference instead of the path.
    ASSERT_TRUE(scd) << CRONDCTL_MANUAL;
    // A line that begins with a name in bold and has either nothing or a space and more after it.
    const std::regex command_line("\\*([a-z][a-z-]*)\\*( .*)?");
    for (std::string line; std::getline(scd, line);) {
        // The program's own synopsis lines begin with its name in bold and would fit the pattern
        // too, but they describe no subcommand.
        if (!std::regex_match(line, command_line) || line.rfind("*crondctl*", 0) == 0)
            continue;
        // Takes the markup away, so that "*add* _MODULE_" is compared as "add MODULE". The
        // backslashes are dropped as well, since in the source they escape characters that the
        // help prints bare.
        std::string plain;
        for (char c : line)
            if (c != '*' && c != '_' && c != '\\')
                plain += c;
        manual.insert(plain);
    }
    EXPECT_EQ(help, manual);
}

// What bash completes after WORDS, the last one being completed.
std::set<std::string> completions(const std::vector<std::string> &words)
{
    // Does by hand what bash does at a Tab: loads the completion, sets COMP_WORDS and COMP_CWORD,
    // calls the function and prints COMPREPLY with one word to a line.
    std::string script = std::string(". ") + CRONDCTL_COMPLETION + "; COMP_WORDS=(";
    // The quotes keep an empty word as an element of its own, which stands for a cursor after a
    // space. A word must not hold a single quote itself.
    for (const std::string &w : words)
        script += "'" + w + "' ";
    // COMP_CWORD counts from 0, so the last word has the number size() - 1; WORDS must therefore
    // hold at least one.
    script += "); COMP_CWORD=" + std::to_string(words.size() - 1) + "; _crondctl; printf '%s\\n' \"${COMPREPLY[@]}\"";
    std::string out;
    EXPECT_EQ(device::run({"bash", "-c", script}, &out), 0);
    std::set<std::string> s;
    std::istringstream in(out);
    // Reading by words skips the empty line that printf gives for an empty COMPREPLY, so "nothing
    // offered" comes back as an empty set.
    for (std::string w; in >> w;)
        s.insert(w);
    return s;
}

// The crondctl the completion asks for its commands, options and modules:
// in a cross build one that runs under the emulator.
std::string completed_tool()
{
    if (device::emulator().empty())
        return CRONDCTL;
    // The completion runs the first word of the line as a command, so the emulator and its
    // arguments cannot stand there. A small script that has them inside takes their place.
    const std::string tool = device::temp("crondctl");
    std::string line = "#!/bin/sh\nexec";
    // The words are joined without quotes, so a path with a space in it would fall apart here. The
    // "$@" below does keep crondctl's own arguments whole.
    for (const std::string &word : device::for_target({CRONDCTL}))
        line += " " + word;
    device::write(tool, line + " \"$@\"\n", 0755);
    return tool;
}

// The completion offers every command and every option the help of the
// crondctl it completes names.
TEST_F(Crondctl, BashCompletesWhatTheHelpNames)
{
    // Offered by the completion, but not rows of the command list read below.
    std::set<std::string> commands = {"help", "--help", "--version"};
    std::istringstream usage(run({"--help"}).out);
    bool listing = false;
    // Takes the name from each row: in a row that begins "  add " the next space is at 5, so 3
    // letters are taken from column 2. When no space follows, the count is huge and substr() stops
    // at the end of the line.
    for (std::string line; std::getline(usage, line);) {
        if (line == "Commands:")
            listing = true;
        else if (listing && line.empty())
            break;
        else if (listing)
            commands.insert(line.substr(2, line.find(' ', 2) - 2));
    }
    const std::string tool = completed_tool();
    EXPECT_EQ(completions({tool, ""}), commands);
    for (const std::string &c : commands) {
        // These have no synopsis with options of their own to compare with.
        if (c[0] == '-' || c == "help")
            continue;
        SCOPED_TRACE(c);
        const std::string synopsis = run({c, "--help"}).out;
        // Every subcommand takes --help, though its synopsis line need not say so.
        std::set<std::string> options = {"--help"};
        const std::regex option("--[a-z][a-z-]*");
        // Just the synopsis counts. An option that the text below it mentions in passing may
        // belong to another command.
        const std::string first_line = synopsis.substr(0, synopsis.find('\n'));
        for (auto it = std::sregex_iterator(first_line.begin(), first_line.end(), option); it != std::sregex_iterator();
             ++it)
            options.insert(it->str());
        // "x" fills the place of a first argument, and "--" is the word being completed, which
        // asks for options. The sets must be equal, so an option the help does not name fails too.
        EXPECT_EQ(completions({tool, c, "x", "--"}), options);
    }
}

// Module names where a module is expected; nothing where a job type's
// number, a date or a time field is.
TEST_F(Crondctl, BashCompletesModulesAndNothingWhereAValueGoes)
{
    // Two modules by two ways, a preset and create, so that the names offered must come from the
    // stored configuration and not from a fixed list.
    ASSERT_EQ(run({"preset", "rtc"}).status, 0);
    ASSERT_EQ(run({"create", "1", "0", "3", "*", "*", "*", "/bin/job", "backup"}).status, 0);
    const std::string tool = completed_tool();
    const std::set<std::string> modules = {"rtc", "backup"};
    EXPECT_EQ(completions({tool, "delete", ""}), modules);
    EXPECT_EQ(completions({tool, "next", ""}), modules);
    // For add the module comes after the job type, one place later than for delete and next; in
    // the type's own place the three types are offered.
    EXPECT_EQ(completions({tool, "add", "weekly", ""}), modules);
    EXPECT_EQ(completions({tool, "add", ""}), (std::set<std::string>{"daily", "weekly", "monthly"}));
    // In these places the user types a number, a date or a time field, and offering module names
    // would invite a wrong word.
    for (const std::vector<std::string> &words : std::vector<std::vector<std::string>>{
             {tool, "next", "--after", ""}, {tool, "add", "daily", "m", "c", "--hour", ""},
             {tool, "check", ""}, {tool, "check", "0", ""}}) {
        SCOPED_TRACE(testing::PrintToString(words));
        EXPECT_THAT(completions(words), IsEmpty());
    }
    EXPECT_EQ(completions({tool, "next", "--source", ""}),
              (std::set<std::string>{"fragment", "module", "fixed"}));
}

// The test starts no process of either name, yet "dont_check" is answered with 1; an ordinary name
// that nothing runs under gives 0.
TEST_F(Crondctl, CountPrintsTheNumber)
{
    EXPECT_EQ(run({"count", "dont_check"}).out, "1\n");
    EXPECT_EQ(run({"count", "no-such-process"}).out, "0\n");
}

// A world with a job of every kind the list must show.
void schedule_of_every_kind()
{
    // The rtc preset gives two jobs that can be written, and smart slot 2 a third. Slots 3, 4 and
    // 5 each have one fault: an empty weekday, a line break in the command, and a minute cron
    // cannot read. quota_monitor is sound in itself but a module that the rebuild leaves out.
    ASSERT_EQ(run({"preset", "rtc"}).status, 0);
    ASSERT_EQ(run({"preset", "smart", "1", "0", "3", "*", "*", "1", "/usr/sbin/smart_test", "2"}).status, 0);
    // Stored unvalidated, and left out by the writer.
    ASSERT_EQ(run({"preset", "smart", "1", "0", "3", "*", "*", "", "/usr/sbin/smart_test", "3"}).status, 0);
    // The C++ "\n" is a real line break inside one argument, not a backslash and an n.
    ASSERT_EQ(run({"preset", "smart", "1", "0", "3", "*", "*", "1", "line\nbreak", "4"}).status, 0);
    ASSERT_EQ(run({"preset", "smart", "1", "@daily", "3", "*", "*", "1", "/usr/sbin/smart_test", "5"}).status, 0);
    ASSERT_EQ(run({"create", "0", "5", "*", "*", "*", "*", "/bin/quota", "quota_monitor"}).status, 0);
}

TEST_F(Crondctl, ListShowsEveryItemAndWhyItIsLeftOut)
{
    schedule_of_every_kind();
    // The changes above made the lock file. Removing it, and seeing that it was there to remove,
    // gives the last check its meaning: if the file is back, list has taken the lock.
    ASSERT_EQ(::unlink(CONFIG_LOCK.c_str()), 0);
    // The expected text holds local times with their offset. A fixed zone and a fixed --after make
    // them the same on every run: 2027-01-01 is a Friday, so the first Monday job falls on January
    // 4.
    setenv("TZ", "UTC", 1);
    const device::Result r = run({"list", "--after", "2027-01-01 00:00"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The whole text, so that layout and order count too. An empty field shows as '' and a line
    // break as \n, which keeps each item's lines apart. An item that is left out gives its reason
    // where the others have the schedule and the next run.
    EXPECT_EQ(r.out, "rtc: 2 items\n"
                     "  1  32 2 * * *  /usr/sbin/rtc -s  (method 1)\n"
                     "     every day at 02:32; next 2027-01-01T02:32:00+00:00; not in the crontab until the next rebuild\n"
                     "     not recorded\n"
                     "  2  30 2 2 * *  /usr/sbin/rtc -c  (method 3)\n"
                     "     on day 2 of every month at 02:30; next 2027-01-02T02:30:00+00:00; not in the crontab until the "
                     "next rebuild\n"
                     "     not recorded\n"
                     "smart: 4 items\n"
                     "  1  0 3 * * 1  /usr/sbin/smart_test  (method 1, slot 2)\n"
                     "     Mondays at 03:00; next 2027-01-04T03:00:00+00:00; not in the crontab until the next rebuild\n"
                     "     not recorded\n"
                     "  2  0 3 * * ''  /usr/sbin/smart_test  (method 1, slot 3)  left out: the weekday is empty\n"
                     "     not recorded\n"
                     "  3  0 3 * * 1  line\\nbreak  (method 1, slot 4)  left out: the command holds a line break\n"
                     "     not recorded\n"
                     "  4  @daily 3 * * 1  /usr/sbin/smart_test  (method 1, slot 5)  left out: the minute '@daily' "
                     "cannot be read by cron: it is not crontab syntax\n"
                     "     not recorded\n"
                     "quota_monitor: 1 item, not in the crontab: never part of the rebuilt crontab\n"
                     "  1  5 * * * *  /bin/quota  (method 0)\n"
                     "     every hour at minute 5; not written by a rebuild\n"
                     "     not recorded\n");
    // Listing takes no lock and changes nothing.
    EXPECT_FALSE(device::exists(CONFIG_LOCK));
}

TEST_F(Crondctl, ListJsonParsesBackAndAgreesWithTheWriter)
{
    schedule_of_every_kind();
    const device::Result r = run({"list", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    const auto &modules = j.at("modules");
    ASSERT_EQ(modules.size(), 3u);
    EXPECT_EQ(modules[0].at("name"), "rtc");
    EXPECT_EQ(modules[0].at("items")[1].at("day"), "2");
    // A job without a slot has the key with null, while a smart job below has it as a string.
    EXPECT_TRUE(modules[0].at("items")[0].at("slot").is_null());
    const auto &rtc_sync = modules[0].at("items")[0];
    EXPECT_EQ(rtc_sync.at("line"), "32 2 * * * /usr/sbin/rtc -s");
    EXPECT_EQ(rtc_sync.at("schedule"), "every day at 02:32");
    EXPECT_TRUE(rtc_sync.at("next_run").is_string());
    EXPECT_EQ(rtc_sync.at("renders"), true);
    EXPECT_EQ(rtc_sync.at("in_crontab"), false) << "a preset reaches the crontab at the next rebuild";

    // One shape for every item and every module.
    const std::vector<std::string> item_keys = {"index", "method", "minute", "hour", "day", "month", "weekday",
                                                "command", "slot", "line", "schedule", "next_run", "renders",
                                                "in_crontab", "left_out", "last_run"};
    // Both checks are on the exact set of keys, so a key that is missing where it does not apply
    // fails just as a new one does. A key added to list's JSON has to be added here.
    for (const auto &m : modules) {
        std::vector<std::string> keys;
        for (const auto &[k, v] : m.items())
            keys.push_back(k);
        EXPECT_THAT(keys, testing::UnorderedElementsAre("name", "listed", "renders", "not_rendered", "items"));
        for (const auto &i : m.at("items")) {
            keys.clear();
            for (const auto &[k, v] : i.items())
                keys.push_back(k);
            EXPECT_THAT(keys, testing::UnorderedElementsAreArray(item_keys));
        }
    }

    const auto &smart = modules[1];
    EXPECT_EQ(smart.at("name"), "smart");
    EXPECT_EQ(smart.at("items")[0].at("slot"), "2");
    // JSON carries the real line break; the \n in the text list is how a terminal is shown it.
    EXPECT_EQ(smart.at("items")[2].at("command"), "line\nbreak");
    EXPECT_EQ(smart.at("items")[2].at("left_out"), "the command holds a line break");

    EXPECT_EQ(modules[2].at("renders"), false);
    EXPECT_EQ(modules[2].at("not_rendered"), "never part of the rebuilt crontab");
    EXPECT_EQ(modules[2].at("items")[0].at("left_out"), "never part of the rebuilt crontab")
        << "the module's reason stands on its items too";
    EXPECT_TRUE(modules[2].at("items")[0].at("next_run").is_null()) << "no rebuild writes it: it never runs";

    // The items' lines are exactly those the writer writes, and a rebuild
    // puts them in the crontab.
    ASSERT_EQ(run({"rebuild"}).status, 0);
    const nlohmann::json after = nlohmann::json::parse(run({"list", "--json"}).out);
    for (const auto &m : after.at("modules")) {
        SCOPED_TRACE(m.at("name").get<std::string>());
        // An item without a line adds nothing, so what is collected is the module's part of the
        // crontab in item order, to be compared with what render prints.
        std::string lines;
        for (const auto &i : m.at("items")) {
            if (!i.at("line").is_null())
                lines += i.at("line").get<std::string>() + "\n";
            // Straight after a rebuild the two must agree both ways: what can be written is in the
            // file, and what is left out is not.
            EXPECT_EQ(i.at("in_crontab"), i.at("renders"));
        }
        EXPECT_EQ(run({"render", m.at("name")}).out, lines);
    }
}

// The live crontab holds a job where a rebuild puts it, not merely its
// text: a job whose line equals one already written is not in it yet.
TEST_F(Crondctl, ListInCrontabIsTheJobsOwnLine)
{
    ASSERT_EQ(run({"create", "1", "0", "3", "*", "*", "*", "/bin/same", "first"}).status, 0);
    ASSERT_EQ(run({"rebuild"}).status, 0);
    // Stored after the rebuild, so neither this job nor the next is in the file, although a line
    // with exactly their text is. A search for the text alone would report all three as present.
    ASSERT_EQ(run({"create", "1", "0", "3", "*", "*", "*", "/bin/same", "second"}).status, 0);
    ASSERT_EQ(run({"create", "1", "0", "3", "*", "*", "*", "/bin/same", "first"}).status, 0);
    nlohmann::json j = nlohmann::json::parse(run({"list", "--json"}).out);
    EXPECT_EQ(j["modules"][0]["items"][0]["in_crontab"], true);
    // The same module and the same text as the item before it: the one line in the file belongs to
    // the first item.
    EXPECT_EQ(j["modules"][0]["items"][1]["in_crontab"], false);
    EXPECT_EQ(j["modules"][1]["items"][0]["in_crontab"], false);
    // A fragment line of the same text is not the job either.
    device::write(device::FRAGMENT, "0 3 * * * /bin/same\n");
    // The file has the line once, in the place where the fragment's lines go, so it stands for the
    // fragment and not for any of the three jobs.
    device::write(device::CRONTAB, "0 3 * * * /bin/same\n" + device::FIXED_LINES);
    j = nlohmann::json::parse(run({"list", "--json"}).out);
    EXPECT_EQ(j["modules"][0]["items"][0]["in_crontab"], false);
    ASSERT_EQ(run({"rebuild"}).status, 0);
    // Now the line is in the file four times, once from the fragment and once for each job, so
    // every item has its own.
    j = nlohmann::json::parse(run({"list", "--json"}).out);
    for (const auto &m : j["modules"])
        for (const auto &i : m["items"])
            EXPECT_EQ(i["in_crontab"], true);
}

// busybox crond cuts a command at "#": the writer leaves such a job out.
TEST_F(Crondctl, ListACommandWithAHashIsLeftOut)
{
    // The library stores this command, as create's warning above shows; the reason for leaving it
    // out appears when the crontab lines are made.
    ASSERT_EQ(run({"create", "1", "0", "3", "*", "*", "*", "echo a#b > /tmp/f", "m"}).status, 0);
    const nlohmann::json item = nlohmann::json::parse(run({"list", "--json"}).out)["modules"][0]["items"][0];
    EXPECT_EQ(item["left_out"], "the command holds '#', where busybox crond ends the command");
    // No line and no next run go with the reason: what is not written is not promised a time.
    EXPECT_TRUE(item["line"].is_null());
    EXPECT_TRUE(item["next_run"].is_null());
    EXPECT_THAT(run({"list"}).out, HasSubstr("left out: the command holds '#', where busybox crond ends the command\n"));
}

// The schedule in words, for steps, both day fields, short months, names.
TEST_F(Crondctl, ListSaysTheScheduleInPlainWords)
{
    const struct {
        std::vector<std::string> fields;
        const char *words;
    } cases[] = {
        {{"*/45", "*", "*", "*", "*"}, "every hour at minutes 0 and 45"},
        {{"*/1", "*", "*", "*", "*"}, "every minute"},
        {{"*/15", "*", "*", "*", "*"}, "every 15 minutes"},
        {{"0", "*/6", "*", "*", "*"}, "every day at 00:00, 06:00, 12:00 and 18:00"},
        {{"0", "*/3", "*", "*", "*"}, "every 3 hours at minute 0"},
        {{"30", "8", "1", "*", "1"}, "on day 1 of every month, and every Monday at 08:30"},
        {{"0", "3", "31", "*", "*"}, "on day 31 of every month (day 31 only in the months that have it) at 03:00"},
        {{"0", "3", "29", "2", "*"}, "on day 29 of February (day 29 only in the months that have it, February 29 in "
                                     "leap years) at 03:00"},
        {{"0", "3", "*", "*", "mon-fri"}, "Monday to Friday at 03:00"},
        {{"0", "3", "*", "*", "5-7"}, "Friday to Sunday at 03:00"},
        {{"0", "3", "*", "*", "7"}, "Sundays at 03:00"},
        {{"0", "3", "*", "jan,jul", "*"}, "every day in January and July at 03:00"},
        {{"*/10", "*", "*", "*", "1"}, "every 10 minutes on Mondays"},
    };
    // Stored as given through the smart preset, which check_input does not judge.
    int n = 0;
    for (const auto &c : cases) {
        std::vector<std::string> args = {"preset", "smart", "1"};
        args.insert(args.end(), c.fields.begin(), c.fields.end());
        // The running number gives each job a slot of its own, and n ends as the number of jobs
        // stored.
        args.insert(args.end(), {"/bin/job", std::to_string(++n)});
        ASSERT_EQ(device::run(crondctl(args)), 0) << c.words;
    }
    const nlohmann::json items = nlohmann::json::parse(run({"list", "smart", "--json"}).out)["modules"][0]["items"];
    // Ends the test before the loop if a job is missing, since the loop pairs the items with the
    // cases by position.
    ASSERT_EQ(items.size(), static_cast<size_t>(n));
    for (int i = 0; i < n; i++)
        EXPECT_EQ(items[i]["schedule"], cases[i].words) << testing::PrintToString(cases[i].fields);
}

TEST_F(Crondctl, ListAModuleOnItsOwnListedOrNot)
{
    ASSERT_EQ(run({"preset", "rtc"}).status, 0);
    // Items that lost their list entry.
    ASSERT_EQ(device::run({device::helper("dbtool"), "set", "/system_mgr/crond/ghost/item:1/1", "5", "save"}), 0);
    // Asked for by name, a module is looked up by its items as well, so one that fell off the list
    // can still be inspected.
    const device::Result r = run({"list", "ghost", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json m = nlohmann::json::parse(r.out).at("modules").at(0);
    EXPECT_EQ(m.at("name"), "ghost");
    EXPECT_EQ(m.at("listed"), false);
    EXPECT_EQ(m.at("not_rendered"), "not in the module list");
    EXPECT_EQ(m.at("items")[0].at("minute"), "5");
    EXPECT_TRUE(m.at("items")[0].at("command").is_null());
    // The item has just its minute, "5". The reason names the first field that is not there,
    // although the rest and the command are missing too.
    EXPECT_EQ(m.at("items")[0].at("left_out"), "the hour is missing");

    // list answers for an unknown name with an empty module and says it is not listed, where
    // render treats the same thing as a failure.
    EXPECT_EQ(run({"list", "nothing"}).out, "nothing: 0 items, not in the crontab: not in the module list\n");
    expect_failure(run({"list", "a/b"}), "is refused");
}

TEST_F(Crondctl, LockAChangeWaitsForTheLockHolder)
{
    // O_CLOEXEC matters here: a flock belongs to the open file, so a child that inherited the
    // descriptor would keep the lock held after the test closes its own, and the waiting add would
    // not go on.
    const int fd = ::open(CONFIG_LOCK.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fchmod(fd, 0600), 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    // Started without waiting for its end, because it cannot end before the lock is let go further
    // down.
    device::Process add(crondctl({"add", "daily", "m", "/bin/job"}));
    // Reads take no lock meanwhile.
    EXPECT_EQ(run({"list"}).status, 0);
    // Gives add 300 ms to get as far as the lock. If it took no notice of the holder, it would
    // have had time to finish and to store its job.
    usleep(300 * 1000);
    EXPECT_TRUE(add.running());
    // Not merely running but without effect so far: the lock is taken before the configuration is
    // changed.
    EXPECT_EQ(items("m"), 0);
    ::close(fd);
    EXPECT_EQ(add.wait().status, 0);
    EXPECT_EQ(items("m"), 1);
}

// --wait bounds the wait: the change goes through once the holder lets go
// within it, and not at all when it does not.
TEST_F(Crondctl, LockWaitGoesOnWhenTheHolderLetsGoInTime)
{
    // A holder of either kind keeps a change out: the library's lock is
    // exclusive.
    for (const int kind : {LOCK_EX, LOCK_SH}) {
        SCOPED_TRACE(kind == LOCK_EX ? "an exclusive holder" : "a shared holder");
        const int fd = ::open(CONFIG_LOCK.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, kind), 0);
        // Both start against the same holder, one with far more patience than the test needs and
        // one with a single second.
        device::Process waits(crondctl({"delete-all", "m", "--wait", "20"}));
        device::Process gives_up(crondctl({"add", "daily", "m", "/bin/job", "--wait", "1"}));
        // Waiting for the impatient one first means that its second has passed with the lock still
        // held, so the check that the other is still running says something.
        const device::Result r = gives_up.wait();
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_THAT(r.err, HasSubstr("for over 1 second (--wait); nothing was changed"));
        EXPECT_TRUE(waits.running());
        ::close(fd);
        const device::Result done = waits.wait();
        EXPECT_EQ(done.status, 0) << done.err;
        // There was nothing to delete, which is still success: the point is that the change went
        // through once the lock was free.
        EXPECT_EQ(done.out, "removed 0 jobs\n");
        // The add that gave up has not stored its job later on, after the lock came free.
        EXPECT_EQ(items("m"), 0);
    }
}

// What is no lock file is the library's to refuse at once: --wait does not
// wait on it, nor block opening it.
TEST_F(Crondctl, LockWaitOnANamedPipeRefusesAtOnce)
{
    // A pipe in the place of the lock file. Opening one for reading or writing alone blocks until
    // something opens the other end, and here nothing does.
    ASSERT_EQ(::mkfifo(CONFIG_LOCK.c_str(), 0600), 0) << std::strerror(errno);
    device::Process add(crondctl({"add", "daily", "m", "/bin/job", "--wait", "5"}));
    // Looks every 10 ms for up to 10 seconds, twice the --wait given, so a crondctl that is still
    // there afterwards is stuck and not just waiting out its bound.
    for (int i = 0; i < 1000 && add.running(); i++)
        usleep(10 * 1000);
    // Ends a stuck crondctl, so that wait() below returns and the test fails by its status instead
    // of hanging.
    if (add.running())
        kill(add.pid(), SIGKILL);
    const device::Result r = add.wait();
    EXPECT_EQ(r.status, 3) << r.err;
    // Running out of time has status 3 as well, so it is the message that shows the lock file
    // itself was refused.
    EXPECT_THAT(r.err, HasSubstr("the schedule lock " CROND_LOCK_PATH));
    EXPECT_EQ(items("m"), 0);
}

TEST_F(Crondctl, LockChangesStartedAtOnceAllLand)
{
    // Held by pointer, so the vector can grow without moving a Process that is already running.
    std::vector<std::unique_ptr<device::Process>> adds;
    for (int i = 0; i < 6; i++)
        adds.push_back(std::make_unique<device::Process>(
            crondctl({"add", "daily", i % 2 ? "odd" : "even", "/bin/job" + std::to_string(i)})));
    // All six must have ended before anything is counted. Numbers 1, 3 and 5 go to "odd" and 0, 2
    // and 4 to "even", so a change that overwrote another would leave fewer than three in one of
    // them.
    for (auto &p : adds) {
        const device::Result r = p->wait();
        EXPECT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(items("odd"), 3);
    EXPECT_EQ(items("even"), 3);
    // Each add rebuilds the file, so what is left is the work of the last one. It holds all six
    // jobs only if that rebuild saw what the other five had stored.
    const std::string crontab = device::read(device::CRONTAB);
    for (int i = 0; i < 6; i++)
        EXPECT_THAT(crontab, HasSubstr("/bin/job" + std::to_string(i) + "\n"));
}

} // namespace
