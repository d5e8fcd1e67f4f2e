// SPDX-License-Identifier: MIT
// The crontab syntax of the five time fields, as the library writes them:
// a parser, and the form in which every cron daemon reads a field alike.
// Linked by the library and by crondctl, so that the tool that explains a
// field and the writer that leaves it out judge it with one parser.
//
// Accepted syntax, for each field:
//
//     field   = element *( "," element )
//     element = "*" [ "/" step ]
//             | value [ "-" value [ "/" step ] ]
//     value   = 1*DIGIT | name
//
//   minute 0-59, hour 0-23, day of month 1-31, month 1-12 or jan-dec,
//   day of week 0-7 or sun-sat (0 and 7 are Sunday), as calendar.h bounds
//   and names them.  Names are the first three letters of the English
//   name, in any case, in the month and day of week fields only.  A range goes upward (its first value at most its
//   last); a step is 1 to the field's largest value.  Nothing else stands
//   in a field: no blank, sign, empty element, "@" form or other character.
//
// A job runs when its minute, hour and month match and its days match, as
// days.h combines the two day fields.
#ifndef CROND_FIELDS_H
#define CROND_FIELDS_H

#include <cstddef>
#include <cstdint>

#include "calendar.h"

namespace crond {

// What a field means: the set of its values (bit V for value V; Sunday is
// always 0) and whether it starts with "*".  WHY says what is wrong with a
// text that is not crontab syntax, and is null for one that is.
struct FieldMeaning {
    uint64_t values = 0;
    bool star = false;
    const char *why = nullptr;
};

FieldMeaning parse_field(TimeField field, const char *text) noexcept;

// The longest field the writer writes: a stored field is at most 7 bytes,
// and its written form at most twice that.
inline constexpr size_t WRITTEN_FIELD_BYTES = 16;

// The five fields as a crontab line holds them so that busybox crond reads
// them exactly as crontab(5) means them: a day of week 7 is written 0, a
// day-of-month step from "*" starts at 1, names in lists and ranges become
// numbers; any other field is written as it is.  Null on success; else why
// the line cannot be written, with FIELD the field at fault (a field that
// is not crontab syntax, or the day of month of a pair of day fields that
// the daemons read differently).
const char *write_time_fields(const char *const (&in)[TIME_FIELDS], char (&out)[TIME_FIELDS][WRITTEN_FIELD_BYTES],
                              int &field) noexcept;

// As above, and LENGTHS the length of each written field (on success).
const char *write_time_fields(const char *const (&in)[TIME_FIELDS], char (&out)[TIME_FIELDS][WRITTEN_FIELD_BYTES],
                              int &field, uint8_t (&lengths)[TIME_FIELDS]) noexcept;

// One field as the writer above writes it: its meaning (with why for a
// field it cannot write), the length of its written form in OUT, and
// whether one of its elements is a plain "*" (busybox then takes the
// field as unrestricted).
struct FieldForm {
    FieldMeaning meaning;
    uint8_t length = 0;
    bool plain_star = false;
};

// The field writer: the fields most items hold, a plain "*" or a number of
// one to three digits within the field's range, the short way; any other
// text judged by the whole grammar.
FieldForm write_field(TimeField field, const char *text, char (&out)[WRITTEN_FIELD_BYTES]) noexcept;

// The field writer by the whole grammar alone, without the short way:
// what write_field gives for every text.
FieldForm write_field_by_grammar(TimeField field, const char *text, char (&out)[WRITTEN_FIELD_BYTES]) noexcept;

} // namespace crond

#endif
