// SPDX-License-Identifier: MIT
// The schedule for people (one line per item) and for web handlers (JSON),
// and a schedule in words.
#include "output.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <nlohmann/json.hpp>

#include <crond_device.h>

#include "busybox_line.h"
#include "calendar.h"
#include "days.h"
#include "fields.h"
#include "history.h"
#include "local_time.h"
#include "next_runs.h"
#include "printable.h"

namespace crondctl {
namespace {

// A value on one line, shown as printable() shows text.
std::string shown(const std::optional<std::string> &value)
{
    if (!value)
        return "<missing>";
    if (value->empty())
        return "''";
    return printable(*value);
}

// An absent value becomes null, while an empty string stays "", so a consumer can tell a missing
// field from an empty one.
nlohmann::ordered_json value(const std::optional<std::string> &text)
{
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

// Here the empty string is what stands for "no reason", so it becomes null, unlike in value().
nlohmann::ordered_json reason(const std::string &why)
{
    return why.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(why);
}

const auto &WEEKDAYS = crond::WEEKDAY_NAMES;
const auto &MONTHS = crond::MONTH_NAMES;

// Bit i of MASK stands for the value i. The result is in ascending order, which runs_of() and
// even_step() rely on: bits 1 and 5 set give {1, 5}.
std::vector<int> values_of(uint64_t mask, int first, int last)
{
    std::vector<int> v;
    for (int i = first; i <= last; i++)
        if (mask >> i & 1)
            v.push_back(i);
    return v;
}

// "A", "A and B", "A, B and C".
std::string joined(const std::vector<std::string> &words)
{
    std::string s;
    // The last word is tested by i + 1, so two words get only " and ", and three get ", " and then
    // " and ".
    for (size_t i = 0; i < words.size(); i++)
        s += (i == 0 ? "" : i + 1 == words.size() ? " and " : ", ") + words[i];
    return s;
}

// Values in order, runs of three or more as "A to B", each named by NAME.
std::string runs_of(const std::vector<int> &v, std::string (*name)(int))
{
    std::vector<std::string> parts;
    for (size_t i = 0; i < v.size();) {
        size_t j = i;
        // Moves j to the last value of the unbroken run that starts at i.
        while (j + 1 < v.size() && v[j + 1] == v[j] + 1)
            j++;
        // A difference of 2 means three values. Two neighbours stay separate, so 1, 2, 3, 5, 6
        // becomes "1 to 3, 5 and 6".
        if (j - i >= 2) {
            parts.push_back(name(v[i]) + " to " + name(v[j]));
        } else {
            for (size_t k = i; k <= j; k++)
                parts.push_back(name(v[k]));
        }
        i = j + 1;
    }
    return joined(parts);
}

std::string number(int v)
{
    return std::to_string(v);
}

std::string month_name(int v)
{
    return MONTHS[v];
}

// Weekdays counted from Monday (7 for Sunday), so that Monday to Friday
// is one run and the weekend another.
std::string weekday_name(int v)
{
    // The remainder turns 7 back into 0, the place of Sunday in the table.
    return WEEKDAYS[v % 7];
}

std::string clock(int hour, int minute)
{
    char at[8];
    std::snprintf(at, sizeof at, "%02d:%02d", hour, minute);
    return at;
}

// The step N when V is 0, N, 2N, ... through the whole field of SIZE
// values, N dividing SIZE; 0 otherwise.
int even_step(const std::vector<int> &v, int size)
{
    // The size test has to come first, as v[1] is read next. Since the values ascend from 0, v[1]
    // is at least 1 and can be divided by.
    if (v.size() < 2 || v[0] != 0)
        return 0;
    const int n = v[1];
    // The step must fit the field exactly. 0, 15, 30, 45 of 60 passes with n = 15 and 60 / 15 = 4
    // values, but 0, 7, ... 56 does not: from 56 to the next hour's 0 is 4 minutes, not 7.
    if (size % n != 0 || static_cast<int>(v.size()) != size / n)
        return 0;
    // The count alone proves nothing: 0, 15, 20, 45 also has four values and fails here, at 20
    // instead of 30.
    for (size_t i = 0; i < v.size(); i++)
        if (v[i] != static_cast<int>(i) * n)
            return 0;
    return n;
}

// The times of day: "at 03:00", "every 10 minutes", "every hour at minute 5".
std::string times_in_words(const std::vector<int> &minutes, const std::vector<int> &hours)
{
    // The cases below go from the widest to the narrowest, and each relies on the earlier ones
    // having returned. in_words() looks at whether the result starts with "at " to choose the word
    // order, so a change of wording here can change the sentence there.
    const bool every_minute = minutes.size() == 60, every_hour = hours.size() == 24;
    if (every_minute && every_hour)
        return "every minute";
    if (every_minute)
        return "every minute of hour" + std::string(hours.size() == 1 ? " " : "s ") + runs_of(hours, number);
    // Minutes are listed one by one, while hours go through runs_of() and may be shortened to "A
    // to B".
    std::string minute_words = "minute" + std::string(minutes.size() == 1 ? " " : "s ") + joined([&] {
                                   std::vector<std::string> w;
                                   for (int m : minutes)
                                       w.push_back(std::to_string(m));
                                   return w;
                               }());
    if (every_hour) {
        if (const int n = even_step(minutes, 60))
            return "every " + std::to_string(n) + " minutes";
        return "every hour at " + minute_words;
    }
    // Up to four times of day are spelled out: minutes 0 and 30 at hours 8 and 20 give "at 08:00,
    // 08:30, 20:00 and 20:30". This comes before the step of the hours, so minute 0 of every sixth
    // hour is four clock times, while every fourth hour makes six and becomes "every 4 hours at
    // minute 0".
    if (minutes.size() * hours.size() <= 4) {
        std::vector<std::string> at;
        // Hours are the outer loop so that the times come out in the order of the day.
        for (int h : hours)
            for (int m : minutes)
                at.push_back(clock(h, m));
        return "at " + joined(at);
    }
    if (const int n = even_step(hours, 24))
        return "every " + std::to_string(n) + " hours at " + minute_words;
    return "at " + minute_words + " of hour" + (hours.size() == 1 ? " " : "s ") + runs_of(hours, number);
}

} // namespace

std::string in_words(const TimeFields &time)
{
    crond::FieldMeaning m[5];
    for (int f = 0; f < 5; f++) {
        m[f] = crond::parse_field(static_cast<crond::TimeField>(f), time[f].c_str());
        // One field that cannot be parsed makes the words for all five meaningless, so the fields
        // are given as they were written.
        if (m[f].why)
            return "minute " + time[0] + ", hour " + time[1] + ", day of month " + time[2] + ", month " + time[3] +
                   ", day of week " + time[4];
    }
    const auto &b = crond::FIELD_BOUNDS;
    const std::vector<int> minutes = values_of(m[0].values, b[0].lo, b[0].hi),
                           hours = values_of(m[1].values, b[1].lo, b[1].hi),
                           days = values_of(m[2].values, b[2].lo, b[2].hi),
                           months = values_of(m[3].values, b[3].lo, b[3].hi);
    std::vector<int> weekdays; // from Monday, Sunday last as 7
    // Reading bit 0 last, as 7, makes Saturday and Sunday neighbours; Friday, Saturday and Sunday
    // then read as "Friday to Sunday".
    for (int w = 1; w <= 7; w++)
        if (m[4].values >> (w % 7) & 1)
            weekdays.push_back(w);
    // Restriction is judged by the values and not by how the field is written: a day field that
    // sets all 31 days counts as unrestricted.
    const bool day_restricted = days.size() < 31, weekday_restricted = weekdays.size() < 7;
    const bool every_month = months.size() == 12;
    const std::string in_months = every_month ? "every month" : runs_of(months, month_name);

    std::string day_words;
    if (day_restricted) {
        day_words = "on day" + std::string(days.size() == 1 ? " " : "s ") + runs_of(days, number) + " of " + in_months;
        // Days that not every month has: the job skips the months without.
        std::vector<std::string> short_days;
        // A day is short when it is chosen and at least one chosen month lacks it in a common
        // year. Day 31 is short with January and April chosen, but not with January alone.
        for (int d : {29, 30, 31}) {
            bool lacking = false;
            for (int mo : months)
                lacking = lacking || d > crond::days_in_common_month(mo);
            if (std::find(days.begin(), days.end(), d) != days.end() && lacking)
                short_days.push_back(std::to_string(d));
        }
        // The remark on leap years is added only when 29 is among the short days and February
        // among the months.
        if (!short_days.empty())
            day_words += " (day" + std::string(short_days.size() == 1 ? " " : "s ") + joined(short_days) +
                         " only in the months that have " + (short_days.size() == 1 ? "it" : "them") +
                         (std::find(short_days.begin(), short_days.end(), "29") != short_days.end() &&
                                  std::find(months.begin(), months.end(), 2) != months.end()
                              ? ", February 29 in leap years"
                              : "") +
                         ")";
    }
    std::string weekday_words;
    if (weekday_restricted) {
        const std::string names = runs_of(weekdays, weekday_name);
        // A single weekday takes the plural, "Sundays"; a list or range stays as it is, "Monday to
        // Friday".
        weekday_words = weekdays.size() == 1 ? names + "s" : names;
    }
    std::string when; // the days, to stand before the times
    if (day_restricted && weekday_restricted) {
        // Neither starts with "*": cron runs the job on either.
        const bool both = crond::cron_needs_both_days(m[2].star, m[4].star);
        // After "every" a single weekday needs its bare name, so it is taken from the table again
        // and not from the plural in weekday_words.
        when = both ? day_words + " that fall on " + weekday_words
                    : day_words + ", and every " + (weekdays.size() == 1 ? WEEKDAYS[weekdays[0] % 7] : weekday_words);
        // In the either-or case the months in day_words cover only the days of the month, so they
        // are repeated for the weekdays. When both must hold, naming them once is enough.
        if (!both && !every_month)
            when += " in " + in_months;
    } else if (day_restricted) {
        when = day_words;
    } else if (weekday_restricted) {
        when = weekday_words + (every_month ? "" : " in " + in_months);
    } else if (!every_month) {
        when = "every day in " + in_months;
    }
    const std::string times = times_in_words(minutes, hours);
    // Clock times follow the days, "Sundays at 02:30"; the other forms come first, "every 10
    // minutes on Sundays".
    if (times.rfind("at ", 0) == 0)
        return (when.empty() ? "every day" : when) + " " + times;
    if (when.empty())
        return times;
    // Only the weekday form needs the "on": day_words begins with its own, and "every day in ..."
    // takes none.
    return times + (weekday_restricted && !day_restricted ? " on " : " ") + when;
}

namespace {

// What an item says beyond its fields: the schedule in words, its next run,
// whether a rebuild writes it and whether the live crontab holds it now.
struct Story {
    // Both stay empty for an item without a crontab line; next is also empty when the module is
    // not rendered or no run is found in the search range.
    std::optional<std::string> words, next;
    bool renders = false, in_crontab = false;
    std::string not_written; // why not, or ""
};

Story story_of(const Module &m, const Item &it, const ItemSet &held, time_t after)
{
    Story s;
    // The item's own reason goes before that of its module.
    s.not_written = !it.left_out.empty() ? it.left_out : m.not_rendered;
    if (it.line.empty())
        return s;
    // Dereferenced without a test: an item that has a line must have all five time fields set.
    const TimeFields time = {*it.time[0], *it.time[1], *it.time[2], *it.time[3], *it.time[4]};
    s.words = in_words(time);
    // An item of a module that is not rendered keeps its words but gets no next run.
    s.renders = m.not_rendered.empty();
    if (!s.renders)
        return s;
    s.in_crontab = held.count({m.name, it.index}) != 0;
    // The line is read the way busybox reads it, so the next run follows the crontab line itself
    // and not the words above. The result is empty when the line is no job for busybox or has no
    // run within SEARCH_SECONDS.
    const std::vector<Run> runs = next_runs({read_busybox_line(it.line)}, after, 1, after + SEARCH_SECONDS);
    if (!runs.empty())
        s.next = iso_time(runs[0].when);
    return s;
}

} // namespace

void print_schedule(const std::vector<Module> &modules, const ItemSet &held, time_t after)
{
    for (const Module &m : modules) {
        std::string head = shown(m.name) + ": " + std::to_string(m.items.size()) +
                           (m.items.size() == 1 ? " item" : " items");
        if (!m.not_rendered.empty())
            head += ", not in the crontab: " + m.not_rendered;
        // The text is passed as an argument, never as the format, because a command may contain a
        // percent sign. print_line() escapes it a second time, which changes nothing: the escapes
        // from shown() are plain ASCII, and printable() leaves backslashes alone.
        print_line(stdout, "%s", head.c_str());
        for (const Item &it : m.items) {
            std::string line = "  " + std::to_string(it.index) + "  ";
            for (const auto &f : it.time)
                line += shown(f) + " ";
            line += " " + shown(it.command) + "  (method " + shown(it.method);
            // The slot is shown for this one module only; the JSON has the key on every item.
            if (m.name == CROND_SMART_MODULE)
                line += ", slot " + shown(it.slot);
            line += ")";
            if (!it.left_out.empty())
                line += "  left out: " + it.left_out;
            print_line(stdout, "%s", line.c_str());
            const Story s = story_of(m, it, held, after);
            // "never" below means no run within the search range of story_of().
            if (s.words && !s.renders)
                print_line(stdout, "     %s; not written by a rebuild", s.words->c_str());
            else if (s.words)
                print_line(stdout, "     %s; next %s; %s", s.words->c_str(), s.next ? s.next->c_str() : "never",
                           s.in_crontab ? "in the crontab" : "not in the crontab until the next rebuild");
            print_line(stdout, "     %s", last_run_line(it).c_str());
        }
    }
}

void print_schedule_json(const std::vector<Module> &modules, const ItemSet &held, time_t after)
{
    // Every key on every item and every module, null where it does not
    // apply, so that a consumer learns one shape.
    nlohmann::ordered_json out = {{"modules", nlohmann::ordered_json::array()}};
    for (const Module &m : modules) {
        nlohmann::ordered_json items = nlohmann::ordered_json::array();
        for (const Item &it : m.items) {
            const Story s = story_of(m, it, held, after);
            nlohmann::ordered_json item = {{"index", it.index}, {"method", value(it.method)}};
            for (int f = 0; f < 5; f++)
                item[FIELD_NAMES[f]] = value(it.time[f]);
            item["command"] = value(it.command);
            item["slot"] = value(it.slot);
            item["line"] = it.line.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(it.line);
            item["schedule"] = value(s.words);
            item["next_run"] = value(s.next);
            item["renders"] = s.renders;
            item["in_crontab"] = s.in_crontab;
            // This also carries the module's reason when the item has none of its own, whereas the
            // text output prints only the item's.
            item["left_out"] = reason(s.not_written);
            item["last_run"] = last_run_json(it);
            items.push_back(std::move(item));
        }
        out["modules"].push_back({{"name", m.name},
                                  {"listed", m.listed},
                                  {"renders", m.not_rendered.empty()},
                                  {"not_rendered", reason(m.not_rendered)},
                                  {"items", std::move(items)}});
    }
    // The tree holds UTF-8 only; should a byte slip through, it becomes
    // U+FFFD rather than an exception.
    std::printf("%s\n", out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
}

} // namespace crondctl
