// SPDX-License-Identifier: MIT
// What the library's operations cost, each beside its floor: the same
// shell commands and the same bytes written without the library.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include <pugixml.hpp>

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

// The saved configuration as a program that parses the file itself has
// it, loaded once for the schedule that schedule() built last.
const pugi::xml_document &saved_tree()
{
    static pugi::xml_document doc;
    if (!doc.load_file(CONFIG, pugi::parse_full | pugi::parse_ws_pcdata_single))
        throw std::runtime_error("cannot parse the saved configuration");
    return doc;
}

// Every listed module's lines as that program writes them: each listed
// module in order, each item after the last, each node by name below it,
// the line by fprintf.  The schedule's fields are plain, so that they are
// written as stored.
void walk_lines(const pugi::xml_document &doc, FILE *out)
{
    const pugi::xml_node crond = doc.document_element().child("system_mgr").child("crond");
    for (pugi::xml_node name = crond.child("list").child("name"); name; name = name.next_sibling("name")) {
        const pugi::xml_node module = crond.child(name.text().get());
        for (pugi::xml_node item = module.child("item"); item; item = item.next_sibling("item"))
            std::fprintf(out, "%s %s %s %s %s %s\n", item.child("_x0031_").text().get(),
                         item.child("_x0032_").text().get(), item.child("_x0033_").text().get(),
                         item.child("_x0034_").text().get(), item.child("_x0035_").text().get(),
                         item.child("run").text().get());
    }
}

std::string walked_lines(const pugi::xml_document &doc)
{
    char *text = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&text, &size);
    if (!f)
        throw std::runtime_error("cannot open a memory stream");
    walk_lines(doc, f);
    std::fclose(f);
    std::string out(text, size);
    std::free(text);
    return out;
}

// Every listed module's name, as do_module takes it.
std::vector<std::string> module_names()
{
    std::vector<std::string> names;
    char name[256];
    const int n = xml_get_int("/system_mgr/crond/list/name#");
    for (int k = 1; k <= n; k++)
        if (xml_get_str(("/system_mgr/crond/list/name:" + std::to_string(k)).c_str(), sizeof name, name) >= 0)
            names.push_back(name);
    return names;
}

// The library's lines alone: do_module for every listed module, as a
// rebuild renders them.
void BM_RebuildLines(benchmark::State &state)
{
    schedule(100, static_cast<int>(state.range(0)) / 100);
    const std::vector<std::string> names = module_names();
    FILE *sink = std::fopen("/dev/null", "w");
    for (auto _ : state)
        for (const std::string &name : names)
            benchmark::DoNotOptimize(do_module(sink, name.c_str()));
    std::fclose(sink);
}
BENCHMARK(BM_RebuildLines)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Their floor: the same lines by a direct walk of the saved file.
void BM_RebuildLinesWalk(benchmark::State &state)
{
    schedule(100, static_cast<int>(state.range(0)) / 100);
    const pugi::xml_document &doc = saved_tree();
    FILE *sink = std::fopen("/dev/null", "w");
    for (auto _ : state)
        walk_lines(doc, sink);
    std::fclose(sink);
}
BENCHMARK(BM_RebuildLinesWalk)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Rebuild(benchmark::State &state)
{
    schedule(100, static_cast<int>(state.range(0)) / 100);
    for (auto _ : state)
        benchmark::DoNotOptimize(LIB_do_ctc());
}
BENCHMARK(BM_Rebuild)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The rebuild's job done directly: the fragment, the lines of a direct
// walk of the saved file and the fixed lines written to a new table,
// synced and renamed over the old one as the rebuild does, then the
// daemon's restart.
void BM_RebuildFloor(benchmark::State &state)
{
    schedule(100, static_cast<int>(state.range(0)) / 100);
    if (LIB_do_ctc() != 0) {
        state.SkipWithError("the rebuild failed");
        return;
    }
    const pugi::xml_document &doc = saved_tree();
    const std::string table = world::read(CRONTAB), fragment = world::read(FRAGMENT), lines = walked_lines(doc);
    // The same bytes as the library's table, or the floor is of another job.
    if (table.compare(fragment.size(), lines.size(), lines) != 0) {
        state.SkipWithError("the walk writes other lines than the library");
        return;
    }
    const std::string fixed = table.substr(fragment.size() + lines.size());
    const std::string tmp = std::string(CRONTAB) + ".floor";
    for (auto _ : state) {
        FILE *f = std::fopen(tmp.c_str(), "w");
        const std::string now = world::read(FRAGMENT);
        std::fwrite(now.data(), 1, now.size(), f);
        walk_lines(doc, f);
        std::fwrite(fixed.data(), 1, fixed.size(), f);
        if (std::fflush(f) != 0 || fsync(fileno(f)) != 0 || std::fclose(f) != 0 ||
            std::rename(tmp.c_str(), CRONTAB) != 0) {
            state.SkipWithError("cannot write the table");
            return;
        }
        const int dir = open("/var/spool/cron/crontabs", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0 || fsync(dir) != 0) {
            state.SkipWithError("cannot sync the table's folder");
            return;
        }
        close(dir);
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

// A device program holding MIB mebibytes of touched memory: a rebuild of a
// small schedule (0), a job command (1: a removal that matches nothing,
// with its save, rebuild, restart and flash copy), and the restart through
// system() (2), the way the C library runs a command.
void BM_BigCaller(benchmark::State &state)
{
    schedule(1, 10);
    const size_t bytes = static_cast<size_t>(state.range(0)) << 20;
    std::vector<char> held(bytes, 1);
    benchmark::DoNotOptimize(held.data());
    for (auto _ : state) {
        switch (state.range(1)) {
        case 0:
            benchmark::DoNotOptimize(LIB_do_ctc());
            break;
        case 1:
            benchmark::DoNotOptimize(LIB_CROND_DEL("m1", "no such command"));
            break;
        default:
            benchmark::DoNotOptimize(std::system(RESTART));
            break;
        }
    }
    static const char *const labels[] = {"LIB_do_ctc", "job command", "system() restart"};
    state.SetLabel(labels[state.range(1)]);
}
BENCHMARK(BM_BigCaller)->ArgsProduct({{0, 1024}, {0, 1, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
