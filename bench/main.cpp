// SPDX-License-Identifier: MIT
// The benchmarks' main: Google Benchmark's, and the other process's part of
// world::reload_from_file() when the program is started for that.
#include <benchmark/benchmark.h>

#include "world.h"

int main(int argc, char **argv)
{
    if (int status; world::other_process_part(argc, argv, status))
        return status;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
