// SPDX-License-Identifier: MIT
// The command line: exit statuses, the errors that set them, a subcommand's
// words and the table of subcommands.
#ifndef CRONDCTL_CLI_H
#define CRONDCTL_CLI_H

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace crondctl {

// Exit statuses.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1; // refused or failed; a changing command: refused, nothing changed
inline constexpr int EXIT_USAGE = 2;
// The other outcomes of a changing command, each its own status, so that a
// script tells them apart without reading the message.
inline constexpr int EXIT_LOCKED = 3;     // the lock was not had, or is unsafe: nothing changed
inline constexpr int EXIT_NOT_SAVED = 4;  // the change was not made or not saved (rebuild: no new crontab)
inline constexpr int EXIT_LATER_STEP = 5; // saved, but a later step failed (rebuild: the daemon's restart)
// run's own failure, as env(1) and timeout(1) give theirs, so that it is
// told apart from the job's statuses; 126 and 127 are the shell's.
inline constexpr int EXIT_RUN_FAILED = 125;

// A mistake in the command line: reported with a hint at --help, status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An operation that was refused or failed: one line on standard error, and
// its exit status; STEP names, for a changing command's --json, the step
// that failed.
struct Failure : std::runtime_error {
    explicit Failure(const std::string &what, int status = EXIT_FAILED, const char *step = "arguments")
        : std::runtime_error(what), status(status), step(step)
    {
    }
    int status;
    const char *step;
};

// The configuration database could not be read.
struct ReadFailure : Failure {
    explicit ReadFailure(const std::string &what) : Failure(what, EXIT_FAILED, "tree") {}
};

// The words after the subcommand, split into positional arguments and the
// options the subcommand knows ("--name VALUE" or "--name=VALUE").
struct Args {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;

    std::optional<std::string> option(const std::string &name) const;
    bool flag(const std::string &name) const;
};

// A subcommand: its words, its help, and what it runs.
struct Command {
    const char *name;
    const char *synopsis;
    const char *help;
    size_t min_args, max_args;
    std::vector<std::string> value_options;
    std::vector<std::string> flags;
    int (*run)(const Args &);
};

// Every subcommand, in the order the help lists them.
extern const std::vector<Command> COMMANDS;

// Runs the command line: the exit status.
int dispatch(int argc, char **argv);

} // namespace crondctl

#endif
