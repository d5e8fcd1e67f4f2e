// SPDX-License-Identifier: MIT
// What each process of the stress test does, and what the schedule must
// hold afterwards.  Every operation of a process touches only what that
// process owns (its modules, the jobs tagged with its number) or what every
// order leaves the same (the rtc and ddns presets), so the end state does
// not depend on the order in which the processes got the lock.
#ifndef TESTS_STRESS_PLAN_H
#define TESTS_STRESS_PLAN_H

#include <map>
#include <set>
#include <string>
#include <vector>

namespace stress {

enum class Kind {
    add,          // LIB_CROND_ADD
    create,       // LIB_create_xml
    cli_add,      // crondctl add
    del,          // LIB_CROND_DEL of one earlier job by its tag
    cli_del,      // crondctl delete of one earlier job by its tag
    delete_all,   // LIB_CROND_DELALL of the process's throwaway module
    rtc,          // create_rtc_xml
    ddns,         // LIB_create_ddns_xml
    smart,        // LIB_create_smart_xml
    rebuild,      // LIB_do_ctc
    final_delete, // LIB_CROND_DEL matching nothing: saves, rebuilds, copies
};

struct Op {
    Kind kind = Kind::rebuild;
    std::string module;
    std::string command; // the job's command, or the pattern to delete
    int type = 0, weekday = 0, day = 0, hour = 0;
    std::string fields[5]; // of a created or smart job
    std::string item;      // the item as tree::item() reads it
};

inline Op make(Kind kind, const std::string &module = "", const std::string &command = "")
{
    Op op;
    op.kind = kind;
    op.module = module;
    op.command = command;
    return op;
}

// The tag that makes a job's command unique: "[W.J]".
inline std::string tag(int worker, int j)
{
    return "[" + std::to_string(worker) + "." + std::to_string(j) + "]";
}

// What worker W does, in order.
inline std::vector<Op> plan(int w, int ops)
{
    std::vector<Op> out;
    const std::string own = "w" + std::to_string(w), spare = own + "x";
    std::vector<std::pair<std::string, std::string>> jobs; // module, tag of jobs still there
    std::vector<std::string> smart_jobs;
    for (int j = 0; j < ops; j++) {
        Op op;
        const int choice = j == 0 ? 0 : j == ops - 1 ? -1 : (j * 7 + w * 3) % 12;
        const std::string module = j % 3 == 0 ? own : j % 3 == 1 ? "shared" : spare;
        const std::string t = tag(w, j);
        switch (choice) {
        case -1:
            op = make(Kind::final_delete, own, "[no such job]");
            break;
        case 0:
        case 1:
            op = make(Kind::add, module, "/bin/job " + t);
            op.type = j % 3;
            op.hour = (w + j) % 24;
            op.weekday = j % 8;
            op.day = 1 + j % 31;
            op.item = op.type == 0   ? "3|0|" + std::to_string(op.hour) + "|*|*|*|"
                      : op.type == 1 ? "2|0|" + std::to_string(op.hour) + "|*|*|" + std::to_string(op.weekday) + "|"
                                     : "1|0|" + std::to_string(op.hour) + "|" + std::to_string(op.day) + "|*|*|";
            op.item += op.command;
            break;
        case 2:
        case 3:
            op = make(Kind::create, module, "/bin/create " + t);
            op.fields[0] = std::to_string(j % 60);
            op.fields[1] = std::to_string(w % 24);
            op.fields[2] = "*";
            op.fields[3] = std::to_string(1 + j % 12);
            op.fields[4] = "*";
            op.item = "9|" + op.fields[0] + "|" + op.fields[1] + "|*|" + op.fields[3] + "|*|" + op.command;
            break;
        case 4:
            op = make(Kind::cli_add, module, "/bin/cli " + t);
            op.hour = w % 24;
            op.weekday = j % 7;
            op.item = "2|0|" + std::to_string(op.hour) + "|*|*|" + std::to_string(op.weekday) + "|" + op.command;
            break;
        case 5:
        case 6:
            if (jobs.empty()) {
                op = make(Kind::rebuild);
                break;
            }
            op = make(choice == 5 ? Kind::del : Kind::cli_del, jobs.front().first, jobs.front().second);
            jobs.erase(jobs.begin());
            break;
        case 7:
            op = make(Kind::delete_all, spare);
            break;
        case 8:
            op = make(j % 2 ? Kind::rtc : Kind::ddns);
            break;
        case 9:
        case 10:
            if (choice == 10 && !smart_jobs.empty()) {
                op = make(Kind::del, "smart", smart_jobs.front());
                smart_jobs.erase(smart_jobs.begin());
                break;
            }
            op = make(Kind::smart, "smart", "/bin/smart " + t);
            op.fields[0] = std::to_string(j % 60);
            op.fields[1] = "3";
            op.fields[2] = "*";
            op.fields[3] = "*";
            op.fields[4] = std::to_string(w % 7);
            op.item = "1|" + op.fields[0] + "|3|*|*|" + op.fields[4] + "|" + op.command + "|" + std::to_string(w);
            smart_jobs.push_back(t);
            break;
        default:
            op = make(Kind::rebuild);
            break;
        }
        if (op.kind == Kind::add || op.kind == Kind::create || op.kind == Kind::cli_add)
            jobs.emplace_back(op.module, t);
        if (op.kind == Kind::delete_all) {
            std::erase_if(jobs, [&](const auto &job) { return job.first == spare; });
        }
        out.push_back(op);
    }
    return out;
}

// The schedule that the plans call for: each module's items (as
// tree::item() reads them, in no order) and the listed modules.
struct Model {
    std::map<std::string, std::multiset<std::string>> items;
    std::set<std::string> listed;
    int jobs_asked = 0;

    void apply(const Op &op)
    {
        switch (op.kind) {
        case Kind::add:
        case Kind::create:
        case Kind::cli_add:
        case Kind::smart:
            items[op.module].insert(op.item);
            listed.insert(op.module);
            jobs_asked++;
            break;
        case Kind::del:
        case Kind::cli_del:
            std::erase_if(items[op.module], [&](const std::string &item) {
                return item.find(op.command) != std::string::npos;
            });
            break;
        case Kind::delete_all:
            items.erase(op.module);
            listed.erase(op.module);
            break;
        case Kind::rtc:
            items["rtc"] = {"1|32|2|*|*|*|/usr/sbin/rtc -s", "3|30|2|2|*|*|/usr/sbin/rtc -c"};
            listed.insert("rtc");
            break;
        case Kind::ddns:
            items["ddns"] = {"5|*/10|*|*|*|*|/usr/sbin/ddns-start&"};
            listed.insert("ddns");
            break;
        case Kind::rebuild:
        case Kind::final_delete:
            break;
        }
    }
};

} // namespace stress

#endif
