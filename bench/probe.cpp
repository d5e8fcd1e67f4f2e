// SPDX-License-Identifier: MIT
// probe OPERATION SIZE TIMES: sets up a schedule of SIZE items and runs
// OPERATION TIMES times, for instruction counts under callgrind or qemu.
// The difference between TIMES = 1 and TIMES = 0 is the operation's own
// count; everything else is the same in both runs.
//   check_input   SIZE is ignored
//   do_module     one module of SIZE items
//   rebuild       SIZE items across 100 modules
//   modules       do_module for each of those 100 modules
//   read          SIZE positional reads of item nodes in order
//   read_vs_walk  one module of SIZE items, saved; TIMES rounds of reading
//                 every field and command of every item through the
//                 stand-in (probe_stand_in_reads), then the same nodes of the
//                 saved file by a direct pugixml walk (probe_direct_walk):
//                 callgrind's inclusive counts of the two give both costs
//                 in one run
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include <crond_schedule.h>
#include <xmldbc.h>

#include "world.h"

// The nodes the module writer reads of each item, as paths name them and
// as the saved file holds them.
constexpr const char *ITEM_NODES[] = {"1", "2", "3", "4", "5", "run"};
constexpr const char *STORED_NODES[] = {"_x0031_", "_x0032_", "_x0033_", "_x0034_", "_x0035_", "run"};

// Kept out of line and unmangled, so that callgrind counts each apart.
extern "C" int probe_stand_in_reads(const std::vector<std::string> &paths);
extern "C" int probe_direct_walk(const pugi::xml_document &doc);

extern "C" [[gnu::noinline]] int probe_stand_in_reads(const std::vector<std::string> &paths)
{
    char buf[1024];
    int sink = 0;
    for (const std::string &p : paths)
        sink += xml_get_str(p.c_str(), sizeof buf, buf);
    return sink;
}

// What a program that parsed the file itself would do for the same values:
// each item after the last, each node by name below it.
extern "C" [[gnu::noinline]] int probe_direct_walk(const pugi::xml_document &doc)
{
    int sink = 0;
    const pugi::xml_node module = doc.document_element().child("system_mgr").child("crond").child("m1");
    for (pugi::xml_node item = module.child("item"); item; item = item.next_sibling("item"))
        for (const char *name : STORED_NODES)
            sink += item.child(name).text().get()[0];
    return sink;
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: probe check_input|do_module|rebuild|modules|read|read_vs_walk SIZE TIMES\n");
        return 2;
    }
    const std::string op = argv[1];
    const int size = std::atoi(argv[2]);
    const int times = std::atoi(argv[3]);
    int sink = 0;
    if (op == "check_input") {
        for (int i = 0; i < times; i++)
            sink += check_input("30", "4", "*", "12", "5");
    } else if (op == "do_module") {
        world::fill_schedule(1, size);
        FILE *out = std::fopen("/dev/null", "w");
        for (int i = 0; i < times; i++)
            sink += do_module(out, "m1");
        std::fclose(out);
    } else if (op == "rebuild") {
        world::fill_schedule(100, size / 100);
        world::write_plain("/usr/local/modules/files/static_crond_list", "0 1 * * * /usr/local/bin/static-job\n");
        for (int i = 0; i < times; i++)
            sink += LIB_do_ctc();
    } else if (op == "modules") {
        // The rebuild's rendering alone: every module of the rebuild's tree.
        world::fill_schedule(100, size / 100);
        FILE *out = std::fopen("/dev/null", "w");
        for (int i = 0; i < times; i++)
            for (int m = 1; m <= 100; m++)
                sink += do_module(out, ("m" + std::to_string(m)).c_str());
        std::fclose(out);
    } else if (op == "read") {
        world::fill_schedule(1, size / 6 + 1);
        std::vector<std::string> paths;
        for (int i = 1; static_cast<int>(paths.size()) < size; i++)
            for (const char *node : {"1", "2", "3", "4", "5", "run"})
                paths.push_back("/system_mgr/crond/m1/item:" + std::to_string(i) + "/" + node);
        paths.resize(static_cast<size_t>(size));
        char buf[1024];
        for (int i = 0; i < times; i++)
            for (const std::string &p : paths)
                sink += xml_get_str(p.c_str(), sizeof buf, buf);
    } else if (op == "read_vs_walk") {
        world::fill_schedule(1, size);
        if (xml_write_file("/etc/NAS_CFG/config.xml") != 0)
            return 1;
        pugi::xml_document doc;
        if (!doc.load_file("/etc/NAS_CFG/config.xml", pugi::parse_full | pugi::parse_ws_pcdata_single))
            return 1;
        std::vector<std::string> paths;
        for (int i = 1; i <= size; i++)
            for (const char *node : ITEM_NODES)
                paths.push_back("/system_mgr/crond/m1/item:" + std::to_string(i) + "/" + node);
        for (int i = 0; i < times; i++) {
            sink += probe_stand_in_reads(paths);
            sink += probe_direct_walk(doc);
        }
    } else {
        std::fprintf(stderr, "probe: unknown operation %s\n", op.c_str());
        return 2;
    }
    return sink == -1 ? 1 : 0;
}
