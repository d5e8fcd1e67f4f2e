// SPDX-License-Identifier: MIT
// Costs of the configuration database stand-in: loading and saving a 1 MB
// configuration, and reading positions 1 to n in order, which must cost the
// same per read at any n, beside a direct pugixml walk of the same nodes of
// the saved file.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <xmldbc.h>

#include "world.h"

namespace {

constexpr char CONFIG[] = "/etc/NAS_CFG/config.xml";

// Fills module "m" with N items of six nodes, once per size.
void fill(int n)
{
    static int filled = 0;
    if (filled == n)
        return;
    xml_del("/system_mgr/crond/m");
    for (int i = 1; i <= n; i++) {
        const std::string base = "/system_mgr/crond/m/item:" + std::to_string(i) + "/";
        for (const char *node : {"1", "2", "3", "4", "5", "run"})
            xml_set_str((base + node).c_str(), "value");
    }
    filled = n;
}

// Reads every node of every item in index order, as the module writer does.
void BM_ReadItemsInOrder(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    fill(n);
    std::vector<std::string> paths;
    for (int i = 1; i <= n; i++) {
        for (const char *node : {"1", "2", "3", "4", "5", "run"})
            paths.push_back("/system_mgr/crond/m/item:" + std::to_string(i) + "/" + node);
    }
    char buf[1024];
    for (auto _ : state) {
        for (const std::string &p : paths)
            benchmark::DoNotOptimize(xml_get_str(p.c_str(), sizeof buf, buf));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(paths.size()));
}
BENCHMARK(BM_ReadItemsInOrder)->Arg(100)->Arg(1000)->Arg(10000);

// The floor of those reads: the saved file parsed by pugixml, each item
// taken after the last and each node by name below it.
void BM_DirectWalk(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    fill(n);
    if (xml_write_file(CONFIG) != 0) {
        state.SkipWithError("cannot save");
        return;
    }
    pugi::xml_document doc;
    if (!doc.load_file(CONFIG, pugi::parse_full | pugi::parse_ws_pcdata_single)) {
        state.SkipWithError("cannot parse the saved file");
        return;
    }
    static constexpr const char *STORED[] = {"_x0031_", "_x0032_", "_x0033_", "_x0034_", "_x0035_", "run"};
    const pugi::xml_node module = doc.document_element().child("system_mgr").child("crond").child("m");
    for (auto _ : state) {
        for (pugi::xml_node item = module.child("item"); item; item = item.next_sibling("item"))
            for (const char *name : STORED)
                benchmark::DoNotOptimize(item.child(name).text().get());
    }
    state.SetItemsProcessed(state.iterations() * 6 * static_cast<int64_t>(n));
}
BENCHMARK(BM_DirectWalk)->Arg(100)->Arg(1000)->Arg(10000);

void large_config()
{
    static bool made = false;
    if (!made) {
        xml_del("/system_mgr/crond");
        world::write_large_config(1 << 20);
        made = true;
    }
}

// A save of 1 MB: the whole tree written, synced and renamed into place.
void BM_Save1MB(benchmark::State &state)
{
    large_config();
    int i = 0;
    for (auto _ : state) {
        xml_set_str("/system_mgr/time", std::to_string(++i).c_str());
        benchmark::DoNotOptimize(xml_write_file(CONFIG));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(world::read(CONFIG).size()));
}
BENCHMARK(BM_Save1MB)->Unit(benchmark::kMillisecond);

// A save of 1 MB with nothing changed since the last one, as the second
// save of a job command whose rebuild changed nothing.
void BM_SaveUnchanged1MB(benchmark::State &state)
{
    large_config();
    if (xml_write_file(CONFIG) != 0) {
        state.SkipWithError("cannot save");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(xml_write_file(CONFIG));
}
BENCHMARK(BM_SaveUnchanged1MB)->Unit(benchmark::kMicrosecond);

// A load of 1 MB: another process saves, and the next call here reads and
// parses the file anew.
void BM_Load1MB(benchmark::State &state)
{
    large_config();
    for (auto _ : state) {
        state.PauseTiming();
        world::reload_from_file();
        state.ResumeTiming();
        benchmark::DoNotOptimize(xml_get_int("/system_mgr/time"));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(world::read(CONFIG).size()));
}
BENCHMARK(BM_Load1MB)->Unit(benchmark::kMillisecond);

} // namespace
