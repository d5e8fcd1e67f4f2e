// SPDX-License-Identifier: MIT
// Helpers for tests that run inside the throwaway device root.
#ifndef TESTS_DEVICE_H
#define TESTS_DEVICE_H

#include <map>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

#include "fixed_lines.h"

namespace device {

inline constexpr char CONFIG[] = "/etc/NAS_CFG/config.xml";
inline constexpr char CRONTAB[] = "/var/spool/cron/crontabs/root";
inline constexpr char FRAGMENT[] = "/usr/local/modules/files/static_crond_list";
inline constexpr char FLASH_COPY[] = "/usr/local/config/config.xml";

// The lines that end every crontab.
inline const std::string &FIXED_LINES = oracle::FIXED_LINES;

// True when the device folders are the device root's own tmpfs mounts.
bool inside_device_root();

bool exists(const std::string &path);
std::string read(const std::string &path);
void write(const std::string &path, const std::string &data, mode_t mode = 0644);
std::vector<std::string> list_dir(const std::string &dir);

// TEXT's lines, without their line ends (a last line without one counts).
std::vector<std::string> lines_of(const std::string &text);

// The lines the recording device programs logged, "NAME <ARG> ...".
std::vector<std::string> calls();

// The state a program was started in, as the state probe
// (support/state_probe.c) wrote it to FILE: its lines by kind ("env",
// "limit", "Umask:", "fd", ...), each without its kind.
using ProbedState = std::map<std::string, std::set<std::string>>;
ProbedState probed(const std::string &file);

// The files the state probe wrote for the programs it stood in for
// ("/run/device-programs/state/NAME.PID"), the daemon's own left out; only
// those of NAME when given.
std::vector<std::string> probe_files(const std::string &name = "");
// The program one of them is of: "killall" for ".../killall.123".
std::string probed_program(const std::string &file);

// The children of this process that have ended and were never reaped.
int zombies();

// Makes the device program NAME (crond, killall, access_mtd) exit with
// STATUS from now on; a negative STATUS makes it succeed again.  Programs the
// library starts never see the test's environment, so this is a file.
void program_exits(const std::string &name, int status);

// Where a test puts programs of its own: first on the device's PATH.
inline constexpr char PROGRAMS_DIR[] = "/run/device-programs/bin";

// What a finished program gave: its exit status (or 128 + signal), its
// standard output and its standard error.
struct Result {
    int status;
    std::string out;
    std::string err;
};

// A program started with posix_spawn (its first word is looked up on PATH),
// standard input read from INPUT.  Waited for at the latest on destruction.
class Process {
public:
    explicit Process(const std::vector<std::string> &command, const std::string &input = "");
    ~Process();
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;

    bool running();
    Result wait();
    // The process id while it has not been waited for, else 0 or less.
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = 0;
    int status_ = -1;
    std::string in_path_, out_path_, err_path_;
};

Result run_captured(const std::vector<std::string> &command, const std::string &input = "");

// Runs COMMAND and waits: its exit status.  OUT, if given, gets its output;
// its standard error is passed on.
int run(const std::vector<std::string> &command, std::string *out = nullptr);

// COMMAND as it must be started: a program built in this tree runs under
// the target's emulator in a cross build.
std::vector<std::string> for_target(std::vector<std::string> command);

// COMMAND as a user other than root can start it: the build tree may lie in
// a folder only its owner can enter (a home folder, a mktemp -d), so the
// programs of this build in COMMAND, the build's libraries and an emulator
// of the tree's are copied to /run, the device root's own tmpfs, and run
// from there.
std::vector<std::string> for_another_user(const std::vector<std::string> &command);

// The target's emulator in a cross build, else "".
std::string emulator();

// A path in the device root's private temporary folder.
std::string temp(const std::string &name);

// A program built beside the tests (the test binaries' folder).
std::string helper(const std::string &name);

} // namespace device

#endif
