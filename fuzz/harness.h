// SPDX-License-Identifier: MIT
// What the fuzz targets share: the configuration file replaced as another
// process would replace it, and checks that stop the run on a fault.
#ifndef FUZZ_HARNESS_H
#define FUZZ_HARNESS_H

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

inline constexpr char CONFIG[] = "/etc/NAS_CFG/config.xml";

// Replaces the configuration file with DATA through a rename and counts a
// save, as another process that saves does: this process loads it anew at
// its next call.  An empty DATA with REMOVE removes the file instead.
void replace_config(const std::string &data, bool remove = false);

// Makes this process load the file anew at its next call.
void other_process_saved();

std::string read_file(const char *path);
bool exists(const char *path);

// Stops the run with MESSAGE: libFuzzer keeps the input that got here.
[[noreturn]] inline void fail(const std::string &message)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", message.c_str());
    std::abort();
}

inline void check(bool ok, const std::string &message)
{
    if (!ok)
        fail(message);
}

} // namespace fuzz

#endif
