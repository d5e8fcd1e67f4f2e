// The schedule for people (one line per item) and for web handlers (JSON).
#include "crondctl.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include <crond_device.h>

namespace crondctl {
namespace {

// A value on one line: control characters are shown as C escapes.
std::string shown(const std::optional<std::string> &value)
{
    if (!value)
        return "<missing>";
    if (value->empty())
        return "''";
    std::string out;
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

nlohmann::ordered_json value(const std::optional<std::string> &text)
{
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json reason(const std::string &why)
{
    return why.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(why);
}

} // namespace

void print_schedule(const std::vector<Module> &modules)
{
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
            if (m.name == CROND_SMART_MODULE)
                line += ", slot " + shown(it.slot);
            line += ")";
            if (!it.left_out.empty())
                line += "  left out: " + it.left_out;
            std::printf("%s\n", line.c_str());
        }
    }
}

void print_schedule_json(const std::vector<Module> &modules)
{
    nlohmann::ordered_json out = {{"modules", nlohmann::ordered_json::array()}};
    for (const Module &m : modules) {
        nlohmann::ordered_json items = nlohmann::ordered_json::array();
        for (const Item &it : m.items) {
            nlohmann::ordered_json item = {{"index", it.index}, {"method", value(it.method)}};
            for (int f = 0; f < 5; f++)
                item[FIELD_NAMES[f]] = value(it.fields[f]);
            item["command"] = value(it.command);
            if (m.name == CROND_SMART_MODULE)
                item["slot"] = value(it.slot);
            item["rendered"] = m.not_rendered.empty() && it.left_out.empty();
            item["left_out"] = reason(it.left_out);
            items.push_back(std::move(item));
        }
        out["modules"].push_back({{"name", m.name},
                                  {"listed", m.listed},
                                  {"rendered", m.not_rendered.empty()},
                                  {"not_rendered", reason(m.not_rendered)},
                                  {"items", std::move(items)}});
    }
    // The tree holds UTF-8 only; should a byte slip through, it becomes
    // U+FFFD rather than an exception.
    std::printf("%s\n", out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
}

} // namespace crondctl
