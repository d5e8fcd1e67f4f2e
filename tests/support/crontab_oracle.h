// The crontab that a schedule tree calls for, worked out from the tree
// through the database and apart from the library, to hold its output to.
#ifndef TESTS_CRONTAB_ORACLE_H
#define TESTS_CRONTAB_ORACLE_H

#include <cstdint>
#include <string>

#include <crond_schedule.h>
#include <xmldbc.h>

namespace oracle {

inline const std::string ROOT = "/system_mgr/crond";
inline const std::string FIXED_LINES = "* * * * * sysinfo_update.sh\n0 3 * * 1 getHddWhiteList.sh\n";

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

// A command that makes exactly one crontab line.
inline bool command(const std::string &c)
{
    return !c.empty() && c.size() <= 255 && c.find_first_of("\r\n") == std::string::npos && c.back() != '\\';
}

// FRAGMENT, each listed module's items that make one faithful line each
// ("quota_monitor" never), and the two fixed lines.
inline std::string crontab(const std::string &fragment)
{
    std::string out = fragment;
    const int modules = xml_get_int((ROOT + "/list/name#").c_str());
    for (int k = 1; k <= modules; k++) {
        const std::string name = value(ROOT + "/list/name:" + std::to_string(k));
        if (name == "quota_monitor" || !module_name(name))
            continue;
        const int items = xml_get_int((ROOT + "/" + name + "/item#").c_str());
        for (int i = 1; i <= items; i++) {
            const std::string item = ROOT + "/" + name + "/item:" + std::to_string(i) + "/";
            std::string line;
            bool ok = true, found;
            for (const char *node : {"1", "2", "3", "4", "5"}) {
                const std::string f = value(item + node, &found);
                ok = ok && found && field(f);
                line += f + " ";
            }
            const std::string run = value(item + "run", &found);
            if (ok && found && command(run))
                out += line + run + "\n";
        }
    }
    return out + FIXED_LINES;
}

} // namespace oracle

#endif
