// SPDX-License-Identifier: MIT
// What crondctl next --count 10000 costs: the search alone, in process, and
// the whole command as a shell script runs it, for tables of every kind.
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "busybox_line.h"
#include "local_time.h"
#include "next_runs.h"
#include "world.h"

extern "C" char **environ;

namespace {

constexpr char FRAGMENT[] = "/usr/local/modules/files/static_crond_list";
constexpr char AFTER[] = "2027-01-01 00:00";

// The tables measured: one daily job; a fragment of every kind of line
// busybox reads (names, parse errors, steps, both day fields, a day that
// rarely comes); a job whose date never comes, searched for 30 years.
const std::vector<std::vector<std::string>> TABLES = {
    {"30 2 * * * /bin/daily"},
    {"30 2 * * * /bin/daily", "0 1 * * Mon,Wed /bin/names", "0 2 * * 7 /bin/seven", "0 3 */10 * * /bin/step",
     "15 4 1,15 * 5 /bin/either", "0 5 29 2 * /bin/leap", "*/20 6-8 * jan-mar * /bin/winter", "# a comment",
     "45 23 31 * * /bin/last"},
    {"0 0 31 2 * /bin/never"},
};
const char *const TABLE_NAMES[] = {"daily", "mixed", "never"};
const char *const ZONES[] = {"UTC", "Europe/Berlin"};

void set_zone(const char *zone)
{
    setenv("TZ", zone, 1);
    tzset();
}

void BM_NextRuns(benchmark::State &state)
{
    const auto &table = TABLES[static_cast<size_t>(state.range(0))];
    set_zone(ZONES[state.range(1)]);
    std::vector<crondctl::BusyboxLine> lines;
    for (const std::string &l : table)
        lines.push_back(crondctl::read_busybox_line(l));
    std::string why;
    const time_t after = *crondctl::parse_time(AFTER, why);
    for (auto _ : state)
        benchmark::DoNotOptimize(crondctl::next_runs(lines, after, 10000, after + crondctl::SEARCH_SECONDS));
    state.SetLabel(std::string(TABLE_NAMES[state.range(0)]) + " in " + ZONES[state.range(1)]);
}
BENCHMARK(BM_NextRuns)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

// crondctl next --count 10000 of the table in the fragment, its output
// thrown away, as a process of its own.
void BM_NextCommand(benchmark::State &state)
{
    const auto &table = TABLES[static_cast<size_t>(state.range(0))];
    std::string fragment;
    for (const std::string &l : table)
        fragment += l + "\n";
    world::write_plain(FRAGMENT, fragment);
    setenv("TZ", ZONES[state.range(1)], 1);
    const char *argv[] = {CRONDCTL, "next", "--source", "fragment", "--count", "10000", "--after", AFTER, nullptr};
    posix_spawn_file_actions_t io;
    posix_spawn_file_actions_init(&io);
    posix_spawn_file_actions_addopen(&io, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&io, 2, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid;
        int status = -1;
        if (posix_spawn(&pid, argv[0], &io, nullptr, const_cast<char **>(argv), environ) != 0 ||
            waitpid(pid, &status, 0) != pid || status != 0) {
            state.SkipWithError("crondctl next failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&io);
    state.SetLabel(std::string(TABLE_NAMES[state.range(0)]) + " in " + ZONES[state.range(1)]);
}
BENCHMARK(BM_NextCommand)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
