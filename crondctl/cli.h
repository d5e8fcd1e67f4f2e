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
inline constexpr int EXIT_FAILED = 1; // refused by the library, or failed
inline constexpr int EXIT_USAGE = 2;
// run's own failure, as env(1) and timeout(1) give theirs, so that it is
// told apart from the job's statuses; 126 and 127 are the shell's.
inline constexpr int EXIT_RUN_FAILED = 125;

// A mistake in the command line: reported with a hint at --help, status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An operation that was refused or failed: one line on standard error, status 1.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The configuration database could not be read.
struct ReadFailure : Failure {
    using Failure::Failure;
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
