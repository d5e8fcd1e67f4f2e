// Costs of the configuration database stand-in: loading and saving a 1 MB
// configuration, and reading positions 1 to n in order, which must cost the
// same per read at any n.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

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
