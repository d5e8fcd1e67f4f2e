// SPDX-License-Identifier: MIT
// How busybox crond reads each line of a crontab, from its own log: run in
// the foreground at log level 0 for a moment, it prints, for every line,
// each field's values as a row of 0s and 1s, or "parse error at" the field.
#ifndef TESTS_BUSYBOX_READING_H
#define TESTS_BUSYBOX_READING_H

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern "C" char **environ;

namespace busybox {

// One line as the daemon read it: the values of minute, hour, day of
// month, month (1-12) and day of week (0-6), and whether a field was a
// parse error.
struct Reading {
    bool parse_error = false;
    std::set<int> values[5];
};

// The busybox to run: $BUSYBOX where set (a cross build's tests name the
// target's own, under its emulator), else the host's.
inline std::string path()
{
    if (const char *chosen = std::getenv("BUSYBOX"); chosen && *chosen)
        return access(chosen, X_OK) == 0 ? chosen : "";
    for (const char *dir : {"/usr/bin/busybox", "/bin/busybox", "/usr/sbin/busybox"})
        if (access(dir, X_OK) == 0)
            return dir;
    return "";
}

// The readings in busybox crond's log so far; COMPLETE tells whether its
// last line has all five fields.
inline std::vector<Reading> parse_log(const std::string &log, bool &complete)
{
    std::vector<Reading> lines;
    std::ifstream in(log);
    int field = 5;
    for (std::string row; std::getline(in, row);) {
        if (row.find(" entry:") != std::string::npos) {
            lines.emplace_back();
            field = 0;
            continue;
        }
        if (lines.empty() || field >= 5)
            continue;
        if (row.find("parse error") != std::string::npos) {
            lines.back().parse_error = true;
            field++;
            continue;
        }
        if (row.empty() || row.find_first_not_of("01") != std::string::npos)
            continue;
        for (size_t v = 0; v < row.size(); v++) {
            // A day of month 0 is no day; busybox sets it for "*".
            if (row[v] == '1' && !(field == 2 && v == 0))
                lines.back().values[field].insert(field == 3 ? static_cast<int>(v) + 1 : static_cast<int>(v));
        }
        field++;
    }
    complete = field == 5;
    return lines;
}

// The readings of the LINES job lines of CRONTAB, in order; SCRATCH is an
// empty folder of the caller's.  Empty when busybox could not run.
inline std::vector<Reading> read_crontab(const std::string &crontab, size_t lines, const std::string &scratch)
{
    const std::string dir = scratch + "/crontabs", log = scratch + "/crond.log";
    mkdir(dir.c_str(), 0755);
    std::ofstream(dir + "/root") << crontab;
    std::ofstream(log).close();
    const std::string bb = path();
    const char *argv[] = {bb.c_str(), "crond", "-f", "-l", "0", "-L", log.c_str(), "-c", dir.c_str(), nullptr};
    pid_t pid;
    if (bb.empty() || posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char **>(argv), environ) != 0)
        return {};
    // The daemon reads the table as it starts; its log holds every line
    // soon after.
    std::vector<Reading> read;
    bool complete = false;
    for (int i = 0; i < 1000 && !(complete && read.size() == lines); i++) {
        usleep(10 * 1000);
        read = parse_log(log, complete);
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return read;
}

} // namespace busybox

#endif
