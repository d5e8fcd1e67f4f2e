// SPDX-License-Identifier: MIT
// crondctl's reading of a crontab line as busybox crond reads it, and the
// next runs it computes from that reading, called in process: tables of
// lines with the runs busybox gives them, and the fast search held to the
// minute-by-minute walk that busybox itself makes.
#include <csignal>
#include <cstdlib>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <ctime>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "busybox_line.h"
#include "busybox_reading.h"
#include "device.h"
#include "local_time.h"
#include "next_runs.h"

using testing::ElementsAreArray;
using testing::HasSubstr;

namespace {

using crondctl::BusyboxLine;

// TZ for the length of a scope.
class Zone {
public:
    explicit Zone(const char *zone)
    {
        setenv("TZ", zone, 1);
        tzset();
    }
    ~Zone()
    {
        unsetenv("TZ");
        tzset();
    }
};

time_t minute(const std::string &text)
{
    std::string why;
    const std::optional<time_t> t = crondctl::parse_time(text, why);
    EXPECT_TRUE(t) << text << ": " << why;
    return t.value_or(0);
}

std::vector<std::string> times(const std::vector<std::string> &lines, const std::string &after, size_t count)
{
    std::vector<BusyboxLine> read;
    for (const std::string &l : lines)
        read.push_back(crondctl::read_busybox_line(l));
    const time_t from = minute(after);
    std::vector<std::string> out;
    for (const crondctl::Run &r : crondctl::next_runs(read, from, count, from + crondctl::SEARCH_SECONDS))
        out.push_back(crondctl::iso_time(r.when));
    return out;
}

// Runs of single lines, worked out by hand from busybox crond's rules.
TEST(NextRuns, ALineRunsWhenBusyboxRunsIt)
{
    const bool wide_time = sizeof(time_t) > 4;
    const struct {
        const char *line, *zone, *after;
        std::vector<std::string> runs;
    } cases[] = {
        // The hour that summer time skips never comes; the hour that repeats
        // comes twice.
        {"30 2 * * * j", "Europe/Berlin", "2027-03-27 00:00",
         {"2027-03-27T02:30:00+01:00", "2027-03-29T02:30:00+02:00", "2027-03-30T02:30:00+02:00"}},
        {"30 2 * * * j", "Europe/Berlin", "2027-10-30 12:00",
         {"2027-10-31T02:30:00+02:00", "2027-10-31T02:30:00+01:00", "2027-11-01T02:30:00+01:00"}},
        {"* * * * * j", "Europe/Berlin", "2027-03-28 01:58",
         {"2027-03-28T01:59:00+01:00", "2027-03-28T03:00:00+02:00", "2027-03-28T03:01:00+02:00"}},
        // Lord Howe Island moves its clocks by half an hour.
        {"45 1 * * * j", "Australia/Lord_Howe", "2027-04-03 12:00",
         {"2027-04-04T01:45:00+11:00", "2027-04-04T01:45:00+10:30", "2027-04-05T01:45:00+10:30"}},
        // Leap days only.
        {"0 0 29 2 * j", "UTC", "2027-01-01 00:00",
         {"2028-02-29T00:00:00+00:00", "2032-02-29T00:00:00+00:00", "2036-02-29T00:00:00+00:00"}},
        // Where time_t has 32 bits, its last new year is 2038's.
        {"0 0 1 1 * j", "UTC", "2036-06-01 00:00",
         wide_time ? std::vector<std::string>{"2037-01-01T00:00:00+00:00", "2038-01-01T00:00:00+00:00",
                                              "2039-01-01T00:00:00+00:00"}
                   : std::vector<std::string>{"2037-01-01T00:00:00+00:00", "2038-01-01T00:00:00+00:00"}},
        // busybox's own readings of a fragment's lines.
        {"0 0 * * 7 j", "UTC", "2027-01-04 12:00", // a parse error that sets every weekday
         {"2027-01-05T00:00:00+00:00", "2027-01-06T00:00:00+00:00", "2027-01-07T00:00:00+00:00"}},
        {"0 0 */10 * * j", "UTC", "2027-01-01 12:00", // a day step of "*" starts at day 0
         {"2027-01-10T00:00:00+00:00", "2027-01-20T00:00:00+00:00", "2027-01-30T00:00:00+00:00",
          "2027-02-10T00:00:00+00:00"}},
        {"0 12 * JAN,feb Mon,Wed j", "UTC", "2027-02-24 13:00", // names in lists
         {"2028-01-03T12:00:00+00:00", "2028-01-05T12:00:00+00:00"}},
        {"5 60 * * * j", "UTC", "2027-01-01 00:00", // an hour past its end: every hour
         {"2027-01-01T00:05:00+00:00", "2027-01-01T01:05:00+00:00"}},
        {"5x 1 * * * j", "UTC", "2027-01-01 00:00", // cut at the parse error: minute 5
         {"2027-01-01T01:05:00+00:00", "2027-01-02T01:05:00+00:00"}},
        {"0 0 0 * * j", "UTC", "2027-01-01 00:00", {}}, // day 0 is no day
        {"0 0 31 2 * j", "UTC", "2027-01-01 00:00", {}},
        // Either day field: the 13th, or a Friday.
        {"0 9 13 * 5 j", "UTC", "2027-01-10 00:00",
         {"2027-01-13T09:00:00+00:00", "2027-01-15T09:00:00+00:00", "2027-01-22T09:00:00+00:00"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.line) + " in " + c.zone);
        const Zone zone(c.zone);
        EXPECT_THAT(times({c.line}, c.after, std::max<size_t>(c.runs.size(), 1)), ElementsAreArray(c.runs));
    }
}

// busybox crond's own loop: every minute of real time, matched in local
// time.  The search that jumps must find exactly what it finds.
std::vector<crondctl::Run> walked(const std::vector<BusyboxLine> &lines, time_t after, size_t count)
{
    std::vector<crondctl::Run> runs;
    for (time_t t = after - after % 60 + 60; runs.size() < count; t += 60) {
        tm l;
        localtime_r(&t, &l);
        for (size_t i = 0; i < lines.size() && runs.size() < count; i++)
            if (lines[i].kind == BusyboxLine::job && crondctl::runs_at(lines[i], l.tm_min, l.tm_hour, l.tm_mday, l.tm_mon, l.tm_wday))
                runs.push_back({t, i});
    }
    return runs;
}

TEST(NextRuns, TheSearchFindsWhatAMinuteByMinuteWalkFinds)
{
    const std::vector<std::string> table = {
        "30 2 * * * daily", "*/20 1-3 * * 0 sundays", "0 0 1,15 * 5 days or fridays", "45 23 31 * * the 31st",
        "15 2 29 2 * leap day", "0 3 * * 1 weekly", "# a comment", "10 */6 * 3,10 * spring and autumn",
    };
    std::vector<BusyboxLine> lines;
    for (const std::string &l : table)
        lines.push_back(crondctl::read_busybox_line(l));
    for (const char *zone : {"UTC", "Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "America/Santiago"}) {
        for (const char *after : {"2027-01-01 00:00", "2027-03-12 05:17", "2027-10-02 23:59"}) {
            SCOPED_TRACE(std::string(zone) + " after " + after);
            const Zone z(zone);
            const time_t from = minute(after);
            const auto fast = crondctl::next_runs(lines, from, 400, from + crondctl::SEARCH_SECONDS);
            const auto slow = walked(lines, from, 400);
            ASSERT_EQ(fast.size(), slow.size());
            for (size_t i = 0; i < fast.size(); i++) {
                ASSERT_EQ(fast[i].when, slow[i].when) << "run " << i << ": " << crondctl::iso_time(fast[i].when)
                                                      << " instead of " << crondctl::iso_time(slow[i].when);
                ASSERT_EQ(fast[i].line, slow[i].line) << "run " << i;
            }
        }
    }
}

TEST(NextRuns, TheWindowEndsAtUntil)
{
    const Zone zone("UTC");
    const std::vector<BusyboxLine> lines = {crondctl::read_busybox_line("0 * * * * hourly")};
    const auto runs = crondctl::next_runs(lines, minute("2027-01-01 00:00"), 100, minute("2027-01-01 03:00"));
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(crondctl::iso_time(runs.back().when), "2027-01-01T03:00:00+00:00");
}

TEST(Time, OnlyTimesThatThereAre)
{
    const Zone zone("Europe/Berlin");
    const struct {
        const char *text;
        const char *time; // or the reason it is refused
    } cases[] = {
        {"2027-01-31 23:59", "2027-01-31T23:59:00+01:00"},
        {"2028-02-29 00:00", "2028-02-29T00:00:00+01:00"},
        {"2027-10-31 02:30", "2027-10-31T02:30:00+02:00"}, // the first of the two
        {"2027-10-31T02:30:00+01:00", "2027-10-31T02:30:00+01:00"}, // the second, by its offset
        {"2027-03-28T02:30:00+01:00", "2027-03-28T03:30:00+02:00"}, // an offset names the moment
        {"2027-01-04 03:00:59", "2027-01-04T03:00:59+01:00"},
        {"2027-01-04t03:00z", "2027-01-04T04:00:00+01:00"},
        {"2027-02-29 00:00", "no calendar"},
        {"2027-02-30 00:00", "no calendar"},
        {"2027-04-31 00:00", "no calendar"},
        {"2027-02-30T00:00:00Z", "no calendar"},
        {"2027-03-28 02:30", "summer time"},
        {"2027-03-28 02:30:00", "summer time"},
        {"2027-01-01 -1:00", "not a time"},
        {"2027-01-01 00:-5", "not a time"},
        {"2027-01-01 24:00", "not a time"},
        {"2027-1-01 00:00", "not a time"},
        {"12027-01-01 00:00", "not a time"},
        {"2027-01-01 00:00:60", "not a time"},
        {"2027-01-01 00:00:5", "not a time"},
        {"2027-01-01 00:00 ", "not a time"},
        {"2027-01-01_00:00", "not a time"},
        {"2027-01-01 00:00+24:00", "not a time"},
        {"2027-01-01 00:00+01:60", "not a time"},
        {"2027-01-01 00:00+1:00", "not a time"},
        {"2027-01-01 00:00+01:0", "not a time"},
        {"2027-01-01 00:00+010", "not a time"},
        {"2027-01-01 00:00Z+01", "not a time"},
        {"2027-01-01 00:00:00.5Z", "not a time"},
        {"2027-01-01", "not a time"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        std::string why;
        const std::optional<time_t> t = crondctl::parse_time(c.text, why);
        if (c.time[0] == '2')
            EXPECT_EQ(t ? crondctl::iso_time(*t) : why, c.time);
        else
            EXPECT_THAT(t ? crondctl::iso_time(*t) : why, HasSubstr(c.time));
    }
}

// Every form of a time that crondctl prints, and the usual others, reads
// back as the same moment, in zones east and west, at half hours, and on
// both sides of a change of offset.
TEST(Time, WhatCrondctlPrintsReadsBack)
{
    const struct {
        const char *zone, *iso;
    } cases[] = {
        {"Europe/Berlin", "2027-01-04T03:00:00+01:00"},
        {"Europe/Berlin", "2027-07-04T03:00:00+02:00"},
        {"Europe/Berlin", "2027-10-31T02:30:00+02:00"},
        {"Europe/Berlin", "2027-10-31T02:30:00+01:00"},
        {"America/New_York", "2027-11-07T01:30:00-05:00"},
        {"Asia/Kolkata", "2027-01-04T03:00:00+05:30"},
        {"UTC", "2027-01-04T03:00:00+00:00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.iso);
        const Zone zone(c.zone);
        std::string why;
        const std::optional<time_t> t = crondctl::parse_time(c.iso, why);
        ASSERT_TRUE(t) << why;
        EXPECT_EQ(crondctl::iso_time(*t), c.iso);
        const std::string iso = c.iso, offset = iso.substr(19), compact = offset.substr(0, 3) + offset.substr(4);
        const bool zero = offset == "+00:00";
        const bool half = offset.substr(4) != "00";
        std::vector<std::string> forms = {iso.substr(0, 16) + offset, iso.substr(0, 10) + " " + iso.substr(11),
                                          iso.substr(0, 19) + compact};
        if (!half)
            forms.push_back(iso.substr(0, 19) + offset.substr(0, 3));
        if (zero)
            forms.push_back(iso.substr(0, 19) + "Z");
        for (const std::string &f : forms) {
            SCOPED_TRACE(f);
            const std::optional<time_t> back = crondctl::parse_time(f, why);
            EXPECT_EQ(back, t) << why;
        }
        // The local minute, as text "next" prints it, is its first coming.
        const std::string minute = iso.substr(0, 10) + " " + iso.substr(11, 5);
        const std::optional<time_t> local = crondctl::parse_time(minute, why);
        ASSERT_TRUE(local) << why;
        EXPECT_EQ(crondctl::iso_time(*local).substr(0, 16), iso.substr(0, 16));
        EXPECT_LE(*local, *t);
    }
}

// What busybox reads, line by line, and what crondctl warns of.
TEST(BusyboxLine, TheLinesOfAFragmentAsBusyboxReadsThem)
{
    const struct {
        const char *line;
        BusyboxLine::Kind kind;
        const char *command;
        const char *warning; // "" for none
    } cases[] = {
        {"0 1 * * * /bin/static", BusyboxLine::job, "/bin/static", ""},
        {"0 1 * * Mon,Wed /bin/names", BusyboxLine::job, "/bin/names", ""},
        {"0 1 * JAN,feb * /bin/names", BusyboxLine::job, "/bin/names", ""},
        {"  # a comment", BusyboxLine::nothing, "", ""},
        {"", BusyboxLine::nothing, "", ""},
        {"MAILTO=root", BusyboxLine::nothing, "", ""},
        {"PATH=/bin:/usr/bin", BusyboxLine::nothing, "", ""},
        {"0 1 * *", BusyboxLine::nothing, "", "fewer than six words"},
        {"0 1 * * * echo a#b > /tmp/f", BusyboxLine::job, "echo a", "cuts the line at '#'"},
        {"0 1 * * 7 /bin/sunday", BusyboxLine::job, "/bin/sunday", "cannot parse the weekday '7' and runs every weekday"},
        {"0 1 * * 5-7 /bin/weekend", BusyboxLine::job, "/bin/weekend", "cannot parse the weekday '5-7'"},
        {"60 1 * * * /bin/x", BusyboxLine::job, "/bin/x", "cannot parse the minute '60' and runs every minute"},
        // A stepped walk that never meets its end goes round the field until
        // busybox gives up, every value then set.
        {"5-70/7 1 * * * /bin/x", BusyboxLine::job, "/bin/x", "cannot parse the minute '5-70/7' and runs every minute"},
        {"0 1 */10 * * /bin/x", BusyboxLine::job, "/bin/x", "reads the day '*/10' as days 10, 20, 30, not days 1, 11, 21, 31"},
        {"0 1 15 * */2 /bin/x", BusyboxLine::job, "/bin/x", "on the day of the month or the weekday"},
        {"0 0 0 * * /bin/x", BusyboxLine::job, "/bin/x", "never runs it"},
        {"@daily /bin/x", BusyboxLine::crash, "", "crashes"},
        {"@reboot /bin/x", BusyboxLine::crash, "", "crashes"},
        {"@often /bin/x", BusyboxLine::nothing, "", "ignores it: '@often' is not a time it knows"},
        {"0 1 * * * /bin/dos\r", BusyboxLine::job, "/bin/dos\r", "carriage return"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const BusyboxLine l = crondctl::read_busybox_line(c.line);
        EXPECT_EQ(l.kind, c.kind);
        EXPECT_EQ(l.command, c.command);
        std::string warnings;
        for (const std::string &w : l.warnings)
            warnings += w + "\n";
        if (*c.warning)
            EXPECT_THAT(warnings, HasSubstr(c.warning));
        else
            EXPECT_EQ(warnings, "");
    }
    // A month 0 is written where Saturday is kept.
    const BusyboxLine month0 = crondctl::read_busybox_line("0 0 * 0 1 /bin/x");
    EXPECT_EQ(month0.weekdays, (1u << 1) | (1u << 6));
    EXPECT_EQ(month0.months, 0u);
}

// Where it can, the model is held to busybox crond's own log: the values
// it prints for each field it parsed.
TEST(BusyboxLine, TheModelReadsAsBusyboxCrondLogs)
{
    const char *env = std::getenv("BUSYBOX");
    const std::string busybox = env && *env ? env : busybox::path();
    if (busybox.empty())
        GTEST_SKIP() << "busybox is not installed (Debian's busybox-static)";
    const std::vector<std::string> lines = {
        "0 1 * * * a",         "*/7 */5 * * * b",      "1-59/15 0,12 1-7 * 1 c", "0 0 * JAN,feb Mon,Wed d",
        "0 0 */10 * * e",      "0 0 1,15 jan-mar * f", "0 0 * * sun-sat g",      "5,35 8-17/3 10-20/4 */2 1-5 h",
        "0 0 * 0 3 i",         "00 03 01 01 00 j",     "0 0 * * mon-wed,fri k",  "0 0 2-3,7 * * l",
    };
    std::string crontab;
    for (const std::string &l : lines)
        crontab += l + "\n";
    const std::string scratch = device::temp("bb"), dir = scratch + "/crontabs", log = scratch + "/crond.log";
    ASSERT_EQ(device::run({"mkdir", "-p", dir}), 0);
    device::write(dir + "/root", crontab);
    device::write(log, "");
    const char *argv[] = {busybox.c_str(), "crond", "-f", "-l", "0", "-L", log.c_str(), "-c", dir.c_str(), nullptr};
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char **>(argv), environ), 0);
    std::vector<busybox::Reading> read;
    bool complete = false;
    for (int i = 0; i < 500 && !(complete && read.size() == lines.size()); i++) {
        usleep(10 * 1000);
        read = busybox::parse_log(log, complete);
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    ASSERT_EQ(read.size(), lines.size()) << device::read(log);
    for (size_t i = 0; i < lines.size(); i++) {
        SCOPED_TRACE(lines[i]);
        ASSERT_FALSE(read[i].parse_error);
        const BusyboxLine model = crondctl::read_busybox_line(lines[i]);
        // The log shows each field as parsed, before busybox combines the
        // day fields: combined here as it combines them.
        std::set<int> days = read[i].values[2], weekdays = read[i].values[4];
        const bool week_used = weekdays.size() < 7, days_used = days.size() < 31;
        if (week_used && !days_used)
            days.clear();
        if (days_used && !week_used)
            weekdays.clear();
        const auto mask = [](const std::set<int> &values, int shift) {
            uint64_t m = 0;
            for (int v : values)
                m |= uint64_t{1} << (v - shift);
            return m;
        };
        EXPECT_EQ(model.minutes, mask(read[i].values[0], 0));
        EXPECT_EQ(model.hours, mask(read[i].values[1], 0));
        EXPECT_EQ(model.days & ~1u, mask(days, 0));
        EXPECT_EQ(model.months, mask(read[i].values[3], 1));
        EXPECT_EQ(model.weekdays, mask(weekdays, 0));
    }
}

} // namespace
