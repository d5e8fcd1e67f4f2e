// SPDX-License-Identifier: MIT
#include "tree.h"

#include <xmldbc.h>

namespace tree {

// Reads the schedule tree back as plain strings and counts that tests can compare. A missing node
// becomes "<missing>", so it differs from one that is present but empty.
std::string get(const std::string &path)
{
    char buf[1024];
    return xml_get_str(path.c_str(), sizeof buf, buf) < 0 ? "<missing>" : std::string(buf);
}

std::vector<std::string> module_list()
{
    std::vector<std::string> names;
    const int n = xml_get_int("/system_mgr/crond/list/name#");
    // Positions start at 1, so n itself is included; a count of 0 or less gives an empty list.
    for (int k = 1; k <= n; k++)
        names.push_back(get("/system_mgr/crond/list/name:" + std::to_string(k)));
    return names;
}

std::string item(const std::string &module, int n, bool slot)
{
    std::vector<const char *> nodes = {"method", "1", "2", "3", "4", "5", "run"};
    if (slot)
        nodes.push_back("slot");
    std::string s;
    for (const char *node : nodes) {
        s += s.empty() ? "" : "|";
        s += get("/system_mgr/crond/" + module + "/item:" + std::to_string(n) + "/" + node);
    }
    return s;
}

int items(const std::string &module)
{
    return xml_get_int(("/system_mgr/crond/" + module + "/item#").c_str());
}

} // namespace tree
