// Validation of the five time fields of a new job.
#include <cstdlib>

#include "../text.h"
#include "../crontab/line_rules.h"
#include "store.h"

namespace crond {
namespace {

bool wildcard(const char *field) noexcept
{
    return equal(field, "*");
}

// The field's leading decimal number, 0 when there is none.  Compared as an
// unsigned number, so that any negative value is out of range.
unsigned long leading_value(const char *field) noexcept
{
    return static_cast<unsigned long>(std::strtol(field, nullptr, 10));
}

bool in_range(const char *field, unsigned long lo, unsigned long hi) noexcept
{
    const unsigned long v = leading_value(field);
    return v >= lo && v <= hi;
}

} // namespace

bool fields_accepted(const char *minute, const char *hour, const char *day, const char *month,
                     const char *weekday) noexcept
{
    // Each field goes into the crontab line as it stands, so a field that
    // would shift, merge or break the line is no field at all.
    const char *const fields[] = {minute, hour, day, month, weekday};
    for (const char *f : fields) {
        if (!field_text_ok(f))
            return 0;
    }
    // A bare wildcard minute would run the job every minute.
    if (wildcard(minute) || !in_range(minute, 0, 59))
        return 0;
    if (!wildcard(hour) && !in_range(hour, 0, 23))
        return 0;
    if (!wildcard(day) && !in_range(day, 1, 31))
        return 0;
    if (!wildcard(month) && !in_range(month, 1, 12))
        return 0;
    return wildcard(weekday) || in_range(weekday, 0, 7);
}

} // namespace crond
