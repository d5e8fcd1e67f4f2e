// SPDX-License-Identifier: MIT
#include "recording_db.h"

#include <cstring>
#include <map>
#include <string>

#include <xmldbc.h>

namespace {

// Answers the xml_* calls from one in-memory State that the recdb_* functions set up and inspect.
// Each xml_* call logs its line before it looks at the data or at a switch, so failed and ignored
// calls show up in the log too. Paths are plain map keys: a parent exists only through the keys
// below it. State outlives a test, so recdb_reset has to run between tests.
struct State {
    std::map<std::string, std::string> values;
    std::map<std::string, int> forced;
    std::string log;
    bool stuck = false;
    int fail_set = 0;
};

State &state()
{
    static State s;
    return s;
}

void record(const std::string &line)
{
    state().log += line + "\n";
}

bool is_index(const std::string &s)
{
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// "a/b#": the number of positions b:1, b:2, ... present without a gap, so
// that entries after a gap lie beyond the count.
int count(const std::string &base)
{
    // With keys b:1/x, b:2 and b:4 the result is 2, as b:3 is missing.
    int n = 0;
    for (;;) {
        const std::string child = base + ":" + std::to_string(n + 1);
        // A position may exist only through its fields. '/' sorts before the digits, so b:1/x is
        // found ahead of b:10.
        auto it = state().values.lower_bound(child);
        const bool present =
            it != state().values.end() && it->first.compare(0, child.size(), child) == 0 &&
            (it->first.size() == child.size() || it->first[child.size()] == '/');
        if (!present)
            return n;
        n++;
    }
}

} // namespace

extern "C" {

void recdb_reset(void)
{
    state() = State{};
}

void recdb_put(const char *path, const char *value)
{
    state().values[path] = value;
}

void recdb_force_int(const char *path, int value)
{
    state().forced[path] = value;
}

void recdb_stuck_deletes(int on)
{
    state().stuck = on != 0;
}

void recdb_fail_set(int n)
{
    state().fail_set = n;
}

const char *recdb_log(void)
{
    // The pointer holds only until the next logged call, clear or reset.
    return state().log.c_str();
}

void recdb_clear_log(void)
{
    state().log.clear();
}

const char *recdb_value(const char *path)
{
    auto it = state().values.find(path);
    return it == state().values.end() ? nullptr : it->second.c_str();
}

int recdb_count_prefix(const char *prefix)
{
    int n = 0;
    // Compares plain text, not path parts: the prefix /a:1 also counts /a:10.
    for (const auto &kv : state().values)
        n += kv.first.compare(0, std::strlen(prefix), prefix) == 0;
    return n;
}

int xml_get_int(const char *path)
{
    const std::string p = path;
    record("get_int " + p);
    // A forced answer wins over both a count and a stored value.
    if (auto it = state().forced.find(p); it != state().forced.end())
        return it->second;
    if (!p.empty() && p.back() == '#')
        return count(p.substr(0, p.size() - 1));
    auto it = state().values.find(p);
    // "12" gives 12; a missing, empty or signed value gives -1.
    return it == state().values.end() || !is_index(it->second) ? -1 : std::stoi(it->second);
}

int xml_get_str(const char *path, int capacity, char *destination)
{
    record("get_str " + std::string(path) + " " + std::to_string(capacity));
    auto it = state().values.find(path);
    if (it == state().values.end()) {
        // What a missing node leaves behind is not to be relied on.
        std::strncpy(destination, "STALE", static_cast<size_t>(capacity));
        destination[capacity - 1] = '\0';
        return -1;
    }
    std::strncpy(destination, it->second.c_str(), static_cast<size_t>(capacity));
    destination[capacity - 1] = '\0';
    // The full stored length, even when cut: "hello" with capacity 4 leaves "hel" and returns 5.
    return static_cast<int>(it->second.size());
}

int xml_set_str(const char *path, const char *text)
{
    record("set " + std::string(path) + "=" + text);
    // Set to 2, the first call stores and the second returns -1 storing nothing; at 0 the switch
    // stays off.
    if (state().fail_set > 0 && --state().fail_set == 0)
        return -1;
    state().values[path] = text;
    return 0;
}

int xml_del(const char *path)
{
    const std::string p = path;
    record("del " + p);
    if (state().stuck)
        return 0;
    for (auto it = state().values.begin(); it != state().values.end();) {
        // Deleting /a:1 takes /a:1/x along but not /a:10. Later positions keep their numbers, so a
        // gap remains.
        const bool below = it->first.compare(0, p.size(), p) == 0 &&
                           (it->first.size() == p.size() || it->first[p.size()] == '/');
        it = below ? state().values.erase(it) : std::next(it);
    }
    return 0;
}

int xml_write_file(const char *file)
{
    record("write " + std::string(file));
    return 0;
}

} // extern "C"
