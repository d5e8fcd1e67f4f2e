// SPDX-License-Identifier: MIT
// The command line: a subcommand's words and the table of subcommands.
#ifndef CRONDCTL_CLI_H
#define CRONDCTL_CLI_H

#include <optional>
#include <string>
#include <vector>

#include "errors.h"

namespace crondctl {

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
