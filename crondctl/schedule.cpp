// Reading the schedule back from the configuration tree, through the
// database client, and judging each item as the crontab writer does.
#include "schedule.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <crond_schedule.h>
#include <xmldbc.h>

#include "cli.h"
#include "verdict.h"

namespace crondctl {
namespace {

const std::string ROOT = CROND_ROOT;

std::string db_error(const std::string &path, int r)
{
    return "cannot read " + path + " from the configuration: " + std::strerror(-r);
}

// The node's text, or nullopt when the node is missing.
std::optional<std::string> get(const std::string &path)
{
    std::string text(256, '\0');
    for (;;) {
        const int n = xml_get_str(path.c_str(), static_cast<int>(text.size()), text.data());
        if (n == -ENOENT)
            return std::nullopt;
        if (n < 0)
            throw ReadFailure(db_error(path, n));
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
    if (n < 0)
        throw ReadFailure(db_error(path, n));
    return n;
}

std::vector<std::string> module_list()
{
    std::vector<std::string> names;
    const int n = node_count(ROOT + "/list/name#");
    for (int k = 1; k <= n; k++)
        names.push_back(get(ROOT + "/list/name:" + std::to_string(k)).value_or(""));
    return names;
}

bool control(unsigned char c)
{
    return c < 0x20 || c == 0x7f;
}

std::string field_fault(const char *name, const std::optional<std::string> &field)
{
    const std::string the = std::string("the ") + name;
    if (!field)
        return the + " is missing";
    if (field->empty())
        return the + " is empty";
    if (field->size() > CROND_FIELD_MAX)
        return the + " is longer than " + std::to_string(CROND_FIELD_MAX) + " bytes";
    for (unsigned char c : *field) {
        if (c == ' ' || control(c))
            return the + " holds white space or a control character";
        if (c == '#' || c == '=')
            return the + " holds '#' or '='";
    }
    return "";
}

} // namespace

std::string stored_command_fault(const std::string &command)
{
    if (command.empty())
        return "the command is empty";
    if (command.size() > CROND_COMMAND_MAX)
        return "the command is longer than " + std::to_string(CROND_COMMAND_MAX) + " bytes";
    if (command.find_first_of("\r\n") != std::string::npos)
        return "the command holds a line break";
    if (command.back() == '\\')
        return "the command ends with a backslash";
    return "";
}

std::string command_fault(const std::optional<std::string> &command)
{
    if (!command)
        return "the command is missing";
    if (std::string fault = stored_command_fault(*command); !fault.empty())
        return fault;
    // busybox crond takes a "#" anywhere for the start of a comment: it
    // would run the command cut there.
    if (command->find('#') != std::string::npos)
        return "the command holds '#', where busybox crond would cut it";
    return "";
}

namespace {

// Why the crontab writer leaves ITEM out, or "" when it writes it; then
// ITEM's line is the one it writes.
std::string judge(Item &item)
{
    for (int f = 0; f < 5; f++) {
        std::string fault = field_fault(FIELD_NAMES[f], item.time[f]);
        if (!fault.empty())
            return fault;
    }
    if (std::string fault = command_fault(item.command); !fault.empty())
        return fault;
    const TimeFields time = {*item.time[0], *item.time[1], *item.time[2], *item.time[3], *item.time[4]};
    std::string written;
    if (const auto fault = cron_fault(time, &written))
        return "the " + std::string(FIELD_NAMES[fault->field]) + " '" + time[fault->field] +
               "' cannot be read by cron: " + fault->why;
    item.line = written + " " + *item.command;
    return "";
}

Module read_module(const std::string &name, bool listed)
{
    Module m;
    m.name = name;
    m.listed = listed;
    if (!listed)
        m.not_rendered = "not in the module list";
    else if (name == CROND_QUOTA_MODULE)
        m.not_rendered = "never part of the rebuilt crontab";
    const std::string base = ROOT + "/" + name + "/item";
    const int n = node_count(base + "#");
    for (int i = 1; i <= n; i++) {
        const std::string item = base + ":" + std::to_string(i) + "/";
        Item it;
        it.index = i;
        it.method = get(item + "method");
        for (int f = 0; f < 5; f++)
            it.time[f] = get(item + std::to_string(f + 1));
        it.command = get(item + "run");
        if (name == CROND_SMART_MODULE)
            it.slot = get(item + "slot");
        it.left_out = judge(it);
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
    return node_count(ROOT + "/" + module + "/item#");
}

bool storable_text(const std::string &text)
{
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return false;
        const size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (!len || i + len > text.size())
            return false;
        uint32_t cp = len == 1 ? c : c & (0x7f >> len);
        for (size_t k = 1; k < len; k++) {
            const unsigned char d = static_cast<unsigned char>(text[i + k]);
            if ((d >> 6) != 2)
                return false;
            cp = (cp << 6) | (d & 0x3f);
        }
        const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff) || cp == 0xfffe || cp == 0xffff)
            return false;
        i += len;
    }
    return true;
}

std::vector<std::string> listed_modules()
{
    return module_list();
}

bool module_name_accepted(const std::string &name)
{
    // The writer refuses exactly the names the library refuses everywhere.
    FILE *sink = std::fopen("/dev/null", "w");
    if (!sink)
        throw Failure(std::string("cannot open /dev/null: ") + std::strerror(errno));
    const int r = do_module(sink, name.c_str());
    std::fclose(sink);
    return r >= 0;
}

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
            m.not_rendered = "not a module name";
            modules.push_back(m);
        }
    }
    return modules;
}

} // namespace crondctl
