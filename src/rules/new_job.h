// SPDX-License-Identifier: MIT
// The rules for the five time fields of a new job (check_input), field by
// field.  A reason follows the field's name ("the hour " + reason); null
// when the field is accepted.
#ifndef CROND_NEW_JOB_H
#define CROND_NEW_JOB_H

#include "fields.h"

namespace crond {

// Only a field's leading decimal number is judged (lists, ranges and steps
// are not understood; no number counts as 0), and "*" alone is a wildcard,
// except for the minute.  A field that could not stand in a crontab line
// as it is, is refused first.
const char *new_job_field_fault(TimeField field, const char *text) noexcept;

// check_input: all five fields accepted.
bool fields_accepted(const char *minute, const char *hour, const char *day, const char *month,
                     const char *weekday) noexcept;

} // namespace crond

#endif
