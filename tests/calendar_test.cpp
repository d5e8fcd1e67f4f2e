// SPDX-License-Identifier: MIT
// The calendar every rule and crondctl take their facts from, held to the
// C++ library's calendar, the C library's names, to the parser's reading of "*", and
// to the words of crondctl's help and manual page that quote its bounds.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <clocale>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

#include "calendar.h"
#include "device.h"
#include "fields.h"

namespace {

using crond::FIELD_BOUNDS;
using crond::TimeField;

// The days of a month as the C++ library's calendar counts them (not
// timegm: a 32-bit time_t reaches neither 1900 nor 2100).
int library_days(int year, int month)
{
    using namespace std::chrono;
    const year_month_day_last last{std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} / std::chrono::last};
    return static_cast<int>(static_cast<unsigned>(last.day()));
}

TEST(Calendar, MonthLengthsAndTheLeapRuleAreTheStandardLibrarys)
{
    for (int year = 1900; year <= 2400; year++) {
        for (int month = 1; month <= crond::MONTHS; month++) {
            const int days = library_days(year, month);
            ASSERT_EQ(crond::days_in_month(year, month), days) << year << "-" << month;
            EXPECT_LE(days, crond::longest_month(month)) << year << "-" << month;
            if (!crond::leap_year(year)) {
                EXPECT_EQ(crond::days_in_common_month(month), days) << year << "-" << month;
            }
        }
        EXPECT_EQ(crond::leap_year(year), library_days(year, 2) == 29) << year;
    }
    // The longest a month ever is, some year has.
    for (int month = 1; month <= crond::MONTHS; month++)
        EXPECT_EQ(crond::longest_month(month), library_days(2028, month)) << month;
}

TEST(Calendar, NamesAreTheCLocalesEnglishNames)
{
    ASSERT_NE(std::setlocale(LC_TIME, "C"), nullptr);
    char text[32];
    for (int month = 1; month <= crond::MONTHS; month++) {
        tm t{};
        t.tm_mon = month - 1;
        std::strftime(text, sizeof text, "%B", &t);
        EXPECT_STREQ(crond::MONTH_NAMES[month], text);
        std::strftime(text, sizeof text, "%b", &t);
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
        EXPECT_EQ(std::string(crond::MONTH_ABBREVIATIONS + 3 * (month - 1), 3), text) << month;
    }
    for (int weekday = 0; weekday < crond::WEEKDAYS; weekday++) {
        tm t{};
        t.tm_wday = weekday;
        std::strftime(text, sizeof text, "%A", &t);
        EXPECT_STREQ(crond::WEEKDAY_NAMES[weekday], text);
        std::strftime(text, sizeof text, "%a", &t);
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
        EXPECT_EQ(std::string(crond::WEEKDAY_ABBREVIATIONS + 3 * weekday, 3), text) << weekday;
    }
}

// What "*" means is every value of the field's bounds (Sunday once, as 0),
// and the parser reads it so; one past either bound is refused.
TEST(Calendar, EveryValueIsWhatTheParserReadsForAStar)
{
    for (int f = 0; f < crond::TIME_FIELDS; f++) {
        const TimeField field = static_cast<TimeField>(f);
        uint64_t values = 0;
        for (int v = FIELD_BOUNDS[f].lo; v <= FIELD_BOUNDS[f].hi; v++)
            values |= uint64_t{1} << (field == TimeField::weekday ? v % crond::WEEKDAYS : v);
        EXPECT_EQ(crond::every_value(field), values) << f;
        EXPECT_EQ(crond::parse_field(field, "*").values, values) << f;
        for (int v : {FIELD_BOUNDS[f].lo, FIELD_BOUNDS[f].hi})
            EXPECT_EQ(crond::parse_field(field, std::to_string(v).c_str()).why, nullptr) << f << " " << v;
        for (int v : {FIELD_BOUNDS[f].lo - 1, FIELD_BOUNDS[f].hi + 1}) {
            if (v >= 0) {
                EXPECT_NE(crond::parse_field(field, std::to_string(v).c_str()).why, nullptr) << f << " " << v;
            }
        }
    }
}

std::string range(TimeField field)
{
    return std::to_string(crond::bounds(field).lo) + "-" + std::to_string(crond::bounds(field).hi);
}

// Text with every run of white space as one blank.
std::string folded(const std::string &text)
{
    std::string out;
    for (char c : text) {
        const bool blank = std::isspace(static_cast<unsigned char>(c));
        if (!blank)
            out += c;
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    }
    return out;
}

// The help and the manual page say the bounds in words; these are the
// copies that stay, held to the calendar.
TEST(Calendar, TheHelpAndTheManualQuoteTheBounds)
{
    const device::Result help = device::run_captured({CRONDCTL, "add", "--help"});
    ASSERT_EQ(help.status, 0) << help.err;
    const std::string h = folded(help.out);
    EXPECT_NE(h.find("hour H (" + range(TimeField::hour) + ","), std::string::npos) << h;
    EXPECT_NE(h.find("weekday W (" + range(TimeField::weekday) + ","), std::string::npos) << h;
    EXPECT_NE(h.find("day D (" + range(TimeField::day) + ";"), std::string::npos) << h;

    std::ifstream scd(CRONDCTL_MANUAL);
    ASSERT_TRUE(scd) << CRONDCTL_MANUAL;
    const std::string m = folded(std::string(std::istreambuf_iterator<char>(scd), std::istreambuf_iterator<char>()));
    EXPECT_NE(m.find("hour _H_ (" + range(TimeField::hour) + ","), std::string::npos);
    EXPECT_NE(m.find("weekday _W_ (" + range(TimeField::weekday) + ","), std::string::npos);
    EXPECT_NE(m.find("day _D_ (" + range(TimeField::day) + ")"), std::string::npos);
    EXPECT_NE(m.find("The minute is " + range(TimeField::minute) + " and never \"\\*\"; the hour " +
                     range(TimeField::hour) + ", the day " + range(TimeField::day) + ", the month " +
                     range(TimeField::month) + " and the weekday " + range(TimeField::weekday)),
              std::string::npos);
}

} // namespace
