// Costs of the configuration database that the rebuild depends on: reading
// positions 1 to n in order must cost the same per read at any n.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <xmldbc.h>

namespace {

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

} // namespace

BENCHMARK_MAIN();
