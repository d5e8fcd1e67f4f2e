// SPDX-License-Identifier: MIT
// stress_worker W OPS CRONDCTL [EMULATOR]: waits until its standard input
// ends (the start signal every worker gets at once), then carries out its
// plan and prints the result of each operation, one per line.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <crond_schedule.h>

#include "plan.h"

// Turns one worker's plan into real schedule changes, some through library calls in this process
// and some through the command-line tool in a child process. After the start signal, main takes
// the planned operations in order and hands them to run, which picks the call by kind and returns
// its status. Line N of the output therefore belongs to operation N of the plan.
extern char **environ;

namespace {

int crondctl(const std::vector<std::string> &prefix, const std::vector<std::string> &args)
{
    std::vector<std::string> words = prefix;
    words.insert(words.end(), args.begin(), args.end());
    // These pointers lead into the strings of words, so words must stay unchanged until the spawn
    // has returned.
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The tool's own output would otherwise mix with the result lines on standard output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    std::fflush(stdout);
    const int r = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0)
        return -1;
    int status;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    // A tool killed by signal 9 gives 137, which stays distinct from the -1 of a failed start or
    // wait.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int run(const stress::Op &op, const std::vector<std::string> &cli)
{
    using stress::Kind;
    const char *m = op.module.c_str();
    const std::string *f = op.fields;
    switch (op.kind) {
    case Kind::add:
        return LIB_CROND_ADD(op.type, m, op.command.c_str(), op.weekday, op.day, op.hour);
    case Kind::create:
        return LIB_create_xml("9", f[0].c_str(), f[1].c_str(), f[2].c_str(), f[3].c_str(), f[4].c_str(),
                              op.command.c_str(), m);
    case Kind::cli_add:
        return crondctl(cli, {"add", "weekly", op.module, op.command, "--hour", std::to_string(op.hour),
                              "--weekday", std::to_string(op.weekday)});
    case Kind::del:
    case Kind::final_delete:
        return LIB_CROND_DEL(m, op.command.c_str());
    case Kind::cli_del:
        return crondctl(cli, {"delete", op.module, op.command});
    case Kind::delete_all:
        return LIB_CROND_DELALL(m);
    case Kind::rtc:
        return create_rtc_xml();
    case Kind::ddns:
        return LIB_create_ddns_xml();
    case Kind::smart: {
        // The slot is what follows the last bar, so "a|b|3" gives "3". Without a bar, npos + 1
        // wraps to 0 and the whole item is used.
        const std::string slot = op.item.substr(op.item.rfind('|') + 1);
        return LIB_create_smart_xml("1", f[0].c_str(), f[1].c_str(), f[2].c_str(), f[3].c_str(), f[4].c_str(),
                                    op.command.c_str(), slot.c_str());
    }
    case Kind::rebuild:
        return LIB_do_ctc();
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    const int worker = std::atoi(argv[1]), ops = std::atoi(argv[2]);
    std::vector<std::string> cli;
    // The emulator has to come before the tool's path, as it is the program that gets started. An
    // empty argument counts as none.
    if (argc > 4 && *argv[4])
        cli.push_back(argv[4]);
    cli.push_back(argv[3]);

    char c;
    // The bytes read are dropped; only end of input, or a read error, lets the worker go on.
    while (read(0, &c, 1) > 0) {
    }
    for (const stress::Op &op : stress::plan(worker, ops)) {
        const int r = run(op, cli);
        std::printf("%d\n", r);
    }
    return 0;
}
