// What the library's operations cost, each beside its floor: the same
// shell commands and the same bytes written without the library.
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#include <crond_schedule.h>
#include <xmldbc.h>

#include "world.h"

namespace {

constexpr char CRONTAB[] = "/var/spool/cron/crontabs/root";
constexpr char FRAGMENT[] = "/usr/local/modules/files/static_crond_list";
constexpr char CONFIG[] = "/etc/NAS_CFG/config.xml";
constexpr char COPY_FRAGMENT[] = "cat /usr/local/modules/files/static_crond_list > /var/spool/cron/crontabs/root";
constexpr char RESTART[] = "killall crond ; crond";
constexpr char PERSIST[] = "access_mtd \"cp /etc/NAS_CFG/config.xml /usr/local/config\"";

// The schedule is built once per size; every benchmark states the size it
// needs.
void schedule(int modules, int items)
{
    static std::pair<int, int> built;
    if (built == std::make_pair(modules, items))
        return;
    world::fill_schedule(modules, items);
    world::reload_from_file();
    world::write_plain(FRAGMENT, "0 1 * * * /usr/local/bin/static-job\n");
    built = {modules, items};
}

void BM_CheckInput(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(check_input("30", "4", "*", "12", "5"));
}
BENCHMARK(BM_CheckInput);

// The change lock's cost: inc_module_count of a module that is listed
// already takes the lock and reads the list; its floor makes the same reads
// without it.
void BM_LockedListing(benchmark::State &state)
{
    schedule(1, 1);
    for (auto _ : state)
        inc_module_count("m1");
}
BENCHMARK(BM_LockedListing);

void BM_LockedListingFloor(benchmark::State &state)
{
    schedule(1, 1);
    char name[256];
    for (auto _ : state) {
        benchmark::DoNotOptimize(xml_get_int("/system_mgr/crond/list/name#"));
        benchmark::DoNotOptimize(xml_get_str("/system_mgr/crond/list/name:1", sizeof name, name));
    }
}
BENCHMARK(BM_LockedListingFloor);

// Per item: items_per_second is the figure to compare across sizes.
void BM_DoModule(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    schedule(1, n);
    FILE *sink = std::fopen("/dev/null", "w");
    for (auto _ : state)
        benchmark::DoNotOptimize(do_module(sink, "m1"));
    std::fclose(sink);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DoModule)->Arg(100)->Arg(1000)->Arg(10000);

void BM_Rebuild(benchmark::State &state)
{
    schedule(100, static_cast<int>(state.range(0)) / 100);
    for (auto _ : state)
        benchmark::DoNotOptimize(LIB_do_ctc());
}
BENCHMARK(BM_Rebuild)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The rebuild's shell commands, and its crontab written with plain stdio.
void BM_RebuildFloor(benchmark::State &state)
{
    schedule(100, static_cast<int>(state.range(0)) / 100);
    LIB_do_ctc();
    const std::string fragment = world::read(FRAGMENT);
    const std::string lines = world::read(CRONTAB).substr(fragment.size());
    for (auto _ : state) {
        world::shell(COPY_FRAGMENT);
        world::write_plain(CRONTAB, lines, "a+");
        world::shell(RESTART);
    }
}
BENCHMARK(BM_RebuildFloor)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A job added to a device whose configuration holds 1 MB of other sections.
void large_device()
{
    static bool made = false;
    if (made)
        return;
    xml_del("/system_mgr/crond");
    world::write_large_config(1 << 20);
    world::reload_from_file();
    world::write_plain(FRAGMENT, "0 1 * * * /usr/local/bin/static-job\n");
    made = true;
}

void BM_CrondAdd(benchmark::State &state)
{
    large_device();
    for (auto _ : state) {
        benchmark::DoNotOptimize(LIB_CROND_ADD(CROND_WEEKLY, "backup", "/usr/bin/backup --full", 0, 0, 3));
        state.PauseTiming();
        xml_del("/system_mgr/crond/backup/item:1");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CrondAdd)->Unit(benchmark::kMillisecond)->UseRealTime();

// Its three shell commands and two durable saves of the same bytes.
void BM_CrondAddFloor(benchmark::State &state)
{
    large_device();
    LIB_CROND_ADD(CROND_WEEKLY, "backup", "/usr/bin/backup --full", 0, 0, 3);
    const std::string saved = world::read(CONFIG);
    xml_del("/system_mgr/crond/backup/item:1");
    for (auto _ : state) {
        world::save_durably(CONFIG, saved);
        world::shell(COPY_FRAGMENT);
        world::shell(RESTART);
        world::save_durably(CONFIG, saved);
        world::shell(PERSIST);
    }
}
BENCHMARK(BM_CrondAddFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
