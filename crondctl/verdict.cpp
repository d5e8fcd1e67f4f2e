// Naming the time field that check_input() or the crontab writer rejects,
// and why; and the dates that never come.
#include "verdict.h"

#include <cstdlib>

#include <crond_schedule.h>

#include "fields.h"

namespace crondctl {
namespace {

// Fields that check_input() accepts, to try one field at a time.
const char *const ACCEPTED[5] = {"0", "0", "1", "1", "0"};

struct Range {
    long lo, hi;
    const char *meaning;
};
const Range RANGES[5] = {
    {0, 59, "0-59"},
    {0, 23, "0-23 or *"},
    {1, 31, "1-31 or *"},
    {1, 12, "1-12 or *"},
    {0, 7, "0-7 (0 and 7 are Sunday) or *"},
};

// The rule that FIELD breaks, in words.  The verdict is the library's; this
// only explains it.
std::string why(int f, const std::string &field)
{
    if (field.empty())
        return "it is empty";
    if (field.size() > CROND_FIELD_MAX)
        return "it is longer than " + std::to_string(CROND_FIELD_MAX) + " characters";
    for (unsigned char c : field) {
        if (c == ' ' || c == '\t' || c < 0x20 || c == 0x7f)
            return "it holds white space or a control character";
        if (c == '#' || c == '=')
            return "it holds '#' or '=', which cron would misread";
    }
    if (f == 0 && field == "*")
        return "a job needs a fixed minute: '*' would run it every minute";
    char *end = nullptr;
    const long v = std::strtol(field.c_str(), &end, 10);
    const std::string range = std::string("it must be ") + RANGES[f].meaning;
    if (end == field.c_str())
        return "it does not start with a number, which counts as 0; " + range;
    return std::to_string(v) + " is out of range; " + range;
}

int accepted(const char *const (&f)[5])
{
    return check_input(f[0], f[1], f[2], f[3], f[4]);
}

} // namespace

std::optional<Rejection> reject_fields(const TimeFields &fields)
{
    const char *const all[5] = {fields[0].c_str(), fields[1].c_str(), fields[2].c_str(),
                                fields[3].c_str(), fields[4].c_str()};
    if (accepted(all))
        return std::nullopt;
    for (int f = 0; f < 5; f++) {
        const char *one[5] = {ACCEPTED[0], ACCEPTED[1], ACCEPTED[2], ACCEPTED[3], ACCEPTED[4]};
        one[f] = all[f];
        if (!accepted(one))
            return Rejection{f, why(f, fields[f])};
    }
    return Rejection{-1, "the fields are not accepted together"};
}

std::optional<Rejection> cron_fault(const TimeFields &fields, std::string *written)
{
    const char *const in[5] = {fields[0].c_str(), fields[1].c_str(), fields[2].c_str(), fields[3].c_str(),
                               fields[4].c_str()};
    char out[5][crond::WRITTEN_FIELD_BYTES];
    int field = -1;
    if (const char *why = crond::write_time_fields(in, out, field))
        return Rejection{field, why};
    if (written) {
        written->clear();
        for (const char *w : out)
            *written += (written->empty() ? "" : " ") + std::string(w);
    }
    return std::nullopt;
}

std::optional<Rejection> never_comes(const TimeFields &time)
{
    using crond::TimeField;
    const crond::FieldMeaning day = crond::parse_field(TimeField::day, time[2].c_str()),
                              month = crond::parse_field(TimeField::month, time[3].c_str()),
                              weekday = crond::parse_field(TimeField::weekday, time[4].c_str());
    if (day.why || month.why || weekday.why)
        return std::nullopt;
    // A restricted weekday of its own brings a date every week.
    if (!day.star && !weekday.star && weekday.values)
        return std::nullopt;
    // The longest each month can be: February 29 comes in leap years.
    constexpr int LONGEST[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int m = 1; m <= 12; m++)
        for (int d = 1; d <= LONGEST[m]; d++)
            if ((month.values >> m & 1) && (day.values >> d & 1))
                return std::nullopt;
    return Rejection{2, "no month it names has such a day, so the job never runs"};
}

} // namespace crondctl
