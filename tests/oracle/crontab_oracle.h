// SPDX-License-Identifier: MIT
// The crontab that a schedule tree calls for, worked out from the tree
// through the database and apart from the library, to hold its output to.
#ifndef TESTS_CRONTAB_ORACLE_H
#define TESTS_CRONTAB_ORACLE_H

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <crond_schedule.h>
#include <xmldbc.h>

#include "calendar.h"

#include "fixed_lines.h"

namespace oracle {

inline const std::string ROOT = "/system_mgr/crond";

// The node's whole text, "" when missing (FOUND tells).
inline std::string value(const std::string &path, bool *found = nullptr)
{
    std::string buf(4096, '\0');
    int n = xml_get_str(path.c_str(), static_cast<int>(buf.size()), buf.data());
    if (n >= 0 && static_cast<size_t>(n) >= buf.size()) {
        buf.assign(static_cast<size_t>(n) + 1, '\0');
        n = xml_get_str(path.c_str(), static_cast<int>(buf.size()), buf.data());
    }
    if (found)
        *found = n >= 0;
    return n < 0 ? std::string() : buf.substr(0, static_cast<size_t>(n));
}

// UTF-8 that the configuration file can hold.
inline bool storable(const std::string &s)
{
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return false;
        const size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (!len || i + len > s.size())
            return false;
        uint32_t cp = len == 1 ? c : c & (0x7f >> len);
        for (size_t k = 1; k < len; k++) {
            const unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d >> 6) != 2)
                return false;
            cp = (cp << 6) | (d & 0x3f);
        }
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
            (cp >= 0xd800 && cp <= 0xdfff) || cp == 0xfffe || cp == 0xffff)
            return false;
        i += len;
    }
    return true;
}

inline bool module_name(const std::string &s)
{
    if (s.empty() || s == "list" || s.size() > CROND_MODULE_NAME_MAX || s.find_first_of("/:#") != std::string::npos)
        return false;
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f)
            return false;
    return storable(s);
}

// A time field that stands in a crontab line as it is.
inline bool field(const std::string &f)
{
    if (f.empty() || f.size() > 7)
        return false;
    for (unsigned char c : f)
        if (c == ' ' || c == '#' || c == '=' || c < 0x20 || c == 0x7f)
            return false;
    return true;
}

// What a field means in crontab(5): its values (Sunday 0) and whether it
// starts with "*"; OK is false for a text that is not crontab syntax.
struct Meaning {
    bool ok = false, star = false;
    std::set<int> values;
};

struct FieldRule {
    int lo, hi;
    std::vector<std::string> names; // for values lo, lo + 1, ...
};

// The names of a field, three letters each, one after the other.
inline std::vector<std::string> names(const std::string &all)
{
    std::vector<std::string> out;
    for (size_t i = 0; i + 3 <= all.size(); i += 3)
        out.push_back(all.substr(i, 3));
    return out;
}

inline const FieldRule &rule(int f)
{
    const auto &b = crond::FIELD_BOUNDS;
    static const FieldRule rules[5] = {
        {b[0].lo, b[0].hi, {}},
        {b[1].lo, b[1].hi, {}},
        {b[2].lo, b[2].hi, {}},
        {b[3].lo, b[3].hi, names(crond::MONTH_ABBREVIATIONS)},
        {b[4].lo, b[4].hi, names(crond::WEEKDAY_ABBREVIATIONS)},
    };
    return rules[f];
}

// A value's number, or -1.
// A run of digits as a number; any with more than four digits after its
// leading zeros is out of every field's range.
inline long number(const std::string &digits)
{
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos)
        return 0;
    return digits.size() - first > 4 ? 9999 : std::stol(digits.substr(first));
}

inline int value_of(int f, const std::string &v)
{
    const FieldRule &r = rule(f);
    if (std::regex_match(v, std::regex("[0-9]+"))) {
        const long n = number(v);
        return n >= r.lo && n <= r.hi ? static_cast<int>(n) : -1;
    }
    std::string low;
    for (char c : v)
        low += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (size_t i = 0; i < r.names.size(); i++)
        if (low == r.names[i])
            return r.lo + static_cast<int>(i);
    return -1;
}

struct Part {
    bool star = false, named = false, range = false;
    int first = 0, last = 0, step = 0;
};

inline std::vector<std::string> split(const std::string &s, char sep)
{
    std::vector<std::string> out(1);
    for (char c : s) {
        if (c == sep)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

inline bool parts_of(int f, const std::string &text, std::vector<Part> &parts)
{
    static const std::regex element("(\\*|([0-9]+|[A-Za-z]{3})(-([0-9]+|[A-Za-z]{3}))?)(/([0-9]+))?");
    const FieldRule &r = rule(f);
    for (const std::string &e : split(text, ',')) {
        std::smatch m;
        if (!std::regex_match(e, m, element))
            return false;
        Part p;
        p.star = m[1] == "*";
        if (p.star) {
            p.first = r.lo;
            p.last = r.hi;
        } else {
            p.first = value_of(f, m[2]);
            p.range = m[3].matched;
            p.last = p.range ? value_of(f, m[4]) : p.first;
            p.named = !std::isdigit(static_cast<unsigned char>(m[2].str()[0])) ||
                      (p.range && !std::isdigit(static_cast<unsigned char>(m[4].str()[0])));
            if (p.first < 0 || p.last < 0 || p.last < p.first)
                return false;
        }
        if (m[5].matched) {
            if (!p.star && !p.range)
                return false;
            p.step = static_cast<int>(number(m[6]));
            if (p.step < 1 || p.step > r.hi)
                return false;
        }
        parts.push_back(p);
    }
    return true;
}

inline Meaning meaning(int f, const std::string &text)
{
    Meaning m;
    std::vector<Part> parts;
    if (text.empty() || !parts_of(f, text, parts))
        return m;
    m.ok = true;
    m.star = text[0] == '*';
    for (const Part &p : parts)
        for (int v = p.first; v <= p.last; v += p.step ? p.step : 1)
            m.values.insert(f == 4 && v == 7 ? 0 : v);
    return m;
}

// The field as the library must write it for busybox crond to read it as
// crontab(5) means it, or "" when it cannot.
inline std::string written(int f, const std::string &text)
{
    std::vector<Part> parts;
    if (text.empty() || !parts_of(f, text, parts))
        return "";
    const std::vector<std::string> texts = split(text, ',');
    std::string out;
    for (size_t i = 0; i < parts.size(); i++) {
        const Part &p = parts[i];
        std::string w = texts[i];
        if (f == 2 && p.star && p.step) {
            w = "1-" + std::to_string(rule(2).hi) + "/" + std::to_string(p.step);
        } else if (f == 4 && !p.star && p.last == 7) {
            std::vector<int> days;
            for (int v = p.first; v <= 7; v += p.step ? p.step : 1)
                if (std::find(days.begin(), days.end(), v % 7) == days.end())
                    days.push_back(v % 7);
            if (!p.step && p.range && p.first < 6) {
                w = std::to_string(p.first) + "-6" + (p.first ? ",0" : "");
            } else {
                w.clear();
                for (int d : days)
                    w += (w.empty() ? "" : ",") + std::to_string(d);
            }
        } else if (p.named && parts.size() > 1) {
            w = std::to_string(p.first) + (p.range ? "-" + std::to_string(p.last) : "") +
                (p.step ? "/" + std::to_string(p.step) : "");
        }
        out += (i ? "," : "") + w;
    }
    return out;
}

// The five fields as the library must write them, or "" when the item is
// left out: a field that is not crontab syntax, or day fields that
// busybox crond reads together otherwise than crontab(5).
inline std::string written_fields(const std::string (&f)[5])
{
    std::string line;
    for (int i = 0; i < 5; i++) {
        const std::string w = written(i, f[i]);
        if (w.empty())
            return "";
        line += (i ? " " : "") + w;
    }
    const Meaning day = meaning(2, f[2]), week = meaning(4, f[4]);
    // busybox: a day of month covers everything only with a plain "*"; a
    // day of week when it holds all seven days.
    bool plain_star = false;
    for (const std::string &e : split(f[2], ','))
        plain_star = plain_star || e == "*";
    const bool day_used = !plain_star, week_used = week.values.size() < 7;
    for (int d = rule(2).lo; d <= rule(2).hi; d++) {
        for (int w = 0; w < crond::WEEKDAYS; w++) {
            const bool dm = day.values.count(d), wm = week.values.count(w);
            const bool meant = day.star || week.star ? dm && wm : dm || wm;
            const bool read = day_used == week_used ? (!day_used || dm || wm) : day_used ? dm : wm;
            if (meant != read)
                return "";
        }
    }
    return line;
}

// A command that makes exactly one crontab line, which busybox crond runs
// whole: it ends a command at its first "#".
inline bool command(const std::string &c)
{
    return !c.empty() && c.size() <= 255 && c.find_first_of("\r\n#") == std::string::npos && c.back() != '\\';
}

// FRAGMENT (with a line end after its last line), each listed module's
// items that make one faithful line each ("quota_monitor" never), and the
// two fixed lines.
inline std::string crontab(const std::string &fragment)
{
    std::string out = fragment;
    if (!out.empty() && out.back() != '\n')
        out += '\n';
    const int modules = xml_get_int((ROOT + "/list/name#").c_str());
    for (int k = 1; k <= modules; k++) {
        const std::string name = value(ROOT + "/list/name:" + std::to_string(k));
        if (name == "quota_monitor" || !module_name(name))
            continue;
        const int items = xml_get_int((ROOT + "/" + name + "/item#").c_str());
        for (int i = 1; i <= items; i++) {
            const std::string item = ROOT + "/" + name + "/item:" + std::to_string(i) + "/";
            bool ok = true, found;
            std::string f[5];
            for (int n = 0; n < 5; n++) {
                f[n] = value(item + std::to_string(n + 1), &found);
                ok = ok && found && field(f[n]);
            }
            const std::string line = ok ? written_fields(f) : "";
            const std::string run = value(item + "run", &found);
            if (!line.empty() && found && command(run))
                out += line + " " + run + "\n";
        }
    }
    return out + FIXED_LINES;
}

} // namespace oracle

#endif
