// SPDX-License-Identifier: MIT
// busybox crond 1.35 read as it reads a crontab line: its line parser, its
// field parser with the wrap-around and the give-up that turn out-of-range
// values into "every", and its combination of the two day fields.  Modelled
// on its behaviour (its log at level 0 prints each field it read), quirks
// included, since the device runs what busybox reads, not what was meant.
#include "busybox_line.h"

#include <cctype>
#include <cstring>
#include <strings.h>

#include "calendar.h"
#include "days.h"
#include "fields.h"
#include "verdict.h"

namespace crondctl {
namespace {

using crond::FIELD_BOUNDS;
using crond::TimeField;

// busybox keeps the five fields in one block, weekdays first; a value that
// its field parser writes at index -1 lands in the field before (month 0
// marks Saturday).  The byte before the weekdays is overwritten later.
constexpr int DOW = 0, MONS = 7, HRS = 19, DAYS = 43, MINS = 75, BLOCK = 135;
// Each field's array: every value, the day of month from 0, months from 0.
constexpr int MINUTE_VALUES = FIELD_BOUNDS[0].hi + 1, HOUR_VALUES = FIELD_BOUNDS[1].hi + 1,
              DAY_VALUES = FIELD_BOUNDS[2].hi + 1;
static_assert(MONS - DOW == crond::WEEKDAYS && HRS - MONS == crond::MONTHS && DAYS - HRS == HOUR_VALUES &&
              MINS - DAYS == DAY_VALUES && BLOCK - MINS == MINUTE_VALUES);

struct Field {
    int at, size, offset;
    const char *names;
};
// In line order: minute, hour, day of month, month, weekday.
constexpr Field FIELDS[crond::TIME_FIELDS] = {
    {MINS, MINUTE_VALUES, 0, nullptr},
    {HRS, HOUR_VALUES, 0, nullptr},
    {DAYS, DAY_VALUES, 0, nullptr},
    {MONS, crond::MONTHS, -1, crond::MONTH_ABBREVIATIONS},
    {DOW, crond::WEEKDAYS, 0, crond::WEEKDAY_ABBREVIATIONS},
};

// strtol as the device's 32-bit long gives it, from P on; END past the digits.
long long device_strtol(const char *p, const char **end)
{
    const char *s = p;
    bool negative = false;
    if (*s == '+' || *s == '-')
        negative = *s++ == '-';
    long long v = 0;
    const char *digits = s;
    while (std::isdigit(static_cast<unsigned char>(*s))) {
        if (v <= 2147483648LL)
            v = v * 10 + (*s - '0');
        s++;
    }
    if (s == digits) {
        *end = p;
        return 0;
    }
    *end = s;
    if (negative)
        return v > 2147483648LL ? -2147483648LL : -v;
    return v > 2147483647LL ? 2147483647LL : v;
}

// One field as busybox's parser fills it into BLOCK; false on a parse
// error (busybox logs it and keeps what it filled so far).
bool parse(const Field &f, const char *text, unsigned char (&block)[BLOCK])
{
    const char *p = text;
    long long n1 = -1, n2 = -1;
    auto put = [&](long long index) {
        const long long at = f.at + index;
        if (at >= 0 && at < BLOCK)
            block[at] = 1;
    };
    for (;;) {
        bool got = false;
        if (*p == '*') {
            n1 = 0;
            n2 = f.size - 1;
            got = true;
            ++p;
        } else if (std::isdigit(static_cast<unsigned char>(*p))) {
            const char *end;
            const long long v = device_strtol(p, &end) + f.offset;
            (n1 < 0 ? n1 : n2) = v;
            p = end;
            got = true;
        } else if (f.names) {
            for (int i = 0; f.names[i]; i += 3) {
                if (strncasecmp(p, f.names + i, 3) == 0) {
                    p += 3;
                    (n1 < 0 ? n1 : n2) = i / 3;
                    got = true;
                    break;
                }
            }
        }
        if (!got)
            return false;
        if (*p == '-' && n2 < 0) {
            ++p;
            continue;
        }
        if (n2 < 0)
            n2 = n1;
        long long step = 1;
        if (*p == '/') {
            const char *end;
            step = device_strtol(p + 1, &end);
            p = end;
        }
        // busybox walks from the first value, wrapping at the field's size,
        // until it meets the last; one that it never meets stops the walk
        // after 1,024 steps, every value then set.
        long long s0 = 1;
        int failsafe = 1024;
        --n1;
        do {
            n1 = (n1 + 1) % f.size;
            if (--s0 == 0) {
                put(n1 % f.size);
                s0 = step;
            }
            if (--failsafe == 0)
                return false;
        } while (n1 != n2);
        if (*p != ',')
            break;
        ++p;
        n1 = n2 = -1;
    }
    return *p == '\0';
}

bool all_set(const unsigned char *b, int n)
{
    for (int i = 0; i < n; i++)
        if (!b[i])
            return false;
    return true;
}

// Values V of a mask from FIRST, as "1, 11, 21" (as the field counts them:
// months from 1).
std::string values(uint64_t mask, int first, int last, int shown_from = 0)
{
    std::string s;
    for (int v = first; v <= last; v++)
        if (mask >> v & 1)
            s += (s.empty() ? "" : ", ") + std::to_string(v + shown_from);
    return s.empty() ? "no value" : s;
}

// A field's values as busybox runs it, comparable with crontab(5)'s: bit V
// for value V, months and weekdays as the writer's parser counts them.
uint64_t busybox_values(int f, const unsigned char (&block)[BLOCK])
{
    uint64_t m = 0;
    for (int i = 0; i < FIELDS[f].size; i++)
        if (block[FIELDS[f].at + i])
            m |= uint64_t{1} << (f == 3 ? i + 1 : i);
    if (f == 2)
        m &= ~uint64_t{1}; // day 0 is no day
    return m;
}

std::string shown(int f, uint64_t m)
{
    static const char *const every[crond::TIME_FIELDS] = {"every minute", "every hour", "every day", "every month",
                                                          "every weekday"};
    static const char *const named[crond::TIME_FIELDS] = {"minutes ", "hours ", "days ", "months ", "weekdays "};
    if (m == crond::EVERY_VALUE[f])
        return every[f];
    const int last = f == static_cast<int>(TimeField::weekday) ? crond::LAST_WEEKDAY : FIELD_BOUNDS[f].hi;
    return named[f] + values(m, FIELD_BOUNDS[f].lo, last);
}

// busybox's line parser: '#' starts a comment anywhere (CUT tells whether
// one did), blanks and tabs part six words, the sixth the rest of the line
// without trailing blanks.  LINE is what is left before the comment.
std::vector<std::string> words_of(const std::string &text, std::string &line, bool &cut)
{
    const size_t hash = text.find('#');
    cut = hash != std::string::npos;
    line = text.substr(0, hash);
    std::vector<std::string> words;
    size_t at = line.find_first_not_of(" \t");
    while (at != std::string::npos && words.size() < 5) {
        const size_t end = line.find_first_of(" \t", at);
        words.push_back(line.substr(at, end - at));
        at = end == std::string::npos ? end : line.find_first_not_of(" \t", end);
    }
    if (at != std::string::npos) {
        const size_t last = line.find_last_not_of(" \t");
        words.push_back(line.substr(at, last + 1 - at));
    }
    return words;
}

// A line that is no job (a setting, an "@" word, fewer than six words):
// true, with its warnings in L.
bool no_job(const std::vector<std::string> &words, const std::string &line, BusyboxLine &l)
{
    if (words[0].rfind("MAILTO=", 0) == 0 || words[0].rfind("SHELL=", 0) == 0)
        return true;
    if (words[0][0] == '@') {
        static const char *const special[] = {"yearly", "annually", "monthly", "weekly",
                                              "daily",  "midnight", "hourly",  "reboot"};
        bool known = false;
        for (const char *s : special)
            known = known || words[0].substr(1) == s;
        if (known && words.size() >= 2) {
            l.kind = BusyboxLine::crash;
            l.warnings.push_back("busybox crond 1.35 crashes as it loads a line that starts with '" + words[0] +
                                 "': then no job of the table runs");
        } else {
            l.warnings.push_back("busybox crond ignores it: " +
                                 std::string(known ? "no command follows '" + words[0] + "'"
                                                   : "'" + words[0] + "' is not a time it knows"));
        }
        return true;
    }
    if (words.size() < 6) {
        if (line.find('=') == std::string::npos)
            l.warnings.push_back("busybox crond ignores it: it has fewer than six words");
        return true;
    }
    return false;
}

// The five fields as busybox fills them into BLOCK and as crontab(5) means
// them (MEANT), with a warning in L for each field busybox reads otherwise;
// true when busybox reads every field as meant.
bool read_fields(const std::vector<std::string> &words, unsigned char (&block)[BLOCK],
                 crond::FieldMeaning (&meant)[crond::TIME_FIELDS], BusyboxLine &l)
{
    bool parsed[crond::TIME_FIELDS];
    for (int f = 0; f < crond::TIME_FIELDS; f++)
        parsed[f] = parse(FIELDS[f], words[f].c_str(), block);
    bool syntax = true;
    for (int f = 0; f < crond::TIME_FIELDS; f++) {
        meant[f] = crond::parse_field(static_cast<TimeField>(f), words[f].c_str());
        syntax = syntax && !meant[f].why;
    }
    bool as_meant = syntax;
    for (int f = 0; f < crond::TIME_FIELDS; f++) {
        // Read before the day fields are combined: a field's own values.
        const uint64_t read = busybox_values(f, block);
        const std::string the = std::string("the ") + FIELD_NAMES[f] + " '" + words[f] + "'";
        as_meant = as_meant && parsed[f] && read == meant[f].values;
        if (!parsed[f])
            l.warnings.push_back("busybox crond cannot parse " + the + " and runs " + shown(f, read));
        else if (meant[f].why)
            l.warnings.push_back(the + " is not crontab syntax (" + meant[f].why + "); busybox crond runs " +
                                 shown(f, read));
        else if (read != meant[f].values)
            l.warnings.push_back("busybox crond reads " + the + " as " + shown(f, read) + ", not " +
                                 shown(f, meant[f].values) + " as crontab(5) means");
    }
    return as_meant;
}

// BLOCK's fields as the masks L runs by, the day fields combined as busybox
// combines them; AS_MEANT: each field alone reads as crontab(5) means it,
// so that only the combination can differ.
void take_masks(const unsigned char (&block)[BLOCK], const crond::FieldMeaning (&meant)[crond::TIME_FIELDS],
                bool as_meant, BusyboxLine &l)
{
    for (int i = 0; i < MINUTE_VALUES; i++)
        l.minutes |= uint64_t{block[MINS + i]} << i;
    for (int i = 0; i < HOUR_VALUES; i++)
        l.hours |= uint32_t{block[HRS + i]} << i;
    uint64_t days = 0, weekdays = 0;
    for (int i = 0; i < DAY_VALUES; i++)
        days |= uint64_t{block[DAYS + i]} << i;
    for (int i = 0; i < crond::MONTHS; i++)
        l.months = static_cast<uint16_t>(l.months | block[MONS + i] << i);
    for (int i = 0; i < crond::WEEKDAYS; i++)
        weekdays |= uint64_t{block[DOW + i]} << i;
    const bool week_used = !all_set(block + DOW, crond::WEEKDAYS), days_used = !all_set(block + DAYS, DAY_VALUES);
    crond::busybox_combine_days(days_used, week_used, days, weekdays);
    l.days = static_cast<uint32_t>(days);
    l.weekdays = static_cast<uint8_t>(weekdays);
    if (as_meant && crond::day_pair_fault(meant[2], days_used, meant[4], week_used))
        l.warnings.push_back("busybox crond runs it on the day of the month or the weekday, where crontab(5) "
                             "means days that are both");
}

// A warning in L when busybox never runs it.
void warn_never(BusyboxLine &l)
{
    bool some_day = l.weekdays != 0;
    for (int m = 0; m < crond::MONTHS && !some_day; m++)
        for (int d = 1; d <= crond::longest_month(m + 1) && !some_day; d++)
            some_day = (l.months >> m & 1) && (l.days >> d & 1);
    if (!l.minutes || !l.hours || !l.months || !some_day)
        l.warnings.push_back(std::string("busybox crond never runs it: it has no ") +
                             (!l.minutes ? "minute" : !l.hours ? "hour" : !l.months ? "month" : "date") + " to run at");
}

} // namespace

BusyboxLine read_busybox_line(const std::string &text)
{
    BusyboxLine l;
    std::string line;
    bool cut;
    const std::vector<std::string> words = words_of(text, line, cut);
    if (words.empty())
        return l;
    if (cut)
        l.warnings.push_back("busybox crond cuts the line at '#', where it takes a comment to start");
    if (no_job(words, line, l))
        return l;
    l.kind = BusyboxLine::job;
    l.command = words[5];
    if (!l.command.empty() && l.command.back() == '\r')
        l.warnings.push_back("the command ends with a carriage return, which busybox crond hands to the shell");

    unsigned char block[BLOCK] = {};
    crond::FieldMeaning meant[crond::TIME_FIELDS];
    const bool as_meant = read_fields(words, block, meant, l);
    take_masks(block, meant, as_meant, l);
    warn_never(l);
    return l;
}

} // namespace crondctl
