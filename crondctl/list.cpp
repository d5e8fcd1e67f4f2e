// The schedule for people (one line per item) and for web handlers (JSON).
#include "crondctl.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>

#include <nlohmann/json.hpp>

#include <crond_device.h>

namespace crondctl {
namespace {

// A value on one line: control characters are shown as C escapes.
std::string shown(const std::optional<std::string> &value)
{
    // A missing value and an empty one are shown differently, and neither as a blank, so that no
    // field seems to vanish from the line.
    if (!value)
        return "<missing>";
    if (value->empty())
        return "''";
    std::string out;
    // Unsigned, so that the bytes of UTF-8 text are not taken for values below 0x20 and escaped.
    for (unsigned char c : *value) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                out += hex;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

// Missing becomes null while empty stays "", so JSON keeps the same distinction that shown makes.
nlohmann::ordered_json value(const std::optional<std::string> &text)
{
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

// Unlike value, this takes the empty string to mean that there is nothing to tell, and gives null
// for it.
nlohmann::ordered_json reason(const std::string &why)
{
    return why.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(why);
}

// Indexed by the day of the week taken modulo 7, so both 0 and 7 find Sunday.
const char *const WEEKDAYS[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

bool plain_number(const std::string &s, int lo, int hi, int &v)
{
    if (s.empty() || s.size() > 2 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    v = std::stoi(s);
    return v >= lo && v <= hi;
}

// The lines of the live crontab.
std::vector<std::string> live_crontab()
{
    // If the file cannot be opened the loop reads nothing and the list is empty; every item is
    // then told as not in the crontab.
    std::vector<std::string> lines;
    std::ifstream in(CROND_CRONTAB_PATH);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// What an item says beyond its fields: the schedule in words, its next run,
// whether a rebuild writes it and whether the live crontab holds it now.
struct Story {
    // Both are empty for an item that has no crontab line; next alone is empty when no coming run
    // is found.
    std::optional<std::string> words, next;
    bool renders = false, in_crontab = false;
    std::string not_written; // why not, or ""
};

// LIVE is the crontab as already read by the caller, and AFTER is the time from which the next run
// is sought.
Story story_of(const Module &m, const Item &it, const std::vector<std::string> &live, time_t after)
{
    Story s;
    // The item's own reason goes before its module's, so an item left out in a module that is not
    // rendered reports the narrower cause.
    s.not_written = !it.left_out.empty() ? it.left_out : m.not_rendered;
    // Must come before the fields are dereferenced: they are optional, and the code below relies
    // on a non-empty line meaning that all five are present.
    if (it.line.empty())
        return s;
    const std::string fields[5] = {*it.fields[0], *it.fields[1], *it.fields[2], *it.fields[3], *it.fields[4]};
    s.words = in_words(fields);
    s.renders = m.not_rendered.empty();
    // The whole line has to match, so one that differs only in its spacing counts as absent.
    s.in_crontab = std::find(live.begin(), live.end(), it.line) != live.end();
    // A table of this one line makes the answer this item's own next run, not the earliest of the
    // whole schedule.
    const std::vector<TableLine> one = {{"module", m.name, it.line}};
    const std::vector<Run> runs = next_runs(one, after, 1, false);
    if (!runs.empty())
        s.next = iso_time(runs[0].when);
    return s;
}

} // namespace

std::string iso_time(time_t when)
{
    tm local;
    localtime_r(&when, &local);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    std::string s = text;
    // strftime's %z gives an offset such as +0100; the colon put before its last two digits makes
    // it +01:00.
    s.insert(s.size() - 2, ":");
    return s;
}

// F holds minute, hour, day of month, month and day of week, in that order. Only a few common
// shapes get a phrase; a field with a list, a range or a name falls through to the last return,
// which quotes all five as they stand.
std::string in_words(const std::string (&f)[5])
{
    int minute, hour, day, weekday;
    const bool every_day = f[2] == "*" && f[3] == "*" && f[4] == "*";
    if (f[0] == "*" && f[1] == "*" && every_day)
        return "every minute";
    if (f[0].rfind("*/", 0) == 0 && plain_number(f[0].substr(2), 1, 59, minute) && f[1] == "*" && every_day)
        return "every " + std::to_string(minute) + " minutes";
    if (plain_number(f[0], 0, 59, minute) && f[1] == "*" && every_day)
        return "every hour at minute " + std::to_string(minute);
    if (plain_number(f[0], 0, 59, minute) && plain_number(f[1], 0, 23, hour)) {
        // Large enough because both numbers were just held to two digits: five characters and the
        // terminating null.
        char at[8];
        std::snprintf(at, sizeof at, "%02d:%02d", hour, minute);
        if (every_day)
            return std::string("every day at ") + at;
        // "0 3 * * 7" becomes "Sundays at 03:00", as 7 % 7 is 0.
        if (f[2] == "*" && f[3] == "*" && plain_number(f[4], 0, 7, weekday))
            return std::string(WEEKDAYS[weekday % 7]) + "s at " + at;
        if (f[3] == "*" && f[4] == "*" && plain_number(f[2], 1, 31, day))
            return "on day " + std::to_string(day) + " of every month at " + at;
    }
    // For example, "0 9-17 * * 1-5" becomes "minute 0, hour 9-17, day of month *, month *, day of
    // week 1-5".
    return "minute " + f[0] + ", hour " + f[1] + ", day of month " + f[2] + ", month " + f[3] + ", day of week " +
           f[4];
}

void print_schedule(const std::vector<Module> &modules, time_t after)
{
    // Read once for the whole listing, so that all items are compared with the same state of the
    // file.
    const std::vector<std::string> live = live_crontab();
    for (const Module &m : modules) {
        std::string head = shown(m.name) + ": " + std::to_string(m.items.size()) +
                           (m.items.size() == 1 ? " item" : " items");
        if (!m.not_rendered.empty())
            head += ", not in the crontab: " + m.not_rendered;
        std::printf("%s\n", head.c_str());
        for (const Item &it : m.items) {
            std::string line = "  " + std::to_string(it.index) + "  ";
            for (const auto &f : it.fields)
                line += shown(f) + " ";
            line += " " + shown(it.command) + "  (method " + shown(it.method);
            // Only the module named by CROND_SMART_MODULE gets its slots printed here; the JSON
            // form gives the key for every item.
            if (m.name == CROND_SMART_MODULE)
                line += ", slot " + shown(it.slot);
            line += ")";
            if (!it.left_out.empty())
                line += "  left out: " + it.left_out;
            std::printf("%s\n", line.c_str());
            // Words are set only for an item with a crontab line, so the others get no second row.
            // The rebuild test comes first: a line still in the live crontab whose module is not
            // rendered is told as "not written by a rebuild".
            if (const Story s = story_of(m, it, live, after); s.words)
                std::printf("     %s; next %s; %s\n", s.words->c_str(), s.next ? s.next->c_str() : "never",
                            !s.renders       ? "not written by a rebuild"
                            : s.in_crontab   ? "in the crontab"
                                             : "not in the crontab until the next rebuild");
        }
    }
}

void print_schedule_json(const std::vector<Module> &modules, time_t after)
{
    // Every key on every item and every module, null where it does not
    // apply, so that a consumer learns one shape.
    const std::vector<std::string> live = live_crontab();
    nlohmann::ordered_json out = {{"modules", nlohmann::ordered_json::array()}};
    for (const Module &m : modules) {
        nlohmann::ordered_json items = nlohmann::ordered_json::array();
        for (const Item &it : m.items) {
            const Story s = story_of(m, it, live, after);
            nlohmann::ordered_json item = {{"index", it.index}, {"method", value(it.method)}};
            // The keys come from FIELD_NAMES by position, so its order must be that of the item's
            // fields.
            for (int f = 0; f < 5; f++)
                item[FIELD_NAMES[f]] = value(it.fields[f]);
            item["command"] = value(it.command);
            item["slot"] = value(it.slot);
            item["line"] = it.line.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(it.line);
            item["schedule"] = value(s.words);
            item["next_run"] = value(s.next);
            item["renders"] = s.renders;
            item["in_crontab"] = s.in_crontab;
            // May hold the module's reason as well as the item's own, whereas the text form prints
            // the module's once, in its heading.
            item["left_out"] = reason(s.not_written);
            items.push_back(std::move(item));
        }
        // Both "renders" and "not_rendered" come from the same string, so they cannot disagree.
        // ITEMS is moved because the next module starts a new array.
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
