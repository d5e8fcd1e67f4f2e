// SPDX-License-Identifier: MIT
// Schedules and configuration files of a chosen size, for the benchmarks.
#ifndef BENCH_WORLD_H
#define BENCH_WORLD_H

#include <string>

namespace world {

// MODULES listed modules "m1".."mN" of ITEMS items each, as the library
// stores them, in this process's tree (not saved).
void fill_schedule(int modules, int items);

// Other sections of the device in this process's tree, until the saved
// configuration file holds at least BYTES bytes.
void write_large_config(size_t bytes);

// The whole file.
std::string read(const char *path);

// Writes DATA to PATH as the library's floor would: plain stdio.
void write_plain(const char *path, const std::string &data, const char *mode = "w");

// Replaces PATH with DATA durably, the way a careful program saves: a
// temporary file, fsync, rename, fsync of the folder.
void save_durably(const char *path, const std::string &data);

// Runs COMMAND through the shell, as the library runs its commands.
void shell(const char *command);

// Saves this process's tree, has another process load and save it, and so
// makes this process load it anew on its next call: the tree is then laid
// out in memory as a device program that starts and loads the file has it.
void reload_from_file();

// In main, before anything else: carries out the other process's part of
// reload_from_file() and returns true when this run was that part.
bool other_process_part(int argc, char **argv, int &status);

} // namespace world

#endif
