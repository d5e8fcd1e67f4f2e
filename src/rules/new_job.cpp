// SPDX-License-Identifier: MIT
// Validation of the five time fields of a new job.
#include "new_job.h"

#include <cstdlib>

#include "../text.h"
#include "line_rules.h"

namespace crond {
namespace {

struct Bounds {
    unsigned long lo, hi;
    const char *out_of_range;
    const char *no_number; // a field without a leading number counts as 0
};

constexpr Bounds bounds_of(TimeField field, const char *out_of_range, const char *no_number)
{
    return {static_cast<unsigned long>(bounds(field).lo), static_cast<unsigned long>(bounds(field).hi), out_of_range,
            no_number};
}

constexpr Bounds BOUNDS[TIME_FIELDS] = {
    bounds_of(TimeField::minute, "is out of range: it must be 0-59", nullptr),
    bounds_of(TimeField::hour, "is out of range: it must be 0-23 or *", nullptr),
    bounds_of(TimeField::day, "is out of range: it must be 1-31 or *",
              "does not start with a number, which counts as 0: it must be 1-31 or *"),
    bounds_of(TimeField::month, "is out of range: it must be 1-12 or *",
              "does not start with a number, which counts as 0: it must be 1-12 or *"),
    bounds_of(TimeField::weekday, "is out of range: it must be 0-7 (0 and 7 are Sunday) or *", nullptr),
};

constexpr bool reasons_quote_bounds()
{
    for (int f = 0; f < TIME_FIELDS; f++) {
        const Bounds &b = BOUNDS[f];
        const int lo = FIELD_BOUNDS[f].lo, hi = FIELD_BOUNDS[f].hi;
        if (!quotes_range(b.out_of_range, lo, hi) || (b.no_number && !quotes_range(b.no_number, lo, hi)))
            return false;
    }
    return true;
}
static_assert(reasons_quote_bounds());

} // namespace

const char *new_job_field_fault(TimeField field, const char *text) noexcept
{
    // Each field goes into the crontab line as it stands, so a field that
    // would shift, merge or break the line is no field at all.
    if (const char *why = field_text_fault(text))
        return why;
    if (equal(text, "*")) {
        // A bare wildcard minute would run the job every minute.
        return field == TimeField::minute ? "is a bare '*', which would run the job every minute" : nullptr;
    }
    const Bounds &b = BOUNDS[static_cast<int>(field)];
    char *end;
    // Compared as an unsigned number, so that any negative value is out of
    // range.
    const unsigned long v = static_cast<unsigned long>(std::strtol(text, &end, 10));
    if (v >= b.lo && v <= b.hi)
        return nullptr;
    return end == text && b.no_number ? b.no_number : b.out_of_range;
}

bool fields_accepted(const char *minute, const char *hour, const char *day, const char *month,
                     const char *weekday) noexcept
{
    const char *const fields[TIME_FIELDS] = {minute, hour, day, month, weekday};
    for (int f = 0; f < TIME_FIELDS; f++) {
        if (new_job_field_fault(static_cast<TimeField>(f), fields[f]))
            return false;
    }
    return true;
}

} // namespace crond
