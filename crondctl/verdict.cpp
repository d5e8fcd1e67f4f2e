// SPDX-License-Identifier: MIT
// Naming the time field that check_input() or the crontab writer rejects,
// and why; and the dates that never come.
#include "verdict.h"

#include "calendar.h"
#include "fields.h"
#include "new_job.h"

namespace crondctl {

std::optional<Rejection> reject_fields(const TimeFields &fields)
{
    for (int f = 0; f < 5; f++) {
        if (const char *why = crond::new_job_field_fault(static_cast<crond::TimeField>(f), fields[f].c_str()))
            return Rejection{f, std::string("it ") + why};
    }
    return std::nullopt;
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
    for (int m = 1; m <= 12; m++)
        for (int d = 1; d <= crond::longest_month(m); d++)
            if ((month.values >> m & 1) && (day.values >> d & 1))
                return std::nullopt;
    return Rejection{2, "no month it names has such a day, so the job never runs"};
}

} // namespace crondctl
