// SPDX-License-Identifier: MIT
// Reading the schedule back from the configuration tree, through the
// database client, each item with the crontab writer's verdict on it.
#include "schedule.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <type_traits>

#include <crond_schedule.h>
#include <xmldbc.h>

#include "errors.h"
#include "printable.h"
#include "verdict.h"

namespace crondctl {
namespace {

// A path of the tree from one of crond_device.h's formats.
[[gnu::format(printf, 1, 2)]] std::string tree_path(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string path = formatted(format, ap);
    va_end(ap);
    return path;
}

// The position in this list decides which field a node fills: read_module() reads TIME_NODES[f]
// into Item::time[f]. The assertion below compares only the counts, so a changed order would still
// compile and swap fields.
const char *const TIME_NODES[] = {CROND_TIME_NODES};
static_assert(std::size(TIME_NODES) == std::extent_v<decltype(Item::time)>, "a time node for each stored field");

std::string db_error(const std::string &path, int r)
{
    // Takes r as a negative errno, as the database client returns it, and turns the sign round for
    // strerror(). Only the two permission errors get the hint about root.
    std::string why = "cannot read " + path + " from the configuration: " + std::strerror(-r);
    if (r == -EACCES || r == -EPERM)
        why += "; run as root";
    return why;
}

// The node's text, or nullopt when the node is missing.
std::optional<std::string> get(const std::string &path)
{
    // The result n is taken as the text's full length, even when the buffer was too small. A text
    // of 300 bytes gives 300 on the first pass, which is not below 256, so the buffer grows to 301
    // and the second pass returns it. The loop goes round again if the text has grown in between.
    std::string text(256, '\0');
    for (;;) {
        const int n = xml_get_str(path.c_str(), static_cast<int>(text.size()), text.data());
        if (n == -ENOENT)
            return std::nullopt;
        if (n < 0)
            throw ReadFailure(db_error(path, n));
        // A length equal to the buffer's size leaves no room for the terminating null, so it
        // counts as cut short too.
        if (static_cast<size_t>(n) < text.size()) {
            text.resize(static_cast<size_t>(n));
            return text;
        }
        text.assign(static_cast<size_t>(n) + 1, '\0');
    }
}

// The number a "#" path gives: how many nodes of that name there are.
int node_count(const std::string &path)
{
    const int n = xml_get_int(path.c_str());
    // Every negative result throws here, -ENOENT included, while get() turns that one into
    // nullopt.
    if (n < 0)
        throw ReadFailure(db_error(path, n));
    return n;
}

std::vector<std::string> module_list()
{
    std::vector<std::string> names;
    const int n = node_count(CROND_LIST_COUNT_PATH);
    // Entries are numbered from 1. One without a node is kept as an empty name, so each later name
    // keeps its place in the list.
    for (int k = 1; k <= n; k++)
        names.push_back(get(tree_path(CROND_LIST_ENTRY_FMT, k)).value_or(""));
    return names;
}

// LISTED is the caller's word and is not checked here. The items are read even when the module is
// not rendered.
Module read_module(const std::string &name, bool listed)
{
    Module m;
    m.name = name;
    m.listed = listed;
    m.not_rendered = module_not_rendered(name, listed);
    const int n = node_count(tree_path(CROND_ITEM_COUNT_FMT, name.c_str()));
    for (int i = 1; i <= n; i++) {
        const auto node = [&](const char *node) { return get(tree_path(CROND_ITEM_NODE_FMT, name.c_str(), i, node)); };
        Item it;
        it.index = i;
        // A missing node stays nullopt, distinct from an empty text, and left_out() passes that
        // difference on to the rules.
        it.method = node(CROND_METHOD_NODE);
        for (int f = 0; f < 5; f++)
            it.time[f] = node(TIME_NODES[f]);
        it.command = node(CROND_RUN_NODE);
        if (name == CROND_SMART_MODULE)
            it.slot = node(CROND_SLOT_NODE);
        // Just one of the two texts ends up filled: left_out() sets the line only when it has no
        // reason to give. held_by_live_crontab() relies on an empty line to skip an item.
        it.left_out = left_out(it.time, it.command, &it.line);
        m.items.push_back(std::move(it));
    }
    return m;
}

} // namespace

bool is_listed(const std::string &module)
{
    for (const std::string &name : module_list())
        if (name == module)
            return true;
    return false;
}

int item_count(const std::string &module)
{
    return node_count(tree_path(CROND_ITEM_COUNT_FMT, module.c_str()));
}

std::vector<std::string> listed_modules()
{
    return module_list();
}

// A named module gives a vector of exactly one element, even when it is not in the list. Without a
// name, each list entry gives one element, so a name listed twice appears twice.
std::vector<Module> read_schedule(const std::optional<std::string> &module)
{
    std::vector<Module> modules;
    const std::vector<std::string> names = module_list();
    if (module) {
        bool listed = false;
        for (const std::string &name : names)
            listed = listed || name == *module;
        modules.push_back(read_module(*module, listed));
        return modules;
    }
    for (const std::string &name : names) {
        // An entry that is not a module name has no subtree to read.
        if (module_name_accepted(name)) {
            modules.push_back(read_module(name, true));
        } else {
            Module m;
            m.name = name;
            m.listed = true;
            m.not_rendered = module_not_rendered(name, true);
            // The entry keeps its place in the result, with the reason but without items.
            modules.push_back(m);
        }
    }
    return modules;
}

} // namespace crondctl
