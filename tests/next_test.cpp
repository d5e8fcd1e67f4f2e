// SPDX-License-Identifier: MIT
// crondctl's view of the whole schedule: the next runs against an
// independent oracle (Debian's python3-croniter), the table as a rebuild
// writes it against the live one, and a job run now.
#include <string>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "device.h"

using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

namespace {

device::Result crondctl(std::vector<std::string> args)
{
    args.insert(args.begin(), CRONDCTL);
    return device::run_captured(args);
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        out.push_back(text.substr(at, nl - at));
    return out;
}

// The times crondctl next gives for MODULE, from its JSON.
std::vector<std::string> next_times(const std::string &module, const std::string &after, int count)
{
    const device::Result r = crondctl({"next", module, "--after", after, "--count", std::to_string(count), "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> times;
    for (const auto &run : nlohmann::json::parse(r.out)) {
        EXPECT_EQ(run.at("source"), "module");
        EXPECT_EQ(run.at("module"), module);
        EXPECT_EQ(run.at("command"), "/bin/job");
        times.push_back(run.at("time"));
    }
    return times;
}

class Next : public testing::Test {
protected:
    void SetUp() override
    {
        if (access("/usr/bin/python3", X_OK) != 0 ||
            device::run({"/usr/bin/python3", "-c", "import croniter, pytz"}) != 0)
            GTEST_SKIP() << "Debian's python3-croniter is the oracle; it is not installed";
        device::write(device::FRAGMENT, "");
    }
};

TEST_F(Next, RunsAreThoseCroniterGives)
{
    const struct {
        const char *fields[5];
        const char *zone;
        const char *after;
        int count = 8; // a 32-bit time_t, as on the device, ends in 2038
    } cases[] = {
        {{"*/15", "*", "*", "*", "*"}, "UTC", "2027-01-01 00:00"},
        {{"0", "0", "1", "*", "*"}, "UTC", "2027-01-15 10:00"},
        {{"0", "12", "*", "*", "1-5"}, "UTC", "2027-01-01 00:00"},
        {{"5", "4", "*", "*", "sun"}, "UTC", "2027-01-01 00:00"},
        {{"0", "0", "29", "2", "*"}, "UTC", "2027-01-01 00:00", 3},     // leap days, before 2038
        {{"0", "0", "31", "*", "*"}, "UTC", "2027-01-01 00:00"},        // months that have a 31st
        {{"0", "0", "1,15", "*", "3"}, "UTC", "2027-01-01 00:00"},      // either day field
        {{"30", "8", "1-7", "*", "1"}, "UTC", "2027-01-01 00:00"},      // either day field
        {{"0", "22", "*", "1,jul", "*"}, "UTC", "2027-01-30 00:00"},    // a name in a list
        // A day step from "*", which busybox alone would start at day 0 (from
        // April: croniter 1.3.5 misses the 1st of March after February).
        {{"0", "0", "*/10", "*", "*"}, "UTC", "2027-04-02 00:00"},
        {{"0", "3", "*", "*", "7"}, "UTC", "2027-01-01 00:00"},         // Sunday as 7
        {{"10-20/5", "1", "*", "*", "*"}, "UTC", "2027-01-01 00:00"},
        {{"0", "12", "*", "*", "*"}, "Europe/Berlin", "2027-03-26 00:00"}, // into summer time
        {{"0", "*", "*", "*", "*"}, "Europe/Berlin", "2027-10-31 00:30"},  // the hour that repeats
    };
    int item = 0;
    for (const auto &c : cases) {
        const std::string expression = std::string(c.fields[0]) + " " + c.fields[1] + " " + c.fields[2] + " " +
                                       c.fields[3] + " " + c.fields[4];
        SCOPED_TRACE(expression + " in " + c.zone);
        // Fields check_input refuses reach the tree through the smart preset.
        const bool checked = crondctl({"check", c.fields[0], c.fields[1], c.fields[2], c.fields[3], c.fields[4]}).status == 0;
        const std::string module = checked ? "m" + std::to_string(++item) : "smart";
        ASSERT_EQ(crondctl({"delete-all", "smart"}).status, 0);
        const std::vector<std::string> store =
            checked ? std::vector<std::string>{"create", "1", c.fields[0], c.fields[1], c.fields[2], c.fields[3],
                                               c.fields[4], "/bin/job", module}
                    : std::vector<std::string>{"preset", "smart", "1", c.fields[0], c.fields[1], c.fields[2],
                                               c.fields[3], c.fields[4], "/bin/job", "1"};
        ASSERT_EQ(crondctl(store).status, 0);
        std::string oracle;
        ASSERT_EQ(device::run({"/usr/bin/python3", CRONITER_NEXT, expression, c.zone, c.after, std::to_string(c.count)},
                              &oracle),
                  0);
        setenv("TZ", c.zone, 1);
        EXPECT_EQ(next_times(module, c.after, c.count), lines(oracle));
        unsetenv("TZ");
    }
}

// busybox crond looks at each minute of real time in local time: a job in
// the hour that summer time skips does not run that day (croniter would
// give a time that does not exist), and one in the hour that repeats runs
// twice.
TEST_F(Next, ADaylightSavingChangeAsBusyboxCrondHandlesIt)
{
    ASSERT_EQ(crondctl({"create", "1", "30", "2", "*", "*", "*", "/bin/job", "m"}).status, 0);
    setenv("TZ", "Europe/Berlin", 1);
    EXPECT_THAT(next_times("m", "2027-03-27 00:00", 3),
                testing::ElementsAre("2027-03-27T02:30:00+01:00", "2027-03-29T02:30:00+02:00",
                                     "2027-03-30T02:30:00+02:00"));
    EXPECT_THAT(next_times("m", "2027-10-30 12:00", 3),
                testing::ElementsAre("2027-10-31T02:30:00+02:00", "2027-10-31T02:30:00+01:00",
                                     "2027-11-01T02:30:00+01:00"));
    // Each run as the JSON gives it is a time --after takes back: the run
    // after the first 02:30 is the second, by its offset.
    EXPECT_THAT(next_times("m", "2027-10-31T02:30:00+02:00", 1), testing::ElementsAre("2027-10-31T02:30:00+01:00"));
    EXPECT_THAT(next_times("m", "2027-10-31T01:30:00Z", 1), testing::ElementsAre("2027-11-01T02:30:00+01:00"));
    // The text names the offset once, and again where it changes.
    const device::Result text = crondctl({"next", "m", "--after", "2027-10-30 12:00", "--count", "3"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out, "local time UTC+02:00 (CEST)\n"
                        "2027-10-31 02:30  module m  /bin/job\n"
                        "local time UTC+01:00 (CET)\n"
                        "2027-10-31 02:30  module m  /bin/job\n"
                        "2027-11-01 02:30  module m  /bin/job\n");
}

// Every line of the table, from every source, in time order.
TEST_F(Next, EveryLineOfTheTableInTimeOrder)
{
    device::write(device::FRAGMENT, "# static\n0 1 * * * /bin/static\n");
    ASSERT_EQ(crondctl({"create", "1", "30", "0", "*", "*", "*", "/bin/job", "m"}).status, 0);
    setenv("TZ", "UTC", 1);
    const device::Result r = crondctl({"next", "--after", "2027-01-04 00:00", "--count", "3"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "local time UTC+00:00 (UTC)\n"
                     "2027-01-04 00:01  fixed  sysinfo_update.sh\n"
                     "2027-01-04 00:02  fixed  sysinfo_update.sh\n"
                     "2027-01-04 00:03  fixed  sysinfo_update.sh\n");
    // Runs of one minute come in the table's order.
    const auto json = nlohmann::json::parse(crondctl({"next", "--after", "2027-01-04 00:29", "--count", "4", "--json"}).out);
    ASSERT_EQ(json.size(), 4u);
    EXPECT_EQ(json[0].at("time"), "2027-01-04T00:30:00+00:00");
    EXPECT_EQ(json[0].at("source"), "module");
    EXPECT_EQ(json[0].at("module"), "m");
    EXPECT_EQ(json[1].at("time"), "2027-01-04T00:30:00+00:00");
    EXPECT_EQ(json[1].at("source"), "fixed");
    EXPECT_TRUE(json[1].at("module").is_null());
    const auto from_fragment = nlohmann::json::parse(
        crondctl({"next", "--after", "2027-01-04 00:59", "--count", "2", "--json"}).out)[0];
    EXPECT_EQ(from_fragment.at("time"), "2027-01-04T01:00:00+00:00");
    EXPECT_EQ(from_fragment.at("source"), "fragment");
    EXPECT_TRUE(from_fragment.at("module").is_null());
    EXPECT_EQ(from_fragment.at("command"), "/bin/static");
}

TEST_F(Next, TheCrontabAsARebuildWritesItAndItsCheck)
{
    device::write(device::FRAGMENT, "0 1 * * * /bin/static\n");
    ASSERT_EQ(crondctl({"add", "weekly", "backup", "/usr/bin/backup", "--weekday", "7", "--hour", "3"}).status, 0);
    const device::Result shown = crondctl({"crontab"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out, "fragment                 0 1 * * * /bin/static\n"
                         "module backup            0 3 * * 0 /usr/bin/backup\n"
                         "fixed                    * * * * * sysinfo_update.sh\n"
                         "fixed                    0 3 * * 1 getHddWhiteList.sh\n");
    device::Result check = crondctl({"crontab", "--check"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_THAT(check.out, IsEmpty());

    // A preset is stored, not yet in the live table.
    ASSERT_EQ(crondctl({"preset", "rtc"}).status, 0);
    check = crondctl({"crontab", "--check"});
    EXPECT_EQ(check.status, 1);
    EXPECT_THAT(check.out, HasSubstr("+32 2 * * * /usr/sbin/rtc -s\n"));
    EXPECT_THAT(check.out, HasSubstr("--- /var/spool/cron/crontabs/root"));
    ASSERT_EQ(crondctl({"rebuild"}).status, 0);
    EXPECT_EQ(crondctl({"crontab", "--check"}).status, 0);

    // Trouble is diff(1)'s 2, never taken for "the tables differ".  A PATH
    // without diff: in a cross build, with the emulators alone.
    const std::string path = getenv("PATH");
    const std::string bin = device::temp("without-diff");
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    for (const char *emulator : {"qemu-arm", "qemu-aarch64"}) {
        std::istringstream dirs(path);
        for (std::string dir; std::getline(dirs, dir, ':');) {
            if (access((dir + "/" + emulator).c_str(), X_OK) == 0) {
                ASSERT_EQ(symlink((dir + "/" + emulator).c_str(), (bin + "/" + emulator).c_str()), 0);
                break;
            }
        }
    }
    setenv("PATH", bin.c_str(), 1);
    check = crondctl({"crontab", "--check"});
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(check.status, 2);
    EXPECT_THAT(check.err, HasSubstr("cannot run diff"));
}

// crondctl's table is the rebuild's own plan: with a list entry of every
// kind and a fragment without its last line end, the table a rebuild writes
// is, line for line, the one crondctl shows and checks.
TEST_F(Next, TheCrontabShownIsTheOneARebuildWritesForEveryKindOfListEntry)
{
    device::write(device::FRAGMENT, "0 1 * * * /bin/static");
    ASSERT_EQ(crondctl({"create", "1", "5", "*", "*", "*", "*", "/bin/quota", "quota_monitor"}).status, 0);
    ASSERT_EQ(crondctl({"add", "daily", "a", "/bin/a"}).status, 0);
    ASSERT_EQ(crondctl({"create", "1", "5x", "*", "*", "*", "*", "/bin/left-out", "b"}).status, 0);
    ASSERT_EQ(crondctl({"create", "1", "7", "*", "*", "*", "*", "/bin/b", "b"}).status, 0);
    // An entry that is no module name, and a module listed twice.
    ASSERT_EQ(device::run({device::helper("dbtool"), "set", "/system_mgr/crond/list/name:4", "a/b", "set",
                           "/system_mgr/crond/list/name:5", "a", "save"}),
              0);
    ASSERT_EQ(crondctl({"rebuild"}).status, 0);

    const device::Result shown = crondctl({"crontab"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    std::string lines;
    std::istringstream in(shown.out);
    for (std::string line; std::getline(in, line);)
        lines += line.substr(25) + "\n";
    EXPECT_EQ(lines, device::read(device::CRONTAB));
    EXPECT_EQ(lines, "0 1 * * * /bin/static\n0 0 * * * /bin/a\n7 * * * * /bin/b\n0 0 * * * /bin/a\n" +
                         device::FIXED_LINES);
    const device::Result check = crondctl({"crontab", "--check"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
}

TEST_F(Next, RunStartsAStoredJobNowAndGivesItsStatus)
{
    const std::string out = device::temp("ran");
    ASSERT_EQ(crondctl({"create", "1", "0", "0", "*", "*", "*", "echo ran > " + out + "; exit 3", "m"}).status, 0);
    const device::Result r = crondctl({"run", "m", "1"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(device::read(out), "ran\n");
    // crondctl's own failures are 125, as env(1) and timeout(1) give
    // theirs: never taken for the job's status.
    const device::Result missing = crondctl({"run", "m", "2"});
    EXPECT_EQ(missing.status, 125);
    EXPECT_THAT(missing.err, HasSubstr("'m' has no job 2"));
    EXPECT_EQ(crondctl({"run", "m", "x"}).status, 125);
    EXPECT_EQ(crondctl({"run", "m"}).status, 125);
    // The shell's statuses pass through.
    ASSERT_EQ(crondctl({"create", "1", "0", "0", "*", "*", "*", "/no/such/program", "m"}).status, 0);
    EXPECT_EQ(crondctl({"run", "m", "2"}).status, 127);
}

// A job run now starts as cron would start it, in the device's state: a
// web handler's variables, folder, umask and descriptors stay its own.
TEST_F(Next, RunStartsAJobInTheDeviceStateNotItsCallers)
{
    // A probe of the state it starts in, from a folder only root can write.
    const std::string probe = std::string(device::PROGRAMS_DIR) + "/jobprobe";
    device::write(probe, device::read(device::helper("state_probe")), 0755);
    ASSERT_EQ(crondctl({"create", "1", "0", "0", "*", "*", "*", "jobprobe", "m"}).status, 0);
    const std::string state_dir = "/run/device-programs/state";
    const auto state_of_run = [&](const std::string &caller) {
        std::string state;
        for (const std::string &f : device::list_dir(state_dir))
            unlink((state_dir + "/" + f).c_str());
        std::vector<std::string> command = {"sh", "-c", caller + " exec \"$@\"", "sh"};
        for (const std::string &w : device::for_target({CRONDCTL, "run", "m", "1"}))
            command.push_back(w);
        const device::Result r = device::run_captured(command);
        EXPECT_EQ(r.status, 127) << r.err; // the probe finds no program after it
        for (const std::string &f : device::list_dir(state_dir))
            if (f.rfind("jobprobe.", 0) == 0)
                state = device::read(state_dir + "/" + f);
        return state;
    };
    const std::string quiet = state_of_run("");
    const std::string odd = state_of_run("cd /tmp && umask 000 && export HTTP_COOKIE=session=1 PATH=.:$PATH && "
                                         "exec 7</dev/null &&");
    ASSERT_THAT(quiet, HasSubstr("cwd /\n"));
    EXPECT_THAT(quiet, HasSubstr("Umask:\t0022"));
    EXPECT_THAT(quiet, HasSubstr("fd 0 /dev/null\n"));
    for (const char *absent : {"HTTP_COOKIE", "fd 7 ", "cwd /tmp", "Umask:\t0000", "PATH=.:"})
        EXPECT_THAT(odd, Not(HasSubstr(absent)));
    // Standard output and error are the caller's own: the job's output is
    // seen.  All else is the same.
    const auto but_output = [](const std::string &state) {
        std::string kept;
        for (const std::string &l : lines(state))
            if (l.rfind("fd 1 ", 0) != 0 && l.rfind("fd 2 ", 0) != 0)
                kept += l + "\n";
        return kept;
    };
    EXPECT_EQ(but_output(odd), but_output(quiet));
    EXPECT_THAT(odd, testing::ContainsRegex("fd 1 [^\n]*\\.out\n"));
    EXPECT_THAT(odd, testing::ContainsRegex("fd 2 [^\n]*\\.err\n"));
    // A caller without them: the job gets /dev/null there, never a gap
    // that its first file would fill.
    const std::string closed = state_of_run("exec 1>&- 2>&- &&");
    EXPECT_THAT(closed, HasSubstr("fd 1 /dev/null\n"));
    EXPECT_THAT(closed, HasSubstr("fd 2 /dev/null\n"));
}

// A module that no rebuild writes has no next runs: a typo is an error.
TEST_F(Next, AModuleNoRebuildWritesIsAnError)
{
    ASSERT_EQ(crondctl({"create", "1", "5", "*", "*", "*", "*", "/bin/quota", "quota_monitor"}).status, 0);
    for (const char *module : {"nosuch", "quota_monitor"}) {
        SCOPED_TRACE(module);
        const device::Result r = crondctl({"next", module});
        EXPECT_EQ(r.status, 1);
        EXPECT_THAT(r.out, IsEmpty());
        EXPECT_THAT(r.err, HasSubstr(module));
    }
}

// The fragment is not ours to rewrite: next shows what busybox runs for
// each of its lines, and names those it misreads, ignores or dies on.
TEST_F(Next, FragmentLinesRunAsBusyboxReadsThem)
{
    device::write(device::FRAGMENT, "0 1 * * Mon,Wed /bin/names\n"
                                    "0 2 * * 7 /bin/seven\n"
                                    "0 3 */10 * * /bin/step\n"
                                    "0 4 * * * echo a#b\n"
                                    "0 5 * *\n");
    setenv("TZ", "UTC", 1);
    const device::Result r =
        crondctl({"next", "--source", "fragment", "--count", "100", "--after", "2027-01-04 00:00", "--until",
                  "2027-01-11 00:00"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "local time UTC+00:00 (UTC)\n"
                     "2027-01-04 01:00  fragment  /bin/names\n"
                     "2027-01-04 02:00  fragment  /bin/seven\n"
                     "2027-01-04 04:00  fragment  echo a\n"
                     "2027-01-05 02:00  fragment  /bin/seven\n"
                     "2027-01-05 04:00  fragment  echo a\n"
                     "2027-01-06 01:00  fragment  /bin/names\n"
                     "2027-01-06 02:00  fragment  /bin/seven\n"
                     "2027-01-06 04:00  fragment  echo a\n"
                     "2027-01-07 02:00  fragment  /bin/seven\n"
                     "2027-01-07 04:00  fragment  echo a\n"
                     "2027-01-08 02:00  fragment  /bin/seven\n"
                     "2027-01-08 04:00  fragment  echo a\n"
                     "2027-01-09 02:00  fragment  /bin/seven\n"
                     "2027-01-09 04:00  fragment  echo a\n"
                     "2027-01-10 02:00  fragment  /bin/seven\n"
                     "2027-01-10 03:00  fragment  /bin/step\n"
                     "2027-01-10 04:00  fragment  echo a\n");
    EXPECT_THAT(r.err, HasSubstr("fragment line '0 2 * * 7 /bin/seven': busybox crond cannot parse the weekday '7' "
                                 "and runs every weekday\n"));
    EXPECT_THAT(r.err, HasSubstr("fragment line '0 3 */10 * * /bin/step': busybox crond reads the day '*/10' as "
                                 "days 10, 20, 30, not days 1, 11, 21, 31 as crontab(5) means\n"));
    EXPECT_THAT(r.err, HasSubstr("fragment line '0 4 * * * echo a#b': busybox crond cuts the line at '#'"));
    EXPECT_THAT(r.err, HasSubstr("fragment line '0 5 * *': busybox crond ignores it: it has fewer than six words"));
    EXPECT_THAT(r.err, testing::Not(HasSubstr("/bin/names")));

    // A line busybox 1.35 dies on: nothing of the table runs.
    device::write(device::FRAGMENT, "@daily /bin/daily\n");
    const device::Result crash = crondctl({"next", "--after", "2027-01-04 00:00"});
    EXPECT_EQ(crash.status, 0);
    EXPECT_THAT(crash.out, IsEmpty());
    EXPECT_THAT(crash.err, HasSubstr("busybox crond 1.35 crashes as it loads a line that starts with '@daily'"));
    ASSERT_EQ(crondctl({"create", "1", "30", "0", "*", "*", "*", "/bin/job", "m"}).status, 0);
    const device::Result one = crondctl({"next", "m", "--after", "2027-01-04 00:00"});
    EXPECT_THAT(one.out, IsEmpty()) << "the daemon that would run m's job is dead";
    EXPECT_THAT(one.err, HasSubstr("crashes"));
    unsetenv("TZ");
}

TEST_F(Next, SourcesAndAWindow)
{
    device::write(device::FRAGMENT, "0 1 * * * /bin/static\n");
    ASSERT_EQ(crondctl({"create", "1", "30", "0", "*", "*", "*", "/bin/job", "m"}).status, 0);
    setenv("TZ", "UTC", 1);
    const device::Result r = crondctl({"next", "--source", "module,fragment", "--after", "2027-01-04 00:00",
                                       "--until", "2027-01-05 00:30"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "local time UTC+00:00 (UTC)\n"
                     "2027-01-04 00:30  module m  /bin/job\n"
                     "2027-01-04 01:00  fragment  /bin/static\n"
                     "2027-01-05 00:30  module m  /bin/job\n");
    unsetenv("TZ");
}

// Fields tried before they are stored, as systemd-analyze calendar does.
TEST_F(Next, PreviewShowsFieldsWithoutStoringThem)
{
    setenv("TZ", "UTC", 1);
    const device::Result r = crondctl({"preview", "0", "3", "*", "*", "7", "--after", "2027-01-01 00:00", "--count", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "  written as: 0 3 * * 0\n"
                     "    schedule: Sundays at 03:00\n"
                     "   next runs: 2027-01-03T03:00:00+00:00\n"
                     "              2027-01-10T03:00:00+00:00\n");
    const auto j = nlohmann::json::parse(
        crondctl({"preview", "0", "0", "31", "2", "*", "--after", "2027-01-01 00:00", "--json"}).out);
    EXPECT_EQ(j.at("fields"), "0 0 31 2 *");
    EXPECT_TRUE(j.at("runs").empty());
    const device::Result bad = crondctl({"preview", "0", "7-3", "*", "*", "*"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_THAT(bad.err, HasSubstr("a range must go upward"));
    EXPECT_FALSE(device::exists(device::CONFIG));
    unsetenv("TZ");
}

} // namespace
