// SPDX-License-Identifier: MIT
// check_input: the rules for the five time fields of a new job.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <crond_schedule.h>

namespace {

// Each test hands check a table, and check passes the five fields of a row to check_input and
// compares the result with the row's last value, 1 for accepted and 0 for refused. The fields
// stand in crontab order and may be null, so a row holds plain pointers to literals. A mismatch
// does not end the loop: show adds the row's fields to the failure, and the rows after it still
// run.
struct Case {
    const char *minute, *hour, *day, *month, *weekday;
    int expected;
};

std::string show(const Case &c)
{
    // A null field prints without quotes, which tells it from an empty one; building a std::string
    // from a null pointer would be undefined.
    auto q = [](const char *s) { return s ? "\"" + std::string(s) + "\"" : std::string("null"); };
    return q(c.minute) + " " + q(c.hour) + " " + q(c.day) + " " + q(c.month) + " " + q(c.weekday);
}

void check(const std::vector<Case> &cases)
{
    for (const Case &c : cases)
        EXPECT_EQ(check_input(c.minute, c.hour, c.day, c.month, c.weekday), c.expected) << show(c);
}

TEST(CheckInput, RangesAndTheirBounds)
{
    // Day and month start at 1, so 0 fails there but passes for minute, hour and weekday. Weekday
    // runs to 7, with 0 and 7 both accepted.
    check({
        {"0", "*", "*", "*", "*", 1},   {"59", "23", "31", "12", "7", 1}, {"0", "0", "1", "1", "0", 1},
        {"60", "*", "*", "*", "*", 0},  {"0", "24", "*", "*", "*", 0},    {"0", "*", "0", "*", "*", 0},
        {"0", "*", "32", "*", "*", 0},  {"0", "*", "*", "0", "*", 0},     {"0", "*", "*", "13", "*", 0},
        {"0", "*", "*", "*", "8", 0},   {"30", "2", "2", "*", "*", 1},
    });
}

TEST(CheckInput, OnlyABareAsteriskIsAWildcardAndNeverForTheMinute)
{
    // Text with no leading digits reads as 0. That is in range for minute, hour and weekday, so
    // "**" passes there, but below the 1 that day and month need.
    check({
        {"*", "0", "*", "*", "*", 0},    // would run every minute
        {"**", "*", "*", "*", "*", 1},   // no wildcard: value 0
        {"0", "**", "*", "*", "*", 1},   {"0", "*", "**", "*", "*", 0}, {"0", "*", "*", "**", "*", 0},
        {"0", "*", "*", "*", "**", 1},
        {"*/10", "*", "*", "*", "*", 1}, // value 0
        {"0", "*/2", "*", "*", "*/3", 1}, {"0", "*", "*/2", "*", "*", 0}, {"0", "*", "*", "*/2", "*", 0},
    });
}

TEST(CheckInput, OnlyTheLeadingNumberCounts)
{
    // "1-40" passes as a day because it reads as 1, while "40-1" reads as 40 and fails.
    check({
        {"5,35", "*", "*", "*", "*", 1}, {"0", "1-5", "*", "*", "*", 1},   {"0", "*", "1-40", "*", "*", 1},
        {"0", "*", "40-1", "*", "*", 0}, {"abc", "x", "*", "*", "mon", 1}, {"0", "*", "abc", "*", "*", 0},
        {"0", "*", "*", "jan", "*", 0},  {"+5", "*", "*", "*", "*", 1},    {"007", "*", "*", "*", "*", 1},
    });
}

TEST(CheckInput, NegativeNumbersAreOutOfRange)
{
    // "-0" reads as 0, so the sign alone refuses nothing.
    check({
        {"-1", "*", "*", "*", "*", 0}, {"0", "-1", "*", "*", "*", 0}, {"0", "*", "-1", "*", "*", 0},
        {"0", "*", "*", "-1", "*", 0}, {"0", "*", "*", "*", "-1", 0}, {"-0", "*", "*", "*", "*", 1},
    });
}

TEST(CheckInput, FieldsThatCannotStandInACrontabLineAreRejected)
{
    // A field holds at most seven bytes: "0000005" passes and "00000005" fails, though both read
    // as 5. "1234567" fits and fails on its value.
    check({
        {"", "*", "*", "*", "*", 0},         {"0", "", "*", "*", "*", 0},        {"0", "*", "*", "*", "", 0},
        {" *", "0", "*", "*", "*", 0},       {" 5", "*", "*", "*", "*", 0},      {"5 ", "*", "*", "*", "*", 0},
        {"0", "*", "*", "*", "1\n*", 0},     {"0", "\t1", "*", "*", "*", 0},     {"0", "*", "1\r", "*", "*", 0},
        {"0", "*", "*", "\x01", "*", 0},     {"0", "*", "*", "*", "\x7f", 0},    {"1234567", "*", "*", "*", "*", 0},
        {"0000005", "*", "*", "*", "*", 1},  {"00000005", "*", "*", "*", "*", 0}, {"0", "*", "*", "*", "0,1,2,3", 1},
        {"0", "*", "*", "*", "0,1,2,3,", 0},
        {"#5", "4", "*", "*", "*", 0},       {"0", "*", "*", "*", "5#3", 0},     {"SHELL=x", "*", "*", "*", "*", 0},
        {"A=1", "*", "*", "*", "*", 0},
        {nullptr, "*", "*", "*", "*", 0},    {"0", nullptr, "*", "*", "*", 0},   {"0", "*", nullptr, "*", "*", 0},
        {"0", "*", "*", nullptr, "*", 0},    {"0", "*", "*", "*", nullptr, 0},
    });
}

} // namespace
