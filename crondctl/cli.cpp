// SPDX-License-Identifier: MIT
// The command line: the help, the parser of a subcommand's words, and
// dispatch to the subcommand with its exit status.
#include "cli.h"

#include <algorithm>
#include <cstdio>

#include <crond_schedule.h>

#include "printable.h"

namespace crondctl {
namespace {

// dispatch passes stderr when no command was given and stdout when the help was asked for, so that
// requested help can be piped.
void print_usage(FILE *to)
{
    std::fprintf(to, "Usage: crondctl COMMAND [ARG...]\n"
                     "       crondctl COMMAND --help | help COMMAND\n"
                     "       crondctl --help | --version\n\n"
                     "Scheduled jobs of the device, through the crond_schedule library.\n\n"
                     "Commands:\n");
    for (const Command &c : COMMANDS)
        std::fprintf(to, "  %s%s%s\n", c.name, *c.synopsis ? " " : "", c.synopsis);
    std::fprintf(to, "\nChanging commands wait for each other and for every other program that\n"
                     "changes schedules (the library's lock on %s), up to %d\n"
                     "seconds or as --wait says.\n"
                     "Exit status: 0 done, 1 refused or failed (nothing changed), 2 usage error;\n"
                     "a changing command also 3 lock busy or unsafe (nothing changed), 4 not made\n"
                     "or not saved, 5 saved but a later step failed (run: the job's own status,\n"
                     "125 when crondctl fails).\n",
                 CROND_LOCK_PATH, CROND_LOCK_WAIT_SECONDS);
}

void print_help(const Command &c)
{
    std::printf("Usage: crondctl %s%s%s\n\n%s", c.name, *c.synopsis ? " " : "", c.synopsis, c.help);
}

// Parses the words after the subcommand, options and arguments in any
// order: "--name VALUE" or "--name=VALUE", flags, "--" before arguments that
// start with "-".  Prints the help and returns nullopt for -h or --help.
std::optional<Args> parse(const Command &c, int argc, char **argv)
{
    Args a;
    bool options = true;
    // The index moves on inside the loop too: an option that takes its value from the next word
    // consumes that word here, so it is never looked at as an option or argument of its own.
    for (int i = 0; i < argc; i++) {
        const std::string word = argv[i];
        // An empty word and a lone "-" count as arguments. A negative number such as "-5" does
        // not: it must follow "--", or be the value of an option, as in "--hour -5", where the
        // range check then judges it.
        if (!options || word.size() < 2 || word[0] != '-') {
            a.positional.push_back(word);
            continue;
        }
        if (word == "--") {
            options = false;
            continue;
        }
        // Help wins over whatever follows it and over missing arguments, which are counted only
        // after the loop. A bad option before it is still reported first.
        if (word == "--help" || word == "-h") {
            print_help(c);
            return std::nullopt;
        }
        // Without "=", eq is npos and substr gives the whole word. "--hour=3" gives the name
        // "--hour", and only the first "=" splits, so a value may hold more of them.
        const size_t eq = word.find('=');
        const std::string name = word.substr(0, eq);
        const bool takes_value = std::find(c.value_options.begin(), c.value_options.end(), name) != c.value_options.end();
        const bool is_flag = std::find(c.flags.begin(), c.flags.end(), name) != c.flags.end();
        // A flag written with "=", such as "--json=1", ends here too and gets its own message.
        if (!takes_value && !(is_flag && eq == std::string::npos))
            throw UsageError(is_flag ? name + " takes no value" : "unknown option '" + word + "'");
        // Repeats are refused so that no value silently replaces another; Args::option can then
        // expect at most one match.
        for (const auto &[given, value] : a.options)
            if (given == name)
                throw UsageError(name + " is given more than once");
        // A flag is stored with an empty value; Args::flag asks only whether the name is there.
        if (is_flag)
            a.options.emplace_back(name, "");
        else if (eq != std::string::npos)
            a.options.emplace_back(name, word.substr(eq + 1));
        else if (i + 1 < argc)
            a.options.emplace_back(name, argv[++i]);
        else
            throw UsageError(name + " needs a value");
    }
    if (a.positional.size() < c.min_args)
        throw UsageError("too few arguments");
    if (a.positional.size() > c.max_args)
        throw UsageError("too many arguments: '" + a.positional[c.max_args] + "' is one too many");
    return a;
}

// The pointer is into COMMANDS, which lasts as long as the program, so callers may keep it. It is
// null for an unknown name.
const Command *find_command(const std::string &name)
{
    for (const Command &c : COMMANDS)
        if (name == c.name)
            return &c;
    return nullptr;
}

} // namespace

int dispatch(int argc, char **argv)
{
    if (argc < 2) {
        print_usage(stderr);
        return EXIT_USAGE;
    }
    const std::string first = argv[1];
    const bool asks_help = first == "--help" || first == "-h";
    // "--help COMMAND" as "help COMMAND"; "help --help" as "--help".
    if ((asks_help || first == "help") &&
        (argc == 2 || (argc == 3 && (std::string(argv[2]) == "--help" || std::string(argv[2]) == "-h")))) {
        print_usage(stdout);
        return EXIT_OK;
    }
    // argc is at least 3 here, because the case of 2 has returned above; that is what makes
    // argv[2] valid.
    if (asks_help || first == "help") {
        const Command *c = find_command(argv[2]);
        if (!c || argc > 3) {
            print_line(stderr, "crondctl %s: %s", asks_help ? "--help" : "help",
                       c ? "too many arguments" : ("unknown command '" + std::string(argv[2]) + "'").c_str());
            std::fprintf(stderr, "Try 'crondctl --help'.\n");
            return EXIT_USAGE;
        }
        print_help(*c);
        return EXIT_OK;
    }
    if (first == "--version") {
        std::printf("crondctl %s\n", CRONDCTL_VERSION);
        return EXIT_OK;
    }
    const Command *command = find_command(first);
    // run and record exit with the job's status: their own failures must
    // not look like one.
    const bool runs_job = command && (command->run == find_command("run")->run ||
                                      command->run == find_command("record")->run);
    // The three handlers share one order: standard output is flushed first, so that what the
    // command already printed comes before the message on standard error.
    try {
        if (!command)
            throw UsageError("unknown command '" + first + "'");
        const std::optional<Args> args = parse(*command, argc - 2, argv + 2);
        if (!args)
            return EXIT_OK;
        const int status = command->run(*args);
        std::fflush(stdout);
        return status;
    } catch (const UsageError &e) {
        std::fflush(stdout);
        const std::string name = command ? std::string(" ") + command->name : "";
        print_line(stderr, "crondctl%s: %s", name.c_str(), e.what());
        print_line(stderr, "Try 'crondctl%s --help'.", name.c_str());
        return runs_job ? EXIT_RUN_FAILED : EXIT_USAGE;
    } catch (const Failure &e) {
        // command cannot be null in this handler: an unknown name leaves the try block as a
        // UsageError, caught above. The last handler does allow for null.
        std::fflush(stdout);
        print_line(stderr, "crondctl %s: %s", command->name, e.what());
        return runs_job ? EXIT_RUN_FAILED : e.status;
    } catch (const std::exception &e) {
        std::fflush(stdout);
        print_line(stderr, "crondctl %s: %s", command ? command->name : first.c_str(), e.what());
        return runs_job ? EXIT_RUN_FAILED : EXIT_FAILED;
    }
}


// Gives nullopt when the option was not given, which differs from an option given with an empty
// value, as in "--after=".
std::optional<std::string> Args::option(const std::string &name) const
{
    std::optional<std::string> value;
    for (const auto &[n, v] : options)
        if (n == name)
            value = v;
    return value;
}

bool Args::flag(const std::string &name) const
{
    return option(name).has_value();
}

} // namespace crondctl
